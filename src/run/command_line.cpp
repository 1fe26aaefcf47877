/*
 * Turns the argument vector into a CommandLine and acts on it. runCommandLine passes the
 * environment to runLine, which answers help, version and a refused option by itself and otherwise
 * prepares environment and console before calling runProgram. The exit code comes back to
 * runCommandLine, which flushes the host output last and may still change a 0.
 */
#include "run/command_line.h"

#include "platform/dry_run_env.h"
#include "platform/host_words.h"
#include "run/run_state.h"
#include "version.h"

namespace zalvex::run {

// One pass collects everything and the action is settled after it. For "zalvex -v --help", "-v"
// goes into refused, "--help" sets Help, and the check after the loop turns that into Refuse. A
// Run needs a non-empty argv, since setTargetDefaults reads argument 0 unchecked.
CommandLine parseCommandLine(const std::vector<std::string>& argv) {
    using Action = CommandLine::Action;
    CommandLine line;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (i == 0 || optionsEnded) {
            // Argument 0 gets here before any option test, so a program name is never refused.
            // After "--", even "--help" or a second "--" is kept as a plain argument.
            line.args.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h" || arg == "/?") {
            line.action = Action::Help;
        } else if (arg == "--version") {
            // Help is assigned without a condition but Version only replaces Run, so help wins in
            // either order.
            if (line.action == Action::Run) line.action = Action::Version;
        } else if (arg == "--dry-run") {
            line.dryRun = true;
        } else if (arg == "--quiet" || arg == "-q") {
            line.quiet = true;
        } else if (arg.starts_with("-")) {
            // No file name begins with '-' by accident: "-v" is an option
            // this program does not have ("--" lets such a name through).
            if (line.refused.empty()) line.refused = arg;
        } else {
            line.args.push_back(arg);
        }
    }
    // Must follow the loop: a later --help would otherwise overwrite the refusal. A refused
    // argument holds at least its '-', so an empty string can stand for none.
    if (!line.refused.empty()) line.action = Action::Refuse;
    return line;
}

// Reads args[1] unchecked, so args needs two entries; runLine calls it only with more than two.
// Arguments zalvex, A.CFG, B, C end the line with "are ignored: 'B' 'C'".
std::string ignoredArgumentsNote(const std::vector<std::string>& args) {
    std::string note = "zalvex: arguments after the configuration file '" + args[1] + "' are ignored:";
    for (std::size_t i = 2; i < args.size(); ++i) note += " '" + args[i] + "'";
    return note + "\n";
}

std::string usageText() { return "Usage: zalvex [options] [ZALVEX.CFG]\n"; }

std::string helpText() {
    return usageText() +
           "\n"
           "Brings the mailer's FOLDER.FD, the BBS's MESSAGES.RA and up to ten area lists\n"
           "in step with the Ravelin tosser's area database (AREAFILE.FD), as ZALVEX.CFG\n"
           "says. ZALVEX.CFG is looked for as named, then in the mailer's system directory;\n"
           "arguments after it are ignored, with a line on standard error.\n"
           "\n"
           "Options:\n"
           "  -h, --help     show this help and exit (also /?)\n"
           "      --version  show the name and version and exit\n"
           "      --dry-run  do the whole run and print all it would print, but write no\n"
           "                 file and no log line\n"
           "  -q, --quiet    show only warnings and errors: a run that ends ok without a\n"
           "                 warning prints nothing (for cron); the log is written as ever\n"
           "      --         take the arguments after it as they are (for a file name\n"
           "                 that begins with '-')\n"
           "\n"
           "Environment:\n"
           "  FD                     directory of SETUP.FD (else the current directory)\n"
           "  RA                     directory of CONFIG.RA, when the current directory has none\n"
           "  VIDEO                  console method: DOS, BIOS, INT29 or ANSI (same bytes)\n"
           "  LC_ALL, LC_CTYPE, LANG a UTF-8 locale: on a terminal, code page 437 is shown\n"
           "                         in UTF-8 (files and pipes get the classic bytes)\n"
           "  ZALVEX_DRIVE_<letter>  host directory of a DOS drive, e.g.\n"
           "                         " + platform::kDriveExample + "\n"
           "\n"
           "Exit codes:\n"
           "  0    the run ended ok\n"
           "  254  out of memory while storing entries\n"
           "  255  any other error; the message says which\n"
           "\n" +
           platform::kDocumentsSeen;
}

// ZALVEX_VERSION must be a string literal macro, as it is joined to the "\n" beside it.
std::string versionText() { return std::string("zalvex ") + ZALVEX_VERSION "\n" + platform::kLicenceLine; }

namespace {

// Owns env, so the environment is gone before runCommandLine flushes. The diagnostic callback
// keeps a reference to host, which must therefore outlive env.
int runLine(const std::vector<std::string>& argv, std::unique_ptr<platform::Env> env, support::Console& console,
            const HostOutput& host) {
    CommandLine line = parseCommandLine(argv);
    switch (line.action) {
        case CommandLine::Action::Help:
            host.out(helpText());
            return 0;
        case CommandLine::Action::Version:
            host.out(versionText());
            return 0;
        case CommandLine::Action::Refuse:
            host.err("zalvex: unknown option '" + line.refused + "'\n" + usageText() +
                     "Try 'zalvex --help' for more information.\n");
            return 255;
        case CommandLine::Action::Run:
            break;
    }
    // Goes straight to host.err, so --quiet does not hold it back.
    if (line.args.size() > 2) host.err(ignoredArgumentsNote(line.args));
    // Wrapped before the diagnostic is set, so that the callback lands on the environment
    // runProgram is given.
    if (line.dryRun) env = std::make_unique<platform::DryRunEnv>(std::move(env));
    // Console settings come before runProgram, which writes its banner before doing any real work.
    console.setQuiet(line.quiet);
    console.setHostSink(host.err);
    // Files that could not be opened or made, with their host paths, go to standard error.
    env->diagnostic = [&host](const platform::FileDiagnostic& d) { host.err(d.line() + "\n"); };
    int code = runProgram(*env, console, line.args);
    if (line.dryRun && code == 0) console.writeConsole(kDryRunEnd);
    return code;
}

}  // namespace

int runCommandLine(const std::vector<std::string>& argv, std::unique_ptr<platform::Env> env,
                   support::Console& console, const HostOutput& host) {
    const int code = runLine(argv, std::move(env), console, host);
    // Help and version pass through here too, so "--help" with a failed standard output ends with
    // 255.
    const OutputEnd end = host.flush();
    if (!end.outFailed && !end.errFailed) return code;
    if (end.outFailed && !end.errFailed) {
        host.err("zalvex: cannot write standard output: " + end.outFailure +
                 (code == 0 ? "; the run ended ok, but not all it printed was written\n"
                            : "; not all the run printed was written\n"));
        (void)host.flush();
    }
    // A failed run keeps its own code: 254 stays 254 even when output was lost.
    return code == 0 ? 255 : code;
}

}  // namespace zalvex::run
