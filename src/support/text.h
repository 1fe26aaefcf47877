// Text and checksum helpers: CRC-32, code page 437 case tables, counted
// strings, directory joining and ASCII case-insensitive comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zalvex::support {

// Reflected CRC-32 (polynomial 0xEDB88320) without the final inversion.
std::uint32_t crc32Update(std::uint32_t crc, std::size_t length, const std::uint8_t* data);

// Case mapping of code page 437.
std::uint8_t charUpper(std::uint8_t c);
std::uint8_t charLower(std::uint8_t c);
std::string& strUpper(std::string& text);
std::string upperCopy(std::string_view text);

// The 256-byte tables; lower is derived from upper (first x != c with
// upper[x] == c).
const std::uint8_t* upperTable();
const std::uint8_t* lowerTable();

// A counted string: field[0] is the length byte, the characters follow. The
// length is clamped to the field, so a damaged length never reads past it.
std::string fromCounted(std::span<const std::uint8_t> field);

// Appends a backslash unless the text ends in '\' or '/'. An empty text stays
// empty, so joining it with a name gives the bare name.
std::string& addBackslash(std::string& dir);
std::string withBackslash(std::string dir);

// A byte with 'A'-'Z' folded to 'a'-'z', every other byte as it is.
inline char foldChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
// Compares with 'A'-'Z' taken as 'a'-'z', all other bytes as unsigned values.
int compareNoCase(std::string_view a, std::string_view b);
inline bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && compareNoCase(a, b) == 0;
}
// A byte of a DOS path as paths compare: 'A'-'Z' as 'a'-'z', '/' as '\'.
inline char foldPathChar(char c) { return c == '/' ? '\\' : foldChar(c); }
// Whether two DOS paths (or names) are the same: without regard to case, and
// with '/' and '\' one separator.
bool equalPathNoCase(std::string_view a, std::string_view b);
// Removes trailing blanks and tabs; trims both ends.
std::string& trimRight(std::string& text);
std::string trimBoth(std::string_view text);

// Reads a decimal number as C's atoi does: leading blanks and tabs, an
// optional sign, digits up to the first other character; no digits give 0.
long atoiLike(std::string_view text);

}  // namespace zalvex::support
