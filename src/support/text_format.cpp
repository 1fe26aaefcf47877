#include "support/text_format.h"

#include <cstdio>
#include <vector>

#include "platform/env.h"

namespace zalvex::support {

std::string errorText(int errorNumber) {
    namespace doserr = platform::doserr;
    switch (errorNumber) {
        case doserr::NoSuchFile: return "No such file or directory";
        case doserr::TooManyOpenFiles: return "Too many open files";
        case doserr::AccessDenied: return "Access denied";
        case doserr::BadFileNumber: return "Bad file number";
        case doserr::NotEnoughMemory: return "Not enough memory";
        case doserr::InvalidFunction: return "Invalid function number";
        case doserr::FileExists: return "File already exists";
        case doserr::CantExecute: return "Can't execute";
        default: return formatText("Error %d", errorNumber);
    }
}

std::string formatTextV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    return std::string(big.data(), static_cast<std::size_t>(n));
}

std::string formatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = formatTextV(format, args);
    va_end(args);
    return s;
}

}  // namespace zalvex::support
