/*
 * Hashes text by its folded characters, eight at a time, and rebuilds the open-addressed slot
 * table at a larger size from the hashes its entries carry.
 */
#include "frontdoor/folded_index.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zalvex::frontdoor {

namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
    h ^= word;
    h *= 0x9E3779B97F4A7C15ULL;
    return h ^ (h >> 29);
}

}  // namespace

std::uint32_t foldedHash(std::string_view text) {
    // Seeding with the length keeps "a" apart from "a" plus a NUL, whose zero-padded words are
    // equal.
    std::uint64_t h = text.size();
    for (std::size_t i = 0; i < text.size(); i += 8) {
        char bytes[8] = {};
        const std::size_t n = std::min<std::size_t>(8, text.size() - i);
        for (std::size_t k = 0; k < n; ++k) bytes[k] = support::foldPathChar(text[i + k]);
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        h = mix(h, word);
    }
    h *= 0xBF58476D1CE4E5B9ULL;
    return static_cast<std::uint32_t>(h >> 32);
}

void FoldedIndex::grow(std::size_t slots) {
    // A power of two, at least 16: 17 gives 32.
    support::LargeVector<Slot> old(std::bit_ceil(std::max<std::size_t>(slots, 16)));
    old.swap(slots_);
    for (const Slot& s : old) {
        if (s.number == kEmpty) continue;
        // Probing stops only at an empty slot, so the new table must outsize its entries.
        std::size_t at = s.hash & mask();
        while (slots_[at].number != kEmpty) at = (at + 1) & mask();
        slots_[at] = s;
    }
}

}  // namespace zalvex::frontdoor
