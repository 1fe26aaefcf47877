// What every host shares: DOS path rules and the local time.
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace zalvex::platform {

// Uses kept as a stack: a name is pushed, ".." pops one if there is one. "\\FD\\..\\X\\" with '/'
// gives "X/": the leading slash yields an empty part that is skipped, FD is pushed and popped, and
// the closing slash is put back. The result has no leading separator.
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
    // A tail that resolves to nothing, such as "\\", stays empty instead of becoming a lone
    // separator.
    if (!rest.empty() && !tail.empty() && (tail.back() == '\\' || tail.back() == '/')) rest += separator;
    return rest;
}

DosDevice dosDeviceOf(std::string_view path) {
    // The last component, without its extension: DOS ignores both the
    // directory and the extension of a device name.
    const std::size_t slash = path.find_last_of("\\/:");
    std::string_view name = path;
    // The colon of "C:" sits at index 1 and is left as a drive; that of "NUL:" sits at 3, so the
    // name before it is looked at again.
    if (slash != std::string_view::npos) {
        // "NUL:" and "C:\\X\\NUL:" name the device too.
        if (slash + 1 == path.size() && path[slash] == ':' && slash > 1) return dosDeviceOf(path.substr(0, slash));
        name = path.substr(slash + 1);
    }
    // Cuts at the first dot, so "nul.tar.gz" is NUL; "CON .TXT" loses its space next.
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name.size() < 3 || name.size() > 4) return DosDevice::None;
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper == "NUL") return DosDevice::Null;
    if (upper == "CON") return DosDevice::Console;
    if (upper == "PRN" || upper == "LPT1" || upper == "LPT2" || upper == "LPT3") return DosDevice::Printer;
    if (upper == "AUX" || upper == "COM1" || upper == "COM2" || upper == "COM3" || upper == "COM4")
        return DosDevice::SerialPort;
    return DosDevice::None;
}

LocalTime localTimeOf(const std::tm& tm) {
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 become January 2024.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace zalvex::platform
