#include "tosser/area_database.h"

#include <cstdarg>
#include <new>

#include "support/text.h"

namespace zalvex::tosser {

namespace {

constexpr std::size_t kMaxMessage = 255;

// The name and extension of a path, upper case.
std::string bareName(const std::string& path) {
    auto cut = path.find_last_of("\\/:");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    return support::strUpper(name);
}

}  // namespace

DbxSystem::DbxSystem(platform::Env& env, support::Console& console) : env_(env), console_(console) {}
DbxSystem::~DbxSystem() = default;

int dbxFailText(DbxSystem& dbx, int code, const std::string& text) {
    dbx.error_ = static_cast<std::int16_t>(code);
    dbx.message_ = text.substr(0, kMaxMessage);
    return code;
}

int dbxFail(DbxSystem& dbx, int code) { return dbxFailText(dbx, code, std::string()); }

int dbxFail(DbxSystem& dbx, int code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = support::formatTextV(format, args);
    va_end(args);
    return dbxFailText(dbx, code, text);
}

std::unique_ptr<DbxFile> dbxOpen(DbxSystem& dbx, const std::string& dataPath, const std::string& indexPath,
                                 platform::Access access, platform::Share share, std::size_t recordSize) {
    std::unique_ptr<DbxFile> file;
    try {
        file = std::make_unique<DbxFile>(dbx.env(), dbx.cache(), dbx.console());
        file->recordSize = recordSize;
        file->dataName = bareName(dataPath);
        file->indexName = bareName(indexPath);
    } catch (const std::bad_alloc&) {
        dbxFail(dbx, -11, "Out of memory");
        return nullptr;
    }
    file->dataFile = dbx.env().open(dataPath, access, share);
    if (!file->dataFile) {
        dbxFail(dbx, -1, "%s: %s", dataPath.c_str(), support::errorText(dbx.env().lastError()).c_str());
        return nullptr;
    }
    if (!file->index.open(indexPath)) {
        dbxFail(dbx, -1, "%s: %s", indexPath.c_str(), support::errorText(dbx.env().lastError()).c_str());
        file->dataFile->close();
        return nullptr;
    }
    return file;
}

int dbxRead(DbxSystem& dbx, DbxFile& file, std::int32_t offset, std::uint8_t* record) {
    // One positioned read: the seek and the read of the record together.
    if (offset < 0) return dbxFail(dbx, -123, "%s: Error seeking", file.dataName.c_str());
    long got = file.dataFile->readAt(offset, record, file.recordSize);
    if (got < 0 || static_cast<std::size_t>(got) < file.recordSize)
        return dbxFail(dbx, -121, "%s: Error reading database", file.dataName.c_str());
    return 0;
}

int dbxNext(DbxSystem& dbx, DbxFile& file, std::uint8_t* record) {
    DbxEntry entry;
    if (!file.index.next(entry)) return 1;
    return dbxRead(dbx, file, entry.recordOffset(), record);
}

int dbxClose(DbxSystem& dbx, DbxFile& file) {
    file.index.close();
    if (!file.dataFile->close())
        return dbxFail(dbx, -1, "%s: %s", file.dataName.c_str(), support::errorText(dbx.env().lastError()).c_str());
    return 0;
}

int openAreaDatabase(DbxSystem& dbx, const std::string& directory, platform::Access access, platform::Share share) {
    std::string dir = support::withBackslash(directory);
    auto file = dbxOpen(dbx, dir + "AREAFILE.FD", dir + "AREAFILE.FDX", access, share, AreaRecord::kSize);
    if (!file) return dbx.dbxError();
    dbx.areaDatabase_ = std::move(file);
    return 0;
}

int nextArea(DbxSystem& dbx, AreaRecord& area) {
    if (!dbx.areaDatabase_)
        return dbxFail(dbx, -1, "%s: %s", "AREAFILE.FD", support::errorText(platform::doserr::BadFileNumber).c_str());
    return dbxNext(dbx, *dbx.areaDatabase_, area.bytes.data());
}

int closeAreaDatabase(DbxSystem& dbx) {
    if (!dbx.areaDatabase_) return 0;
    auto file = std::move(dbx.areaDatabase_);
    return dbxClose(dbx, *file);
}

std::size_t areaCountHint(DbxSystem& dbx) {
    if (!dbx.areaDatabase_) return 0;
    DbxFile& file = *dbx.areaDatabase_;
    long size = file.dataFile->seekEnd();
    if (size <= 4 || file.recordSize == 0) return 0;
    return static_cast<std::size_t>(size - 4) / file.recordSize;
}

}  // namespace zalvex::tosser
