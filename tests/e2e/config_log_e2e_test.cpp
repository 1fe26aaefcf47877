// Whole runs around ZALVEX.CFG and the log file: where the configuration is
// found, what an error in it prints, how its settings reach the lists, and
// what the log holds after a run.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>

#include "kit/e2e_helpers.h"
#include "kit/mail_tree.h"
#include "platform/env.h"

namespace zalvex {
namespace {

using kit::AreaFields;
using kit::boardArea;
using kit::completed;
using kit::dirArea;
using kit::dosText;
using kit::kBanner;
using kit::MailTree;
using kit::maskTimes;

bool exists(const std::string& hostPath) { return std::filesystem::exists(hostPath); }

// Two board areas on the same board: one warning (with its bell) and a list
// of two lines, so a run logs a warning and a statistics line.
void twoAreasOnOneBoard(MailTree& tree) {
    tree.areas = {boardArea("ECHO1", 1, "First"), boardArea("ECHO2", 1, "Second")};
    tree.config = dosText("[TAGlist]\n");
}

const std::string kWarning = "WARNING: Board 1 (ECHO2) already used\a\r\n";
const std::string kWritten = "TAG0:   2 areas written (C:\\UTIL\\ZALVEX.TAG0)\r\n";

// ---- Finding the configuration file ----

struct SearchCase {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> inWorkDir;  // file names written into the working directory
    std::vector<std::string> inFdDir;    // DOS names below C:\FD\ (may hold a directory)
    std::string out;                     // console after the banner
};
// Shown by name in test output.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.what; }

// The copy in the working directory reports "[WORK]" on line 1, the copy in
// the system directory "[FD]" on line 2: the message tells which was read.
const std::string kFromWork = "Error: Unknown target [WORK], line: 1\r\n";
const std::string kFromFd = "Error: Unknown target [FD], line: 2\r\n";

const SearchCase kSearchCases[] = {
    {"DefaultNameInWorkingDirectory", {}, {"ZALVEX.CFG"}, {}, kFromWork},
    {"WorkingDirectoryBeforeSystemDirectory", {}, {"ZALVEX.CFG"}, {"ZALVEX.CFG"}, kFromWork},
    {"DefaultNameInSystemDirectory", {}, {}, {"ZALVEX.CFG"}, kFromFd},
    {"DefaultNameNowhere", {}, {}, {}, "Unable to open 'ZALVEX.CFG' : No such file or directory\r\n"},
    {"NamedFileInWorkingDirectoryFirst", {"MY.CFG"}, {"MY.CFG"}, {"MY.CFG"}, kFromWork},
    {"NamedFileInSystemDirectory", {"MY.CFG"}, {"ZALVEX.CFG"}, {"MY.CFG"}, kFromFd},
    {"NamedFileWithDirectoryJoinedToSystemDirectory", {"SUB\\MY.CFG"}, {}, {"SUB\\MY.CFG"}, kFromFd},
    {"OnlyTheFirstArgumentCounts", {"MY.CFG", "ZALVEX.CFG"}, {"ZALVEX.CFG"}, {"MY.CFG"}, kFromFd},
    {"NamedFileNowhereIsReportedAsNamed", {"MY.CFG"}, {"ZALVEX.CFG"}, {"ZALVEX.CFG"},
     "Unable to open 'MY.CFG' : No such file or directory\r\n"},
};

class ConfigLogE2ESearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(ConfigLogE2ESearch, ReadsTheFirstFileFoundOrEnds255) {
    const SearchCase& c = GetParam();
    MailTree tree;
    tree.config.clear();
    tree.write();
    for (const auto& name : c.inWorkDir) kit::writeFile(tree.workDir() + "/" + name, dosText("[Work]\n"));
    for (const auto& name : c.inFdDir) {
        std::filesystem::create_directories(std::filesystem::path(tree.c("FD\\" + name)).parent_path());
        kit::writeFile(tree.c("FD\\" + name), dosText("; the system directory's copy\n[Fd]\n"));
    }
    auto r = tree.runAsIs(c.args);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, kBanner + c.out);
    // Both failures come before the log is opened.
    EXPECT_FALSE(exists(tree.c("FD\\ECHO.LOG")));
}

INSTANTIATE_TEST_SUITE_P(ConfigLogE2EPlaces, ConfigLogE2ESearch, ::testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.what); });

