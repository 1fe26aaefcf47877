/*
 * Walks area databases from opening to closing and checks which records come out, in which order,
 * and at which step a failure is reported. Each test builds the bytes of AREAFILE.FD and
 * AREAFILE.FDX with the kit, in many cases damages them, and writes them to a temporary directory
 * that the environment maps as drive C. The state of the walk lives in the fixture's DbxSystem, so
 * a database is opened, stepped through with next and closed before the following one is opened.
 * The later tests alter the files through hooks while they are being read, to tell a writer at
 * work from lasting damage.
 */
#include "tosser/area_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "kit/test_env.h"
#include "kit/kit.h"
#include "kit/system_files.h"

namespace zalvex::tosser {
namespace {

class AreaDatabaseTest : public ::testing::Test {
protected:
    AreaDatabaseTest() : env({}, {{"ZALVEX_DRIVE_C", dir.path()}}), dbx(env) {
        // Pauses are still listed in env.pauses with waiting turned off, so a test can count the
        // repeated readings: {300} stands for one pause of 300 ms.
        env.waits = false;
        env.diagnostic = [this](const platform::FileDiagnostic& d) { diagnostics.push_back(d.line()); };
    }

    // The same name and board give the same bytes, so a test can build the expected record again
    // from nothing but the name that the walk returned.
    static AreaRecord area(const std::string& name, std::uint8_t board = 0) {
        kit::AreaFields wanted;
        wanted.name = name;
        wanted.board = board;
        wanted.comment = "about " + name;
        wanted.links = {{2, 280, 1, 0}};
        return kit::makeArea(wanted);
    }

    support::Status open(const std::string& directory = "C:\\DB") {
        return openAreaDatabase(dbx, directory);
    }

    // What nextArea says: Found, End, or the failure.
    support::Result<DbxStep> next(AreaRecord& record) { return nextArea(dbx, record); }
    // A failed step is neither Found nor End. Loops that run while this says Found therefore stop
    // at a failure too, and the code after them has to tell it from the end.
    static bool is(const support::Result<DbxStep>& step, DbxStep expected) { return step && *step == expected; }

    // Meant for walks that must reach the end. A failure on the way is recorded as a test failure,
    // but the records found so far are still returned, so callers check the size before they index
    // into the list.
    std::vector<AreaRecord> readAll() {
        std::vector<AreaRecord> records;
        AreaRecord record;
        auto step = next(record);
        for (; is(step, DbxStep::Found); step = next(record)) records.push_back(record);
        EXPECT_TRUE(is(step, DbxStep::End)) << step.status().message();
        return records;
    }

