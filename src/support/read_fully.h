// Reading a whole piece of a file, telling the three ways a read can end
// apart: every byte arrived, the file ended first, or the read failed.
#pragma once

#include <cstddef>

#include "platform/env.h"

namespace zalvex::support {

enum class ReadEnd { Complete, EndOfFile, Error };

struct ReadOutcome {
    ReadEnd end = ReadEnd::Complete;
    std::size_t got = 0;  // bytes that arrived
    int dosError = 0;     // with Error: why

    bool complete() const { return end == ReadEnd::Complete; }
    bool failed() const { return end == ReadEnd::Error; }
};

// Reads `count` bytes from the current position, as many calls as it takes.
ReadOutcome readFully(platform::File& file, void* buffer, std::size_t count);
// The same at an offset; the file position is not kept.
ReadOutcome readFullyAt(platform::File& file, platform::FileOffset offset, void* buffer, std::size_t count);

}  // namespace zalvex::support
