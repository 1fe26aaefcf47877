/*
 * Repeats reads that may bring fewer bytes than asked until the count is reached, the file ends or
 * a read fails; the two public functions differ only in the read they hand to readAll.
 */
#include "support/read_fully.h"

namespace zalvex::support {

namespace {

template <typename ReadSome>
ReadOutcome readAll(std::size_t count, ReadSome readSome) {
    ReadOutcome outcome;
    while (outcome.got < count) {
        platform::Result<std::size_t> n = readSome(outcome.got);
        if (!n) {
            outcome.end = ReadEnd::Error;
            outcome.dosError = n.status().dosError();
            return outcome;
        }
        // Zero bytes mean the end of the file. Asking for 10 bytes where 6 are left gives
        // EndOfFile with got at 6.
        if (*n == 0) {
            outcome.end = ReadEnd::EndOfFile;
            return outcome;
        }
        outcome.got += *n;
    }
    return outcome;
}

}  // namespace

ReadOutcome readFully(platform::File& file, void* buffer, std::size_t count) {
    auto* out = static_cast<char*>(buffer);
    return readAll(count, [&](std::size_t done) { return file.read(out + done, count - done); });
}

ReadOutcome readFullyAt(platform::File& file, platform::FileOffset offset, void* buffer, std::size_t count) {
    auto* out = static_cast<char*>(buffer);
    return readAll(count, [&](std::size_t done) {
        return file.readAt(offset + static_cast<platform::FileOffset>(done), out + done, count - done);
    });
}

}  // namespace zalvex::support
