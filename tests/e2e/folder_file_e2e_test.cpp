// Whole runs with a [FrontDoor] section: FOLDER.FD created, refreshed,
// extended, pruned, sorted, ordered and written back, byte for byte.
#include <gtest/gtest.h>

#include <ostream>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>
#include <cstdio>

#include "kit/e2e_helpers.h"
#include "kit/folder_files.h"
#include "kit/mail_tree.h"

namespace zalvex {
namespace {

using kit::AreaFields;
using kit::boardArea;
using kit::boardFolder;
using kit::completed;
using kit::dirArea;
using kit::directoryFolder;
using kit::dosText;
using kit::folderBytes;
using kit::FolderFields;
using kit::kBanner;
using kit::logOf;
using kit::MailTree;
using kit::maskTimes;
namespace fl = kit::folder;

// The console shows these lines with blank lines between them; the log holds the same two texts as
// entries of their own without the blank ones.
const std::string kCreating =
    "Unable to open 'FOLDER.FD' : No such file or directory\r\n\r\nCreating new FOLDER.FD\r\n\r\n";

// One link is what makes an area an echo area here: newFolder() and the expected flags choose
// EchoFolder when links is non-empty and LocalFolder otherwise. The argument is taken by value, so
// the caller's area stays as it was.
AreaFields withLink(AreaFields a) {
    a.links = {{2, 280, 5, 0}};
    return a;
}

// The order is origin, then aka, both as bytes: with(f, 3, 7) gives originIndex 3 and akaIndex 7.
// Swapped arguments would still compile.
FolderFields with(FolderFields f, std::uint8_t origin, std::uint8_t aka) {
    f.originIndex = origin;
    f.akaIndex = aka;
    return f;
}

// The record of a folder the run adds: path, board (1 for board 0), export,
// boardFolder for a board area, the presets of a new folder.
FolderFields newFolder(const AreaFields& a, bool board, const std::string& title) {
    // Tests compare this record byte for byte with what the program wrote, so a change to the
    // defaults of a new folder must be made here too.
    FolderFields f;
    f.path = a.path;
    f.title = title;
    f.originIndex = a.origin;
    // Only the low four bits of the area's aka reach the folder: an aka of 0x12 would be expected
    // as 2.
    f.akaIndex = static_cast<std::uint8_t>(a.aka & 0x0F);
    f.board = a.board != 0 ? a.board : 1;
    // Export is set on every new folder, and exactly one of LocalFolder and EchoFolder is,
    // depending on whether the area has links.
    f.flags = fl::Export | (board ? fl::BoardFolder : 0) | (a.links.empty() ? fl::LocalFolder : fl::EchoFolder);
    // A refreshed folder keeps its own presets, so these two values are expected only where the
    // run itself added the folder.
    f.presetWord = 0xFFFFFFFF;
    f.presetMask = 0x3FF;
    return f;
}

// Each test gets a tree of its own. It fills in areas and config, writes FOLDER.FD if the run is
// to find one, starts the program through the tree and reads the files back with the helpers
// below.
struct FolderFileE2E : ::testing::Test {
    MailTree tree;

    // Takes the bytes as they are, for files the record encoder would not make: an empty one, one
    // with junk behind a NUL, or one with an incomplete record at its end.
    void writeFolders(const std::string& bytes) const { kit::writeFile(tree.c("FD\\FOLDER.FD"), bytes); }
    void writeFolders(const std::vector<FolderFields>& folders) const { writeFolders(kit::folderFile(folders)); }
    std::string folders() const { return kit::readFile(tree.c("FD\\FOLDER.FD")); }
    // Titles in file order, for tests about the order or the cutting of titles; the other record
    // fields are not looked at.
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& r : kit::folderRecords(folders())) out.push_back(kit::folderTitle(r));
        return out;
    }
    // Times differ from run to run, so they are masked before the text is compared with logOf().
    std::string log() const { return maskTimes(kit::readFile(tree.c("FD\\ECHO.LOG"))); }
    // Compared as a complete list, so a temporary file left behind in the directory makes the test
    // fail.
    std::vector<std::string> fdDir() const { return tree.dir.list("c/FD"); }
};

// What C:\FD holds after a run that logs. With NOLOG the list has no ECHO.LOG, which is why the
// write failure test spells out its own.
const std::vector<std::string> kFdFiles {"AREAFILE.FD", "AREAFILE.FDX", "ECHO.LOG", "ECHOMAIL.RV", "FOLDER.FD",
                                         "SETUP.FD"};

