// Small pieces shared by the whole-run tests: the console frame of a run,
// log texts with their time stamps masked, and area records to build trees.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kit/system_files.h"
#include "run/run_state.h"

namespace zalvex::kit {

// The banner every run prints first.
inline const std::string kBanner = run::kBanner;
// The last line of a run that ended ok, after its empty line.
inline const std::string kEnd = "\r\nProgram ended ok\r\n";

// The console of a completed run: banner, messages, empty line, statistics, end.
std::string completed(const std::string& messages, const std::string& statistics);

// A log with its time stamps replaced by "hh:mm:ss" and its header dates by "DATE".
std::string maskTimes(const std::string& log);

// The masked log of one run: header, then each line with its time stamp.
std::string logOf(const std::vector<std::string>& lines);

// The last line of the console, with its line end if it has one.
std::string lastLine(const std::string& out);

// Every regular file below `root` but those named `except` (the log, which
// records a failure), by path, with its bytes; files reached through a link
// only when `throughLinks`.
std::map<std::string, std::string> filesBelow(const std::string& root, const std::string& except,
                                              bool throughLinks);

// A board area (messages kept in the board base on `board`).
AreaFields boardArea(const std::string& name, std::uint8_t board, const std::string& comment, char group = 'A');

// A directory area (messages kept as files in `path`).
AreaFields dirArea(const std::string& name, const std::string& path, const std::string& comment, char group = 'A');

}  // namespace zalvex::kit
