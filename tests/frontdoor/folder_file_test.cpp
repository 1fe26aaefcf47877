// FOLDER.FD on real temporary directories: loading and the keep rules,
// find/fill/add, sorting, ORDER, and the safe rewrite.
#include "frontdoor/folder_file.h"

#include <gtest/gtest.h>

#include "kit/kit.h"
#include "kit/test_env.h"

namespace zalvex::frontdoor {
namespace {

using config::SettingsRecord;
using config::TriState;
using support::AreaClass;
using tosser::AreaRecord;

// Each constant sets one flag, so the constant a test passes decides whether a folder is looked up
// by board or by path.
constexpr AreaClass kBoardArea {true, false, false};
constexpr AreaClass kDirArea {false, true, false};

// Always carries kBoardFolder and sets no path; a test that needs a path on a board folder sets it
// afterwards.
FolderRecord boardFolder(std::uint16_t board, const std::string& title, std::uint32_t extraFlags = 0) {
    FolderRecord r;
    r.setBoard(board);
    r.setTitle(title);
    r.setFolderFlags(kBoardFolder | extraFlags);
    return r;
}

// Without kBoardFolder the record counts as a directory folder, found by its path. The board
// number is not set here.
FolderRecord dirFolder(const std::string& path, const std::string& title, std::uint32_t extraFlags = 0) {
    FolderRecord r;
    r.setPath(path);
    r.setTitle(title);
    r.setFolderFlags(extraFlags);
    return r;
}

// Fills in the record alone. Sort keys keep the defaults of FolderEntry until a test calls setKeys
// or fillFolder.
FolderEntry entryOf(const FolderRecord& r) {
    FolderEntry e;
    e.record = r;
    return e;
}

// Later expectations rest on these fixed values: origin 3, aka 2, group 'B' and a comment made
// from the name. The single link decides between kEchoFolder and kLocalFolder, so pass links =
// false to get a local area.
AreaRecord area(const std::string& name, std::uint8_t board, const std::string& path = {}, bool links = true) {
    AreaRecord a;
    a.setName(name);
    a.setBoard(board);
    a.setPath(path);
    a.setComment(name + " comment");
    a.setGroup('B');
    a.setOrigin(3);
    a.setAka(2);
    if (links) a.setLink(0, support::NetAddress {2, 280, 1, 0});
    return a;
}

class FolderFile : public ::testing::Test {
protected:
    kit::TempDir dir;
    kit::FaultEnv env;
    std::string out;
    // Console output collects in out across load() and write(), so a test that compares out sees
    // the text of both unless it clears it in between.
    support::Console console {[this](std::string_view t) { out.append(t); }};
    FolderList list;
    config::Target target;
    std::vector<config::KeepEntry> keep;
    std::uint8_t netmailBoard = 0;
    std::string netmailPath;

    // The label is padded to four characters, which is why the expected lines read "FD  : Removed
    // ...".
    FolderFile() { target.label = "FD  "; }

    // The closing separator is needed because the file name is appended directly.
    std::string sys() const { return dir.path() + "/"; }

    // Replaces FOLDER.FD with the records back to back. A tail shorter than a record makes an
    // incomplete last one.
    void store(const std::vector<FolderRecord>& records, const std::string& tail = {}) {
        std::string bytes;
        for (const auto& r : records) bytes.append(r.bytes.begin(), r.bytes.end());
        dir.write("FOLDER.FD", bytes + tail);
    }

    // Reads the file back independently of loadFolderFile, so a mistake in loading can't hide one
    // in writing. A size that is no multiple of kSize fails the test, but the whole records are
    // still returned.
    std::vector<FolderRecord> stored() const {
        std::string bytes = dir.read("FOLDER.FD");
        EXPECT_EQ(bytes.size() % FolderRecord::kSize, 0u);
        std::vector<FolderRecord> records(bytes.size() / FolderRecord::kSize);
        for (std::size_t i = 0; i < records.size(); ++i)
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i * FolderRecord::kSize), FolderRecord::kSize,
                        records[i].bytes.begin());
        return records;
    }

    std::vector<std::string> storedTitles() const {
        std::vector<std::string> titles;
        for (const auto& r : stored()) titles.push_back(r.title());
        return titles;
    }

