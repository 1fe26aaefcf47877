// The conversion run: start-up, the pass over the tosser's areas, the writes
// of the targets and the statistics.
#include <new>

#include "run/run_state.h"
#include "support/run_ended.h"
#include "support/text.h"

namespace zalvex::run {

using config::Target;
using config::TargetOption;

std::string defaultOutFile(const std::string& argv0, const std::string& label) {
    auto slash = argv0.find_last_of("/\\");
    std::size_t componentStart = slash == std::string::npos ? 0 : slash + 1;
    auto dot = argv0.rfind('.');
    if (dot == std::string::npos || dot < componentStart) return argv0 + "." + label;
    return argv0.substr(0, dot + 1) + label;
}

void setTargetDefaults(RunState& state) {
    auto& cfg = state.config;
    cfg.logEnabled = true;
    const std::string argv0 = state.args.empty() ? std::string() : state.args[0];
    for (int slot = 0; slot < config::kTargetCount; ++slot) {
        Target& t = state.target(slot);
        t = Target {};
        t.label = slot == 0 ? "FD  " : slot == 1 ? "RA  " : support::formatText("TAG%d", slot - 2);
        t.outFile = defaultOutFile(argv0, t.label);
    }
    cfg.keepList.clear();
    cfg.tagListCount = 0;
    cfg.groupNames = {};
    state.boardInUse = {};
}

void classifyArea(RunState& state, const tosser::AreaRecord& area, std::uint32_t options) {
    auto& c = state.current;
    c = tosser::AreaClass {};
    std::uint8_t flags = area.flags();
    if (flags & tosser::AreaRecord::kDeleted) return;
    if (flags & tosser::AreaRecord::kPassthru) {
        c.isPassThruArea = true;
        return;
    }
    if ((options & 0x80000000u) && area.board() >= 1 && area.board() <= kBoards) {
        c.isBoardArea = true;
        return;
    }
    if ((options & 0x40000000u) && !area.path().empty()) c.isDirectoryArea = true;
}

void checkBoardReuse(RunState& state, const tosser::AreaRecord& area) {
    if (!state.current.isBoardArea) return;
    int board = area.board();
    if (state.boardInUse[static_cast<std::size_t>(board)])
        state.console.printMessage("WARNING: Board %d (%s) already used\a\r\n", board, area.name().c_str());
    state.boardInUse[static_cast<std::size_t>(board)] = true;
}

bool acceptsArea(const RunState& state, int slot) {
    const auto& c = state.current;
    if (c.isPassThruArea) return slot >= 2 && state.config.targets[static_cast<std::size_t>(slot)].has(config::PassThru);
    if (c.isBoardArea) return true;
    if (c.isDirectoryArea) return slot != 1;
    return false;
}

void printStatistics(RunState& state) {
    for (int slot = 0; slot < config::kTargetCount; ++slot) {
        Target& t = state.target(slot);
        const auto& n = t.counters;
        if (n.added) state.console.printMessage("%s: %3d areas added\r\n", t.label.c_str(), n.added);
        if (n.updated) state.console.printMessage("%s: %3d areas updated\r\n", t.label.c_str(), n.updated);
        if (n.removed) state.console.printMessage("%s: %3d areas removed\r\n", t.label.c_str(), n.removed);
        if (n.written) {
            // Shown upper-cased as DOS did; the file keeps its real name.
            std::string shown = support::upperCopy(t.outFile);
            state.console.printMessage("%s: %3d areas written (%s)\r\n", t.label.c_str(), n.written, shown.c_str());
        }
    }
}

namespace {

void runSteps(RunState& state) {
    auto& console = state.console;
    console.selectOutputMethod(state.env.getEnv("VIDEO"), support::OutputMethod::Bios);
    console.writeConsole(kBanner);
    setTargetDefaults(state);

    // Area pass: no area source yet.

    console.writeConsole("\r\n");
    printStatistics(state);
    console.writeConsole("\r\nProgram ended ok\r\n");
}

}  // namespace

int runProgram(platform::Env& env, support::Console& console, const std::vector<std::string>& args) {
    RunState state(env, console);
    state.args = args;
    env.notice = [&console](const std::string& text) { console.writeConsole(text); };
    try {
        runSteps(state);
    } catch (const support::RunEnded& ended) {
        return ended.code;
    } catch (const std::bad_alloc&) {
        console.printFileError(support::msg::OutOfMemory, 0);
        return 254;
    }
    return 0;
}

}  // namespace zalvex::run
