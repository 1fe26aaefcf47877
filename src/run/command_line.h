// The command line: zalvex [options] [ZALVEX.CFG]
//
// Options are taken out of the arguments wherever they stand (until "--"),
// so the run sees argument 0 and the others in their order, and argument 1
// stays the configuration file. Without options the run sees the command
// line as it was given. Help and version go to standard output; a refused
// option gets the usage on standard error. Only one configuration file is
// read: arguments after it draw one line on standard error.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "support/console.h"

namespace zalvex::run {

// The last console line of a dry run that got to its end.
inline constexpr const char* kDryRunEnd = "Dry run: nothing was written\r\n";

struct CommandLine {
    enum class Action { Run, Help, Version, Refuse };
    Action action = Action::Run;
    bool dryRun = false;
    bool quiet = false;             // -q, --quiet: only warnings and errors are shown
    std::string refused;            // the first unknown option (Refuse)
    std::vector<std::string> args;  // argument 0, then every argument that is not an option
};

// An argument starting with "-" that is no known option is refused, and so
// is the whole command line; else --help, -h or /? wins over --version.
CommandLine parseCommandLine(const std::vector<std::string>& argv);

// The line standard error gets for arguments after the configuration file
// (args as CommandLine::args: argument 0, the file, then the ignored ones).
std::string ignoredArgumentsNote(const std::vector<std::string>& args);

std::string usageText();
std::string helpText();
std::string versionText();

// What became of standard output and standard error once all was written
// out: whether a write of each failed, and the host's text of standard
// output's failure.
struct OutputEnd {
    bool outFailed = false;
    bool errFailed = false;
    std::string outFailure;
};

// Host text: standard output and standard error, and writing out what they hold.
struct HostOutput {
    std::function<void(std::string_view)> out;
    std::function<void(std::string_view)> err;
    std::function<OutputEnd()> flush;
};

// The whole program: parses the options, then runs on `env` (wrapped for a
// dry run), with a line on host.err for each file that could not be opened
// or made; returns the exit code. Output that could not be written is a
// failure of its own: a run that ended with 0 ends with 255, and standard
// error, where it still takes lines, says that standard output failed.
int runCommandLine(const std::vector<std::string>& argv, std::unique_ptr<platform::Env> env,
                   support::Console& console, const HostOutput& host);

}  // namespace zalvex::run
