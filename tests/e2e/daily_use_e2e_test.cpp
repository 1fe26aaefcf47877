// A sysop's daily runs: quiet runs from cron, standard output and standard
// error in order in one file, and targets left alone when nothing changed.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>

#include "kit/e2e_helpers.h"
#include "kit/mail_tree.h"
#include "kit/tree_files.h"
#include "tosser/dbx_index.h"

namespace zalvex {
namespace {

namespace fs = std::filesystem;

// Every file under `root` with its bytes, the logs with their times masked.
std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Directories are left out here: the trees are compared by their files and the bytes in
        // them.
        if (entry.is_directory()) continue;
        std::string name = fs::relative(entry.path(), root).generic_string();
        std::string bytes = kit::readFile(entry.path().string());
        // Two runs log at different moments, so the times are masked; the rest of the log and the
        // other files must agree byte for byte.
        entries[name] = name.ends_with(".LOG") ? kit::maskTimes(bytes) : bytes;
    }
    return entries;
}

struct QuietCase {
    const char* what;
    std::vector<kit::AreaFields> areas;
    std::string config;
    int exitCode;
    std::string quietOut;  // all a quiet run shows on standard output
    bool err;              // whether standard error gets lines (the same as without -q)
};

// Each case runs in a pair of equal trees, one with the option and one without. Standard error,
// exit code and files must agree; standard output of the quiet run must be exactly the warnings
// and errors.
TEST(Quiet, ShowsOnlyWarningsAndErrorsAndDoesAllElseAsWithoutIt) {
    const std::string list = "[TAGlist]\nOUTFILE C:\\UTIL\\AREAS.LST\n";
    // The flag for standard error is false for the configuration error, whose message stands on
    // standard output alone. The board warning and the target that cannot be made each add a line
    // on standard error.
    const QuietCase cases[] = {
        {"a run that ends ok", {kit::boardArea("ECHO1", 1, "One"), kit::boardArea("ECHO2", 2, "Two")}, list, 0, "",
         false},
        {"a warning",
         {kit::boardArea("ECHO1", 1, "One"), kit::boardArea("ECHO2", 1, "Same board")},
         list,
         0,
         "WARNING: Board 1 (ECHO2) already used\a\r\n",
         true},
        {"a target that cannot be made",
         {kit::boardArea("ECHO1", 1, "One")},
         "[TAGlist]\nOUTFILE C:\\NOWHERE\\AREAS.LST\n",
         255,
         "Unable to create 'C:\\NOWHERE\\AREAS.LST' : No such file or directory\r\n",
         true},
        {"an error in the configuration", {kit::boardArea("ECHO1", 1, "One")}, "[Bogus]\n", 255,
         "Error: Unknown target [BOGUS], line: 1\r\n", false},
    };
    for (const auto& c : cases) {
        for (const char* option : {"-q", "--quiet"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + option);
            // New trees for each spelling of the option, since a run leaves a list and a log
            // behind that would change what the next one finds.
            kit::MailTree loud;
            kit::MailTree quiet;
            for (kit::MailTree* tree : {&loud, &quiet}) {
                tree->areas = c.areas;
                tree->config = c.config;
            }
            auto loudRun = loud.run();
            auto quietRun = quiet.run({option});
            EXPECT_EQ(quietRun.exitCode, c.exitCode);
            EXPECT_EQ(loudRun.exitCode, c.exitCode);
            EXPECT_EQ(quietRun.out, c.quietOut);
            EXPECT_EQ(quietRun.err.empty(), !c.err) << quietRun.err;
            // The same host lines, each tree in its own directory.
            std::string err = quietRun.err;
            // Only the directory of the tree may differ in these lines. The search starts over
            // after each replacement and ends once the quiet tree's path no longer occurs.
            for (auto at = err.find(quiet.dir.path()); at != std::string::npos; at = err.find(quiet.dir.path()))
                err.replace(at, quiet.dir.path().size(), loud.dir.path());
            EXPECT_EQ(err, loudRun.err);
            // Files and log as without the option.
            EXPECT_EQ(snapshot(quiet.dir.path()), snapshot(loud.dir.path()));
            if (c.exitCode == 0) {
                // Shows that the loud run did print the closing line, so its absence from the
                // quiet output comes from the option. A failed run is not asked for it.
                EXPECT_NE(loudRun.out.find("Program ended ok"), std::string::npos);
            }
        }
    }
}