    // Loads FOLDER.FD; a failure is printed to `out` as the run prints it.
    support::Status load() {
        // The netmail board, netmail path and keep entries are handed over here, so a test must
        // set them before it calls load().
        support::Status status = loadFolderFile(list, env, console, sys(), netmailBoard, netmailPath, keep);
        if (!status) console.printStatus(status);
        return status;
    }
    // Writes FOLDER.FD and keeps the count of removed folders; a failure is
    // printed to `out` as the run prints it.
    support::Status write() {
        // Sort key and order list are read at this point, so a test may set them after loading.
        // The options hold a pointer to target.orderList, which stays valid for the call because
        // target is a fixture member.
        FolderWriteOptions options {target.sortKey, &target.orderList, target.label};
        auto result = writeFolderFile(list, options, env, console, sys());
        // Writing has two steps: writeFolderFile prepares the new file, and putInPlace then makes
        // it FOLDER.FD. A failure of the first skips the second.
        support::Status status = result ? support::putInPlace(result->files, env) : result.status();
        if (!status) {
            console.printStatus(status);
            return status;
        }
        // Set only after both steps succeeded; after a failure it still holds the earlier count.
        removed = result->count;
        return support::Status::ok();
    }
    int removed = 0;

    // What the run does for one accepted area: refresh the folder found, or
    // add one (taking address and origin from the area).
    void merge(const AreaRecord& a, const AreaClass& c, const SettingsRecord& s = {}) {
        const std::string title = a.name() + " title";
        // A successful find also makes the folder current, and fillFolder works on the current
        // folder. That is why neither this branch nor the add below passes an index.
        if (findFolder(list, a, c)) {
            // A skipped area leaves the folder found unfilled, so nothing marks it as kept and the
            // write removes it unless another rule holds it.
            if (!s.skip()) fillFolder(list, a, s, title, target.has(config::UseAka), target.has(config::UseOrigin));
            return;
        }
        if (s.skip()) return;
        addFolder(list, a, c);
        // A new folder has no address or origin worth preserving, so both are taken whatever the
        // target's options say.
        fillFolder(list, a, s, title, true, true);
    }
};

// A missing file is reported but is not a failure: load() succeeds with an empty list. At the end
// the directory must hold FOLDER.FD alone, without a leftover temporary file, and the write must
// have emptied the list.
TEST_F(FolderFile, MissingFileStartsEmptyListAndIsCreatedOnWrite) {
    ASSERT_TRUE(load()) << out;
    EXPECT_EQ(out,
              "Unable to open 'FOLDER.FD' : No such file or directory\r\n"
              "\r\nCreating new FOLDER.FD\r\n\r\n");
    EXPECT_TRUE(list.empty());

    merge(area("ONE", 7), kBoardArea);
    merge(area("TWO", 0, "C:\\MSG\\TWO\\"), kDirArea);
    ASSERT_TRUE(write()) << out;
    EXPECT_EQ(storedTitles(), (std::vector<std::string> {"ONE title", "TWO title"}));
    EXPECT_EQ(dir.list(), std::vector<std::string> {"FOLDER.FD"});
    EXPECT_TRUE(list.empty());
}

TEST_F(FolderFile, OpenFailureOtherThanMissingIsAFailure) {
    // A directory of that name makes the open fail for a reason other than a missing file, which
    // must not lead to a new FOLDER.FD.
    dir.makeDir("FOLDER.FD");
    support::Status status = load();
    EXPECT_EQ(status.code(), support::StatusCode::OpenFailed);
    EXPECT_EQ(out, "Unable to open 'FOLDER.FD' : Access denied\r\n");
    EXPECT_TRUE(list.empty());
}

TEST_F(FolderFile, IncompleteLastRecordIsIgnoredAndNotWrittenBack) {
    // No area is merged here, so without this keep entry the folder would be removed and the size
    // check below would prove nothing.
    keep.push_back({3, {}});
    store({boardFolder(3, "Three")}, std::string(50, 'x'));
    ASSERT_TRUE(load()) << out;
    ASSERT_EQ(list.size(), 1u);
    // Until an area fills it, a loaded folder uses its title as both name and comment key.
    EXPECT_EQ(list.nameKey(0), "Three");
    EXPECT_EQ(list.commentKey(0), "Three");
    ASSERT_TRUE(write()) << out;
    EXPECT_EQ(dir.read("FOLDER.FD").size(), FolderRecord::kSize);
}

