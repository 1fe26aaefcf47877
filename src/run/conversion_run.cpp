// The conversion run: start-up, the pass over the tosser's areas, the writes
// of the targets and the statistics.
#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "config/config_reader.h"
#include "frontdoor/mailer_setup.h"
#include "remoteaccess/bbs_config.h"
#include "run/run_state.h"
#include "run/run_ended.h"
#include "support/text.h"
#include "platform/visible_text.h"
#include "tosser/area_database.h"
#include "tosser/area_text.h"

namespace zalvex::run {

using config::Target;

std::string defaultOutFile(const std::string& argv0, const std::string& label) {
    // The last '.' is the last component's unless a separator follows it.
    const auto dot = argv0.find_last_of("./\\");
    if (dot == std::string::npos || argv0[dot] != '.') return argv0 + "." + label;
    return argv0.substr(0, dot + 1) + label;
}

int exitCodeFor(const support::Status& status, RunStage stage) {
    return status.code() == support::StatusCode::OutOfMemory && stage == RunStage::Storing ? 254 : 255;
}

namespace {

// Swaps with an empty one: frees without asking for memory.
template <typename T>
void drop(T& held) {
    T empty;
    using std::swap;
    swap(held, empty);
}

// The label of a slot in messages and statistics.
std::string labelOf(TargetSlot slot) {
    switch (slot.kind()) {
        case TargetKind::FrontDoor: return "FD  ";
        case TargetKind::RemoteAccess: return "RA  ";
        case TargetKind::AreaList: break;
    }
    return support::formatText("TAG%d", slot.listNumber());
}

// The targets' entries and the configuration's lists freed: the first step
// after memory has run out.
void releaseEntries(RunState& state) noexcept {
    try {
        drop(state.folders);
        drop(state.messageAreas);
        for (auto& list : state.lists) drop(list);
        drop(state.config.keepList);
        for (auto& t : state.config.targets) {
            drop(t.orderList);
            drop(t.areaSettings);
            drop(t.latestAreaSetting);
        }
    } catch (...) {
        // Whatever could be freed is.
    }
}

// How a run failed, turned into the classic console line and the exit code
// (exitCodeFor): the message, standard error's side (noteFailureForHost) and
// the log's last line (logNoFileChanged).
int finishRun(RunState& state, const support::Status& status, RunStage stage) {
    // What the run holds goes first, so the message and its log line find
    // memory again.
    if (status.code() == support::StatusCode::OutOfMemory) releaseEntries(state);
    state.console.printStatus(status);
    noteFailureForHost(state, status);
    logNoFileChanged(state);
    return exitCodeFor(status, stage);
}

}  // namespace

[[noreturn]] void endRunWith(RunState& state, const support::Status& status, RunStage stage) {
    throw RunEnded {finishRun(state, status, stage)};
}

void setTargetDefaults(RunState& state) {
    for (TargetSlot slot : TargetSlot::all()) {
        Target& t = state.target(slot);
        t.label = labelOf(slot);
        t.outFile = defaultOutFile(state.args[0], t.label);
    }
}

void classifyArea(RunState& state, const tosser::AreaRecord& area, const tosser::EchomailConfig& echomail) {
    auto& c = state.current;
    c = support::AreaClass {};
    state.areaKeys.startArea();  // the lists take this area's keys afresh
    state.areaTexts.startArea();
    std::uint8_t flags = area.flags();
    if (flags & tosser::AreaRecord::kDeleted) return;
    if (flags & tosser::AreaRecord::kPassthru) {
        c.isPassThruArea = true;
        return;
    }
    if (echomail.boardAreas() && area.board() >= 1 && area.board() <= kBoards) {
        c.isBoardArea = true;
        return;
    }
    if (echomail.directoryAreas() && !area.pathText().empty()) c.isDirectoryArea = true;
}

void checkBoardReuse(RunState& state, const tosser::AreaRecord& area) {
    if (!state.current.isBoardArea) return;
    const int board = area.board();
    std::optional<std::string>& first = state.boardFirstArea[static_cast<std::size_t>(board)];
    if (first) {
        const std::string_view name = area.nameText();
        state.console.printMessage("WARNING: Board %d (%.*s) already used\a\r\n", board, static_cast<int>(name.size()),
                                   name.data());
        // Which area wins: each fills the one folder and message area of
        // the board in turn, so the last in name order stays.
        const std::string n = std::to_string(board);
        const std::string later(name);
        state.console.hostNote("board " + n + " is used by " + *first + " and by " + later +
                               ": the folder and message area of board " + n + " are filled from " + later +
                               ", the later by name; the area lists show both. Give one of them another board in "
                               "the tosser");
    } else {
        first = area.name();
    }
}

void listAreaLines(RunState& state) {
    for (TargetSlot slot : TargetSlot::all())
        for (const auto& o : state.target(slot).areaSettings) state.areaLineMatched.emplace(o.name, false);
}

void markAreaLines(RunState& state, const tosser::AreaRecord& area) {
    auto& named = state.areaLineMatched;
    if (named.empty()) return;
    // As stored, and as a template that trims the name leaves it for the later targets.
    std::string_view name = area.nameText();
    for (int pass = 0; pass < 2; ++pass) {
        if (auto it = named.find(name); it != named.end()) it->second = true;
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    }
}

void noteUnmatchedAreaLines(RunState& state) {
    std::vector<const config::AreaOverride*> unmatched;
    for (TargetSlot slot : TargetSlot::all())
        for (const auto& o : state.target(slot).areaSettings)
            if (!state.areaLineMatched[o.name]) unmatched.push_back(&o);
    std::sort(unmatched.begin(), unmatched.end(), [](auto* a, auto* b) { return a->line < b->line; });
    for (const auto* o : unmatched)
        state.console.hostNote(state.config.lineNote(o->line, "AREA " + o->name + " names no area of AREAFILE.FD "
                                                              "(names are compared as the tosser stores them); the "
                                                              "line changes nothing"));
}

bool acceptsArea(const RunState& state, TargetSlot slot) {
    const auto& c = state.current;
    if (c.isPassThruArea) return slot.isList() && state.target(slot).has(config::PassThru);
    if (c.isBoardArea) return true;
    if (c.isDirectoryArea) return slot.kind() != TargetKind::RemoteAccess;
    return false;
}

void printStatistics(RunState& state) {
    for (TargetSlot slot : TargetSlot::all()) {
        const Target& t = state.target(slot);
        const auto& n = state.counted(slot);
        for (const auto& [count, what] : {std::pair {n.added, "added"}, {n.updated, "updated"}, {n.removed, "removed"}})
            if (count) state.console.printReport("%s: %3d areas %s\r\n", t.label.c_str(), count, what);
        // The list's name shown upper-cased as DOS did; the file keeps its real name.
        if (n.written)
            state.console.printReport("%s: %3d areas written (%s)\r\n", t.label.c_str(), n.written,
                                      support::upperCopy(t.outFile).c_str());
    }
}

namespace {

// Reads the system files and the configuration, opens the log, loads the
// enabled targets and opens the area database; ends the run on failure.
void initialiseRun(RunState& state) {
    setTargetDefaults(state);
    auto& env = state.env;
    auto& console = state.console;

    // Even running out of memory here ends the run with 255.
    auto setup = frontdoor::readMailerSetup(env);
    if (!setup) endRunWith(state, setup.status(), RunStage::SystemFiles);
    state.systemPath = setup->systemPath();
    for (int i = 0; i < frontdoor::MailerSetup::kAddresses; ++i)
        state.mailerAddresses[static_cast<std::size_t>(i)] = setup->address(i);
    for (int i = 0; i < frontdoor::MailerSetup::kOriginLines; ++i)
        state.originLines[static_cast<std::size_t>(i)] = setup->originLine(i);

    auto echomail = tosser::readEchomailConfig(env, state.systemPath);
    if (!echomail) endRunWith(state, echomail.status(), RunStage::SystemFiles);
    state.echomail = *echomail;

    auto checkFormat = [](std::string_view format) {
        std::vector<std::string> notes;
        const arealist::LineTemplate parsed(format, &notes);
        return notes;
    };
    auto status = config::readConfiguration(state.config, env, state.args, state.systemPath, checkFormat);
    for (const std::string& note : state.config.notes) console.hostNote(note);
    if (!status) endRunWith(state, status);

    // CONFIG.RA is read before the log is opened, so that the log's check
    // knows where MESSAGES.RA lies; a failure ends the run, and what the
    // host was told is passed on, where the run has always read it.
    std::optional<support::Result<remoteaccess::BbsConfig>> bbs;
    std::vector<platform::FileDiagnostic> bbsTold;
    if (state.target(TargetSlot::remoteAccess()).enabled()) {
        platform::DiagnosticHold held(env);
        bbs.emplace(remoteaccess::readBbsConfig(env));
        bbsTold = held.take();
        if (*bbs) state.bbsSystemPath = (*bbs)->systemPath();
    }

    if (state.config.logEnabled) {
        std::string logFile = state.echomail.logFile();
        if (logFile.empty()) logFile = setup->mailerLogFile();
        state.logFile = logFile;
        if (refuseLog(state, logFile)) {
            // Not opened, as a log that cannot be: the run goes on without it.
            console.printStatus(
                support::Status::fileError(support::StatusCode::OpenFailed, platform::doserr::AccessDenied, logFile));
        } else if (state.log.openLog(logFile, '/')) {
            state.log.setLogProgramName("ZALVEX");
        }
    }

    const auto& keep = state.config.keepList;
    if (state.target(TargetSlot::frontDoor()).enabled()) {
        auto loaded = frontdoor::loadFolderFile(state.folders, env, console, state.systemPath,
                                                state.echomail.netmailBoard(), state.echomail.netmailPath(), keep);
        if (!loaded) endRunWith(state, loaded);
    }

    if (state.target(TargetSlot::remoteAccess()).enabled()) {
        for (const auto& d : bbsTold) env.report(d);
        if (!*bbs) endRunWith(state, bbs->status(), RunStage::SystemFiles);  // out of memory here too ends with 255
        const remoteaccess::BbsConfig& read = **bbs;
        if (read.revision() != read.layoutRevision())
            console.hostNote(remoteaccess::bbsRevisionNewerNote(read.revision()));
        for (std::size_t i = 0; i < support::kBbsAddresses; ++i)
            state.bbsAddresses[i] = read.address(static_cast<int>(i));
        support::Status loaded =
            remoteaccess::loadMessageAreaFile(state.messageAreas, env, state.bbsSystemPath, state.echomail.netmailBoard(),
                                              keep, remoteaccess::layoutOf(read.layoutRevision()), console);
        if (!loaded) endRunWith(state, loaded);
    }

    auto opened = tosser::openAreaDatabase(state.dbx, state.systemPath, platform::Access::Read,
                                           platform::Share::DenyWrite);
    if (!opened) endRunWith(state, opened);
    // The setup and BBS images are released here, as they go out of scope.
}

// Replaces the control characters of the area's name, path and comment (see
// tosser/area_text.h), with one line on standard error for an area that is
// not deleted.
void makeTextsVisible(RunState& state, tosser::AreaRecord& area) {
    const unsigned fields = tosser::replaceAreaControls(area);
    if (fields == 0 || (area.flags() & tosser::AreaRecord::kDeleted)) return;
    state.console.hostNote("area " + area.name() + ": control characters in its " + tosser::areaFieldsText(fields) +
                           " shown as '" + platform::kControlShownAs + "'");
}

// Warns about an origin, aka or group outside its table.
void checkAreaRanges(RunState& state, const tosser::AreaRecord& area) {
    const auto& c = state.current;
    if (!c.isBoardArea && !c.isDirectoryArea && !c.isPassThruArea) return;
    auto& console = state.console;
    // Most areas have nothing to warn about and need no copy of their name.
    const bool originInRange = std::size_t {area.origin()} < support::kOriginLines;
    const bool akaInRange = static_cast<std::size_t>(area.akaIndex()) < support::kMailerAddresses;
    if (originInRange && akaInRange && area.group() >= 'A' && area.group() <= 'Z') return;
    const std::string name = area.name();
    if (!originInRange) {
        console.printMessage("WARNING: Area %s has origin %d, out of range: ignored\r\n", name.c_str(), area.origin());
        console.hostNote("area " + name + ": origin " + std::to_string(area.origin()) +
                         " lies beyond the mailer's 20 origin lines; its folder or message area keeps the origin it "
                         "has (a new one gets 0). Correct the area in the tosser");
    }
    if (!akaInRange) {
        console.printMessage("WARNING: Area %s has aka %d, out of range: ignored\r\n", name.c_str(), area.akaIndex());
        console.hostNote("area " + name + ": address number " + std::to_string(area.akaIndex()) +
                         " lies beyond the mailer's 11 addresses; its folder or message area keeps the address it "
                         "has (a new one gets 0). Correct the area in the tosser");
    }
    if (area.group() < 'A' || area.group() > 'Z') {
        console.printMessage("WARNING: Area %s has group %d, not A-Z: default settings used\r\n", name.c_str(),
                             area.group());
        console.hostNote("area " + name + ": group byte " + std::to_string(area.group()) +
                         " is no letter A to Z; the DEFAULT settings apply and no group name is shown. Give the "
                         "area a group in the tosser");
    }
}

void areaPass(RunState& state) {
    // Room for every list entry the pass can make, so the lists never move.
    const std::size_t most = tosser::areaCountHint(state.dbx);
    for (TargetSlot slot : state.enabledLists()) {
        try {
            state.list(slot).reserve(most);
        } catch (const std::exception&) {
            // Only a hint: the list grows as it goes.
        }
        const Target& t = state.target(slot);
        const arealist::LineTemplate& format = state.templateOf(slot);
        if (format.showsLinks()) state.areaKeys.keepLinks(t.has(config::ZoneInfo), t.has(config::PointInfo));
        state.listShape(slot) = arealist::shapeOf(format, &state.config.groupNames);
    }
    listAreaLines(state);
    try {
        state.areaKeys.reserve(most);
    } catch (const std::exception&) {
        // Only a hint as well.
    }
    tosser::AreaRecord area;
    for (;;) {
        auto step = tosser::nextArea(state.dbx, area);
        // A read error is not the end: writing now would drop every area not yet read.
        if (!step) endRunWith(state, step.status());
        if (*step == tosser::DbxStep::End) break;
        // The key was checked against the index as the bytes are; from here
        // on the record's texts are those the outputs may show.
        makeTextsVisible(state, area);
        classifyArea(state, area, state.echomail);
        markAreaLines(state, area);
        checkBoardReuse(state, area);
        checkAreaRanges(state, area);
        for (TargetSlot slot : TargetSlot::all())
            if (state.target(slot).enabled() && acceptsArea(state, slot)) mergeArea(state, area, slot);
    }
    // The data file is only read, so a failed close of it loses nothing; a
    // failed close of the index is its fatal error and ends the run.
    auto closed = tosser::closeAreaDatabase(state.dbx);
    if (closed.code() == support::StatusCode::Corrupt) endRunWith(state, closed);
    noteUnmatchedAreaLines(state);
}

// Every target is written to its temporary file first, in the order and with
// the messages of the classic run; only when all are complete do they take
// their old files' places. A failure before that changes no target.
void writeTargets(RunState& state) {
    checkTargets(state);
    std::vector<support::PreparedFile> ready;
    auto take = [&state, &ready](support::Result<support::PreparedWrite> prepared) {
        if (!prepared) endRunWith(state, prepared.status());
        for (auto& file : prepared->files) ready.push_back(std::move(file));
        return prepared->count;
    };
    const TargetSlot fd = TargetSlot::frontDoor();
    if (state.target(fd).enabled()) {
        const Target& t = state.target(fd);
        frontdoor::FolderWriteOptions options {t.sortKey, &t.orderList, t.label};
        state.counted(fd).removed +=
            take(frontdoor::writeFolderFile(state.folders, options, state.env, state.console, state.systemPath));
    }
    const TargetSlot ra = TargetSlot::remoteAccess();
    if (state.target(ra).enabled()) {
        state.counted(ra).removed += take(remoteaccess::writeMessageAreaFile(
            state.messageAreas, state.target(ra).label, state.env, state.console, state.bbsSystemPath));
    }
    for (TargetSlot slot : state.enabledLists()) {
        const Target& t = state.target(slot);
        arealist::ListWriteOptions options {t.sortKey,
                                            &t.orderList,
                                            t.firstLine,
                                            t.headerFile,
                                            t.footerFile,
                                            t.outFile,
                                            &state.templateOf(slot),
                                            t.has(config::ZoneInfo),
                                            t.has(config::PointInfo),
                                            &state.config.groupNames};
        state.counted(slot).written += take(arealist::writeAreaList(state.list(slot), state.areaKeys, options, state.env));
    }
    state.areaKeys.clear();
    if (auto placed = support::putInPlace(ready, state.env, &state.targetsChanged); !placed) endRunWith(state, placed);
}

// Closes the log. Lines lost to a failed write do not fail the run (the
// targets are right), but the console says once that the log is incomplete
// (standard error said so when the write failed).
void closeLogAndReport(RunState& state) {
    auto& log = state.log;
    bool wasOpen = log.isOpen();
    (void)log.closeLog();
    if (wasOpen && !log.writeError().isOk())
        state.console.printConsole("WARNING: Unable to write log file '%s' : %s\r\n", log.path().c_str(),
                                   support::errorText(log.writeError().dosError()).c_str());
}

void runSteps(RunState& state) {
    auto& console = state.console;
    // VIDEO chose the DOS program's console method; every method writes the
    // same bytes, so it is accepted and not read.
    console.writeConsole(kBanner);
    initialiseRun(state);
    areaPass(state);
    writeTargets(state);
    console.writeConsole("\r\n");
    printStatistics(state);
    closeLogAndReport(state);
    console.writeConsole("\r\nProgram ended ok\r\n");
}

}  // namespace

int runProgram(platform::Env& env, support::Console& console, const std::vector<std::string>& args) {
    RunState state(env, console);
    try {
        state.args = args;
        runSteps(state);
    } catch (const RunEnded& ended) {
        return ended.code;
    } catch (const std::bad_alloc&) {
        // Memory ran out while entries were being stored (or anywhere else).
        return finishRun(state, support::Status::outOfMemory(), RunStage::Storing);
    }
    return 0;
}

}  // namespace zalvex::run
