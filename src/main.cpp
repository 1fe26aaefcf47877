// ZALVEX: brings FOLDER.FD, MESSAGES.RA and the area lists up to date from
// the tosser's area database.
#include <csignal>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/console_streams.h"
#include "platform/env.h"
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
    auto& streams = zalvex::platform::standardStreams();
    streams.writeOut(zalvex::support::kOutOfMemoryLine);
    streams.flush();
    return zalvex::run::exitCodeFor(zalvex::support::Status::outOfMemory(), zalvex::run::RunStage::Storing);
}

// Writes to one of the streams: a terminal that reads UTF-8 is shown code
// page 437 in UTF-8; everything else gets the classic bytes.
auto shownThrough(int fd, void (zalvex::platform::ConsoleStreams::*write)(std::string_view) noexcept) {
    return [utf8 = zalvex::platform::showsUtf8(fd), write](std::string_view text) {
        auto& streams = zalvex::platform::standardStreams();
        if (utf8)
            (streams.*write)(zalvex::support::cp437ToUtf8(text));
        else
            (streams.*write)(text);
    };
}

// The run, with the arguments that makeArgs gives.
template <typename MakeArgs>
int runMain(MakeArgs makeArgs) {
    auto& streams = zalvex::platform::standardStreams();
    outOfMemoryReserve = std::malloc(kOutOfMemoryReserve);
    if (outOfMemoryReserve == nullptr) return outOfMemory();
    std::set_new_handler(onOutOfMemory);
#ifdef SIGXFSZ
    // Past a file-size limit a write fails (EFBIG) and is reported like any
    // failed write, instead of the signal ending the process unannounced.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    try {
        std::vector<std::string> args = makeArgs();
        if (args.empty()) args.emplace_back("zalvex");
        auto out = shownThrough(1, &zalvex::platform::ConsoleStreams::writeOut);
        auto err = shownThrough(2, &zalvex::platform::ConsoleStreams::writeErr);
        auto flush = [&streams] {
            streams.flush();
            return zalvex::run::OutputEnd {streams.outFailed(), streams.errFailed(), streams.outFailure()};
        };
        zalvex::support::Console console(out);
        auto env = zalvex::platform::makeSystemEnv();
        // A list written to CON goes out in order with the console.
        env->standardOutput = out;
        return zalvex::run::runCommandLine(args, std::move(env), console, {out, err, flush});
    } catch (const std::bad_alloc&) {
        // The run answers running out of memory itself; this is the last
        // resort for what lies outside it. The text needs no memory.
        return outOfMemory();
    }
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    return runMain([&] { return zalvex::platform::argumentsOf(argc, argv); });
}
#else
int main(int argc, char** argv) {
    return runMain([&] { return std::vector<std::string>(argv, argv + argc); });
}
#endif