TEST_F(FolderFile, UpdateKeepsPathBoardPresetsAndUnnamedBits) {
    // These bits must come through the update unchanged, while the flags tied to settings and
    // links are recomputed around them.
    const std::uint32_t junk = 0x2F00FF00;
    FolderRecord board = boardFolder(12, "Old title", junk | kRestricted);
    board.setPath("D:\\KEEPME\\");
    board.setPresetWord(0x12345678);
    board.setPresetMask(0x9ABCDEF0);
    board.bytes[20] = 0x55;  // after the path's terminator
    FolderRecord directory = dirFolder("c:\\msg\\dir\\", "Dir title", junk);
    // The area merged into this folder has board 0. Finding 77 afterwards shows that a refresh
    // does not copy the area's board into the record.
    directory.setBoard(77);
    store({board, directory});
    ASSERT_TRUE(load()) << out;

    SettingsRecord s;
    s.setAttr(SettingsRecord::Translate, TriState::On);
    merge(area("BOARD.AREA", 12), kBoardArea, s);
    merge(area("DIR.AREA", 0, "C:\\MSG\\DIR\\"), kDirArea, s);
    ASSERT_TRUE(write()) << out;

    auto records = stored();
    ASSERT_EQ(records.size(), 2u);
    const FolderRecord& b = records[0];
    EXPECT_EQ(b.title(), "BOARD.AREA title");
    EXPECT_EQ(b.path(), "D:\\KEEPME\\");
    // The byte survives only if the path field is left untouched; writing the same path again with
    // zero padding would clear it.
    EXPECT_EQ(b.bytes[20], 0x55);
    EXPECT_EQ(b.board(), 12);
    EXPECT_EQ(b.presetWord(), 0x12345678u);
    EXPECT_EQ(b.presetMask(), 0x9ABCDEF0u);
    // kBoardFolder and kRestricted were there before, kTranslate comes from the setting that is
    // On, and kEchoFolder from the area's link.
    EXPECT_EQ(b.folderFlags(), junk | kBoardFolder | kRestricted | kTranslate | kEchoFolder);
    // Origin 3 and aka 2 are the values from area(). The folder already existed, so they arrive
    // through the UseOrigin and UseAka options, which the fixture's target leaves at their
    // defaults.
    EXPECT_EQ(b.originIndex(), 3);
    EXPECT_EQ(b.akaIndex(), 2);
    const FolderRecord& d = records[1];
    EXPECT_EQ(d.path(), "c:\\msg\\dir\\");
    EXPECT_EQ(d.board(), 77);
    EXPECT_EQ(d.folderFlags(), junk | kTranslate | kEchoFolder);
    EXPECT_EQ(out, "");
}

TEST_F(FolderFile, UnmatchedFolderIsRemovedUnlessNetmailOrKept) {
    netmailBoard = 1;
    netmailPath = "C:\\FD\\NETMAIL\\";
    // A keep entry names either a board, as {9, {}}, or with board 0 a path. The last one closes
    // with '/' and must still match the folder path that closes with '\'.
    keep = {{9, {}}, {0, "C:\\KEPT\\"}, {0, "C:\\SLASH/"}};
    // The netmail path protects directory folders only. This folder is a board folder with board
    // 44, which is neither the netmail board nor kept, so it has to go in spite of its path.
    FolderRecord boardWithNetmailPath = boardFolder(44, "Board with the netmail path");
    boardWithNetmailPath.setPath(netmailPath);
    store({
        boardFolder(1, "Netmail board"),
        dirFolder("c:\\fd\\netmail\\", "Netmail dir"),
        boardFolder(9, "Kept board"),
        dirFolder("c:\\kept\\", "Kept dir"),
        dirFolder("C:\\SLASH\\", "Other closing character, one separator"),
        boardFolder(4, "Board four"),
        boardWithNetmailPath,
    });
    ASSERT_TRUE(load()) << out;
    ASSERT_TRUE(write()) << out;
    EXPECT_EQ(storedTitles(), (std::vector<std::string> {"Netmail board", "Netmail dir", "Kept board", "Kept dir",
                                                          "Other closing character, one separator"}));
    // Removals are reported in file order, with the folder's title after the label.
    EXPECT_EQ(out,
              "FD  : Removed Board four\r\n"
              "FD  : Removed Board with the netmail path\r\n");
    EXPECT_EQ(removed, 2);
}

