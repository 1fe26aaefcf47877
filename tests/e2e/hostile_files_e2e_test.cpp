// Whole runs on trees a careless sysop or an attacker made: targets that are
// directories, devices, FIFOs, links or the run's own inputs, a damaged area
// file, paths that try to leave their drive, files held by another program.
// Nothing may be lost or widened, and no run may claim a success it had not.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "kit/e2e_helpers.h"
#include "kit/bbs_files.h"
#include "kit/folder_files.h"
#include "kit/mail_tree.h"
#include "platform/env.h"

namespace zalvex {
namespace {

namespace fs = std::filesystem;

// A tree with FOLDER.FD and two lists over a few areas.
struct Tree {
    kit::MailTree tree;

    explicit Tree(const std::string& lists = "[TAGlist]\nOUTFILE C:\\UTIL\\AREAS.LST\n") {
        tree.areas = {kit::boardArea("ALPHA", 1, "First"), kit::dirArea("BETA", "C:\\MSG\\BETA\\", "Second"),
                      kit::boardArea("GAMMA", 3, "Third")};
        tree.config = kit::dosText("[FrontDoor]\n" + lists);
        tree.dir.makeDir("c/UTIL");
        tree.dir.makeDir("c/LISTS");
        tree.write();
        tree.dir.write("c/FD/FOLDER.FD", std::string());
    }

