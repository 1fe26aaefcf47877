// Texts made from a format: printf-style formatting into a string, and the
// text of a DOS error number, as the messages show them.
#pragma once

#include <cstdarg>
#include <string>

namespace zalvex::support {

// The text of a DOS error number; "Error %d" for any other.
std::string errorText(int errorNumber);

// The formats are C99's everywhere: on mingw-w64 the C99 printf, not msvcrt's,
// does the formatting (__USE_MINGW_ANSI_STDIO).
#ifdef __MINGW32__
#define ZALVEX_PRINTF_FORMAT gnu_printf
#else
#define ZALVEX_PRINTF_FORMAT printf
#endif

// printf-style formatting into a string of any length.
std::string formatText(const char* format, ...) __attribute__((format(ZALVEX_PRINTF_FORMAT, 1, 2)));
std::string formatTextV(const char* format, va_list args);

}  // namespace zalvex::support
