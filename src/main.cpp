// ZALVEX: brings FOLDER.FD, MESSAGES.RA and the area lists up to date from
// the tosser's area database.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/env.h"
#include "run/run_state.h"
#include "support/console.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    if (args.empty()) args.emplace_back("zalvex");
    auto env = zalvex::platform::makeSystemEnv();
    zalvex::support::Console console([](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
    });
    int code = zalvex::run::runProgram(*env, console, args);
    std::fflush(stdout);
    return code;
}