TEST(OneFileForBothOutputs, StandardOutputComesBeforeWhatFollowsOnStandardError) {
#ifdef _WIN32
    GTEST_SKIP() << "no POSIX shell to send both outputs to one file";
#else
    kit::MailTree tree;
    tree.areas = {kit::boardArea("ECHO1", 1, "One")};
    tree.config = "[TAGlist]\nOUTFILE C:\\NOWHERE\\AREAS.LST\n";
    tree.write();
    // This run keeps the two outputs apart and supplies the pieces from which the expected order
    // in the shared file is put together.
    auto apart = tree.runAsIs();
    ASSERT_EQ(apart.exitCode, 255);
    // With nothing on standard error, the comparison below would pass without saying anything
    // about order.
    ASSERT_FALSE(apart.err.empty());
    // As the cron line of the Linux notes runs it.
    const std::string both = tree.dir / "zalvex.out";
    kit::RunOptions options = tree.options();
    options.program = "/bin/sh";
    options.argv0 = "sh";
    // The shell takes the word after the command text as $0, so the program's path needs no
    // quoting inside the command. The redirections work from left to right: standard output goes
    // to the file first, then standard error joins it, and both write through the same open file.
    options.args = {"-c", "\"$0\" >>'" + both + "' 2>&1", kit::zalvexBinary()};
    auto combined = kit::run(options);
    EXPECT_EQ(combined.exitCode, 255);
    const std::string text = kit::readFile(both);
    // The banner and the lines before the failure, then the host's line,
    // then the classic message.
    const std::string last = "Unable to create 'C:\\NOWHERE\\AREAS.LST' : No such file or directory\r\n";
    // The cut below subtracts the length of this message, so it must really be the end of the
    // output.
    ASSERT_TRUE(apart.out.ends_with(last)) << apart.out;
    // The host's line has to stand between the earlier output and the classic message. Output held
    // back until the program ends would put that line at the top of the file.
    EXPECT_EQ(text, apart.out.substr(0, apart.out.size() - last.size()) + apart.err + last);
#endif
}

TEST(OneFileForBothOutputs, EachNoteFollowsItsLineInAFileAndThroughAPipe) {
#ifdef _WIN32
    GTEST_SKIP() << "no POSIX shell to send both outputs to one file";
#else
    // Every area's line outgrows the guard: a console line and a note each.
    kit::MailTree tree;
    // FORMAT repeats the comment seven times, so each area's line comes to 7 x 30 = 210 characters
    // before the closing bar.
    tree.areas = {kit::boardArea("ECHO1", 1, std::string(30, 'a')), kit::boardArea("ECHO2", 2, std::string(30, 'b')),
                  kit::boardArea("ECHO3", 3, std::string(30, 'c'))};
    tree.config = "[TAGlist]\nFORMAT #c#c#c#c#c#c#c|\nOUTFILE C:\\FD\\AREAS.LST\n";
    tree.write();
    auto apart = tree.runAsIs();
    // A truncated line is reported but does not make the run fail.
    ASSERT_EQ(apart.exitCode, 0);
    // The lines of standard output, each truncation followed by its note.
    const std::string truncated = "Internal buffer area to small, output line truncated\r\n";
    std::string expected;
    // `notesEnd` is where the first note not yet placed begins in standard error; `notes` counts
    // those already placed.
    std::size_t notes = 0, notesEnd = 0;
    for (std::size_t at = 0; at < apart.out.size();) {
        // Each piece keeps its line end. Without a further newline, find gives npos and the
        // minimum falls back to the last character: with 10 characters in all, min(npos, 9) + 1 =
        // 10, so the rest is taken whole. The loop condition rules out an empty output, for which
        // size() - 1 would wrap.
        const std::size_t end = std::min(apart.out.find('\n', at), apart.out.size() - 1) + 1;
        const std::string line = apart.out.substr(at, end - at);
        expected += line;
        if (line == truncated) {
            // If no newline is left, npos + 1 wraps to 0. The assertion on the next line relies on
            // that to report a truncation that has no note.
            const std::size_t noteEnd = apart.err.find('\n', notesEnd) + 1;
            ASSERT_NE(noteEnd, 0u) << apart.err;
            expected += apart.err.substr(notesEnd, noteEnd - notesEnd);
            notesEnd = noteEnd;
            ++notes;
        }
        at = end;
    }
    // One truncation for each of the three areas.
    ASSERT_EQ(notes, 3u) << apart.out;
    // The notes must be used up to the last byte, or standard error would hold text that
    // `expected` lacks.
    ASSERT_EQ(notesEnd, apart.err.size()) << apart.err;
    const std::string both = tree.dir / "zalvex.out";
    // The same order is asked of a file and of a pipe. In the second command the shell connects
    // standard output to the pipe before it handles 2>&1, so both outputs reach cat.
    for (const std::string& command : {"\"$0\" >>'" + both + "' 2>&1", "\"$0\" 2>&1 | cat >'" + both + "'"}) {
        SCOPED_TRACE(command);
        // Each run starts from the tree as the first run left it.
        tree.write();
        // The first command appends, so an older file would add to its text. Removing a file that
        // is not there is no error.
        fs::remove(both);
        kit::RunOptions options = tree.options();
        options.program = "/bin/sh";
        options.argv0 = "sh";
        options.args = {"-c", command, kit::zalvexBinary()};
        auto combined = kit::run(options);
        EXPECT_EQ(combined.exitCode, 0);
        EXPECT_EQ(kit::readFile(both), expected);
    }
#endif
}

