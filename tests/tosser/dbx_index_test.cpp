#include "tosser/dbx_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "kit/test_env.h"
#include "kit/kit.h"
#include "kit/system_files.h"
#include "support/run_ended.h"

namespace zalvex::tosser {
namespace {

std::vector<kit::IndexKey> numberedKeys(int n) {
    std::vector<kit::IndexKey> keys;
    for (int i = 0; i < n; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "AREA.%05d", i);
        keys.push_back({name, 4 + 650 * i});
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

    // All keys of a walk from open to end.
    std::vector<std::string> walk(DbxIndex& index) {
        std::vector<std::string> keys;
        DbxEntry entry;
        while (index.next(entry)) keys.push_back(entry.key());
        return keys;
    }

    // Runs `body`; the exit code it ended the run with, or -1.
    int endCode(const std::function<void()>& body) {
        try {
            body();
        } catch (const support::RunEnded& e) {
            return e.code;
        }
        return -1;
    }

    // Opens and walks an index file; the run must end with the fatal message.
    void expectFatal(const std::vector<std::uint8_t>& bytes, const std::string& message) {
        std::string path = put("BAD.FDX", bytes);
        out.clear();
        DbxIndex index(*env, cache, console);
        EXPECT_EQ(endCode([&] {
                      ASSERT_TRUE(index.open(path));
                      walk(index);
                      index.close();
                  }),
                  255);
        EXPECT_EQ(out, message);
    }

    kit::TempDir dir;
    std::unique_ptr<platform::Env> env = platform::makeSystemEnv();
    DbxBlockCache cache;
    std::string out;
    support::Console console {[this](std::string_view t) { out.append(t); }};
};

TEST_F(DbxIndexTest, WalkAscendsOverTreesOfOneToFourLevels) {
    struct Case {
        int keys, perBlock, levels;
    };
    for (auto c : {Case {0, 4, 1}, Case {3, 4, 1}, Case {12, 3, 2}, Case {40, 3, 3}, Case {200, 3, 4},
                   Case {50, 2, 4}, Case {100, 1, 7}}) {
        SCOPED_TRACE(testing::Message() << c.keys << " keys, " << c.perBlock << " per block");
        auto keys = numberedKeys(c.keys);
        auto build = kit::buildIndex(keys, c.perBlock);
        ASSERT_EQ(build.levels, c.levels);
        DbxIndex index(*env, cache, console);
        ASSERT_TRUE(index.open(put("AREAFILE.FDX", build.bytes)));
        std::vector<std::string> seen;
        DbxEntry entry;
        while (index.next(entry)) {
            seen.push_back(entry.key());
            EXPECT_EQ(entry.recordOffset(), 4 + 650 * (static_cast<int>(seen.size()) - 1));
        }
        EXPECT_EQ(seen, keyNames(keys));
        EXPECT_FALSE(index.next(entry));
        EXPECT_FALSE(index.next(entry));
        index.close();
    }
    EXPECT_EQ(out, "");
}

TEST_F(DbxIndexTest, InnerBlocksHoldKeysReturnedBetweenTheirSubtrees) {
    auto build = kit::buildIndex(numberedKeys(40), 3);
    ASSERT_FALSE(build.blocks[0].keys.empty());
    ASSERT_GT(build.blocks.size(), 8u);
    DbxIndex index(*env, cache, console);
    ASSERT_TRUE(index.open(put("AREAFILE.FDX", build.bytes)));
    auto keys = walk(index);
    // Each root key comes right after every smaller key.
    for (const auto& rootKey : build.blocks[0].keys) {
        auto at = std::find(keys.begin(), keys.end(), rootKey);
        ASSERT_NE(at, keys.end());
        EXPECT_TRUE(std::is_sorted(keys.begin(), at));
    }
    EXPECT_TRUE(std::adjacent_find(keys.begin(), keys.end(), std::greater_equal<>()) == keys.end());
    index.close();
}

TEST_F(DbxIndexTest, TwoOpenIndexesKeepTheirBlocksApartAndReadEvictedBlocksAgain) {
    // Seven levels each: the two walks need more than the 8 slots.
    auto a = kit::buildIndex(numberedKeys(120), 1);
    std::vector<kit::IndexKey> other;
    for (auto k : numberedKeys(120)) other.push_back({"B" + k.key, k.recordOffset});
    auto b = kit::buildIndex(other, 1);
    ASSERT_EQ(a.levels, 7);
    ASSERT_EQ(a.blocks.size(), b.blocks.size());  // same block offsets in both files
    DbxIndex first(*env, cache, console), second(*env, cache, console);
    ASSERT_TRUE(first.open(put("A.FDX", a.bytes)));
    ASSERT_TRUE(second.open(put("B.FDX", b.bytes)));
    std::vector<std::string> seenA, seenB;
    DbxEntry entry;
    for (int i = 0; i < 120; ++i) {
        ASSERT_TRUE(first.next(entry));
        seenA.push_back(entry.key());
        ASSERT_TRUE(second.next(entry));
        seenB.push_back(entry.key());
    }
    EXPECT_FALSE(first.next(entry));
    EXPECT_FALSE(second.next(entry));
    EXPECT_EQ(seenA, keyNames(numberedKeys(120)));
    EXPECT_EQ(seenB, keyNames(other));
    // Each walk alone reads every block once; interleaved, blocks are evicted
    // by the other walk and read again.
    EXPECT_GT(cache.blockReads, 2 * (a.blocks.size() - 1));
    first.close();
    second.close();
    for (const auto& slot : cache.slots) EXPECT_EQ(slot.selfOffset(), -1);
}

TEST_F(DbxIndexTest, CloseLeavesTheFileUnchanged) {
    auto build = kit::buildIndex(numberedKeys(30), 2);
    std::string path = put("AREAFILE.FDX", build.bytes);
    DbxIndex index(*env, cache, console);
    ASSERT_TRUE(index.open(path));
    walk(index);
    index.close();
    EXPECT_EQ(kit::readFile(path), std::string(build.bytes.begin(), build.bytes.end()));
}

TEST_F(DbxIndexTest, MissingFileFailsWithoutMessage) {
    DbxIndex index(*env, cache, console);
    EXPECT_FALSE(index.open(dir / "NONE.FDX"));
    EXPECT_EQ(env->lastError(), platform::doserr::NoSuchFile);
    EXPECT_EQ(out, "");
}

TEST_F(DbxIndexTest, LastThenNextGivesEnd) {
    auto build = kit::buildIndex(numberedKeys(40), 2);
    DbxIndex index(*env, cache, console);
    ASSERT_TRUE(index.open(put("AREAFILE.FDX", build.bytes)));
    index.last();
    DbxEntry entry;
    EXPECT_FALSE(index.next(entry));
    index.first();
    EXPECT_EQ(walk(index).size(), 40u);
    index.close();
}

TEST_F(DbxIndexTest, DamagedIndexEndsTheRunNamingTheBlock) {
    auto tree = kit::buildIndex(numberedKeys(40), 3);  // 3 levels
    ASSERT_EQ(tree.levels, 3);
    const std::int32_t leaf = tree.blocks.back().offset;
    const std::int32_t inner = tree.blocks[1].offset;
    ASSERT_EQ(tree.blocks[1].level, 1);
    auto chain = [](int levels) {
        std::vector<kit::IndexBlockSpec> blocks(static_cast<std::size_t>(levels));
        for (int i = 0; i + 1 < levels; ++i) blocks[static_cast<std::size_t>(i)].firstChild = kit::indexBlockOffset(i + 1);
        blocks.back().entries.push_back({-1, 4, "DEEP"});
        return kit::writeIndexBlocks(blocks, levels);
    };
    auto fatalAt = [](std::uint32_t offset) { return "--- Fatal DBX error at " + std::to_string(offset) + " ---"; };
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        const char* name;
        std::function<Bytes()> make;
        std::string message;
    };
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
             support::setU32At(b.data(), kit::entryFileOffset(b, inner, 0), static_cast<std::uint32_t>(inner));
             return b;
         },
         fatalAt(static_cast<std::uint32_t>(inner))},
        {"root used above 1014", [&] { Bytes b = tree.bytes; support::setU16At(b.data(), 4, 1015); return b; },
         fatalAt(0)},
        {"block used above 1014",
         [&] { Bytes b = tree.bytes; support::setU16At(b.data(), kit::usedFileOffset(leaf), 2000); return b; },
         fatalAt(static_cast<std::uint32_t>(leaf))},
        {"entry runs past used",
         [&] {
             Bytes b = tree.bytes;
             auto used = support::u16At(b.data(), kit::usedFileOffset(leaf));
             support::setU16At(b.data(), kit::usedFileOffset(leaf), static_cast<std::uint16_t>(used - 3));
             return b;
         },
         fatalAt(static_cast<std::uint32_t>(leaf))},
        {"key without NUL",
         [&] {
             Bytes b = tree.bytes;
             auto used = support::u16At(b.data(), kit::usedFileOffset(leaf));
             b[static_cast<std::size_t>(leaf) + 10 + used - 1] = 'X';
             return b;
         },
         fatalAt(static_cast<std::uint32_t>(leaf))},
        {"key of 52 characters",
         [&] {
             Bytes b = tree.bytes;
             std::size_t at = static_cast<std::size_t>(kit::indexBlockOffset(1)) + 10;
             support::setU16At(b.data(), kit::usedFileOffset(kit::indexBlockOffset(1)), 9 + 52);
             std::fill(b.begin() + static_cast<long>(at + 8), b.begin() + static_cast<long>(at + 8 + 52), 'K');
             b[at + 8 + 52] = 0;
             return b;
         },
         fatalAt(static_cast<std::uint32_t>(kit::indexBlockOffset(1)))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectFatal(c.make(), c.message);
    }
}

