// The conversion run: start-up, the pass over the tosser's areas, the writes
// of the targets and the statistics.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <optional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "config/config_reader.h"
#include "frontdoor/mailer_setup.h"
#include "remoteaccess/bbs_config.h"
#include "run/run_state.h"
#include "support/run_ended.h"
#include "support/text.h"
#include "tosser/area_read_ahead.h"

namespace zalvex::run {

using config::Target;

std::string defaultOutFile(const std::string& argv0, const std::string& label) {
    auto slash = argv0.find_last_of("/\\");
    std::size_t componentStart = slash == std::string::npos ? 0 : slash + 1;
    auto dot = argv0.rfind('.');
    if (dot == std::string::npos || dot < componentStart) return argv0 + "." + label;
    return argv0.substr(0, dot + 1) + label;
}

namespace {

// Swaps with an empty one: frees without asking for memory.
template <typename T>
void drop(T& held) {
    T empty;
    using std::swap;
    swap(held, empty);
}

}  // namespace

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

[[noreturn]] void endRunWith(RunState& state, const support::Status& status, int exitCode) {
    // What the run holds goes first, so the message and its log line find
    // memory again.
    if (status.code() == support::StatusCode::OutOfMemory) releaseEntries(state);
    state.console.printStatus(status);
    support::endRun(exitCode);
}

namespace {

// The label of a slot in messages and statistics.
std::string labelOf(TargetSlot slot) {
    switch (slot.kind()) {
        case TargetKind::FrontDoor: return "FD  ";
        case TargetKind::RemoteAccess: return "RA  ";
        case TargetKind::AreaList: break;
    }
    return support::formatText("TAG%d", slot.listNumber());
}

}  // namespace

void setTargetDefaults(RunState& state) {
    auto& cfg = state.config;
    cfg.logEnabled = true;
    const std::string argv0 = state.args.empty() ? std::string() : state.args[0];
    for (TargetSlot slot : TargetSlot::all()) {
        Target& t = state.target(slot);
        t = Target {};
        t.label = labelOf(slot);
        t.outFile = defaultOutFile(argv0, t.label);
    }
    state.counters = {};
    cfg.keepList.clear();
    cfg.tagListCount = 0;
    cfg.groupNames = {};
    state.boardInUse = {};
}

void initialiseRun(RunState& state) {
    setTargetDefaults(state);
    auto& env = state.env;
    auto& console = state.console;

    // Even running out of memory here ends the run with 255.
    auto setup = frontdoor::readMailerSetup(env);
    if (!setup) endRunWith(state, setup.status());
    state.systemPath = setup->systemPath();
    for (int i = 0; i < frontdoor::MailerSetup::kAddresses; ++i)
        state.mailerAddresses[static_cast<std::size_t>(i)] = setup->address(i);
    for (int i = 0; i < frontdoor::MailerSetup::kOriginLines; ++i)
        state.originLines[static_cast<std::size_t>(i)] = setup->originLine(i);

    auto echomail = tosser::readEchomailConfig(env, state.systemPath);
    if (!echomail) endRunWith(state, echomail.status());
    state.echomail = *echomail;

    if (auto status = config::readConfiguration(state.config, env, state.args, state.systemPath); !status)
        endRunWith(state, status, status.code() == support::StatusCode::OutOfMemory ? 254 : 255);

    if (state.config.logEnabled) {
        std::string logFile = state.echomail.logFile();
        if (logFile.empty()) logFile = setup->mailerLogFile();
        if (state.log.openLog(logFile, '/') != -1) {
            const std::string name = "ZALVEX";
            state.log.setLogProgramName(&name);
        }
    }

    const auto& keep = state.config.keepList;
    if (state.target(TargetSlot::frontDoor()).enabled()) {
        auto loaded = frontdoor::loadFolderFile(state.folders, env, console, state.systemPath,
                                                state.echomail.netmailBoard(), state.echomail.netmailPath(), keep);
        if (!loaded) endRunWith(state, loaded, loaded.code() == support::StatusCode::OutOfMemory ? 254 : 255);
    }

    if (state.target(TargetSlot::remoteAccess()).enabled()) {
        auto bbs = remoteaccess::readBbsConfig(env);
        if (!bbs) endRunWith(state, bbs.status());  // out of memory here too ends with 255
        state.bbsSystemPath = bbs->systemPath();
        for (int i = 0; i < 10; ++i) state.bbsAddresses[static_cast<std::size_t>(i)] = bbs->address(i);
        support::Status loaded = remoteaccess::loadMessageAreaFile(state.messageAreas, env, state.bbsSystemPath,
                                                                   state.echomail.netmailBoard(), keep);
        if (!loaded) endRunWith(state, loaded, loaded.code() == support::StatusCode::OutOfMemory ? 254 : 255);
    }

    auto opened = tosser::openAreaDatabase(state.dbx, state.systemPath, platform::Access::Read,
                                           platform::Share::DenyWrite);
    if (!opened) endRunWith(state, opened);
    // The setup and BBS images are released here, as they go out of scope.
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
    if (echomail.directoryAreas() && !area.path().empty()) c.isDirectoryArea = true;
}

void checkBoardReuse(RunState& state, const tosser::AreaRecord& area) {
    if (!state.current.isBoardArea) return;
    int board = area.board();
    if (state.boardInUse[static_cast<std::size_t>(board)])
        state.console.printMessage("WARNING: Board %d (%s) already used\a\r\n", board, area.name().c_str());
    state.boardInUse[static_cast<std::size_t>(board)] = true;
}

void checkAreaRanges(RunState& state, const tosser::AreaRecord& area) {
    const auto& c = state.current;
    if (!c.isBoardArea && !c.isDirectoryArea && !c.isPassThruArea) return;
    auto& console = state.console;
    // Most areas have nothing to warn about and need no copy of their name.
    if (area.origin() < 20 && area.akaIndex() <= 10 && area.group() >= 'A' && area.group() <= 'Z') return;
    const std::string name = area.name();
    if (area.origin() >= 20)
        console.printMessage("WARNING: Area %s has origin %d, out of range: ignored\r\n", name.c_str(), area.origin());
    if (area.akaIndex() > 10)
        console.printMessage("WARNING: Area %s has aka %d, out of range: ignored\r\n", name.c_str(), area.akaIndex());
    if (area.group() < 'A' || area.group() > 'Z')
        console.printMessage("WARNING: Area %s has group %d, not A-Z: default settings used\r\n", name.c_str(),
                             area.group());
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

// The area-list slots that are enabled, in slot order.
std::vector<TargetSlot> enabledLists(const RunState& state) {
    std::vector<TargetSlot> slots;
    for (TargetSlot slot : TargetSlot::all())
        if (slot.isList() && state.target(slot).enabled()) slots.push_back(slot);
    return slots;
}

// The link lists (#e) of every area in each zone/point choice the enabled
// targets show, made by the area reader for the places it holds.
class LinkChoices {
public:
    void add(bool zoneInfo, bool pointInfo) {
        for (const auto& c : choices_)
            if (c.zoneInfo == zoneInfo && c.pointInfo == pointInfo) return;
        choices_.push_back({zoneInfo, pointInfo});
    }
    // The reader's work, or none when no target shows links or there is no
    // room for them.
    tosser::AreaReadAhead::Prepare prepare() {
        if (choices_.empty()) return {};
        try {
            made_.resize(tosser::AreaReadAhead::kPlaces * choices_.size());
        } catch (const std::bad_alloc&) {
            return {};  // made as each target shows them
        }
        return [this](const tosser::AreaRecord& area, std::size_t place) {
            for (std::size_t c = 0; c < choices_.size(); ++c)
                arealist::formatLinks(made_[place * choices_.size() + c], area, choices_[c].zoneInfo,
                                      choices_[c].pointInfo);
        };
    }
    void use(arealist::AreaTexts& texts, std::size_t place) const {
        for (std::size_t c = 0; c < choices_.size(); ++c)
            texts.usePreparedLinks(choices_[c].zoneInfo, choices_[c].pointInfo, made_[place * choices_.size() + c]);
    }

private:
    struct Choice {
        bool zoneInfo, pointInfo;
    };
    std::vector<Choice> choices_;
    std::vector<arealist::AreaTexts::LinkText> made_;
};

LinkChoices linkChoices(const RunState& state) {
    LinkChoices links;
    for (TargetSlot slot : TargetSlot::all()) {
        const Target& t = state.target(slot);
        if (t.enabled() && arealist::showsLinks(t.format)) links.add(t.has(config::ZoneInfo), t.has(config::PointInfo));
    }
    return links;
}

void areaPass(RunState& state) {
    // Room for every list entry the pass can make, so the lists never move.
    const std::size_t most = tosser::areaCountHint(state.dbx);
    for (TargetSlot slot : enabledLists(state)) {
        try {
            state.list(slot).reserve(most);
        } catch (const std::exception&) {
            // Only a hint: the list grows as it goes.
        }
    }
    try {
        state.areaKeys.reserve(most);
    } catch (const std::exception&) {
        // Only a hint as well.
    }
    {
        LinkChoices links = linkChoices(state);
        tosser::AreaReadAhead areas(state.dbx, links.prepare());
        tosser::AreaRecord area;
        for (;;) {
            auto step = areas.next(area);
            // A read error is not the end: writing now would drop every area not yet read.
            if (!step) endRunWith(state, step.status());
            if (*step == tosser::DbxStep::End) break;
            classifyArea(state, area, state.echomail);
            if (auto place = areas.place()) links.use(state.areaTexts, *place);
            checkBoardReuse(state, area);
            checkAreaRanges(state, area);
            for (TargetSlot slot : TargetSlot::all())
                if (state.target(slot).enabled() && acceptsArea(state, slot)) mergeArea(state, area, slot);
        }
    }
    // The data file is only read, so a failed close of it loses nothing; a
    // failed close of the index is its fatal error and ends the run.
    auto closed = tosser::closeAreaDatabase(state.dbx);
    if (closed.code() == support::StatusCode::Corrupt) endRunWith(state, closed);
}

// Sorts the enabled area lists, in slot order, on a second thread while
// FOLDER.FD and MESSAGES.RA are written; sorting only reads the shared keys
// and moves each list's own entries. Without a thread, each list is sorted
// when it is written.
class ListSorter {
public:
    explicit ListSorter(RunState& state) : state_(state), slots_(enabledLists(state)) {
        if (slots_.empty()) return;
        try {
            thread_ = std::thread([this] { sortAll(); });
            sorting_ = true;
        } catch (const std::system_error&) {
            // Sorted as each list is written.
        }
    }
    ~ListSorter() { stop(); }
    ListSorter(const ListSorter&) = delete;
    ListSorter& operator=(const ListSorter&) = delete;

    // Waits until the slot's list is sorted; false when it is to be sorted by
    // its writer (no thread, or the sorter was stopped before it). Memory
    // that ran out while sorting it is a std::bad_alloc. A list writer may
    // wait here while the run stops the sorter.
    bool waitFor(TargetSlot slot) {
        std::unique_lock lock(mutex_);
        if (!sorting_) return false;
        done_.wait(lock, [&] { return finished_ > indexOf(slot) || failed_ || stopping_; });
        if (finished_ > indexOf(slot)) return true;
        if (failed_) throw std::bad_alloc();
        return false;
    }
    // Stops after the list being sorted; before the run ends or frees lists.
    void stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        done_.notify_all();
        thread_.join();
    }

private:
    std::size_t indexOf(TargetSlot slot) const {
        return static_cast<std::size_t>(std::find(slots_.begin(), slots_.end(), slot) - slots_.begin());
    }
    void sortAll() {
        for (TargetSlot slot : slots_) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
            }
            bool sorted = true;
            try {
                arealist::sortAreaList(state_.list(slot), state_.areaKeys, state_.target(slot).sortKey);
            } catch (const std::bad_alloc&) {
                sorted = false;
            }
            {
                std::lock_guard lock(mutex_);
                if (sorted)
                    ++finished_;
                else
                    failed_ = true;
            }
            done_.notify_all();
            if (!sorted) return;
        }
    }

    RunState& state_;
    std::vector<TargetSlot> slots_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::size_t finished_ = 0;  // lists of slots_ sorted so far
    bool failed_ = false;
    bool stopping_ = false;
    bool sorting_ = false;  // the thread was started
    std::thread thread_;
};