// Of the four areas only two are accepted. PASS (flags 4) and DEAD (flags 16) yield neither a
// folder nor an output line, hence the count of 2.
TEST_F(FolderFileE2E, MissingFolderFileIsCreatedWithOneFolderPerAcceptedArea) {
    AreaFields echo = withLink(boardArea("ECHO1", 1, "Test area"));
    echo.origin = 1;
    echo.aka = 2;
    AreaFields local = dirArea("LOCAL", "C:\\MSGS\\LOCAL\\", "Local mail");  // board 0
    local.origin = 0;
    AreaFields pass = boardArea("PASS", 0, "Pass through");
    pass.flags = 4;
    AreaFields dead = boardArea("DEAD", 3, "Deleted");
    dead.flags = 16;
    tree.areas = {echo, local, pass, dead};
    tree.config = dosText("[FrontDoor]\n");
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0);
    // The first argument of completed() holds the messages of the run, the second the statistics
    // that follow them.
    EXPECT_EQ(r.out, completed(kCreating + "FD  : Added   ECHO1 - Test area\r\n"
                                           "FD  : Added   LOCAL - Local mail\r\n",
                               "FD  :   2 areas added\r\n"));
    // A directory area of board 0 gets board 1 and no boardFolder bit.
    EXPECT_EQ(folders(), folderBytes(newFolder(echo, true, "ECHO1 - Test area")) +
                             folderBytes(newFolder(local, false, "LOCAL - Local mail")));
    EXPECT_EQ(log(), logOf({"Unable to open 'FOLDER.FD' : No such file or directory", "Creating new FOLDER.FD",
                            "FD  : Added   ECHO1 - Test area", "FD  : Added   LOCAL - Local mail",
                            "FD  :   2 areas added"}));
    EXPECT_EQ(fdDir(), kFdFiles);
}

// The board folder is found by its board and the directory folder by its path without regard to
// case. Fields that played no part in the match hold odd values, to show that a refresh does not
// touch them.
TEST_F(FolderFileE2E, MatchingFoldersAreRefreshedAndEverythingElseCarriedThrough) {
    // Together 0x2F000F00. These bits have to come back unchanged, so a refresh may alter only the
    // flags it knows.
    const std::uint32_t junkBits = 0x0F000F00 | 0x20000000;
    FolderFields board = with(boardFolder(5, "Old title", fl::Restricted | fl::LocalFolder | junkBits), 3, 7);
    // A path that has nothing to do with the area: the folder still matches through board 5, and
    // the path must survive.
    board.path = "C:\\JUNK\\";
    board.presetWord = 0x12345678;
    board.presetMask = 0x0000ABCD;
    FolderFields dir = directoryFolder("c:\\msgs\\local\\", "Old local", fl::EchoInfo | fl::EchoFolder | fl::Translate, 9);
    dir.presetWord = 0;
    dir.presetMask = 0;
    std::string boardBytes = folderBytes(board);
    // "C:\JUNK\" is 8 characters long, so byte 30 lies well behind its end. The path field is
    // carried through whole, and this byte with it.
    boardBytes[30] = 'J';       // behind the path's NUL
    // The title field starts at byte 65 of the record. The new title "ECHO5 - Five" has 12
    // characters, so a byte at position 20 vanishes only if the rest of the field is cleared as
    // well.
    boardBytes[65 + 20] = 'T';  // behind the title's NUL
    // An incomplete last piece is dropped.
    writeFolders(boardBytes + folderBytes(dir) + std::string(50, 'x'));

    AreaFields echo = withLink(boardArea("ECHO5", 5, "Five"));
    echo.origin = 1;
    echo.aka = 2;
    AreaFields local = dirArea("LOCAL", "C:\\MSGS\\LOCAL\\", "Local mail");
    local.origin = 4;
    local.aka = 3;
    tree.areas = {echo, local};
    tree.config = dosText("[FrontDoor]\n");
    auto r = tree.run();
    // A record is 122 bytes: two of them make 244, and the 50 stray bytes bring the file to 294.
    EXPECT_EQ(r.exitCode, 0);
    // ... and said: a piece of a folder may be a byte lost inside the file.
    const std::string piece = "WARNING: FOLDER.FD has 294 bytes: 2 folders and a piece of 50 bytes, left out";
    // The warning ends in a bell on the console only; the log entry checked further down has the
    // bare text.
    EXPECT_EQ(r.out, completed(piece + "\a\r\n", "FD  :   2 areas updated\r\n"));

    // Title, origin, aka and the local/echo bits change; path, board,
    // boardFolder, presets and unnamed bits stay; the title field is zero-filled.
    FolderFields boardAfter = with(board, 1, 2);
    boardAfter.title = "ECHO5 - Five";
    // The area has a link, so LocalFolder gives way to EchoFolder, while Restricted and the junk
    // bits remain.
    boardAfter.flags = fl::BoardFolder | fl::Restricted | junkBits | fl::EchoFolder;
    std::string boardAfterBytes = folderBytes(boardAfter);
    // Only the byte behind the path is put back. The 'T' behind the title is deliberately not,
    // since the refreshed title field ends in zeros.
    boardAfterBytes[30] = 'J';
    FolderFields dirAfter = with(dir, 4, 3);
    dirAfter.title = "LOCAL - Local mail";
    dirAfter.flags = fl::Translate | fl::LocalFolder;  // no echoInfo without links
    EXPECT_EQ(folders(), boardAfterBytes + folderBytes(dirAfter));
    EXPECT_EQ(log(), logOf({piece, "FD  :   2 areas updated"}));
}

