// The area database: the data file AREAFILE.FD paired with its index
// AREAFILE.FDX (dbx_index.h), keyed by area name.
//
// Data file:
//
//     off  width  field
//       0      4  freeList  first deleted record, -1 if none; kept by the tosser
//       4    650  records   AreaRecords (area_record.h), each identified by its
//                           byte offset, which the index stores with its key
//
// The layer never prints; a failure comes back as a Status whose message is
// the whole text to show, without a line end:
//
//   code      message                         when
//   Rejected  "Out of memory"                 no memory for the DbxFile
//   Rejected  "%s: %s"                        a file cannot be opened (path as
//                                             given) or the data file closed
//   Rejected  "%s: Error seeking"             a record cannot be positioned
//   Rejected  "%s: Error reading database"    a record is shorter than its size,
//                                             or its name is not its key (case
//                                             aside): a damaged data file
//   Corrupt   "--- Fatal DBX error at %lu ---"  the index is damaged or fails
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"
#include "support/status.h"
#include "tosser/area_record.h"
#include "tosser/dbx_index.h"

namespace zalvex::tosser {

inline constexpr std::size_t kDataFreeList = 0;
inline constexpr std::size_t kDataFirstRecord = 4;

// One open database: data file and index.
struct DbxFile {
    DbxFile(platform::Env& env, DbxBlockCache& cache) : index(env, cache) {}

    DbxIndex index;
    std::unique_ptr<platform::File> dataFile;
    std::string dataName;   // file name and extension, upper case, for messages
    std::string indexName;
    std::size_t recordSize = 0;
};

// What the database layer keeps for the whole process: the block cache every
// index shares, and the open area database.
class DbxSystem {
public:
    explicit DbxSystem(platform::Env& env);
    ~DbxSystem();
    DbxSystem(const DbxSystem&) = delete;
    DbxSystem& operator=(const DbxSystem&) = delete;

    platform::Env& env() { return env_; }
    DbxBlockCache& cache() { return cache_; }

    bool areaDatabaseOpen() const { return areaDatabase_ != nullptr; }

private:
    friend support::Status openAreaDatabase(DbxSystem&, const std::string&, platform::Access, platform::Share);
    friend support::Result<DbxStep> nextArea(DbxSystem&, AreaRecord&);
    friend support::Status closeAreaDatabase(DbxSystem&);
    friend std::size_t areaCountHint(DbxSystem&);

    platform::Env& env_;
    DbxBlockCache cache_;
    std::unique_ptr<DbxFile> areaDatabase_;
};

// Opens the data file with the given modes and the index with the same
// access, deny-write; the data file is closed again when the index fails.
support::Result<std::unique_ptr<DbxFile>> dbxOpen(DbxSystem& dbx, const std::string& dataPath,
                                                  const std::string& indexPath, platform::Access access,
                                                  platform::Share share, std::size_t recordSize);
// Found with the next record in key order, End when no key is left.
support::Result<DbxStep> dbxNext(DbxSystem& dbx, DbxFile& file, std::uint8_t* record);
// The record at `offset` of the data file.
support::Status dbxRead(DbxSystem& dbx, DbxFile& file, std::int32_t offset, std::uint8_t* record);
// Closes index and data file (both, whatever fails first).
support::Status dbxClose(DbxSystem& dbx, DbxFile& file);

// The area database in `directory` ("AREAFILE.FD", "AREAFILE.FDX").
support::Status openAreaDatabase(DbxSystem& dbx, const std::string& directory, platform::Access access,
                                 platform::Share share);
// Found with the next area in name order, End when no key is left. A failure
// is not the end: the areas after it were not read.
support::Result<DbxStep> nextArea(DbxSystem& dbx, AreaRecord& area);
support::Status closeAreaDatabase(DbxSystem& dbx);
// How many records the open data file can hold at most (0 when unknown):
// room to set aside for the entries of a pass.
std::size_t areaCountHint(DbxSystem& dbx);

}  // namespace zalvex::tosser
