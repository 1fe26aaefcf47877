// ZALVEX.CFG: finding and reading the file.
//
// Each physical line is one line, however long; ';' starts a comment; tabs
// count as blanks. "[FrontDoor]", "[RemoteAccess]" and "[TAGlist]" open
// sections; the lines before the first header are global and set all twelve
// target slots. The first error ends the reading.
#pragma once

#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/env.h"
#include "support/status.h"

namespace zalvex::config {

// Finds the file (args[1] if given, else cfg.configFileName; as named, then
// systemPath + name) and applies every line to cfg. What can go wrong:
//   OpenFailed, ReadFailed  the file name as given
//   ConfigError             "Error: <message>, line: <n>\r\n", the whole text
//   OutOfMemory             a KEEP, ORDER or AREA entry could not be stored
support::Status readConfiguration(Configuration& cfg, platform::Env& env, const std::vector<std::string>& args,
                                  const std::string& systemPath);

}  // namespace zalvex::config
