#include "tosser/area_database.h"

#include <new>

#include "support/console.h"
#include "support/read_fully.h"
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
    // Records are read in key order, which is not the order of the file.
    file->dataFile->adviseRandomReads();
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

Status dbxRead(DbxSystem& /*dbx*/, DbxFile& file, std::int32_t offset, std::uint8_t* record) {
    // One positioned read: the seek and the read of the record together.
    if (offset < 0) return failure(file.dataName + ": Error seeking");
    if (!support::readFullyAt(*file.dataFile, offset, record, file.recordSize).complete())
        return failure(file.dataName + ": Error reading database");
    return Status::ok();
}

Result<DbxStep> dbxNext(DbxSystem& dbx, DbxFile& file, std::uint8_t* record) {
    DbxEntry entry;
    auto step = file.index.next(entry);
    if (!step || *step == DbxStep::End) return step;
    Status read = dbxRead(dbx, file, entry.recordOffset(), record);
    if (!read) return read;
    return DbxStep::Found;
}

Status dbxClose(DbxSystem& /*dbx*/, DbxFile& file) {
    Status closed = file.index.close();
    Status dataClosed = file.dataFile->close();
    if (!closed) return closed;
    if (!dataClosed) return fileFailure(file.dataName, dataClosed.dosError());
    return Status::ok();
}

Status openAreaDatabase(DbxSystem& dbx, const std::string& directory, platform::Access access,
                        platform::Share share) {
    std::string dir = support::withBackslash(directory);
    auto file = dbxOpen(dbx, dir + "AREAFILE.FD", dir + "AREAFILE.FDX", access, share, AreaRecord::kSize);
    if (!file) return file.status();
    dbx.areaDatabase_ = std::move(*file);
    return Status::ok();
}

Result<DbxStep> nextArea(DbxSystem& dbx, AreaRecord& area) {
    if (!dbx.areaDatabase_) return fileFailure("AREAFILE.FD", platform::doserr::BadFileNumber);
    DbxFile& file = *dbx.areaDatabase_;
    DbxEntry entry;
    auto step = file.index.next(entry);
    if (!step || *step == DbxStep::End) return step;
    Status read = dbxRead(dbx, file, entry.recordOffset(), area.bytes.data());
    if (!read) return read;
    // The key is the record's name: a record that does not carry it (a data
    // file zero-filled by a crash, an index of another file) is damaged, and
    // taking it for an area without a name would drop the real one.
    if (!support::equalNoCase(area.nameText(), entry.keyText()))
        return failure(file.dataName + ": Error reading database");
    return DbxStep::Found;
}

Status closeAreaDatabase(DbxSystem& dbx) {
    if (!dbx.areaDatabase_) return Status::ok();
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