// ---- Configuration errors ----

struct ErrorCase {
    const char* what;
    std::string config;  // written with CR LF line ends
    std::string error;   // the console line after the banner
};
// Shown by name in test output.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.what; }

const ErrorCase kErrorCases[] = {
    {"MisplacedAkaCountsCommentLines", "; lists\n\n[TAGlist]\n   ; nothing here\nAKA\n",
     "Error: Unknown local command 'AKA', line: 5\r\n"},
    {"NoKeep", "NOKEEP 12\n", "Error: Unknown global command 'NOKEEP', line: 1\r\n"},
    {"OutFileGlobally", "OUTFILE C:\\LIST.TXT\n", "Error: Unknown global command 'OUTFILE', line: 1\r\n"},
    {"LogAfterAHeader", "LOG\n[taglist]\nlog\n", "Error: Unknown local command 'LOG', line: 3\r\n"},
    {"EleventhTagList", "[TAGlist]\n[TAGlist]\n[TAGlist]\n[TAGlist]\n[TAGlist]\n[TAGlist]\n[TAGlist]\n"
                        "[TAGlist]\n[TAGlist]\n[TAGlist]\n[ TagList ]\n",
     "Error: Too many TAGlist definitions, 10 allowed, line: 11\r\n"},
    {"SortWithoutOption", "[TAGlist]\nSORT\n", "Error: Unknown sort option '', line: 2\r\n"},
    {"HeaderMissing", "[TAGlist]\nHEADER missing.txt\n", "Error: Unable to locate 'MISSING.TXT', line: 2\r\n"},
    {"GroupNameDigit", "GROUPNAME 7 Seven\n", "Error: Invalid group '7', line: 1\r\n"},
    {"OutFileWithoutName", "[TAGlist]\nOUTFILE\n", "Error: Missing filename, line: 2\r\n"},
    {"ReadLevelInList", "[TAGlist]\nDEFAULT SKIP read:5\n", "Error: Unknown group/area parameter 'READ:5', line: 2\r\n"},
    {"BadFlagSet", "[RemoteAccess]\nAREA ECHO1 READ:10,E1\n",
     "Error: Unknown group/area parameter 'READ:10,E1', line: 2\r\n"},
    {"FifthGroupNumber", "[RemoteAccess]\nGROUP a GROUP:1 GROUP:2 GROUP:3 GROUP:4 GROUP:5\n",
     "Error: Unknown group/area parameter 'GROUP:5', line: 2\r\n"},
    // A physical line of any length is one line: its tail is no command of its own.
    {"LongLineIsOneLine", "FIRSTLINE " + std::string(245, 'x') + "bogus word\nbogus\n",
     "Error: Unknown global command 'BOGUS', line: 2\r\n"},
    // A line of exactly 255 characters and its line end are one line.
    {"LineOf255CharactersIsOneLine", "FIRSTLINE " + std::string(245, 'x') + "\nbogus\n",
     "Error: Unknown global command 'BOGUS', line: 2\r\n"},
};

class ConfigLogE2EConfigError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ConfigLogE2EConfigError, PrintsLineNumberEnds255AndLogsNothing) {
    const ErrorCase& c = GetParam();
    MailTree tree;
    twoAreasOnOneBoard(tree);
    tree.config = dosText(c.config);
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, kBanner + c.error);
    // Not logged, and the log is not even created; no target touched.
    EXPECT_FALSE(exists(tree.c("FD\\ECHO.LOG")));
    EXPECT_FALSE(exists(tree.c("UTIL\\ZALVEX.TAG0")));
    EXPECT_FALSE(exists(tree.c("FD\\FOLDER.FD")));
}

