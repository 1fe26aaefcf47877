// Whole runs of the built program on a mail-system tree: exact console
// bytes, exit codes and output files.
#include <gtest/gtest.h>

#include <filesystem>

#include "kit/e2e_helpers.h"
#include "kit/mail_tree.h"

namespace zalvex {
namespace {

using kit::AreaFields;
using kit::boardArea;
using kit::completed;
using kit::dirArea;
using kit::dosText;
using kit::kBanner;
using kit::kEnd;
using kit::MailTree;
using kit::maskTimes;

// Each test sets areas, configuration and environment in its own MailTree, starts the program and
// compares the console text and the files it leaves with exact expected content. Tests on a plain
// tree call run(). Those that remove a file or change the environment afterwards call write()
// first and then runAsIs(), which starts the program on the files as they lie. GoogleTest builds a
// new fixture for each test, so no log or output file carries over. Together the tests follow a
// run from finding SETUP.FD to writing lists and folders.
struct RunTest : ::testing::Test {
    MailTree tree;
};

TEST_F(RunTest, RunWithoutSectionsReadsEverythingAndWritesNothing) {
    tree.areas = {boardArea("ECHO1", 1, "Test area"), boardArea("ECHO2", 1, "Same board")};
    tree.config = "; no sections\n";
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0);
    // The board warning is all there is to say.
    EXPECT_EQ(r.out, completed("WARNING: Board 1 (ECHO2) already used\a\r\n", ""));
    // The bell that ends the console warning is absent from the log, and masking date and times
    // makes the comparison independent of the clock.
    EXPECT_EQ(maskTimes(kit::readFile(tree.c("FD\\ECHO.LOG"))),
              "\r\n----------  DATE, ZALVEX\r\n/ hh:mm:ss  WARNING: Board 1 (ECHO2) already used\r\n");
    // Comparing the whole listing, rather than looking for FOLDER.FD alone, also catches temporary
    // files left behind.
    EXPECT_EQ(tree.dir.list("c/FD"), (std::vector<std::string> {"AREAFILE.FD", "AREAFILE.FDX", "ECHO.LOG",
                                                                "ECHOMAIL.RV", "SETUP.FD"}));
}

TEST_F(RunTest, EmptyDatabaseAndEmptyConfigurationEndOk) {
    tree.config = "\n";
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kBanner + "\r\n" + kEnd);
    // The log is created but nothing is written to it.
    EXPECT_EQ(kit::readFile(tree.c("FD\\ECHO.LOG")), "");
}

TEST_F(RunTest, MissingSetupEndsBeforeAnythingIsTouched) {
    tree.config = "[TAGlist]\n";
    tree.write();
    std::filesystem::remove(tree.c("FD\\SETUP.FD"));
    auto r = tree.runAsIs();
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, kBanner + "Unable to open 'SETUP.FD' : No such file or directory\r\n");
#ifndef _WIN32  // Windows shows its own paths and error texts there
    // Standard error tells where it was looked for.
    const std::string work = std::filesystem::canonical(tree.workDir()).string();
    EXPECT_EQ(r.err, "zalvex: cannot open 'C:\\FD\\SETUP.FD' (" + tree.c("FD\\SETUP.FD") +
                         "): No such file or directory\n"
                         "zalvex: cannot open 'SETUP.FD' (" + work + "/SETUP.FD): No such file or directory\n");
#endif
    // The setup is read before the log is opened, so this failure leaves no log, not even the
    // empty one of a run with nothing to say.
    EXPECT_FALSE(std::filesystem::exists(tree.c("FD\\ECHO.LOG")));
    EXPECT_FALSE(std::filesystem::exists(tree.c("UTIL\\ZALVEX.TAG0")));
}

TEST_F(RunTest, MissingBbsConfigTellsBothPlacesOnStandardError) {
    tree.config = "[RemoteAccess]\n";
    tree.env["RA"] = "C:\\RA";
    // The directory is in lower case on disk while RA names it in capitals. The console keeps the
    // spelling of RA, and standard error adds the host path.
    tree.dir.makeDir("c/ra");
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, kBanner + "Unable to open 'C:\\RA\\CONFIG.RA' : No such file or directory\r\n");
#ifndef _WIN32  // Windows shows its own paths and error texts there
    const std::string work = std::filesystem::canonical(tree.workDir()).string();
    // The order is the reverse of SETUP.FD: the current directory comes first, then the one named
    // by RA. The console message names the last place tried.
    EXPECT_EQ(r.err, "zalvex: cannot open 'CONFIG.RA' (" + work + "/CONFIG.RA): No such file or directory\n"
                     "zalvex: cannot open 'C:\\RA\\CONFIG.RA' (" + tree.c("ra\\CONFIG.RA") +
                         "): No such file or directory\n");
