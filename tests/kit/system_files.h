// The builders of the mail system's files (files/system_files.h) as the tests
// name them, and what the kit adds: writing an area database into a test's
// directory.
#pragma once

#include <string>

#include "files/system_files.h"

namespace zalvex::kit {

using namespace zalvex::files;

class TempDir;

// Writes AREAFILE.FD and AREAFILE.FDX into `relativeDir` of `dir`.
void writeAreaDatabase(const TempDir& dir, const std::string& relativeDir, const AreaDatabaseBytes& db);

// The index entry of area "ECHO<i>" at its record in `db`.
IndexEntryFields echoEntry(const AreaDatabaseBytes& db, int i, std::int32_t child = tosser::kDbxNone);
// ECHO1 to ECHO9 in two levels: ECHO3 in the root between block 1 (ECHO1,
// ECHO2) and block 2 (ECHO4 to ECHO9). Written by writeIndexBlocks(.., 2).
std::vector<IndexBlockFields> nineEchoIndex(const AreaDatabaseBytes& db);

}  // namespace zalvex::kit
