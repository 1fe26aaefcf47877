/*
 * Byte-level text helpers, with the checksum and case mapping driven by lookup tables built at
 * compile time. Upper-casing goes through the code page 437 table, while the comparisons fold only
 * 'A' to 'Z', so accented letters that differ in case stay different there. The trimming,
 * counted-string and number helpers accept empty input and give an empty text or 0.
 */
#include "support/text.h"

#include <algorithm>
#include <array>
#include <compare>

namespace zalvex::support {

namespace {

constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table {};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        // Eight steps, one per bit, lowest first: 128 shifts down to 1 in seven, and the eighth
        // makes table[128] 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr auto kCrcTable = makeCrcTable();

struct CaseTables {
    std::uint8_t upper[256];
    std::uint8_t lower[256];

    constexpr CaseTables() : upper {}, lower {} {
        for (int c = 0; c < 256; ++c) upper[c] = static_cast<std::uint8_t>(c);
        for (int c = 'a'; c <= 'z'; ++c) upper[c] = static_cast<std::uint8_t>(c - 32);
        // Code page 437 lower-case letters that have an upper-case form.
        constexpr std::uint8_t pairs[][2] = {
            {0x87, 0x80},  // c cedilla
            {0x81, 0x9A},  // u umlaut
            {0x82, 0x90},  // e acute
            {0x84, 0x8E},  // a umlaut
            {0x86, 0x8F},  // a ring
            {0x91, 0x92},  // ae
            {0x94, 0x99},  // o umlaut
            {0xA4, 0xA5},  // n tilde
        };
        for (const auto& p : pairs) upper[p[0]] = p[1];
        // A byte that is no other byte's upper form keeps itself; 'A' (65) gets 97 because
        // upper[97] is 65.
        for (int c = 0; c < 256; ++c) lower[c] = static_cast<std::uint8_t>(c);
        // Downwards, so that the first x with upper[x] == c is kept.
        for (int x = 255; x >= 0; --x)
            if (upper[x] != x) lower[upper[x]] = static_cast<std::uint8_t>(x);
    }
};

constexpr CaseTables kCaseTables;

}  // namespace

std::uint32_t crc32Update(std::uint32_t crc, std::size_t length, const std::uint8_t* data) {
    // No start or end step is applied, so data can be summed in pieces by passing each result as
    // the next crc.
    for (std::size_t i = 0; i < length; ++i) crc = kCrcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

const std::uint8_t* upperTable() { return kCaseTables.upper; }
const std::uint8_t* lowerTable() { return kCaseTables.lower; }

std::uint8_t charUpper(std::uint8_t c) { return kCaseTables.upper[c]; }
std::uint8_t charLower(std::uint8_t c) { return kCaseTables.lower[c]; }

std::string& strUpper(std::string& text) {
    for (char& c : text) c = static_cast<char>(charUpper(static_cast<std::uint8_t>(c)));
    return text;
}

std::string upperCopy(std::string_view text) {
    std::string s(text);
    return strUpper(s);
}

std::string fromCounted(std::span<const std::uint8_t> field) {
    if (field.empty()) return {};
    // A field of 5 bytes whose length byte says 9 gives 4 characters.
    const std::size_t len = std::min<std::size_t>(field[0], field.size() - 1);
    return std::string(reinterpret_cast<const char*>(field.data() + 1), len);
}

std::string& addBackslash(std::string& dir) {
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return dir;
}

std::string withBackslash(std::string dir) { return addBackslash(dir); }

int compareNoCase(std::string_view a, std::string_view b) {
    // Folding to lower case puts '_' (95) before the letters, and a text that is a prefix of the
    // other sorts first.
    const auto c = std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(foldChar(x)) <=> static_cast<unsigned char>(foldChar(y));
    });
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool equalPathNoCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return foldPathChar(x) == foldPathChar(y); });
}

// For a text of only blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so everything is
// erased.
std::string& trimRight(std::string& text) { return text.erase(text.find_last_not_of(" \t") + 1); }

std::string trimBoth(std::string_view text) {
    // substr throws for a start past the end, so npos is brought down to the size.
    std::string s(text.substr(std::min(text.find_first_not_of(" \t"), text.size())));
    return trimRight(s);
}

long atoiLike(std::string_view text) {
    std::size_t i = std::min(text.find_first_not_of(" \t\n\r\v\f"), text.size());
    bool negative = false;
    // At most one sign is taken: "+-5" stops at the '-' and gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::uint32_t value = 0;  // wraps as a 32-bit int does
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
    // 4294967297 has wrapped to 1 here, and 4294967295 reads as -1.
    const long v = static_cast<std::int32_t>(value);
    return negative ? -v : v;
}

}  // namespace zalvex::support
