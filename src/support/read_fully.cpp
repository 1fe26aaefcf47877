#include "support/read_fully.h"

namespace zalvex::support {

namespace {

template <typename ReadSome>
ReadOutcome readAll(platform::Env& env, std::size_t count, ReadSome readSome) {
    ReadOutcome outcome;
    while (outcome.got < count) {
        long n = readSome(outcome.got);
        if (n < 0) {
            outcome.end = ReadEnd::Error;
            outcome.dosError = env.lastError();
            return outcome;
        }
        if (n == 0) {
            outcome.end = ReadEnd::EndOfFile;
            return outcome;
        }
        outcome.got += static_cast<std::size_t>(n);
    }
    return outcome;
}

}  // namespace

ReadOutcome readFully(platform::Env& env, platform::File& file, void* buffer, std::size_t count) {
    auto* out = static_cast<char*>(buffer);
    return readAll(env, count, [&](std::size_t done) { return file.read(out + done, count - done); });
}

ReadOutcome readFullyAt(platform::Env& env, platform::File& file, long offset, void* buffer, std::size_t count) {
    auto* out = static_cast<char*>(buffer);
    return readAll(env, count, [&](std::size_t done) {
        return file.readAt(offset + static_cast<long>(done), out + done, count - done);
    });
}

}  // namespace zalvex::support
