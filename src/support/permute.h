// Puts a vector into a new order in place: afterwards position i holds what
// was at order[i]. No second copy of the items is made, which matters for
// large lists (every fresh page costs a fault).
#pragma once

#include <cassert>
#include <cstddef>
#include <utility>
#ifndef NDEBUG
#include <vector>
#endif

namespace zalvex::support {

#ifndef NDEBUG
// Every position 0..n-1 once.
template <typename Order>
bool isPermutation(const Order& order) {
    std::vector<bool> seen(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::size_t at = order[i];
        if (at >= order.size() || seen[at]) return false;
        seen[at] = true;
    }
    return true;
}
#endif

template <typename Items, typename Order>
void applyOrder(Items& items, Order order) {
    assert(order.size() == items.size() && isPermutation(order));
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) continue;
        // Follow the cycle through start, moving each item into place.
        auto held = std::move(items[start]);
        std::size_t at = start;
        while (order[at] != start) {
            std::size_t from = order[at];
            items[at] = std::move(items[from]);
            order[at] = at;
            at = from;
        }
        items[at] = std::move(held);
        order[at] = at;
    }
}

}  // namespace zalvex::support
