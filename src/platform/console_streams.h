// The process's standard output and standard error, written through buffers
// and write loops of our own (the C library's streams would loop for ever on
// a write that takes no byte, and keep no error the run could look at).
//
// How the two lie decides how they are written (StreamLayout):
//   Apart    two places, neither a terminal: each keeps its own 64 KiB
//            buffer, and no write to one waits for the other;
//   OneFile  one open file or pipe (`>>zalvex.out 2>&1`, `2>&1 | cat`), not a
//            terminal: what goes to standard error goes through standard
//            output's buffer, the same bytes in the same order as written one
//            by one;
//   InOrder  anything else (a terminal, one file opened twice): standard
//            output is written out before anything goes to standard error,
//            so that both read in order there; standard error is not held.
// On a terminal standard output is written out at the end of each line.
//
// A write that fails, or takes no byte, is the stream's failure: the stream
// takes nothing more, and the failure is kept for the end of the run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zalvex::platform {

enum class StreamLayout { Apart, OneFile, InOrder };

// The host's side of one stream: a descriptor or handle.
class StreamDevice {
public:
    virtual ~StreamDevice() = default;
    // Writes some of the bytes, in one call of the host: how many it took.
    // 0 is a failure: `error` holds the host's error number, or 0 when the
    // host took nothing and said nothing. Never allocates.
    virtual std::size_t writeSome(const char* data, std::size_t count, int& error) noexcept = 0;
    // The host's text for an error number of writeSome.
    virtual std::string errorText(int error) const = 0;
};

class ConsoleStreams {
public:
    static constexpr std::size_t kBuffer = 64 * 1024;

    // `outLines`: standard output is a terminal, written out line by line.
    ConsoleStreams(StreamLayout layout, StreamDevice& out, StreamDevice& err, bool outLines);
    ConsoleStreams(const ConsoleStreams&) = delete;
    ConsoleStreams& operator=(const ConsoleStreams&) = delete;

    void writeOut(std::string_view text) noexcept;
    void writeErr(std::string_view text) noexcept;
    // Writes out what the buffers hold, standard output first.
    void flush() noexcept;

    // Whether a write of the stream failed (in OneFile, a failure of one is
    // a failure of both), and the host's text of its first failure.
    bool outFailed() const { return out_.failed; }
    bool errFailed() const { return errStream().failed; }
    std::string outFailure() const { return failureText(out_); }
    std::string errFailure() const { return failureText(errStream()); }

private:
    struct Stream {
        StreamDevice* device;
        char* buffer;  // nullptr: every write goes straight out
        std::size_t used = 0;
        bool failed = false;
        int error = 0;
    };

    const Stream& errStream() const { return layout_ == StreamLayout::OneFile ? out_ : err_; }
    static void put(Stream& stream, const char* data, std::size_t count) noexcept;
    static void writeOutAll(Stream& stream, const char* data, std::size_t count) noexcept;
    static void drain(Stream& stream) noexcept;
    static std::string failureText(const Stream& stream);

    StreamLayout layout_;
    bool outLines_;
    Stream out_;
    Stream err_;
    char outBuffer_[kBuffer];
    char errBuffer_[kBuffer];
};

// The process's own streams (descriptors 1 and 2, or the standard handles),
// set up on the first call: how they lie; a descriptor closed before the run
// began held, so that writes to it fail; SIGPIPE ignored, so that a reader
// that went away is a failed write; no text-mode translation.
ConsoleStreams& standardStreams();

// Whether the descriptor is a terminal whose character set is UTF-8: on
// POSIX, a terminal and the locale of the environment (LC_ALL, LC_CTYPE,
// LANG) with the code set UTF-8; on Windows, a console whose output code
// page is UTF-8 (65001). Files and pipes never are. The process's own locale
// is not changed.
bool showsUtf8(int fd);

#ifndef _WIN32
// How two descriptors lie (StreamLayout): one open file when both lead to
// the same file and share one open file description (its offset and status
// flags), or to the same pipe or socket.
StreamLayout layoutOfDescriptors(int out, int err);
#else
// The arguments of wmain in the OEM code page, the DOS text the program
// works in.
std::vector<std::string> argumentsOf(int argc, wchar_t** argv);
#endif

}  // namespace zalvex::platform
