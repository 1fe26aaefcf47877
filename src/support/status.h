// The layers above the platform report failure with the platform's Status
// and Result (platform/status.h): one model from the system call to the run.
#pragma once

#include "platform/status.h"

namespace zalvex::support {

using platform::Result;
using platform::Status;
using platform::StatusCode;

// The largest file any of the mail system's binary files can be: DOS files
// end below 2 GiB, and every offset in these formats is a signed 32-bit
// number. A larger one is no such file (a sparse or runaway file) and is
// refused before it is read.
inline constexpr long kLargestDosFile = 0x7FFFFFFFL;

}  // namespace zalvex::support