INSTANTIATE_TEST_SUITE_P(ConfigLogE2EErrors, ConfigLogE2EConfigError, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.what); });

// ---- Settings reaching the lists ----

TEST(ConfigLogE2ESettings, GlobalLinesAreDefaultsThatSectionsOverride) {
    MailTree tree;
    tree.areas = {boardArea("ECHO1", 1, "Zulu"), boardArea("ECHO2", 2, "Alpha"), boardArea("ECHO3", 3, "Mike")};
    const std::string first100 = std::string(80, 'f') + std::string(20, 'F');
    tree.config = dosText("; defaults of every list\n"
                          "FORMAT #n: #c\n"
                          "SORT COMMENT\n"
                          "GROUPNAME abc  All areas  \n"
                          "[TAGlist]\n"
                          "FIRSTLINE " + first100 + "\n"
                          "[ taglist ]\n"
                          "NOSORT\n"
                          // One physical line of 255 + 10 characters, cut to 80 as FIRSTLINE.
                          "FIRSTLINE " + std::string(245, 'y') + "FORMAT #N\n"
                          "FORMAT #N\t[#d] ;note\n") +
                  "\x1a[Mailer]\r\n";  // Ctrl-Z ends the file
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, completed("", "TAG0:   3 areas written (C:\\UTIL\\ZALVEX.TAG0)\r\n"
                                   "TAG1:   3 areas written (C:\\UTIL\\ZALVEX.TAG1)\r\n"));
    EXPECT_EQ(kit::readFile(tree.c("UTIL\\ZALVEX.TAG0")),
              std::string(80, 'f') + "\r\necho2: Alpha\r\necho3: Mike\r\necho1: Zulu\r\n");
    EXPECT_EQ(kit::readFile(tree.c("UTIL\\ZALVEX.TAG1")),
              std::string(80, 'y') + "\r\nECHO1 [All areas]\r\nECHO2 [All areas]\r\nECHO3 [All areas]\r\n");
}

TEST(ConfigLogE2ESettings, AreaAndGroupLinesCopyTheDefaultsAsTheyStandAtThatLine) {
    MailTree tree;
    tree.areas = {boardArea("ECHO1", 1, "One"), boardArea("ECHO2", 2, "Two"), boardArea("ECHO3", 3, "Three", 'B'),
                  boardArea("ECHO4", 4, "Four"), dirArea("LOCAL", "C:\\MSGS\\LOCAL\\", "Local", 'B')};
    tree.config = dosText("[TAGlist]\n"
                          "DEFAULT SKIP\n"
                          "AREA echo2 NOSKIP\n"
                          "AREA ECHO4 NOSKIP\n"
                          "AREA ECHO4\n"  // the later line wins: a copy of DEFAULT SKIP
                          "[TAGlist]\n"
                          "GROUP b\n"     // defined before SKIP: group B is listed
                          "AREA ECHO1\n"
                          "DEFAULT SKIP\n"
                          "AREA ECHO4\n"
                          "AREA ECHO3 SKIP\n");
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, completed("", "TAG0:   1 areas written (C:\\UTIL\\ZALVEX.TAG0)\r\n"
                                   "TAG1:   2 areas written (C:\\UTIL\\ZALVEX.TAG1)\r\n"));
    EXPECT_EQ(kit::readFile(tree.c("UTIL\\ZALVEX.TAG0")), "ECHO2 - Two\r\n");
    EXPECT_EQ(kit::readFile(tree.c("UTIL\\ZALVEX.TAG1")), "ECHO1 - One\r\nLOCAL - Local\r\n");
}

// ---- The log file ----

std::tm utcOf(std::time_t t) {
    std::tm tm {};
#ifdef _WIN32
    ::gmtime_s(&tm, &t);
#else
    ::gmtime_r(&t, &tm);
#endif
    return tm;
}

