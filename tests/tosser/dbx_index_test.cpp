/*
 * Tests the index cursor, DbxIndex, and the check of single entries, on index files the kit builds
 * in memory and the fixture writes to a temporary directory. Most tests go the same way: number
 * some keys, build a tree with a chosen count of keys per block, open it and call next() until End
 * or a failure. The damage tests first change a few bytes of a sound tree and then compare the
 * exact message, which names a block by its offset. The indexes of a fixture test share one block
 * cache, so what one leaves behind could reach another.
 */
#include "tosser/dbx_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "kit/test_env.h"
#include "kit/kit.h"
#include "kit/system_files.h"
#include "tosser/area_database.h"

namespace zalvex::tosser {
namespace {

// Record i lies i whole records after the first, so the offset a key carries also tells its number
// in the test.
std::int32_t recordAt(int i) {
    return static_cast<std::int32_t>(kDataFirstRecord + AreaRecord::kSize * static_cast<std::size_t>(i));
}

using kit::fatalAt;

// The number is padded to five digits so that text order is number order: AREA.00009 sorts before
// AREA.00010. A name has 10 characters and a NUL, which fits the 16 bytes. With n of 0 there are
// no keys, which gives the empty tree.
std::vector<kit::IndexKey> numberedKeys(int n) {
    std::vector<kit::IndexKey> keys;
    for (int i = 0; i < n; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "AREA.%05d", i);
        keys.push_back({name, recordAt(i)});
    }
    return keys;
}

std::vector<std::string> keyNames(const std::vector<kit::IndexKey>& keys) {
    std::vector<std::string> names;
    for (const auto& k : keys) names.push_back(k.key);
    return names;
}

class DbxIndexTest : public ::testing::Test {
protected:
    std::string put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        dir.write(name, bytes);
        return dir / name;
    }

    // The keys of a walk from where the cursor stands to the end or to the
    // failure that stops it; the failure, or Ok. A walk past a million keys
    // goes round in circles.
    static support::Status walkInto(DbxIndex& index, std::vector<std::string>& keys) {
        DbxEntry entry;
        for (;;) {
            // Checked before each step, so a cursor that loops ends here instead of hanging the
            // test run. The text differs from the message of a corrupt index, so a test that
            // expects that message still fails.
            if (keys.size() > 1000000) return support::Status::rejected("the walk does not end");
            auto step = index.next(entry);
            if (!step) return step.status();
            if (*step == DbxStep::End) return support::Status::ok();
            keys.push_back(entry.key());
        }
    }

    // All keys of a walk that must reach the end.
    static std::vector<std::string> walk(DbxIndex& index) {
        std::vector<std::string> keys;
        support::Status status = walkInto(index, keys);
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
        // function that returns one. After a failure the caller gets the keys read up to it.
        EXPECT_TRUE(status) << status.message();
        return keys;
    }

    // Opens and walks an index file in `env`: the open or the walk must come
    // back with the Corrupt status and its exact message; a walk that failed
    // gives the same status again.
    void expectCorrupt(platform::Env& in, const std::vector<std::uint8_t>& bytes, const std::string& message) {
        std::string path = put("BAD.FDX", bytes);
        DbxIndex index(in, cache);
        // Damage shows in open() when it lies in what open() reads, otherwise only when the walk
        // gets to the block. Both ways end in the same two checks below.
        support::Status status = index.open(path);
        if (status) {
            std::vector<std::string> keys;
            status = walkInto(index, keys);
            if (!status) {
                DbxEntry entry;
                auto again = index.next(entry);
                ASSERT_FALSE(again);
                EXPECT_EQ(again.status(), status);
            }
            // A failed walk leaves the index open, so it must still close without an error. A
            // failed open leaves nothing to close.
            EXPECT_TRUE(index.close());
        } else {
            EXPECT_FALSE(index.isOpen());
        }
        EXPECT_EQ(status.code(), support::StatusCode::Corrupt);
        EXPECT_EQ(status.message(), message);
    }

    kit::TempDir dir;
    kit::TestEnv env;
    // One cache for all indexes of a test. As a fixture member it outlives the DbxIndex objects,
    // which are locals of the functions that use them.
    DbxBlockCache cache;
};

