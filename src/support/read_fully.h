// Reading a whole piece of a file, telling the three ways a read can end
// apart: every byte arrived (the count asked for), the file ended first
// (fewer), or the read failed (the Status, with the DOS error number and
// the host's text; its message is left for the caller to name the file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/env.h"
#include "support/status.h"

namespace zalvex::support {

// Reads `count` bytes from the current position, as many calls as it takes.
Result<std::size_t> readFully(platform::File& file, void* buffer, std::size_t count);
// The same at an offset; the file position is not kept.
Result<std::size_t> readFullyAt(platform::File& file, platform::FileOffset offset, void* buffer, std::size_t count);

// The number of `recordSize`-byte records the file's size holds, for making
// room (0 when it cannot be told). A file larger than any DOS file is closed
// and Rejected with the console's line naming `shownName`.
Result<std::size_t> recordsBySize(platform::File& file, std::size_t recordSize, const char* shownName);

// Reads the file from its start to its end (not its size), `perRead` records
// at a time: take(const std::uint8_t*) gets each whole record, `piece` the
// bytes after the last. Returns the bytes read.
template <typename Take>
Result<platform::FileOffset> readRecords(platform::File& file, std::size_t recordSize, std::size_t perRead,
                                         std::vector<std::uint8_t>& piece, Take take) {
    std::vector<std::uint8_t> buffer(recordSize * perRead);
    for (platform::FileOffset offset = 0;;) {
        const Result<std::size_t> read = readFullyAt(file, offset, buffer.data(), buffer.size());
        if (!read) return read.status();
        const std::size_t whole = *read - *read % recordSize;
        for (std::size_t at = 0; at < whole; at += recordSize) take(buffer.data() + at);
        offset += static_cast<platform::FileOffset>(*read);
        if (*read < buffer.size()) {
            piece.assign(buffer.data() + whole, buffer.data() + *read);
            return offset;
        }
    }
}

}  // namespace zalvex::support
