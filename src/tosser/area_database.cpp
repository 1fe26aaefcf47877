#include "tosser/area_database.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "support/text_format.h"
#include "support/large_allocator.h"
#include "support/read_fully.h"
#include "support/text_pool.h"
#include "support/text.h"

namespace zalvex::tosser {

using support::Result;
using support::Status;

namespace {

constexpr std::size_t kMaxMessage = 255;

// The name and extension of a path, upper case.
std::string bareName(const std::string& path) {
    auto cut = path.find_last_of("\\/:");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    return support::strUpper(name);
}

// A failure of the layer: the text as it is shown, at most 255 characters.
Status failure(const std::string& text) { return Status::rejected(text.substr(0, kMaxMessage)); }

// "<name>: <error text>" for a file operation that failed with `dosError`.
Status fileFailure(const std::string& name, int dosError) {
    return failure(name + ": " + support::errorText(dosError));
}

}  // namespace

DbxSystem::DbxSystem(platform::Env& env) : env_(env) {}
DbxSystem::~DbxSystem() = default;

Result<std::unique_ptr<DbxFile>> dbxOpen(DbxSystem& dbx, const std::string& dataPath, const std::string& indexPath,
                                         platform::Access access, platform::Share share, std::size_t recordSize) {
    std::unique_ptr<DbxFile> file;
    try {
        file = std::make_unique<DbxFile>(dbx.env(), dbx.cache());
        file->recordSize = recordSize;
        file->dataName = bareName(dataPath);
        file->indexName = bareName(indexPath);
    } catch (const std::bad_alloc&) {
        return failure("Out of memory");
    }
    auto data = dbx.env().open(dataPath, access, share);
    if (!data) return fileFailure(dataPath, data.status().dosError());
    file->dataFile = std::move(*data);
    // Records lie at signed 32-bit offsets: a larger file is no area file.
    if (auto end = file->dataFile->seekEnd(); end && *end > support::kLargestDosFile) {
        (void)file->dataFile->close();
        return failure(file->dataName + ": File too large");
    }
    Status indexOpened = file->index.open(indexPath, access);
    if (!indexOpened) {
        // A damaged index is reported as it is; a file that cannot be opened
        // by its path and error.
        if (indexOpened.code() == support::StatusCode::OpenFailed)
            indexOpened = fileFailure(indexPath, indexOpened.dosError());
        (void)file->dataFile->close();
        return indexOpened;
    }
    return file;
}

Status dbxClose(DbxSystem& /*dbx*/, DbxFile& file) {
    Status closed = file.index.close();
    Status dataClosed = file.dataFile->close();
    if (!closed) return closed;
    if (!dataClosed) return fileFailure(file.dataName, dataClosed.dosError());
    return Status::ok();
}

// Reading ahead.
//
// An area is kept as
//
//     off  width  field
//       0      1  name length (up to its NUL)
//       1      1  path length
//       2      1  comment length
//       3      1  links kept: up to the last entry that is not all zero
//       4      2  record bytes 102-103: flags, origin
//       6     16  record bytes 584-599: group, board, aka, maxMsgs, maxDays ...
//      22         name, path, comment, then the links (8 bytes each)
//
// in pieces of 2 MiB (large blocks) in key order, an area never across two
// pieces; a piece is freed once the pass has taken its areas.
namespace {

constexpr std::size_t kReadPiece = std::size_t {1} << 20;
constexpr std::size_t kSlotsAhead = 16;
constexpr std::size_t kStorePiece = platform::kLargeBlockUnit;
constexpr std::size_t kKeptHeader = 22;
constexpr std::size_t kFlagsFrom = AreaRecord::kFlagsOffset, kFlagsWidth = 2;
constexpr std::size_t kLinkSize = support::NetAddress::kSize;
static_assert(kLinkSize == sizeof(std::uint64_t));
constexpr std::size_t kTailFrom = AreaRecord::kLinksOffset + kLinkSize * AreaRecord::kLinks;
constexpr std::size_t kTailWidth = AreaRecord::kCommentOffset - kTailFrom;
static_assert(kFlagsFrom + kFlagsWidth == AreaRecord::kLinksOffset && kTailWidth == 16);

enum class SlotState : std::uint8_t { Unread, Kept, SeekFailed, ReadFailed };

// One key of the index, in key order.
struct Slot {
    std::int32_t offset = 0;  // of the record in the data file
    std::uint16_t size = 0;   // kept
    SlotState state = SlotState::Unread;
    std::uint64_t at = 0;  // in the pieces
};
using Slots = support::LargeVector<Slot>;
using FileOrder = support::LargeVector<std::uint32_t>;  // slot numbers by offset

// Where a slot's record ends in the data file.
platform::FileOffset recordEnd(const Slot& slot) {
    return platform::FileOffset {slot.offset} + static_cast<platform::FileOffset>(AreaRecord::kSize);
}

// The lengths an area is kept with.
struct KeptShape {
    std::uint8_t name = 0, path = 0, comment = 0, links = 0;

