/*
 * Repeats short reads until the wanted bytes have arrived or the file ends. Both public readers
 * share one loop and differ only in the lambda they hand it, which turns the bytes done so far
 * into the next request. The record count works from the file's size alone and reads no content.
 */
#include "support/read_fully.h"

#include "support/text_format.h"

namespace zalvex::support {

namespace {

template <typename ReadSome>
Result<std::size_t> readAll(void* buffer, std::size_t count, ReadSome readSome) {
    std::size_t got = 0;
    while (got < count) {
        Result<std::size_t> n = readSome(static_cast<char*>(buffer) + got, got);
        // Bytes that already reached the buffer are not reported when a later read fails.
        if (!n) return n.status();
        if (*n == 0) break;  // the end of the file
        got += *n;
    }
    return got;
}

}  // namespace

Result<std::size_t> readFully(platform::File& file, void* buffer, std::size_t count) {
    return readAll(buffer, count, [&](char* at, std::size_t done) { return file.read(at, count - done); });
}

Result<std::size_t> readFullyAt(platform::File& file, platform::FileOffset offset, void* buffer, std::size_t count) {
    return readAll(buffer, count, [&](char* at, std::size_t done) {
        return file.readAt(offset + static_cast<platform::FileOffset>(done), at, count - done);
    });
}

Result<std::size_t> recordsBySize(platform::File& file, std::size_t recordSize, const char* shownName) {
    const Result<platform::FileOffset> end = file.seekEnd();
    if (!end || *end <= 0) return std::size_t {0};
    if (*end > kLargestDosFile) {
        (void)file.close();
        return Status::rejected(formatText("Error reading '%s' : File too large (%lld bytes)\r\n", shownName,
                                           static_cast<long long>(*end)));
    }
    // A partial last record is not counted: 100 bytes of 30-byte records give 3. recordSize must
    // not be 0.
    return static_cast<std::size_t>(*end) / recordSize;
}

}  // namespace zalvex::support