// No area matches any of the eight old folders, so each one's fate depends on the netmail settings
// and the KEEP lines alone.
TEST_F(FolderFileE2E, UnmatchedFoldersAreRemovedWhileNetmailAndKeepFoldersStay) {
    // These two settings protect the folder of board 7 and the folder with the netmail path,
    // though no KEEP line names them. The path matches in spite of its different case.
    tree.echomail.netmailBoard = 7;
    tree.echomail.netmailPath = "C:\\FD\\NETMAIL\\";
    const std::vector<FolderFields> old {
        boardFolder(3, "Orphan board"),
        boardFolder(7, "Netmail board"),
        directoryFolder("c:\\fd\\netmail\\", "Netmail dir"),
        boardFolder(9, "Kept board"),
        directoryFolder("C:\\KEPT\\", "Kept dir"),
        directoryFolder("C:\\KEPT/", "Kept slash"),  // '/' and '\\' are one separator
        directoryFolder("C:\\ORPHAN\\", "Orphan dir"),
        directoryFolder("C:\\NINE\\", "Not a board", 0, 9),  // KEEP 9 names board folders only
    };
    writeFolders(old);
    AreaFields echo = boardArea("ECHO1", 1, "One");
    tree.areas = {echo};
    // The KEEP path has no trailing backslash, yet it matches folders whose path ends in one.
    tree.config = dosText("KEEP 9\nKEEP C:\\KEPT\n[FrontDoor]\n");
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0);
    // Additions come first, then removals, then twin warnings. The warning counts places in the
    // new file: with Orphan board gone, the two C:\KEPT folders move from places 5 and 6 to 4 and
    // 5.
    EXPECT_EQ(r.out, completed("FD  : Added   ECHO1 - One\r\n"
                               "FD  : Removed Orphan board\r\n"
                               "FD  : Removed Orphan dir\r\n"
                               "FD  : Removed Not a board\r\n"
                               "WARNING: Folders 4 and 5 both hold path C:\\KEPT\\\r\n",
                               "FD  :   1 areas added\r\n"
                               "FD  :   3 areas removed\r\n"));
    // Kept folders stay unchanged in their old order, and the added one goes behind them.
    EXPECT_EQ(folders(),
              kit::folderFile({old[1], old[2], old[3], old[4], old[5], newFolder(echo, true, "ECHO1 - One")}));
    EXPECT_EQ(log(), logOf({"FD  : Added   ECHO1 - One", "FD  : Removed Orphan board", "FD  : Removed Orphan dir",
                            "FD  : Removed Not a board", "WARNING: Folders 4 and 5 both hold path C:\\KEPT\\",
                            "FD  :   1 areas added", "FD  :   3 areas removed"}));
}

