// The builders of files/folder_files.h as the tests name them.
#pragma once

#include "files/folder_files.h"

namespace zalvex::kit {

using namespace zalvex::files;

}  // namespace zalvex::kit
