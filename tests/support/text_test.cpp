#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <numeric>
#include <random>

#include "support/key_order.h"
#include "support/text.h"

namespace zalvex::support {
namespace {

TEST(Crc32, MatchesTheKnownValues) {
    const auto* abc = reinterpret_cast<const std::uint8_t*>("abc");
    // The function does not invert the result; callers who want the usual CRC-32 of "abc",
    // 0x352441C2, start with all ones and invert at the end.
    EXPECT_EQ(crc32Update(0xFFFFFFFF, 3, abc), 0xCADBBE3Du);
    EXPECT_EQ(~crc32Update(0xFFFFFFFF, 3, abc), 0x352441C2u);
    // Zero bytes leave the running value as it was, so a text can be fed in pieces, empty ones
    // included.
    EXPECT_EQ(crc32Update(0x12345678, 0, abc), 0x12345678u);
}

TEST(CaseTables, FollowCodePage437) {
    // a-z and the CP437 lower-case letters with an upper-case form.
    const std::pair<std::uint8_t, std::uint8_t> pairs[] = {
        {'a', 'A'}, {'z', 'Z'}, {0x87, 0x80}, {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
        {0x86, 0x8F}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
    };
    for (auto [lower, upper] : pairs) {
        EXPECT_EQ(charUpper(lower), upper) << int(lower);
        EXPECT_EQ(charLower(upper), lower) << int(upper);
    }
    // Characters that are nobody's upper-case form map to themselves.
    for (std::uint8_t c : {std::uint8_t('5'), std::uint8_t('a'), std::uint8_t(0xE1), std::uint8_t(0x8A), std::uint8_t('[')}) {
        EXPECT_EQ(charLower(c), c);
    }
    EXPECT_EQ(charUpper(0x8A), 0x8A);  // e grave has no upper-case form in CP437
    int changedUpper = 0, changedLower = 0;
    for (int c = 0; c < 256; ++c) {
        changedUpper += upperTable()[c] != c;
        changedLower += lowerTable()[c] != c;
    }
    // The 26 letters and the 8 national pairs above. The count catches a stray entry elsewhere in
    // the table, which the pairs alone would not show.
    EXPECT_EQ(changedUpper, 26 + 8);
    EXPECT_EQ(changedLower, 26 + 8);
}

TEST(CaseTables, ConvertTextsInPlace) {
    std::string s = "Echo\x84mail-1";
    EXPECT_EQ(strUpper(s), "ECHO\x8EMAIL-1");
}

TEST(CountedStrings, CopyTheirLengthAndNeverPastTheField) {
    std::uint8_t field[256] = {};
    // A length byte of 0 gives an empty text.
    EXPECT_EQ(fromCounted(std::span<const std::uint8_t>(field, 41)), "");
    field[0] = 255;
    std::memset(field + 1, 'x', 255);
    EXPECT_EQ(fromCounted(std::span<const std::uint8_t>(field, 256)), std::string(255, 'x'));
    // A length byte larger than the field is clamped to it.
    EXPECT_EQ(fromCounted(std::span<const std::uint8_t>(field, 41)), std::string(40, 'x'));
}

TEST(AddBackslash, JoinsOnlyWhenNeeded) {
    // A closing slash counts as a separator too. The empty directory stays empty, because a
    // backslash there would turn a relative name into one at the root.
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\FD", "C:\\FD\\"}, {"C:\\FD\\", "C:\\FD\\"}, {"/tmp/fd/", "/tmp/fd/"}, {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(withBackslash(in), out);
    EXPECT_EQ(withBackslash("") + "SETUP.FD", "SETUP.FD");
}

TEST(NoCaseCompare, FoldsOnlyAsciiCapitals) {
    EXPECT_EQ(compareNoCase("ECHO", "echo"), 0);
    EXPECT_LT(compareNoCase("abc", "ABCD"), 0);
    EXPECT_LT(compareNoCase("A_", "a`"), 0);           // '_' (0x5F) < '`' (0x60)
    EXPECT_LT(compareNoCase("[", "A"), 0);              // capitals sort as small letters, after "["
    EXPECT_NE(compareNoCase("\x84", "\x8E"), 0);        // national letters compare by value
    // The same behind a common start of any length, written in either case,
    // and (for keys of one length) with more after them.
    const std::pair<std::string, std::string> pairs[] = {
        {"ECHO", "echo"}, {"abc", "ABCD"}, {"A_", "a`"}, {"[", "A"}, {"\x84", "\x8E"}, {"x\x84yz", "X\x8Eyz"},
        {"", "a"}, {"abcdefgh", "ABCDEFGH"}, {"abcdefgHij", "ABCDEFGhiK"},
    };
    auto sign = [](int c) { return (c > 0) - (c < 0); };
    for (const std::string start : {"", "zone2.pr", "Zone2.Programming", "0123456789abcdef"}) {
        std::string upper = start;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const auto& [a, b] : pairs) {
            const int expected = sign(compareNoCase(a, b));
            EXPECT_EQ(sign(compareNoCase(start + a, upper + b)), expected) << start << a << " / " << b;
            if (a.size() == b.size()) {  // the same tail after both keeps their order
                EXPECT_EQ(sign(compareNoCase(upper + a + "tail", start + b + "tail")), expected) << start << a;
            }
        }
    }
}

TEST(AtoiLike, ReadsLikeC) {
    // 65535 is not cut to 16 bits, but 4294967297 is 2^32 + 1 and wraps to 1. Text without leading
    // digits gives 0.
    const std::pair<const char*, long> cases[] = {
        {"12", 12}, {"  -7x", -7}, {"+3", 3}, {"abc", 0}, {"", 0}, {"65535", 65535}, {"4294967297", 1},
    };
    for (const auto& [in, v] : cases) EXPECT_EQ(atoiLike(in), v) << in;
}

}  // namespace
}  // namespace zalvex::support

