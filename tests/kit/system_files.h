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

}  // namespace zalvex::kit
