#include "tosser/area_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "kit/test_env.h"
#include "kit/kit.h"
#include "kit/system_files.h"
#include "support/run_ended.h"

namespace zalvex::tosser {
namespace {

class AreaDatabaseTest : public ::testing::Test {
protected:
    AreaDatabaseTest() : env({}, {{"ZALVEX_DRIVE_C", dir.path()}}), dbx(env, console) {}

    static AreaRecord area(const std::string& name, std::uint8_t board = 0) {
        kit::AreaSpec wanted;
        wanted.name = name;
        wanted.board = board;
        wanted.comment = "about " + name;
        wanted.links = {{2, 280, 1, 0}};
        return kit::makeArea(wanted);
    }

    int open(const std::string& directory = "C:\\DB") {
        return openAreaDatabase(dbx, directory, platform::Access::Read, platform::Share::DenyWrite);
    }

    std::vector<AreaRecord> readAll() {
        std::vector<AreaRecord> records;
        AreaRecord record;
        int rc;
        while ((rc = nextArea(dbx, record)) == 0) records.push_back(record);
        EXPECT_EQ(rc, 1) << dbx.dbxMessage();
        return records;
    }

    kit::TempDir dir;
    kit::FaultEnv env;
    std::string out;
    support::Console console {[this](std::string_view t) { out.append(t); }};
    DbxSystem dbx;
};

TEST_F(AreaDatabaseTest, RecordsComeInNameOrderWhateverTheirStorage) {
    std::vector<AreaRecord> areas = {area("ZETA", 3), area("ALPHA", 1), area("alpha"), area("BETA"), area("ALPHA.X")};
    kit::AreaDatabaseOptions options;
    options.entriesPerBlock = 2;
    options.order = kit::StorageOrder::Shuffled;
    options.freeRecords = {area("AAA.GONE"), area("MIDDLE.GONE")};
    kit::writeAreaDatabase(dir, "DB", kit::buildAreaDatabase(areas, options));
    ASSERT_EQ(open(), 0) << dbx.dbxMessage();
    auto records = readAll();
    std::vector<std::string> names;
    for (const auto& r : records) names.push_back(r.name());
    EXPECT_EQ(names, (std::vector<std::string> {"ALPHA", "ALPHA.X", "BETA", "ZETA", "alpha"}));
    EXPECT_EQ(records[0].bytes, areas[1].bytes);
    EXPECT_EQ(nextArea(dbx, records[0]), 1);
    EXPECT_EQ(closeAreaDatabase(dbx), 0);
    EXPECT_EQ(out, "");
}

TEST_F(AreaDatabaseTest, DeletedRecordNamedByTheIndexIsReturnedUnchanged) {
    kit::AreaDatabaseOptions options;
    options.order = kit::StorageOrder::Reversed;
    options.deletedIndexed = {area("MIDDLE")};
    options.freeRecords = {area("OTHER")};
    auto db = kit::buildAreaDatabase({area("ALPHA"), area("ZULU")}, options);
    kit::writeAreaDatabase(dir, "DB", db);
    // Both deleted records are on the free list.
    std::int32_t head = support::s32At(db.data.data(), 0);
    ASSERT_NE(head, -1);
    ASSERT_TRUE(db.data[static_cast<std::size_t>(head) + 102] & AreaRecord::kDeleted);

    ASSERT_EQ(open("C:\\DB\\"), 0) << dbx.dbxMessage();
    auto records = readAll();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].name(), "MIDDLE");
    EXPECT_TRUE(records[1].flags() & AreaRecord::kDeleted);
    std::size_t at = static_cast<std::size_t>(db.recordOffsets.at("MIDDLE"));
    EXPECT_TRUE(std::equal(records[1].bytes.begin(), records[1].bytes.end(), db.data.begin() + static_cast<long>(at)));
    EXPECT_EQ(closeAreaDatabase(dbx), 0);
}

TEST_F(AreaDatabaseTest, EmptyIndexEndsAtOnce) {
    kit::writeAreaDatabase(dir, "DB", kit::buildAreaDatabase({}));
    ASSERT_EQ(open(), 0);
    AreaRecord record;
    EXPECT_EQ(nextArea(dbx, record), 1);
    EXPECT_EQ(nextArea(dbx, record), 1);
    EXPECT_EQ(closeAreaDatabase(dbx), 0);
}

TEST_F(AreaDatabaseTest, DirectoryWithOrWithoutBackslashGivesTheSamePaths) {
    kit::writeAreaDatabase(dir, "DB", kit::buildAreaDatabase({area("ONE")}));
    for (const char* directory : {"C:\\DB", "C:\\DB\\"}) {
        env.opened.clear();
        ASSERT_EQ(open(directory), 0);
        EXPECT_EQ(env.opened, (std::vector<std::string> {"C:\\DB\\AREAFILE.FD", "C:\\DB\\AREAFILE.FDX"}));
        EXPECT_EQ(closeAreaDatabase(dbx), 0);
    }
}