// Writes the enabled area lists to their temporary files, a second thread
// from the start, while FOLDER.FD and MESSAGES.RA are still written, and this
// thread after those, each taking the next list in slot order, so that one
// writes while the other waits for the disk. A list prints nothing while it
// is written; its result (a prepared file, a failure, or memory that ran
// out) is taken in slot order afterwards, so the run reports the first
// failure as the serial run would, and the files of later lists are
// discarded. A run that ends before (FOLDER.FD failed) stops the second
// thread after its list and discards what it wrote.
class ListWriters {
public:
    ListWriters(RunState& state, ListSorter& sorter) : state_(state), sorter_(sorter) {
        for (TargetSlot slot : enabledLists(state)) jobs_.push_back({slot, std::nullopt, false, {}});
    }
    ~ListWriters() { stop(); }
    ListWriters(const ListWriters&) = delete;
    ListWriters& operator=(const ListWriters&) = delete;

    // The second thread starts on the lists.
    void start() {
        if (jobs_.empty() || !state_.env.concurrentFileCalls()) return;
        try {
            helper_ = std::thread([this] { work(); });
        } catch (const std::system_error&) {
            // All on this thread.
        }
    }
    // This thread takes the lists that are left, then waits for the other.
    void writeAll() {
        work();
        if (helper_.joinable()) helper_.join();
    }
    // The run ends: no list is taken any more, the sorter stops, and the
    // second thread is waited for, so that nothing touches the lists after.
    void stop() {
        stopping_ = true;
        sorter_.stop();
        if (helper_.joinable()) helper_.join();
    }