// Four B has neither an area nor a KEEP line left for it and is removed. Nine B is just as
// unmatched but stays through KEEP 9, so the new file holds board 9 at places 2 and 3.
TEST_F(FolderFileE2E, OfTwoFoldersForOneBoardOnlyTheFirstIsRefreshedAndTheSecondGoesUnlessKept) {
    const std::vector<FolderFields> old {boardFolder(4, "Four A"), boardFolder(4, "Four B"), boardFolder(9, "Nine A"),
                                       boardFolder(9, "Nine B")};
    writeFolders(old);
    tree.areas = {boardArea("ECHO4", 4, "Four"), boardArea("ECHO9", 9, "Nine")};
    tree.config = dosText("KEEP 9\n[FrontDoor]\n");
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, completed("FD  : Removed Four B\r\n"
                               "WARNING: Folders 2 and 3 both hold board 9\r\n",
                               "FD  :   2 areas updated\r\nFD  :   1 areas removed\r\n"));
    FolderFields four = old[0], nine = old[2];
    four.title = "ECHO4 - Four";
    nine.title = "ECHO9 - Nine";
    // Neither area has links and the old flags held no echo bit, so adding LocalFolder is the
    // whole change.
    four.flags |= fl::LocalFolder;
    nine.flags |= fl::LocalFolder;
    EXPECT_EQ(folders(), kit::folderFile({four, nine, old[3]}));
}

// Folders of the new file that hold one board, or one path as DOS compares
// paths, are all written (nothing the keep rule keeps is removed) and each
// later one draws a warning naming the one before it, the folders numbered
// as the new file holds them.
TEST(FolderFileTwinsE2E, TwinFoldersOfOneBoardOrPathAreWarnedAboutAndWritten) {
    // config, areas and folders are the input, messages and statistics the two parts of the
    // console text, and titles the expected order of the new file.
    struct Case {
        const char* what;
        std::string config;
        std::uint16_t netmailBoard;
        std::vector<FolderFields> folders;
        std::vector<AreaFields> areas;
        std::string messages;
        std::string statistics;
        std::vector<std::string> titles;  // of the new file
    };
    // In the sorted case the new file reads Alpha, Bravo, ECHO2, Mike, Yankee, Zulu. Board 9
    // stands at places 1, 5 and 6, so the warnings name 1 and 5, then 5 and 6. Bravo also carries
    // board 9 but is a directory folder and is passed over.
    const Case cases[] = {
        {"the netmail board's area refreshes the first folder, the netmail rule keeps the second", "[FrontDoor]\n", 7,
         {boardFolder(7, "Netmail old"), boardFolder(3, "Three"), boardFolder(7, "Netmail second")},
         {boardArea("NETMAIL", 7, "Net"), boardArea("ECHO3", 3, "Three")},
         "WARNING: Folders 1 and 3 both hold board 7\r\n", "FD  :   2 areas updated\r\n",
         {"NETMAIL - Net", "ECHO3 - Three", "Netmail second"}},
        {"a KEEP path in another case and with '/': one path to DOS", "KEEP C:\\MSGS\\LOCAL\n[FrontDoor]\n", 0,
         {directoryFolder("C:\\MSGS\\LOCAL\\", "Local old"), directoryFolder("c:/msgs/local/", "Local slash")},
         {dirArea("LOCAL", "C:\\MSGS\\LOCAL\\", "Local")},
         "WARNING: Folders 1 and 2 both hold path C:\\MSGS\\LOCAL\\\r\n", "FD  :   1 areas updated\r\n",
         {"LOCAL - Local", "Local slash"}},
        {"sorted: three folders of board 9 give two lines by their places in the new file; a directory folder "
         "with board 9 is no twin",
         "KEEP 9\nKEEP 5\nKEEP C:\\NINE\n[FrontDoor]\nSORT TITLE\n", 0,
         {boardFolder(9, "Zulu"), boardFolder(9, "Alpha"), boardFolder(5, "Mike"),
          directoryFolder("C:\\NINE\\", "Bravo", 0, 9), boardFolder(9, "Yankee")},
         {boardArea("ECHO2", 2, "Two")},
         "FD  : Added   ECHO2 - Two\r\n"
         "WARNING: Folders 1 and 5 both hold board 9\r\n"
         "WARNING: Folders 5 and 6 both hold board 9\r\n",
         "FD  :   1 areas added\r\n", {"Alpha", "Bravo", "ECHO2 - Two", "Mike", "Yankee", "Zulu"}},
        {"an ORDER name writes a twin nothing keeps: it is in the file, so it is warned about",
         "[FrontDoor]\nORDER Four spare\n", 0, {boardFolder(4, "Four old"), boardFolder(4, "Four spare")},
         {boardArea("ECHO4", 4, "Four")}, "WARNING: Folders 1 and 2 both hold board 4\r\n",
         "FD  :   1 areas updated\r\n", {"Four spare", "ECHO4 - Four"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MailTree tree;
        tree.echomail.netmailBoard = static_cast<std::uint8_t>(c.netmailBoard);
        tree.config = dosText(c.config);
        tree.areas = c.areas;
        // The tree is written first and FOLDER.FD put into it afterwards, so runAsIs() starts the
        // program on exactly these files.
        tree.write();
        kit::writeFile(tree.c("FD\\FOLDER.FD"), kit::folderFile(c.folders));
        auto r = tree.runAsIs();
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, completed(c.messages, c.statistics));
        std::vector<std::string> logged;
        const std::string all = c.messages + c.statistics;
        // Cuts the console text into log entries at each CR LF. Text behind the last CR LF would
        // be dropped, so each line in the table must end in one. None of the cases contains a
        // bell, which the log would not show.
        for (std::size_t from = 0, to; (to = all.find("\r\n", from)) != std::string::npos; from = to + 2)
            logged.push_back(all.substr(from, to - from));
        EXPECT_EQ(maskTimes(kit::readFile(tree.c("FD\\ECHO.LOG"))), logOf(logged));
        std::vector<std::string> titles;
        for (const auto& record : kit::folderRecords(kit::readFile(tree.c("FD\\FOLDER.FD"))))
            titles.push_back(kit::folderTitle(record));
        EXPECT_EQ(titles, c.titles);
    }
}

// ECHOA adds the folder for board 6 and ECHOB then refreshes that same folder, so the run counts
// one addition and one update but writes a single record.
TEST_F(FolderFileE2E, TwoAreasOnOneBoardShareTheFolderTheFirstAdded) {
    writeFolders(std::string());  // present but empty: nothing to create
    AreaFields first = boardArea("ECHOA", 6, "First");
    first.origin = 1;
    first.aka = 1;
    // The second area has a link and the first has none, so the folder must also change from local
    // to echo.
    AreaFields second = withLink(boardArea("ECHOB", 6, "Second"));
    second.origin = 2;
    second.aka = 2;
    tree.areas = {first, second};
    tree.config = dosText("[FrontDoor]\n");
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, completed("FD  : Added   ECHOA - First\r\n"
                               "WARNING: Board 6 (ECHOB) already used\a\r\n",
                               "FD  :   1 areas added\r\nFD  :   1 areas updated\r\n"));
    // The result looks as if ECHOB had added the folder: the refresh replaced title, origin, aka
    // and the local/echo bit, and the rest are the values any new folder gets.
    EXPECT_EQ(folders(), folderBytes(newFolder(second, true, "ECHOB - Second")));
    EXPECT_EQ(log(), logOf({"FD  : Added   ECHOA - First", "WARNING: Board 6 (ECHOB) already used",
                            "FD  :   1 areas added", "FD  :   1 areas updated"}));
}

