// Stable orders of many items by one key, for the lists a run sorts: the
// items stay where they are while the order is found, and applyOrder
// (permute.h) moves each once afterwards.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/large_allocator.h"
#include "support/text.h"

namespace zalvex::support {

// Position i names the item that goes there.
using ItemOrder = LargeVector<std::size_t>;

// Eight bytes of a text from `from` on, with 'A'-'Z' folded, as one number
// whose order is theirs (the first byte highest), padded with zero bytes.
inline std::uint64_t foldedPrefix(std::string_view text, std::size_t from) {
    std::uint64_t x = 0;
    for (std::size_t i = from; i < from + 8; ++i)
        x = x << 8 | (i < text.size() ? static_cast<unsigned char>(foldChar(text[i])) : 0u);
    return x;
}

// The order by a text key as compareNoCase orders them, ascending, equal keys
// in their list order. The first 24 bytes folded decide wherever they differ
// (kept beside each item, so that most comparisons never reach the texts,
// which lie far apart), and only ties compare the whole texts. Position i of
// the result names the item that goes there.
template <typename KeyOf>
ItemOrder orderByText(std::size_t count, KeyOf keyOf) {
    struct Item {
        std::uint64_t high, low, third;
        const char* text;
        std::uint32_t size, index;
    };
    LargeVector<Item> items(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view key = keyOf(i);
        items[i] = {foldedPrefix(key, 0), foldedPrefix(key, 8), foldedPrefix(key, 16), key.data(),
                    static_cast<std::uint32_t>(key.size()), static_cast<std::uint32_t>(i)};
    }
    auto before = [](const Item& a, const Item& b) {
        if (a.high != b.high) return a.high < b.high;
        if (a.low != b.low) return a.low < b.low;
        if (a.third != b.third) return a.third < b.third;
        if (int c = compareNoCase({a.text, a.size}, {b.text, b.size}); c != 0) return c < 0;
        return a.index < b.index;
    };
    // A list in key order already (by name, as the index gives the areas) stays.
    if (!std::is_sorted(items.begin(), items.end(), before)) std::sort(items.begin(), items.end(), before);
    ItemOrder order(count);
    std::ranges::transform(items, order.begin(), &Item::index);
    return order;
}

// The order by a byte key, ascending, equal keys in their list order: a
// counting sort.
template <typename ByteOf>
ItemOrder orderByByte(std::size_t count, ByteOf byteOf) {
    std::array<std::size_t, 257> start {};
    for (std::size_t i = 0; i < count; ++i) ++start[static_cast<std::size_t>(byteOf(i)) + 1];
    for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    ItemOrder order(count);
    for (std::size_t i = 0; i < count; ++i) order[start[static_cast<std::size_t>(byteOf(i))]++] = i;
    return order;
}

}  // namespace zalvex::support
