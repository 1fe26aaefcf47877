// A whole mail-system tree in a temporary directory, laid out as a DOS drive
// C: (ZALVEX_DRIVE_C points at it): C:\FD\ holds SETUP.FD, ECHOMAIL.RV and
// the area database; the program runs in a working directory of its own.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/system_files.h"

namespace zalvex::kit {

class MailTree {
public:
    MailTree();

    TempDir dir;
    SetupFields setup;
    EchomailFields echomail;
    std::vector<AreaFields> areas;
    AreaDatabaseOptions databaseOptions;
    std::string config;                          // ZALVEX.CFG in the working directory, when not empty
    std::map<std::string, std::string> env;      // the child's whole environment
    std::string argv0 = "C:\\UTIL\\ZALVEX.EXE";  // so the default lists go to C:\UTIL\ZALVEX.TAGn

    // Host path of a DOS path on drive C: ("FD\\FOLDER.FD" -> <dir>/c/FD/FOLDER.FD).
    std::string c(const std::string& dosRelative) const;
    std::string workDir() const { return dir / "work"; }

    // Writes SETUP.FD, ECHOMAIL.RV, AREAFILE.FD/FDX and ZALVEX.CFG.
    void write() const;
    // write(), then runs zalvex.
    RunResult run(const std::vector<std::string>& args = {}) const;
    // Runs without writing anything first.
    RunResult runAsIs(const std::vector<std::string>& args = {}) const;
    // How runAsIs runs zalvex here, for a test that starts the child itself.
    RunOptions options(const std::vector<std::string>& args = {}) const;
};

}  // namespace zalvex::kit
