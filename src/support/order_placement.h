// ORDER placement, one for FOLDER.FD and the area lists.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/text.h"

namespace zalvex::support {

// For each name of the ORDER list in its order, the first entry (in list
// order) whose name equals it with each character folded by `fold` (for
// FOLDER.FD's names, which may be paths, foldPathChar) and that no earlier
// name took; a name without such an entry places nothing. `nameOf(i)` gives
// the name of entry i. Returns the entries placed, in the order they are
// written. Only entry names whose length and last character some ORDER name
// shares are folded and looked up.
template <typename NameOf>
std::vector<std::size_t> placeByOrder(const std::vector<std::string>& orderNames, std::size_t entryCount,
                                      NameOf nameOf, char (*fold)(char) = foldChar) {
    struct Matches {
        std::vector<std::size_t> positions;
        std::size_t next = 0;
    };
    std::vector<std::string> folded;
    folded.reserve(orderNames.size());
    std::size_t longest = 0;
    for (const auto& name : orderNames) {
        std::string key(name);
        for (char& c : key) c = fold(c);
        longest = std::max(longest, key.size());
        folded.push_back(std::move(key));
    }
    std::unordered_map<std::string_view, Matches> byName;
    std::vector<bool> candidates((longest + 1) * 256);
    // A name's length and folded last character (folding twice changes nothing).
    auto mark = [fold](std::string_view name) {
        return name.empty() ? 0 : name.size() * 256 + static_cast<unsigned char>(fold(name.back()));
    };
    for (const auto& key : folded) {
        byName.try_emplace(key);
        candidates[mark(key)] = true;
    }
    std::string key;
    for (std::size_t i = 0; i < entryCount; ++i) {
        const std::string_view name = nameOf(i);
        if (name.size() > longest || !candidates[mark(name)]) continue;
        key.assign(name);
        for (char& c : key) c = fold(c);
        if (auto it = byName.find(key); it != byName.end()) it->second.positions.push_back(i);
    }
    std::vector<std::size_t> placed;
    for (const auto& name : folded) {
        Matches& m = byName.find(name)->second;
        if (m.next == m.positions.size()) continue;
        placed.push_back(m.positions[m.next++]);
    }
    return placed;
}

}  // namespace zalvex::support