TEST_F(AreaDatabaseTest, MissingFilesNameTheFullPath) {
    EXPECT_EQ(open("C:\\DB"), -1);
    EXPECT_EQ(dbx.dbxError(), -1);
    EXPECT_EQ(dbx.dbxMessage(), "C:\\DB\\AREAFILE.FD: No such file or directory");

    dir.write("DB/AREAFILE.FD", kit::buildAreaDatabase({area("ONE")}).data);
    EXPECT_EQ(open("C:\\DB"), -1);
    EXPECT_EQ(dbx.dbxMessage(), "C:\\DB\\AREAFILE.FDX: No such file or directory");
    // The data file was closed again.
    EXPECT_NE(env.open("C:\\DB\\AREAFILE.FD", platform::Access::ReadWrite, platform::Share::Exclusive), nullptr);
    EXPECT_FALSE(dbx.areaDatabaseOpen());
    EXPECT_EQ(out, "");
}

TEST_F(AreaDatabaseTest, FilesAreHeldDenyWriteWhileOpen) {
    kit::writeAreaDatabase(dir, "DB", kit::buildAreaDatabase({area("ONE")}));
    ASSERT_EQ(open(), 0);
    for (const char* name : {"C:\\DB\\AREAFILE.FD", "C:\\DB\\AREAFILE.FDX"}) {
        EXPECT_EQ(env.open(name, platform::Access::ReadWrite, platform::Share::DenyNone), nullptr) << name;
        EXPECT_EQ(env.lastError(), platform::doserr::AccessDenied);
    }
    EXPECT_EQ(closeAreaDatabase(dbx), 0);
    EXPECT_NE(env.open("C:\\DB\\AREAFILE.FD", platform::Access::ReadWrite, platform::Share::DenyNone), nullptr);
}

TEST_F(AreaDatabaseTest, BadRecordOffsetsAreReadErrorsNotTheEnd) {
    struct Case {
        std::int32_t offset;
        int code;
        const char* message;
    };
    const std::int32_t pastEnd = 4 + 650;
    for (auto c : {Case {pastEnd, -121, "AREAFILE.FD: Error reading database"},
                   Case {pastEnd - 100, -121, "AREAFILE.FD: Error reading database"},
                   Case {-8, -123, "AREAFILE.FD: Error seeking"}}) {
        SCOPED_TRACE(c.offset);
        kit::AreaDatabaseOptions options;
        options.extraKeys = {{"ZZZ", c.offset}};
        kit::writeAreaDatabase(dir, "DB", kit::buildAreaDatabase({area("AAA")}, options));
        ASSERT_EQ(open(), 0);
        AreaRecord record;
        EXPECT_EQ(nextArea(dbx, record), 0);
        EXPECT_EQ(nextArea(dbx, record), c.code);
        EXPECT_EQ(dbx.dbxError(), c.code);
        EXPECT_EQ(dbx.dbxMessage(), c.message);
        EXPECT_EQ(closeAreaDatabase(dbx), 0);
    }
}

TEST_F(AreaDatabaseTest, FailedCloseOfTheDataFileIsReported) {
    kit::writeAreaDatabase(dir, "DB", kit::buildAreaDatabase({area("ONE")}));
    env.fail(kit::FileOp::Close, "AREAFILE.FD", platform::doserr::InvalidFunction);
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(closeAreaDatabase(dbx), -1);
    EXPECT_EQ(dbx.dbxMessage(), "AREAFILE.FD: Invalid function number");
}

TEST_F(AreaDatabaseTest, DamagedIndexEndsTheRun) {
    auto db = kit::buildAreaDatabase({area("ONE"), area("TWO"), area("THREE")}, {.entriesPerBlock = 1});
    support::setU32At(db.index.data(), kit::firstChildFileOffset(0), 0);
    kit::writeAreaDatabase(dir, "DB", db);
    AreaRecord record;
    try {
        // Opening already walks down to the first key.
        open();
        FAIL() << "no fatal error";
    } catch (const support::RunEnded& e) {
        EXPECT_EQ(e.code, 255);
    }
    EXPECT_EQ(out, "--- Fatal DBX error at 0 ---");
}

TEST_F(AreaDatabaseTest, HundredThousandAreasWalkInOrder) {
    std::vector<AreaRecord> areas;
    for (int i = 0; i < 100000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "A%06d", (i * 7919) % 100000);
        AreaRecord r;
        r.setName(name);
        areas.push_back(r);
    }
    kit::writeAreaDatabase(dir, "DB", kit::buildAreaDatabase(areas, {.entriesPerBlock = 40}));
    ASSERT_EQ(open(), 0);
    AreaRecord record;
    std::string previous;
    int count = 0;
    while (nextArea(dbx, record) == 0) {
        ASSERT_LT(previous, record.name());
        previous = record.name();
        ++count;
    }
    EXPECT_EQ(count, 100000);
    EXPECT_EQ(closeAreaDatabase(dbx), 0);
}

}  // namespace
}  // namespace zalvex::tosser
