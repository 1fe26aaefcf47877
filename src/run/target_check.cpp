// Before any target is written, every target path is looked at: a target
// that could not take its new content, or whose new content would destroy
// something else, fails the run while every file is still as it was.
#include <span>
#include <string>
#include <vector>

#include "run/run_state.h"
#include "support/text.h"

namespace zalvex::run {

namespace {

using platform::PathFacts;

struct TargetPath {
    std::string path;       // as the program uses it
    std::string shownName;  // as its messages name it
    // Set for area lists only. It lets the target be a character device and makes a refusal end
    // the run with CreateFailed instead of OpenFailed.
    bool list = false;
    PathFacts facts;
};

struct InputPath {
    std::string path;
    PathFacts facts;
};

// Every file the run reads, wherever it may have been found.
std::vector<InputPath> inputsOf(RunState& state, bool withLog = true) {
    std::vector<std::string> paths;
    const std::string sys = support::withBackslash(state.systemPath);
    if (auto fd = state.env.getEnv("FD")) paths.push_back(support::withBackslash(support::upperCopy(*fd)) + "SETUP.FD");
    paths.insert(paths.end(), {"SETUP.FD", sys + "ECHOMAIL.RV", sys + "AREAFILE.FD", sys + "AREAFILE.FDX",
                               state.config.configFileName, state.systemPath + state.config.configFileName});
    if (state.target(TargetSlot::remoteAccess()).enabled()) {
        paths.push_back("CONFIG.RA");
        if (auto ra = state.env.getEnv("RA"))
            paths.push_back(support::withBackslash(support::strUpper(support::trimRight(*ra))) + "CONFIG.RA");
    }
    for (TargetSlot slot : state.enabledLists()) {
        const config::Target& t = state.target(slot);
        if (!t.headerFile.empty()) paths.push_back(t.headerFile);
        if (!t.footerFile.empty()) paths.push_back(t.footerFile);
    }
    std::vector<InputPath> inputs;
    for (auto& p : paths) {
        PathFacts facts = state.env.inspect(p);
        if (facts.exists()) inputs.push_back({std::move(p), std::move(facts)});
    }
    // The log, also when it is not there yet: it may be made in this run.
    if (withLog && !state.logFile.empty()) inputs.push_back({state.logFile, state.env.inspect(state.logFile)});
    return inputs;
}

std::vector<TargetPath> targetsOf(RunState& state) {
    std::vector<TargetPath> targets;
    if (state.target(TargetSlot::frontDoor()).enabled())
        targets.push_back({support::withBackslash(state.systemPath) + frontdoor::kFolderFileName,
                           frontdoor::kFolderFileName, false, {}});
    if (state.target(TargetSlot::remoteAccess()).enabled() && !state.bbsSystemPath.empty()) {
        targets.push_back({remoteaccess::messageAreaPath(state.bbsSystemPath), "MESSAGES.RA", false, {}});
        targets.push_back({remoteaccess::messageAreaIndexPath(state.bbsSystemPath), "MESSAGES.RDX", false, {}});
    }
    for (TargetSlot slot : state.enabledLists())
        targets.push_back({state.target(slot).outFile, state.target(slot).outFile, true, {}});
    for (auto& t : targets) t.facts = state.env.inspect(t.path);
    return targets;
}

// The last component of a host path.
std::string_view nameOf(std::string_view host) {
    const auto slash = host.find_last_of('/');
    return slash == std::string_view::npos ? host : host.substr(slash + 1);
}

// Two host paths of files that do not exist yet name the same file by DOS
// rules: the same text without regard to case, or the same name in one
// directory, however it is reached.
bool sameMissingFile(const PathFacts& a, const PathFacts& b) {
    if (a.kind != PathFacts::Kind::Missing || b.kind != PathFacts::Kind::Missing || a.hostPath.empty()) return false;
    if (support::equalPathNoCase(a.hostPath, b.hostPath)) return true;
    return a.dirInode != 0 && a.dirDevice == b.dirDevice && a.dirInode == b.dirInode &&
           support::equalPathNoCase(nameOf(a.hostPath), nameOf(b.hostPath));
}

// Why a path may not be used for a link in it that is not followed, or nothing.
std::string linkNotFollowed(const PathFacts& f) {
    return f.refusedLink.empty() ? std::string() : "lies through a link that is not followed: " + f.refusedLink;
}

// The host path a diagnostic names, where there is one.
std::optional<std::string> hostOf(const PathFacts& f) {
    if (f.hostPath.empty()) return std::nullopt;
    return f.hostPath;
}

// Why a file of the run's own may not be written for what lies at its path
// (a list's or the log's, which may be a character device); nothing when
// it may.
std::string kindRefusal(const PathFacts& f, bool deviceAllowed) {
    using Kind = PathFacts::Kind;
    if (f.dosDevice == platform::DosDevice::Printer || f.dosDevice == platform::DosDevice::SerialPort)
        return std::string("names the DOS ") +
               (f.dosDevice == platform::DosDevice::Printer ? "printer" : "serial port") +
               " device; this host has none: name a file or NUL";
    switch (f.kind) {
        case Kind::Directory: return "is a directory";
        case Kind::BrokenLink: return "is a symbolic link that leads nowhere (" + f.linkTarget + ")";
        case Kind::CharDevice:
            if (!deviceAllowed) return "is a device, not a regular file";
            break;
        case Kind::Other: return "is not a regular file (a FIFO, socket or block device)";
        default: break;
    }
    if (f.symlink && f.linkOwner != f.fileOwner)
        return "is a symbolic link to '" + f.linkTarget + "' (" + std::to_string(f.linkOwner) +
               "), a file of another owner (" + std::to_string(f.fileOwner) + "): neither is changed";
    return linkNotFollowed(f);
}

// Why a file of the run's own at `path` would overwrite an input of the run
// or one of `targets`, or nothing; a device clashes with nothing. For the
// log, which need not be there yet, an input of the same name counts too,
// and a device target does not.
std::string clash(const std::string& path, const PathFacts& f, bool log, const std::vector<InputPath>& inputs,
                  std::span<const TargetPath> targets) {
    using Kind = PathFacts::Kind;
    if (f.kind == Kind::CharDevice) return {};
    auto same = [&](const std::string& other, const PathFacts& o, bool byName) {
        return (byName && support::equalPathNoCase(path, other)) || f.sameFile(o) || sameMissingFile(f, o);
    };
    for (const auto& in : inputs)
        if (same(in.path, in.facts, log)) return "is also an input of this run ('" + in.path + "')";
    for (const auto& t : targets)
        if (!(log && t.facts.kind == Kind::CharDevice) && same(t.path, t.facts, true))
            return "is also the target '" + t.shownName + "' of this run";
    return {};
}

}  // namespace

bool refuseLog(RunState& state, const std::string& path) {
    const PathFacts f = state.env.inspect(path);
    std::string why = kindRefusal(f, true);
    if (why.empty()) why = clash(path, f, true, inputsOf(state, false), targetsOf(state));
    if (why.empty()) return false;
    state.env.report({platform::FileDiagnostic::Action::Refuse, path, hostOf(f), why});
    return true;
}

void checkTargets(RunState& state) {
    std::vector<TargetPath> targets = targetsOf(state);
    if (targets.empty()) return;
    const std::vector<InputPath> inputs = inputsOf(state);
    // A header or footer read through a link another user may have laid.
    for (TargetSlot slot : state.enabledLists()) {
        const config::Target& t = state.target(slot);
        for (const std::string* read : {&t.headerFile, &t.footerFile}) {
            if (read->empty()) continue;
            const PathFacts f = state.env.inspect(*read);
            if (const std::string why = linkNotFollowed(f); !why.empty()) {
                state.env.report({platform::FileDiagnostic::Action::Open, *read, hostOf(f), why});
                endRunWith(state, support::Status::fileError(support::StatusCode::OpenFailed,
                                                             platform::doserr::AccessDenied, *read));
            }
        }
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const TargetPath& t = targets[i];
        std::string why = kindRefusal(t.facts, t.list);
        // Every reason a rename could fail is found here, before the first
        // target is replaced: after it, the targets before would be new and
        // the rest old. A device is written in place, never renamed.
        if (why.empty() && t.facts.kind != PathFacts::Kind::CharDevice) {
            why = clash(t.path, t.facts, false, inputs, {targets.data(), i});
            if (why.empty()) why = state.env.renameObstacle(t.path);
        }
        if (!why.empty()) {
            state.env.report({platform::FileDiagnostic::Action::Refuse, t.path, hostOf(t.facts), why});
            // As DOS refuses a file it cannot make or replace there.
            endRunWith(state,
                       support::Status::fileError(t.list ? support::StatusCode::CreateFailed
                                                         : support::StatusCode::OpenFailed,
                                                  platform::doserr::AccessDenied, t.shownName));
        }
        if (t.facts.kind == PathFacts::Kind::Regular && t.facts.hardLinks > 1)
            state.env.report(
                {platform::FileDiagnostic::Action::Warn, t.path, hostOf(t.facts),
                 "has " + std::to_string(t.facts.hardLinks - 1) + " other hard link(s); they keep the old content"});
    }
}

}  // namespace zalvex::run
