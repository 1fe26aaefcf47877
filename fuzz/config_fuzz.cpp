// ZALVEX.CFG of any bytes, read as the run reads it: every target set to its
// defaults first, the file found in the current directory. HEAD.TXT and
// FOOT.TXT exist there, so HEADER and FOOTER can name a file that is found.
#include <string>

#include "config/config_reader.h"
#include "fuzz/fuzz_support.h"
#include "run/run_state.h"
#include "support/console.h"

using namespace zalvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputFiles dir;
    dir.put("ZALVEX.CFG", data, size);
    dir.put("HEAD.TXT", "Header\r\n");
    dir.put("FOOT.TXT", "Footer\r\n");

    auto& env = dir.env;
    std::string out;
    support::Console console([&](std::string_view t) { out.append(t); });
    run::RunState state(env, console);
    state.args = {"ZALVEX.EXE"};
    run::setTargetDefaults(state);

    support::Status status = config::readConfiguration(state.config, env, state.args, dir.slashed());
    console.printStatus(status);
    if (status) {
        // Every slot's settings as the merge looks them up.
        for (auto slot : config::TargetSlot::all()) {
            const config::Target& t = state.config.target(slot);
            for (const char* name : {"ECHO1", "echo1", "LOCAL", ""}) (void)t.areaOverride(name);
        }
    }
    dir.expectOnly({"ZALVEX.CFG", "HEAD.TXT", "FOOT.TXT"});
    return 0;
}