    struct Job {
        TargetSlot slot;
        std::optional<support::Result<support::PreparedWrite>> prepared;
        bool outOfMemory = false;
        std::vector<platform::FileDiagnostic> diagnostics;  // shown when the job's result is taken
    };
    std::vector<Job>& jobs() { return jobs_; }

private:
    void work() {
        platform::ThreadDiagnostics kept(state_.env);
        for (std::size_t i = next_++; i < jobs_.size(); i = next_++) {
            // A list after one that failed is never taken: not written either.
            if (stopping_ || i > firstFailed_.load()) continue;
            Job& job = jobs_[i];
            const Target& t = state_.target(job.slot);
            try {
                const bool sorted = sorter_.waitFor(job.slot);
                if (stopping_) continue;
                arealist::ListWriteOptions options {t.sortKey,    &t.orderList, t.firstLine,
                                                    t.headerFile, t.footerFile, t.outFile,
                                                    sorted};
                job.prepared.emplace(
                    arealist::writeAreaList(state_.list(job.slot), state_.areaKeys, options, state_.env));
            } catch (const std::bad_alloc&) {
                job.outOfMemory = true;
            }
            job.diagnostics = kept.take();
            if (job.outOfMemory || !*job.prepared) {
                std::size_t first = firstFailed_.load();
                while (i < first && !firstFailed_.compare_exchange_weak(first, i)) {
                }
            }
        }
    }

