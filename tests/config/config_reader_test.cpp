/*
 * Feeds small configuration texts to readConfiguration and checks the Configuration, status and
 * notes that come out. The fixture writes a text into a temporary working directory, reads it into
 * its one Configuration and gives short access to the target slots. Texts that must be refused
 * stand in a table with the console message each gives, compared byte for byte, so wording and
 * line numbers are pinned here. Several reads in one test share the Configuration; a test that
 * needs default values again assigns a fresh one first.
 */
#include "config/config_reader.h"

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>

#include "kit/test_env.h"
#include "kit/kit.h"
#include "kit/system_files.h"
#include "support/console.h"

namespace zalvex::config {
namespace {

constexpr TargetSlot kFrontDoor = TargetSlot::frontDoor();
constexpr TargetSlot kRemoteAccess = TargetSlot::remoteAccess();

// gtest builds a new fixture for each test, so files and settings do not pass from one test to
// another; reads within a test share both.
class ConfigReaderTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so env gets the path of the work directory
    // before the directory exists.
    ConfigReaderTest() { dir.makeDir("work"); }

    // Writes ZALVEX.CFG into the working directory and reads it.
    support::Status read(const std::string& text) {
        dir.write("work/ZALVEX.CFG", text);
        // With the program name alone as argument the reader takes its default file name,
        // ZALVEX.CFG, which is why the text is written under that name.
        return readWith({"ZALVEX.EXE"}, "");
    }
    // args begins with the program name, then the configuration file if one is named. systemPath
    // comes with its closing slash, since the file name is put straight behind it.
    support::Status readWith(const std::vector<std::string>& args, const std::string& systemPath) {
        return readConfiguration(cfg, env, args, systemPath);
    }
    Target& slot(TargetSlot s) { return cfg.target(s); }
    // Lists count from 0, so list(0) is the first [TAGlist] section of the text.
    Target& list(int n) { return cfg.target(TargetSlot::list(n)); }
    // Finds the record of an AREA line. An unknown name fails the test but still returns an empty
    // record, so the caller's checks go on without following a null pointer. Names are passed in
    // upper case, as the reader stores them.
    const SettingsRecord& area(TargetSlot s, const std::string& name) {
        const SettingsRecord* r = slot(s).areaOverride(name);
        EXPECT_NE(r, nullptr) << name;
        // Static because a reference to it is returned; a plain local would be gone by then.
        static const SettingsRecord none;
        return r ? *r : none;
    }

