#include <gtest/gtest.h>

#include "support/host_text.h"

namespace zalvex::support {
namespace {

// Code page 437's upper half as it is printed, sixteen characters a row
// (0xFF is the no-break space).
const char* const kUpperHalf[8] = {
    "ÇüéâäàåçêëèïîìÄÅ", "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ", "áíóúñÑªº¿⌐¬½¼¡«»", "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧", "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀", "αßΓπΣσµτΦΘΩδ∞φε∩", "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",
};

// The next UTF-8 character of `text` from `at`.
std::string nextCharacter(const std::string& text, std::size_t& at) {
    std::size_t n = 1;
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead >= 0xF0) n = 4;
    else if (lead >= 0xE0) n = 3;
    else if (lead >= 0xC0) n = 2;
    std::string c = text.substr(at, n);
    at += n;
    return c;
}

TEST(HostText, EveryByteOfCodePage437BecomesItsCharacterInUtf8) {
    std::string table;
    for (const char* row : kUpperHalf) table += row;
    std::size_t at = 0;
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string byte(1, static_cast<char>(b));
        // CR, LF, the bell and every other byte below 128 stay as they are.
        const std::string want = b < 128 ? byte : nextCharacter(table, at);
        EXPECT_EQ(cp437ToUtf8(byte), want);
    }
    EXPECT_EQ(at, table.size());
    EXPECT_EQ(cp437ToUtf8("BBS s\x94" "ftware\r\n\a"), "BBS söftware\r\n\a");
    EXPECT_EQ(cp437ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(HostText, RevisionWordsHaveFourHexDigits) {
    EXPECT_EQ(hexWord(0x0120), "0x0120");
    EXPECT_EQ(hexWord(0xFFFF), "0xFFFF");
    EXPECT_EQ(hexWord(0), "0x0000");
}

}  // namespace
}  // namespace zalvex::support