    // The order of these members matters: env is built from the path of dir, and dbx from env.
    // Each has to be constructed before the one that uses it and destroyed after it.
    kit::TempDir dir;
    kit::FaultEnv env;
    DbxSystem dbx;
    std::vector<std::string> diagnostics;
};

TEST_F(AreaDatabaseTest, RecordsComeInNameOrderWhateverTheirStorage) {
    std::vector<AreaRecord> areas = {area("ZETA", 3), area("ALPHA", 1), area("alpha"), area("BETA"), area("ALPHA.X")};
    kit::AreaDatabaseOptions options;
    options.entriesPerBlock = 2;
    options.order = kit::StorageOrder::Shuffled;
    options.freeRecords = {area("AAA.GONE"), area("MIDDLE.GONE")};
    kit::writeAreaDatabase(dir, "DB", kit::buildAreaDatabase(areas, options));
    ASSERT_TRUE(open());
    auto records = readAll();
    std::vector<std::string> names;
    for (const auto& r : records) names.push_back(r.name());
    // Keys sort by byte value, so "alpha" comes after "ZETA" and is an area of its own beside
    // "ALPHA". "ALPHA" precedes "ALPHA.X" because it is a prefix of it. The two free records have
    // no key and do not appear.
    EXPECT_EQ(names, (std::vector<std::string> {"ALPHA", "ALPHA.X", "BETA", "ZETA", "alpha"}));
    EXPECT_EQ(records[0].bytes, areas[1].bytes);
    // The end is lasting: one more step after it gives End again instead of starting over. The
    // record passed here merely serves as a buffer.
    EXPECT_TRUE(is(next(records[0]), DbxStep::End));
    EXPECT_TRUE(closeAreaDatabase(dbx));
}

TEST_F(AreaDatabaseTest, DeletedRecordNamedByTheIndexIsReturnedUnchanged) {
    kit::AreaDatabaseOptions options;
    options.order = kit::StorageOrder::Reversed;
    options.deletedIndexed = {area("MIDDLE")};
    options.freeRecords = {area("OTHER")};
    auto db = kit::buildAreaDatabase({area("ALPHA"), area("ZULU")}, options);
    kit::writeAreaDatabase(dir, "DB", db);
    // Both deleted records are on the free list.
    std::int32_t head = support::s32At(db.data.data(), kDataFreeList);
    // The header holds the offset of the first free record, and each free record holds the offset
    // of the next, with kEndOfFreeList closing the chain. A head and a successor together prove
    // that the chain has at least two records.
    ASSERT_NE(head, AreaRecord::kEndOfFreeList);
    AreaRecord first;
    std::copy_n(db.data.begin() + head, AreaRecord::kSize, first.bytes.begin());
    ASSERT_TRUE(first.flags() & AreaRecord::kDeleted);
    ASSERT_NE(first.nextFree(), AreaRecord::kEndOfFreeList);

    ASSERT_TRUE(open("C:\\DB\\"));
    auto records = readAll();
    // ALPHA, MIDDLE and ZULU: the walk goes by the index and does not filter on the deleted flag.
    // OTHER is on the free list as well, but no key names it.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].name(), "MIDDLE");
    EXPECT_TRUE(records[1].flags() & AreaRecord::kDeleted);
    std::size_t at = static_cast<std::size_t>(db.recordOffsets.at("MIDDLE"));
    EXPECT_TRUE(std::equal(records[1].bytes.begin(), records[1].bytes.end(), db.data.begin() + static_cast<long>(at)));
    EXPECT_TRUE(closeAreaDatabase(dbx));
}

TEST_F(AreaDatabaseTest, AnAreaComesBackAsItIsStored) {
    // Texts without their NUL or with bytes after it, unused bytes set, a
    // link entry all zero and one with net 0 between links in use.
    AreaRecord full = area("FULL");
    full.bytes.fill(0xEE);
    const std::string longName(AreaRecord::kNameWidth, 'N');
    std::copy(longName.begin(), longName.end(), full.bytes.begin() + AreaRecord::kNameOffset);
    // The path now ends after three bytes of 0xEE, with more of them behind its NUL. A reader that
    // tidied up texts on the way would change those bytes and fail the comparison below.
    full.bytes[AreaRecord::kPathOffset + 3] = 0;
    full.bytes[AreaRecord::kCommentOffset + AreaRecord::kCommentWidth - 1] = 0;
    full.setLink(3, {});
    full.setLink(5, {0, 0, 7, 0});
    AreaRecord few = area("FEW");
    // "FEW" takes three bytes and its NUL the fourth, so the filling starts at the fifth and the
    // name still reads as "FEW".
    std::fill(few.bytes.begin() + AreaRecord::kNameOffset + 4, few.bytes.begin() + AreaRecord::kNameWidth, 0x41);
    few.setLink(0, {});
    few.setLink(1, {2, 280, 1, 0});
    kit::AreaDatabaseOptions options;
    // The record's offset is known only once the data has been built, so the key gets 0 at first.
    // The second build supplies the index with the real offset, which is the size of the data
    // before the record is appended.
    options.extraKeys = {{longName, 0}};
    auto db = kit::buildAreaDatabase({few}, options);
    // The long name's record goes at the end, where its key points.
    const auto at = static_cast<std::int32_t>(db.data.size());
    db.data.insert(db.data.end(), full.bytes.begin(), full.bytes.end());
    options.extraKeys = {{longName, at}};
    db.index = kit::buildAreaDatabase({few}, options).index;
    kit::writeAreaDatabase(dir, "DB", db);
    ASSERT_TRUE(open("C:\\DB"));
    auto records = readAll();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].bytes, few.bytes);
    EXPECT_EQ(records[1].bytes, full.bytes);
    // Entry 0 was cleared and entry 1 is in use, yet the area counts as having no links: hasLinks
    // does not go looking for a later entry behind an empty first one.
    EXPECT_FALSE(records[0].hasLinks());
    EXPECT_TRUE(records[1].hasLinks());
    EXPECT_TRUE(closeAreaDatabase(dbx));
}

TEST_F(AreaDatabaseTest, EmptyIndexEndsAtOnce) {
    kit::writeAreaDatabase(dir, "DB", kit::buildAreaDatabase({}));
    ASSERT_TRUE(open());
    AreaRecord record;
    EXPECT_TRUE(is(next(record), DbxStep::End));
    EXPECT_TRUE(is(next(record), DbxStep::End));
    EXPECT_TRUE(closeAreaDatabase(dbx));
}

TEST_F(AreaDatabaseTest, DirectoryWithOrWithoutBackslashGivesTheSamePaths) {
    kit::writeAreaDatabase(dir, "DB", kit::buildAreaDatabase({area("ONE")}));
    for (const char* directory : {"C:\\DB", "C:\\DB\\"}) {
        env.opened.clear();
        ASSERT_TRUE(open(directory));
        // The data file is opened before the index. The list is cleared in each round because it
        // would otherwise still hold the two paths of the round before.
        EXPECT_EQ(env.opened, (std::vector<std::string> {"C:\\DB\\AREAFILE.FD", "C:\\DB\\AREAFILE.FDX"}));
        EXPECT_TRUE(closeAreaDatabase(dbx));
    }
}

