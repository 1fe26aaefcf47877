/*
 * Builds the exact text a whole run should print or log, and brings real output into the same
 * form. A real log put through maskTimes can be compared with what logOf builds from bare lines,
 * so both must spell the masked stamp and header alike. The area builders set only the fields they
 * are given and leave the rest at their defaults.
 */
#include "kit/e2e_helpers.h"

#include <filesystem>
#include <regex>

#include "kit/kit.h"

namespace zalvex::kit {

std::string completed(const std::string& messages, const std::string& statistics) {
    return kBanner + messages + "\r\n" + statistics + kEnd;
}

std::string lastLine(const std::string& out) {
    // For "a\r\nb\r\n" end is 4, the search back from 3 finds the line feed at 2, and "b\r\n" is
    // returned.
    const std::size_t end = out.ends_with("\r\n") ? out.size() - 2 : out.size();
    const auto start = out.rfind('\n', end == 0 ? 0 : end - 1);
    return out.substr(start == std::string::npos ? 0 : start + 1);
}

std::map<std::string, std::string> filesBelow(const std::string& root, const std::string& except,
                                              bool throughLinks) {
    std::map<std::string, std::string> all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        // is_regular_file follows a link to its target, so links need a test of their own.
        if (!e.is_regular_file() || (!throughLinks && e.is_symlink())) continue;
        if (e.path().filename() == except) continue;
        all[e.path().string()] = readFile(e.path().string());
    }
    return all;
}

std::string maskTimes(const std::string& log) {
    static const std::regex stamp("/ [ 0-9][0-9]:[0-9][0-9]:[0-9][0-9]  ");
    static const std::regex header(
        "----------  (Sun|Mon|Tue|Wed|Thu|Fri|Sat) [0-9][0-9] [A-Z][a-z][a-z] [0-9][0-9], ZALVEX");
    std::string s = std::regex_replace(log, stamp, "/ hh:mm:ss  ");
    return std::regex_replace(s, header, "----------  DATE, ZALVEX");
}

std::string logOf(const std::vector<std::string>& lines) {
    std::string s = "\r\n----------  DATE, ZALVEX\r\n";
    for (const auto& line : lines) s += "/ hh:mm:ss  " + line + "\r\n";
    return s;
}

AreaFields boardArea(const std::string& name, std::uint8_t board, const std::string& comment, char group) {
    AreaFields a;
    a.name = name;
    a.board = board;
    a.comment = comment;
    a.group = group;
    return a;
}

AreaFields dirArea(const std::string& name, const std::string& path, const std::string& comment, char group) {
    AreaFields a;
    a.name = name;
    a.path = path;
    a.comment = comment;
    a.group = group;
    return a;
}

}  // namespace zalvex::kit
