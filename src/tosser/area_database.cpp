#include "tosser/area_database.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "support/large_allocator.h"
#include "support/read_fully.h"
#include "support/text.h"
#include "support/text_format.h"

namespace zalvex::tosser {

using support::Result;
using support::Status;

struct DbxFile {
    DbxFile(platform::Env& env, DbxBlockCache& cache) : index(env, cache) {}

    DbxIndex index;
    std::unique_ptr<platform::File> dataFile;
    std::string dataPath, indexPath;
    std::optional<platform::FileStamp> indexStamp;  // when the index was opened
};

namespace {

constexpr std::size_t kMaxMessage = 255;
// The file names, in paths and messages.
const std::string kDataName = "AREAFILE.FD";
const std::string kIndexName = "AREAFILE.FDX";

// A failure of the layer: the text as it is shown, at most 255 characters.
Status failure(const std::string& text) { return Status::rejected(text.substr(0, kMaxMessage)); }

// "<name>: <error text>" for a file operation that failed with `dosError`.
Status fileFailure(const std::string& name, int dosError) {
    return failure(name + ": " + support::errorText(dosError));
}

// "AREAFILE.FD: Error reading database", with what standard error is to add.
Status readError(const std::string& hostText = {}) {
    return Status::rejected(kDataName + ": Error reading database", hostText);
}

// Readings of a database that changes under them: the first and up to nine
// more, 0.3 s apart.
constexpr int kReadings = 10;
constexpr int kPauseMs = 300;
constexpr const char* kChangedNote = "it changed while it was read (the tosser may be writing it); reading it again";

// The readings given up: `names` changed every time.
Status stillChanging(const std::string& names, const char* them) {
    return readError(names + " changed every time it was read (" + std::to_string(kReadings) + " times in about " +
                     std::to_string(kReadings * kPauseMs / 1000) + " s): the tosser may be writing " + them +
                     "; run zalvex again when it is done");
}

// Whole records in a data file of `size` bytes.
std::size_t recordsIn(platform::FileOffset size) {
    const auto first = static_cast<platform::FileOffset>(kDataFirstRecord);
    return size > first ? static_cast<std::size_t>(size - first) / AreaRecord::kSize : 0;
}

// Size and time written of a file by its path; nothing where it cannot be told.
std::optional<platform::FileStamp> stampAt(platform::Env& env, const std::string& path) {
    auto opened = env.open(path, platform::Access::Read, platform::Share::DenyNone);
    if (!opened) return std::nullopt;
    auto stamp = (*opened)->stamp();
    (void)(*opened)->close();
    return stamp ? std::optional(*stamp) : std::nullopt;
}

}  // namespace

DbxSystem::DbxSystem(platform::Env& env) : env_(env) {}
DbxSystem::~DbxSystem() = default;

Status openAreaDatabase(DbxSystem& dbx, const std::string& directory) {
    const std::string dir = support::withBackslash(directory);
    const std::string dataPath = dir + kDataName, indexPath = dir + kIndexName;
    std::unique_ptr<DbxFile> file;
    try {
        file = std::make_unique<DbxFile>(dbx.env_, dbx.cache_);
        file->dataPath = dataPath;
        file->indexPath = indexPath;
    } catch (const std::bad_alloc&) {
        return failure("Out of memory");
    }
    auto data = dbx.env_.open(dataPath, platform::Access::Read, platform::Share::DenyWrite);
    if (!data) return fileFailure(dataPath, data.status().dosError());
    file->dataFile = std::move(*data);
    auto giveUp = [&](Status status) {
        (void)file->dataFile->close();
        return status;
    };
    // Records lie at signed 32-bit offsets: a larger file is no area file.
    if (auto end = file->dataFile->seekEnd(); end && *end > support::kLargestDosFile)
        return giveUp(failure(kDataName + ": File too large"));
    Status indexOpened = file->index.open(indexPath);
    // An index caught while the tosser rewrites it (cut short, its header not
    // written yet) changes within a pause; a damaged one stays as it is.
    for (int reading = 1; !indexOpened && indexOpened.code() != support::StatusCode::OpenFailed; ++reading) {
        const auto before = stampAt(dbx.env_, indexPath);
        dbx.env_.pause(kPauseMs);
        if (stampAt(dbx.env_, indexPath) == before) break;
        if (reading == kReadings) return giveUp(stillChanging(kIndexName, "it"));
        dbx.env_.report({platform::FileDiagnostic::Action::Wait, indexPath, std::nullopt, kChangedNote});
        indexOpened = file->index.open(indexPath);
    }
    // A damaged index is reported as it is; a file that cannot be opened by
    // its path and error.
    if (!indexOpened)
        return giveUp(indexOpened.code() == support::StatusCode::OpenFailed
                          ? fileFailure(indexPath, indexOpened.dosError())
                          : indexOpened);
    if (auto stamp = file->index.stamp()) file->indexStamp = *stamp;
    dbx.areaDatabase_ = std::move(file);
    dbx.snapshot_.reset();
    return Status::ok();
}

Status closeAreaDatabase(DbxSystem& dbx) {
    if (!dbx.areaDatabase_) return Status::ok();
    dbx.snapshot_.reset();
    auto file = std::move(dbx.areaDatabase_);
    // Both files closed, whatever fails first.
    Status closed = file->index.close();
    Status dataClosed = file->dataFile->close();
    if (!closed) return closed;
    if (!dataClosed) return fileFailure(kDataName, dataClosed.dosError());
    return Status::ok();
}

// Reading the database: one snapshot of both files, the records as they
// are in the data file, in key order, in pieces of 2 MiB (large blocks) that
// are freed once the pass has taken their areas.
namespace {

constexpr std::size_t kRecordsPerRead = (std::size_t {1} << 20) / AreaRecord::kSize;
constexpr std::size_t kPiece = platform::kLargeBlockUnit;
constexpr std::size_t kRecordsPerPiece = kPiece / AreaRecord::kSize;
// What to do where the files disagree.
constexpr const char* kRebuildAdvice = "; let the tosser rebuild the index (or restore both area files)";

// Size and time written of both files; nothing where the host cannot tell.
struct Stamps {
    std::optional<platform::FileStamp> data, index;

