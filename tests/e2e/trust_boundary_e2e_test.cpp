// Whole runs on trees where the log, the paths or the links around the
// targets are not what a DOS sysop would expect: the log named as one of the
// run's own files or laid as a link by another user, links above the last
// component, DOS device names and paths rooted without a drive.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "kit/bbs_files.h"
#include "kit/e2e_helpers.h"
#include "kit/mail_tree.h"

namespace zalvex {
namespace {

namespace fs = std::filesystem;

// FOLDER.FD, MESSAGES.RA and a list with a header, over three areas.
struct Tree {
    kit::MailTree tree;
    std::string lists = "[TAGlist]\nOUTFILE C:\\UTIL\\AREAS.LST\nHEADER C:\\UTIL\\HEAD.TXT\n";
    bool remoteAccess = true;

    Tree() {
        tree.areas = {kit::boardArea("ALPHA", 1, "First"), kit::dirArea("BETA", "C:\\MSG\\BETA\\", "Second"),
                      kit::boardArea("GAMMA", 3, "Third")};
        tree.env["RA"] = "C:\\RA";
        tree.dir.makeDir("c/RA");
        tree.dir.makeDir("c/LISTS");
        tree.dir.write("c/UTIL/HEAD.TXT", std::string("The header\r\n"));
    }
    void write() {
        tree.config = kit::dosText(std::string("[FrontDoor]\n") + (remoteAccess ? "[RemoteAccess]\n" : "") + lists);
        tree.write();
        tree.dir.write("c/FD/FOLDER.FD", std::string());
        if (remoteAccess) {
            kit::BbsConfigFields bbs;
            bbs.addresses[0] = {2, 280, 1, 0};
            tree.dir.write("c/RA/CONFIG.RA", kit::buildBbsConfig(bbs));
            tree.dir.write("c/RA/MESSAGES.RA", std::string());
        }
    }
    kit::RunResult run() {
        write();
        return tree.runAsIs();
    }
};

std::string readOr(const std::string& path) { return fs::exists(path) ? kit::readFile(path) : "(none)"; }

const std::string kRefusedLog = "Unable to open '";

// The log named as one of the run's own inputs or targets, by any spelling or
// link: it is not opened, so no line lands in that file; a target that is
// the log is refused as well, as it always was.
TEST(TrustBoundaryLog, ALogThatIsAFileOfTheRunIsNotOpened) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows resolves device names, rooted paths and links itself";
#endif
    struct Case {
        const char* what;
        std::string log;   // named by ECHOMAIL.RV
        std::string host;  // the file it names, below the tree
        int exitCode;
    };
    const Case cases[] = {
        {"AREAFILE.FD", "C:\\FD\\AREAFILE.FD", "c/FD/AREAFILE.FD", 0},
        {"the index, another spelling", "c:/fd/areafile.fdx", "c/FD/AREAFILE.FDX", 0},
        {"SETUP.FD", "C:\\FD\\SETUP.FD", "c/FD/SETUP.FD", 0},
        {"ECHOMAIL.RV", "C:\\FD\\..\\FD\\ECHOMAIL.RV", "c/FD/ECHOMAIL.RV", 0},
        {"CONFIG.RA", "C:\\RA\\CONFIG.RA", "c/RA/CONFIG.RA", 0},
        {"the configuration", "ZALVEX.CFG", "work/ZALVEX.CFG", 0},
        {"a header", "C:\\UTIL\\HEAD.TXT", "c/UTIL/HEAD.TXT", 0},
        {"a hard link to AREAFILE.FD", "C:\\FD\\HARD.LOG", "c/FD/AREAFILE.FD", 0},
        {"a link to SETUP.FD", "C:\\FD\\LINK.LOG", "c/FD/SETUP.FD", 0},
        {"FOLDER.FD", "C:\\FD\\FOLDER.FD", "c/FD/FOLDER.FD", 255},
        {"MESSAGES.RA", "C:\\RA\\MESSAGES.RA", "c/RA/MESSAGES.RA", 255},
        {"MESSAGES.RDX, not there yet", "C:\\RA\\messages.rdx", "c/RA/MESSAGES.RDX", 255},
        {"a list", "C:\\UTIL\\AREAS.LST", "c/UTIL/AREAS.LST", 255},
        {"a list not there yet, through a directory link", "C:\\VIA\\NEW.LST", "c/UTIL/NEW.LST", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        t.tree.echomail.logFile = c.log;
        if (std::string(c.what).starts_with("a list not there yet")) {
            t.lists = "[TAGlist]\nOUTFILE C:\\UTIL\\NEW.LST\n";
            fs::create_directory_symlink(t.tree.c("UTIL"), t.tree.c("VIA"));
        }
        t.write();
        fs::create_hard_link(t.tree.c("FD\\AREAFILE.FD"), t.tree.c("FD\\HARD.LOG"));
        fs::create_symlink(t.tree.c("FD\\SETUP.FD"), t.tree.c("FD\\LINK.LOG"));
        const std::string before = readOr(t.tree.dir / c.host);
        auto r = t.tree.runAsIs();
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_TRUE(r.out.starts_with(kit::kBanner + kRefusedLog + c.log + "' : Access denied\r\n")) << r.out;
        EXPECT_NE(r.err.find("will not write '" + c.log + "'"), std::string::npos) << r.err;
        EXPECT_EQ(readOr(t.tree.dir / c.host), before);
        EXPECT_FALSE(fs::exists(t.tree.c("FD\\ECHO.LOG")));
        if (c.exitCode == 0) {
            EXPECT_TRUE(r.out.ends_with(kit::kEnd)) << r.out;
            EXPECT_EQ(readOr(t.tree.c("UTIL\\AREAS.LST")).substr(0, 12), "The header\r\n");
        }
    }
}

#ifndef _WIN32
// A log laid by another user as a link to a file of root's, or to a file not
// there yet, or below a directory link of theirs: not followed, nothing made.
TEST(TrustBoundaryLog, ALogLinkOfAnotherUserIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "links of another owner need root";
    struct Case {
        const char* what;
        std::string log;
    };
    const Case cases[] = {
        {"a link to a file of root", "C:\\FD\\ECHO.LOG"},
        {"a link to a file not there yet", "C:\\FD\\NEW.LOG"},
        {"below a directory link to a directory of root", "C:\\LOGS\\ECHO.LOG"},
        {"a FIFO", "C:\\FD\\FIFO.LOG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        t.remoteAccess = false;
        t.tree.echomail.logFile = c.log;
        t.write();
        const std::string secret = t.tree.dir / "rootdir/ECHO.LOG";
        t.tree.dir.makeDir("rootdir");
        kit::writeFile(secret, "root's\n");
        fs::create_symlink(secret, t.tree.c("FD\\ECHO.LOG"));
        fs::create_symlink(t.tree.dir / "rootdir/MADE.LOG", t.tree.c("FD\\NEW.LOG"));
        fs::create_directory_symlink(t.tree.dir / "rootdir", t.tree.c("LOGS"));
        for (const char* link : {"FD/ECHO.LOG", "FD/NEW.LOG", "LOGS"})
            ASSERT_EQ(::lchown(t.tree.c(link).c_str(), 65534, 65534), 0);
        ASSERT_EQ(::mkfifo(t.tree.c("FD\\FIFO.LOG").c_str(), 0644), 0);
        auto r = t.tree.runAsIs();
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(r.out.starts_with(kit::kBanner + kRefusedLog + c.log + "' : Access denied\r\n")) << r.out;
        EXPECT_TRUE(r.out.ends_with(kit::kEnd)) << r.out;
        EXPECT_NE(r.err.find("will not write '" + c.log + "'"), std::string::npos) << r.err;
        EXPECT_EQ(kit::readFile(secret), "root's\n");
        EXPECT_FALSE(fs::exists(t.tree.dir / "rootdir/MADE.LOG"));
        EXPECT_TRUE(fs::is_fifo(t.tree.c("FD\\FIFO.LOG")));
    }
}

// A link in any component of a target's or a header's path is followed only
// when it is the run's user's or root's, or its owner owns what it leads to.
TEST(TrustBoundaryLinks, ALinkAboveTheLastComponentIsFollowedOnlyAsProtectedSymlinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "links of another owner need root";
    struct Case {
        const char* what;
        std::string lists;
        int exitCode;
        std::string lastLine;
    };
    const Case cases[] = {
        {"a list below another user's link to root's directory", "[TAGlist]\nOUTFILE C:\\LISTS\\AREAS.LST\n", 255,
         "Unable to create 'C:\\LISTS\\AREAS.LST' : Access denied\r\n"},
        {"the same reached through root's link first", "[TAGlist]\nOUTFILE C:\\VIA\\AREAS.LST\n", 255,
         "Unable to create 'C:\\VIA\\AREAS.LST' : Access denied\r\n"},
        {"a header linked by another user to root's file",
         "[TAGlist]\nOUTFILE C:\\UTIL\\AREAS.LST\nHEADER C:\\UTIL\\SECRET.TXT\n", 255,
         "Unable to open 'C:\\UTIL\\SECRET.TXT' : Access denied\r\n"},
        {"a footer below another user's link", "[TAGlist]\nOUTFILE C:\\UTIL\\AREAS.LST\nFOOTER C:\\LISTS\\FOOT.TXT\n",
         255, "Unable to open 'C:\\LISTS\\FOOT.TXT' : Access denied\r\n"},
        {"a link of another user to their own directory", "[TAGlist]\nOUTFILE C:\\THEIRS\\AREAS.LST\n", 0, ""},
        {"a link of root's", "[TAGlist]\nOUTFILE C:\\ROOTS\\AREAS.LST\n", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        t.remoteAccess = false;
        t.lists = c.lists;
        t.write();
        const std::string rootDir = t.tree.dir / "rootdir";
        t.tree.dir.makeDir("rootdir");
        t.tree.dir.makeDir("theirdir");
        ASSERT_EQ(::chown((t.tree.dir / "theirdir").c_str(), 65534, 65534), 0);
        kit::writeFile(rootDir + "/AREAS.LST", "root's list\n");
        kit::writeFile(rootDir + "/FOOT.TXT", "root's footer\n");
        kit::writeFile(rootDir + "/SECRET.TXT", "root only\n");
        ASSERT_EQ(::chmod((rootDir + "/SECRET.TXT").c_str(), 0600), 0);
        fs::remove(t.tree.c("LISTS"));
        fs::create_directory_symlink(rootDir, t.tree.c("LISTS"));
        fs::create_symlink(rootDir + "/SECRET.TXT", t.tree.c("UTIL\\SECRET.TXT"));
        fs::create_directory_symlink(t.tree.c("LISTS"), t.tree.c("VIA"));
        fs::create_directory_symlink(t.tree.dir / "theirdir", t.tree.c("THEIRS"));
        fs::create_directory_symlink(rootDir, t.tree.c("ROOTS"));
        for (const char* link : {"LISTS", "UTIL/SECRET.TXT", "THEIRS"})
            ASSERT_EQ(::lchown(t.tree.c(link).c_str(), 65534, 65534), 0);
        auto r = t.tree.runAsIs();
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        if (c.exitCode != 0) {
            EXPECT_TRUE(r.out.ends_with(c.lastLine)) << r.out;
            EXPECT_NE(r.err.find("symbolic link of user 65534"), std::string::npos) << r.err;
            EXPECT_EQ(kit::readFile(rootDir + "/AREAS.LST"), "root's list\n");
            EXPECT_FALSE(fs::exists(t.tree.c("UTIL\\AREAS.LST")));
        } else {
            EXPECT_TRUE(r.out.ends_with(kit::kEnd)) << r.out;
        }
        EXPECT_EQ(kit::readFile(rootDir + "/SECRET.TXT"), "root only\n");
    }
}

// The same rule for an ordinary user: a link is followed when it is the
// user's own or root's, or its owner owns what it leads to.
TEST(TrustBoundaryLinks, AnOrdinaryUserFollowsOwnAndRootLinksOnly) {
    if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs root and setpriv";
    struct Case {
        const char* what;
        uid_t linkOwner;
        int exitCode;
    };
    const Case cases[] = {
        {"a link of another user to the run's user's directory", 1234, 255},
        {"a link of root's", 0, 0},
        {"the user's own link", 65534, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        t.remoteAccess = false;
        t.lists = "[TAGlist]\nOUTFILE C:\\LISTS\\AREAS.LST\n";
        t.write();
        fs::remove(t.tree.c("LISTS"));
        t.tree.dir.makeDir("theirs");
        fs::create_directory_symlink(t.tree.dir / "theirs", t.tree.c("LISTS"));
        for (const auto& e : fs::recursive_directory_iterator(t.tree.dir.path()))
            ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(::lchown(t.tree.dir.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(::lchown(t.tree.c("LISTS").c_str(), c.linkOwner, c.linkOwner), 0);
        kit::RunOptions options = t.tree.options();
        options.program = "/usr/bin/setpriv";
        options.argv0 = "setpriv";
        options.args = {"--reuid=65534", "--regid=65534", "--clear-groups", kit::zalvexBinary()};
        auto r = kit::run(options);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_EQ(fs::exists(t.tree.dir / "theirs/AREAS.LST"), c.exitCode == 0);
        if (c.exitCode != 0) {
            EXPECT_TRUE(r.out.ends_with("Unable to create 'C:\\LISTS\\AREAS.LST' : Access denied\r\n")) << r.out;
            EXPECT_NE(r.err.find("symbolic link of user 1234"), std::string::npos) << r.err;
        }
    }
}
#endif

// The DOS device names: NUL throws the list away, CON shows it on standard
// output, printers and serial ports are refused; no file of that name is
// made. The console reads as with a real file.
TEST(TrustBoundaryDevices, DosDeviceNamesAreDevices) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows resolves device names, rooted paths and links itself";
#endif
    Tree plain;
    plain.remoteAccess = false;
    plain.lists = "[TAGlist]\nOUTFILE C:\\UTIL\\REAL.LST\n";
    const auto real = plain.run();
    ASSERT_EQ(real.exitCode, 0) << real.out;
    const std::string listText = kit::readFile(plain.tree.c("UTIL\\REAL.LST"));
    auto consoleFor = [&real](const std::string& name) {
        std::string out = real.out;
        out.replace(out.find("C:\\UTIL\\REAL.LST"), 16, name);
        return out;
    };
    struct Case {
        std::string outFile;
        std::string shown;  // upper-cased, as the statistics show it
        int exitCode;
    };
    const Case cases[] = {
        {"NUL", "NUL", 0},
        {"nul.lst", "NUL.LST", 0},
        {"C:\\UTIL\\Nul", "C:\\UTIL\\NUL", 0},
        {"NUL:", "NUL:", 0},
        {"CON", "CON", 0},
        {"con.txt", "CON.TXT", 0},
        {"PRN", "PRN", 255},
        {"C:\\UTIL\\lpt1.lst", "", 255},
        {"COM3", "", 255},
        {"aux", "", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outFile);
        Tree t;
        t.remoteAccess = false;
        t.lists = "[TAGlist]\nOUTFILE " + c.outFile + "\n";
        auto r = t.run();
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        const bool console = c.shown.starts_with("CON");
        if (c.exitCode == 0 && !console) {
            EXPECT_EQ(r.out, consoleFor(c.shown));
            // A dry run writes to no device either, and fails for none.
            auto dry = t.tree.runAsIs({"--dry-run"});
            EXPECT_EQ(dry.exitCode, 0) << dry.out << dry.err;
        }
        if (console) {
            // The list where it is written, before the statistics.
            std::string expected = consoleFor(c.shown);
            expected.insert(expected.find("\r\nFD  :   3 areas added"), listText);
            EXPECT_EQ(r.out, expected);
        }
        if (c.exitCode != 0) {
            EXPECT_TRUE(r.out.ends_with("Unable to create '" + c.outFile + "' : Access denied\r\n")) << r.out;
            EXPECT_NE(r.err.find("DOS "), std::string::npos) << r.err;
        }
        for (const std::string dir : {"work", "c/UTIL", "c"})
            for (const auto& name : t.tree.dir.list(dir)) {
                std::string upper = name;
                for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                EXPECT_FALSE(upper.starts_with("NUL") || upper.starts_with("CON.") || upper == "CON" ||
                             upper.starts_with("PRN") || upper.starts_with("LPT") || upper.starts_with("COM") ||
                             upper.starts_with("AUX"))
                    << dir << "/" << name;
            }
    }
}

// NUL as the log: the run logs into the null device and makes no file.
TEST(TrustBoundaryDevices, NulAsTheLogIsTheNullDeviceAndPrnIsRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows resolves device names, rooted paths and links itself";
#endif
    Tree t;
    t.remoteAccess = false;
    t.tree.echomail.logFile = "C:\\FD\\NUL";
    auto r = t.run();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_FALSE(r.out.starts_with(kit::kBanner + kRefusedLog)) << r.out;
    EXPECT_EQ(t.tree.dir.list("c/FD").size(), 5u);  // SETUP.FD ECHOMAIL.RV AREAFILE.FD/FDX FOLDER.FD

    t.tree.echomail.logFile = "PRN";
    r = t.run();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.starts_with(kit::kBanner + "Unable to open 'PRN' : Access denied\r\n")) << r.out;
    EXPECT_NE(r.err.find("printer"), std::string::npos) << r.err;
}

// A path rooted without a drive lies on the current drive: the drive whose
// directory holds the working directory. Without one, it is refused.
TEST(TrustBoundaryPaths, ARootedPathLiesOnTheCurrentDrive) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows resolves device names, rooted paths and links itself";
#endif
    Tree t;
    t.remoteAccess = false;
    t.lists = "[TAGlist]\nOUTFILE \\UTIL\\ROOTED.LST\n[TAGlist]\nOUTFILE \\\\UTIL\\\\TWO.LST\n";
    t.tree.echomail.logFile = "\\FD\\ROOTED.LOG";
    t.write();
    t.tree.dir.makeDir("c/WORK");
    kit::writeFile(t.tree.c("WORK\\ZALVEX.CFG"), kit::readFile(t.tree.workDir() + "/ZALVEX.CFG"));
    kit::RunOptions options = t.tree.options();
    options.workDir = t.tree.c("WORK");
    auto r = kit::run(options);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(t.tree.c("UTIL\\ROOTED.LST")));
    EXPECT_TRUE(fs::exists(t.tree.c("UTIL\\TWO.LST")));
    EXPECT_TRUE(fs::exists(t.tree.c("FD\\ROOTED.LOG")));
    EXPECT_FALSE(fs::exists("/UTIL/ROOTED.LST"));

    // The working directory lies on no drive: the current drive is the
    // mailer's (FD is C:\FD), as where the DOS programs run.
    fs::remove(t.tree.c("UTIL\\ROOTED.LST"));
    r = t.tree.runAsIs();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(t.tree.c("UTIL\\ROOTED.LST")));
    EXPECT_FALSE(fs::exists("/UTIL/ROOTED.LST"));
}

}  // namespace
}  // namespace zalvex