    // Every regular file of the tree (the log aside, which records the
    // failure) with its bytes.
    std::map<std::string, std::string> files() const { return kit::filesBelow(tree.dir.path(), "ECHO.LOG", false); }
};

using kit::lastLine;

// A target that may not be written fails the run before any target is
// replaced: every file as it was, and standard error says why.
TEST(HostileTargets, ATargetThatCannotBeReplacedSafelyChangesNothing) {
    struct Case {
        const char* what;
        std::string lists;     // the [TAGlist] sections
        std::string console;   // the last console line
        std::string reason;    // on standard error
    };
    const Case cases[] = {
        {"an existing directory", "[TAGlist]\nOUTFILE C:\\LISTS\\\n", "Unable to create 'C:\\LISTS\\' : Access denied",
         "is a directory"},
        {"the drive's root", "[TAGlist]\nOUTFILE C:\\\n", "Unable to create 'C:\\' : Access denied", "is a directory"},
        {"a directory named without its backslash", "[TAGlist]\nOUTFILE C:\\LISTS\n",
         "Unable to create 'C:\\LISTS' : Access denied", "is a directory"},
        {"the area file", "[TAGlist]\nOUTFILE C:\\FD\\AREAFILE.FD\n",
         "Unable to create 'C:\\FD\\AREAFILE.FD' : Access denied", "is also an input of this run"},
        {"the index, another spelling", "[TAGlist]\nOUTFILE c:/fd/areafile.fdx\n",
         "Unable to create 'c:/fd/areafile.fdx' : Access denied", "is also an input of this run"},
        {"SETUP.FD", "[TAGlist]\nOUTFILE C:\\FD\\SETUP.FD\n", "Unable to create 'C:\\FD\\SETUP.FD' : Access denied",
         "is also an input of this run"},
        {"ECHOMAIL.RV", "[TAGlist]\nOUTFILE C:\\FD\\ECHOMAIL.RV\n",
         "Unable to create 'C:\\FD\\ECHOMAIL.RV' : Access denied", "is also an input of this run"},
        {"the configuration", "[TAGlist]\nOUTFILE ZALVEX.CFG\n", "Unable to create 'ZALVEX.CFG' : Access denied",
         "is also an input of this run"},
        {"the log", "[TAGlist]\nOUTFILE C:\\FD\\ECHO.LOG\n", "Unable to create 'C:\\FD\\ECHO.LOG' : Access denied",
         "is also an input of this run"},
        {"a header of a list", "[TAGlist]\nOUTFILE C:\\UTIL\\A.LST\nHEADER C:\\UTIL\\HEAD.TXT\n",
         "Unable to create 'C:\\UTIL\\A.LST' : Access denied", ""},
        {"FOLDER.FD", "[TAGlist]\nOUTFILE C:\\FD\\FOLDER.FD\n", "Unable to create 'C:\\FD\\FOLDER.FD' : Access denied",
         "is also the target 'FOLDER.FD'"},
        {"two lists on one new file, case aside",
         "[TAGlist]\nOUTFILE C:\\UTIL\\A.LST\n[TAGlist]\nOUTFILE c:/util/a.lst\n",
         "Unable to create 'c:/util/a.lst' : Access denied", "is also the target 'C:\\UTIL\\A.LST'"},
        {"two lists on one existing file", "[TAGlist]\nOUTFILE C:\\UTIL\\OLD.LST\n[TAGlist]\nOUTFILE C:\\UTIL\\OLD.LST\n",
         "Unable to create 'C:\\UTIL\\OLD.LST' : Access denied", "is also the target"},
#ifndef _WIN32
        {"a FIFO", "[TAGlist]\nOUTFILE C:\\UTIL\\FIFO.LST\n", "Unable to create 'C:\\UTIL\\FIFO.LST' : Access denied",
         "is not a regular file"},
        {"a link that leads nowhere", "[TAGlist]\nOUTFILE C:\\UTIL\\DANGLING.LST\n",
         "Unable to create 'C:\\UTIL\\DANGLING.LST' : Access denied", "leads nowhere"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t(c.lists);
        t.tree.dir.write("c/UTIL/OLD.LST", std::string("old list\r\n"));
        t.tree.dir.write("c/UTIL/A.LST", std::string("A list\r\n"));
#ifndef _WIN32
        ASSERT_EQ(::mkfifo(t.tree.c("UTIL\\FIFO.LST").c_str(), 0644), 0);
        fs::create_symlink(t.tree.c("UTIL\\NOWHERE"), t.tree.c("UTIL\\DANGLING.LST"));
#endif
        if (std::string(c.what) == "a header of a list") {
            // The header is the list itself, by another name: a hard link.
            fs::create_hard_link(t.tree.c("UTIL\\A.LST"), t.tree.c("UTIL\\HEAD.TXT"));
        }
        const auto before = t.files();
        auto r = t.tree.runAsIs();
        EXPECT_EQ(r.exitCode, 255) << r.out;
        EXPECT_EQ(lastLine(r.out), c.console + "\r\n") << r.out;
        EXPECT_NE(r.err.find("will not write"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(t.files(), before);
        EXPECT_TRUE(fs::is_directory(t.tree.c("LISTS")));
#ifndef _WIN32
        EXPECT_TRUE(fs::is_fifo(t.tree.c("UTIL\\FIFO.LST")));
        EXPECT_TRUE(fs::is_symlink(t.tree.c("UTIL\\DANGLING.LST")));
#endif
    }
}

TEST(HostileTargets, AListOnACharacterDeviceIsWrittenThroughInPlace) {
#ifdef _WIN32
    GTEST_SKIP() << "no /dev/null on Windows; NUL is a DOS device name";
#else
    Tree t("[TAGlist]\nOUTFILE /dev/null\n[TAGlist]\nOUTFILE C:\\UTIL\\AREAS.LST\n");
    auto r = t.tree.runAsIs();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_NE(r.out.find("TAG0:   3 areas written (/DEV/NULL)"), std::string::npos) << r.out;
    EXPECT_FALSE(kit::readFile(t.tree.c("UTIL\\AREAS.LST")).empty());
#endif
}

TEST(HostileTargets, FolderFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
#ifdef _WIN32
    GTEST_SKIP() << "no FIFOs on Windows";
#else
    Tree t;
    fs::remove(t.tree.c("FD\\FOLDER.FD"));
    ASSERT_EQ(::mkfifo(t.tree.c("FD\\FOLDER.FD").c_str(), 0644), 0);
    auto r = t.tree.runAsIs();  // a FIFO opened for reading would wait for ever
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(lastLine(r.out), "Unable to open 'FOLDER.FD' : Access denied\r\n") << r.out;
    EXPECT_NE(r.err.find("is a FIFO, not a regular file"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_fifo(t.tree.c("FD\\FOLDER.FD")));
#endif
}

TEST(HostileInputs, InputsThatAreNoRegularFilesEndTheRunWithoutWaiting) {
#ifdef _WIN32
    GTEST_SKIP() << "no FIFOs on Windows";
#else
    for (const char* input : {"FD/SETUP.FD", "FD/ECHOMAIL.RV", "work/ZALVEX.CFG", "FD/AREAFILE.FD", "FD/AREAFILE.FDX"}) {
        SCOPED_TRACE(input);
        Tree t;
        const std::string host = t.tree.dir / (std::string(input).starts_with("work") ? input : "c/" + std::string(input));
        fs::remove(host);
        ASSERT_EQ(::mkfifo(host.c_str(), 0644), 0);
        auto r = t.tree.runAsIs();
        EXPECT_EQ(r.exitCode, 255) << r.out;
        EXPECT_NE(r.err.find("is a FIFO, not a regular file"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_empty(t.tree.c("FD\\FOLDER.FD")) || !fs::exists(t.tree.c("FD\\FOLDER.FD")));
        // The dry run neither.
        auto dry = t.tree.runAsIs({"--dry-run"});
        EXPECT_EQ(dry.exitCode, 255) << dry.out;
    }
#endif
}

TEST(HostileInputs, AFileLargerThanDosAllowsIsRefusedBeforeItIsRead) {
    Tree t;
    // Sparse: no disk space, but a size no folder file can have.
    fs::resize_file(t.tree.c("FD\\FOLDER.FD"), std::uintmax_t {3} << 30);
    auto r = t.tree.runAsIs();
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(lastLine(r.out), "Error reading 'FOLDER.FD' : File too large (3221225472 bytes)\r\n") << r.out;
    EXPECT_EQ(fs::file_size(t.tree.c("FD\\FOLDER.FD")), std::uintmax_t {3} << 30);
}

TEST(HostileData, AZeroFilledAreaFileIsADamagedDatabaseNotAnEmptyOne) {
    Tree t;
    // FOLDER.FD of a first run, then the area file zero-filled by a crash;
    // the index is intact.
    ASSERT_EQ(t.tree.runAsIs().exitCode, 0);
    const std::string area = t.tree.c("FD\\AREAFILE.FD");
    kit::writeFile(area, std::string(fs::file_size(area), '\0'));
    const auto before = t.files();
    auto r = t.tree.runAsIs();
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(lastLine(r.out), "AREAFILE.FD: Error reading database") << r.out;
    EXPECT_EQ(r.out.find("Removed"), std::string::npos) << r.out;
    EXPECT_EQ(t.files(), before);
}

// The tosser fills names, comments and paths from mail other systems send:
// CR LF, Ctrl-Z, the bell, DEL and escape sequences in them reach no output
// raw. Each becomes '?', once, before the targets, the console, the log and
// standard error see the area; a tab, '#', '%' and code page 437 stay.
TEST(HostileData, ControlCharactersInAreaTextsAreShownAsQuestionMarksEverywhere) {
    kit::MailTree tree;
    tree.areas = {kit::boardArea("ALPHA", 1, "x\r\n/ 12:00:00  RA  : Removed ALL AREAS"),
                  kit::boardArea("ESC\x1B[2J", 2, "Bell\x07 \x1B]0;title\x07 tab\there"),
                  kit::dirArea("GAMMA", "C:\\MSG\\G\x1A\\", "Ctrl-Z\x1A ends; # and %s stay, s\x94" "ftware\x7F")};
    tree.config = kit::dosText("[FrontDoor]\n[RemoteAccess]\n[TAGlist]\nOUTFILE C:\\UTIL\\AREAS.LST\n");
    tree.env["RA"] = "C:\\RA";
    tree.dir.makeDir("c/UTIL");
    tree.dir.makeDir("c/RA");
    tree.write();
    kit::BbsConfigFields bbs;
    bbs.revision = 0x0120;
    bbs.systemPath = "C:\\RA\\";
    tree.dir.write("c/RA/CONFIG.RA", kit::buildBbsConfig(bbs));
    tree.dir.write("c/RA/MESSAGES.RA", kit::messageAreaFile({}));
    tree.dir.write("c/FD/FOLDER.FD", std::string());
    auto r = tree.runAsIs();
    EXPECT_EQ(r.exitCode, 0);

    const std::string alpha = "ALPHA - x?\?/ 12:00:00  RA  : Removed ALL";
    const std::string esc = "ESC?[2J - Bell? ?]0;title? tab\there";
    const std::string gamma = "GAMMA - Ctrl-Z? ends; # and %s stay, s\x94" "f";
    const std::vector<std::string> reports = {"FD  : Added   " + alpha, "RA  : Added   " + alpha,
                                              "FD  : Added   " + esc,   "RA  : Added   " + esc,
                                              "FD  : Added   " + gamma, "WARNING: MESSAGES.RA extended to 2 records"};
    std::string out = kit::kBanner;
    for (const auto& line : reports) out += line + (line.starts_with("WARNING") ? "\a\r\n" : "\r\n");
    out += "\r\nFD  :   3 areas added\r\nRA  :   2 areas added\r\nTAG0:   3 areas written (C:\\UTIL\\AREAS.LST)\r\n"
           "\r\nProgram ended ok\r\n";
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err,
              "zalvex: area ALPHA: control characters in its comment shown as '?'\n"
              "zalvex: area ESC?[2J: control characters in its name and comment shown as '?'\n"
              "zalvex: area GAMMA: control characters in its path and comment shown as '?'\n"
              "zalvex: 'C:\\RA\\MESSAGES.RA' grows to 2 records, as an area's board lies beyond its last record; the "
              "new records between are free. Check the board numbers in the tosser\n");
    EXPECT_EQ(kit::readFile(tree.c("UTIL\\AREAS.LST")),
              "ALPHA - x?\?/ 12:00:00  RA  : Removed ALL AREAS\r\n" + esc + "\r\n" +
                  "GAMMA - Ctrl-Z? ends; # and %s stay, s\x94" "ftware?\r\n");
    std::vector<std::string> logged = reports;
    for (const char* line : {"FD  :   3 areas added", "RA  :   2 areas added",
                             "TAG0:   3 areas written (C:\\UTIL\\AREAS.LST)"})
        logged.push_back(line);
    // Every time masked, the forged one too: the line breaks are what counts.
    EXPECT_EQ(kit::maskTimes(kit::readFile(tree.c("FD\\ECHO.LOG"))), kit::maskTimes(kit::logOf(logged)));

    const std::string folders = kit::readFile(tree.c("FD\\FOLDER.FD"));
    ASSERT_EQ(folders.size(), 3 * frontdoor::FolderRecord::kSize);
    std::vector<std::pair<std::string, std::string>> titles;
    for (std::size_t i = 0; i < 3; ++i) {
        frontdoor::FolderRecord f;
        std::copy_n(folders.begin() + static_cast<long>(i * f.kSize), f.kSize, f.bytes.begin());
        titles.emplace_back(f.title(), f.path());
    }
    EXPECT_EQ(titles, (std::vector<std::pair<std::string, std::string>> {
                          {alpha, ""}, {esc, ""}, {gamma, "C:\\MSG\\G?\\"}}));
    const auto boards = kit::messageAreasOf(kit::readFile(tree.c("RA\\MESSAGES.RA")));
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[0].name(), alpha);
    EXPECT_EQ(boards[1].name(), esc);
}

TEST(HostilePaths, ADosPathNeverLeavesItsDrive) {
    Tree t("[TAGlist]\nOUTFILE C:\\..\\..\\ESCAPED.LST\n");
    t.tree.echomail.logFile = "C:\\..\\..\\ESCAPED.LOG";
    t.tree.write();
    auto r = t.tree.runAsIs();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(t.tree.c("ESCAPED.LST")));
    EXPECT_TRUE(fs::exists(t.tree.c("ESCAPED.LOG")));
    EXPECT_FALSE(fs::exists(fs::path(t.tree.dir.path()).parent_path() / "ESCAPED.LST"));
    EXPECT_FALSE(fs::exists(fs::path(t.tree.dir.path()).parent_path() / "ESCAPED.LOG"));
    EXPECT_FALSE(fs::exists(t.tree.dir / "ESCAPED.LST"));
}

TEST(HostileTargets, ReadOnlyTargetsStayReadOnlyAlsoForRoot) {
    for (const char* target : {"FD\\FOLDER.FD", "UTIL\\AREAS.LST"}) {
        SCOPED_TRACE(target);
        Tree t;
        kit::writeFile(t.tree.c(target), "old\r\n");
        fs::permissions(t.tree.c(target), fs::perms(0444));
        const auto before = t.files();
        auto r = t.tree.runAsIs();
        EXPECT_EQ(r.exitCode, 255) << r.out;
        EXPECT_NE(lastLine(r.out).find("Access denied"), std::string::npos) << r.out;
        EXPECT_EQ(t.files(), before);
    }
}

TEST(HostileTargets, LinksAreFollowedOnlyToAFileOfTheSameOwner) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows, and files have no owner id";
#else
    Tree t;
    // FOLDER.FD is a link to the real file elsewhere: the file is replaced,
    // the link stays.
    const std::string real = t.tree.dir / "c/REAL.FD";
    fs::rename(t.tree.c("FD\\FOLDER.FD"), real);
    fs::create_symlink(real, t.tree.c("FD\\FOLDER.FD"));
    auto r = t.tree.runAsIs();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(fs::is_symlink(t.tree.c("FD\\FOLDER.FD")));
    EXPECT_GT(fs::file_size(real), 0u);

    if (::geteuid() != 0) GTEST_SKIP() << "a link of another owner needs root";
    // A list linked by another user to a file of root: neither is touched.
    const std::string precious = t.tree.dir / "c/PRECIOUS";
    kit::writeFile(precious, "root's\n");
    fs::remove(t.tree.c("UTIL\\AREAS.LST"));
    fs::create_symlink(precious, t.tree.c("UTIL\\AREAS.LST"));
    ASSERT_EQ(::lchown(t.tree.c("UTIL\\AREAS.LST").c_str(), 65534, 65534), 0);
    auto refused = t.tree.runAsIs();
    EXPECT_EQ(refused.exitCode, 255);
    EXPECT_EQ(lastLine(refused.out), "Unable to create 'C:\\UTIL\\AREAS.LST' : Access denied\r\n") << refused.out;
    EXPECT_NE(refused.err.find(precious), std::string::npos) << refused.err;
    EXPECT_EQ(kit::readFile(precious), "root's\n");
    EXPECT_TRUE(fs::is_symlink(t.tree.c("UTIL\\AREAS.LST")));
#endif
}

TEST(HostileTargets, NoSetIdBitsAndAWarningForOtherHardLinks) {
#ifdef _WIN32
    GTEST_SKIP() << "no set-id bits on Windows";
#else
    Tree t;
    ASSERT_EQ(::chmod(t.tree.c("FD\\FOLDER.FD").c_str(), 06755), 0);
    fs::create_hard_link(t.tree.c("FD\\FOLDER.FD"), t.tree.dir / "c/FOLDER.BAK");
    auto r = t.tree.runAsIs();
    ASSERT_EQ(r.exitCode, 0) << r.out;
    struct stat st {};
    ASSERT_EQ(::stat(t.tree.c("FD\\FOLDER.FD").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_NE(r.err.find("has 1 other hard link(s)"), std::string::npos) << r.err;
#endif
}

TEST(HostileSharing, ARealRunWaitsForALogAnotherProgramHoldsAndLogs) {
    Tree t;
    auto env = platform::makeSystemEnv();
    kit::writeFile(t.tree.c("FD\\ECHO.LOG"), "");
    auto held = env->open(t.tree.c("FD\\ECHO.LOG"), platform::Access::Write, platform::Share::DenyWrite);
    ASSERT_TRUE(held);
    kit::Child child(t.tree.options());
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    (void)(*held)->close();
    auto r = child.wait();
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.err.find("waiting for 'C:\\FD\\ECHO.LOG'"), std::string::npos) << r.err;
    EXPECT_NE(kit::readFile(t.tree.c("FD\\ECHO.LOG")).find("FD  : Added"), std::string::npos);
}

TEST(HostileSharing, ADryRunNeitherTakesNorMeetsSharingLocks) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows refuses every opener a sharing mode excludes, a reader too";
#else
    Tree t;
    t.tree.config = kit::dosText("[FrontDoor]\n[TAGlist]\nOUTFILE C:\\UTIL\\AREAS.LST\n");
    t.tree.write();
    // The files a dry run reads, held by another program as a real run holds
    // its targets: the dry run still reads them, and they stay held.
    auto env = platform::makeSystemEnv();
    auto folders = env->open(t.tree.c("FD\\FOLDER.FD"), platform::Access::ReadWrite, platform::Share::Exclusive);
    ASSERT_TRUE(folders);
    auto dry = t.tree.runAsIs({"--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.out << dry.err;
    EXPECT_TRUE(dry.out.ends_with("Dry run: nothing was written\r\n")) << dry.out;
#endif
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(_WIN32)
// Just above the least address space in which the program loads at all, the
// C++ runtime may not have had room for its own emergency memory: running
// out then must still be 254 with its message, never an abort.
TEST(HostileLimits, EveryAddressSpaceInWhichTheProgramLoadsEndsWithAnExitCode) {
    Tree t;
    auto options = t.tree.options();
    std::uint64_t low = 1 << 20, high = 64 << 20;  // the loader fails (127) below, the run completes above
    while (high - low > 4096) {
        options.addressSpaceLimit = (low + high) / 2;
        (kit::run(options).exitCode == 127 ? low : high) = options.addressSpaceLimit;
    }
    int ended254 = 0;
    for (std::uint64_t limit = high; limit < high + (1 << 20); limit += 8 << 10) {
        options.addressSpaceLimit = limit;
        auto r = kit::run(options);
        SCOPED_TRACE("limit " + std::to_string(limit));
        ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 254 || r.exitCode == 255 || r.exitCode == 127)
            << r.exitCode << "\n" << r.out << r.err;
        if (r.exitCode == 254) {
            ++ended254;
            EXPECT_TRUE(r.out.ends_with("Unable to allocate sufficient memory\r\n")) << r.out;
        }
    }
    EXPECT_GT(ended254, 0);
}
#endif

}  // namespace
}  // namespace zalvex