TEST_F(AreaDatabaseTest, MissingFilesNameTheFullPath) {
    // With both files missing, the data file is the one named, as it is opened first.
    EXPECT_EQ(open("C:\\DB"), support::Status::rejected("C:\\DB\\AREAFILE.FD: No such file or directory"));

    dir.write("DB/AREAFILE.FD", kit::buildAreaDatabase({area("ONE")}).data);
    EXPECT_EQ(open("C:\\DB"), support::Status::rejected("C:\\DB\\AREAFILE.FDX: No such file or directory"));
    // The data file was closed again.
    EXPECT_TRUE(env.open("C:\\DB\\AREAFILE.FD", platform::Access::ReadWrite, platform::Share::Exclusive));
    EXPECT_FALSE(dbx.areaDatabaseOpen());
}

TEST_F(AreaDatabaseTest, FilesAreHeldDenyWriteWhileOpen) {
    kit::writeAreaDatabase(dir, "DB", kit::buildAreaDatabase({area("ONE")}));
    ASSERT_TRUE(open());
    for (const char* name : {"C:\\DB\\AREAFILE.FD", "C:\\DB\\AREAFILE.FDX"}) {
        // This request itself denies nothing to others, so a refusal can only come from the mode
        // in which the database holds the file. The same request succeeds after the close below.
        auto opened = env.open(name, platform::Access::ReadWrite, platform::Share::DenyNone);
        EXPECT_FALSE(opened) << name;
        EXPECT_EQ(opened.status().dosError(), platform::doserr::AccessDenied);
    }
    EXPECT_TRUE(closeAreaDatabase(dbx));
    EXPECT_TRUE(env.open("C:\\DB\\AREAFILE.FD", platform::Access::ReadWrite, platform::Share::DenyNone));
}

TEST_F(AreaDatabaseTest, BadRecordOffsetsAreReadErrorsNotTheEnd) {
    struct Case {
        std::int32_t offset;
        const char* message;
        const char* host = nullptr;  // what standard error is told, where checked
    };
    // The data file holds one record, so this is the first offset behind it and a read there finds
    // nothing. 100 bytes earlier only the tail of that record is left, too short for a whole one.
    // Both are read errors, whereas a negative offset already fails as a seek.
    const auto pastEnd = static_cast<std::int32_t>(kDataFirstRecord + AreaRecord::kSize);
    for (auto c : {Case {pastEnd, "AREAFILE.FD: Error reading database"},
                   Case {pastEnd - 100, "AREAFILE.FD: Error reading database"},
                   Case {-8, "AREAFILE.FD: Error seeking",
                         "AREAFILE.FDX names 'ZZZ' at offset -8, before the start of AREAFILE.FD; let the tosser "
                         "rebuild the index (or restore both area files)"}}) {
        SCOPED_TRACE(c.offset);
        kit::AreaDatabaseOptions options;
        options.extraKeys = {{"ZZZ", c.offset}};
        kit::writeAreaDatabase(dir, "DB", kit::buildAreaDatabase({area("AAA")}, options));
        ASSERT_TRUE(open());
        AreaRecord record;
        EXPECT_TRUE(is(next(record), DbxStep::Found));
        auto failed = next(record);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.status(), support::Status::rejected(c.message));
        if (c.host) {
            EXPECT_EQ(failed.status().hostText(), c.host);
        }
        EXPECT_TRUE(closeAreaDatabase(dbx));
    }
}

TEST_F(AreaDatabaseTest, ARecordThatDoesNotCarryItsKeyIsADamagedDatabase) {
    struct Case {
        const char* key;
        const char* recordName;  // nullptr: the whole record zero-filled
        bool damaged;
    };
    // The name in the record has to match the key in full but not in case: "alpha" passes for
    // "ALPHA", while "ALPHA.X" fails although it begins with the key. A record without a name
    // fails too.
    for (auto c : {Case {"ALPHA", "ALPHA", false}, Case {"ALPHA", "alpha", false}, Case {"ALPHA", nullptr, true},
                   Case {"ALPHA", "", true}, Case {"ALPHA", "ZULU", true}, Case {"ALPHA", "ALPHA.X", true}}) {
        SCOPED_TRACE(std::string(c.key) + " -> " + (c.recordName ? c.recordName : "(zeros)"));
        // "AAA" sorts first and stays intact, so the first step succeeds in each case and the
        // second one meets the changed record. The index keeps the original key, since only the
        // data is overwritten.
        auto db = kit::buildAreaDatabase({area("AAA"), area(c.key)});
        const auto at = static_cast<std::size_t>(db.recordOffsets.at(c.key));
        AreaRecord changed = area(c.key);
        if (c.recordName == nullptr)
            changed.bytes.fill(0);
        else
            changed.setName(c.recordName);
        std::copy(changed.bytes.begin(), changed.bytes.end(), db.data.begin() + static_cast<std::ptrdiff_t>(at));
        kit::writeAreaDatabase(dir, "DB", db);
        ASSERT_TRUE(open());
        AreaRecord record;
        EXPECT_TRUE(is(next(record), DbxStep::Found));
        auto step = next(record);
        if (c.damaged) {
            ASSERT_FALSE(step);
            EXPECT_EQ(step.status(), support::Status::rejected("AREAFILE.FD: Error reading database"));
        } else {
            EXPECT_TRUE(is(step, DbxStep::Found));
            EXPECT_EQ(record.bytes, changed.bytes);
        }
        EXPECT_TRUE(closeAreaDatabase(dbx));
    }
}

