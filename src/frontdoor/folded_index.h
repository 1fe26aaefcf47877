// A hash index over DOS paths and names compared with 'A'-'Z' taken as 'a'-'z'
// and '/' as '\' (as support::equalPathNoCase does): open addressing, no copy
// of the keys. The keys stay with their owner; the index holds each key's
// number and hash and asks the owner for the text when two hashes agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include "support/large_allocator.h"
#include "support/text.h"

namespace zalvex::frontdoor {

// The hash of a text with 'A'-'Z' folded to 'a'-'z' and '/' to '\'; every
// other byte as it is.
std::uint32_t foldedHash(std::string_view text);

class FoldedIndex {
public:
    bool empty() const { return count_ == 0; }
    void clear() {
        support::LargeVector<Slot>().swap(slots_);
        count_ = 0;
    }
    // Room for `count` keys without growing.
    void reserve(std::size_t count) {
        if (count * 2 > slots_.size()) grow(count * 2);
    }

    // The number of the key equal to `text` as paths compare, if any.
    // keyOf(number) gives the key's text.
    template <typename KeyOf>
    std::optional<std::uint32_t> find(std::string_view text, KeyOf keyOf) const {
        if (count_ == 0) return std::nullopt;
        const Slot& s = slots_[slotOf(text, foldedHash(text), keyOf)];
        if (s.number == kEmpty) return std::nullopt;
        return s.number;
    }

    // Adds key `number` with the text `text` unless an equal key is there
    // already: the first key of a text stays. True if it was added.
    template <typename KeyOf>
    bool insertFirst(std::uint32_t number, std::string_view text, KeyOf keyOf) {
        reserve(count_ + 1);
        const std::uint32_t hash = foldedHash(text);
        const std::size_t at = slotOf(text, hash, keyOf);
        if (slots_[at].number != kEmpty) return false;
        slots_[at] = {number, hash};
        ++count_;
        return true;
    }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
    struct Slot {
        std::uint32_t number = kEmpty;
        std::uint32_t hash = 0;
    };
    std::size_t mask() const { return slots_.size() - 1; }
    // The slot of the key equal to `text`, else the empty slot where it would go.
    template <typename KeyOf>
    std::size_t slotOf(std::string_view text, std::uint32_t hash, KeyOf keyOf) const {
        std::size_t at = hash & mask();
        for (; slots_[at].number != kEmpty; at = (at + 1) & mask())
            if (slots_[at].hash == hash && support::equalPathNoCase(keyOf(slots_[at].number), text)) break;
        return at;
    }
    // At least `slots` slots, a power of two; the keys are placed again.
    void grow(std::size_t slots);

    support::LargeVector<Slot> slots_;
    std::size_t count_ = 0;
};

}  // namespace zalvex::frontdoor
