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

// Which links an area keeps when the database is read ahead: all of them,
// or only the first, which tells whether the area has links at all (enough
// when no target shows the linked systems).
enum class AreaLinks { All, FirstOnly };

// The areas of the open database, read ahead (area_database.cpp).
struct AreaReadAhead;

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
    friend support::Status openAreaDatabase(DbxSystem&, const std::string&, platform::Access, platform::Share,
                                            AreaLinks);
    friend support::Result<DbxStep> nextArea(DbxSystem&, AreaRecord&);
    friend support::Status closeAreaDatabase(DbxSystem&);
    friend std::size_t areaCountHint(DbxSystem&);

    platform::Env& env_;
    DbxBlockCache cache_;
    std::unique_ptr<DbxFile> areaDatabase_;
    AreaLinks areaLinks_ = AreaLinks::All;
    std::unique_ptr<AreaReadAhead> readAhead_;  // made by the first nextArea
};

// Opens the data file with the given modes and the index with the same
// access, deny-write; the data file is closed again when the index fails.
support::Result<std::unique_ptr<DbxFile>> dbxOpen(DbxSystem& dbx, const std::string& dataPath,
                                                  const std::string& indexPath, platform::Access access,
                                                  platform::Share share, std::size_t recordSize);
// Closes index and data file (both, whatever fails first).
support::Status dbxClose(DbxSystem& dbx, DbxFile& file);

// The area database in `directory` ("AREAFILE.FD", "AREAFILE.FDX").
support::Status openAreaDatabase(DbxSystem& dbx, const std::string& directory, platform::Access access,
                                 platform::Share share, AreaLinks links = AreaLinks::All);
// Found with the next area in name order, End when no key is left. A failure
// is not the end: the areas after it were not read.
//
// The first call reads ahead: it walks the whole index, then reads the
// records in the order of the data file, 1 MiB at a time, and keeps what
// the area accessors read (the texts up to their NUL, the small fields, the
// links up to the last one in use) in key order; each later call unpacks the
// next one into `area`, whose other bytes are zero. A failure (a damaged
// index, a record that cannot be read or does not carry its key) comes back
// where the walk in key order meets it, after the areas before it. Memory
// running out while reading ahead throws std::bad_alloc.
support::Result<DbxStep> nextArea(DbxSystem& dbx, AreaRecord& area);
support::Status closeAreaDatabase(DbxSystem& dbx);
// How many records the open data file can hold at most (0 when unknown):
// room to set aside for the entries of a pass.
std::size_t areaCountHint(DbxSystem& dbx);

}  // namespace zalvex::tosser