// What a replacement would change (Windows has no owner id here).
struct Stamp {
    fs::file_time_type mtime;
    fs::perms mode = fs::perms::none;
    // A file put in place of another has an identity of its own, so this shows a replacement even
    // when bytes, time and mode agree.
    std::uint64_t inode = 0;
    std::uint32_t owner = 0;
    // Compares the fields one by one, so a single difference makes two stamps unequal. On Windows
    // `owner` stays 0 on both sides and has no effect.
    bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const std::string& path) {
    Stamp s;
    s.mtime = fs::last_write_time(path);
    s.mode = fs::status(path).permissions();
    s.inode = kit::fileIdentity(path);
#ifndef _WIN32
    // The word struct is needed because a function named stat exists as well and would hide the
    // type.
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    s.owner = st.st_uid;
#endif
    return s;
}

// The working directory holds the demo tree's ZALVEX.CFG, and drive C: is the tree's "c"
// directory, so FD and RA name directories inside the temporary tree.
kit::RunResult runDemo(const kit::TempDir& dir, const std::vector<std::string>& args = {}) {
    kit::RunOptions options;
    options.workDir = dir / "work";
    options.args = args;
    options.env = {{"ZALVEX_DRIVE_C", dir / "c"}, {"FD", "C:\\FD"}, {"RA", "C:\\RA"}};
    return kit::run(options);
}

