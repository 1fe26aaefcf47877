#include "platform/temp_name.h"

#include <algorithm>

namespace zalvex::platform {

namespace {

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kLetterCount = sizeof kLetters - 1;

bool isLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string tempNamePrefix(std::string_view base) { return std::string(".").append(base).append(".zalvex-"); }

bool isTempNameOf(std::string_view entry, std::string_view base, bool ignoreCase) {
    const std::string prefix = tempNamePrefix(base);
    auto same = [ignoreCase](char a, char b) { return ignoreCase ? lowerAscii(a) == lowerAscii(b) : a == b; };
    return entry.size() == prefix.size() + kTempSuffixLength &&
           std::ranges::equal(prefix, entry.substr(0, prefix.size()), same) &&
           std::ranges::all_of(entry.substr(prefix.size()), isLetterOrDigit);
}

TempNamer::TempNamer() : random_(std::random_device {}()) {}

std::string TempNamer::next(std::string_view base) {
    std::string name = tempNamePrefix(base);
    for (std::size_t i = 0; i < kTempSuffixLength; ++i) name += kLetters[random_() % kLetterCount];
    return name;
}

}  // namespace zalvex::platform