// ECHO2 is skipped by name, DIR3 and ECHO3 through group B. Skipping prints no line of its own; it
// shows only in the missing additions and in the removal of Old two.
TEST_F(FolderFileE2E, SkipRemovesTheExistingFolderAndAddsNothing) {
    writeFolders({boardFolder(2, "Old two")});
    AreaFields again = boardArea("ECHO3B", 3, "Three again");
    AreaFields four = boardArea("ECHO4", 4, "Four");
    tree.areas = {dirArea("DIR3", "C:\\MSGS\\D3\\", "Skipped dir", 'B'), boardArea("ECHO2", 2, "Two"),
                  boardArea("ECHO3", 3, "Three", 'B'), again, four};
    // ECHO3 is skipped but still counts as a user of board 3, so ECHO3B draws the warning even
    // though it then adds its own folder.
    tree.config = dosText("[FrontDoor]\nAREA ECHO2 SKIP\nGROUP B SKIP\n");
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0);
    // The folder ECHO3 would have had is taken back: ECHO3B adds its own.
    EXPECT_EQ(r.out, completed("WARNING: Board 3 (ECHO3B) already used\a\r\n"
                               "FD  : Added   ECHO3B - Three again\r\n"
                               "FD  : Added   ECHO4 - Four\r\n"
                               "FD  : Removed Old two\r\n",
                               "FD  :   2 areas added\r\nFD  :   1 areas removed\r\n"));
    EXPECT_EQ(folders(), kit::folderFile({newFolder(again, true, "ECHO3B - Three again"),
                                          newFolder(four, true, "ECHO4 - Four")}));
}

// One run over one area on board 1. The table states the flags before and after, and the test adds
// the BoardFolder bit to both.
struct FlagCase {
    const char* name;
    const char* settings;  // DEFAULT parameters
    bool links;
    bool existing;
    // Has no effect when existing is false, since no FOLDER.FD is written then.
    std::uint32_t before;  // of the existing folder (boardFolder added)
    std::uint32_t after;   // boardFolder added
};
// Shown by name in test output.
void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