    std::size_t size() const { return kKeptHeader + std::size_t {name} + path + comment + kLinkSize * links; }
};

std::uint8_t textLength(const std::uint8_t* record, std::size_t offset, std::size_t width) {
    return static_cast<std::uint8_t>(support::textViewAt(record, offset, width).size());
}

KeptShape shapeOf(const std::uint8_t* record, AreaLinks links) {
    KeptShape shape;
    shape.name = textLength(record, AreaRecord::kNameOffset, AreaRecord::kNameWidth);
    shape.path = textLength(record, AreaRecord::kPathOffset, AreaRecord::kPathWidth);
    shape.comment = textLength(record, AreaRecord::kCommentOffset, AreaRecord::kCommentWidth);
    const int most = links == AreaLinks::All ? AreaRecord::kLinks : 1;
    for (int i = most; i > 0; --i) {
        // An entry is its eight bytes: one word to test.
        std::uint64_t entry;
        std::memcpy(&entry, record + AreaRecord::kLinksOffset + kLinkSize * static_cast<std::size_t>(i - 1), kLinkSize);
        if (entry != 0) {
            shape.links = static_cast<std::uint8_t>(i);
            break;
        }
    }
    return shape;
}

void keep(std::uint8_t* out, const std::uint8_t* record, const KeptShape& shape) {
    out[0] = shape.name;
    out[1] = shape.path;
    out[2] = shape.comment;
    out[3] = shape.links;
    std::memcpy(out + 4, record + kFlagsFrom, kFlagsWidth);
    std::memcpy(out + 6, record + kTailFrom, kTailWidth);
    out += kKeptHeader;
    auto put = [&out, record](std::size_t offset, std::size_t length) {
        std::memcpy(out, record + offset, length);
        out += length;
    };
    put(AreaRecord::kNameOffset, shape.name);
    put(AreaRecord::kPathOffset, shape.path);
    put(AreaRecord::kCommentOffset, shape.comment);
    put(AreaRecord::kLinksOffset, kLinkSize * shape.links);
}

void unpack(AreaRecord& area, const std::uint8_t* in) {
    std::uint8_t* record = area.bytes.data();
    area.bytes.fill(0);
    const KeptShape shape {in[0], in[1], in[2], in[3]};
    std::memcpy(record + kFlagsFrom, in + 4, kFlagsWidth);
    std::memcpy(record + kTailFrom, in + 6, kTailWidth);
    in += kKeptHeader;
    auto take = [&in, record](std::size_t offset, std::size_t length) {
        std::memcpy(record + offset, in, length);
        in += length;
    };
    take(AreaRecord::kNameOffset, shape.name);
    take(AreaRecord::kPathOffset, shape.path);
    take(AreaRecord::kCommentOffset, shape.comment);
    take(AreaRecord::kLinksOffset, kLinkSize * shape.links);
}

}  // namespace

struct AreaReadAhead {
    Slots slots;
    Status walkEnd = Status::ok();  // after the last slot: ok (the end) or the index's failure
    std::vector<support::LargeBuffer> pieces;
    std::size_t next = 0;      // the slot the pass takes next
    std::size_t released = 0;  // pieces freed
};

namespace {

// Calls `each(slot index, record bytes or nullptr)` for every slot in
// `order` (slots by offset), reading the data file 1 MiB at a time; nullptr
// when the record could not be read whole.
template <typename Each>
void readInFileOrder(platform::File& data, const Slots& slots, const FileOrder& order, std::vector<std::uint8_t>& buffer,
                     Each each) {
    constexpr auto kMost = static_cast<platform::FileOffset>(kReadPiece);
    std::size_t i = 0;
    while (i < order.size()) {
        const platform::FileOffset start = slots[order[i]].offset;
        platform::FileOffset last = recordEnd(slots[order[i]]);
        std::size_t end = i + 1;
        for (; end < order.size() && recordEnd(slots[order[end]]) - start <= kMost; ++end)
            last = recordEnd(slots[order[end]]);
        const auto length = static_cast<std::size_t>(last - start);
        const support::Result<std::size_t> got = support::readFullyAt(data, start, buffer.data(), length);
        for (; i < end; ++i) {
            // The slots are taken in file order, far apart: those a little
            // further on are asked of the processor ahead.
            if (i + kSlotsAhead < order.size()) __builtin_prefetch(&slots[order[i + kSlotsAhead]]);
            const auto from = static_cast<std::size_t>(slots[order[i]].offset - start);
            const bool whole = got && from + AreaRecord::kSize <= *got;
            each(order[i], whole ? buffer.data() + from : nullptr);
        }
    }
}

// Walks the index, then reads the records: every slot ends Kept, SeekFailed
// or ReadFailed.
void readAhead(DbxFile& file, AreaLinks links, AreaReadAhead& ahead) {
    // The keys, to check each record against its own.
    support::TextPool<kStorePiece> keys;
    support::LargeVector<std::uint32_t> keyAt;
    support::LargeVector<std::uint8_t> keyLength;
    for (;;) {
        DbxEntry entry;
        auto step = file.index.next(entry);
        if (!step) {
            ahead.walkEnd = step.status();
            break;
        }
        if (*step == DbxStep::End) break;
        Slot slot;
        slot.offset = entry.recordOffset();
        ahead.slots.push_back(slot);
        const std::string_view key = entry.keyText();
        keyAt.push_back(keys.append(key));
        keyLength.push_back(static_cast<std::uint8_t>(key.size()));
    }
    auto& slots = ahead.slots;

    // The records in the order of the file (by offset, then in key order),
    // sorted as offset and slot in one number; a negative offset cannot be
    // sought.
    FileOrder order;
    {
        support::LargeVector<std::uint64_t> byOffset;
        byOffset.reserve(slots.size());
        for (std::uint32_t i = 0; i < slots.size(); ++i) {
            if (slots[i].offset < 0)
                slots[i].state = SlotState::SeekFailed;
            else
                byOffset.push_back(std::uint64_t {static_cast<std::uint32_t>(slots[i].offset)} << 32 | i);
        }
        std::sort(byOffset.begin(), byOffset.end());
        order.reserve(byOffset.size());
        for (std::uint64_t key : byOffset) order.push_back(static_cast<std::uint32_t>(key));
    }
    std::vector<std::uint8_t> buffer(kReadPiece);

    // First what each area takes, then its place in key order, then the areas.
    readInFileOrder(*file.dataFile, slots, order, buffer, [&](std::uint32_t i, const std::uint8_t* record) {
        if (record == nullptr) {
            slots[i].state = SlotState::ReadFailed;
            return;
        }
        slots[i].size = static_cast<std::uint16_t>(shapeOf(record, links).size());
        slots[i].state = SlotState::Kept;
    });
    std::uint64_t at = 0;
    for (Slot& slot : slots) {
        if (slot.state != SlotState::Kept) continue;
        if (at % kStorePiece + slot.size > kStorePiece) at += kStorePiece - at % kStorePiece;
        slot.at = at;
        at += slot.size;
    }
    const auto pieces = static_cast<std::size_t>((at + kStorePiece - 1) / kStorePiece);
    ahead.pieces.reserve(pieces);
    for (std::size_t p = 0; p < pieces; ++p)
        ahead.pieces.emplace_back(static_cast<std::size_t>(std::min<std::uint64_t>(kStorePiece, at - p * kStorePiece)));
    readInFileOrder(*file.dataFile, slots, order, buffer, [&](std::uint32_t i, const std::uint8_t* record) {
        Slot& slot = slots[i];
        if (slot.state != SlotState::Kept) return;
        // The key is the record's name: a record that does not carry it (a
        // data file zero-filled by a crash, an index of another file) is
        // damaged, and taking it for an area without a name would drop the
        // real one. A record changed since the first read is damaged too.
        const KeptShape shape = record ? shapeOf(record, links) : KeptShape {};
        if (record == nullptr || shape.size() != slot.size ||
            !support::equalNoCase(support::textViewAt(record, AreaRecord::kNameOffset, AreaRecord::kNameWidth),
                                  keys.view(keyAt[i], keyLength[i]))) {
            slot.state = SlotState::ReadFailed;
            return;
        }
        keep(ahead.pieces[slot.at / kStorePiece].bytes() + slot.at % kStorePiece, record, shape);
    });
}

}  // namespace

Status openAreaDatabase(DbxSystem& dbx, const std::string& directory, platform::Access access,
                        platform::Share share, AreaLinks links) {
    std::string dir = support::withBackslash(directory);
    auto file = dbxOpen(dbx, dir + "AREAFILE.FD", dir + "AREAFILE.FDX", access, share, AreaRecord::kSize);
    if (!file) return file.status();
    dbx.areaDatabase_ = std::move(*file);
    dbx.areaLinks_ = links;
    dbx.readAhead_.reset();
    return Status::ok();
}

Result<DbxStep> nextArea(DbxSystem& dbx, AreaRecord& area) {
    if (!dbx.areaDatabase_) return fileFailure("AREAFILE.FD", platform::doserr::BadFileNumber);
    DbxFile& file = *dbx.areaDatabase_;
    if (!dbx.readAhead_) {
        // Memory running out here is the run's to report, as anywhere in the pass.
        auto ahead = std::make_unique<AreaReadAhead>();
        readAhead(file, dbx.areaLinks_, *ahead);
        dbx.readAhead_ = std::move(ahead);
    }
    AreaReadAhead& ahead = *dbx.readAhead_;
    if (ahead.next == ahead.slots.size()) {
        if (!ahead.walkEnd) return ahead.walkEnd;
        return DbxStep::End;
    }
    const Slot& slot = ahead.slots[ahead.next];
    switch (slot.state) {
        case SlotState::SeekFailed: return failure(file.dataName + ": Error seeking");
        case SlotState::Unread:
        case SlotState::ReadFailed: return failure(file.dataName + ": Error reading database");
        case SlotState::Kept: break;
    }
    // The pieces before this area's are done with.
    const auto piece = static_cast<std::size_t>(slot.at / kStorePiece);
    for (; ahead.released < piece; ++ahead.released) ahead.pieces[ahead.released].reset();
    unpack(area, ahead.pieces[piece].bytes() + slot.at % kStorePiece);
    ++ahead.next;
    return DbxStep::Found;
}

Status closeAreaDatabase(DbxSystem& dbx) {
    if (!dbx.areaDatabase_) return Status::ok();
    dbx.readAhead_.reset();
    auto file = std::move(dbx.areaDatabase_);
    return dbxClose(dbx, *file);
}

std::size_t areaCountHint(DbxSystem& dbx) {
    if (!dbx.areaDatabase_) return 0;
    DbxFile& file = *dbx.areaDatabase_;
    auto end = file.dataFile->seekEnd();
    const platform::FileOffset size = end ? *end : -1;
    if (size <= static_cast<platform::FileOffset>(kDataFirstRecord) || file.recordSize == 0) return 0;
    return static_cast<std::size_t>(size - static_cast<platform::FileOffset>(kDataFirstRecord)) / file.recordSize;
}

}  // namespace zalvex::tosser
