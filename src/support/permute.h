// Puts a vector into a new order in place: afterwards position i holds what
// was at order[i]. No second copy of the items is made, which matters for
// large lists (every fresh page costs a fault).
#pragma once

#include <cstddef>
#include <utility>

namespace zalvex::support {

template <typename Items, typename Order>
void applyOrder(Items& items, Order order) {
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
