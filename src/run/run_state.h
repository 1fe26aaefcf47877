// Everything a run keeps from start-up to the end, in one object that main()
// creates and passes by reference; nothing of the run is global.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/env.h"
#include "support/console.h"
#include "tosser/area_record.h"

namespace zalvex::run {

constexpr int kBoards = 200;

struct RunState {
    RunState(platform::Env& e, support::Console& c) : env(e), console(c) {}

    platform::Env& env;
    support::Console& console;

    std::vector<std::string> args;  // argv[0] and the rest
    config::Configuration config;

    // Classification of the current area and the boards seen so far.
    tosser::AreaClass current;
    std::array<bool, kBoards + 1> boardInUse {};

    config::Target& target(int slot) { return config.targets[static_cast<std::size_t>(slot)]; }
};

// The banner's first line, its own line, and the empty line after it.
inline constexpr const char* kBanner =
    "ZALVEX; Ravelin Converter 1.10\r\n"
    "Keeps FOLDER.FD, MESSAGES.RA and area lists in step with AREAFILE.FD\r\n"
    "\n";

// Sets labels and defaults of all twelve slots (start-up steps 1 to 4).
void setTargetDefaults(RunState& state);

// The default outFile of a slot: argument 0 with the text after the last '.'
// of its last path component replaced by the label, or '.' and the label
// appended when that component has no '.'.
std::string defaultOutFile(const std::string& argv0, const std::string& label);

// Sets the three classification flags of the area.
void classifyArea(RunState& state, const tosser::AreaRecord& area, std::uint32_t echomailOptions);
// Warns about a board number used a second time, then marks it.
void checkBoardReuse(RunState& state, const tosser::AreaRecord& area);
// Whether slot k takes the current area (the enabled bit is not looked at).
bool acceptsArea(const RunState& state, int slot);

// Prints the statistics lines of all slots.
void printStatistics(RunState& state);

// The whole program: returns the exit code.
int runProgram(platform::Env& env, support::Console& console, const std::vector<std::string>& args);

}  // namespace zalvex::run