#include "support/permute.h"

namespace zalvex::support {
namespace {

TEST(ApplyOrder, PutsEveryItemWhereTheOrderSays) {
    // Entry i names the old index of the item that ends up at i: {2, 0, 1} gives item2, item0,
    // item1. The last order mixes a cycle of three, a swap and an item that stays.
    const std::vector<std::vector<std::size_t>> orders = {
        {}, {0}, {1, 0}, {2, 0, 1}, {0, 1, 2, 3}, {3, 2, 1, 0}, {1, 2, 0, 4, 3, 5},
    };
    for (const auto& order : orders) {
        std::vector<std::string> items;
        for (std::size_t i = 0; i < order.size(); ++i) items.push_back("item" + std::to_string(i));
        // Built before applyOrder runs, as that call changes items itself.
        std::vector<std::string> expected;
        for (std::size_t i : order) expected.push_back(items[i]);
        applyOrder(items, order);
        EXPECT_EQ(items, expected);
    }
}

// Keys alike in a long start (16, 24, 64 bytes and more, in either case)
// order as their whole texts do, equal ones in list order.
TEST(OrderByText, KeysAlikeInALongStartOrderAsTheirWholeTexts) {
    std::vector<std::string> keys;
    for (std::size_t common : {0, 15, 16, 23, 24, 40, 63, 64, 65, 200})
        for (const char* tail : {"", "a", "B", "b", "A", "ab", "a "})
            for (char c : {'x', 'X'}) keys.push_back(std::string(common, c) + tail);
    std::mt19937 rnd(5);
    std::shuffle(keys.begin(), keys.end(), rnd);
    std::vector<std::size_t> expected(keys.size());
    std::iota(expected.begin(), expected.end(), std::size_t {0});
    std::stable_sort(expected.begin(), expected.end(),
                     [&](std::size_t a, std::size_t b) { return compareNoCase(keys[a], keys[b]) < 0; });
    const ItemOrder order = orderByText(keys.size(), [&](std::size_t i) { return std::string_view(keys[i]); });
    EXPECT_EQ(std::vector<std::size_t>(order.begin(), order.end()), expected);
}

}  // namespace
}  // namespace zalvex::support
