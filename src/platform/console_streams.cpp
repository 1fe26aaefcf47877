/*
 * Carries text from writeOut and writeErr through put, which either holds it in a buffer or passes
 * it to the device by way of writeOutAll. The write path allocates nothing itself, which lets main
 * use it for the out-of-memory message. A failure stays in its Stream and turns later writes into
 * no-ops; its text is made only when asked for.
 */
#include "platform/console_streams.h"

#include <cstring>
#include <utility>

#include "platform/env.h"

namespace zalvex::platform {

ConsoleStreams::ConsoleStreams(StreamLayout layout, StreamDevice& out, StreamDevice& err, bool outLines)
    : layout_(layout), outLines_(outLines), out_ {&out, outBuffer_}, err_ {&err, nullptr} {
    if (layout == StreamLayout::Apart) err_.buffer = errBuffer_;
}

std::string ConsoleStreams::failureText(const Stream& stream) {
    if (!stream.failed) return {};
    if (stream.error == 0) return kNoProgress;
    return stream.device->errorText(stream.error);
}

// As many writes as it takes; one that takes nothing ends the stream.
void ConsoleStreams::writeOutAll(Stream& stream, const char* data, std::size_t count) noexcept {
    while (count > 0 && !stream.failed) {
        int error = 0;
        const std::size_t n = stream.device->writeSome(data, count, error);
        // A count above what was asked is treated as a failure too: subtracting it would wrap
        // count and send data past its end.
        if (n == 0 || n > count) {
            stream.failed = true;
            stream.error = error;
            stream.used = 0;
            return;
        }
        data += n;
        count -= n;
    }
}

void ConsoleStreams::drain(Stream& stream) noexcept {
    // Emptied before the write, so the buffer starts afresh whether or not the device takes it
    // all.
    const std::size_t used = std::exchange(stream.used, 0);
    writeOutAll(stream, stream.buffer, used);
}

void ConsoleStreams::put(Stream& stream, const char* data, std::size_t count) noexcept {
    if (stream.failed) return;
    if (stream.buffer == nullptr) return writeOutAll(stream, data, count);
    // With 65000 bytes held, 1000 more would make 66000, over 65536: the held bytes go out first
    // and the new ones start the buffer. Exactly 65536 still fits.
    if (stream.used + count > kBuffer) {
        drain(stream);
        // What does not fit the buffer whole goes straight out.
        if (count >= kBuffer) return writeOutAll(stream, data, count);
    }
    std::memcpy(stream.buffer + stream.used, data, count);
    stream.used += count;
}

void ConsoleStreams::writeOut(std::string_view text) noexcept {
    put(out_, text.data(), text.size());
    if (outLines_ && text.find('\n') != std::string_view::npos) drain(out_);
}

void ConsoleStreams::writeErr(std::string_view text) noexcept {
    if (layout_ == StreamLayout::OneFile) return writeOut(text);
    if (layout_ == StreamLayout::InOrder) drain(out_);
    put(err_, text.data(), text.size());
}

void ConsoleStreams::flush() noexcept {
    drain(out_);
    drain(err_);
}

}  // namespace zalvex::platform
