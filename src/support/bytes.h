// Little-endian access to raw record bytes, and bounded texts inside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zalvex::support {

inline std::uint16_t u16At(const std::uint8_t* p, std::size_t off) {
    return static_cast<std::uint16_t>(p[off] | (p[off + 1] << 8));
}
inline std::uint32_t u32At(const std::uint8_t* p, std::size_t off) {
    return static_cast<std::uint32_t>(p[off]) | (static_cast<std::uint32_t>(p[off + 1]) << 8) |
           (static_cast<std::uint32_t>(p[off + 2]) << 16) | (static_cast<std::uint32_t>(p[off + 3]) << 24);
}
inline std::int32_t s32At(const std::uint8_t* p, std::size_t off) { return static_cast<std::int32_t>(u32At(p, off)); }

inline void setU16At(std::uint8_t* p, std::size_t off, std::uint16_t v) {
    p[off] = static_cast<std::uint8_t>(v);
    p[off + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void setU32At(std::uint8_t* p, std::size_t off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A NUL-terminated text in a field of `width` bytes; a field without a NUL
// ends at the field's end. The view reads the field itself.
inline std::string_view textViewAt(const std::uint8_t* p, std::size_t off, std::size_t width) {
    const auto* start = reinterpret_cast<const char*>(p + off);
    const void* nul = std::memchr(start, 0, width);
    return {start, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - start) : width};
}
inline std::string textAt(const std::uint8_t* p, std::size_t off, std::size_t width) {
    return std::string(textViewAt(p, off, width));
}

// Stores a text cut to width - 1 characters, zero bytes after it to the
// field's end.
inline void setTextAt(std::uint8_t* p, std::size_t off, std::size_t width, std::string_view text) {
    std::size_t len = text.size() < width ? text.size() : width - 1;
    std::memset(p + off, 0, width);
    std::memcpy(p + off, text.data(), len);
}

}  // namespace zalvex::support
