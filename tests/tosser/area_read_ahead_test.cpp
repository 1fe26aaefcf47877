#include "tosser/area_read_ahead.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/system_files.h"
#include "kit/test_env.h"

namespace zalvex::tosser {
namespace {

// What a walk gave: the records in order, then End or the failure (or memory
// that ran out).
struct Walk {
    std::vector<AreaRecord> records;
    std::string ending;
};

std::string describe(const support::Result<DbxStep>& step) {
    if (step) return "End";
    return step.status().message();
}

class AreaReadAheadTest : public ::testing::Test {
protected:
    AreaReadAheadTest() : env({}, {{"ZALVEX_DRIVE_C", dir.path()}}) {}

    static std::vector<AreaRecord> areas(int count) {
        std::vector<AreaRecord> all;
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "AREA%05d", (i * 7919) % count);
            kit::AreaFields wanted;
            wanted.name = name;
            wanted.comment = std::string("about ") + name;
            wanted.links = {{2, 280, static_cast<std::uint16_t>(i % 500 + 1), 0}};
            all.push_back(kit::makeArea(wanted));
        }
        return all;
    }

    // Walks the database in C:\DB once, serially or read ahead.
    Walk walk(bool ahead) {
        env.concurrent = ahead;
        DbxSystem dbx(env);
        Walk w;
        auto opened = openAreaDatabase(dbx, "C:\\DB", platform::Access::Read, platform::Share::DenyWrite);
        if (!opened) return {{}, opened.message()};
        {
            AreaReadAhead reader(dbx);
            EXPECT_EQ(reader.readsAhead(), ahead);
            AreaRecord record;
            try {
                for (;;) {
                    auto step = reader.next(record);
                    if (!step || *step == DbxStep::End) {
                        w.ending = describe(step);
                        // Asked again after the end, the walk ends again.
                        if (step) {
                            EXPECT_EQ(describe(reader.next(record)), "End");
                        }
                        break;
                    }
                    w.records.push_back(record);
                }
            } catch (const std::bad_alloc&) {
                w.ending = "out of memory";
            }
        }
        EXPECT_TRUE(closeAreaDatabase(dbx) || w.ending != "End");
        return w;
    }

    void expectSameWalks(std::size_t records, const std::string& ending) {
        Walk serial = walk(false);
        Walk ahead = walk(true);
        EXPECT_EQ(serial.ending, ending);
        EXPECT_EQ(ahead.ending, ending);
        ASSERT_EQ(serial.records.size(), records);
        ASSERT_EQ(ahead.records.size(), records);
        for (std::size_t i = 0; i < records; ++i) ASSERT_EQ(ahead.records[i].bytes, serial.records[i].bytes) << i;
    }

    kit::TempDir dir;
    kit::FaultEnv env;
};

// Read ahead, the walk gives what the serial walk gives, up to and including
// the way it ends, wherever that falls among the batches handed over.
TEST_F(AreaReadAheadTest, GivesTheSerialWalkWhereverItEnds) {
    const auto all = areas(1300);
    kit::writeAreaDatabase(dir, "DB", kit::buildAreaDatabase(all, {.entriesPerBlock = 9,
                                                                    .order = kit::StorageOrder::Shuffled}));
    expectSameWalks(all.size(), "End");

    // A key past the data file: an error after every area before it.
    kit::AreaDatabaseOptions options;
    options.extraKeys = {{"AREA01100.", static_cast<std::int32_t>(kDataFirstRecord + 5000 * AreaRecord::kSize)}};
    kit::writeAreaDatabase(dir, "DB", kit::buildAreaDatabase(all, options));
    expectSameWalks(1101, "AREAFILE.FD: Error reading database");

    // An index block that cannot be read: the index's fatal error.
    auto broken = kit::buildAreaDatabase(all, {.entriesPerBlock = 9});
    ASSERT_GE(broken.levels, 3);
    std::vector<std::int32_t> inner;  // blocks of the level below the root
    for (const auto& b : broken.blocks)
        if (b.level == 1) inner.push_back(b.offset);
    ASSERT_GE(inner.size(), 2u);
    support::setU32At(broken.index.data(), kit::entryFileOffset(broken.index, inner[1], 0) + kDbxEntryChild,
                      0x1000000);
    kit::writeAreaDatabase(dir, "DB", broken);
    Walk serial = walk(false);
    ASSERT_NE(serial.ending, "End");
    expectSameWalks(serial.records.size(), serial.ending);
}

TEST_F(AreaReadAheadTest, ReadFailuresAndMemoryComeWhereTheyHappened) {
    kit::writeAreaDatabase(dir, "DB", kit::buildAreaDatabase(areas(700)));
    env.fail(kit::FileOp::Read, "AREAFILE.FD", platform::doserr::InvalidFunction).after = 600;
    Walk serial = walk(false);
    env.faults.clear();
    env.fail(kit::FileOp::Read, "AREAFILE.FD", platform::doserr::InvalidFunction).after = 600;
    Walk ahead = walk(true);
    EXPECT_EQ(serial.ending, "AREAFILE.FD: Error reading database");
    EXPECT_EQ(ahead.ending, serial.ending);
    EXPECT_EQ(ahead.records.size(), 600u);
    EXPECT_EQ(serial.records.size(), 600u);

    env.faults.clear();
    kit::Fault& noMemory = env.fail(kit::FileOp::Read, "AREAFILE.FD");
    noMemory.after = 50;
    noMemory.outOfMemory = true;
    ahead = walk(true);
    EXPECT_EQ(ahead.ending, "out of memory");
    EXPECT_EQ(ahead.records.size(), 50u);
}

// The reader's work on each record is found at the place next() gives.
TEST_F(AreaReadAheadTest, PreparedWorkIsFoundAtTheRecordsPlace) {
    const auto all = areas(1500);
    kit::writeAreaDatabase(dir, "DB", kit::buildAreaDatabase(all));
    env.concurrent = true;
    DbxSystem dbx(env);
    ASSERT_TRUE(openAreaDatabase(dbx, "C:\\DB", platform::Access::Read, platform::Share::DenyWrite));
    std::vector<std::string> names(AreaReadAhead::kPlaces);
    {
        AreaReadAhead reader(dbx, [&names](const AreaRecord& area, std::size_t place) { names[place] = area.name(); });
        AreaRecord record;
        std::size_t count = 0;
        while (true) {
            auto step = reader.next(record);
            ASSERT_TRUE(step);
            if (*step == DbxStep::End) break;
            ASSERT_TRUE(reader.place());
            EXPECT_EQ(names[*reader.place()], record.name());
            ++count;
        }
        EXPECT_EQ(count, all.size());
    }
    EXPECT_TRUE(closeAreaDatabase(dbx));
}

// A run that ends in the middle of the walk stops the reader, whether it is
// waiting for room or still reading.
TEST_F(AreaReadAheadTest, StopsWhenTheRunEndsEarly) {
    kit::writeAreaDatabase(dir, "DB", kit::buildAreaDatabase(areas(3000)));
    env.concurrent = true;
    DbxSystem dbx(env);
    ASSERT_TRUE(openAreaDatabase(dbx, "C:\\DB", platform::Access::Read, platform::Share::DenyWrite));
    for (int taken : {0, 1, 700}) {
        AreaReadAhead reader(dbx);
        AreaRecord record;
        for (int i = 0; i < taken; ++i) ASSERT_TRUE(reader.next(record));
    }
    EXPECT_TRUE(closeAreaDatabase(dbx));
}

}  // namespace
}  // namespace zalvex::tosser
