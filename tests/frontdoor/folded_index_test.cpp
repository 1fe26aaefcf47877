// The case-folded index: texts match as support::equalNoCase has them (only
// 'A'-'Z' fold), the first key of a text stays, and growing keeps every key.
#include "frontdoor/folded_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/kit.h"

namespace zalvex::frontdoor {
namespace {

// Texts that count as equal must hash alike, or a lookup would start from another hash and miss
// the stored key. The text is 19 bytes long, so the loop bound reaches its last byte.
TEST(FoldedHash, AgreesForTextsThatDifferOnlyInCase) {
    // Every byte value at every place of two eight-byte words and a tail.
    for (std::size_t at = 0; at < 19; ++at) {
        for (int b = 0; b < 256; ++b) {
            std::string text = "C:\\MSG\\Echo.Area\\x\\";
            text[at] = static_cast<char>(b);
            EXPECT_EQ(foldedHash(text), foldedHash(kit::foldCase(text))) << at << " " << b;
        }
    }
}

TEST(FoldedIndex, FindsWhatEqualNoCaseFinds) {
    // '@' sits just before 'A' and "[\]^" just after 'Z'. A fold that merely set bit 0x20 would
    // turn them into "`{|}~", so that text is looked up below and must not be found. The same goes
    // for the bytes above 0x7F.
    const std::vector<std::string> keys = {"C:\\MSG\\ONE\\", "c:\\msg\\two\\", "@[\\]^", "\x8E\x99\x9A", "", "A"};
    FoldedIndex index;
    // The index asks for a key's text by number. The returned views point into keys, which must
    // outlive the calls.
    auto keyOf = [&keys](std::uint32_t n) { return std::string_view(keys[n]); };
    for (std::size_t n = 0; n < keys.size(); ++n)
        EXPECT_TRUE(index.insertFirst(static_cast<std::uint32_t>(n), keys[n], keyOf));

    struct Case {
        std::string text;
        int found;  // -1: none
    } cases[] = {
        {"c:\\msg\\one\\", 0}, {"C:\\Msg\\Two\\", 1}, {"C:\\MSG\\ONE", -1}, {"C:\\MSG\\ONE\\\\", -1},
        {"@[\\]^", 2},     {"`{|}~", -1},         {"\x8E\x99\x9A", 3}, {"\x84\x94\x81", -1},
        {"", 4},               {"a", 5},              {"b", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto found = index.find(c.text, keyOf);
        if (c.found < 0) {
            EXPECT_FALSE(found);
        } else {
            ASSERT_TRUE(found);
            EXPECT_EQ(*found, static_cast<std::uint32_t>(c.found));
        }
    }
}

TEST(FoldedIndex, FirstKeyOfATextStaysThroughGrowth) {
    std::vector<std::string> keys;
    // Keys n and n + 1000 differ only in case, so the second thousand must all be refused.
    for (int i = 0; i < 1000; ++i) keys.push_back("C:\\MSG\\AREA" + std::to_string(i) + "\\");
    for (int i = 0; i < 1000; ++i) keys.push_back("c:\\msg\\area" + std::to_string(i) + "\\");
    auto keyOf = [&keys](std::uint32_t n) { return std::string_view(keys[n]); };
    FoldedIndex index;
    for (std::size_t n = 0; n < keys.size(); ++n)
        EXPECT_EQ(index.insertFirst(static_cast<std::uint32_t>(n), keys[n], keyOf), n < 1000);
    // Looking up the second spelling must give the number of the first, n and not n + 1000.
    for (std::uint32_t n = 0; n < 1000; ++n) EXPECT_EQ(index.find(keys[n + 1000], keyOf), n);
    // The numbers end at 999, so this text was not inserted.
    EXPECT_FALSE(index.find("c:\\msg\\area1000\\", keyOf));
    index.clear();
    EXPECT_TRUE(index.empty());
    EXPECT_FALSE(index.find(keys[0], keyOf));
}

}  // namespace
}  // namespace zalvex::frontdoor
