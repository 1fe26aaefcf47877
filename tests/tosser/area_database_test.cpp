#include "tosser/area_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "kit/test_env.h"
#include "kit/kit.h"
#include "kit/system_files.h"

namespace zalvex::tosser {
namespace {

class AreaDatabaseTest : public ::testing::Test {
protected:
    AreaDatabaseTest() : env({}, {{"ZALVEX_DRIVE_C", dir.path()}}), dbx(env) {
        env.waits = false;
        env.diagnostic = [this](const platform::FileDiagnostic& d) { diagnostics.push_back(d.line()); };
    }

    static AreaRecord area(const std::string& name, std::uint8_t board = 0) {
        kit::AreaFields wanted;
        wanted.name = name;
        wanted.board = board;
        wanted.comment = "about " + name;
        wanted.links = {{2, 280, 1, 0}};
        return kit::makeArea(wanted);
    }

    support::Status open(const std::string& directory = "C:\\DB") {
        return openAreaDatabase(dbx, directory, platform::Access::Read, platform::Share::DenyWrite);
    }

    // What nextArea says: Found, End, or the failure.
    support::Result<DbxStep> next(AreaRecord& record) { return nextArea(dbx, record); }
    static bool is(const support::Result<DbxStep>& step, DbxStep expected) { return step && *step == expected; }

    std::vector<AreaRecord> readAll() {
        std::vector<AreaRecord> records;
        AreaRecord record;
        auto step = next(record);
        for (; is(step, DbxStep::Found); step = next(record)) records.push_back(record);
        EXPECT_TRUE(is(step, DbxStep::End)) << step.status().message();
        return records;
    }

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
    EXPECT_EQ(names, (std::vector<std::string> {"ALPHA", "ALPHA.X", "BETA", "ZETA", "alpha"}));
    EXPECT_EQ(records[0].bytes, areas[1].bytes);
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
    ASSERT_NE(head, AreaRecord::kEndOfFreeList);
    AreaRecord first;
    std::copy_n(db.data.begin() + head, AreaRecord::kSize, first.bytes.begin());
    ASSERT_TRUE(first.flags() & AreaRecord::kDeleted);
    ASSERT_NE(first.nextFree(), AreaRecord::kEndOfFreeList);

    ASSERT_TRUE(open("C:\\DB\\"));
    auto records = readAll();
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
    full.bytes[AreaRecord::kPathOffset + 3] = 0;
    full.bytes[AreaRecord::kCommentOffset + AreaRecord::kCommentWidth - 1] = 0;
    full.setLink(3, {});
    full.setLink(5, {0, 0, 7, 0});
    AreaRecord few = area("FEW");
    std::fill(few.bytes.begin() + AreaRecord::kNameOffset + 4, few.bytes.begin() + AreaRecord::kNameWidth, 0x41);
    few.setLink(0, {});
    few.setLink(1, {2, 280, 1, 0});
    kit::AreaDatabaseOptions options;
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
        EXPECT_EQ(env.opened, (std::vector<std::string> {"C:\\DB\\AREAFILE.FD", "C:\\DB\\AREAFILE.FDX"}));
        EXPECT_TRUE(closeAreaDatabase(dbx));
    }
}

TEST_F(AreaDatabaseTest, MissingFilesNameTheFullPath) {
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
    };
    const auto pastEnd = static_cast<std::int32_t>(kDataFirstRecord + AreaRecord::kSize);
    for (auto c : {Case {pastEnd, "AREAFILE.FD: Error reading database"},
                   Case {pastEnd - 100, "AREAFILE.FD: Error reading database"},
                   Case {-8, "AREAFILE.FD: Error seeking"}}) {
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
        EXPECT_TRUE(closeAreaDatabase(dbx));
    }
}

TEST_F(AreaDatabaseTest, ARecordThatDoesNotCarryItsKeyIsADamagedDatabase) {
    struct Case {
        const char* key;
        const char* recordName;  // nullptr: the whole record zero-filled
        bool damaged;
    };
    for (auto c : {Case {"ALPHA", "ALPHA", false}, Case {"ALPHA", "alpha", false}, Case {"ALPHA", nullptr, true},
                   Case {"ALPHA", "", true}, Case {"ALPHA", "ZULU", true}, Case {"ALPHA", "ALPHA.X", true}}) {
        SCOPED_TRACE(std::string(c.key) + " -> " + (c.recordName ? c.recordName : "(zeros)"));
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
    EXPECT_FALSE(dbx.areaDatabaseOpen());
}

TEST_F(AreaDatabaseTest, ReadErrorOfARecordIsReportedWhereTheWalkMeetsIt) {
    // The data file is read 1 MiB at a time: 2000 records are two reads.
    std::vector<AreaRecord> areas;
    for (int i = 0; i < 2000; ++i) areas.push_back(area("AREA" + std::to_string(10000 + i)));
    kit::writeAreaDatabase(dir, "DB", kit::buildAreaDatabase(areas));
    const std::size_t firstPiece = (std::size_t {1} << 20) / AreaRecord::kSize;
    struct Case {
        int readsBefore;    // reads of AREAFILE.FD that succeed; every later one fails
        std::size_t found;  // areas found before the failure
    };
    for (auto c : {Case {0, 0}, Case {1, firstPiece}}) {
        SCOPED_TRACE(c.readsBefore);
        ASSERT_TRUE(open());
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
    support::setU32At(damaged.index.data(), kit::firstChildFileOffset(0), 0);
    kit::writeAreaDatabase(dir, "DB", damaged);
    EXPECT_EQ(open(), fatal);
    EXPECT_FALSE(dbx.areaDatabaseOpen());
    // Both files were closed again.
    for (const char* name : {"C:\\DB\\AREAFILE.FD", "C:\\DB\\AREAFILE.FDX"})
        EXPECT_TRUE(env.open(name, platform::Access::ReadWrite, platform::Share::Exclusive)) << name;

    // The root's one key leads to a block past the end, found by the third next.
    auto broken = db;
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

class AreaDatabaseSlow : public AreaDatabaseTest {};

TEST_F(AreaDatabaseSlow, HundredThousandAreasWalkInOrder) {
    std::vector<AreaRecord> areas;
    for (int i = 0; i < 100000; ++i) {
        char name[16];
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
        ASSERT_LT(previous, record.name());
        previous = record.name();
        ++count;
    }
    EXPECT_EQ(count, 100000);
    EXPECT_TRUE(closeAreaDatabase(dbx));
}

}  // namespace
}  // namespace zalvex::tosser
