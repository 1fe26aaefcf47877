// ZALVEX: brings FOLDER.FD, MESSAGES.RA and the area lists up to date from
// the tosser's area database.
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "platform/env.h"
#include "run/command_line.h"
#include "support/console.h"

int main(int argc, char** argv) {
#ifdef SIGXFSZ
    // Past a file-size limit a write fails (EFBIG) and is reported like any
    // failed write, instead of the signal ending the process unannounced.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    try {
        std::vector<std::string> args(argv, argv + argc);
        if (args.empty()) args.emplace_back("zalvex");
        auto toStream = [](std::FILE* stream) {
            return [stream](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); };
        };
        zalvex::support::Console console(toStream(stdout));
        int code = zalvex::run::runCommandLine(args, zalvex::platform::makeSystemEnv(), console,
                                               {toStream(stdout), toStream(stderr)});
        std::fflush(stdout);
        return code;
    } catch (const std::bad_alloc&) {
        // The run answers running out of memory itself; this is the last
        // resort for what lies outside it. The text needs no memory.
        const std::string_view text = zalvex::support::kOutOfMemoryLine;
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return 254;
    }
}
