/*
 * Checks the whole path of MESSAGES.RA: load, change, write, and the rebuilding of MESSAGES.RDX
 * beside it. A load fills the list, a find makes one board's record current, and a fill changes
 * that record and marks it as kept. The write then empties records in use that nothing has
 * claimed, builds the new files and hands them over to be put in place. Find, prepare, fill and
 * clear all share the list's current index, so a find or a hand-set index has to come first. Most
 * expectations compare raw bytes, so that a change to a neighbouring field shows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/test_env.h"
#include "remoteaccess/message_area_file.h"
#include "support/console.h"

namespace zalvex::remoteaccess {
namespace {

using config::SettingsRecord;
using config::TriState;
using kit::TempDir;
using support::Status;
using support::StatusCode;
using support::NetAddress;
using Rec = MessageAreaRecord;

// The code under test gets the DOS path; the tests reach the same directory through the two
// relative paths, since drive R: is mapped to drive-r.
constexpr const char* kBbsDir = "R:\\BBS\\";
constexpr const char* kFile = "drive-r/BBS/MESSAGES.RA";
constexpr const char* kIndexFile = "drive-r/BBS/MESSAGES.RDX";

// A record in use whose every byte is set, so that untouched bytes show.
Rec usedRecord(const std::string& name, std::uint8_t fill = 0xA5) {
    // The fill must come before the name, as setName changes only the length byte and the
    // characters. With an empty name only the length byte becomes 0, which makes a free record
    // with junk in it.
    Rec r;
    r.bytes.fill(fill);
    r.setName(name);
    return r;
}

// A record in use holding an area number.
Rec numberedRecord(const std::string& name, std::uint16_t areaNumber) {
    // Without this call a used record carries its fill bytes as area number, 0xA5A5 by default.
    Rec r = usedRecord(name);
    r.setAreaNumber(areaNumber);
    return r;
}

// Index words, one per area number from 1.
std::string indexBytes(const std::vector<std::uint16_t>& words) {
    // Each word goes low byte first and holds a record number counted from 1, or 0 for an area
    // number no record has. {0, 0, 4} says that area 3 is in record 4.
    std::string s;
    for (std::uint16_t w : words) {
        s.push_back(static_cast<char>(w & 0xFF));
        s.push_back(static_cast<char>(w >> 8));
    }
    return s;
}

// `trailing` stands for bytes after the last whole record, which a load has to carry along.
std::string fileBytes(const std::vector<Rec>& records, const std::string& trailing = {}) {
    std::string s;
    for (const auto& r : records) s.append(r.bytes.begin(), r.bytes.end());
    return s + trailing;
}

// One address in the first link slot is enough to make the area count as linked.
tosser::AreaRecord area(const std::string& name, std::uint8_t board, bool links = false) {
    tosser::AreaRecord a;
    a.setName(name);
    a.setBoard(board);
    if (links) a.setLink(0, NetAddress {2, 280, 5, 0});
    return a;
}

// Drive R: is drive-r/.
class MessageAreaFileTest : public ::testing::Test {
protected:
    // dir comes first because env is built from its paths, and the address and origin tables come
    // before ctx, which is built from them.
    TempDir dir;
    kit::FaultEnv env {dir / "cwd", {{"ZALVEX_DRIVE_R", dir / "drive-r"}}};
    std::string out;
    support::Console console {[this](std::string_view t) { out.append(t); }};
    MessageAreaList list;
    config::Target target;
    support::MailerAddresses mailer {};
    support::OriginLines origins {};
    support::BbsAddresses bbs {};
    // SetUp and some tests change the tables after ctx is built, and rely on fills through ctx
    // seeing the new values.
    MessageAreaContext ctx {mailer, origins, bbs, 0};

    void SetUp() override {
        // Two blanks pad the label, so messages begin with "RA  : ".
        target.label = "RA  ";
        for (std::uint16_t i = 0; i < 10; ++i) bbs[i] = NetAddress {2, static_cast<std::uint16_t>(500 + i), 1, 0};
        // Mailer address 0 sits at position 0 of the BBS table and address 3 at position 6, while
        // address 4 is not in it. The AKA test needs all three situations.
        mailer[0] = bbs[0];
        mailer[3] = bbs[6];
        mailer[4] = NetAddress {1, 1, 1, 1};
        origins[0] = "Origin zero";
        origins[7] = "Origin seven";
    }

    // Loads MESSAGES.RA; a failure is printed as the run prints it.
    Status load(std::uint8_t netmailBoard = 0, const std::vector<config::KeepEntry>& keep = {}) {
        support::Console quiet {[](std::string_view) {}};  // the load's warnings are not tested here
        Status status = loadMessageAreaFile(list, env, kBbsDir, netmailBoard, keep, MessageAreaLayout::Classic, quiet);
        if (!status) console.printStatus(status);
        return status;
    }
    // Makes the area's board the current record and tells whether it is in use. A failed lookup
    // fails the test and also returns false, so false alone does not prove a free record.
    bool find(const tosser::AreaRecord& a) {
        auto found = findMessageArea(list, a);
        EXPECT_TRUE(found);
        return found && *found;
    }
    // find, then fill or take into use, as the run does.
    void merge(const tosser::AreaRecord& a, const SettingsRecord& s = {}, const std::string& name = "") {
        // An empty name means the area's own name, so a test of a name that is really empty has to
        // call the fill itself.
        std::string shown = name.empty() ? a.name() : name;
        if (find(a)) {
            // A record already in use keeps its AKA and origin unless the target's options ask for
            // them; a new record below gets both regardless.
            fillMessageArea(list, a, s, shown, target.has(config::UseAka), target.has(config::UseOrigin), ctx);
            ++counters.updated;
        } else {
            // Preparing resets the record to its defaults, so after the fill it would wipe what
            // was filled in. The message comes last because it prints the name the fill has
            // stored.
            prepareNewMessageArea(list, a);
            fillMessageArea(list, a, s, shown, true, true, ctx);
            console.printMessage("%s: Added   %s\r\n", target.label.c_str(), currentName(list).c_str());
            ++counters.added;
        }
    }
    // Writes MESSAGES.RA: -1 when it succeeded, else 255 with the message the
    // run prints in `out`.
    int write() {
        // Two steps can fail: building the new files and putting them in place. The status of the
        // first is taken when there is no result to pass to the second.
        auto result = writeMessageAreaFile(list, target.label, env, console, kBbsDir);
        support::Status status = result ? support::putInPlace(result->files, env) : result.status();
        if (!status) {
            console.printStatus(status);
            return 255;
        }
        // Counted only after success, although the removal messages have already been printed by
        // then.
        counters.removed += result->count;
        return -1;
    }
    struct {
        int added = 0, updated = 0, removed = 0;
    } counters;
    // Fills a fresh record at board 1 of an in-memory list.
    Rec filled(const Rec& start, const tosser::AreaRecord& a, const SettingsRecord& s, bool useAka = true,
               bool useOrigin = true) {
        // The index is set by hand instead of by a find, so the area's board need not match the
        // position in the list. An area at board 7 fills entry 0 here and still gives it area
        // number 7.
        MessageAreaList l;
        l.entries.resize(1);
        l.entries[0].record = start;
        l.currentIndex = 0;
        fillMessageArea(l, a, s, a.name(), useAka, useOrigin, ctx);
        // Every fill has to claim its record, or the write would empty it again.
        EXPECT_TRUE(l.entries[0].keep);
        return l.entries[0].record;
    }
};

// --- The record ---------------------------------------------------------

TEST(MessageAreaRecordLayout, CountedTextsWriteOnlyLengthAndCharactersAndClampDamagedLengths) {
    // The name's length byte is at offset 4 and its characters start at 5. The shorter name
    // overwrites five of thirteen characters, so "GER NAME" stays behind it and the fill byte
    // follows at offset 18.
    Rec r = usedRecord("A LONGER NAME");
    r.setName("SHORT");
    EXPECT_EQ(r.name(), "SHORT");
    EXPECT_EQ(r.bytes[4], 5);
    EXPECT_EQ(std::string(r.bytes.begin() + 5, r.bytes.begin() + 19), "SHORTGER NAME\xA5");

    // A length above the field size is cut to it on reading: 200 gives 40 characters here, and 255
    // gives 60 for the origin line, whose length byte is at 82.
    r.bytes[4] = 200;  // damaged
    EXPECT_EQ(r.name().size(), 40u);
    r.bytes[82] = 255;
    EXPECT_EQ(r.originLine().size(), 60u);
    EXPECT_EQ(r.akaIndex(), 0xA5);  // the byte after the origin field was not read as text
}

// --- Loading and writing ------------------------------------------------

TEST_F(MessageAreaFileTest, MissingFileFailsTheLoad) {
    // The status carries the bare file name, without the directory the load was given.
    EXPECT_EQ(load(), Status::fileError(StatusCode::OpenFailed, platform::doserr::NoSuchFile, "MESSAGES.RA"));
    EXPECT_EQ(out, "Unable to open 'MESSAGES.RA' : No such file or directory\r\n");
}

TEST_F(MessageAreaFileTest, ReadErrorFailsTheLoadInsteadOfEndingTheFile) {
    // Records beyond the first chunk would be lost if the error passed for the end.
    std::vector<Rec> records(60, usedRecord("AREA"));
    dir.write(kFile, fileBytes(records));
    // One read succeeds before the fault strikes, so the load fails with some records already
    // read.
    env.fail(kit::FileOp::Read, "MESSAGES.RA").after = 1;
    EXPECT_EQ(load(), Status::fileError(StatusCode::ReadFailed, platform::doserr::AccessDenied, "MESSAGES.RA"));
    EXPECT_EQ(out, "Error reading 'MESSAGES.RA' : Access denied\r\n");
}

TEST_F(MessageAreaFileTest, UnclaimedRecordsAreEmptiedExceptNetmailAndKeepBoards) {
    Rec freeWithJunk = usedRecord("", 0x5A);  // free: length byte 0, other bytes set
    std::vector<Rec> records {usedRecord("NETMAIL"), usedRecord("OLD ONE"), freeWithJunk, usedRecord("KEPT"),
                              usedRecord("OLD TWO"), usedRecord("DIR KEEP")};
    dir.write(kFile, fileBytes(records));
    // Record 1 is spared as the netmail board and record 4 by the KEEP entry for board 4. The
    // directory entry has board 0 and protects no record here, so DIR KEEP is removed too.
    ASSERT_TRUE(load(1, {{4, ""}, {0, "C:\\DIR\\"}}));
    ASSERT_EQ(list.entries.size(), 6u);
    write();

    EXPECT_EQ(out, "RA  : Removed OLD ONE\r\nRA  : Removed OLD TWO\r\nRA  : Removed DIR KEEP\r\n");
    EXPECT_EQ(counters.removed, 3);
    Rec zero;
    // Removed records are zeroed where they stand, since a board number is a position and closing
    // the gap would shift the boards behind it. The free record is not touched, junk included.
    EXPECT_EQ(dir.read(kFile), fileBytes({records[0], zero, freeWithJunk, records[3], zero, zero}));
    // A successful write uses up the list; another load is needed before more merging.
    EXPECT_TRUE(list.entries.empty());
}

TEST_F(MessageAreaFileTest, FreeBoardIsAddedUsedBoardIsTakenOverAndRecordCountStays) {
    std::vector<Rec> records {usedRecord("SOMETHING ELSE"), Rec {}, usedRecord("ANOTHER")};
    dir.write(kFile, fileBytes(records));
    ASSERT_TRUE(load());
    // The record is found by board alone, so ECHO.ONE takes over a record of another name and
    // counts as an update. Board 2 is free and counts as added.
    merge(area("ECHO.ONE", 1, true));
    merge(area("ECHO.TWO", 2, true));
    write();

    // A takeover prints nothing. The Added line comes from the merge and the Removed line from the
    // later write.
    EXPECT_EQ(out, "RA  : Added   ECHO.TWO\r\nRA  : Removed ANOTHER\r\n");
    EXPECT_EQ(counters.added, 1);
    EXPECT_EQ(counters.updated, 1);
    EXPECT_EQ(counters.removed, 1);

    std::string bytes = dir.read(kFile);
    ASSERT_EQ(bytes.size(), 3 * Rec::kSize);
    Rec one, two;
    std::copy_n(bytes.begin(), Rec::kSize, one.bytes.begin());
    std::copy_n(bytes.begin() + Rec::kSize, Rec::kSize, two.bytes.begin());
    EXPECT_EQ(one.name(), "ECHO.ONE");
    EXPECT_EQ(two.name(), "ECHO.TWO");
    // The word at offset 0 numbers every record filled, taken into use or
    // taken over; the word after it stays.
    EXPECT_EQ(two.areaNumber(), 2);
    EXPECT_EQ(one.areaNumber(), 1);
    EXPECT_EQ(std::string(one.bytes.begin() + 2, one.bytes.begin() + 4), "\xA5\xA5");
}

TEST_F(MessageAreaFileTest, PartialLastRecordIsKeptBehindTheRecords) {
    const std::string piece = "partial piece";
    dir.write(kFile, fileBytes({usedRecord("ONE"), usedRecord("TWO")}, piece));
    ASSERT_TRUE(load());
    EXPECT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.trailing, std::vector<std::uint8_t>(piece.begin(), piece.end()));
    // Both records are claimed so that the write removes none and only the fate of the trailing
    // bytes is tested.
    merge(area("ONE", 1));
    merge(area("TWO", 2));
    std::string before = dir.read(kFile);
    write();
    EXPECT_EQ(dir.read(kFile).substr(2 * Rec::kSize), piece);
    EXPECT_EQ(dir.read(kFile).size(), before.size());
}

TEST_F(MessageAreaFileTest, BoardBeyondLastRecordGrowsTheFileWithFreeRecords) {
    const std::string piece = "xyz";
    dir.write(kFile, fileBytes({usedRecord("ONE")}, piece));
    ASSERT_TRUE(load());
    merge(area("ONE", 1));
    merge(area("FAR.AWAY", 4));
    // The list has already grown during the merge; the warning about it comes only with the write.
    EXPECT_EQ(list.entries.size(), 4u);
    write();

    EXPECT_EQ(out, "RA  : Added   FAR.AWAY\r\nWARNING: MESSAGES.RA extended to 4 records\a\r\n");
    std::string bytes = dir.read(kFile);
    ASSERT_EQ(bytes.size(), 4 * Rec::kSize + piece.size());
    // Records 2 and 3 were added only to reach board 4 and are all zero, which makes them free.
    // The trailing bytes move behind the new last record.
    EXPECT_EQ(bytes.substr(Rec::kSize, 2 * Rec::kSize), std::string(2 * Rec::kSize, '\0'));
    EXPECT_EQ(bytes.substr(4 * Rec::kSize), piece);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[3 * Rec::kSize]), 4);  // area number word
}

TEST_F(MessageAreaFileTest, EmptyNameIsWrittenButReadsBackAsFree) {
    dir.write(kFile, fileBytes({Rec {}}));
    ASSERT_TRUE(load());
    auto a = area("ECHO", 1, true);
    ASSERT_FALSE(find(a));
    prepareNewMessageArea(list, a);
    // Called directly because merge would put the area's name in place of the empty one; this also
    // means that no Added line is printed.
    fillMessageArea(list, a, {}, "", true, true, ctx);  // the template expanded to nothing
    write();
    std::string bytes = dir.read(kFile);
    ASSERT_EQ(bytes.size(), Rec::kSize);
    EXPECT_EQ(bytes[4], '\0');
    EXPECT_EQ(bytes[45], 2);  // the other fields are filled
    EXPECT_EQ(out, "");
    // Loaded again because the write emptied the list. The name's length byte alone decides
    // whether a record is free, so the filled one is offered as free.
    EXPECT_TRUE(load());
    EXPECT_FALSE(find(a));
}

TEST_F(MessageAreaFileTest, TwoAreasOnOneBoardLeaveTheLaterInTheRecord) {
    dir.write(kFile, fileBytes({Rec {}}));
    ASSERT_TRUE(load());
    merge(area("FIRST", 1));
    // The first merge gave the record a name, so the second finds it in use and overwrites it as
    // an update.
    merge(area("SECOND", 1));
    EXPECT_EQ(counters.added, 1);
    EXPECT_EQ(counters.updated, 1);
    write();
    Rec r;
    std::string bytes = dir.read(kFile);
    std::copy_n(bytes.begin(), Rec::kSize, r.bytes.begin());
    EXPECT_EQ(r.name(), "SECOND");
}

TEST_F(MessageAreaFileTest, MissingFileIsCreatedAtWrite) {
    // Only the directory exists. Nothing is loaded, so the list is built by hand, and `keep` has
    // to be set here because no fill does it.
    dir.makeDir("drive-r/BBS");
    list.entries.resize(1);
    list.entries[0].record.setName("NEW");
    list.entries[0].keep = true;
    write();
    EXPECT_EQ(dir.read(kFile).size(), Rec::kSize);
}

TEST_F(MessageAreaFileTest, WriteErrorEndsTheRunAndLeavesTheOldFile) {
    const std::string old = fileBytes({usedRecord("ONE"), usedRecord("TWO")}, "tail");
    dir.write(kFile, old);
    ASSERT_TRUE(load());
    // Only the temporary file is hit by the fault, so the old file can be compared afterwards.
    env.fail(kit::FileOp::Write, "MESSAGES.RA").tempOnly = true;
    EXPECT_EQ(write(), 255);
    // The removals are announced before the write fails, although the file on disk still holds
    // both records.
    EXPECT_EQ(out,
              "RA  : Removed ONE\r\nRA  : Removed TWO\r\n"
              "Error writing 'MESSAGES.RA' : Access denied\r\n");
    EXPECT_EQ(dir.read(kFile), old);
    // The temporary file must be gone as well.
    EXPECT_EQ(dir.list("drive-r/BBS"), std::vector<std::string> {"MESSAGES.RA"});
}

TEST_F(MessageAreaFileTest, FileHeldByAnotherProgramEndsTheRunAtWrite) {
    const std::string old = fileBytes({usedRecord("ONE")});
    dir.write(kFile, old);
    ASSERT_TRUE(load());
    // A second environment plays the other program. Its handle has to stay open until write() has
    // returned; even a reader that denies others nothing makes the write fail.
    auto other = platform::makeSystemEnv();
    auto held = other->open(dir / kFile, platform::Access::Read, platform::Share::DenyNone);
    ASSERT_TRUE(held);
    EXPECT_EQ(write(), 255);
    EXPECT_EQ(out, "Unable to open 'MESSAGES.RA' : Access denied\r\n");
    EXPECT_EQ(dir.read(kFile), old);
}

// --- MESSAGES.RDX ---------------------------------------------------------

// Record 1 the netmail board with a stale number 9, record 2 removed, record
// 3 free and taken into use for board 3, record 4 kept by KEEP but holding
// number 3, and board 6 beyond the file.
class MessageAreaIndexWriteTest : public MessageAreaFileTest {
protected:
    std::vector<Rec> records {numberedRecord("NETMAIL", 9), numberedRecord("OLD", 2), Rec {},
                              numberedRecord("KEPT", 3)};

    void loadAndMerge() {
        // The file is written afresh on each call, so a test that loops starts every pass from the
        // same records.
        dir.write(kFile, fileBytes(records));
        ASSERT_TRUE(load(1, {{4, ""}}));
        // ECHO3 gets number 3 from its board, the number the kept record 4 already holds. That
        // clash is what the duplicate warning is tested with.
        merge(area("ECHO3", 3, true));
        merge(area("ECHO6", 6, true));
    }
};

// The index is as long as the highest area number, here 9 words. Numbers are taken from the
// records as they stand after removal: area 2 gets 0 because its record was emptied, while the
// stale 9 of the netmail record is indexed as it is.
TEST_F(MessageAreaIndexWriteTest, ExistingIndexIsRebuiltFromTheRecordsAsWritten) {
    dir.write(kIndexFile, std::string("stale index bytes"));
    loadAndMerge();
    EXPECT_EQ(write(), -1);
    EXPECT_EQ(out,
              "RA  : Added   ECHO3\r\nRA  : Added   ECHO6\r\n"
              "WARNING: MESSAGES.RA extended to 6 records\a\r\n"
              "RA  : Removed OLD\r\n"
              "WARNING: MESSAGES.RA records 3 and 4 both hold area number 3\r\n");
    // Area 3: record 4, the later; area 6: record 6; area 9: record 1.
    EXPECT_EQ(dir.read(kIndexFile), indexBytes({0, 0, 4, 0, 0, 6, 0, 0, 1}));
    EXPECT_EQ(dir.list("drive-r/BBS"), (std::vector<std::string> {"MESSAGES.RA", "MESSAGES.RDX"}));
}

TEST_F(MessageAreaIndexWriteTest, IndexNamedInAnotherCaseIsRebuiltInPlace) {
    dir.write("drive-r/BBS/messages.rdx", std::string("x"));
    loadAndMerge();
    EXPECT_EQ(write(), -1);
    EXPECT_EQ(dir.read("drive-r/BBS/messages.rdx"), indexBytes({0, 0, 4, 0, 0, 6, 0, 0, 1}));
    // The existing spelling is kept and no second index appears beside it.
    EXPECT_EQ(dir.list("drive-r/BBS"), (std::vector<std::string> {"MESSAGES.RA", "messages.rdx"}));
}

TEST_F(MessageAreaIndexWriteTest, NoIndexIsCreatedAndNoNumberCheckedWithoutOne) {
    loadAndMerge();
    EXPECT_EQ(write(), -1);
    // Records 3 and 4 clash here too, but the clash is reported only when there is an index to
    // build.
    EXPECT_EQ(out,
              "RA  : Added   ECHO3\r\nRA  : Added   ECHO6\r\n"
              "WARNING: MESSAGES.RA extended to 6 records\a\r\n"
              "RA  : Removed OLD\r\n");
    EXPECT_EQ(dir.list("drive-r/BBS"), std::vector<std::string> {"MESSAGES.RA"});
}

TEST_F(MessageAreaIndexWriteTest, NoRecordNumberedGivesAnEmptyIndex) {
    // OLD still has 0xA5A5, or 42405, as its area number. Nothing claims it, so it is zeroed
    // before the index is built; otherwise the index would need a word for each number up to that
    // one.
    records = {Rec {}, usedRecord("OLD")};
    dir.write(kIndexFile, std::string("stale"));
    dir.write(kFile, fileBytes(records));
    ASSERT_TRUE(load());
    EXPECT_EQ(write(), -1);
    // The index is emptied but not deleted.
    EXPECT_EQ(dir.read(kIndexFile), "");
}

// A failure before both new files are complete changes neither; the
// messages name the file that failed.
TEST_F(MessageAreaIndexWriteTest, FailureLeavesBothFilesAsTheyWere) {
    struct Case {
        const char* what;
        kit::FileOp op;
        const char* name;
        bool tempOnly;
        std::string message;
    };
    const Case cases[] = {
        {"MESSAGES.RA not written", kit::FileOp::Write, "MESSAGES.RA", true,
         "Error writing 'MESSAGES.RA' : Access denied\r\n"},
        {"MESSAGES.RA not synced", kit::FileOp::Sync, "MESSAGES.RA", true,
         "Error writing 'MESSAGES.RA' : Access denied\r\n"},
        {"MESSAGES.RDX not made", kit::FileOp::TempCreate, "MESSAGES.RDX", true,
         "Unable to create 'MESSAGES.RDX' : Access denied\r\n"},
        {"MESSAGES.RDX not written", kit::FileOp::Write, "MESSAGES.RDX", true,
         "Error writing 'MESSAGES.RDX' : Access denied\r\n"},
        {"MESSAGES.RDX held by another program", kit::FileOp::Open, "MESSAGES.RDX", false,
         "Unable to open 'MESSAGES.RDX' : Access denied\r\n"},
        {"MESSAGES.RA not renamed", kit::FileOp::Rename, "MESSAGES.RA", true,
         "Error writing 'MESSAGES.RA' : Access denied\r\n"},
    };
    const std::string oldIndex = "stale index bytes";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass puts the old index back and drops the previous fault, or one case would decide
        // the result of the next.
        dir.write(kIndexFile, oldIndex);
        env.faults.clear();
        // In most cases the fault hits the temporary copy. For the index held by another program
        // it is the target itself that cannot be opened, so tempOnly is off.
        env.fail(c.op, c.name).tempOnly = c.tempOnly;
        out.clear();
        loadAndMerge();
        EXPECT_EQ(write(), 255);
        // Only the end is compared, because the lines about added and removed areas come first.
        EXPECT_TRUE(out.ends_with(c.message)) << out;
        EXPECT_EQ(dir.read(kFile), fileBytes(records));
        EXPECT_EQ(dir.read(kIndexFile), oldIndex);
        EXPECT_EQ(dir.list("drive-r/BBS"), (std::vector<std::string> {"MESSAGES.RA", "MESSAGES.RDX"}));
    }
}

// --- Filling ------------------------------------------------------------

TEST_F(MessageAreaFileTest, FillCutsNameAndOriginAndTakesLimits) {
    // 70 and 50 characters exceed the field sizes of 60 and 40, so both texts have to be cut.
    origins[7] = std::string(70, 'o');
    auto a = area(std::string(50, 'N'), 9);
    a.setOrigin(7);
    a.setMaxDays(30);
    a.setMaxMsgs(1234);
    Rec r = filled(Rec {}, a, {});
    EXPECT_EQ(r.name(), std::string(40, 'N'));
    EXPECT_EQ(r.originLine(), std::string(60, 'o'));
    EXPECT_EQ(r.dayLimit(), 30);
    // One setting, the area's maximum days, goes into both day limits.
    EXPECT_EQ(r.secondDayLimit(), 30);
    EXPECT_EQ(r.msgLimit(), 1234);
}

TEST_F(MessageAreaFileTest, AkaIndexIsThePositionAmongTheBbsAddresses) {
    // The low four bits of the AKA pick a mailer address, and the position of that same address in
    // the BBS table is stored. For 0x0103 they give 3, mailer address 3 is 2:506/1, and that is
    // BBS address 6. An address missing from the BBS table gives 0, but an index beyond the
    // mailer's table changes nothing.
    const struct {
        std::uint16_t aka;
        bool useAka;
        std::uint8_t expected;
    } cases[] = {
        {0, true, 0},       // first BBS address
        {3, true, 6},       // found at position 6
        {0x0103, true, 6},  // only the low four bits count
        {4, true, 0},       // not among the BBS addresses
        {3, false, 0x77},   // option off: unchanged
        {11, true, 0x77},   // beyond the mailer's table: unchanged
    };
    // 0x77 is no possible position, so an unchanged field can be told from one set to 0.
    Rec start;
    start.setAkaIndex(0x77);
    for (const auto& c : cases) {
        auto a = area("A", 1);
        a.setAka(c.aka);
        EXPECT_EQ(filled(start, a, {}, c.useAka).akaIndex(), c.expected) << c.aka;
    }
}

TEST_F(MessageAreaFileTest, OriginOutsideTheTableOrOptionOffLeavesOriginLine) {
    Rec start;
    start.setOriginLine("Mine");
    auto a = area("A", 1);
    // No origin line has this number, so the record keeps its own text, just as it does with the
    // option off.
    a.setOrigin(20);
    EXPECT_EQ(filled(start, a, {}).originLine(), "Mine");
    a.setOrigin(7);
    EXPECT_EQ(filled(start, a, {}, true, false).originLine(), "Mine");
    EXPECT_EQ(filled(start, a, {}).originLine(), "Origin seven");
}

TEST_F(MessageAreaFileTest, AreaTypeFollowsNetmailBoardAndLinks) {
    ctx.netmailBoard = 5;
    // The netmail board is tested before the links: this area has a link and still gets type 1,
    // not 2.
    EXPECT_EQ(filled(Rec {}, area("NET", 5, true), {}).areaType(), 1);
    EXPECT_EQ(filled(Rec {}, area("ECHO", 6, true), {}).areaType(), 2);
    EXPECT_EQ(filled(Rec {}, area("LOCAL", 6, false), {}).areaType(), 0);
}

TEST_F(MessageAreaFileTest, AttributeSwitchesWithTheirLinkConditions) {
    using S = SettingsRecord;
    auto on = TriState::On;
    auto off = TriState::Off;
    // `field` is a plain int because the table mixes two enums; `attr` tells which of them it
    // belongs to. ECHOINFO needs links and FILEATTACH needs their absence; where the condition
    // fails, the bit is cleared even if it was set. Bit 7 is cleared by the fill even when no
    // switch is given, so 0xFF becomes 0x7F.
    const struct {
        const char* what;
        bool attr;  // in attributes, else bbsAttributes
        int field;
        TriState state;
        bool links;
        std::uint8_t start;
        std::uint8_t expected;
        bool second;  // msgAttributes2
    } cases[] = {
        {"ECHOINFO with links", true, S::EchoInfo, on, true, 0x00, 0x01, false},
        {"ECHOINFO without links", true, S::EchoInfo, on, false, 0x01, 0x00, false},
        {"NOECHOINFO", true, S::EchoInfo, off, true, 0x01, 0x00, false},
        {"COMBINED", false, S::Combined, on, false, 0x00, 0x02, false},
        {"FILEATTACH without links", false, S::FileAttach, on, false, 0x00, 0x04, false},
        {"FILEATTACH with links", false, S::FileAttach, on, true, 0x04, 0x00, false},
        {"SOFTCR", false, S::SoftCr, on, false, 0x00, 0x10, false},
        {"NOALLOWDEL", false, S::AllowDelete, off, false, 0x40, 0x00, false},
        {"unset keeps, bit 7 cleared", false, S::AllowDelete, TriState::Unset, false, 0xFF, 0x7F, false},
        {"ALLGROUPS", false, S::AllGroups, on, false, 0xF0, 0xF1, true},
        {"NOALLGROUPS", false, S::AllGroups, off, false, 0xF1, 0xF0, true},
    };
    for (const auto& c : cases) {
        S s;
        if (c.attr)
            s.setAttr(static_cast<S::Attr>(c.field), c.state);
        else
            s.setBbs(static_cast<S::Bbs>(c.field), c.state);
        Rec start;
        // The start value goes only into the byte the case examines; the other stays 0.
        if (c.second)
            start.setMsgAttributes2(c.start);
        else
            start.setMsgAttributes(c.start);
        Rec r = filled(start, area("A", 1, c.links), s);
        EXPECT_EQ(c.second ? r.msgAttributes2() : r.msgAttributes(), c.expected) << c.what;
    }
}

TEST_F(MessageAreaFileTest, AliasAndForceHandleRules) {
    auto on = TriState::On;
    auto off = TriState::Off;
    auto unset = TriState::Unset;
    // ALIAS is bit 0x08 and FORCEHANDLE bit 0x20. FORCEHANDLE sets both even against NOALIAS, and
    // NOALIAS or NOFORCEHANDLE alone clears both. ALIAS alone leaves just its own bit, so 0x20
    // becomes 0x08.
    const struct {
        const char* what;
        TriState alias, forceHandle;
        std::uint8_t start, expected;
    } cases[] = {
        {"neither given", unset, unset, 0x28, 0x28},
        {"NOALIAS alone clears both", off, unset, 0x28, 0x00},
        {"ALIAS alone", on, unset, 0x20, 0x08},
        {"FORCEHANDLE with NOALIAS sets both", off, on, 0x00, 0x28},
        {"NOFORCEHANDLE", unset, off, 0x28, 0x00},
    };
    for (const auto& c : cases) {
        SettingsRecord s;
        s.setBbs(SettingsRecord::Alias, c.alias);
        s.setBbs(SettingsRecord::ForceHandle, c.forceHandle);
        Rec start;
        start.setMsgAttributes(c.start);
        EXPECT_EQ(filled(start, area("A", 1), s).msgAttributes(), c.expected) << c.what;
    }
}

TEST_F(MessageAreaFileTest, MsgKindsPrecedence) {
    auto on = TriState::On;
    auto off = TriState::Off;
    auto unset = TriState::Unset;
    // The order is READONLY, then NOREPLY, then PRIVATE and PUBLIC, which together give 0. Only
    // switches that are on count; with none on, the old value stays.
    const struct {
        const char* what;
        TriState readOnly, noReply, privateMsgs, publicMsgs;
        std::uint8_t expected;
    } cases[] = {
        {"nothing", unset, unset, unset, unset, 9},
        {"NOPRIVATE alone", unset, unset, off, unset, 9},
        {"NOPUBLIC alone", unset, unset, unset, off, 9},
        {"NOREADONLY NOREPLY off", off, off, unset, unset, 9},
        {"PRIVATE", unset, unset, on, unset, 1},
        {"PUBLIC", unset, unset, unset, on, 2},
        {"PRIVATE and PUBLIC", unset, unset, on, on, 0},
        {"NOREPLY over PRIVATE PUBLIC", unset, on, on, on, 4},
        {"READONLY over NOREPLY", on, on, on, on, 3},
    };
    for (const auto& c : cases) {
        SettingsRecord s;
        s.setAttr(SettingsRecord::ReadOnly, c.readOnly);
        s.setAttr(SettingsRecord::NoReply, c.noReply);
        s.setAttr(SettingsRecord::PrivateMsgs, c.privateMsgs);
        s.setBbs(SettingsRecord::PublicMsgs, c.publicMsgs);
        Rec start;
        // 9 is not a value any of these switches gives, so it shows that the field was left alone.
        start.setMsgKinds(9);
        EXPECT_EQ(filled(start, area("A", 1), s).msgKinds(), c.expected) << c.what;
    }
}

TEST_F(MessageAreaFileTest, LevelsReplaceTheirFlagSetsAgeAndGroups) {
    Rec start = usedRecord("A");
    SettingsRecord s;
    // Giving a level replaces its flags too, so the fill bytes in the read flags become 0. The
    // write level is not given, and its whole set stays.
    s.readLevel = 10;  // flags all zero
    s.sysopLevel = 200;
    s.sysopFlags = {1, 2, 3, 4};
    s.sysopNotFlags = {5, 6, 7, 8};
    // 0xFFFF marks a group that is not given. With the first one given, missing alternates are set
    // to 0 instead of keeping their old values.
    s.groups = {7, 0xFFFF, 0xFFFF, 0xFFFF};  // GROUP: given once
    Rec r = filled(start, area("A", 1), s);
    EXPECT_EQ(r.read(), (Rec::Security {10, {0, 0, 0, 0}, {0, 0, 0, 0}}));
    EXPECT_EQ(r.write(), start.write());
    EXPECT_EQ(r.sysop(), (Rec::Security {200, {1, 2, 3, 4}, {5, 6, 7, 8}}));
    EXPECT_EQ(r.age(), 0xA5);
    EXPECT_EQ(r.group(), 7);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.altGroup(i), 0);

    s.age = 18;
    // A gap keeps its place: the missing third group empties alternate 1, and the fourth still
    // goes to alternate 2.
    s.groups = {1, 2, 0xFFFF, 4};
    r = filled(start, area("A", 1), s);
    EXPECT_EQ(r.age(), 18);
    EXPECT_EQ(r.group(), 1);
    EXPECT_EQ(r.altGroup(0), 2);
    EXPECT_EQ(r.altGroup(1), 0);
    EXPECT_EQ(r.altGroup(2), 4);

    // Without a first group, the record's main group stays.
    s.groups = {0xFFFF, 2, 3, 4};
    EXPECT_EQ(filled(start, area("A", 1), s).group(), start.group());
}

TEST_F(MessageAreaFileTest, FillNeverTouchesUnnamedBytes) {
    Rec start = usedRecord("OLD", 0x3C);
    SettingsRecord s;
    s.bbsAttributes = 0x5555;  // every switch on
    s.attributes = 0x5554;
    s.readLevel = s.writeLevel = s.sysopLevel = 1;
    s.age = 1;
    s.groups = {1, 2, 3, 4};
    Rec r = filled(start, area("A NEW NAME", 7, true), s);
    // Compares a range of bytes with the record before the fill; `to` itself is not included.
    auto same = [&](std::size_t from, std::size_t to) {
        return std::equal(r.bytes.begin() + from, r.bytes.begin() + to, start.bytes.begin() + from);
    };
    EXPECT_EQ(r.areaNumber(), 7);
    EXPECT_TRUE(same(2, 4));
    EXPECT_TRUE(same(145, 206));
    EXPECT_TRUE(same(215, 224));
    // ALLGROUPS adds only bit 0: 0x3C becomes 0x3D.
    EXPECT_EQ(r.msgAttributes2(), 0x3D);  // other bits carried through
}

TEST_F(MessageAreaFileTest, NewRecordDefaultsByLinksAndClearEmptiesIt) {
    MessageAreaList l;
    // Board 3 is entry 2. The other entries are there to show a write to the wrong record.
    l.entries.resize(3);
    for (auto& e : l.entries) e.record = usedRecord("X");
    const struct {
        bool links;
        std::uint8_t kinds, attributes;
    } cases[] = {{true, 2, 0x03}, {false, 0, 0x02}};
    for (const auto& c : cases) {
        auto found = findMessageArea(l, area("NEW", 3, c.links));
        ASSERT_TRUE(found && *found);
        prepareNewMessageArea(l, area("NEW", 3, c.links));
        // Starting from an all-zero record shows that preparing drops the old contents, name
        // included. Name and area number are left for the fill.
        Rec expected;
        expected.setMsgKinds(c.kinds);
        expected.setMsgAttributes(c.attributes);
        EXPECT_EQ(l.entries[2].record.bytes, expected.bytes);
        // Works on the record the find made current, without being given a board.
        clearMessageArea(l);
        EXPECT_EQ(l.entries[2].record.bytes, Rec {}.bytes);
        // The cleared record counts as free, so the next pass would fail its check for a record in
        // use without this.
        l.entries[2].record = usedRecord("X");
    }
    EXPECT_EQ(l.entries[0].record.name(), "X");
}

}  // namespace
}  // namespace zalvex::remoteaccess
