// Reading a whole piece of a file, telling the three ways a read can end
// apart: every byte arrived (the count asked for), the file ended first
// (fewer), or the read failed (the Status, with the DOS error number and
// the host's text; its message is left for the caller to name the file).
#pragma once

#include <cstddef>

#include "platform/env.h"
#include "support/status.h"

namespace zalvex::support {

// Reads `count` bytes from the current position, as many calls as it takes.
Result<std::size_t> readFully(platform::File& file, void* buffer, std::size_t count);
// The same at an offset; the file position is not kept.
Result<std::size_t> readFullyAt(platform::File& file, platform::FileOffset offset, void* buffer, std::size_t count);

}  // namespace zalvex::support