TEST_F(AreaDatabaseTest, FailedCloseOfTheDataFileIsReported) {
    kit::writeAreaDatabase(dir, "DB", kit::buildAreaDatabase({area("ONE")}));
    env.fail(kit::FileOp::Close, "AREAFILE.FD", platform::doserr::InvalidFunction);
    ASSERT_TRUE(open());
    EXPECT_EQ(closeAreaDatabase(dbx), support::Status::rejected("AREAFILE.FD: Invalid function number"));
    // The database counts as closed even though closing failed, so the caller has the error to
    // report but nothing left to close.
    EXPECT_FALSE(dbx.areaDatabaseOpen());
}

TEST_F(AreaDatabaseTest, ReadErrorOfARecordIsReportedWhereTheWalkMeetsIt) {
    // The data file is read 1 MiB at a time: 2000 records are two reads.
    std::vector<AreaRecord> areas;
    // Numbers from 10000 to 11999 all have five digits, so the order of names is the order of
    // creation and areas[found] is the record expected next.
    for (int i = 0; i < 2000; ++i) areas.push_back(area("AREA" + std::to_string(10000 + i)));
    kit::writeAreaDatabase(dir, "DB", kit::buildAreaDatabase(areas));
    // Whole records in the first MiB. With the second read failing, exactly these must still be
    // found, because the error belongs to the first record that could not be read completely.
    const std::size_t firstPiece = (std::size_t {1} << 20) / AreaRecord::kSize;
    struct Case {
        int readsBefore;    // reads of AREAFILE.FD that succeed; every later one fails
        std::size_t found;  // areas found before the failure
    };
    for (auto c : {Case {0, 0}, Case {1, firstPiece}}) {
        SCOPED_TRACE(c.readsBefore);
        ASSERT_TRUE(open());
        // Set after opening, so that only reads made from here on count towards the ones that
        // succeed.
        env.fail(kit::FileOp::Read, "AREAFILE.FD", platform::doserr::InvalidFunction).after = c.readsBefore;
        AreaRecord record;
        std::size_t found = 0;
        auto step = next(record);
        for (; is(step, DbxStep::Found); step = next(record)) {
            EXPECT_EQ(record.bytes, areas[found].bytes);
            ++found;
        }
        EXPECT_EQ(found, c.found);
        ASSERT_FALSE(step);
        EXPECT_EQ(step.status(), support::Status::rejected("AREAFILE.FD: Error reading database"));
        EXPECT_TRUE(closeAreaDatabase(dbx));
        // The fault of the first case fails from the very first read; left in place, it would also
        // stop the second case, which needs one read to succeed.
        env.faults.clear();
    }
}

TEST_F(AreaDatabaseTest, NextWithoutAnOpenDatabaseIsABadFileNumber) {
    AreaRecord record;
    auto failed = next(record);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.status(), support::Status::rejected("AREAFILE.FD: Bad file number"));
}

TEST_F(AreaDatabaseTest, DamagedIndexComesBackAsCorruptFromOpenAndNext) {
    const auto fatal = support::Status::corrupt("--- Fatal DBX error at 0 ---");
    // Opening already walks down to the first key.
    auto db = kit::buildAreaDatabase({area("ONE"), area("TWO"), area("THREE")}, {.entriesPerBlock = 1});
    auto damaged = db;
    // With one key per block the root holds THREE, with ONE in its first child and TWO in the
    // child of its entry. Cutting off the first child hits the descent to ONE, so it is open
    // itself that fails, naming block offset 0.
    support::setU32At(damaged.index.data(), kit::firstChildFileOffset(0), 0);
    kit::writeAreaDatabase(dir, "DB", damaged);
    EXPECT_EQ(open(), fatal);
    EXPECT_FALSE(dbx.areaDatabaseOpen());
    // One pause shows that it stays as it is: damage, not the tosser's writing.
    EXPECT_EQ(env.pauses, std::vector<int> {300});
    EXPECT_TRUE(diagnostics.empty());
    // Both files were closed again.
    for (const char* name : {"C:\\DB\\AREAFILE.FD", "C:\\DB\\AREAFILE.FDX"})
        EXPECT_TRUE(env.open(name, platform::Access::ReadWrite, platform::Share::Exclusive)) << name;

    // The root's one key leads to a block past the end, found by the third next.
    auto broken = db;
    // This breaks the way to TWO only: ONE and THREE are still found, and the third step fails at
    // 0x100000, which the message gives in decimal as 1048576.
    support::setU32At(broken.index.data(), kit::entryFileOffset(broken.index, 0, 0) + kDbxEntryChild, 0x100000);
    kit::writeAreaDatabase(dir, "DB", broken);
    ASSERT_TRUE(open());
    AreaRecord record;
    EXPECT_TRUE(is(next(record), DbxStep::Found));
    EXPECT_TRUE(is(next(record), DbxStep::Found));
    auto failed = next(record);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.status(), support::Status::corrupt("--- Fatal DBX error at 1048576 ---"));
    EXPECT_TRUE(closeAreaDatabase(dbx));
}

