// The area database: the data file AREAFILE.FD (a 4-byte free-list head,
// then 650-byte AreaRecords identified by their byte offset) paired with its
// index AREAFILE.FDX (dbx_index.h), keyed by area name.
//
// The layer never prints: a failure is recorded in dbxError / dbxMessage and
// its code returned. Failures inside the index file are fatal instead.
//
//   code  dbxMessage                      when
//    -11  "Out of memory"                 no memory for the DbxFile
//     -1  "%s: %s"                        a file cannot be opened (path as
//                                         given) or the data file closed
//   -123  "%s: Error seeking"             a record cannot be positioned
//   -121  "%s: Error reading database"    a record is shorter than its size
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"
#include "support/console.h"
#include "tosser/area_record.h"
#include "tosser/dbx_index.h"

namespace zalvex::tosser {

// One open database: data file and index.
struct DbxFile {
    DbxFile(platform::Env& env, DbxBlockCache& cache, support::Console& console) : index(env, cache, console) {}

    DbxIndex index;
    std::unique_ptr<platform::File> dataFile;
    std::string dataName;   // file name and extension, upper case, for messages
    std::string indexName;
    std::size_t recordSize = 0;
};

// What the database layer keeps for the whole process: the last failure, the
// block cache every index shares, and the open area database.
class DbxSystem {
public:
    DbxSystem(platform::Env& env, support::Console& console);
    ~DbxSystem();
    DbxSystem(const DbxSystem&) = delete;
    DbxSystem& operator=(const DbxSystem&) = delete;

    std::int16_t dbxError() const { return error_; }
    const std::string& dbxMessage() const { return message_; }

    platform::Env& env() { return env_; }
    support::Console& console() { return console_; }
    DbxBlockCache& cache() { return cache_; }

    bool areaDatabaseOpen() const { return areaDatabase_ != nullptr; }

private:
    friend int dbxFail(DbxSystem& dbx, int code);
    friend int dbxFailText(DbxSystem& dbx, int code, const std::string& text);
    friend int openAreaDatabase(DbxSystem&, const std::string&, platform::Access, platform::Share);
    friend int nextArea(DbxSystem&, AreaRecord&);
    friend int closeAreaDatabase(DbxSystem&);
    friend std::size_t areaCountHint(DbxSystem&);

    platform::Env& env_;
    support::Console& console_;
    std::int16_t error_ = 0;
    std::string message_;
    DbxBlockCache cache_;
    std::unique_ptr<DbxFile> areaDatabase_;
};

// Records a failure: dbxError := code, dbxMessage := the formatted text (at
// most 255 characters; empty without a format). Returns the code.
int dbxFail(DbxSystem& dbx, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
int dbxFail(DbxSystem& dbx, int code);
int dbxFailText(DbxSystem& dbx, int code, const std::string& text);

// Opens the data file with the given modes and the index (read-write,
// deny-write). Nothing, with the failure recorded, when either fails.
std::unique_ptr<DbxFile> dbxOpen(DbxSystem& dbx, const std::string& dataPath, const std::string& indexPath,
                                 platform::Access access, platform::Share share, std::size_t recordSize);
// 0 with the next record in key order, 1 when no key is left, or an error.
int dbxNext(DbxSystem& dbx, DbxFile& file, std::uint8_t* record);
// 0 with the record at `offset` of the data file, or an error.
int dbxRead(DbxSystem& dbx, DbxFile& file, std::int32_t offset, std::uint8_t* record);
// Closes index and data file: 0, or -1 when the data file fails to close.
int dbxClose(DbxSystem& dbx, DbxFile& file);

// The area database in `directory` ("AREAFILE.FD", "AREAFILE.FDX"): 0 or
// dbxError.
int openAreaDatabase(DbxSystem& dbx, const std::string& directory, platform::Access access, platform::Share share);
// 0 record read, 1 no key left, negative error (dbxMessage set).
int nextArea(DbxSystem& dbx, AreaRecord& area);
int closeAreaDatabase(DbxSystem& dbx);
// How many records the open data file can hold at most (0 when unknown):
// room to set aside for the entries of a pass.
std::size_t areaCountHint(DbxSystem& dbx);

}  // namespace zalvex::tosser
