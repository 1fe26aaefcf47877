// Before any target is written, every target path is looked at: a target
// that could not take its new content, or whose new content would destroy
// something else, fails the run while every file is still as it was.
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
    bool list = false;
    PathFacts facts;
};

struct InputPath {
    std::string path;
    PathFacts facts;
};

// Every file the run reads, wherever it may have been found.
std::vector<InputPath> inputsOf(RunState& state) {
    std::vector<std::string> paths;
    const std::string sys = support::withBackslash(state.systemPath);
    if (auto fd = state.env.getEnv("FD")) {
        std::string dir = *fd;
        support::strUpper(dir);
        paths.push_back(support::withBackslash(dir) + "SETUP.FD");
    }
    paths.push_back("SETUP.FD");
    paths.push_back(sys + "ECHOMAIL.RV");
    paths.push_back(sys + "AREAFILE.FD");
    paths.push_back(sys + "AREAFILE.FDX");
    paths.push_back(state.config.configFileName);
    paths.push_back(state.systemPath + state.config.configFileName);
    if (state.target(TargetSlot::remoteAccess()).enabled()) {
        paths.push_back("CONFIG.RA");
        if (auto ra = state.env.getEnv("RA")) {
            std::string dir = *ra;
            support::trimRight(dir);
            support::strUpper(dir);
            paths.push_back(support::withBackslash(dir) + "CONFIG.RA");
        }
    }
    for (TargetSlot slot : TargetSlot::all()) {
        const config::Target& t = state.target(slot);
        if (!slot.isList() || !t.enabled()) continue;
        if (!t.headerFile.empty()) paths.push_back(t.headerFile);
        if (!t.footerFile.empty()) paths.push_back(t.footerFile);
    }
    if (state.log.isOpen()) paths.push_back(state.log.path());
    std::vector<InputPath> inputs;
    for (auto& p : paths) {
        PathFacts facts = state.env.inspect(p);
        if (facts.exists()) inputs.push_back({std::move(p), std::move(facts)});
    }
    return inputs;
}

std::vector<TargetPath> targetsOf(RunState& state) {
    std::vector<TargetPath> targets;
    if (state.target(TargetSlot::frontDoor()).enabled())
        targets.push_back({support::withBackslash(state.systemPath) + frontdoor::kFolderFileName,
                           frontdoor::kFolderFileName, false, {}});
    if (state.target(TargetSlot::remoteAccess()).enabled()) {
        targets.push_back({remoteaccess::messageAreaPath(state.bbsSystemPath), "MESSAGES.RA", false, {}});
        targets.push_back({remoteaccess::messageAreaIndexPath(state.bbsSystemPath), "MESSAGES.RDX", false, {}});
    }
    for (TargetSlot slot : TargetSlot::all()) {
        const config::Target& t = state.target(slot);
        if (slot.isList() && t.enabled()) targets.push_back({t.outFile, t.outFile, true, {}});
    }
    for (auto& t : targets) t.facts = state.env.inspect(t.path);
    return targets;
}

// Two host paths of files that do not exist yet name the same file by DOS
// rules: the same text without regard to case.
bool sameMissingFile(const PathFacts& a, const PathFacts& b) {
    return a.kind == PathFacts::Kind::Missing && b.kind == PathFacts::Kind::Missing && !a.hostPath.empty() &&
           support::equalPathNoCase(a.hostPath, b.hostPath);
}

// Why the target must not be written, or nothing.
std::string refusal(const TargetPath& t, const std::vector<TargetPath>& earlier, const std::vector<InputPath>& inputs) {
    using Kind = PathFacts::Kind;
    const PathFacts& f = t.facts;
    switch (f.kind) {
        case Kind::Directory: return "is a directory";
        case Kind::BrokenLink: return "is a symbolic link that leads nowhere (" + f.linkTarget + ")";
        case Kind::CharDevice:
            if (!t.list) return "is a device, not a regular file";
            break;
        case Kind::Other: return "is not a regular file (a FIFO, socket or block device)";
        default: break;
    }
    if (f.symlink && f.linkOwner != f.fileOwner)
        return "is a symbolic link to '" + f.linkTarget + "' (" + std::to_string(f.linkOwner) +
               "), a file of another owner (" + std::to_string(f.fileOwner) + "): neither is changed";
    for (const auto& in : inputs)
        if (f.sameFile(in.facts) && f.kind != Kind::CharDevice) return "is also an input of this run ('" + in.path + "')";
    for (const auto& e : earlier) {
        if (f.kind == Kind::CharDevice) break;
        if (support::equalPathNoCase(t.path, e.path) || f.sameFile(e.facts) || sameMissingFile(f, e.facts))
            return "is also the target '" + e.shownName + "' of this run";
    }
    return {};
}

}  // namespace

void checkTargets(RunState& state) {
    std::vector<TargetPath> targets = targetsOf(state);
    if (targets.empty()) return;
    const std::vector<InputPath> inputs = inputsOf(state);
    std::vector<TargetPath> earlier;
    for (auto& t : targets) {
        std::string why = refusal(t, earlier, inputs);
        // Every reason a rename could fail is found here, before the first
        // target is replaced: after it, the targets before would be new and
        // the rest old. A device is written in place, never renamed.
        if (why.empty() && t.facts.kind != PathFacts::Kind::CharDevice) why = state.env.renameObstacle(t.path);
        if (!why.empty()) {
            std::optional<std::string> host;
            if (!t.facts.hostPath.empty()) host = t.facts.hostPath;
            state.env.report({platform::FileDiagnostic::Action::Refuse, t.path, host, why});
            // As DOS refuses a file it cannot make or replace there.
            endRunWith(state,
                       support::Status::fileError(t.list ? support::StatusCode::CreateFailed
                                                         : support::StatusCode::OpenFailed,
                                                  platform::doserr::AccessDenied, t.shownName));
        }
        if (t.facts.kind == PathFacts::Kind::Regular && t.facts.hardLinks > 1)
            state.env.report({platform::FileDiagnostic::Action::Warn, t.path,
                              t.facts.hostPath.empty() ? std::nullopt : std::optional<std::string>(t.facts.hostPath),
                              "has " + std::to_string(t.facts.hardLinks - 1) +
                                  " other hard link(s); they keep the old content"});
        earlier.push_back(std::move(t));
    }
}

}  // namespace zalvex::run
