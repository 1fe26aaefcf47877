// ZALVEX.CFG: finding and reading the file.
//
// Each physical line is one line, however long; ';' starts a comment; tabs
// count as blanks. "[FrontDoor]", "[RemoteAccess]" and "[TAGlist]" open
// sections; the lines before the first header are global and set all twelve
// target slots. The first error ends the reading.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "platform/env.h"
#include "support/status.h"

namespace zalvex::config {

// Notes about a FORMAT text (the template's own reading of it).
using FormatCheck = std::function<std::vector<std::string>(std::string_view format)>;

// Finds the file (args[1] if given, else cfg.configFileName; as named, then
// systemPath + name) and applies every line to cfg; cfg.notes gets a line for
// each value read otherwise than written (numbers without digits or out of
// their range, and what checkFormat says of a FORMAT). What can go wrong:
//   OpenFailed, ReadFailed  the file name as given
//   ConfigError             "Error: <message>, line: <n>\r\n", the whole text
//   OutOfMemory             a KEEP, ORDER or AREA entry could not be stored
support::Status readConfiguration(Configuration& cfg, platform::Env& env, const std::vector<std::string>& args,
                                  const std::string& systemPath, const FormatCheck& checkFormat = {});

}  // namespace zalvex::config
