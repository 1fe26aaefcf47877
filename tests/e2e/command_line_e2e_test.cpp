// The command line of the built program: help, version, refused options,
// and dry runs that print what the real run prints and change no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "kit/e2e_helpers.h"
#include "kit/mail_tree.h"
#include "kit/tree_files.h"
#include "run/command_line.h"

namespace zalvex {
namespace {

namespace fs = std::filesystem;

const std::string kDryRunEnd = run::kDryRunEnd;
// Standard error beside the demo tree's board warning.
const std::string kBoardNote =
    "zalvex: board 3 is used by DOS.GAMES and by DUPE.BOARD: the folder and message area of board 3 are filled "
    "from DUPE.BOARD, the later by name; the area lists show both. Give one of them another board in the tosser\n";

// Every file and directory under `root` with its bytes ("<dir>" for a directory).
std::map<std::string, std::string> snapshot(const std::string& root) {
    // Names are taken relative to `root` and with forward slashes, so a key reads the same on each
    // system and in each tree, for example "c/FD/RAVELIN.LOG". The map sorts by name, which makes
    // the order of the directory walk irrelevant when two snapshots are compared.
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(entry.path(), root).generic_string();
        // A directory gets a marker in place of bytes, so a directory that appears or vanishes
        // also changes the snapshot. An empty file has "" and is not mistaken for one.
        entries[name] = entry.is_directory() ? "<dir>" : kit::readFile(entry.path().string());
    }
    return entries;
}

// Runs the program in the tree's "work" directory, with drive C: mapped to the tree's "c"
// directory. FD and RA are DOS paths on that drive, so two copies of the tree get the same
// arguments and settings and differ only in their host directories.
kit::RunResult runIn(const kit::TempDir& dir, const std::vector<std::string>& args) {
    kit::RunOptions options;
    options.workDir = dir / "work";
    options.args = args;
    options.env = {{"ZALVEX_DRIVE_C", dir / "c"}, {"FD", "C:\\FD"}, {"RA", "C:\\RA"}};
    return kit::run(options);
}

// A copy of the demo tree: FrontDoor, RemoteAccess, two lists with first
// line, header, ORDER, KEEP, groups and a board used twice.
struct DemoCopy {
    // Declared in the struct so that each DemoCopy has a directory of its own, which the
    // constructor then fills; a run in one copy cannot disturb another.
    kit::TempDir dir;
    DemoCopy() { kit::copyDemoTree(dir); }
};

// Two equal trees are needed because a real run changes its tree: the dry run works on one, the
// real run on the other, and the outputs are compared.
TEST(DryRun, PrintsWhatTheRealRunPrintsAndChangesNoFile) {
    DemoCopy dry;
    DemoCopy real;
    // The first round creates the lists and the log; the second finds them.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // Taken right before the dry run. Comparing the whole map afterwards catches a file that
        // was added, removed or altered, including the log.
        auto before = snapshot(dry.dir.path());
        auto dryRun = runIn(dry.dir, {"--dry-run"});
        EXPECT_EQ(snapshot(dry.dir.path()), before);
        auto realRun = runIn(real.dir, {});
        ASSERT_EQ(realRun.exitCode, 0) << realRun.out;
        EXPECT_EQ(dryRun.exitCode, 0);
        // The closing line is the one difference allowed on standard output; the rest must match
        // byte for byte.
        EXPECT_EQ(dryRun.out, realRun.out + kDryRunEnd);
        // Files looked for in vain on the way (CONFIG.RA here, the log in the
        // first round) are no failures: standard error has only the word
        // beside the board warning.
        EXPECT_EQ(realRun.err, kBoardNote);
        EXPECT_EQ(dryRun.err, kBoardNote);
        EXPECT_NE(realRun.out.find("TAG0:   7 areas written"), std::string::npos) << realRun.out;
        // The dry tree catches up, so the next round starts from the same files.
        ASSERT_EQ(runIn(dry.dir, {}).out, realRun.out);
        // With the log now in place, the dry run of round two meets an existing log, which the
        // snapshot check then shows to be unchanged.
        EXPECT_EQ(snapshot(dry.dir.path()).count("c/FD/RAVELIN.LOG"), 1u);
    }
}

