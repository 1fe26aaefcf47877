#include "frontdoor/folded_index.h"

#include <cstring>

namespace zalvex::frontdoor {

namespace {

// Eight bytes at a time: the bytes 'A'-'Z' get their 0x20 bit.
std::uint64_t foldWord(std::uint64_t x) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const std::uint64_t low = x & kLow7;
    const std::uint64_t atLeastA = low + 0x3F3F3F3F3F3F3F3FULL;  // bit 7 set where the byte is >= 'A'
    const std::uint64_t pastZ = low + 0x2525252525252525ULL;     // bit 7 set where the byte is > 'Z'
    const std::uint64_t upper = atLeastA & ~pastZ & ~x & kHigh;
    return x | (upper >> 2);
}

std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
    h ^= word;
    h *= 0x9E3779B97F4A7C15ULL;
    return h ^ (h >> 29);
}

}  // namespace

std::uint32_t foldedHash(std::string_view text) {
    std::uint64_t h = text.size();
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        h = mix(h, foldWord(word));
    }
    if (i < text.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, text.size() - i);
        h = mix(h, foldWord(word));
    }
    h *= 0xBF58476D1CE4E5B9ULL;
    return static_cast<std::uint32_t>(h >> 32);
}

void FoldedIndex::reserve(std::size_t count) {
    if (count * 2 > slots_.size()) grow(count * 2);
}

void FoldedIndex::grow(std::size_t slots) {
    std::size_t size = 16;
    while (size < slots) size *= 2;
    std::vector<Slot> old(size);
    old.swap(slots_);
    for (const Slot& s : old) {
        if (s.number == kEmpty) continue;
        std::size_t at = s.hash & mask();
        while (slots_[at].number != kEmpty) at = (at + 1) & mask();
        slots_[at] = s;
    }
}

}  // namespace zalvex::frontdoor