TEST_F(DbxIndexTest, WalkAscendsOverTreesOfOneToFourLevels) {
    struct Case {
        int keys, perBlock, levels;
    };
    // A block of n keys has n + 1 children, so L full levels hold (n + 1)^L - 1 keys. At 3 per
    // block that is 15, 63 and 255 for two, three and four levels, hence 12, 40 and 200 keys. At 1
    // per block six levels hold 63 and seven hold 127, so 100 keys need seven.
    for (auto c : {Case {0, 4, 1}, Case {3, 4, 1}, Case {12, 3, 2}, Case {40, 3, 3}, Case {200, 3, 4},
                   Case {50, 2, 4}, Case {100, 1, 7}}) {
        SCOPED_TRACE(testing::Message() << c.keys << " keys, " << c.perBlock << " per block");
        auto keys = numberedKeys(c.keys);
        auto build = kit::buildIndex(keys, c.perBlock);
        ASSERT_EQ(build.levels, c.levels);
        DbxIndex index(env, cache);
        ASSERT_TRUE(index.open(put("AREAFILE.FDX", build.bytes)));
        std::vector<std::string> seen;
        DbxEntry entry;
        // The loop ends on a failure as well as on End. A failure then shows as keys missing from
        // seen or in the next() calls after the loop.
        for (auto step = index.next(entry); step && *step == DbxStep::Found; step = index.next(entry)) {
            seen.push_back(entry.key());
            // The current key is already in seen, so its number is the size less one.
            EXPECT_EQ(entry.recordOffset(), recordAt(static_cast<int>(seen.size()) - 1));
        }
        EXPECT_EQ(seen, keyNames(keys));
        for (int again = 0; again < 2; ++again) {
            auto step = index.next(entry);
            ASSERT_TRUE(step);
            EXPECT_EQ(*step, DbxStep::End);
        }
        EXPECT_TRUE(index.close());
    }
}

TEST_F(DbxIndexTest, InnerBlocksHoldKeysReturnedBetweenTheirSubtrees) {
    auto build = kit::buildIndex(numberedKeys(40), 3);
    ASSERT_FALSE(build.blocks[0].keys.empty());
    // 40 keys at 3 per block take at least 14 blocks, more than the cache has slots, so the tree
    // cannot be held in it as a whole.
    ASSERT_GT(build.blocks.size(), 8u);
    DbxIndex index(env, cache);
    ASSERT_TRUE(index.open(put("AREAFILE.FDX", build.bytes)));
    auto keys = walk(index);
    // Each root key comes right after every smaller key.
    for (const auto& rootKey : build.blocks[0].keys) {
        auto at = std::find(keys.begin(), keys.end(), rootKey);
        ASSERT_NE(at, keys.end());
        EXPECT_TRUE(std::is_sorted(keys.begin(), at));
    }
    // The predicate matches a neighbour that is smaller or equal, so finding none means the keys
    // strictly ascend and no key of an inner block comes twice.
    EXPECT_TRUE(std::adjacent_find(keys.begin(), keys.end(), std::greater_equal<>()) == keys.end());
    EXPECT_TRUE(index.close());
}

