// What standard error adds when a run ends with an error, and the log's
// last line of such a run.
#include <cstdint>

#include "platform/host_words.h"
#include "run/run_state.h"
#include "support/text.h"

namespace zalvex::run {

namespace {

// Where the system looks for a DOS or host path, as standard error shows
// host paths; a word on the drive when it is not mapped.
std::string whereLooked(RunState& state, const std::string& path) {
    auto host = platform::translatePath(path, [&state](const std::string& n) { return state.env.getEnv(n); });
    if (!host) {
        const char letter = static_cast<char>(path[0] & ~0x20);
        return std::string("nowhere: drive ") + letter + ": is not mapped (set ZALVEX_DRIVE_" + letter + ")";
    }
    return "as '" + platform::shownHostPath(*host) + "'";
}

}  // namespace

void noteFailureForHost(RunState& state, const support::Status& status) {
    using platform::SystemFile;
    using support::StatusCode;
    auto& console = state.console;
    switch (status.code()) {
        case StatusCode::OpenFailed:
            if (status.dosError() != platform::doserr::NoSuchFile) return;
            // Only the current directory was looked in: the variable that
            // names the other place is not set.
            if (status.systemFile() == SystemFile::MailerSetup && !state.env.getEnv("FD"))
                console.hostNote("FD is not set, so SETUP.FD was looked for in the current directory only; "
                                 "set FD to the mailer's directory, " + std::string(platform::kFdExample));
            else if (status.systemFile() == SystemFile::BbsConfig && !state.env.getEnv("RA"))
                console.hostNote("RA is not set, so CONFIG.RA was looked for in the current directory only; "
                                 "set RA to the BBS's directory, " + std::string(platform::kRaExample));
            return;
        case StatusCode::ReadFailed:
            // The console shows the DOS error only.
            if (!status.hostText().empty())
                console.hostNote("cannot read '" + status.message() + "': " + status.hostText());
            return;
        case StatusCode::ConfigError:
            // A HEADER or FOOTER that is not there.
            if (const std::string& name = status.path(); !name.empty()) {
                const bool relative = name[0] != '/' && name[0] != '\\' && !(name.size() >= 2 && name[1] == ':');
                console.hostNote("HEADER or FOOTER '" + name + "' was looked for " + whereLooked(state, name) +
                                 (relative ? " (a name without a directory is taken from the current directory)" : "") +
                                 ": no such file");
            }
            return;
        case StatusCode::Rejected:
            // A file refused by its checks, with what standard error adds.
            if (!status.hostText().empty()) console.hostNote(status.hostText());
            return;
        case StatusCode::Corrupt: {
            if (!status.offset()) return;
            const std::int64_t offset = *status.offset();
            const std::string index = support::withBackslash(state.systemPath) + "AREAFILE.FDX";
            // The index was opened, so its drive is mapped.
            auto host = platform::translatePath(index, [&state](const std::string& n) { return state.env.getEnv(n); });
            console.hostNote("damaged index '" + index + "' (" + platform::shownHostPath(host.value_or(index)) +
                             "): the fault lies in " +
                             (offset == 0 ? std::string("its header (offset 0), or the file could not be read")
                                          : "the block at offset " + std::to_string(offset)) +
                             "; let the tosser rebuild AREAFILE.FDX (or restore both area files)");
            return;
        }
        default: return;
    }
}

void logNoFileChanged(RunState& state) noexcept {
    try {
        if (state.targetsChanged || state.console.reportsLogged() == 0 || !state.log.isOpen()) return;
        state.log.writeLogLine(kNoFileChanged, 0);
    } catch (...) {
        // Out of memory: the line is missing, as lines are when the log fails.
    }
}

}  // namespace zalvex::run
