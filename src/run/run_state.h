// Everything a run keeps from start-up to the end, in one object that main()
// creates and passes by reference; nothing of the run is global.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "arealist/area_list.h"
#include "config/settings.h"
#include "frontdoor/folder_file.h"
#include "platform/env.h"
#include "remoteaccess/message_area_file.h"
#include "run/run_ended.h"
#include "support/console.h"
#include "support/log.h"
#include "support/status.h"
#include "tosser/area_database.h"
#include "tosser/area_record.h"
#include "tosser/echomail_config.h"
#include "version.h"

namespace zalvex::run {

using config::TargetKind;
using config::TargetSlot;

constexpr int kBoards = 200;

// What the run counted for one target. The classic program kept 16-bit
// counters, which a large area database overflows; these do not.
struct RunCounters {
    int added = 0;
    int updated = 0;
    int removed = 0;
    int written = 0;
};

struct RunState {
    RunState(platform::Env& e, support::Console& c) : env(e), console(c), log(e, c), dbx(e) {}

    platform::Env& env;
    support::Console& console;
    support::Log log;
    tosser::DbxSystem dbx;

    std::vector<std::string> args;  // argv[0] and the rest
    config::Configuration config;

    // Taken from SETUP.FD, ECHOMAIL.RV and CONFIG.RA at start-up.
    std::string systemPath;
    support::MailerAddresses mailerAddresses {};
    support::OriginLines originLines {};
    std::string bbsSystemPath;
    support::BbsAddresses bbsAddresses {};
    // The log the system files name, when logging is on (opened or not):
    // no target of the run may take its place.
    std::string logFile;
    tosser::EchomailConfig echomail;

    // Classification of the current area and the boards seen so far.
    support::AreaClass current;
    std::map<std::string, bool, std::less<>> areaLineMatched;  // AREA names, true once an area has the name
    std::array<std::optional<std::string>, kBoards + 1> boardFirstArea {};  // the area that used each board first

    // Whether a target file was replaced: from then on a failed run has
    // changed files.
    bool targetsChanged = false;

    // The targets' entries: folders, message areas, and one list per area-list slot.
    frontdoor::FolderList folders;
    remoteaccess::MessageAreaList messageAreas;
    std::array<arealist::AreaList, TargetSlot::kLists> lists;
    arealist::AreaKeys areaKeys;    // the sort keys of the areas in the lists, shared by all
    arealist::AreaTexts areaTexts;  // name, comment and path of the current area, read once
    std::string title;              // the last folder title or message area name expanded
    // What each list's template does in the pass (a full measure unless set).
    std::array<arealist::TemplateShape, TargetSlot::kLists> listShapes {};
    std::array<arealist::LineTemplate, TargetSlot::kCount> templates;  // each slot's FORMAT, parsed
    std::array<RunCounters, TargetSlot::kCount> counters {};

    config::Target& target(TargetSlot slot) { return config.target(slot); }
    const config::Target& target(TargetSlot slot) const { return config.target(slot); }
    arealist::AreaList& list(TargetSlot slot) { return lists[static_cast<std::size_t>(slot.listNumber())]; }
    arealist::TemplateShape& listShape(TargetSlot slot) { return listShapes[static_cast<std::size_t>(slot.listNumber())]; }
    // The slot's FORMAT parsed, again only when it changed.
    const arealist::LineTemplate& templateOf(TargetSlot slot) {
        arealist::LineTemplate& parsed = templates[slot.index()];
        if (parsed.format() != target(slot).format) parsed = arealist::LineTemplate(target(slot).format);
        return parsed;
    }
    RunCounters& counted(TargetSlot slot) { return counters[slot.index()]; }
    // The area-list slots that are enabled, in slot order.
    std::vector<TargetSlot> enabledLists() const {
        std::vector<TargetSlot> slots;
        for (TargetSlot slot : TargetSlot::all())
            if (slot.isList() && target(slot).enabled()) slots.push_back(slot);
        return slots;
    }
};

// The banner's first line, its own line, and the empty line after it.
inline constexpr const char* kBanner =
    "ZALVEX; Ravelin Converter " ZALVEX_VERSION "\r\n"
    "Keeps FOLDER.FD, MESSAGES.RA and area lists in step with AREAFILE.FD\r\n"
    "\n";

// Sets the labels and default outFiles of a new state's twelve slots; the rest keep their members' defaults.
void setTargetDefaults(RunState& state);

// The default outFile of a slot: argument 0 with the text after the last '.'
// of its last path component replaced by the label, or '.' and the label
// appended when that component has no '.'.
std::string defaultOutFile(const std::string& argv0, const std::string& label);

// Ends the run for a failure of a lower layer: its console line, standard
// error's side and the log's last line, with the code exitCodeFor chooses.
[[noreturn]] void endRunWith(RunState& state, const support::Status& status, RunStage stage = RunStage::Storing);

// Sets the three classification flags of the area, which becomes the current
// one (the lists take its keys afresh).
void classifyArea(RunState& state, const tosser::AreaRecord& area, const tosser::EchomailConfig& echomail);
// The AREA lines' names before the pass; in it, marks those that name the
// area; after it, one line on standard error for each AREA line that named
// no area, in the order of the lines.
void listAreaLines(RunState& state);
void markAreaLines(RunState& state, const tosser::AreaRecord& area);
void noteUnmatchedAreaLines(RunState& state);
// Warns about a board number used a second time, then marks it.
void checkBoardReuse(RunState& state, const tosser::AreaRecord& area);
// Whether the slot takes the current area (the enabled bit is not looked at).
bool acceptsArea(const RunState& state, TargetSlot slot);

const config::SettingsRecord& selectSettings(const RunState& state, const tosser::AreaRecord& area, TargetSlot slot);
// Target merge: finds the slot's entry for the area, then fills it, or adds a
// new one (a list always adds), unless the settings SKIP the area; counted.
void mergeArea(RunState& state, tosser::AreaRecord& area, TargetSlot slot);

// Looks at every target path before any target is written and ends the run
// (as "Unable to open"/"Unable to create" with Access denied, and the reason
// on standard error) when one is a directory, a special file other than a
// character device for a list, a broken link or a link of another owner, an
// input of the run, or the same file as another target. Warns on standard
// error about a target with other hard links.
void checkTargets(RunState& state);

// Whether the log at `path` may not be opened, with the reason on standard
// error: the same checks as a list's (a character device is fine), against
// every input and target of the run.
bool refuseLog(RunState& state, const std::string& path);
// Standard error's side of a failure that ends the run: where a file was
// looked for and what to set (FD, RA, a HEADER or FOOTER), which index is
// damaged and where, the host's text of a failed read.
void noteFailureForHost(RunState& state, const support::Status& status);
// The log's last line of a run that ends with an error after it logged
// areas added or removed, when no target was changed.
void logNoFileChanged(RunState& state) noexcept;
inline constexpr const char* kNoFileChanged = "No file was changed: the run ended with an error";

// Prints the statistics lines of all slots.
void printStatistics(RunState& state);

// The whole program: returns the exit code.
int runProgram(platform::Env& env, support::Console& console, const std::vector<std::string>& args);

}  // namespace zalvex::run
