// Everything a run keeps from start-up to the end, in one object that main()
// creates and passes by reference; nothing of the run is global.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "arealist/area_list.h"
#include "config/settings.h"
#include "frontdoor/folder_file.h"
#include "platform/env.h"
#include "remoteaccess/message_area_file.h"
#include "support/console.h"
#include "support/log.h"
#include "tosser/area_database.h"
#include "tosser/area_record.h"
#include "tosser/echomail_config.h"

namespace zalvex::run {

constexpr int kBoards = 200;
constexpr int kListSlots = 10;

struct RunState {
    RunState(platform::Env& e, support::Console& c) : env(e), console(c), log(e, c), dbx(e, c) {}

    platform::Env& env;
    support::Console& console;
    support::Log log;
    tosser::DbxSystem dbx;

    std::vector<std::string> args;  // argv[0] and the rest
    config::Configuration config;

    // Taken from SETUP.FD, ECHOMAIL.RV and CONFIG.RA at start-up.
    std::string systemPath;
    std::array<tosser::NetAddress, 11> mailerAddresses {};
    std::array<std::string, 20> originLines {};
    std::string bbsSystemPath;
    std::array<tosser::NetAddress, 10> bbsAddresses {};
    tosser::EchomailConfig echomail;

    // Classification of the current area and the boards seen so far.
    tosser::AreaClass current;
    std::array<bool, kBoards + 1> boardInUse {};

    // The targets' entries: folders, message areas, and one list per area-list slot.
    frontdoor::FolderList folders;
    remoteaccess::MessageAreaList messageAreas;
    std::array<arealist::AreaList, kListSlots> lists;
    arealist::AreaListEntry staging;

    config::Target& target(int slot) { return config.targets[static_cast<std::size_t>(slot)]; }
    arealist::AreaList& list(int slot) { return lists[static_cast<std::size_t>(slot - 2)]; }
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

// Reads the system files and the configuration, opens the log, loads the
// enabled targets and opens the area database; ends the run on failure.
void initialiseRun(RunState& state);

// Sets the three classification flags of the area.
void classifyArea(RunState& state, const tosser::AreaRecord& area, std::uint32_t echomailOptions);
// Warns about a board number used a second time, then marks it.
void checkBoardReuse(RunState& state, const tosser::AreaRecord& area);
// Warns about an origin, aka or group outside its table.
void checkAreaRanges(RunState& state, const tosser::AreaRecord& area);
// Whether slot k takes the current area (the enabled bit is not looked at).
bool acceptsArea(const RunState& state, int slot);

// Target merge: find, fill or add the slot's entry for the area.
const config::SettingsRecord& selectSettings(RunState& state, const tosser::AreaRecord& area, int slot);
bool findTargetEntry(RunState& state, tosser::AreaRecord& area, int slot);
bool fillTargetEntry(RunState& state, tosser::AreaRecord& area, int slot);
void addTargetEntry(RunState& state, tosser::AreaRecord& area, int slot);

// Prints the statistics lines of all slots.
void printStatistics(RunState& state);

// The whole program: returns the exit code.
int runProgram(platform::Env& env, support::Console& console, const std::vector<std::string>& args);

}  // namespace zalvex::run
