// ZALVEX: brings FOLDER.FD, MESSAGES.RA and the area lists up to date from
// the tosser's area database.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/kcmp.h>
#include <sys/syscall.h>
#endif
#endif

#include "platform/env.h"
#include "platform/terminal.h"
#include "run/command_line.h"
#include "run/run_ended.h"
#include "support/console.h"
#include "support/host_text.h"

namespace {

// Address space set aside at start-up for the way out when memory runs out.
// Throwing std::bad_alloc needs memory of its own: where the C++ runtime
// could not set aside its emergency room at load (a tight address-space
// limit), a throw with nothing left would end the process with an abort.
// The first allocation that fails lets this room go, so the exception and
// the out-of-memory message find memory.
constexpr std::size_t kOutOfMemoryReserve = 256 * 1024;
void* outOfMemoryReserve = nullptr;

void onOutOfMemory() {
    std::free(outOfMemoryReserve);
    outOfMemoryReserve = nullptr;
    throw std::bad_alloc();
}

int outOfMemory() {
    const std::string_view text = zalvex::support::kOutOfMemoryLine;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return zalvex::run::exitCodeFor(zalvex::support::Status::outOfMemory(), zalvex::run::RunStage::Storing);
}

// How the console's two streams are written.
enum class Streams {
    // Two places, neither a terminal: each keeps its own large buffer, and no
    // write to one waits for the other.
    Apart,
    // One open file or pipe (`>>zalvex.out 2>&1`), not a terminal: what goes
    // to standard error goes through standard output's large buffer, the same
    // bytes in the same order as written one by one.
    OneFile,
    // Anything else (a terminal, or one file opened twice): standard output is
    // flushed before anything goes to standard error, so that both read in
    // order there.
    InOrder,
};

Streams streamsOf() {
#ifdef _WIN32
    return Streams::InOrder;
#else
    struct stat out {};
    struct stat err {};
    if (::fstat(1, &out) != 0 || ::fstat(2, &err) != 0) return Streams::InOrder;
    if (::isatty(1) || ::isatty(2)) return Streams::InOrder;
    if (out.st_dev != err.st_dev || out.st_ino != err.st_ino) return Streams::Apart;
#if defined(__linux__) && defined(SYS_kcmp)
    // Standard error a copy of standard output's descriptor: one open file.
    const pid_t self = ::getpid();
    if (::syscall(SYS_kcmp, self, self, KCMP_FILE, 1, 2) == 0) return Streams::OneFile;
#endif
    return Streams::InOrder;
#endif
}

// The streams' buffers: given to setvbuf, as the C library would otherwise
// take a buffer of the file's block size (4 KiB) whatever size is asked.
constexpr std::size_t kStreamBuffer = 64 * 1024;
char outBuffer[kStreamBuffer];
char errBuffer[kStreamBuffer];

// A terminal that reads UTF-8 is shown code page 437 in UTF-8; everything
// else gets the classic bytes.
void writeShown(std::string_view text, std::FILE* stream, bool utf8) {
    if (!utf8) {
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    const std::string shown = zalvex::support::cp437ToUtf8(text);
    std::fwrite(shown.data(), 1, shown.size(), stream);
}

// The run, with the arguments that makeArgs gives.
template <typename MakeArgs>
int runMain(MakeArgs makeArgs) {
    outOfMemoryReserve = std::malloc(kOutOfMemoryReserve);
    if (outOfMemoryReserve == nullptr) return outOfMemory();
    std::set_new_handler(onOutOfMemory);
#ifdef SIGXFSZ
    // Past a file-size limit a write fails (EFBIG) and is reported like any
    // failed write, instead of the signal ending the process unannounced.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#ifdef _WIN32
    // The console texts carry their own CR LF: no text-mode translation.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    try {
        std::vector<std::string> args = makeArgs();
        if (args.empty()) args.emplace_back("zalvex");
        const Streams streams = streamsOf();
        if (streams != Streams::InOrder) std::setvbuf(stdout, outBuffer, _IOFBF, kStreamBuffer);
        if (streams == Streams::Apart) std::setvbuf(stderr, errBuffer, _IOFBF, kStreamBuffer);
        auto toStream = [streams](std::FILE* stream) {
            if (stream == stderr && streams == Streams::OneFile) stream = stdout;
            return [stream, streams, utf8 = zalvex::platform::showsUtf8(fileno(stream))](std::string_view text) {
                const bool inOrder = stream == stderr && streams == Streams::InOrder;
                if (inOrder) std::fflush(stdout);
                writeShown(text, stream, utf8);
                // Windows's C library buffers standard error too when it is
                // not a character device.
                if (inOrder) std::fflush(stderr);
            };
        };
        zalvex::support::Console console(toStream(stdout));
        int code = zalvex::run::runCommandLine(args, zalvex::platform::makeSystemEnv(), console,
                                               {toStream(stdout), toStream(stderr)});
        std::fflush(stdout);
        std::fflush(stderr);
        return code;
    } catch (const std::bad_alloc&) {
        // The run answers running out of memory itself; this is the last
        // resort for what lies outside it. The text needs no memory.
        return outOfMemory();
    }
}

}  // namespace

#ifdef _WIN32
// The arguments in the OEM code page, the DOS text the program works in.
int wmain(int argc, wchar_t** argv) {
    return runMain([&] {
        std::vector<std::string> args;
        for (int i = 0; i < argc; ++i) {
            int n = ::WideCharToMultiByte(CP_OEMCP, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
            std::string arg(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
            if (n > 0) ::WideCharToMultiByte(CP_OEMCP, 0, argv[i], -1, arg.data(), n, nullptr, nullptr);
            arg.pop_back();
            args.push_back(std::move(arg));
        }
        return args;
    });
}
#else
int main(int argc, char** argv) {
    return runMain([&] { return std::vector<std::string>(argv, argv + argc); });
}
#endif