TEST(UnchangedTargets, ASecondRunOverUnchangedInputsLeavesEveryTargetAlone) {
    // The demo tree: FOLDER.FD, MESSAGES.RA with MESSAGES.RDX, two lists.
    kit::TempDir dir;
    kit::copyDemoTree(dir);
    // Relative to the tree's root, so one name serves for the stamp, for reading the bytes and for
    // the messages.
    const std::vector<std::string> targets = {"c/FD/FOLDER.FD", "c/RA/MESSAGES.RA", "c/RA/MESSAGES.RDX",
                                              "c/LISTS/ECHOES.LST", "c/LISTS/BOARDS.LST"};
    // Creates the targets. The stamps are taken only after this run, because the test is about
    // what later runs do to files that exist.
    auto first = runDemo(dir);
    ASSERT_EQ(first.exitCode, 0) << first.out;
    // Times far in the past and modes of their own, which a replacement
    // would not keep exactly.
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    for (const auto& t : targets) {
        // With a time 400 days back, a target written again would stand out by its new time,
        // however quickly the runs follow each other.
        fs::last_write_time(dir / t, past);
        fs::permissions(dir / t, fs::perms(0640));
    }
    std::map<std::string, Stamp> before;
    std::map<std::string, std::string> bytes;
    for (const auto& t : targets) {
        // Taken after the time and mode were set, since those are the values the next runs have to
        // leave in place.
        before[t] = stampOf(dir / t);
        bytes[t] = dir.read(t);
    }
    // Both runs come before the check, so a touch by either of them would show in the stamps.
    auto dry = runDemo(dir, {"--dry-run"});
    auto second = runDemo(dir);
    ASSERT_EQ(second.exitCode, 0) << second.out;
    // The console and the log say what they always say.
    EXPECT_EQ(dry.out, second.out + "Dry run: nothing was written\r\n");
    // The run still reports its FD line although it replaces nothing.
    EXPECT_NE(second.out.find("FD  :"), std::string::npos) << second.out;
    for (const auto& t : targets) {
        SCOPED_TRACE(t);
        EXPECT_EQ(stampOf(dir / t), before[t]);
        EXPECT_EQ(dir.read(t), bytes[t]);
    }
    // The stamps cover the five targets only. Listing the directories also shows a file left lying
    // beside them.
    for (const char* d : {"c/FD", "c/RA", "c/LISTS"})
        for (const auto& name : dir.list(d)) EXPECT_EQ(name.find(".zalvex-"), std::string::npos) << name;

    // One list changes: only it is replaced.
    std::string config = dir.read("work/ZALVEX.CFG");
    const std::string firstLine = "FIRSTLINE Areas carried by 2:280/1";
    // Without this line in the configuration the replace below would get npos as its position and
    // throw.
    ASSERT_NE(config.find(firstLine), std::string::npos);
    config.replace(config.find(firstLine), firstLine.size(), "FIRSTLINE Areas carried by 2:280/2");
    dir.write("work/ZALVEX.CFG", config);
    auto third = runDemo(dir);
    ASSERT_EQ(third.exitCode, 0) << third.out;
    for (const auto& t : targets) {
        SCOPED_TRACE(t);
        // Only this list prints the changed first line, so the other four must keep their identity
        // and bytes.
        const bool changed = t == "c/LISTS/ECHOES.LST";
        // One comparison checks both directions. For ECHOES.LST `changed` is true and the
        // identities must differ (false == false); for FOLDER.FD they must agree (true == true).
        EXPECT_EQ(stampOf(dir / t).inode == before[t].inode, !changed);
        EXPECT_EQ(dir.read(t) == bytes[t], !changed);
    }
    EXPECT_TRUE(dir.read("c/LISTS/ECHOES.LST").starts_with("Areas carried by 2:280/2\r\n"));
}

