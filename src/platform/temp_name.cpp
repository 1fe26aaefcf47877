#include "platform/temp_name.h"

namespace zalvex::platform {

namespace {

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kLetterCount = sizeof kLetters - 1;

bool isLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string tempNamePrefix(std::string_view base) {
    std::string prefix = ".";
    prefix += base;
    prefix += ".zalvex-";
    return prefix;
}

bool isTempNameOf(std::string_view entry, std::string_view base, bool ignoreCase) {
    const std::string prefix = tempNamePrefix(base);
    if (entry.size() != prefix.size() + kTempSuffixLength) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const bool same = ignoreCase ? lowerAscii(entry[i]) == lowerAscii(prefix[i]) : entry[i] == prefix[i];
        if (!same) return false;
    }
    for (std::size_t i = prefix.size(); i < entry.size(); ++i)
        if (!isLetterOrDigit(entry[i])) return false;
    return true;
}

TempNamer::TempNamer() : random_(std::random_device {}()) {}

std::string TempNamer::next(std::string_view base) {
    std::string name = tempNamePrefix(base);
    for (std::size_t i = 0; i < kTempSuffixLength; ++i) name += kLetters[random_() % kLetterCount];
    return name;
}

}  // namespace zalvex::platform
