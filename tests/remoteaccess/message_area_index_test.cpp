/*
 * Pins down an index stored as little-endian 16-bit words, where the word for area N starts at
 * byte 2*(N-1) and zero means no record. One test sets and reads words directly, the other passes
 * records through add and compares the resulting bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "remoteaccess/message_area_index.h"

namespace zalvex::remoteaccess {
namespace {

MessageAreaRecord record(const char* name, std::uint16_t areaNumber) {
    MessageAreaRecord r;
    r.setName(name);
    r.setAreaNumber(areaNumber);
    return r;
}

TEST(MessageAreaIndex, WordAtAreaNumberMinusOneHoldsTheRecordNumber) {
    MessageAreaIndex index;
    index.setRecordOf(3, 0x0102);
    index.setRecordOf(1, 7);
    index.setRecordOf(0, 9);  // no area 0
    // Setting area 3 first makes room for three words, and area 2 between them reads as zero.
    EXPECT_EQ(index.bytes, (std::vector<std::uint8_t> {7, 0, 0, 0, 0x02, 0x01}));
    EXPECT_EQ(index.areaCount(), 3u);
    EXPECT_EQ(index.recordOf(1), 7);
    EXPECT_EQ(index.recordOf(2), 0);
    EXPECT_EQ(index.recordOf(3), 0x0102);
    EXPECT_EQ(index.recordOf(4), 0);
    EXPECT_EQ(index.recordOf(0), 0);

    index.bytes.push_back(0xFF);  // an odd byte at the end is no word
    EXPECT_EQ(index.areaCount(), 3u);
    EXPECT_EQ(index.recordOf(4), 0);
}

TEST(MessageAreaIndex, OnlyRecordsInUseWithANumberAreIndexedAndTheLaterWins) {
    MessageAreaIndex index;
    // The result is the record number displaced, or 0 if none was.
    EXPECT_EQ(index.add(1, record("ONE", 2)), 0);
    EXPECT_EQ(index.add(2, record("", 5)), 0);     // free, though it holds a number
    EXPECT_EQ(index.add(3, record("ZERO", 0)), 0); // no number
    EXPECT_EQ(index.add(4, record("FOUR", 2)), 1); // takes 2 from record 1
    EXPECT_EQ(index.add(5, record("FIVE", 2)), 4); // and from record 4
    EXPECT_EQ(index.add(6, record("SIX", 3)), 0);
    EXPECT_EQ(index.bytes, (std::vector<std::uint8_t> {0, 0, 5, 0, 6, 0}));
}

}  // namespace
}  // namespace zalvex::remoteaccess