// Each case damages two fresh copies in the same way, then runs one dry and one for real. Both
// must end with 255 and print the same, so the closing line of a dry run is absent after a
// failure.
TEST(DryRun, AFailedRunFailsAlikeWithoutTheDryRunLine) {
    struct Case {
        const char* what;
        std::function<void(kit::TempDir&)> damage;
        // Compared with the end of standard output only; the banner and any earlier lines are
        // covered by comparing the two runs with each other.
        std::string expected;
        std::string err;  // <tree> stands for the tree's directory
    };
    // fs::remove takes a directory only when it is empty, so .gitkeep goes before LISTS. The board
    // warning is expected in the first case alone: the other two end over the configuration,
    // before it is given.
    const Case cases[] = {
        {"list directory missing", [](kit::TempDir& d) { fs::remove(d / "c/LISTS/.gitkeep"); fs::remove(d / "c/LISTS"); },
         "Unable to create 'C:\\LISTS\\ECHOES.LST' : No such file or directory\r\n",
         kBoardNote + "zalvex: cannot create a temporary file beside 'C:\\LISTS\\ECHOES.LST' "
         "(<tree>/c/LISTS/ECHOES.LST): No such file or directory\n"},
        {"header missing", [](kit::TempDir& d) { fs::remove(d / "work/HEADER.TXT"); },
         "Error: Unable to locate 'HEADER.TXT', line: 24\r\n",
         "zalvex: HEADER or FOOTER 'HEADER.TXT' was looked for as '<tree>/work/HEADER.TXT' (a name without a "
         "directory is taken from the current directory): no such file\n"},
        {"configuration missing", [](kit::TempDir& d) { fs::remove(d / "work/ZALVEX.CFG"); },
         "Unable to open 'ZALVEX.CFG' : No such file or directory\r\n",
         "zalvex: cannot open 'ZALVEX.CFG' (<tree>/work/ZALVEX.CFG): No such file or directory\n"
         "zalvex: cannot open 'C:\\FD\\ZALVEX.CFG' (<tree>/c/FD/ZALVEX.CFG): No such file or directory\n"},
    };
    // The working directory is shown as the system names it.
    auto errOf = [](const Case& c, const kit::TempDir& d) {
        std::string err = c.err;
        auto put = [&err](const std::string& mark, const std::string& path) {
            // The search goes on behind the inserted path, so text that came from the path is not
            // searched again.
            for (auto at = err.find(mark); at != std::string::npos; at = err.find(mark, at + path.size()))
                err.replace(at, mark.size(), path);
        };
        // The longer mark goes first. "<tree>" is its beginning, so the other order would turn
        // "<tree>/work/HEADER.TXT" into the plain path and leave no "<tree>/work" to receive the
        // canonical one.
        put("<tree>/work", fs::canonical(d / "work").string());
        put("<tree>", d.path());
        return err;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DemoCopy dry;
        DemoCopy real;
        c.damage(dry.dir);
        c.damage(real.dir);
        // Taken after the damage, so the comparison shows what the dry run did and not what the
        // case removed.
        auto before = snapshot(dry.dir.path());
        auto dryRun = runIn(dry.dir, {"--dry-run"});
        EXPECT_EQ(snapshot(dry.dir.path()), before);
        auto realRun = runIn(real.dir, {});
        EXPECT_EQ(realRun.exitCode, 255);
        EXPECT_EQ(dryRun.exitCode, 255);
        EXPECT_EQ(dryRun.out, realRun.out);
        EXPECT_TRUE(dryRun.out.ends_with(c.expected)) << dryRun.out;
#ifdef _WIN32
        // The host's texts and separators differ from POSIX's: the dry run
        // says what the real run says.
        (void)errOf;
        // The two trees lie in different directories, so each one's path is turned into the same
        // mark before the texts are compared.
        auto inTree = [](std::string err, const kit::TempDir& d) {
            for (auto at = err.find(d.path()); at != std::string::npos; at = err.find(d.path(), at))
                err.replace(at, d.path().size(), "<tree>");
            return err;
        };
        EXPECT_EQ(inTree(dryRun.err, dry.dir), inTree(realRun.err, real.dir));
#else
        EXPECT_EQ(realRun.err, errOf(c, real.dir));
        EXPECT_EQ(dryRun.err, errOf(c, dry.dir));
#endif
    }
}

TEST(DryRun, NeitherCreatesNorAppendsTheLog) {
    kit::MailTree tree;
    // Two areas on board 1 bring a warning, which gives the run something to log.
    tree.areas = {kit::boardArea("ECHO1", 1, "Test area"), kit::boardArea("ECHO2", 1, "Same board")};
    tree.config = "\n";
    auto first = tree.run({"--dry-run"});
    EXPECT_EQ(first.out, kit::completed("WARNING: Board 1 (ECHO2) already used\a\r\n", "") + kDryRunEnd);
    EXPECT_FALSE(fs::exists(tree.c("FD\\ECHO.LOG")));
    kit::writeFile(tree.c("FD\\ECHO.LOG"), "earlier lines\r\n");
    // The log exists this time. The same output as before and the same bytes in the log show that
    // its presence changes neither the console nor the file.
    auto second = tree.runAsIs({"--dry-run"});
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(kit::readFile(tree.c("FD\\ECHO.LOG")), "earlier lines\r\n");
}