TEST_F(DbxIndexTest, TwoOpenIndexesKeepTheirBlocksApartAndReadEvictedBlocksAgain) {
    // Seven levels each: the two walks need more than the 8 slots.
    auto a = kit::buildIndex(numberedKeys(120), 1);
    std::vector<kit::IndexKey> other;
    // The prefix changes every key but neither their order nor their number. Both files thus have
    // the same layout with different contents, and a cache that told blocks apart by offset alone
    // would give one walk the keys of the other.
    for (auto k : numberedKeys(120)) other.push_back({std::string("B").append(k.key), k.recordOffset});
    auto b = kit::buildIndex(other, 1);
    ASSERT_EQ(a.levels, 7);
    ASSERT_EQ(a.blocks.size(), b.blocks.size());  // same block offsets in both files
    DbxIndex first(env, cache), second(env, cache);
    ASSERT_TRUE(first.open(put("A.FDX", a.bytes)));
    ASSERT_TRUE(second.open(put("B.FDX", b.bytes)));
    std::vector<std::string> seenA, seenB;
    DbxEntry entry;
    // Both walks fill the same entry, so its key has to be copied out before the other index
    // steps.
    auto nextIs = [&](DbxIndex& index, DbxStep expected) {
        auto step = index.next(entry);
        return step && *step == expected;
    };
    for (int i = 0; i < 120; ++i) {
        ASSERT_TRUE(nextIs(first, DbxStep::Found));
        seenA.push_back(entry.key());
        ASSERT_TRUE(nextIs(second, DbxStep::Found));
        seenB.push_back(entry.key());
    }
    EXPECT_TRUE(nextIs(first, DbxStep::End));
    EXPECT_TRUE(nextIs(second, DbxStep::End));
    EXPECT_EQ(seenA, keyNames(numberedKeys(120)));
    EXPECT_EQ(seenB, keyNames(other));
    // Each walk alone reads every block once; interleaved, blocks are evicted
    // by the other walk and read again.
    EXPECT_GT(cache.blockReads, 2 * (a.blocks.size() - 1));
    EXPECT_TRUE(first.close());
    EXPECT_TRUE(second.close());
    // Looked at after both closes, so a slot still held for either index would show.
    for (const auto& slot : cache.slots) EXPECT_EQ(slot.selfOffset(), -1);
}

TEST_F(DbxIndexTest, CloseLeavesTheFileUnchanged) {
    auto build = kit::buildIndex(numberedKeys(30), 2);
    std::string path = put("AREAFILE.FDX", build.bytes);
    DbxIndex index(env, cache);
    ASSERT_TRUE(index.open(path));
    walk(index);
    EXPECT_TRUE(index.close());
    EXPECT_EQ(kit::readFile(path), std::string(build.bytes.begin(), build.bytes.end()));
}

TEST_F(DbxIndexTest, MissingFileIsOpenFailedWithItsPathAndError) {
    DbxIndex index(env, cache);
    support::Status status = index.open(dir / "NONE.FDX");
    EXPECT_EQ(status, support::Status::fileError(support::StatusCode::OpenFailed, platform::doserr::NoSuchFile,
                                                 dir / "NONE.FDX"));
    EXPECT_FALSE(index.isOpen());
}

TEST_F(DbxIndexTest, LastThenNextGivesEnd) {
    auto build = kit::buildIndex(numberedKeys(40), 2);
    DbxIndex index(env, cache);
    ASSERT_TRUE(index.open(put("AREAFILE.FDX", build.bytes)));
    // After last() the cursor stands on the last key, not before it, so next() has nothing left.
    // After first() it stands before the first key, since the walk that follows returns all 40.
    ASSERT_TRUE(index.last());
    DbxEntry entry;
    auto step = index.next(entry);
    ASSERT_TRUE(step);
    EXPECT_EQ(*step, DbxStep::End);
    ASSERT_TRUE(index.first());
    EXPECT_EQ(walk(index).size(), 40u);
    EXPECT_TRUE(index.close());
}

