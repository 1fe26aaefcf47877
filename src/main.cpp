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
#endif

#include "platform/env.h"
#include "run/command_line.h"
#include "run/run_ended.h"
#include "support/console.h"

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

// Whether standard output and standard error go to different places, neither
// of them a terminal: then each keeps its own large buffer and no write to
// one waits for the other. Sent to one file, a pipe or a terminal, standard
// output is flushed before anything goes to standard error, so that both read
// in order there.
bool streamsApart() {
#ifdef _WIN32
    return false;
#else
    struct stat out {};
    struct stat err {};
    if (::fstat(1, &out) != 0 || ::fstat(2, &err) != 0) return false;
    if (::isatty(1) || ::isatty(2)) return false;
    return out.st_dev != err.st_dev || out.st_ino != err.st_ino;
#endif
}

constexpr std::size_t kStreamBuffer = 64 * 1024;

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
        const bool apart = streamsApart();
        if (apart) {
            std::setvbuf(stdout, nullptr, _IOFBF, kStreamBuffer);
            std::setvbuf(stderr, nullptr, _IOFBF, kStreamBuffer);
        }
        auto toStream = [apart](std::FILE* stream) {
            return [stream, apart](std::string_view text) {
                if (stream == stderr && !apart) std::fflush(stdout);
                std::fwrite(text.data(), 1, text.size(), stream);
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
