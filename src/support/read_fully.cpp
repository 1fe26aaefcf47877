#include "support/read_fully.h"

namespace zalvex::support {

namespace {

template <typename ReadSome>
Result<std::size_t> readAll(std::size_t count, ReadSome readSome) {
    std::size_t got = 0;
    while (got < count) {
        Result<std::size_t> n = readSome(got);
        if (!n) return n.status();
        if (*n == 0) break;  // the end of the file
        got += *n;
    }
    return got;
}

}  // namespace

Result<std::size_t> readFully(platform::File& file, void* buffer, std::size_t count) {
    auto* out = static_cast<char*>(buffer);
    return readAll(count, [&](std::size_t done) { return file.read(out + done, count - done); });
}

Result<std::size_t> readFullyAt(platform::File& file, platform::FileOffset offset, void* buffer, std::size_t count) {
    auto* out = static_cast<char*>(buffer);
    return readAll(count, [&](std::size_t done) {
        return file.readAt(offset + static_cast<platform::FileOffset>(done), out + done, count - done);
    });
}

}  // namespace zalvex::support