struct FolderFileE2EFlags : ::testing::TestWithParam<FlagCase> {};

TEST_P(FolderFileE2EFlags, SwitchesAndLinksGiveTheFolderBits) {
    const FlagCase& c = GetParam();
    MailTree tree;
    AreaFields a = boardArea("ECHO1", 1, "One");
    if (c.links) a = withLink(a);
    tree.areas = {a};
    // Empty settings leave a DEFAULT line without parameters, which is how the "Unset" cases leave
    // every switch undecided.
    tree.config = dosText(std::string("[FrontDoor]\nDEFAULT ") + c.settings + "\n");
    if (c.existing) kit::writeFile(tree.c("FD\\FOLDER.FD"), folderBytes(boardFolder(1, "Old", c.before)));
    auto r = tree.run();
    ASSERT_EQ(r.exitCode, 0) << r.out;
    auto records = kit::folderRecords(kit::readFile(tree.c("FD\\FOLDER.FD")));
    // Has to stop the test on failure, because records[0] is read next.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(kit::folderFlags(records[0]), c.after | fl::BoardFolder);
}

// In OnSetsAndOffClears the folder starts with Export and Private. NOEXPORT and NOPRIVATE clear
// both, the three plain switches set Restricted, Translate and ReadOnly, and the link adds
// EchoFolder. A new folder has Export unless NOEXPORT takes it away.
INSTANTIATE_TEST_SUITE_P(
    FolderFileE2E, FolderFileE2EFlags,
    ::testing::Values(
        FlagCase {"EchoInfoOnAnEchoArea", "ECHOINFO", true, true, fl::LocalFolder, fl::EchoFolder | fl::EchoInfo},
        FlagCase {"EchoInfoRefusedWithoutLinks", "ECHOINFO", false, true, fl::EchoFolder | fl::EchoInfo,
                  fl::LocalFolder},
        FlagCase {"UnsetKeepsBitsButNoEchoInfoWithoutLinks", "", false, true,
                  fl::EchoInfo | fl::Restricted | fl::Export, fl::Restricted | fl::Export | fl::LocalFolder},
        FlagCase {"UnsetKeepsBitsOfAnEchoArea", "", true, true, fl::EchoInfo | fl::Private,
                  fl::EchoInfo | fl::Private | fl::EchoFolder},
        FlagCase {"OnSetsAndOffClears", "RESTRICTED NOEXPORT TRANSLATE NOPRIVATE READONLY", true, true,
                  fl::Export | fl::Private, fl::Restricted | fl::Translate | fl::ReadOnly | fl::EchoFolder},
        FlagCase {"NewFolderWithoutLinksNeverGetsEchoInfo", "ECHOINFO", false, false, 0,
                  fl::Export | fl::LocalFolder},
        FlagCase {"NewFolderWithLinks", "ECHOINFO NOEXPORT", true, false, 0, fl::EchoInfo | fl::EchoFolder}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers both ways a title gets into the file, adding and refreshing, each with a title of 50
// characters.
TEST_F(FolderFileE2E, TitleLongerThanFortyCharactersIsCut) {
    const std::string comment38 = "abcdefghijklmnopqrstuvwxyz0123456789AB";
    ASSERT_EQ(std::string("LONGTITLE - " + comment38).size(), 50u);
    writeFolders({boardFolder(2, "Short")});
    AreaFields added = boardArea("LONGTITLE", 1, comment38);
    const std::string comment37 = "x234567890123456789012345678901234567";
    AreaFields refreshed = boardArea("MUCHLONGER", 2, comment37);
    tree.areas = {added, refreshed};
    tree.config = dosText("[FrontDoor]\n");
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0);
    // The prefix "LONGTITLE - " takes 12 characters, which leaves 28 of the comment: the alphabet
    // and "01".
    const std::string cut1 = "LONGTITLE - abcdefghijklmnopqrstuvwxyz01";
    const std::string cut2 = ("MUCHLONGER - " + comment37).substr(0, 40);
    ASSERT_EQ(cut1.size(), 40u);
    EXPECT_EQ(r.out, completed("FD  : Added   " + cut1 + "\r\n", "FD  :   1 areas added\r\nFD  :   1 areas updated\r\n"));
    // The refreshed folder was already in the file and keeps the first place; the added one
    // follows, although its area comes first in the list.
    EXPECT_EQ(titles(), (std::vector<std::string> {cut2, cut1}));
    // The added folder is the second record, so its title starts at 122 + 65. The byte after the
    // 40 characters must still be the terminating NUL.
    EXPECT_EQ(folders().substr(122 + 65 + 40, 1), std::string(1, '\0'));
}

TEST_F(FolderFileE2E, NoAkaAndNoOriginKeepAnExistingFoldersValuesButNotANewOnes) {
    // One folder has values other than zero and one has zeros, to show that a stored 0 is also
    // kept and not taken for a value still to be filled in.
    writeFolders({with(boardFolder(5, "Five"), 3, 7), with(boardFolder(7, "Seven"), 0, 0)});
    AreaFields five = boardArea("ECHO5", 5, "Five");
    five.origin = 1;
    five.aka = 2;
    // Stands between the two existing areas on purpose: a new folder needs its origin and aka in
    // spite of the switches, and that exception must not carry over to ECHO7.
    AreaFields six = boardArea("ECHO6", 6, "Six");
    six.origin = 4;
    six.aka = 5;
    AreaFields seven = boardArea("ECHO7", 7, "Seven");
    // Values that must not appear in the result; finding a 9 in the folder of board 7 would mean
    // the switches were lost after the addition.
    seven.origin = 9;
    seven.aka = 9;
    tree.areas = {five, six, seven};
    tree.config = dosText("[FrontDoor]\nNOAKA\nNOORIGIN\n");
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, completed("FD  : Added   ECHO6 - Six\r\n", "FD  :   1 areas added\r\nFD  :   2 areas updated\r\n"));
    // The add forces both on for the new folder only; ECHO7 after it keeps 0/0.
    FolderFields f5 = with(boardFolder(5, "ECHO5 - Five", fl::LocalFolder), 3, 7);
    FolderFields f7 = with(boardFolder(7, "ECHO7 - Seven", fl::LocalFolder), 0, 0);
    EXPECT_EQ(folders(), kit::folderFile({f5, f7, newFolder(six, true, "ECHO6 - Six")}));
}