// A TZ value that puts the child's local time at 05:xx now, so the hour is
// padded with a blank; `offsetHours` is the local time's distance from UTC.
std::string earlyMorningZone(int& offsetHours) {
    std::time_t t = std::time(nullptr);
    const std::tm utc = utcOf(t);
    int d = ((5 - utc.tm_hour) % 24 + 24) % 24;
    if (d > 12) d -= 24;
    offsetHours = d;
    // POSIX zones count west of Greenwich as positive.
    return std::string("ZLV") + (d > 0 ? "-" : "+") + std::to_string(d < 0 ? -d : d);
}

// The header the log shows for time t at that distance from UTC.
std::string headerAt(std::time_t t, int offsetHours) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t local = t + static_cast<std::time_t>(offsetHours) * 3600;
    const std::tm tm = utcOf(local);
    char buf[64];
    std::snprintf(buf, sizeof buf, "\r\n----------  %s %02d %s %02d, ZALVEX\r\n", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year % 100);
    return buf;
}

TEST(ConfigLogE2ELog, EachRunAppendsOneHeaderThenTimeStampedMessages) {
    MailTree tree;
    twoAreasOnOneBoard(tree);
    int offset = 0;
    tree.env["TZ"] = earlyMorningZone(offset);
    tree.echomail.logFile = "c:\\fd\\echo.log";  // a DOS name: any case finds the file
    kit::writeFile(tree.c("FD\\ECHO.LOG"), "Earlier line of the tosser\r\n");

    std::time_t before = std::time(nullptr);
    auto r1 = tree.run();
    auto r2 = tree.runAsIs();
    std::time_t after = std::time(nullptr);
    for (const auto& r : {r1, r2}) {
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, completed(kWarning, kWritten));
    }

    // Banner, empty lines and "Program ended ok" are not logged; the bell and
    // the line ends of the warning are dropped.
    const std::string log = kit::readFile(tree.c("FD\\ECHO.LOG"));
    const std::string oneRun = "\r\n----------  DATE, ZALVEX\r\n"
                               "/ hh:mm:ss  WARNING: Board 1 (ECHO2) already used\r\n"
                               "/ hh:mm:ss  TAG0:   2 areas written (C:\\UTIL\\ZALVEX.TAG0)\r\n";
    EXPECT_EQ(maskTimes(log), "Earlier line of the tosser\r\n" + oneRun + oneRun);

    // The header holds the date of the run; the hour is padded with a blank.
    const std::string earlier = "Earlier line of the tosser\r\n";
    const std::string header = log.substr(earlier.size(), headerAt(before, offset).size());
    EXPECT_TRUE(header == headerAt(before, offset) || header == headerAt(after, offset)) << header;
    static const std::regex line("/  [5-6]:[0-5][0-9]:[0-5][0-9]  [^\r\n]*\r\n");
    std::size_t lines = 0;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) ++lines;
    EXPECT_EQ(lines, 4u) << log;
}

TEST(ConfigLogE2ELog, NoLogCreatesNoFileAndLeavesAnExistingOneAlone) {
    for (bool existing : {false, true}) {
        MailTree tree;
        twoAreasOnOneBoard(tree);
        tree.config = dosText("NOLOG\n[TAGlist]\n");
        if (existing) kit::writeFile(tree.c("FD\\ECHO.LOG"), "old\r\n");
        auto r = tree.run();
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, completed(kWarning, kWritten));
        if (existing)
            EXPECT_EQ(kit::readFile(tree.c("FD\\ECHO.LOG")), "old\r\n");
        else
            EXPECT_FALSE(exists(tree.c("FD\\ECHO.LOG")));
        EXPECT_FALSE(exists(tree.c("FD\\FD.LOG")));
    }
}

