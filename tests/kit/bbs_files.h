// The builders of files/bbs_files.h as the tests name them.
#pragma once

#include "files/bbs_files.h"

namespace zalvex::kit {

using namespace zalvex::files;

}  // namespace zalvex::kit