TEST(CommandLineOptions, TheConfigurationNameIsTheFirstArgumentThatIsNoOption) {
    kit::MailTree tree;
    tree.areas = {kit::boardArea("ECHO1", 1, "Test area")};
    // The default configuration defines no list, so a TAG0 line can only come from MY.CFG: it
    // proves which file was read.
    tree.config = "; no sections\n";
    tree.write();
    kit::writeFile(tree.workDir() + "/MY.CFG", "[TAGlist]\r\nOUTFILE C:\\UTIL\\MY.LST\r\n");
    const std::string listed = kit::completed("", "TAG0:   1 areas written (C:\\UTIL\\MY.LST)\r\n");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // The option counts before and after the file name. Behind "--" it is a file name instead, so
    // that run is no dry run and fails to find its configuration.
    const Case cases[] = {
        {{"--dry-run", "MY.CFG"}, listed + kDryRunEnd},
        {{"MY.CFG", "--dry-run", "ignored"}, listed + kDryRunEnd},
        {{"--", "--dry-run"}, kit::kBanner + "Unable to open '--dry-run' : No such file or directory\r\n"},
    };
    for (const auto& c : cases) {
        auto r = tree.runAsIs(c.args);
        EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.args);
        EXPECT_FALSE(fs::exists(tree.c("UTIL\\MY.LST")));
    }
    // What follows the configuration file is named once; the run goes on.
    auto extra = tree.runAsIs({"--dry-run", "MY.CFG", "ignored", "--", "-x"});
    EXPECT_EQ(extra.exitCode, 0);
    EXPECT_EQ(extra.out, listed + kDryRunEnd);
    EXPECT_EQ(extra.err, "zalvex: arguments after the configuration file 'MY.CFG' are ignored: 'ignored' '-x'\n");
    // The counterpart to the dry runs: without the option the same configuration does write the
    // list, so its absence above was the option's doing.
    auto r = tree.runAsIs({"MY.CFG"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, listed);
    EXPECT_EQ(kit::readFile(tree.c("UTIL\\MY.LST")), "ECHO1 - Test area\r\n");
}

TEST(CommandLineOptions, HelpVersionAndRefusalRunNothing) {
    kit::MailTree tree;
    // A list is configured, so a run that went ahead by mistake would have something to write.
    tree.config = "[TAGlist]\n";
    tree.write();
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
        std::string err;
    };
    const std::string refusal =
        "zalvex: unknown option '--bogus'\n" + run::usageText() + "Try 'zalvex --help' for more information.\n";
#ifdef _WIN32
    const std::string version = "zalvex 1.10\nMIT licence: see LICENSE.TXT beside zalvex.exe\n";
#else
    const std::string version = "zalvex 1.10\nMIT licence: see LICENSE (installed: copyright in /usr/share/doc/zalvex or /usr/local/share/doc/zalvex)\n";
#endif
    auto refused = [](const std::string& word) {
        return "zalvex: unknown option '" + word + "'\n" + run::usageText() + "Try 'zalvex --help' for more information.\n";
    };
    // A refusal goes to standard error and leaves standard output empty; help does the reverse. An
    // unknown option is refused even when a help option follows it, as in "-?" before "/?". A lone
    // "-" is refused too, also behind the configuration name.
    const Case cases[] = {
        {{"--help"}, 0, run::helpText(), ""},
        {{"-h", "ZALVEX.CFG"}, 0, run::helpText(), ""},
        {{"/?"}, 0, run::helpText(), ""},
        {{"-v"}, 255, "", refused("-v")},
        {{"ZALVEX.CFG", "-"}, 255, "", refused("-")},
        {{"-?", "/?"}, 255, "", refused("-?")},
        {{"--version"}, 0, version, ""},
        {{"--bogus"}, 255, "", refusal},
        {{"--dry-run", "--bogus", "--help"}, 255, "", refusal},
    };
    for (const auto& c : cases) {
        auto r = tree.runAsIs(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    // The exact listing shows that neither a log nor a folder file was added to the tree's own
    // four files.
    EXPECT_EQ(tree.dir.list("c/FD"),
              (std::vector<std::string> {"AREAFILE.FD", "AREAFILE.FDX", "ECHOMAIL.RV", "SETUP.FD"}));
    EXPECT_EQ(tree.dir.list("c/UTIL"), std::vector<std::string> {});
}

}  // namespace
}  // namespace zalvex