    bool operator==(const Stamps&) const = default;
};

}  // namespace

struct AreaSnapshot {
    std::vector<support::LargeBuffer> pieces;
    std::size_t good = SIZE_MAX;  // areas before the first failure
    Status end = Status::ok();    // after them: ok (the end) or that failure
    bool disagrees = false;       // that failure is a disagreement of the files
    bool shrank = false;          // the data file ended before the size it had
    std::size_t next = 0;         // the area the pass takes next
    std::size_t released = 0;     // pieces freed

    std::uint8_t* record(std::size_t i) const {
        return pieces[i / kRecordsPerPiece].bytes() + i % kRecordsPerPiece * AreaRecord::kSize;
    }
    // A failure at area i: the first in key order is the one that counts.
    void failAt(std::size_t i, Status s, bool disagreement = false) {
        if (i < good || (i == good && end.isOk())) {
            good = i;
            end = std::move(s);
            disagrees = disagreement;
        }
    }
    // The files disagree at area i: `what`, then what to do.
    void disagree(std::size_t i, const std::string& what) { failAt(i, readError(what + kRebuildAdvice), true); }
};

namespace {

// One reading of both files into `snap`, which is empty; the data file is
// `size` bytes long (as stamped before the reading: when it is shorter by
// the time it is read, it has changed).
void readSnapshot(DbxFile& file, platform::FileOffset size, AreaSnapshot& snap) {
    const std::size_t records = recordsIn(size);
    auto offsetOf = [](std::size_t k) { return static_cast<long>(kDataFirstRecord + k * AreaRecord::kSize); };

    // The index: each key goes where its record will, to be checked against
    // the record's name when that is read; namedBy[k] = 1 + the area that
    // names record k. No more keys than whole records can each name one of
    // their own, so there is room for as many as there are records.
    support::LargeVector<std::uint32_t> namedBy(records, 0);
    std::string previous;
    std::size_t count = 0;
    for (;; ++count) {
        DbxEntry entry;
        auto step = file.index.next(entry);
        if (!step) {
            snap.failAt(count, step.status());
            break;
        }
        if (*step == DbxStep::End) break;
        const std::string_view key = entry.keyText();
        if (count > 0 && key <= std::string_view(previous))
            snap.disagree(count, kIndexName + " names '" + std::string(key) + "' " +
                                     (key == previous ? "twice" : "after '" + previous + "'") +
                                     " (in the block at offset " + std::to_string(file.index.currentBlock()) + ")");
        previous.assign(key);
        const std::int32_t offset = entry.recordOffset();
        const auto from = static_cast<std::int64_t>(offset) - static_cast<std::int64_t>(kDataFirstRecord);
        auto namesAt = [&](const std::string& where) {
            return kIndexName + " names '" + std::string(key) + "' at offset " + std::to_string(offset) + ", " + where;
        };
        if (offset < 0) {
            // The classic line; standard error says what does not agree.
            snap.failAt(count, Status::rejected(kDataName + ": Error seeking",
                                                namesAt("before the start of " + kDataName + kRebuildAdvice)));
        } else if (from < 0 || from % static_cast<std::int64_t>(AreaRecord::kSize) != 0) {
            snap.disagree(count, namesAt("where no record of " + kDataName + " begins"));
        } else if (const auto k = static_cast<std::size_t>(from) / AreaRecord::kSize; k >= records) {
            // Past the end, or cut short (the tosser may not have written it yet).
            snap.disagree(
                count, namesAt("past the last whole record of " + kDataName + " (" + std::to_string(size) + " bytes)"));
        } else if (namedBy[k] != 0) {
            snap.disagree(count, kIndexName + " names the record at offset " + std::to_string(offset) + " twice");
        } else if (count < records) {
            namedBy[k] = static_cast<std::uint32_t>(count + 1);
        }
        if (count >= records) {
            // A key more than there are records: this one or one before has
            // failed, and none after it is needed.
            ++count;
            break;
        }
        // A whole piece is a large block, given back to the system when freed.
        if (count % kRecordsPerPiece == 0)
            snap.pieces.emplace_back(records - count >= kRecordsPerPiece ? kPiece
                                                                         : (records - count) * AreaRecord::kSize);
        std::uint8_t* place = snap.record(count);
        std::memset(place, 0, AreaRecord::kNameWidth);
        std::memcpy(place, key.data(), std::min(key.size(), AreaRecord::kNameWidth));
    }
    if (snap.end.isOk()) snap.good = count;

    // The data file from start to end: every live record counted, every
    // named one checked and kept.
    std::vector<std::uint8_t> buffer(std::min(kRecordsPerRead, records) * AreaRecord::kSize);
    std::size_t live = 0, namedLive = 0;
    bool whole = true;
    for (std::size_t first = 0; first < records; first += kRecordsPerRead) {
        const std::size_t n = std::min(kRecordsPerRead, records - first);
        const support::Result<std::size_t> got =
            support::readFullyAt(*file.dataFile, offsetOf(first), buffer.data(), n * AreaRecord::kSize);
        for (std::size_t k = first; k < first + n; ++k) {
            const std::uint8_t* record = buffer.data() + (k - first) * AreaRecord::kSize;
            const std::uint32_t named = namedBy[k];
            if (!got || (k - first + 1) * AreaRecord::kSize > *got) {
                whole = false;
                snap.shrank = snap.shrank || got.isOk();
                if (named != 0) snap.failAt(named - 1, readError());
                continue;
            }
            const std::string_view name = support::textViewAt(record, AreaRecord::kNameOffset, AreaRecord::kNameWidth);
            const bool isLive = (record[AreaRecord::kFlagsOffset] & AreaRecord::kDeleted) == 0 && !name.empty();
            live += isLive;
            if (named == 0) continue;
            std::uint8_t* place = snap.record(named - 1);
            const std::string_view key = support::textViewAt(place, AreaRecord::kNameOffset, AreaRecord::kNameWidth);
            // A record that does not carry its key (a data file zero-filled by
            // a crash, an index of another file) would drop the real area.
            if (!support::equalNoCase(name, key)) {
                snap.disagree(named - 1, "the record at offset " + std::to_string(offsetOf(k)) + " of " + kDataName +
                                             " is named '" + std::string(name) + "', not '" + std::string(key) +
                                             "' as " + kIndexName + " says");
                continue;
            }
            namedLive += isLive;
            std::memcpy(place, record, AreaRecord::kSize);
        }
    }
    if (whole && namedLive != live)
        snap.disagree(count, kIndexName + " names " + std::to_string(namedLive) +
                                 (namedLive == 1 ? " area, " : " areas, ") + kDataName + " holds " +
                                 std::to_string(live));
}

Stamps stampsOf(DbxFile& file) {
    Stamps s;
    if (auto d = file.dataFile->stamp()) s.data = *d;
    if (auto i = file.index.stamp()) s.index = *i;
    return s;
}

// Reads until a reading is settled: neither file changed while it was read,
// and the files agree or stayed as they were since the reading before.
std::unique_ptr<AreaSnapshot> readDatabase(platform::Env& env, DbxFile& file) {
    std::optional<Stamps> previous;
    for (int reading = 1;; ++reading) {
        auto snap = std::make_unique<AreaSnapshot>();
        const Stamps before = stampsOf(file);
        // The index's header was read at open: again if the file changed since.
        const bool stale = reading > 1 || before.index != file.indexStamp;
        platform::FileOffset size = before.data ? before.data->size : 0;
        if (!before.data)
            if (auto end = file.dataFile->seekEnd()) size = *end;
        if (Status fresh = stale ? file.index.reread() : Status::ok(); fresh)
            readSnapshot(file, size, *snap);
        else
            snap->failAt(0, fresh);
        Stamps after = stampsOf(file);
        const bool damaged = snap->end.code() == support::StatusCode::Corrupt;
        if (damaged && before == after && !snap->shrank && reading < kReadings) {
            // A damaged index may be one the tosser is writing: then it
            // changes within a pause.
            env.pause(kPauseMs);
            after = stampsOf(file);
        }
        const bool changed = before != after || snap->shrank;
        const bool moved = changed || (previous && *previous != before);
        if (!changed && !(snap->disagrees && (reading == 1 || moved))) return snap;
        if (reading == kReadings) {
            // Still changing: whatever else this reading found.
            snap->good = 0;
            snap->end = stillChanging(kDataName + " or " + kIndexName, "them");
            return snap;
        }
        const bool dataChanged = before.data != after.data || snap->shrank;
        env.report({platform::FileDiagnostic::Action::Wait, dataChanged || !changed ? file.dataPath : file.indexPath,
                    std::nullopt,
                    changed ? kChangedNote
                            : "it does not agree with " + kIndexName +
                                  " (the tosser may be writing them); reading both again"});
        snap.reset();  // its memory is free before the next reading
        env.pause(kPauseMs);
        previous = after;
    }
}

}  // namespace

Result<DbxStep> nextArea(DbxSystem& dbx, AreaRecord& area) {
    if (!dbx.areaDatabase_) return fileFailure(kDataName, platform::doserr::BadFileNumber);
    // Memory running out here is the run's to report, as anywhere in the pass.
    if (!dbx.snapshot_) dbx.snapshot_ = readDatabase(dbx.env_, *dbx.areaDatabase_);
    AreaSnapshot& snap = *dbx.snapshot_;
    if (snap.next == snap.good) {
        if (!snap.end) return snap.end;
        return DbxStep::End;
    }
    // The pieces before this area's are done with.
    const std::size_t piece = snap.next / kRecordsPerPiece;
    for (; snap.released < piece; ++snap.released) snap.pieces[snap.released].reset();
    std::memcpy(area.bytes.data(), snap.record(snap.next), AreaRecord::kSize);
    ++snap.next;
    return DbxStep::Found;
}

std::size_t areaCountHint(DbxSystem& dbx) {
    if (!dbx.areaDatabase_) return 0;
    auto end = dbx.areaDatabase_->dataFile->seekEnd();
    return end ? recordsIn(*end) : 0;
}

}  // namespace zalvex::tosser