// The log lines about changes are written before the run is known to succeed. If it then fails, a
// last line has to say that no file was changed.
TEST(TruthfulLog, AFailedRunThatLoggedChangesSaysNoFileWasChanged) {
    struct Case {
        const char* what;
        std::string config;
        int exitCode;
        // Compared with the whole log, so a line too many fails the test as much as a missing one.
        std::vector<std::string> lines;  // the run's log lines
    };
    const std::string added = "FD  : Added   ECHO1 - One";
    // The first two cases log the same new folder file and added area. They part at the list: its
    // directory is missing in the first, which therefore ends with the extra line, while the
    // second goes on to its statistics. The third fails in the same way without [FrontDoor], so no
    // change was logged before it.
    const Case cases[] = {
        {"a list in a missing directory", "[FrontDoor]\n[TAGlist]\nOUTFILE C:\\NOWHERE\\AREAS.LST\n", 255,
         {"Unable to open 'FOLDER.FD' : No such file or directory", "Creating new FOLDER.FD", added,
          "Unable to create 'C:\\NOWHERE\\AREAS.LST' : No such file or directory", run::kNoFileChanged}},
        // A run that changed its files never says so.
        {"a run that ends ok", "[FrontDoor]\n[TAGlist]\nOUTFILE C:\\UTIL\\AREAS.LST\n", 0,
         {"Unable to open 'FOLDER.FD' : No such file or directory", "Creating new FOLDER.FD", added,
          "FD  :   1 areas added", "TAG0:   1 areas written (C:\\UTIL\\AREAS.LST)"}},
        // Nothing was logged as changed: nothing to take back.
        {"a failure before any change was logged", "[TAGlist]\nOUTFILE C:\\NOWHERE\\AREAS.LST\n", 255,
         {"Unable to create 'C:\\NOWHERE\\AREAS.LST' : No such file or directory"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a tree without a log, so the file read at the end holds the lines of this
        // run alone.
        kit::MailTree tree;
        tree.echomail.logFile = "C:\\FD\\ECHO.LOG";
        tree.areas = {kit::boardArea("ECHO1", 1, "One")};
        tree.config = c.config;
        auto r = tree.run();
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        EXPECT_EQ(kit::maskTimes(kit::readFile(tree.c("FD\\ECHO.LOG"))), kit::logOf(c.lines));
    }
}

#ifndef _WIN32
// The canonical form of a directory, as standard error shows the current one.
std::string canonical(const std::string& dir) { return fs::canonical(dir).string(); }
#endif

TEST(HostHints, StandardErrorSaysWhereItLookedAndWhatToSet) {
#ifdef _WIN32
    GTEST_SKIP() << "the host's error texts and separators here are POSIX's";
#else
    struct Case {
        const char* what;
        // Changes the tree's description before write() puts it on disk, so a changed
        // configuration or area list reaches the files.
        std::function<void(kit::MailTree&)> setUp;
        std::string lastOut;  // the console's last line
        std::string err;      // <work> and <c> stand for the tree's directories
        // A length in bytes to which the index is cut after the tree is written; 0 leaves it
        // whole.
        std::uintmax_t cutIndexTo = 0;
    };
    // The hint to set a variable appears only where that variable is missing. With FD set to a
    // wrong directory, the two places that were searched are named instead and no hint follows.
    const Case cases[] = {
        {"FD not set", [](kit::MailTree& t) { t.env.erase("FD"); },
         "Unable to open 'SETUP.FD' : No such file or directory\r\n",
         "zalvex: cannot open 'SETUP.FD' (<work>/SETUP.FD): No such file or directory\n"
         "zalvex: FD is not set, so SETUP.FD was looked for in the current directory only; set FD to the "
         "mailer's directory, for example FD='C:\\FD'\n"},
        {"FD set to a host path in lower case", [](kit::MailTree& t) { t.env["FD"] = t.dir / "c/nowhere"; },
         "Unable to open 'SETUP.FD' : No such file or directory\r\n",
         "zalvex: cannot open '<c>/nowhere\\SETUP.FD' (<c>/nowhere/SETUP.FD): No such file or directory\n"
         "zalvex: cannot open 'SETUP.FD' (<work>/SETUP.FD): No such file or directory\n"},
        {"RA not set", [](kit::MailTree& t) { t.config = "[RemoteAccess]\n"; },
         "Unable to open 'CONFIG.RA' : No such file or directory\r\n",
         "zalvex: cannot open 'CONFIG.RA' (<work>/CONFIG.RA): No such file or directory\n"
         "zalvex: RA is not set, so CONFIG.RA was looked for in the current directory only; set RA to the "
         "BBS's directory, for example RA='C:\\RA'\n"},
        {"a header not found", [](kit::MailTree& t) { t.config = "[TAGlist]\nHEADER head.txt\n"; },
         "Error: Unable to locate 'HEAD.TXT', line: 2\r\n",
         "zalvex: HEADER or FOOTER 'HEAD.TXT' was looked for as '<work>/HEAD.TXT' (a name without a directory is "
         "taken from the current directory): no such file\n"},
        {"a footer on a drive not mapped", [](kit::MailTree& t) { t.config = "[TAGlist]\nFOOTER D:\\FOOT.TXT\n"; },
         "Error: Unable to locate 'D:\\FOOT.TXT', line: 2\r\n",
         "zalvex: HEADER or FOOTER 'D:\\FOOT.TXT' was looked for nowhere: drive D: is not mapped (set "
         "ZALVEX_DRIVE_D): no such file\n"},
        {"a damaged index header", [](kit::MailTree&) {},
         "--- Fatal DBX error at 0 ---",
         "zalvex: damaged index 'C:\\FD\\AREAFILE.FDX' (<c>/FD/AREAFILE.FDX): the fault lies in its header "
         "(offset 0), or the file could not be read; let the tosser rebuild AREAFILE.FDX (or restore both area "
         "files)\n",
         100},
        {"a board used twice", [](kit::MailTree& t) { t.areas.push_back(kit::boardArea("ECHO2", 1, "Two")); },
         "Program ended ok\r\n",
         "zalvex: board 1 is used by ECHO1 and by ECHO2: the folder and message area of board 1 are filled from "
         "ECHO2, the later by name; the area lists show both. Give one of them another board in the tosser\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit::MailTree tree;
        tree.areas = {kit::boardArea("ECHO1", 1, "One")};
        tree.config = "\n";
        c.setUp(tree);
        tree.write();
        // Must stand between write(), which makes the index, and the run that is to find it too
        // short.
        if (c.cutIndexTo != 0) fs::resize_file(tree.c("FD\\AREAFILE.FDX"), c.cutIndexTo);
        auto r = tree.runAsIs();
        EXPECT_TRUE(r.out.ends_with(c.lastOut)) << r.out;
        std::string err = c.err;
        // The first pair is spelled out because the element type of the braced list is deduced
        // from it; the plain braces of the second could not supply one.
        for (const auto& [mark, path] : {std::pair<std::string, std::string> {"<work>", canonical(tree.workDir())},
                                         {"<c>", tree.dir / "c"}})
            for (auto at = err.find(mark); at != std::string::npos; at = err.find(mark, at + path.size()))
                err.replace(at, mark.size(), path);
        // The whole of standard error is compared, so a hint that does not belong to the case
        // fails it too.
        EXPECT_EQ(r.err, err);
    }
#endif
}

TEST(HostHints, ADamagedIndexBlockIsNamedByFileAndOffset) {
    kit::MailTree tree;
    // Names from AREA100 to AREA139, 40 areas in all, give the index blocks behind its header for
    // the damage to hit.
    for (int i = 0; i < 40; ++i) tree.areas.push_back(kit::boardArea("AREA" + std::to_string(100 + i), 0, "x"));
    tree.config = "\n";
    tree.write();
    // Every block after the header holds more than a block can.
    std::string index = kit::readFile(tree.c("FD\\AREAFILE.FDX"));
    // Without bytes behind the header the loop below would damage nothing.
    ASSERT_GT(index.size(), tosser::kDbxHeaderSize);
    // Starting behind the header leaves the header itself intact, so the fault is met in a block
    // and the reported offset is not 0.
    for (std::size_t i = tosser::kDbxHeaderSize; i < index.size(); ++i) index[i] = '\xFF';
    kit::writeFile(tree.c("FD\\AREAFILE.FDX"), index);
    auto r = tree.runAsIs();
    EXPECT_EQ(r.exitCode, 255);
    const std::string lead = "--- Fatal DBX error at ";
    auto at = r.out.rfind(lead);
    ASSERT_NE(at, std::string::npos) << r.out;
    // Takes the digits between the lead and the closing " ---", which is 4 characters long and
    // ends the output. For an offset of 1024, "1024 ---" follows the lead: 8 - 4 = 4 characters,
    // "1024".
    const std::string offset = r.out.substr(at + lead.size(), r.out.size() - at - lead.size() - 4);
    EXPECT_NE(offset, "0");
    // Standard error must name the same offset as the console, along with the DOS name and the
    // host path of the index.
    EXPECT_EQ(r.err, "zalvex: damaged index 'C:\\FD\\AREAFILE.FDX' (" + tree.c("FD\\AREAFILE.FDX") +
                         "): the fault lies in the block at offset " + offset +
                         "; let the tosser rebuild AREAFILE.FDX (or restore both area files)\n");
}

TEST(DryRun, ALogWithoutANameFailsAsInTheRealRun) {
    kit::MailTree tree;
    tree.areas = {kit::boardArea("ECHO1", 1, "One")};
    tree.config = "\n";  // the log is on: neither ECHOMAIL.RV nor SETUP.FD names one
    // The mailer's log is the fallback when the tosser names none, so both names have to be empty
    // to leave the run without one.
    tree.echomail.logFile.clear();
    tree.setup.mailerLogFile.clear();
    tree.write();
    auto real = tree.runAsIs();
    auto dry = tree.runAsIs({"--dry-run"});
    // A log that cannot be opened is reported, but the run goes on and ends with 0.
    EXPECT_EQ(real.exitCode, 0);
    EXPECT_NE(real.out.find("Unable to open '' : No such file or directory\r\n"), std::string::npos) << real.out;
    EXPECT_EQ(dry.out, real.out + "Dry run: nothing was written\r\n");
    // Makes sure the real run said something, so that the comparison below is not between two
    // empty texts.
    EXPECT_FALSE(real.err.empty());
    EXPECT_EQ(dry.err, real.err);
}

}  // namespace
}  // namespace zalvex