#endif
}

TEST_F(RunTest, UnmappedDriveIsExplained) {
    tree.config = "\n";
    tree.write();
    // Without the mapping C:\FD has no host directory, so the first attempt fails. The fallback is
    // a bare file name and needs no drive.
    tree.env.erase("ZALVEX_DRIVE_C");
    auto r = tree.runAsIs();
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, kBanner + "Unable to open 'SETUP.FD' : No such file or directory\r\n");
#ifndef _WIN32  // Windows shows its own paths and error texts there
    const std::string work = std::filesystem::canonical(tree.workDir()).string();
    EXPECT_EQ(r.err, "zalvex: cannot open 'C:\\FD\\SETUP.FD': drive C: is not mapped: set ZALVEX_DRIVE_C to its "
                     "directory\n"
                     "zalvex: cannot open 'SETUP.FD' (" + work + "/SETUP.FD): No such file or directory\n");
#endif
}

TEST_F(RunTest, ConfigurationErrorEndsWithItsLineNumber) {
    tree.config = "; comment\n\n[Mailer]\n";
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, kBanner + "Error: Unknown target [MAILER], line: 3\r\n");
}

TEST_F(RunTest, MissingAreaFileNamesTheFullPath) {
    tree.config = "[TAGlist]\n";
    tree.write();
    std::filesystem::remove(tree.c("FD\\AREAFILE.FD"));
    auto r = tree.runAsIs();
    EXPECT_EQ(r.exitCode, 255);
    // Unlike the SETUP.FD message, this one has no line end.
    EXPECT_EQ(r.out, kBanner + "C:\\FD\\AREAFILE.FD: No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(tree.c("UTIL\\ZALVEX.TAG0")));
}

TEST_F(RunTest, AreaListsWithDefaultsAndStatistics) {
    tree.areas = {boardArea("ECHO2", 2, "Second"), boardArea("ECHO1", 1, "Test area"),
                  dirArea("LOCAL", "C:\\MSGS\\LOCAL\\", "Local mail")};
    // The first section relies on the default file and format, the second sets both. Sections are
    // numbered from 0 in the statistics.
    tree.config = dosText("[TAGlist]\n[TAGlist]\nFORMAT #n #b #p\nOUTFILE C:\\LISTS\\second.lst\n");
    tree.dir.makeDir("c/LISTS");
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, completed("", "TAG0:   3 areas written (C:\\UTIL\\ZALVEX.TAG0)\r\n"
                                   "TAG1:   3 areas written (C:\\LISTS\\SECOND.LST)\r\n"));
    EXPECT_EQ(kit::readFile(tree.c("UTIL\\ZALVEX.TAG0")), "ECHO1 - Test area\r\nECHO2 - Second\r\nLOCAL - Local mail\r\n");
    // Lower-case #n prints the name in lower case. A board area has no path and the blank left at
    // the end is dropped, giving "echo1 1"; LOCAL has no board, so two blanks remain in the
    // middle.
    EXPECT_EQ(kit::readFile(tree.c("LISTS\\second.lst")), "echo1 1\r\necho2 2\r\nlocal  c:\\msgs\\local\\\r\n");
}

TEST_F(RunTest, FrontDoorWithoutFolderFileStartsANewOne) {
    tree.areas = {boardArea("ECHO1", 1, "Test area"), dirArea("LOCAL", "C:\\MSGS\\LOCAL\\", "Local mail")};
    tree.config = dosText("[FrontDoor]\n");
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, completed("Unable to open 'FOLDER.FD' : No such file or directory\r\n"
                               "\r\nCreating new FOLDER.FD\r\n\r\n"
                               "FD  : Added   ECHO1 - Test area\r\n"
                               "FD  : Added   LOCAL - Local mail\r\n",
                               "FD  :   2 areas added\r\n"));
    std::string folders = kit::readFile(tree.c("FD\\FOLDER.FD"));
    // A folder record takes 122 bytes, so two areas make 244.
    ASSERT_EQ(folders.size(), 2u * 122);
    // The blank lines around "Creating new FOLDER.FD" are console layout and do not reach the log.
    EXPECT_EQ(maskTimes(kit::readFile(tree.c("FD\\ECHO.LOG"))),
              "\r\n----------  DATE, ZALVEX\r\n"
              "/ hh:mm:ss  Unable to open 'FOLDER.FD' : No such file or directory\r\n"
              "/ hh:mm:ss  Creating new FOLDER.FD\r\n"
              "/ hh:mm:ss  FD  : Added   ECHO1 - Test area\r\n"
              "/ hh:mm:ss  FD  : Added   LOCAL - Local mail\r\n"
              "/ hh:mm:ss  FD  :   2 areas added\r\n");
}

}  // namespace
}  // namespace zalvex