    RunState& state_;
    ListSorter& sorter_;
    std::vector<Job> jobs_;
    std::atomic<std::size_t> next_ {0};
    std::atomic<std::size_t> firstFailed_ {SIZE_MAX};
    std::atomic<bool> stopping_ {false};
    std::thread helper_;
};

// Every target is written to its temporary file first, in the order and with
// the messages of the classic run; only when all are complete do they take
// their old files' places. A failure before that changes no target.
void writeTargets(RunState& state) {
    std::vector<support::PreparedFile> ready;
    ListSorter sorter(state);
    ListWriters lists(state, sorter);
    auto take = [&state, &ready, &lists](support::Result<support::PreparedWrite> prepared) {
        if (!prepared) {
            lists.stop();
            endRunWith(state, prepared.status());
        }
        for (auto& file : prepared->files) ready.push_back(std::move(file));
        return prepared->count;
    };
    lists.start();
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
    // This thread takes lists only after FOLDER.FD and MESSAGES.RA, whose
    // writers print as they go and hold the Env's diagnostics for a while.
    lists.writeAll();
    // Taken in slot order up to the first failure, which ends the run.
    for (auto& job : lists.jobs()) {
        for (const auto& d : job.diagnostics) state.env.report(d);
        if (job.outOfMemory) throw std::bad_alloc();
        state.counted(job.slot).written += take(std::move(*job.prepared));
    }
    state.areaKeys.clear();
    if (auto placed = support::putInPlace(ready, state.env); !placed) endRunWith(state, placed);
}

// Closes the log. Lines lost to a failed write do not fail the run (the
// targets are right), but the console says once that the log is incomplete.
void closeLogAndReport(RunState& state) {
    auto& log = state.log;
    bool wasOpen = log.isOpen();
    log.closeLog();
    if (wasOpen && log.writeError() != 0)
        state.console.printConsole("WARNING: Unable to write log file '%s' : %s\r\n", log.path().c_str(),
                                   support::errorText(log.writeError()).c_str());
}

void runSteps(RunState& state) {
    auto& console = state.console;
    console.selectOutputMethod(state.env.getEnv("VIDEO"), support::OutputMethod::Bios);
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
    } catch (const support::RunEnded& ended) {
        return ended.code;
    } catch (const std::bad_alloc&) {
        // Memory ran out while entries were being stored (or anywhere else):
        // free them, then the message.
        releaseEntries(state);
        console.printOutOfMemory();
        return 254;
    }
    return 0;
}

}  // namespace zalvex::run
