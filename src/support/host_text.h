// Texts as the host shows them: code page 437 in UTF-8 for a terminal that
// reads UTF-8, and numbers of the file formats in the form the docs use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zalvex::support {

// Bytes 128-255 as the characters of code page 437 in UTF-8; bytes 0-127
// (CR, LF, the bell and every other control byte among them) as they are.
std::string cp437ToUtf8(std::string_view text);
// The same for one byte, appended to `out`.
void appendCp437AsUtf8(std::string& out, unsigned char byte);

// A revision word as "0x0250".
std::string hexWord(std::uint16_t value);

}  // namespace zalvex::support