// Zulu kept has board 50 itself and still comes first: the sort key is the board of the matching
// area, not the one stored in the folder.
TEST_F(FolderFileE2E, SortBoardPutsUnmatchedFoldersFirstInFileOrder) {
    const std::vector<FolderFields> old {boardFolder(50, "Zulu kept"), boardFolder(20, "Old twenty"),
                                       directoryFolder("C:\\KEPT\\", "Alpha kept"), boardFolder(10, "Old ten")};
    writeFolders(old);
    tree.areas = {dirArea("DIRA", "C:\\MSGS\\A\\", "Dir A"), boardArea("ECHO10", 10, "Ten"),
                  boardArea("ECHO15", 15, "Fifteen"), boardArea("ECHO20", 20, "Twenty")};
    tree.config = dosText("KEEP 50\nKEEP C:\\KEPT\n[FrontDoor]\nSORT BOARD\n");
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, completed("FD  : Added   DIRA - Dir A\r\n"
                               "FD  : Added   ECHO15 - Fifteen\r\n",
                               "FD  :   2 areas added\r\nFD  :   2 areas updated\r\n"));
    // Unmatched folders and the directory area (board 0) sort as board 0,
    // in list order; the rest by the areas' boards.
    EXPECT_EQ(titles(), (std::vector<std::string> {"Zulu kept", "Alpha kept", "DIRA - Dir A", "ECHO10 - Ten",
                                                   "ECHO15 - Fifteen", "ECHO20 - Twenty"}));
    auto records = kit::folderRecords(folders());
    ASSERT_EQ(records.size(), 6u);
    // Folders that are only kept move in the sort but are otherwise written back byte for byte.
    EXPECT_EQ(records[0], folderBytes(old[0]));
    EXPECT_EQ(records[1], folderBytes(old[2]));
}

