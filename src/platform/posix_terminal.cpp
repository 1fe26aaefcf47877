#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <string_view>

#include "platform/console_streams.h"

namespace zalvex::platform {

namespace {

bool isUtf8Name(std::string_view codeset) {
    return codeset.size() == 5 ? ::strncasecmp(codeset.data(), "UTF-8", 5) == 0
                               : codeset.size() == 4 && ::strncasecmp(codeset.data(), "UTF8", 4) == 0;
}

// The character set a locale's name gives (`de_DE.UTF-8@euro`: UTF-8), for a
// locale this system has not installed; the terminal still reads it.
bool namesUtf8() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = ::getenv(variable);
        if (value == nullptr || *value == '\0') continue;
        std::string_view name(value);
        const auto dot = name.find('.');
        if (dot == std::string_view::npos) return false;
        name.remove_prefix(dot + 1);
        return isUtf8Name(name.substr(0, name.find('@')));
    }
    return false;
}

}  // namespace

bool showsUtf8(int fd) {
    if (::isatty(fd) != 1) return false;
    // The environment's locale, looked at without making it the process's.
    locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) return namesUtf8();
    const char* codeset = ::nl_langinfo_l(CODESET, locale);
    const bool utf8 = codeset != nullptr && isUtf8Name(codeset);
    ::freelocale(locale);
    return utf8;
}

}  // namespace zalvex::platform