// Every live record is the index's, once, in strictly ascending key order;
// anything else is a damaged database, read once more (it may be the
// tosser's writing) and then reported where the walk meets it.
TEST_F(AreaDatabaseTest, FilesThatDoNotAgreeAreADamagedDatabase) {
    std::vector<AreaRecord> areas;
    for (int i = 1; i <= 9; ++i) areas.push_back(area("ECHO" + std::to_string(i)));
    const auto db = kit::buildAreaDatabase(areas);
    auto at = [&db](int i) { return db.recordOffsets.at("ECHO" + std::to_string(i)); };
    auto entry = [&db](int i) { return kit::echoEntry(db, i); };
    // The root holds ECHO3, block 1 holds ECHO1 and ECHO2, and block 2 holds ECHO4 to ECHO9. The
    // number of areas found in each case follows from this layout.
    auto tree = [&db] { return kit::nineEchoIndex(db); };
    using Blocks = std::vector<kit::IndexBlockFields>;
    struct Case {
        const char* name;
        std::function<std::vector<std::uint8_t>()> index;
        std::size_t found;  // areas before the failure
        std::string host;   // what standard error is told; empty: no damage
    };
    const std::string rebuild = "; let the tosser rebuild the index (or restore both area files)";
    const std::string block2 = std::to_string(kit::indexBlockOffset(2));
    const std::vector<Case> cases = {
        {"intact", [&] { return kit::writeIndexBlocks(tree(), 2); }, 9, ""},
        {"root used 0, no child", [&] { return kit::writeIndexBlocks(Blocks(1)); }, 0,
         "AREAFILE.FDX names 0 areas, AREAFILE.FD holds 9" + rebuild},
        {"root used 0, its first child kept",
         [&] {
             auto b = kit::writeIndexBlocks(tree(), 2);
             // Only the root's count of keys is cleared. The walk still descends into block 1 and
             // finds ECHO1 and ECHO2, then ends, and comparing the number of areas reveals the
             // loss.
             support::setU16At(b.data(), kit::usedFileOffset(0), 0);
             return b;
         },
         2, "AREAFILE.FDX names 2 areas, AREAFILE.FD holds 9" + rebuild},
        {"a child pointing back at a block already walked",
         [&] {
             Blocks b = tree();
             // The child behind ECHO3 is now block 1 again. After ECHO1, ECHO2 and ECHO3 the walk
             // would meet ECHO1 once more; the demand for ascending keys stops it there, which
             // also keeps such a loop from running on.
             b[0].entries[0].child = kit::indexBlockOffset(1);
             return kit::writeIndexBlocks(b, 2);
         },
         3, "AREAFILE.FDX names 'ECHO1' after 'ECHO3' (in the block at offset 1030)" + rebuild},
        {"keys out of order",
         [&] {
             Blocks b = tree();
             // The walk gives ECHO1, ECHO2, ECHO3 and ECHO5, four areas, before ECHO4 turns up too
             // late.
             std::swap(b[2].entries[0], b[2].entries[1]);
             return kit::writeIndexBlocks(b, 2);
         },
         4, "AREAFILE.FDX names 'ECHO4' after 'ECHO5' (in the block at offset " + block2 + ")" + rebuild},
        {"a key named twice",
         [&] {
             Blocks b = tree();
             b[2].entries.insert(b[2].entries.begin(), entry(4));
             return kit::writeIndexBlocks(b, 2);
         },
         4, "AREAFILE.FDX names 'ECHO4' twice (in the block at offset " + block2 + ")" + rebuild},
        {"a record named by two keys",
         [&] {
             Blocks b = tree();
             // Only the repeated offset gives this key away: "echo4" sorts after "ECHO9", so the
             // order holds, and it matches the record's name when case is ignored. All nine areas
             // come out before the failure.
             b[2].entries.push_back({kDbxNone, at(4), "echo4"});
             return kit::writeIndexBlocks(b, 2);
         },
         9, "AREAFILE.FDX names the record at offset " + std::to_string(at(4)) + " twice" + rebuild},
        {"a key where no record begins",
         [&] {
             Blocks b = tree();
             // Five bytes into the record of ECHO9, so the offset lies inside the file but not on
             // the start of a record.
             b[2].entries.push_back({kDbxNone, at(9) + 5, "ZZZ"});
             return kit::writeIndexBlocks(b, 2);
         },
         9, "AREAFILE.FDX names 'ZZZ' at offset " + std::to_string(at(9) + 5) + ", where no record of AREAFILE.FD begins" +
                rebuild},
        {"a live record without a key",
         [&] {
             Blocks b = tree();
             b[2].entries.pop_back();
             return kit::writeIndexBlocks(b, 2);
         },
         8, "AREAFILE.FDX names 8 areas, AREAFILE.FD holds 9" + rebuild},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::writeAreaDatabase(dir, "DB", {db.data, c.index(), {}, {}, 1});
        env.pauses.clear();
        diagnostics.clear();
        // Opening succeeds in each of these cases; the damage comes out of next, after the areas
        // that precede it.
        ASSERT_TRUE(open());
        AreaRecord record;
        std::size_t found = 0;
        auto step = next(record);
        for (; is(step, DbxStep::Found); step = next(record), ++found) EXPECT_EQ(record.bytes, area(record.name()).bytes);
        EXPECT_EQ(found, c.found);
        if (c.host.empty()) {
            EXPECT_TRUE(is(step, DbxStep::End)) << step.status().hostText();
            EXPECT_TRUE(env.pauses.empty());
        } else {
            ASSERT_FALSE(step);
            EXPECT_EQ(step.status(), support::Status::rejected("AREAFILE.FD: Error reading database"));
            EXPECT_EQ(step.status().hostText(), c.host);
            // One pause and one repeated reading: the files are the same the second time, so the
            // disagreement is taken as damage and not as a write in progress.
            EXPECT_EQ(env.pauses, std::vector<int> {300});
            EXPECT_EQ(diagnostics, std::vector<std::string> {"zalvex: waiting for 'C:\\DB\\AREAFILE.FD': it does not "
                                                             "agree with AREAFILE.FDX (the tosser may be writing them); "
                                                             "reading both again"});
        }
        EXPECT_TRUE(closeAreaDatabase(dbx));
    }
}

