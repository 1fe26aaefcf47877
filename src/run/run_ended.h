// Ending the run: one exception that runProgram turns into the exit code, so
// files are closed and temporary files removed on every path.
#pragma once

#include "support/status.h"

namespace zalvex::run {

// Where the run was when it ended: reading the system files (SETUP.FD,
// ECHOMAIL.RV, CONFIG.RA), or storing entries (the configuration, the
// targets' files, the area pass, the writers), where memory that ran out is
// answered with 254.
enum class RunStage { SystemFiles, Storing };

// The one choice of the exit code for a run that failed with `status`: 254
// for memory that ran out while storing, 255 for every other failure.
int exitCodeFor(const support::Status& status, RunStage stage);

struct RunEnded {
    int code;
};

}  // namespace zalvex::run