TEST(ConfigLogE2ELog, LastLogLineWinsOverNoLog) {
    MailTree tree;
    twoAreasOnOneBoard(tree);
    tree.config = dosText("NOLOG\nLOG\n[TAGlist]\n");
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(maskTimes(kit::readFile(tree.c("FD\\ECHO.LOG"))),
              "\r\n----------  DATE, ZALVEX\r\n"
              "/ hh:mm:ss  WARNING: Board 1 (ECHO2) already used\r\n"
              "/ hh:mm:ss  TAG0:   2 areas written (C:\\UTIL\\ZALVEX.TAG0)\r\n");
}

TEST(ConfigLogE2ELog, WithoutATosserLogTheMailerLogIsUsed) {
    MailTree tree;
    twoAreasOnOneBoard(tree);
    tree.echomail.logFile.clear();
    tree.setup.mailerLogFile = "C:\\FD\\fdlog.txt";
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, completed(kWarning, kWritten));
    EXPECT_EQ(maskTimes(kit::readFile(tree.c("FD\\fdlog.txt"))),
              "\r\n----------  DATE, ZALVEX\r\n"
              "/ hh:mm:ss  WARNING: Board 1 (ECHO2) already used\r\n"
              "/ hh:mm:ss  TAG0:   2 areas written (C:\\UTIL\\ZALVEX.TAG0)\r\n");
    EXPECT_FALSE(exists(tree.c("FD\\ECHO.LOG")));
}

struct UnopenableCase {
    const char* what;
    std::string logFile;  // DOS path named by ECHOMAIL.RV
    std::string error;    // its text in the message
};
// Shown by name in test output.
void PrintTo(const UnopenableCase& c, std::ostream* os) { *os << c.what; }

const UnopenableCase kUnopenableCases[] = {
    {"Directory", "C:\\FD\\LOGS", "Access denied"},
    {"MissingDirectory", "C:\\NOWHERE\\ECHO.LOG", "No such file or directory"},
};

class ConfigLogE2EUnopenableLog : public ::testing::TestWithParam<UnopenableCase> {};

TEST_P(ConfigLogE2EUnopenableLog, IsReportedAndTheRunGoesOn) {
    const UnopenableCase& c = GetParam();
    MailTree tree;
    twoAreasOnOneBoard(tree);
    tree.echomail.logFile = c.logFile;
    tree.dir.makeDir("c/FD/LOGS");
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, completed("Unable to open '" + c.logFile + "' : " + c.error + "\r\n" + kWarning, kWritten));
    EXPECT_EQ(kit::readFile(tree.c("UTIL\\ZALVEX.TAG0")), "ECHO1 - First\r\nECHO2 - Second\r\n");
    EXPECT_TRUE(tree.dir.list("c/FD/LOGS").empty());
    EXPECT_FALSE(exists(tree.dir / "c/NOWHERE"));
}

INSTANTIATE_TEST_SUITE_P(ConfigLogE2EPaths, ConfigLogE2EUnopenableLog, ::testing::ValuesIn(kUnopenableCases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(ConfigLogE2ELog, LogHeldByAnotherProgramIsReportedAndLeftAlone) {
    MailTree tree;
    twoAreasOnOneBoard(tree);
    kit::writeFile(tree.c("FD\\ECHO.LOG"), "old\r\n");
    // The tosser holds its log open for writing and denies writes to others.
    auto env = platform::makeSystemEnv();
    auto held = env->open(tree.c("FD\\ECHO.LOG"), platform::Access::Write, platform::Share::DenyWrite);
    ASSERT_TRUE(held);
    auto r = tree.run();
    (void)(*held)->close();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, completed("Unable to open 'C:\\FD\\ECHO.LOG' : Access denied\r\n" + kWarning, kWritten));
    EXPECT_EQ(kit::readFile(tree.c("FD\\ECHO.LOG")), "old\r\n");
    EXPECT_EQ(kit::readFile(tree.c("UTIL\\ZALVEX.TAG0")), "ECHO1 - First\r\nECHO2 - Second\r\n");
}

}  // namespace
}  // namespace zalvex