TEST_F(DbxIndexTest, EightLevelsAndKeysOf51CharactersAreFine) {
    std::vector<kit::IndexBlockSpec> blocks(8);
    for (int i = 0; i < 7; ++i) blocks[static_cast<std::size_t>(i)].firstChild = kit::indexBlockOffset(i + 1);
    blocks[7].entries.push_back({-1, 4, std::string(51, 'K')});
    DbxIndex index(*env, cache, console);
    ASSERT_TRUE(index.open(put("AREAFILE.FDX", kit::writeIndexBlocks(blocks, 8))));
    EXPECT_EQ(walk(index), std::vector<std::string> {std::string(51, 'K')});
    index.close();
}

TEST_F(DbxIndexTest, SharedSubtreesCannotMakeTheWalkEndless) {
    // Every entry of every block leads to the same next block: a walk of
    // 20^7 keys from eight blocks.
    std::vector<kit::IndexBlockSpec> blocks(8);
    for (int i = 0; i < 8; ++i) {
        std::int32_t child = i < 7 ? kit::indexBlockOffset(i + 1) : -1;
        blocks[static_cast<std::size_t>(i)].firstChild = child;
        for (int k = 0; k < 20; ++k)
            blocks[static_cast<std::size_t>(i)].entries.push_back({child, 4, "K" + std::to_string(i * 100 + k)});
    }
    std::string path = put("AREAFILE.FDX", kit::writeIndexBlocks(blocks, 8));
    DbxIndex index(*env, cache, console);
    EXPECT_EQ(endCode([&] {
                  ASSERT_TRUE(index.open(path));
                  walk(index);
              }),
              255);
    EXPECT_EQ(out.rfind("--- Fatal DBX error at ", 0), 0u) << out;
}

TEST_F(DbxIndexTest, FailedCloseIsFatalAtOffsetZero) {
    kit::FaultEnv testEnv;
    testEnv.fail(kit::FileOp::Close, "AREAFILE.FDX", platform::doserr::InvalidFunction);
    DbxIndex index(testEnv, cache, console);
    std::string path = put("AREAFILE.FDX", kit::buildIndex(numberedKeys(5), 4).bytes);
    ASSERT_TRUE(index.open(path));
    EXPECT_EQ(endCode([&] { index.close(); }), 255);
    EXPECT_EQ(out, "--- Fatal DBX error at 0 ---");
}

}  // namespace
}  // namespace zalvex::tosser