TEST_F(DbxIndexTest, DamagedIndexComesBackAsCorruptNamingTheBlock) {
    auto tree = kit::buildIndex(numberedKeys(40), 3);  // 3 levels
    ASSERT_EQ(tree.levels, 3);
    // The last block lies at the end of the file, so the case that cuts 100 bytes off damages this
    // one and no other.
    const std::int32_t leaf = tree.blocks.back().offset;
    const std::int32_t inner = tree.blocks[1].offset;
    ASSERT_EQ(tree.blocks[1].level, 1);
    // A chain of blocks without keys, each leading to the next by its first child. Only the last
    // block has an entry, so the walk must go down all the levels to find anything.
    auto chain = [](int levels) {
        std::vector<kit::IndexBlockFields> blocks(static_cast<std::size_t>(levels));
        for (int i = 0; i + 1 < levels; ++i) blocks[static_cast<std::size_t>(i)].firstChild = kit::indexBlockOffset(i + 1);
        blocks.back().entries.push_back({-1, 4, "DEEP"});
        return kit::writeIndexBlocks(blocks, levels);
    };
    using Bytes = std::vector<std::uint8_t>;
    // The bytes are made only when the case runs. The lambdas refer to locals that live to the end
    // of the test and change a copy of the tree, so the damage of one case does not carry over to
    // the next.
    struct Case {
        const char* name;
        std::function<Bytes()> make;
        std::string message;
    };
    // The message names the block that cannot be read or is unsound in itself. Where a link leads
    // back up the path or one level too deep, it names the block holding the link: with nine
    // levels that is the eighth block, number 7.
    const std::vector<Case> cases = {
        {"file ends inside a block", [&] { Bytes b = tree.bytes; b.resize(b.size() - 100); return b; },
         fatalAt(static_cast<std::uint32_t>(leaf))},
        {"header cut short", [&] { Bytes b = tree.bytes; b.resize(700); return b; }, fatalAt(0)},
        {"child beyond the end",
         [&] { Bytes b = tree.bytes; support::setU32At(b.data(), kit::firstChildFileOffset(inner), 0x100000); return b; },
         fatalAt(0x100000)},
        {"negative child",
         [&] { Bytes b = tree.bytes; support::setU32At(b.data(), kit::firstChildFileOffset(0), 0xFFFFFF00u); return b; },
         fatalAt(0xFFFFFF00u)},
        {"nine levels", [&] { return chain(9); }, fatalAt(static_cast<std::uint32_t>(kit::indexBlockOffset(7)))},
        {"child back to the root",
         [&] { Bytes b = tree.bytes; support::setU32At(b.data(), kit::firstChildFileOffset(inner), 0); return b; },
         fatalAt(static_cast<std::uint32_t>(inner))},
        {"a zero-filled block",
         [&] {
             Bytes b = tree.bytes;
             // With all bytes zero the block also claims 0 bytes used, which is a valid count. It
             // must be refused all the same and not pass for a block without keys.
             std::fill_n(b.begin() + inner, kDbxBlockSize, 0);
             return b;
         },
         fatalAt(static_cast<std::uint32_t>(inner))},
        {"child to itself",
         [&] {
             Bytes b = tree.bytes;
             support::setU32At(b.data(), kit::firstChildFileOffset(inner), static_cast<std::uint32_t>(inner));
             return b;
         },
         fatalAt(static_cast<std::uint32_t>(inner))},
        {"entry child back up",
         [&] {
             Bytes b = tree.bytes;
             // The child is the first field of an entry. It is followed only after the first
             // child's subtree and the entry's own key, so this walk returns some keys before it
             // fails.
             support::setU32At(b.data(), kit::entryFileOffset(b, inner, 0), static_cast<std::uint32_t>(inner));
             return b;
         },
         fatalAt(static_cast<std::uint32_t>(inner))},
        {"root used above 1014",
         [&] { Bytes b = tree.bytes; support::setU16At(b.data(), kit::usedFileOffset(0), 1015); return b; },
         fatalAt(0)},
        {"block used above 1014",
         [&] { Bytes b = tree.bytes; support::setU16At(b.data(), kit::usedFileOffset(leaf), 2000); return b; },
         fatalAt(static_cast<std::uint32_t>(leaf))},
        {"entry runs past used",
         [&] {
             Bytes b = tree.bytes;
             auto used = support::u16At(b.data(), kit::usedFileOffset(leaf));
             // The last entry ends exactly at used. Three bytes less leave its NUL and its last
             // two characters outside.
             support::setU16At(b.data(), kit::usedFileOffset(leaf), static_cast<std::uint16_t>(used - 3));
             return b;
         },
         fatalAt(static_cast<std::uint32_t>(leaf))},
        {"key without NUL",
         [&] {
             Bytes b = tree.bytes;
             auto used = support::u16At(b.data(), kit::usedFileOffset(leaf));
             // The last used byte is the NUL of the last key. Without it the key has no end within
             // used.
             b[static_cast<std::size_t>(leaf) + kDbxEntryArea + used - 1] = 'X';
             return b;
         },
         fatalAt(static_cast<std::uint32_t>(leaf))},
        {"key of 52 characters",
         [&] {
             Bytes b = tree.bytes;
             std::size_t at = kit::entryFileOffset(b, kit::indexBlockOffset(1), 0) + kDbxEntryKey;
             // used is set to the end of this one entry, so the length of the key is the only
             // thing wrong. The long key overwrites what followed the entry, and that now lies
             // beyond used.
             support::setU16At(b.data(), kit::usedFileOffset(kit::indexBlockOffset(1)),
                               static_cast<std::uint16_t>(dbxEntrySize(52)));
             std::fill(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + 52), 'K');
             b[at + 52] = 0;
             return b;
         },
         fatalAt(static_cast<std::uint32_t>(kit::indexBlockOffset(1)))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the cache and the file name, so a block left over from one case would
        // spoil the next.
        expectCorrupt(env, c.make(), c.message);
    }
}