// Three comparisons share one table: how 0 tries a keep path, 1 the netmail path and 2 the path of
// an area. The last row shows that a missing closing separator still makes a path different.
TEST_F(FolderFile, SlashAndBackslashAreOneSeparatorInKeepNetmailOrderAndAreaPaths) {
    struct Case {
        const char* folderPath;  // of the folder in FOLDER.FD
        const char* keepPath;    // a KEEP path, the netmail path, or the area's path
        bool same;
    };
    const Case cases[] = {
        {"C:\\FD\\FILES\\", "C:/FD/FILES/", true},  {"c:/fd/files/", "C:\\FD\\FILES\\", true},
        {"C:\\FD/FILES\\", "c:/fd\\files/", true}, {"C:\\FD\\FILES\\", "C:/FD/FILE/", false},
        {"C:\\FD\\FILES\\", "C:/FD/FILES", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folderPath) + " ~ " + c.keepPath);
        for (int how = 0; how < 3; ++how) {
            // Clears what the round before set, since a leftover keep or netmail path would hold
            // the folder and hide a failed match.
            keep.clear();
            netmailPath.clear();
            out.clear();
            if (how == 0) keep = {{0, c.keepPath}};
            if (how == 1) netmailPath = c.keepPath;
            store({dirFolder(c.folderPath, "The folder")});
            ASSERT_TRUE(load()) << out;
            if (how == 2) {
                // A directory area with that path finds the folder.
                AreaClass directory;
                directory.isDirectoryArea = true;
                EXPECT_EQ(findFolder(list, area("AREA", 0, c.keepPath), directory), c.same) << how;
            }
            // Runs for the area round too, because writing empties the list for the next load. The
            // titles are not checked there: finding a folder without filling it does not keep it.
            ASSERT_TRUE(write()) << out;
            if (how < 2) {
                EXPECT_EQ(storedTitles().size(), c.same ? 1u : 0u) << how;
            }
        }
    }
}

TEST_F(FolderFile, OrderNamesCompareWithOneSeparator) {
    // The order is the reverse of the file order, so the expected result appears only if both
    // names match in spite of their separators and case.
    target.orderList = {"B/X", "A\\X"};
    store({dirFolder("C:\\A\\", "A folder"), dirFolder("C:\\B\\", "B folder")});
    keep = {{0, "C:\\A\\"}, {0, "C:\\B\\"}};
    ASSERT_TRUE(load()) << out;
    for (std::size_t i = 0; i < list.size(); ++i)
        list.setKeys(i, i == 0 ? "a/x" : "b\\x", "");
    ASSERT_TRUE(write()) << out;
    EXPECT_EQ(storedTitles(), (std::vector<std::string> {"B folder", "A folder"}));
}

