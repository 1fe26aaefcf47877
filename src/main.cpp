// ZALVEX: brings FOLDER.FD, MESSAGES.RA and the area lists up to date from
// the tosser's area database.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/env.h"
#include "run/command_line.h"
#include "support/console.h"

int main(int argc, char** argv) {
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
}