TEST_F(DbxIndexTest, FailedReadsAreCorruptNamingWhatWasRead) {
    auto tree = kit::buildIndex(numberedKeys(40), 3);
    ASSERT_EQ(tree.blocks[1].level, 1);
    struct Case {
        const char* name;
        int after;  // reads that succeed first
        std::string message;
    };
    const Case cases[] = {
        {"header", 0, fatalAt(0)},
        {"first block below the root", 1, fatalAt(static_cast<std::uint32_t>(tree.blocks[1].offset))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::FaultEnv faulty;
        // A count of 1 lets the header read pass and fails the next one. That the next one is a
        // block below the root shows that the root comes with the first read. The DOS error is not
        // part of the expected message, only the offset is.
        faulty.fail(kit::FileOp::Read, "BAD.FDX", platform::doserr::InvalidFunction).after = c.after;
        expectCorrupt(faulty, tree.bytes, c.message);
    }
}

TEST_F(DbxIndexTest, EightLevelsAndKeysOf51CharactersAreFine) {
    std::vector<kit::IndexBlockFields> blocks(8);
    // Both limits are met exactly: the tree of nine levels and the key of 52 characters in the
    // damage test are one step past them. The seven upper blocks hold no keys, and the walk must
    // pass through them.
    for (int i = 0; i < 7; ++i) blocks[static_cast<std::size_t>(i)].firstChild = kit::indexBlockOffset(i + 1);
    blocks[7].entries.push_back({-1, 4, std::string(51, 'K')});
    DbxIndex index(env, cache);
    ASSERT_TRUE(index.open(put("AREAFILE.FDX", kit::writeIndexBlocks(blocks, 8))));
    EXPECT_EQ(walk(index), std::vector<std::string> {std::string(51, 'K')});
    EXPECT_TRUE(index.close());
}

TEST_F(DbxIndexTest, SharedSubtreesCannotMakeTheWalkEndless) {
    // Every entry of every block leads to the same next block: a walk of
    // 20^7 keys from eight blocks.
    std::vector<kit::IndexBlockFields> blocks(8);
    for (int i = 0; i < 8; ++i) {
        // Every link goes one block further down and the depth of eight is allowed, so neither a
        // loop nor the level limit can be what ends this walk.
        std::int32_t child = i < 7 ? kit::indexBlockOffset(i + 1) : kDbxNone;
        blocks[static_cast<std::size_t>(i)].firstChild = child;
        for (int k = 0; k < 20; ++k)
            blocks[static_cast<std::size_t>(i)].entries.push_back({child, 4, std::string("K").append(std::to_string(i * 100 + k))});
    }
    DbxIndex index(env, cache);
    ASSERT_TRUE(index.open(put("AREAFILE.FDX", kit::writeIndexBlocks(blocks, 8))));
    std::vector<std::string> keys;
    support::Status status = walkInto(index, keys);
    EXPECT_EQ(status.code(), support::StatusCode::Corrupt);
    // Only the start of the message is compared, because the test does not settle at which block
    // the walk gives up. It is enough to tell the index's own failure from the limit in walkInto.
    EXPECT_EQ(status.message().rfind("--- Fatal DBX error at ", 0), 0u) << status.message();
    EXPECT_TRUE(index.close());
}

TEST_F(DbxIndexTest, FailedCloseIsCorruptAtOffsetZero) {
    kit::FaultEnv faulty;
    DbxIndex index(faulty, cache);
    ASSERT_TRUE(index.open(put("AREAFILE.FDX", kit::buildIndex(numberedKeys(5), 4).bytes),
                           platform::Access::ReadWrite));
    // Set after the open, so that only the close meets the fault. The index must count as closed
    // and give up its slots even though the close failed.
    faulty.fail(kit::FileOp::Close, "AREAFILE.FDX", platform::doserr::InvalidFunction);
    EXPECT_EQ(index.close(), support::Status::corrupt(fatalAt(0)));
    EXPECT_FALSE(index.isOpen());
    for (const auto& slot : cache.slots) EXPECT_EQ(slot.selfOffset(), kDbxNone);
}

TEST_F(DbxIndexTest, IndexOpenForReadingIsNeverWritten) {
    kit::FaultEnv faulty;
    // With writeOpens the fault hits only opens that ask for write access. The first open
    // therefore passes, and the ReadWrite one at the end of the test is denied.
    faulty.fail(kit::FileOp::Open, "AREAFILE.FDX").writeOpens = true;  // a read-only file
    faulty.fail(kit::FileOp::Write, "AREAFILE.FDX");
    DbxIndex index(faulty, cache);
    ASSERT_TRUE(index.open(put("AREAFILE.FDX", kit::buildIndex(numberedKeys(30), 2).bytes)));
    EXPECT_EQ(walk(index).size(), 30u);
    EXPECT_TRUE(index.close());
    EXPECT_EQ(index.open(dir / "AREAFILE.FDX", platform::Access::ReadWrite),
              support::Status::fileError(support::StatusCode::OpenFailed, platform::doserr::AccessDenied,
                                         dir / "AREAFILE.FDX"));
}

}  // namespace
}  // namespace zalvex::tosser

