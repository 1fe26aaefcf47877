// Standard output and standard error of a Windows host: the standard
// handles, written with WriteFile (no text-mode translation: the console
// texts carry their own CR LF).
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>

#include "platform/console_streams.h"
#include "platform/windows_env.h"

namespace zalvex::platform {

namespace {

class HandleDevice final : public StreamDevice {
public:
    explicit HandleDevice(DWORD which) : which_(which) {}

    std::size_t writeSome(const char* data, std::size_t count, int& error) noexcept override {
        HANDLE h = ::GetStdHandle(which_);
        if (h == nullptr || h == INVALID_HANDLE_VALUE) {
            error = ERROR_INVALID_HANDLE;
            return 0;
        }
        DWORD put = 0;
        // A console refuses very large writes: 32 KiB at most in one.
        const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(count, 32 * 1024));
        if (!::WriteFile(h, data, asked, &put, nullptr)) {
            error = static_cast<int>(::GetLastError());
            return 0;
        }
        error = 0;
        return put;
    }

    std::string errorText(int error) const override { return windows::errorMessage(static_cast<DWORD>(error)); }

private:
    DWORD which_;
};

}  // namespace

ConsoleStreams& standardStreams() {
    static HandleDevice out(STD_OUTPUT_HANDLE);
    static HandleDevice err(STD_ERROR_HANDLE);
    static ConsoleStreams streams = [] {
        // Nothing should write through the C library's streams; if anything
        // does, it writes the bytes as they are.
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
        return ConsoleStreams(StreamLayout::InOrder, out, err,
                              ::GetFileType(::GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR);
    }();
    return streams;
}

std::vector<std::string> argumentsOf(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(windows::narrow(argv[i]));
    return args;
}

}  // namespace zalvex::platform
