#include "support/read_fully.h"

namespace zalvex::support {

namespace {

template <typename ReadSome>
Result<std::size_t> readAll(void* buffer, std::size_t count, ReadSome readSome) {
    std::size_t got = 0;
    while (got < count) {
        Result<std::size_t> n = readSome(static_cast<char*>(buffer) + got, got);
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

}  // namespace zalvex::support