namespace zalvex::tosser {
namespace {

// The entry check the cursor and zalvex-dump share: an entry is sound only
// when its fixed part and its key's NUL end within `used`, with at most 51
// characters of key.
TEST(DbxEntryCheckTest, AnEntryIsSoundOnlyWhollyWithinUsedWithAKeyOfAtMost51Characters) {
    using Fault = DbxEntryCheck::Fault;
    // An entry takes 9 bytes more than its key. A key of 51 thus just fits a used of 60, while a
    // key of 5 needs 14 and fails with 13. The key of 52 ends at 61, well within 200, so only its
    // length is at fault.
    struct Case {
        const char* what;
        std::size_t keyLength;  // characters before the NUL
        int used;               // of the block, with the entry at 0
        int pos;
        Fault fault;
    };
    const Case cases[] = {
        {"empty key", 0, 9, 0, Fault::None},
        {"key of 51", 51, 60, 0, Fault::None},
        {"NUL one past used", 5, 13, 0, Fault::PastUsed},
        {"fixed part past used", 5, 8, 0, Fault::PastUsed},
        {"position past used", 5, 14, 14, Fault::PastUsed},
        {"negative position", 5, 14, -1, Fault::PastUsed},
        {"key of 52", 52, 200, 0, Fault::KeyTooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The block starts out zeroed, so the byte after the last 'A' is already the NUL.
        std::array<std::uint8_t, kDbxBlockSize> block {};
        DbxBlockEncoder {block.data()}.setUsed(c.used);
        for (std::size_t i = 0; i < c.keyLength; ++i) block[kDbxEntryArea + kDbxEntryKey + i] = 'A';
        const DbxEntryCheck entry = DbxBlockView {block.data()}.checkEntry(c.pos);
        EXPECT_EQ(entry.fault, c.fault);
        if (c.fault == Fault::None) {
            // The size is compared only for sound entries; for the others the test does not fix
            // it.
            EXPECT_EQ(entry.size, dbxEntrySize(c.keyLength));
        }
    }
}

}  // namespace
}  // namespace zalvex::tosser