    // Must stay in front of env, which is built from its path: members are built in the order they
    // are declared.
    kit::TempDir dir;
    kit::TestEnv env {dir / "work"};
    Configuration cfg;
};

// The console bytes the run shows for a status.
std::string shown(const support::Status& status) {
    std::string out;
    // The lambda writes into out by reference, so out is declared before the console and outlives
    // it.
    support::Console console([&](std::string_view t) { out.append(t); });
    console.printStatus(status);
    return out;
}

struct ErrorCase {
    // Becomes part of the gtest name, so it must be unique in the table and consist of letters,
    // digits and underscores.
    const char* name;
    std::string config;
    std::string message;  // console output without "Error: " and the line end
};
// Shown by name in test output.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Adds GetParam to the plain fixture, so the table test uses the same read helper as the single
// tests.
class ConfigErrorTest : public ConfigReaderTest, public ::testing::WithParamInterface<ErrorCase> {};

// Runs once for each row of kErrorCases. The code is checked apart from the text, so a row must
// fail as a configuration error and not, for instance, because the file could not be opened.
TEST_P(ConfigErrorTest, ReportsMessageWithLineNumber) {
    const ErrorCase& c = GetParam();
    support::Status status = read(c.config);
    EXPECT_EQ(status.code(), support::StatusCode::ConfigError);
    EXPECT_EQ(shown(status), "Error: " + c.message + "\r\n");
}

// The path in the status is upper-cased like the name in the message: nothere.txt comes back as
// NOTHERE.TXT.
TEST_F(ConfigReaderTest, AMissingHeaderOrFooterNamesItsFileInTheFailure) {
    // Standard error's note takes the name from the failure, not its text.
    for (const char* line : {"HEADER nothere.txt\n", "[TAGlist]\nFOOTER C:\\gone.txt\n"}) {
        SCOPED_TRACE(line);
        support::Status status = read(line);
        ASSERT_EQ(status.code(), support::StatusCode::ConfigError);
        EXPECT_EQ(status.path(), std::string(line).starts_with("HEADER") ? "NOTHERE.TXT" : "C:\\GONE.TXT");
    }
    // A bad sort option is a configuration error as well, but it concerns no other file, so the
    // path stays empty.
    EXPECT_EQ(read("SORT size\n").path(), "");
}

std::string elevenTagLists() {
    std::string s = "; lists\n";
    for (int i = 0; i < 11; ++i) s += "[TAGlist]\n";
    return s;
}

const ErrorCase kErrorCases[] = {
    {"EleventhTagList", elevenTagLists(), "Too many TAGlist definitions, 10 allowed, line: 12"},
    {"UnknownSectionUpperCased", "; comment only\n\n[ Mailer ]\n", "Unknown target [MAILER], line: 3"},
    {"EmptySection", "[]\n", "Unknown target [], line: 1"},
    {"UnknownSortOption", "SORT size\n", "Unknown sort option 'SIZE', line: 1"},
    {"SortWithoutOption", "SORT\n", "Unknown sort option '', line: 1"},
    {"OutFileWithoutName", "[TAGlist]\nOUTFILE\n", "Missing filename, line: 2"},
    {"HeaderWithoutName", "HEADER=\n", "Missing filename, line: 1"},
    {"FirstLineWithoutText", "FIRSTLINE\n", "Missing text, line: 1"},
    {"GroupNameWithoutText", "GROUPNAME B\n", "Missing text, line: 1"},
    {"OrderWithoutName", "[FrontDoor]\nORDER\n", "Missing areaname, line: 2"},
    {"HeaderFileMissing", "HEADER nothere.txt ; gone\n", "Unable to locate 'NOTHERE.TXT', line: 1"},
    {"GroupNameDigit", "GROUPNAME 7 Seven\n", "Invalid group '7', line: 1"},
    {"GroupLetterOutside", "[FrontDoor]\nGROUP #x SKIP\n", "Invalid group '#x', line: 2"},
    {"GroupFirstCharUpperCased", "[FrontDoor]\nGROUP \x82x\n", "Invalid group '\x90x', line: 2"},
    {"UnknownGlobal", "FROB 1\n", "Unknown global command 'FROB', line: 1"},
    {"NoKeepGlobal", "NOKEEP 12\n", "Unknown global command 'NOKEEP', line: 1"},
    {"NoAloneIsNegatedEmpty", "no\n", "Unknown global command 'NO', line: 1"},
    {"AkaInTagList", "[TAGlist]\naka\n", "Unknown local command 'AKA', line: 2"},
    {"OutFileGlobal", "OUTFILE x.lst\n", "Unknown global command 'OUTFILE', line: 1"},
    {"OutFileInFrontDoor", "[FrontDoor]\nOUTFILE x.lst\n", "Unknown local command 'OUTFILE', line: 2"},
    {"NoOutFile", "[TAGlist]\nNoOutFile\n", "Unknown local command 'NOOUTFILE', line: 2"},
    {"LogAfterHeader", "[FrontDoor]\nLOG\n", "Unknown local command 'LOG', line: 2"},
    {"KeepAfterHeader", "[RemoteAccess]\nKEEP 3\n", "Unknown local command 'KEEP', line: 2"},
    {"GroupNameAfterHeader", "[TAGlist]\nGROUPNAME A x\n", "Unknown local command 'GROUPNAME', line: 2"},
    {"DefaultGlobal", "DEFAULT SKIP\n", "Unknown global command 'DEFAULT', line: 1"},
    {"NoFormat", "NOFORMAT\n", "Unknown global command 'NOFORMAT', line: 1"},
    {"ReadInFrontDoor", "[FrontDoor]\nDEFAULT READ:5\n", "Unknown group/area parameter 'READ:5', line: 2"},
    {"ReadBadFlagSet", "[RemoteAccess]\nDEFAULT READ:10,E1\n", "Unknown group/area parameter 'READ:10,E1', line: 2"},
    {"ReadTrailingComma", "[RemoteAccess]\nAREA x READ:10,\n", "Unknown group/area parameter 'READ:10,', line: 2"},
    {"ReadEmptyItem", "[RemoteAccess]\nAREA x write:1,,a1\n", "Unknown group/area parameter 'WRITE:1,,A1', line: 2"},
    {"ReadFlagDigitZero", "[RemoteAccess]\nAREA x SYSOP:1,A0\n", "Unknown group/area parameter 'SYSOP:1,A0', line: 2"},
    {"ReadFlagTooLong", "[RemoteAccess]\nAREA x READ:1,A12\n", "Unknown group/area parameter 'READ:1,A12', line: 2"},
    {"NegatedRead", "[RemoteAccess]\nAREA x NoRead:1\n", "Unknown group/area parameter 'NOREAD:1', line: 2"},
    {"FifthGroupNumber", "[RemoteAccess]\nDEFAULT GROUP:1 GROUP:2 GROUP:3 GROUP:4 GROUP:5\n",
     "Unknown group/area parameter 'GROUP:5', line: 2"},
    {"PlainReply", "[RemoteAccess]\nDEFAULT REPLY\n", "Unknown group/area parameter 'REPLY', line: 2"},
    {"PrivateInTagList", "[TAGlist]\nDEFAULT PRIVATE\n", "Unknown group/area parameter 'PRIVATE', line: 2"},
    {"RestrictedInRemoteAccess", "[RemoteAccess]\nGROUP A norestricted\n",
     "Unknown group/area parameter 'NORESTRICTED', line: 2"},
    {"UnknownParameter", "[FrontDoor]\nAREA x SKIP frob\n", "Unknown group/area parameter 'FROB', line: 2"},
    // A physical line of any length is one line.
    {"LineAfterLongCommentIsLineTwo", "; " + std::string(1000, 'c') + "\nFROB\n",
     "Unknown global command 'FROB', line: 2"},
    {"LongUnknownCommandIsWhole", std::string(300, 'X') + " y\n",
     "Unknown global command '" + std::string(300, 'X') + "', line: 1"},
    // Nothing behind the keyword is an error, not a silent no-op.
    {"KeepEmpty", "KEEP\n", "Missing filename, line: 1"},
    {"FormatEmpty", "FORMAT=\n", "Missing text, line: 1"},
    {"AreaEmpty", "[FrontDoor]\nAREA\n", "Missing areaname, line: 2"},
    {"GroupEmpty", "[FrontDoor]\nGROUP\n", "Invalid group '', line: 2"},
    {"GroupNameEmpty", "GROUPNAME\n", "Invalid group '', line: 1"},
};

// Names each instance after its row, so a failure ends in a name such as EmptySection and not in
// an index.
INSTANTIATE_TEST_SUITE_P(Errors, ConfigErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Neither directory holds the file. The message gives the name from the argument, or the default
// name, without the system directory in front.
TEST_F(ConfigReaderTest, MissingFileReportsNameAsGiven) {
    support::Status status = readWith({"ZALVEX.EXE"}, dir / "SYS/");
    EXPECT_EQ(status.code(), support::StatusCode::OpenFailed);
    EXPECT_EQ(shown(status), "Unable to open 'ZALVEX.CFG' : No such file or directory\r\n");
    status = readWith({"ZALVEX.EXE", "OTHER.CFG"}, dir / "SYS/");
    EXPECT_EQ(status.code(), support::StatusCode::OpenFailed);
    EXPECT_EQ(shown(status), "Unable to open 'OTHER.CFG' : No such file or directory\r\n");
}

// Each file has a different section, so the slot that is enabled tells which file was read.
TEST_F(ConfigReaderTest, SearchesWorkingDirectoryThenSystemDirectory) {
    dir.write("SYS/ZALVEX.CFG", "[FrontDoor]\n");
    dir.write("SYS/MY.CFG", "[RemoteAccess]\n");
    dir.write("work/MY.CFG", "[TAGlist]\n");
    const std::string sys = dir / "SYS/";

    ASSERT_TRUE(readWith({"ZALVEX.EXE"}, sys));  // only in the system directory
    EXPECT_TRUE(slot(kFrontDoor).enabled());

    // Starts from default values, so the slots checked next can only have been enabled by the
    // coming read.
    cfg = Configuration {};
    // MY.CFG lies in both directories. List 0 on and RemoteAccess off mean the copy in the working
    // directory won; the third argument has no effect.
    ASSERT_TRUE(readWith({"ZALVEX.EXE", "MY.CFG", "ignored"}, sys));  // working directory first
    EXPECT_TRUE(list(0).enabled());
    EXPECT_FALSE(slot(kRemoteAccess).enabled());
    EXPECT_EQ(cfg.configFileName, "MY.CFG");

    cfg = Configuration {};
    // With the working copy gone, the same argument leads to the file in the system directory,
    // which enables RemoteAccess.
    std::filesystem::remove(dir / "work/MY.CFG");
    ASSERT_TRUE(readWith({"ZALVEX.EXE", "MY.CFG"}, sys));  // named file in the system directory
    EXPECT_TRUE(slot(kRemoteAccess).enabled());
}

// Headers match in any case and with blanks inside the brackets. Each [TAGlist] takes the next
// list, while FrontDoor has one slot however often its header comes.
TEST_F(ConfigReaderTest, SectionHeadersEnableSlotsInOrder) {
    // LOG has to stand before the first header; the error table shows it refused behind one.
    ASSERT_TRUE(read("LOG\n[ taglist ]\n[FRONTDOOR]\n[TAGlist]\n[frontdoor]\nFORMAT fd\n"));
    EXPECT_TRUE(slot(kFrontDoor).enabled());
    EXPECT_FALSE(slot(kRemoteAccess).enabled());
    EXPECT_TRUE(list(0).enabled());
    EXPECT_TRUE(list(1).enabled());
    EXPECT_FALSE(list(2).enabled());
    EXPECT_EQ(cfg.tagListCount, 2);
    EXPECT_EQ(slot(kFrontDoor).format, "fd");  // a repeated header selects the same slot
    // No FORMAT line reached this list, so it shows the default format.
    EXPECT_EQ(list(1).format, "#N - #c");
}

TEST_F(ConfigReaderTest, ByteOrderMarkBeforeTheFirstLineIsSkipped) {
    struct Case {
        const char* what;
        std::string config;
        bool ok;
    };
    // Some literals are split behind the mark because a hex escape takes in all hex digits that
    // follow: the F of FORMAT would become part of \xBF. The bracket is no hex digit and needs no
    // split.
    const Case cases[] = {
        {"before a command", "\xEF\xBB\xBF" "FORMAT #N bom\r\n[FrontDoor]\r\n", true},
        {"before a section", "\xEF\xBB\xBF[FrontDoor]\nFORMAT #N bom\n", true},
        {"alone on the first line", "\xEF\xBB\xBF\n[FrontDoor]\nFORMAT #N bom\n", true},
        // Only at the very start: elsewhere the bytes are text as before.
        {"on a later line", "[FrontDoor]\n\xEF\xBB\xBF" "FORMAT #N bom\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cfg = Configuration {};
        support::Status status = read(c.config);
        EXPECT_EQ(static_cast<bool>(status), c.ok) << shown(status);
        // The refused text has no stored format to compare, so only its status is checked.
        if (!c.ok) continue;
        EXPECT_TRUE(slot(kFrontDoor).enabled());
        EXPECT_EQ(slot(kFrontDoor).format, "#N bom");
    }
}

// Reads the example from the source tree, so an edit there can fail this test: the sample must
// enable FrontDoor, leave RemoteAccess off and hold one list with this OUTFILE.
TEST_F(ConfigReaderTest, TheCommentedSampleIsReadAsItComes) {
    ASSERT_TRUE(read(kit::readFile(ZALVEX_SOURCE_DIR "/examples/ZALVEX.CFG")));
    EXPECT_TRUE(slot(kFrontDoor).enabled());
    EXPECT_FALSE(slot(kRemoteAccess).enabled());
    EXPECT_EQ(cfg.tagListCount, 1);
    EXPECT_EQ(list(0).outFile, "C:\\LISTS\\ECHOES.LST");
}

// A slot is enabled by its header alone; commands in front of the first header store values but
// switch nothing on.
TEST_F(ConfigReaderTest, NoSectionHeaderEnablesNothing) {
    ASSERT_TRUE(read("FORMAT x\nNOLOG\n"));
    for (const Target& t : cfg.targets) EXPECT_FALSE(t.enabled());
    EXPECT_FALSE(cfg.logEnabled);
}

TEST_F(ConfigReaderTest, GlobalLinesSetAllSlotsAndSectionsOverride) {
    // The second [TAGlist] has no lines of its own. It shows that list 1 has the global values and
    // not what was set for list 0.
    ASSERT_TRUE(read("FORMAT #N global\nSORT name extra\nNOZONEINFO\nPOINTINFO\nNOAKA\n"
                     "[TAGlist]\nFORMAT #N list\nNOSORT NAME\nZONEINFO\n[TAGlist]\n"));
    // Goes through all slots, enabled or not, since global lines write into every one of them.
    for (TargetSlot s : TargetSlot::all()) {
        SCOPED_TRACE(s.index());
        const bool firstList = s == TargetSlot::list(0);
        EXPECT_EQ(slot(s).format, firstList ? "#N list" : "#N global");
        // NOSORT NAME takes list 0 back to no sort key; elsewhere SORT name holds and the word
        // behind it is ignored.
        EXPECT_EQ(slot(s).sortKey, firstList ? NoSort : ByName);
        EXPECT_EQ(slot(s).has(ZoneInfo), firstList);
        EXPECT_TRUE(slot(s).has(PointInfo));
        EXPECT_FALSE(slot(s).has(UseAka));
        // No line mentions this option, so it keeps its default, on.
        EXPECT_TRUE(slot(s).has(UseOrigin));
    }
}

// One separator behind the keyword is dropped and the rest is kept: "FORMAT = #N" loses its blank
// and leaves "= #N", and of two blanks one remains. A tab inside the text becomes a blank, and a
// comment goes together with the blank before it.
TEST_F(ConfigReaderTest, RestArgumentFollowsTheKeywordSeparator) {
    struct Case {
        std::string line;
        std::string format;
    } cases[] = {
        {"FORMAT #N - #c", "#N - #c"},
        {"FORMAT=#N", "#N"},
        {"FORMAT = #N", "= #N"},
        {"FORMAT  #N", " #N"},
        {"FORMAT\t#N\t#c ; comment", "#N #c"},
        {"FORMAT " + std::string(40, 'x'), std::string(40, 'x')},
    };
    for (const auto& c : cases) {
        cfg = Configuration {};
        ASSERT_TRUE(read(c.line + "\r\n")) << c.line;
        // List 3 has no section here, but a global FORMAT reaches it all the same.
        EXPECT_EQ(list(3).format, c.format) << c.line;
    }
}

// List 0 takes back what the global lines set and list 1 leaves it alone, so comparing the two
// shows that the NO commands act on their own section only.
TEST_F(ConfigReaderTest, ListCommandsStoreTheirValues) {
    // Both files must exist before the read, since HEADER and FOOTER refuse a name that cannot be
    // located.
    dir.write("work/head.txt", "h");
    dir.write("work/foot.txt", "f");
    // The path is 101 characters long and must come back whole, unlike FIRSTLINE, whose 100
    // characters are cut to 80.
    const std::string longPath = "/very/long/" + std::string(80, 'p') + "/areas.lst";
    ASSERT_TRUE(read("HEADER head.txt\nFOOTER foot.txt\nFIRSTLINE " + std::string(100, 'f') + "\nPASSTHRU\n"
                     "[TAGlist]\nOUTFILE " + longPath + "\nNOHEADER\nNOFIRSTLINE x\nORDER Fido.Sysop\nORDER b\n"
                     "NOPASSTHRU\nSORT Group\n[TAGlist]\n"));
    EXPECT_EQ(list(0).outFile, longPath);
    EXPECT_EQ(list(0).headerFile, "");
    // The stored name keeps its case; the upper-casing seen in the error message does not carry
    // over to it.
    EXPECT_EQ(list(1).headerFile, "head.txt");
    EXPECT_EQ(list(0).footerFile, "foot.txt");
    EXPECT_EQ(list(0).firstLine, "");
    EXPECT_EQ(list(1).firstLine, std::string(80, 'f'));
    // ORDER lines add up, one upper-cased name each, in the order of the file.
    EXPECT_EQ(list(0).orderList, (std::vector<std::string> {"FIDO.SYSOP", "B"}));
    EXPECT_FALSE(list(0).has(PassThru));
    EXPECT_TRUE(list(1).has(PassThru));
    EXPECT_EQ(list(0).sortKey, ByGroup);
}

// An argument is stored as a board number or else as a path, which gets a closing backslash unless
// it ends in a slash already. Numbers keep their low 8 bits: 268 - 256 = 12. The last line counts
// as a path, with the second blank in front still there.
TEST_F(ConfigReaderTest, KeepStoresBoardOrPathInOrder) {
    ASSERT_TRUE(read("KEEP 12\nKEEP C:\\FD\\MAIL\nKEEP 268\nKEEP /srv/mail/\nKEEP  -0 x\n"));
    // ASSERT and not EXPECT, because the checks below index the list.
    ASSERT_EQ(cfg.keepList.size(), 5u);
    EXPECT_EQ(cfg.keepList[0].board, 12);
    EXPECT_EQ(cfg.keepList[0].path, "");
    EXPECT_EQ(cfg.keepList[1].board, 0);
    EXPECT_EQ(cfg.keepList[1].path, "C:\\FD\\MAIL\\");
    EXPECT_EQ(cfg.keepList[2].board, 12);  // low 8 bits of 268
    EXPECT_EQ(cfg.keepList[3].path, "/srv/mail/");
    EXPECT_EQ(cfg.keepList[4].path, " -0 x\\");
}

// The first letter of the first word picks the group in either case: abc is A at index 0, z is
// index 25. NOGROUPNAME stores a name just as GROUPNAME does.
TEST_F(ConfigReaderTest, GroupNameTakesFirstLetterAndFifteenCharacters) {
    ASSERT_TRUE(read("GROUPNAME abc  Fido Net  Echoes Of The World\nNOGROUPNAME z Zed\nGROUPNAME A First\n"
                     "GROUPNAME a Second\n"));
    // Three lines name group A and the last one wins.
    EXPECT_EQ(cfg.groupNames[0], "Second");
    EXPECT_EQ(cfg.groupNames[25], "Zed");
    ASSERT_TRUE(read("GROUPNAME b  Fido Net  Echoes Of The World\n"));
    // Only one separator behind the letter is dropped, so the second blank is the first of the 15
    // characters kept.
    EXPECT_EQ(cfg.groupNames[1], " Fido Net  Echo");
}

// A later DEFAULT does not reach back: FIDO.X and group C stand before DEFAULT EXPORT and leave
// Export unset, group B stands behind it and has Export on.
TEST_F(ConfigReaderTest, AreaAndGroupCopyTheDefaultsAsTheyStandAtThatLine) {
    ASSERT_TRUE(read("[FrontDoor]\n"
                     "DEFAULT SKIP\n"
                     "AREA fido.x NOSKIP\n"
                     "GROUP c\n"
                     "DEFAULT EXPORT\n"
                     "GROUP b PRIVATE\n"
                     "GROUP b NOECHOINFO\n"
                     "AREA Fido.Y RESTRICTED\n"
                     "AREA FIDO.Y READONLY\n"));
    const Target& fd = slot(kFrontDoor);
    // DEFAULT lines add up, so SKIP still holds after the line that brought EXPORT.
    EXPECT_TRUE(fd.defaultSettings.skip());
    EXPECT_EQ(fd.defaultSettings.attr(SettingsRecord::Export), TriState::On);

    const SettingsRecord& x = area(kFrontDoor, "FIDO.X");
    EXPECT_TRUE(x.defined());
    // The copied SKIP is taken back by NOSKIP on the same AREA line.
    EXPECT_FALSE(x.skip());
    EXPECT_EQ(x.attr(SettingsRecord::Export), TriState::Unset);

    const SettingsRecord& c = fd.groupSettings[2];
    EXPECT_TRUE(c.defined());
    EXPECT_TRUE(c.skip());
    EXPECT_EQ(c.attr(SettingsRecord::Export), TriState::Unset);
    // No line names group A, so its record stays undefined although the section has defaults.
    EXPECT_FALSE(fd.groupSettings[0].defined());

    // A second GROUP line for a letter starts again from the defaults.
    const SettingsRecord& b = fd.groupSettings[1];
    EXPECT_EQ(b.attr(SettingsRecord::PrivateMsgs), TriState::Unset);
    // A NO word gives Off, which differs from Unset, the state of an attribute that no line speaks
    // of.
    EXPECT_EQ(b.attr(SettingsRecord::EchoInfo), TriState::Off);
    EXPECT_EQ(b.attr(SettingsRecord::Export), TriState::On);

    // The later AREA line for a name is the one found.
    const SettingsRecord& y = area(kFrontDoor, "FIDO.Y");
    EXPECT_EQ(y.attr(SettingsRecord::ReadOnly), TriState::On);
    EXPECT_EQ(y.attr(SettingsRecord::Restricted), TriState::Unset);
}

// Of 60 letters 50 are kept, so the lookup has to use the shortened name.
TEST_F(ConfigReaderTest, AreaNameIsUpperCasedAndCutToFifty) {
    ASSERT_TRUE(read("[TAGlist]\nAREA " + std::string(60, 'n') + " skip\n"));
    EXPECT_TRUE(area(TargetSlot::list(0), std::string(50, 'N')).skip());
}

// Flags lie in four bytes, A to D, with digit 1 as the lowest bit and 8 as the highest: a1 sets
// 0x01 in byte 0, !B8 sets 0x80 in byte 1 of the not-flags, D2 sets 0x02 in byte 3.
TEST_F(ConfigReaderTest, RemoteAccessLevelsFlagsAgeAndGroups) {
    ASSERT_TRUE(read("[RemoteAccess]\n"
                     "DEFAULT READ:10,a1,!B8 GROUP:7 write:-1\n"
                     "AREA x read:20,c3 SYSOP:300,!d1,D2 AGE:260 GROUP:1 GROUP:65535 GROUP:2 GROUP:3\n"
                     "AREA y NOREPLY public noalias SOFTCR NOALLGROUPS PRIVATE noreadonly\n"));
    const SettingsRecord& d = slot(kRemoteAccess).defaultSettings;
    EXPECT_EQ(d.readLevel, 10);
    EXPECT_EQ(d.readFlags, (std::array<std::uint8_t, 4> {0x01, 0, 0, 0}));
    EXPECT_EQ(d.readNotFlags, (std::array<std::uint8_t, 4> {0, 0x80, 0, 0}));
    // write:-1 keeps its low 16 bits, 0xFFFF, which is also the value of a level not given, as the
    // sysop level below shows.
    EXPECT_EQ(d.writeLevel, 0xFFFF);
    EXPECT_EQ(d.sysopLevel, 0xFFFF);
    // 0xFFFF marks a free group slot; each GROUP takes the first free one.
    EXPECT_EQ(d.groups, (std::array<std::uint16_t, 4> {7, 0xFFFF, 0xFFFF, 0xFFFF}));

    const SettingsRecord& x = area(kRemoteAccess, "X");
    EXPECT_EQ(x.readLevel, 20);
    EXPECT_EQ(x.readFlags, (std::array<std::uint8_t, 4> {0x01, 0, 0x04, 0}));  // OR-ed onto the inherited
    EXPECT_EQ(x.readNotFlags, (std::array<std::uint8_t, 4> {0, 0x80, 0, 0}));
    EXPECT_EQ(x.sysopLevel, 300);
    EXPECT_EQ(x.sysopFlags, (std::array<std::uint8_t, 4> {0, 0, 0, 0x02}));
    EXPECT_EQ(x.sysopNotFlags, (std::array<std::uint8_t, 4> {0, 0, 0, 0x01}));
    // An age keeps its low 8 bits: 260 - 256 = 4.
    EXPECT_EQ(x.age, 4);
    EXPECT_EQ(x.groups, (std::array<std::uint16_t, 4> {7, 1, 2, 3}));  // 65535 leaves its slot free

    const SettingsRecord& y = area(kRemoteAccess, "Y");
    EXPECT_TRUE(y.noReply());
    EXPECT_EQ(y.bbs(SettingsRecord::PublicMsgs), TriState::On);
    EXPECT_EQ(y.bbs(SettingsRecord::Alias), TriState::Off);
    EXPECT_EQ(y.bbs(SettingsRecord::SoftCr), TriState::On);
    EXPECT_EQ(y.bbs(SettingsRecord::AllGroups), TriState::Off);
    // No word on the line names Combined, so it is neither On nor Off.
    EXPECT_EQ(y.bbs(SettingsRecord::Combined), TriState::Unset);
    EXPECT_EQ(y.attr(SettingsRecord::PrivateMsgs), TriState::On);
    EXPECT_EQ(y.attr(SettingsRecord::ReadOnly), TriState::Off);
    // The line gives no level, so the 10 from DEFAULT stays.
    EXPECT_EQ(y.readLevel, 10);
}

// Numbers are cut to the width of their field, 16 bits for levels and groups and 8 for the age:
// 99999 - 65536 = 34463, and -5 gives 256 - 5 = 251. The read succeeds all the same, and the note
// tells what was stored.
TEST_F(ConfigReaderTest, NumbersReadOtherwiseThanWrittenAreNotedWithTheirLine) {
    struct Case {
        std::string word;  // after "DEFAULT "
        std::string note;  // after "ZALVEX.CFG line 2: "; empty for none
    };
    // The words in brackets explain a result with a meaning of its own, such as level 0 or 65535.
    // A group read as 0 gets none.
    const std::vector<Case> cases = {
        {"READ:abc", "READ:abc has no number; read as 0 (anyone may read)"},
        {"WRITE:", "WRITE: has no number; read as 0 (anyone may write)"},
        {"SYSOP:-x", "SYSOP:-x has no number; read as 0 (anyone has sysop access)"},
        {"AGE:x5", "AGE:x5 has no number; read as 0 (no minimum age)"},
        {"GROUP:,A1", "GROUP:,A1 has no number; read as 0"},
        {"READ:,A1", "READ:,A1 has no number; read as 0 (anyone may read)"},
        {"READ:99999", "READ:99999 is out of range 0-65535; read as 34463"},
        {"READ:65546,A1", "READ:65546,A1 is out of range 0-65535; read as 10"},
        {"WRITE:65536", "WRITE:65536 is out of range 0-65535; read as 0 (anyone may write)"},
        {"SYSOP:-1", "SYSOP:-1 is out of range 0-65535; read as 65535 (the same as not given)"},
        {"READ:4294967306", "READ:4294967306 is out of range 0-65535; read as 10"},
        {"AGE:-5", "AGE:-5 is out of range 0-255; read as 251"},
        {"AGE:256", "AGE:256 is out of range 0-255; read as 0 (no minimum age)"},
        {"GROUP:70000", "GROUP:70000 is out of range 0-65535; read as 4464"},
        // As written: in range, a sign, the end of the digits.
        {"READ:0", ""}, {"READ:65535", ""}, {"AGE:255", ""}, {"GROUP:+7", ""}, {"WRITE:-0", ""},
        {"READ:12x", ""}, {"SKIP", ""}, {"NOPRIVATE", ""},
    };
    for (const auto& c : cases) {
        cfg = Configuration {};
        ASSERT_TRUE(read("[RemoteAccess]\nDEFAULT " + c.word + "\n")) << c.word;
        // An empty note in the table means that no note at all may be left.
        EXPECT_EQ(cfg.notes, c.note.empty() ? std::vector<std::string> {}
                                            : std::vector<std::string> {"ZALVEX.CFG line 2: " + c.note});
    }
    // One note per word, in the order of the lines; the value stays as read.
    cfg = Configuration {};
    ASSERT_TRUE(read("[RemoteAccess]\nDEFAULT READ:abc AGE:-5\n; comment\nAREA X WRITE:99999\n"));
    EXPECT_EQ(cfg.notes, (std::vector<std::string> {"ZALVEX.CFG line 2: READ:abc has no number; read as 0 (anyone may read)",
                                                    "ZALVEX.CFG line 2: AGE:-5 is out of range 0-255; read as 251",
                                                    "ZALVEX.CFG line 4: WRITE:99999 is out of range 0-65535; read as 34463"}));
    EXPECT_EQ(slot(kRemoteAccess).defaultSettings.readLevel, 0);
    EXPECT_EQ(slot(kRemoteAccess).defaultSettings.age, 251);
    EXPECT_EQ(area(kRemoteAccess, "X").writeLevel, 34463);
    EXPECT_EQ(slot(kRemoteAccess).areaSettings[0].line, 4);
}

TEST_F(ConfigReaderTest, FormatNotesComeFromTheCheckWithTheLineAndTheFileAsOpened) {
    // The file found in the system directory is named as it was opened.
    dir.write("SYS/MY.CFG", "FORMAT #N #x\n[TAGlist]\nFORMAT plain\n");
    // Takes the place of the format check: it is given the text of a FORMAT line and returns
    // notes, which the reader puts behind the file and line.
    auto check = [](std::string_view format) {
        return format == "plain" ? std::vector<std::string> {} : std::vector<std::string> {"odd " + std::string(format)};
    };
    // Called directly because readWith passes no check.
    ASSERT_TRUE(readConfiguration(cfg, env, {"ZALVEX.EXE", "MY.CFG"}, dir / "SYS/", check));
    EXPECT_EQ(cfg.notes, (std::vector<std::string> {dir / "SYS/MY.CFG" + " line 1: odd #N #x"}));
    // The path that was opened, while configFileName is the name as given.
    EXPECT_EQ(cfg.readFrom, dir / "SYS/MY.CFG");
    EXPECT_EQ(list(0).format, "plain");
}

TEST_F(ConfigReaderTest, FourGroupNumbersFillAllSlots) {
    ASSERT_TRUE(read("[RemoteAccess]\nGROUP G GROUP:1 GROUP:2 GROUP:3 GROUP:4\n"));
    // G is the seventh letter, index 6. Four numbers fill the record; the error table shows a
    // fifth refused.
    EXPECT_EQ(slot(kRemoteAccess).groupSettings[6].groups, (std::array<std::uint16_t, 4> {1, 2, 3, 4}));
}

TEST_F(ConfigReaderTest, PhysicalLineOfAnyLengthIsOneLine) {
    const std::string longPath = "/lists/" + std::string(600, 'p') + "/areas.lst";
    // Were the second comment cut after 255 characters, NOLOG would run as a command and switch
    // the log off. FROB behind Ctrl-Z would be refused as unknown, so a successful read shows that
    // the file ends there.
    ASSERT_TRUE(read("; " + std::string(1000, 'c') + "\n"
                     // The tail of a comment that looks like a command stays comment.
                     ";" + std::string(254, ' ') + "NOLOG\n"
                     "[TAGlist]\n"
                     "OUTFILE " + longPath + "\n"
                     "FORMAT " + std::string(248, 'a') + "zzz rest\n"
                     // A NUL ends the text, however far behind it the line goes on.
                     "FIRSTLINE first" + std::string(1, '\0') + std::string(300, 'x') + " FROB\n"
                     "ORDER " + std::string(300, 'o') + "\n"
                     "\x1a" "FROB\n"));  // Ctrl-Z ends the file
    EXPECT_TRUE(cfg.logEnabled);
    EXPECT_EQ(list(0).outFile, longPath);
    // The format is 256 characters long and is not cut.
    EXPECT_EQ(list(0).format, std::string(248, 'a') + "zzz rest");
    EXPECT_EQ(list(0).firstLine, "first");
    EXPECT_EQ(list(0).orderList, (std::vector<std::string> {std::string(300, 'O')}));
}

// Without the fixture, since it needs an environment that can make a read fail.
TEST(ConfigReadError, IsReportedInsteadOfDroppingTheRestOfTheFile) {
    kit::TempDir dir;
    // More than one buffer of comment lines, then a section the run would miss.
    std::string text;
    while (text.size() < 6000) text += "; a comment line of the configuration file\r\n";
    dir.write("ZALVEX.CFG", text + "[TAGlist]\r\n");
    kit::FaultEnv env(dir.path());
    // The fault comes after one good read, which is why the text must be longer than one buffer.
    env.fail(kit::FileOp::Read, "ZALVEX.CFG", platform::doserr::InvalidFunction).after = 1;
    Configuration cfg;
    support::Status status = readConfiguration(cfg, env, {"ZALVEX.EXE"}, "");
    // Taking the fault for the end of the file would leave a configuration that looks complete but
    // has no [TAGlist].
    EXPECT_EQ(status.code(), support::StatusCode::ReadFailed);
    EXPECT_EQ(shown(status), "Error reading 'ZALVEX.CFG' : Invalid function number\r\n");
}

}  // namespace
}  // namespace zalvex::config