TEST_F(AreaDatabaseTest, DeletedAndNamelessRecordsNeedNoKey) {
    kit::AreaDatabaseOptions options;
    options.freeRecords = {area("GONE")};
    auto db = kit::buildAreaDatabase({area("ONE"), area("TWO")}, options);
    // The data now holds four records and the index two keys. If the free or the nameless record
    // were counted as an area, the numbers would differ and the walk would pause and then fail.
    AreaRecord nameless = area("");
    db.data.insert(db.data.end(), nameless.bytes.begin(), nameless.bytes.end());
    kit::writeAreaDatabase(dir, "DB", db);
    ASSERT_TRUE(open());
    EXPECT_EQ(readAll().size(), 2u);
    EXPECT_TRUE(env.pauses.empty());
    EXPECT_TRUE(closeAreaDatabase(dbx));
}

// Both files are read again, after a pause, while either changes under the
// reader (its size or its time written), or while a record does not carry
// its key; a few seconds at most.
TEST_F(AreaDatabaseTest, FilesThatChangeWhileReadAreReadAgain) {
#ifdef _WIN32
    GTEST_SKIP() << "the database's sharing mode keeps every writer out while it is open";
#endif
    const std::vector<AreaRecord> three = {area("ALPHA"), area("BRAVO"), area("CHARLIE")};
    const auto two = kit::buildAreaDatabase({three[0], three[2]}, {.entriesPerBlock = 1});
    const auto all = kit::buildAreaDatabase(three, {.entriesPerBlock = 1});
    const std::vector<std::string> allNames = {"ALPHA", "BRAVO", "CHARLIE"};
    // The last step is handed back through the parameter, so the caller can check whether the walk
    // ended or failed after the names it returned.
    auto names = [this](support::Result<DbxStep>& step) {
        std::vector<std::string> seen;
        AreaRecord record;
        for (step = next(record); is(step, DbxStep::Found); step = next(record)) seen.push_back(record.name());
        return seen;
    };
    // An ASSERT that fails in here leaves only this lambda, not the test. Pauses and messages are
    // cleared before opening, so what opening adds is counted too.
    auto start = [&](const kit::AreaDatabaseBytes& db) {
        kit::writeAreaDatabase(dir, "DB", db);
        env.pauses.clear();
        diagnostics.clear();
        ASSERT_TRUE(open());
    };
    // The first read of the data file in each of the first `changes`
    // readings rewrites both files with a record more or one less: three
    // changes end with all three.
    auto changing = [&](int changes) {
        auto left = std::make_shared<int>(changes);
        // The number of pauses so far tells the readings apart, since each repetition is preceded
        // by one. Starting from the largest value makes reading 0 count as new, and storing the
        // number limits the change to one per reading.
        auto reading = std::make_shared<std::size_t>(~std::size_t {0});
        return [&, left, reading](const std::string& path) {
            if (*left == 0 || *reading == env.pauses.size() || !path.ends_with("\\AREAFILE.FD")) return;
            *reading = env.pauses.size();
            // With three changes the counter goes to 2, 1 and 0, which writes all, two and all.
            // Successive versions thus differ in size, and the last one is the full set.
            kit::writeAreaDatabase(dir, "DB", --*left % 2 == 0 ? all : two);
        };
    };
    const std::string changedLine = "zalvex: waiting for 'C:\\DB\\AREAFILE.FD': it changed while it was read (the "
                                    "tosser may be writing it); reading it again";
    support::Result<DbxStep> step = DbxStep::End;
    {
        SCOPED_TRACE("changed during three readings");
        start(two);
        env.beforeRead = changing(3);
        EXPECT_EQ(names(step), allNames);
        EXPECT_TRUE(is(step, DbxStep::End)) << step.status().hostText();
        EXPECT_EQ(env.pauses, std::vector<int>(3, 300));
        EXPECT_EQ(diagnostics, std::vector<std::string>(3, changedLine));
        EXPECT_TRUE(closeAreaDatabase(dbx));
    }
    {
        SCOPED_TRACE("never settles");
        start(two);
        // A thousand changes outlast the limit of ten readings. Nine pauses of 300 ms lie between
        // them, 2.7 s in all, and no area is handed out from a reading during which a file
        // changed.
        env.beforeRead = changing(1000);
        EXPECT_TRUE(names(step).empty());
        ASSERT_FALSE(step);
        EXPECT_EQ(step.status(), support::Status::rejected("AREAFILE.FD: Error reading database"));
        EXPECT_EQ(step.status().hostText(),
                  "AREAFILE.FD or AREAFILE.FDX changed every time it was read (10 times in about 3 s): the tosser may "
                  "be writing them; run zalvex again when it is done");
        EXPECT_EQ(env.pauses, std::vector<int>(9, 300));
        EXPECT_EQ(diagnostics, std::vector<std::string>(9, changedLine));
        EXPECT_TRUE(closeAreaDatabase(dbx));
    }
    {
        SCOPED_TRACE("the data file cut short while read, then written again with its old time");
        start(all);
        const std::string data = dir / "DB/AREAFILE.FD";
        const auto written = std::filesystem::last_write_time(data);
        bool cut = false, back = false;
        env.beforeRead = [&](const std::string& path) {
            if (cut || !path.ends_with("\\AREAFILE.FD")) return;
            cut = true;
            std::filesystem::resize_file(data, kDataFirstRecord);
        };
        // Puts the whole file back with its old time before the environment looks at size and time
        // again. Both then equal what they were before the read, so the short read is the only
        // sign of the change. The cut flag leaves looks taken before the read alone.
        env.beforeStamp = [&](const std::string& path) {
            if (!cut || back || !path.ends_with("\\AREAFILE.FD")) return;
            back = true;
            kit::writeFile(data, std::string(all.data.begin(), all.data.end()));
            std::filesystem::last_write_time(data, written);
        };
        EXPECT_EQ(names(step), allNames);
        EXPECT_TRUE(is(step, DbxStep::End)) << step.status().hostText();
        EXPECT_EQ(env.pauses, std::vector<int> {300});
        EXPECT_EQ(diagnostics, std::vector<std::string> {changedLine});
        env.beforeStamp = nullptr;
        EXPECT_TRUE(closeAreaDatabase(dbx));
    }
    env.beforeRead = nullptr;
    {
        SCOPED_TRACE("the index changed after it was opened");
        start(two);
        // Both files are replaced between opening and the first step. The walk shows the new set
        // without a pause, so it relies on the files as they are at the first step and not on what
        // opening saw.
        kit::writeAreaDatabase(dir, "DB", all);
        EXPECT_EQ(names(step), allNames);
        EXPECT_TRUE(is(step, DbxStep::End));
        EXPECT_TRUE(env.pauses.empty());
        EXPECT_TRUE(closeAreaDatabase(dbx));
    }
    {
        SCOPED_TRACE("a record half written");
        auto torn = all;
        // Spoils the start of BRAVO's record without changing any size, so the record no longer
        // carries its key. The pause hook then completes the write, and the second reading agrees.
        std::fill_n(torn.data.begin() + all.recordOffsets.at("BRAVO"), 3, 0);
        start(torn);
        env.onPause = [&] { kit::writeAreaDatabase(dir, "DB", all); };
        EXPECT_EQ(names(step), allNames);
        EXPECT_TRUE(is(step, DbxStep::End));
        EXPECT_EQ(env.pauses, std::vector<int> {300});
        EXPECT_EQ(diagnostics, std::vector<std::string> {"zalvex: waiting for 'C:\\DB\\AREAFILE.FD': it does not agree "
                                                         "with AREAFILE.FDX (the tosser may be writing them); reading "
                                                         "both again"});
        env.onPause = nullptr;
        EXPECT_TRUE(closeAreaDatabase(dbx));
    }
    // The tosser rewrites the index: caught cut short (its header not yet
    // written), it is read again once it changed.
    const std::string index = dir / "DB/AREAFILE.FDX";
    const std::string indexChanged = "zalvex: waiting for 'C:\\DB\\AREAFILE.FDX': it changed while it was read (the "
                                     "tosser may be writing it); reading it again";
    auto cutIndex = [&](std::size_t bytes) { kit::writeFile(index, std::string(all.index.begin(), all.index.begin() + bytes)); };
    auto wholeIndex = [&] { kit::writeFile(index, std::string(all.index.begin(), all.index.end())); };
    {
        SCOPED_TRACE("the index cut short when opened");
        kit::writeAreaDatabase(dir, "DB", all);
        cutIndex(0);
        env.pauses.clear();
        diagnostics.clear();
        env.onPause = wholeIndex;
        ASSERT_TRUE(open());
        EXPECT_EQ(names(step), allNames);
        EXPECT_TRUE(is(step, DbxStep::End));
        EXPECT_EQ(env.pauses, std::vector<int> {300});
        EXPECT_EQ(diagnostics, std::vector<std::string> {indexChanged});
        EXPECT_TRUE(closeAreaDatabase(dbx));
    }
    {
        SCOPED_TRACE("the index cut short after it was opened");
        start(all);
        cutIndex(10);
        env.onPause = wholeIndex;
        EXPECT_EQ(names(step), allNames);
        EXPECT_TRUE(is(step, DbxStep::End)) << step.status().hostText();
        // Cut after opening, the index costs two pauses but only one message, unlike the case
        // before, where opening needed one of each.
        EXPECT_EQ(env.pauses, std::vector<int>(2, 300));
        EXPECT_EQ(diagnostics, std::vector<std::string> {indexChanged});
        EXPECT_TRUE(closeAreaDatabase(dbx));
    }
    {
        SCOPED_TRACE("the index cut short at every opening");
        kit::writeAreaDatabase(dir, "DB", all);
        cutIndex(0);
        env.pauses.clear();
        diagnostics.clear();
        auto bytes = std::make_shared<std::size_t>(0);
        // Each pause leaves the index one byte longer, from 1 to 10 bytes. It has therefore
        // changed whenever it is looked at again, but is never whole.
        env.onPause = [&, bytes] { cutIndex(++*bytes); };
        auto opened = open();
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened, support::Status::rejected("AREAFILE.FD: Error reading database"));
        EXPECT_EQ(opened.hostText(), "AREAFILE.FDX changed every time it was read (10 times in about 3 s): the tosser "
                                     "may be writing it; run zalvex again when it is done");
        // Ten readings, each followed by a pause that shows whether the index is still changing.
        // The message announces another reading, so the tenth failure does not produce one and
        // nine remain.
        EXPECT_EQ(env.pauses, std::vector<int>(10, 300));
        EXPECT_EQ(diagnostics, std::vector<std::string>(9, indexChanged));
        EXPECT_FALSE(dbx.areaDatabaseOpen());
    }
    env.onPause = nullptr;
}