// A folder with an area answers to the area's name, any other to its title, in both cases without
// regard to case. That lets the title "Echo1" and the area ECHO1 compete for the same ORDER lines.
TEST_F(FolderFileE2E, OrderPlacesAreasByNameAndOtherFoldersByTitle) {
    const std::vector<FolderFields> old {directoryFolder("C:\\Y\\", "Echo1"), directoryFolder("C:\\L\\", "Lonely Folder"),
                                       boardFolder(1, "Old one"), directoryFolder("C:\\Z\\", "Zap")};
    writeFolders(old);
    AreaFields two = boardArea("ECHO2", 2, "Two");
    AreaFields three = boardArea("ECHO3", 3, "Three");
    tree.areas = {boardArea("ECHO1", 1, "One"), two, three};
    tree.config = dosText(
        "[FrontDoor]\nSORT NAME\nORDER ECHO3\nORDER ECHO1\nORDER lonely folder\nORDER ECHO1\nORDER ECHO3\n"
        "ORDER NOSUCH\n");
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0);
    // Sorted by name: Echo1 (title), ECHO1, ECHO2, ECHO3, Lonely Folder, Zap.
    // ECHO1 given twice places both folders of that name; ECHO3 given twice
    // places its one folder once; an ORDER'd folder nothing keeps is written.
    EXPECT_EQ(r.out, completed("FD  : Added   ECHO2 - Two\r\n"
                               "FD  : Added   ECHO3 - Three\r\n"
                               "FD  : Removed Zap\r\n",
                               "FD  :   2 areas added\r\nFD  :   1 areas updated\r\nFD  :   1 areas removed\r\n"));
    FolderFields one = old[2];
    one.title = "ECHO1 - One";
    one.flags |= fl::LocalFolder;
    // ORDER ECHO3 places three, the first ORDER ECHO1 the folder titled Echo1, then comes Lonely
    // Folder, and the second ORDER ECHO1 places the area's folder. The repeated ECHO3 and NOSUCH
    // find nothing and print nothing. ECHO2, named by no line, goes to the end.
    EXPECT_EQ(folders(), kit::folderFile({newFolder(three, true, "ECHO3 - Three"), old[0], old[1], one,
                                          newFolder(two, true, "ECHO2 - Two")}));
}

#ifndef _WIN32
// File size limit for the child (inherited through fork and exec), with
// SIGXFSZ ignored so a write past it fails instead of killing the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Ignored before the limit drops, so there is no moment in which a write past it could end
        // the test process.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        // Starts from the saved values so that only the soft limit changes. With the hard limit
        // lowered too, an unprivileged process could not raise it again in the destructor.
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the steps in reverse: the signal gets its old handler back only once the limit is
    // lifted.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    // A copy would restore the limit and the handler a second time, possibly while another object
    // still relies on them.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_ {};
    void (*oldHandler_)(int) = SIG_DFL;
};

#endif

TEST_F(FolderFileE2E, WriteFailureLeavesTheOldFolderFileIntact) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file-size limit for a process";
#else
    // One old folder matches an area and one does not, so the failing run has a refresh, 29
    // additions and a removal to lose.
    const std::string old = kit::folderFile({boardFolder(1, "Old one"), boardFolder(200, "Old two")});
    writeFolders(old);
    for (int i = 1; i <= 30; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "ECHO%02d", i);
        tree.areas.push_back(boardArea(name, static_cast<std::uint8_t>(i), "Area"));
    }
    tree.config = dosText("NOLOG\n[FrontDoor]\n");
    // The tree is written before the limit applies, because the limit also holds for the test
    // process itself.
    tree.write();
    // Declared outside the block so that the result outlives the limit and the checks below run
    // without it.
    kit::RunResult r;
    {
        // 30 folders are 3660 bytes; the program's other writes stay below.
        FileSizeLimit limit(2048);
        r = tree.runAsIs();
    }
    EXPECT_EQ(r.exitCode, 255);
    std::string expected = kBanner;
    // ECHO01 matches the old folder of board 1 and is only refreshed, which prints no line of its
    // own.
    for (const auto& a : tree.areas)
        if (a.board != 1) expected += "FD  : Added   " + a.name + " - Area\r\n";
    // The removal is announced before the file is written, so it appears although the write then
    // fails; no statistics follow.
    expected += "FD  : Removed Old two\r\nError writing 'FOLDER.FD' : ";
    // The system's error text and CR LF end the output.
    ASSERT_GT(r.out.size(), expected.size() + 2) << r.out;
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    // The first CR LF after the fixed text must be the last two bytes of the output, so exactly
    // one line of error text is allowed whatever its wording.
    EXPECT_EQ(r.out.find("\r\n", expected.size()), r.out.size() - 2) << r.out;
    // The old bytes are all still there, so a failed write must not have touched FOLDER.FD itself.
    EXPECT_EQ(folders(), old);
    // No temporary file is left beside it.
    EXPECT_EQ(fdDir(), (std::vector<std::string> {"AREAFILE.FD", "AREAFILE.FDX", "ECHOMAIL.RV", "FOLDER.FD", "SETUP.FD"}));
#endif
}

}  // namespace
}  // namespace zalvex
