/*
 * Checks against tables of cases how command line words become an action, switches and remaining
 * arguments, what the help, version and note texts say, and which exit code results when output is
 * lost. The parser and the text functions are called directly. Only the last test goes through
 * runCommandLine, with lambdas in place of the host's output, so a failing stream is simulated by
 * what the flush callback returns.
 */
#include <gtest/gtest.h>

#include "run/command_line.h"

namespace zalvex::run {
namespace {

using Action = CommandLine::Action;
using Args = std::vector<std::string>;

// The rows fix a precedence: a refused word beats help, help beats version and version beats a
// run, in whatever order the words stand. The first word refused is the one reported, so
// '--dry-run=yes --x' gives '--dry-run=yes'. The program's own name stays at the front of args.
TEST(CommandLine, OptionsAreTakenOutAndTheRestKeepsItsOrder) {
    struct Case {
        Args argv;
        Action action;
        bool dryRun;
        Args args;
        std::string refused;
        bool quiet = false;
    };
    // After '--' no word is an option any more. In 'zalvex --dry-run -- --dry-run' the first
    // switch sets dryRun, '--' itself is dropped and the second --dry-run stays in args as a plain
    // argument.
    const Case cases[] = {
        {{"zalvex"}, Action::Run, false, {"zalvex"}, ""},
        {{"zalvex", "MY.CFG", "extra"}, Action::Run, false, {"zalvex", "MY.CFG", "extra"}, ""},
        {{"zalvex", "--dry-run", "MY.CFG"}, Action::Run, true, {"zalvex", "MY.CFG"}, ""},
        {{"zalvex", "MY.CFG", "--dry-run"}, Action::Run, true, {"zalvex", "MY.CFG"}, ""},
        {{"zalvex", "--help"}, Action::Help, false, {"zalvex"}, ""},
        {{"zalvex", "MY.CFG", "-h"}, Action::Help, false, {"zalvex", "MY.CFG"}, ""},
        {{"zalvex", "--version"}, Action::Version, false, {"zalvex"}, ""},
        {{"zalvex", "--version", "--help"}, Action::Help, false, {"zalvex"}, ""},
        {{"zalvex", "--help", "--bogus"}, Action::Refuse, false, {"zalvex"}, "--bogus"},
        {{"zalvex", "--dry-run=yes", "--x"}, Action::Refuse, false, {"zalvex"}, "--dry-run=yes"},
        {{"zalvex", "--", "--help", "-h"}, Action::Run, false, {"zalvex", "--help", "-h"}, ""},
        {{"zalvex", "--dry-run", "--", "--dry-run"}, Action::Run, true, {"zalvex", "--dry-run"}, ""},
        {{"zalvex", "-q"}, Action::Run, false, {"zalvex"}, "", true},
        {{"zalvex", "MY.CFG", "--quiet"}, Action::Run, false, {"zalvex", "MY.CFG"}, "", true},
        {{"zalvex", "--quiet", "--dry-run"}, Action::Run, true, {"zalvex"}, "", true},
        {{"zalvex", "--", "-q"}, Action::Run, false, {"zalvex", "-q"}, ""},
        {{"zalvex", "--quiet=yes"}, Action::Refuse, false, {"zalvex"}, "--quiet=yes"},
        // Any other word that begins with '-' is an option this program has
        // not; "--" lets such a file name through. "/?" is the DOS help.
        {{"zalvex", "-v"}, Action::Refuse, false, {"zalvex"}, "-v"},
        {{"zalvex", "MY.CFG", "-x", "-"}, Action::Refuse, false, {"zalvex", "MY.CFG"}, "-x"},
        {{"zalvex", "-"}, Action::Refuse, false, {"zalvex"}, "-"},
        {{"zalvex", "-help", "--help"}, Action::Refuse, false, {"zalvex"}, "-help"},
        {{"zalvex", "--", "-x", "-", "/?"}, Action::Run, false, {"zalvex", "-x", "-", "/?"}, ""},
        {{"zalvex", "/?"}, Action::Help, false, {"zalvex"}, ""},
        {{"zalvex", "MY.CFG", "/?", "--version"}, Action::Help, false, {"zalvex", "MY.CFG"}, ""},
        {{"zalvex", "/h"}, Action::Run, false, {"zalvex", "/h"}, ""},
    };
    for (const auto& c : cases) {
        CommandLine line = parseCommandLine(c.argv);
        // EXPECT_EQ lets the loop go on after a mismatch, so each check carries the row's argv to
        // show which case failed.
        std::string shown = ::testing::PrintToString(c.argv);
        EXPECT_EQ(line.action, c.action) << shown;
        EXPECT_EQ(line.dryRun, c.dryRun) << shown;
        EXPECT_EQ(line.args, c.args) << shown;
        EXPECT_EQ(line.refused, c.refused) << shown;
        EXPECT_EQ(line.quiet, c.quiet) << shown;
    }
}

TEST(CommandLine, HelpNamesEveryOptionVariableAndExitCode) {
    const std::string help = helpText();
    // The usage text is shared: it opens the help and also follows the message about an unknown
    // option.
    EXPECT_TRUE(help.starts_with(usageText()));
    // The blanks around the exit codes keep a digit of a longer number from matching: '  0 ' is
    // not found in '  10 '.
    for (const char* word : {"--help", "-h", "--version", "--dry-run", "--quiet", "-q,", "FD ", "RA ", "VIDEO", "ZALVEX_DRIVE_<letter>", "LC_ALL", "UTF-8",
                             "  0 ", "  254 ", "  255 "})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    // The version, then the licence and where its text lies.
    EXPECT_TRUE(versionText().starts_with("zalvex 1.10\nMIT licence: see LICENSE")) << versionText();
}

// Help and hints speak the host's words: its documents, and how a
// variable is set at its prompt.
TEST(CommandLine, HelpNamesTheDocumentsOfTheHostsPackage) {
    const std::string help = helpText();
#ifdef _WIN32
    for (const char* word : {"README.md beside zalvex.exe", "docs\\windows.md", "docs\\messages.md",
                             "docs\\configuration.md", "set ZALVEX_DRIVE_C=C:\\DOSBOX\\C"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    for (const char* word : {"zalvex(1)", "/usr/", "/home/"}) EXPECT_EQ(help.find(word), std::string::npos) << word;
#else
    for (const char* word : {"zalvex(1)", "/usr/share/doc/zalvex", "docs/messages.md", "ZALVEX_DRIVE_C=/home/bbs/dos/c"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
#endif
}

TEST(CommandLine, ArgumentsAfterTheConfigurationFileAreNamedInOneLine) {
    // The first two elements, program and configuration file, are not among the ignored ones. The
    // quotes show 'a b' as one argument, not two.
    EXPECT_EQ(ignoredArgumentsNote({"zalvex", "MY.CFG", "extra"}),
              "zalvex: arguments after the configuration file 'MY.CFG' are ignored: 'extra'\n");
    EXPECT_EQ(ignoredArgumentsNote({"zalvex", "MY.CFG", "a b", "-x"}),
              "zalvex: arguments after the configuration file 'MY.CFG' are ignored: 'a b' '-x'\n");
}

TEST(CommandLine, OutputThatCouldNotBeWrittenIsAFailure) {
    struct Case {
        const char* what;
        Args argv;
        // In the rows' order: standard output failed, standard error failed, the host's reason.
        OutputEnd end;
        int code;
        std::string err;  // what standard error got
    };
    const std::string usage = "zalvex: unknown option '--x'\n" + usageText() + "Try 'zalvex --help' for more information.\n";
    // Either stream failing makes the exit code 255, even where the action itself went well. The
    // reason is printed only while standard error still works, and its ending tells a run that
    // ended ok from one that had already failed.
    const Case cases[] = {
        {"all written", {"zalvex", "--version"}, {}, 0, ""},
        {"standard output failed", {"zalvex", "--version"}, {true, false, "No space left on device"}, 255,
         "zalvex: cannot write standard output: No space left on device; the run ended ok, but not all it printed "
         "was written\n"},
        {"standard output failed in a failed run", {"zalvex", "--x"}, {true, false, "Broken pipe"}, 255,
         usage + "zalvex: cannot write standard output: Broken pipe; not all the run printed was written\n"},
        {"standard error failed: nothing to say it on", {"zalvex", "--help"}, {false, true, ""}, 255, ""},
        {"both failed", {"zalvex", "--help"}, {true, true, "Bad file descriptor"}, 255, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string err;
        int flushes = 0;
        support::Console console {[](std::string_view) {}};
        // The flush callback gives the same answer each time. When only standard output failed,
        // the line reporting it needs a second flush, whose repeated failure must not bring a
        // second report; in the other rows one flush is all.
        HostOutput host {[](std::string_view) {}, [&err](std::string_view t) { err.append(t); },
                         [&] {
                             ++flushes;
                             return c.end;
                         }};
        EXPECT_EQ(runCommandLine(c.argv, nullptr, console, host), c.code);
        EXPECT_EQ(err, c.err);
        // The line about standard output is written out too.
        EXPECT_EQ(flushes, c.err.find("standard output") != std::string::npos ? 2 : 1);
    }
}

}  // namespace
}  // namespace zalvex::run
