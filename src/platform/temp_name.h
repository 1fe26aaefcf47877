// Names of the temporary files beside a target, for every host: "." + the
// target's name + ".zalvex-" and six letters or digits. A later run knows
// its own leftovers by this pattern alone.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace zalvex::platform {

inline constexpr std::size_t kTempSuffixLength = 6;

// "." + base + ".zalvex-": what every temporary name of `base` starts with.
std::string tempNamePrefix(std::string_view base);

// Whether `entry` (a name in a directory) is a temporary name of `base`;
// `ignoreCase` for the prefix where the file system ignores case.
bool isTempNameOf(std::string_view entry, std::string_view base, bool ignoreCase = false);

// Makes new temporary names; each call gives another suffix.
class TempNamer {
public:
    TempNamer();
    std::string next(std::string_view base);

private:
    std::mt19937 random_;
};

}  // namespace zalvex::platform