class AreaDatabaseSlow : public AreaDatabaseTest {};

TEST_F(AreaDatabaseSlow, HundredThousandAreasWalkInOrder) {
    std::vector<AreaRecord> areas;
    for (int i = 0; i < 100000; ++i) {
        char name[16];
        // 7919 shares no factor with 100000, so the remainders run through all numbers from 0 to
        // 99999 once, in scattered order: i = 1 gives A007919 and i = 13 gives A002947. The zero
        // padding makes the order of names the order of numbers.
        std::snprintf(name, sizeof name, "A%06d", (i * 7919) % 100000);
        AreaRecord r;
        r.setName(name);
        areas.push_back(r);
    }
    kit::writeAreaDatabase(dir, "DB", kit::buildAreaDatabase(areas, {.entriesPerBlock = 40}));
    ASSERT_TRUE(open());
    AreaRecord record;
    std::string previous;
    int count = 0;
    while (is(next(record), DbxStep::Found)) {
        // The empty string sorts before the first name, and the strict comparison also catches a
        // name that comes twice. A walk that fails early leaves the loop quietly; the count below
        // shows it.
        ASSERT_LT(previous, record.name());
        previous = record.name();
        ++count;
    }
    EXPECT_EQ(count, 100000);
    EXPECT_TRUE(closeAreaDatabase(dbx));
}

}  // namespace
}  // namespace zalvex::tosser
