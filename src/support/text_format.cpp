/*
 * Builds message texts by formatting twice: the first pass only measures, the second writes into a
 * string of exactly that size. The variadic form wraps the va_list one, and the error texts fall
 * back on it for numbers without a text of their own.
 */
#include "support/text_format.h"

#include <cstdio>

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
    // Each pass uses up its argument list, so the measuring one works on a copy.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A format that cannot be converted gives an empty text.
    if (n < 0) return {};
    std::string text(static_cast<std::size_t>(n), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);  // its NUL over the string's own
    return text;
}

std::string formatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = formatTextV(format, args);
    va_end(args);
    return s;
}

}  // namespace zalvex::support