// A new folder starts with kExport, an all-ones preset word and a mask of the low ten bits, 0x3FF.
// Board 0 is stored as 1 for a directory area, while 5 stays 5. Since the settings are empty, the
// flags show the defaults plus what the area's class and links add.
TEST_F(FolderFile, NewFolderDefaults) {
    struct Case {
        const char* what;
        AreaRecord a;
        AreaClass c;
        std::uint16_t board;
        std::uint32_t flags;
    } cases[] = {
        {"board area", area("B", 33, "C:\\B\\"), kBoardArea, 33, kExport | kBoardFolder | kEchoFolder},
        {"directory area with board 0", area("D", 0, "C:\\D\\", false), kDirArea, 1, kExport | kLocalFolder},
        {"directory area with a board", area("E", 5, "C:\\E\\"), kDirArea, 5, kExport | kEchoFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FolderList fresh;
        addFolder(fresh, c.a, c.c);
        fillFolder(fresh, c.a, {}, "t", true, true);
        // addFolder makes the new entry current, so this is the one just filled.
        const FolderRecord& r = fresh.current().record;
        EXPECT_EQ(r.path(), c.a.path());
        EXPECT_EQ(r.board(), c.board);
        EXPECT_EQ(r.folderFlags(), c.flags);
        EXPECT_EQ(r.presetWord(), 0xFFFFFFFFu);
        EXPECT_EQ(r.presetMask(), 0x3FFu);
        EXPECT_TRUE(fresh.current().keep);
    }
}

// When two folders share a board, the lookup returns the earlier one. The later one can't be
// reached by any area, so it stays unmatched and is removed.
TEST_F(FolderFile, OnlyFirstFolderOfABoardIsFoundAndTheSecondIsRemoved) {
    store({boardFolder(6, "First"), boardFolder(6, "Second")});
    ASSERT_TRUE(load()) << out;
    AreaRecord a = area("SIX", 6);
    ASSERT_TRUE(findFolder(list, a, kBoardArea));
    EXPECT_EQ(currentTitle(list), "First");
    merge(a, kBoardArea);
    ASSERT_TRUE(write()) << out;
    EXPECT_EQ(storedTitles(), std::vector<std::string> {"SIX title"});
    EXPECT_EQ(out, "FD  : Removed Second\r\n");
}

// An added folder must be findable at once, or two areas on one board would each add their own.
// The size of 2 at the end confirms that the finds added nothing.
TEST_F(FolderFile, SecondAreaOnABoardFindsTheFolderAddedForTheFirst) {
    ASSERT_TRUE(load()) << out;
    merge(area("FIRST", 8), kBoardArea);
    ASSERT_TRUE(findFolder(list, area("SECOND", 8), kBoardArea));
    EXPECT_EQ(currentTitle(list), "FIRST title");
    // Directory folders are found by path without regard to case.
    merge(area("DIR", 0, "C:\\Msg\\"), kDirArea);
    ASSERT_TRUE(findFolder(list, area("DIR2", 0, "c:\\MSG\\"), kDirArea));
    EXPECT_EQ(currentTitle(list), "DIR title");
    EXPECT_EQ(list.size(), 2u);
}

TEST_F(FolderFile, SkippedNewAreaAddsNothingAndSkippedFolderIsRemoved) {
    store({boardFolder(2, "Loaded two"), dirFolder("C:\\X\\", "Loaded x")});
    ASSERT_TRUE(load()) << out;
    SettingsRecord skip;
    // With skip set, merge() neither adds a new folder nor refreshes a found one.
    skip.setSkip(true);

    // A skipped new folder for a board nobody has.
    merge(area("NEW", 40), kBoardArea, skip);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_FALSE(findFolder(list, area("NEW", 40), kBoardArea));
    // A failed find must leave the current folder alone. After loading that is the last entry,
    // "Loaded x".
    ASSERT_TRUE(list.hasCurrent());
    EXPECT_EQ(currentTitle(list), "Loaded x");

    EXPECT_TRUE(findFolder(list, area("X", 0, "C:\\X\\"), kDirArea));
    EXPECT_EQ(*list.currentIndex(), 1u);
    EXPECT_TRUE(findFolder(list, area("TWO", 2), kBoardArea));
    // The current folder is now the first one. That must not matter to the add below, which has to
    // append at index 2 and not after the current folder.
    EXPECT_EQ(*list.currentIndex(), 0u);

    // The next add appends after the same last entry.
    merge(area("LATER", 41), kBoardArea);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(list.nameKey(2), "LATER");

    // A skipped existing folder is not refreshed, not kept: removed.
    merge(area("TWO", 2), kBoardArea, skip);
    ASSERT_TRUE(write()) << out;
    EXPECT_EQ(storedTitles(), std::vector<std::string> {"LATER title"});
    // "Loaded x" goes as well: it was found above but never filled, and a find alone does not keep
    // a folder.
    EXPECT_EQ(out, "FD  : Removed Loaded two\r\nFD  : Removed Loaded x\r\n");
}

// Unset leaves a switch as it was, On sets it and Off clears it. The link decides between
// kEchoFolder and kLocalFolder and replaces the earlier choice. kEchoInfo needs links: without
// them it is dropped even if the setting is On or the old record had it.
TEST_F(FolderFile, SwitchesAndEchoInfoFollowLinks) {
    struct Case {
        const char* what;
        bool links;
        std::uint32_t before;
        SettingsRecord::Attr attr;
        TriState value;
        std::uint32_t after;
    } cases[] = {
        {"unset keeps", true, kRestricted | kLocalFolder, SettingsRecord::Restricted, TriState::Unset,
         kRestricted | kEchoFolder},
        {"on sets", true, 0, SettingsRecord::ReadOnly, TriState::On, kReadOnly | kEchoFolder},
        {"off clears", true, kPrivate | kExport, SettingsRecord::PrivateMsgs, TriState::Off, kExport | kEchoFolder},
        {"export on", false, 0, SettingsRecord::Export, TriState::On, kExport | kLocalFolder},
        {"echoInfo on with links", true, 0, SettingsRecord::EchoInfo, TriState::On, kEchoInfo | kEchoFolder},
        {"echoInfo on without links", false, 0, SettingsRecord::EchoInfo, TriState::On, kLocalFolder},
        {"echoInfo kept without links", false, kEchoInfo | kEchoFolder, SettingsRecord::EchoInfo, TriState::Unset,
         kLocalFolder},
        {"echoInfo kept with links", true, kEchoInfo, SettingsRecord::Translate, TriState::On,
         kEchoInfo | kTranslate | kEchoFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FolderList one;
        // Appending makes the entry current, which is what fillFolder below changes.
        one.append(entryOf(dirFolder("C:\\A\\", "a", c.before)));
        SettingsRecord s;
        s.setAttr(c.attr, c.value);
        fillFolder(one, area("A", 0, "C:\\A\\", c.links), s, "a", true, true);
        EXPECT_EQ(one.current().record.folderFlags(), c.after);
    }
}

TEST_F(FolderFile, FillSetsTitleKeysAndRespectsAkaAndOriginOptions) {
    // Origin 7 and aka 9 differ from what area() supplies, so it shows whether a fill has replaced
    // them.
    FolderRecord old = boardFolder(3, "Old");
    old.setOriginIndex(7);
    old.setAkaIndex(9);
    list.append(entryOf(old));

    AreaRecord a = area("NAME", 3);
    a.setAka(0xFFF4);  // only the low four bits count
    // With both options false the old origin and aka must stay, while title and keys are still
    // replaced.
    fillFolder(list, a, {}, std::string(50, 'T'), false, false);
    const FolderEntry& e = list.current();
    // The title holds 40 characters, so 10 of the 50 are cut off.
    EXPECT_EQ(e.record.title(), std::string(40, 'T'));
    // The title field takes bytes 65 to 105, which is 41 in all. Exactly one zero means 40
    // characters and their terminator, with the terminator not overwritten.
    EXPECT_EQ(std::count(e.record.bytes.begin() + 65, e.record.bytes.begin() + 106, 0), 1);
    EXPECT_EQ(list.nameKey(0), "NAME");
    EXPECT_EQ(list.commentKey(0), "NAME comment");
    EXPECT_EQ(e.boardKey, 3);
    EXPECT_EQ(e.groupKey, 'B');
    EXPECT_EQ(e.record.originIndex(), 7);
    EXPECT_EQ(e.record.akaIndex(), 9);

    fillFolder(list, a, {}, "t", true, true);
    EXPECT_EQ(list.current().record.originIndex(), 3);
    // 0xFFF4 reduced to its low four bits is 4.
    EXPECT_EQ(list.current().record.akaIndex(), 4);

    // Numbers beyond the mailer's 20 origin lines and 11 addresses are not stored.
    a.setOrigin(20);
    // 11 fits in four bits, so the mask doesn't change it; it is the range check that rejects it.
    // The values 3 and 4 from the fill before must remain.
    a.setAka(11);
    fillFolder(list, a, {}, "t", true, true);
    EXPECT_EQ(list.current().record.originIndex(), 3);
    EXPECT_EQ(list.current().record.akaIndex(), 4);

    // A refill with longer, then shorter texts replaces both keys and leaves
    // another folder's keys alone.
    list.append(entryOf(boardFolder(4, "Other")));
    fillFolder(list, area("OTHER", 4), {}, "t", true, true);
    // The append made the second folder current, so the first has to be selected again before it
    // is refilled.
    list.setCurrent(0);
    for (const char* name : {"A.MUCH.LONGER.AREA.NAME", "S"}) {
        fillFolder(list, area(name, 3), {}, "t", true, true);
        EXPECT_EQ(list.nameKey(0), name);
        EXPECT_EQ(list.commentKey(0), std::string(name) + " comment");
        EXPECT_EQ(list.nameKey(1), "OTHER");
        EXPECT_EQ(list.commentKey(1), "OTHER comment");
    }
}

// Sorting uses the board key that a fill sets, not the board in the record. The kept folders 5 and
// 7 were not filled, so they come first in file order; the filled ones follow as 2, 4, 9.
TEST_F(FolderFile, SortByBoardPutsUnmatchedFoldersFirstInFileOrder) {
    store({boardFolder(9, "Nine"), boardFolder(5, "Unmatched A"), boardFolder(2, "Two"),
           boardFolder(7, "Unmatched B")});
    keep = {{5, {}}, {7, {}}};
    ASSERT_TRUE(load()) << out;
    merge(area("NINE", 9), kBoardArea);
    merge(area("TWO", 2), kBoardArea);
    merge(area("ADDED", 4), kBoardArea);
    target.sortKey = config::ByBoard;
    ASSERT_TRUE(write()) << out;
    EXPECT_EQ(storedTitles(), (std::vector<std::string> {"Unmatched A", "Unmatched B", "TWO title", "ADDED title",
                                                          "NINE title"}));
}

// Each key gives a different order from the same three folders. By path, for example, P1, P2, p3
// yields b, c, A. A comparison that minded case would put all capitals first. The group keys are
// equal, so ByGroup must leave the order alone, as NoSort does.
TEST_F(FolderFile, SortKeysCompareWithoutCase) {
    struct Case {
        std::uint16_t key;
        std::vector<std::string> titles;
    } cases[] = {
        {config::NoSort, {"b", "A", "c"}},
        {config::ByTitle, {"A", "b", "c"}},
        {config::ByName, {"c", "b", "A"}},
        {config::ByComment, {"A", "c", "b"}},
        {config::ByPath, {"b", "c", "A"}},
        {config::ByGroup, {"b", "A", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        FolderList l;
        const char* titles[] = {"b", "A", "c"};
        const char* names[] = {"y", "Z", "x"};
        const char* comments[] = {"z", "M", "n"};
        const char* paths[] = {"P1", "p3", "P2"};
        for (int i = 0; i < 3; ++i) {
            FolderEntry e = entryOf(dirFolder(paths[i], titles[i]));
            e.groupKey = 'A';
            l.append(e);
            // Set after the append because keys are addressed by index, and this entry is now the
            // last one.
            l.setKeys(l.size() - 1, names[i], comments[i]);
        }
        sortFolders(l, c.key);
        std::vector<std::string> got;
        for (const auto& e : l.entries()) got.push_back(e.record.title());
        EXPECT_EQ(got, c.titles);
        // Indexes follow the new order.
        EXPECT_EQ(l.entries()[*l.firstDirectoryFolder("p1")].record.title(), "b");
    }
}

TEST_F(FolderFile, TextSortsAreStableAndCompareFoldedBytes) {
    // Ties beyond the first sixteen bytes, a text and its extension, equal
    // keys, '_' between the cases, bytes above 0x7F after 'z'.
    const std::vector<std::string> keys = {"ECHO.AREA.NUMBER.12", "echo.area.number.1", "Echo.Area.Number.12",
                                           "A_", "AA", "\x81", "z", "echo.area.number.12x", "", "a"};
    for (std::uint16_t sortKey : {config::ByTitle, config::ByName, config::ByComment, config::ByPath}) {
        SCOPED_TRACE(sortKey);
        FolderList l;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // Only the field under test varies and the other three are the same for each folder.
            // Sorting by a wrong field would therefore leave the file order and fail.
            auto keyFor = [&](std::uint16_t k, const char* other) { return sortKey == k ? keys[i] : other; };
            FolderRecord r = dirFolder(keyFor(config::ByPath, "P"), keyFor(config::ByTitle, "T"));
            r.setBoard(static_cast<std::uint16_t>(i));  // tells the folders apart
            l.append(entryOf(r));
            l.setKeys(i, keyFor(config::ByName, "N"), keyFor(config::ByComment, "C"));
        }
        sortFolders(l, sortKey);
        std::vector<std::size_t> want(keys.size());
        for (std::size_t i = 0; i < want.size(); ++i) want[i] = i;
        // The reference order comes from the standard stable sort on folded texts. Keys 0 and 2
        // fold to the same text, so 0 must stay ahead of 2. std::string compares bytes as
        // unsigned, which puts "\x81" after "z".
        std::stable_sort(want.begin(), want.end(), [&](std::size_t a, std::size_t b) {
            return kit::foldCase(keys[a]) < kit::foldCase(keys[b]);
        });
        std::vector<std::size_t> got;
        for (const auto& e : l.entries()) got.push_back(e.record.board());
        EXPECT_EQ(got, want);
    }
}

TEST_F(FolderFile, OrderPlacesFoldersByAreaNameOrUnmatchedTitle) {
    store({boardFolder(1, "First"), boardFolder(2, "Stray title"), boardFolder(3, "Third")});
    // Folder 2 is left out on purpose: it has neither an area nor a keep entry, yet it must
    // survive because the order list names its title.
    keep = {{1, {}}, {3, {}}};
    ASSERT_TRUE(load()) << out;
    merge(area("ECHO.A", 1), kBoardArea);
    merge(area("ECHO.B", 4), kBoardArea);
    merge(area("ECHO.B", 5), kBoardArea);  // a second folder with the same name key
    // Each entry places one folder. The first two "ECHO.B" take boards 4 and 5 in list order, the
    // third finds none left, and "NOTHING" matches none; both are passed over. Folders the list
    // doesn't name follow at the end in their own order.
    target.orderList = {"ECHO.B", "STRAY TITLE", "ECHO.B", "ECHO.B", "NOTHING"};
    ASSERT_TRUE(write()) << out;
    EXPECT_EQ(storedTitles(), (std::vector<std::string> {"ECHO.B title", "Stray title", "ECHO.B title",
                                                          "ECHO.A title", "Third"}));
    // Both folders have the same title, so the board is what tells which one came first.
    EXPECT_EQ(stored()[0].board(), 4);
    EXPECT_EQ(stored()[2].board(), 5);
    EXPECT_EQ(out, "");
}

TEST_F(FolderFile, WriteFailureLeavesOldFileIntactAndNoTempFile) {
    store({boardFolder(1, "Old one"), boardFolder(2, "Old two")});
    const std::string before = dir.read("FOLDER.FD");
    // Restricts the fault to temporary files. It can be set before load(), which only reads.
    env.fail(kit::FileOp::Write).tempOnly = true;
    ASSERT_TRUE(load()) << out;
    merge(area("NEW", 3), kBoardArea);
    EXPECT_EQ(write().code(), support::StatusCode::WriteFailed);
    // The removals are reported while the new file is being written, so they appear even though
    // the write then fails and FOLDER.FD still holds both folders.
    EXPECT_EQ(out, "FD  : Removed Old one\r\nFD  : Removed Old two\r\n"
                   "Error writing 'FOLDER.FD' : Access denied\r\n");
    EXPECT_EQ(dir.read("FOLDER.FD"), before);
    EXPECT_EQ(dir.list(), std::vector<std::string> {"FOLDER.FD"});
}

TEST_F(FolderFile, ReadErrorWhileLoadingIsAFailureAndLeavesNoFolders) {
    // More folders than one read takes: the error comes after some arrived.
    keep.push_back({1, {}});
    store(std::vector<FolderRecord>(300, boardFolder(1, "Old one")));
    // Lets one read through before the fault, so the list already holds folders when loading fails
    // and must be emptied again.
    env.fail(kit::FileOp::Read, "FOLDER.FD").after = 1;
    support::Status status = load();
    EXPECT_EQ(status.code(), support::StatusCode::ReadFailed);
    EXPECT_EQ(out, "Error reading 'FOLDER.FD' : Access denied\r\n");
    EXPECT_TRUE(list.empty());
}

TEST_F(FolderFile, FolderHeldByAnotherWriterEndsRunUntouched) {
    store({boardFolder(1, "Old one")});
    const std::string before = dir.read("FOLDER.FD");
    ASSERT_TRUE(load()) << out;
    // The handle stays open until the test ends. Though it denies nothing itself, the write must
    // not go ahead while another writer has the file.
    auto other = env.open(sys() + "FOLDER.FD", platform::Access::ReadWrite, platform::Share::DenyNone);
    ASSERT_TRUE(other);
    EXPECT_EQ(write().code(), support::StatusCode::OpenFailed);
    // No "Removed" line appears although the folder has no area, so the write is refused before it
    // starts dropping folders.
    EXPECT_EQ(out, "Unable to open 'FOLDER.FD' : Access denied\r\n");
    EXPECT_EQ(dir.read("FOLDER.FD"), before);
    EXPECT_EQ(dir.list(), std::vector<std::string> {"FOLDER.FD"});
}

}  // namespace
}  // namespace zalvex::frontdoor
