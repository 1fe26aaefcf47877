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
//                                             or the files do not agree (see
//                                             nextArea), or they kept changing
//                                             while they were read
//   Corrupt   "--- Fatal DBX error at %lu ---"  the index is damaged or fails
//
// Where the two files do not agree or kept changing, the Status's host text
// says what standard error is to show.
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

// The open database, data file and index, and its areas as read at the
// first nextArea (area_database.cpp).
struct DbxFile;
struct AreaSnapshot;

// What the database layer keeps for the whole process: the block cache every
// index shares, and the open area database.
class DbxSystem {
public:
    explicit DbxSystem(platform::Env& env);
    ~DbxSystem();
    DbxSystem(const DbxSystem&) = delete;
    DbxSystem& operator=(const DbxSystem&) = delete;

    bool areaDatabaseOpen() const { return areaDatabase_ != nullptr; }

private:
    friend support::Status openAreaDatabase(DbxSystem&, const std::string&);
    friend support::Result<DbxStep> nextArea(DbxSystem&, AreaRecord&);
    friend support::Status closeAreaDatabase(DbxSystem&);
    friend std::size_t areaCountHint(DbxSystem&);

    platform::Env& env_;
    DbxBlockCache cache_;
    std::unique_ptr<DbxFile> areaDatabase_;
    std::unique_ptr<AreaSnapshot> snapshot_;  // made by the first nextArea
};

// The area database in `directory` ("AREAFILE.FD", "AREAFILE.FDX"): both
// files opened for reading, deny-write; the data file is closed again when
// the index fails.
support::Status openAreaDatabase(DbxSystem& dbx, const std::string& directory);
// Found with the next area in name order, End when no key is left. A failure
// is not the end: the areas after it were not read.
//
// The first call reads the database whole: it walks the index, then reads
// the data file from start to end and keeps each record the index names, as
// it is, in key order; each later call copies the next one into `area`. The
// files must agree: the keys ascend strictly (byte order), each names the
// start of a whole record and no record twice, the record's name is its key
// (case aside), and every live record (not deleted, with a name) is named.
// A failure comes back where the walk in key order meets it, after the areas
// before it; a live record the index does not name, after the last area.
//
// When either file changed while it was read (its size or time written),
// or the files do not agree and this is the first reading or they changed
// since the one before, both are read again after a pause (Env::pause),
// each time said on standard error (a Wait diagnostic), up to a few seconds
// in all. Memory running out while reading throws std::bad_alloc.
support::Result<DbxStep> nextArea(DbxSystem& dbx, AreaRecord& area);
support::Status closeAreaDatabase(DbxSystem& dbx);
// How many records the open data file can hold at most (0 when unknown):
// room to set aside for the entries of a pass.
std::size_t areaCountHint(DbxSystem& dbx);

}  // namespace zalvex::tosser
