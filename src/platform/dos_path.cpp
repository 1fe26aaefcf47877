// What every host shares: DOS path rules and the local time.
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace zalvex::platform {

// Joins the parts of `tail` again, dropping empty and "." parts; ".." removes the part before it
// and does nothing at the root. With '/' as separator, "\A\..\B\.\C\" gives "B/C/".
std::string belowDrive(std::string_view tail, char separator) {
    std::vector<std::string_view> kept;
    for (std::size_t start = 0; start <= tail.size();) {
        std::size_t end = tail.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = tail.size();
        const std::string_view part = tail.substr(start, end - start);
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!part.empty() && part != ".") {
            kept.push_back(part);
        }
        start = end + 1;
    }
    std::string rest;
    for (const auto& part : kept) {
        if (!rest.empty()) rest += separator;
        rest += part;
    }
    // A closing separator survives only behind a remaining part: "A\..\" gives an empty text, not
    // a lone separator.
    if (!rest.empty() && !tail.empty() && (tail.back() == '\\' || tail.back() == '/')) rest += separator;
    return rest;
}

LocalTime localTimeOf(const std::tm& tm) {
    LocalTime lt;
    // std::tm counts years from 1900 and months from 0, so 95 and 0 become 1995 and 1.
    lt.year = tm.tm_year + 1900;
    lt.month = tm.tm_mon + 1;
    lt.day = tm.tm_mday;
    lt.hour = tm.tm_hour;
    lt.minute = tm.tm_min;
    lt.second = tm.tm_sec;
    return lt;
}

}  // namespace zalvex::platform
