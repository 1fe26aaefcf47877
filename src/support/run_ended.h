// Ending the run: one exception that main() turns into the exit code, so
// files are closed and temporary files removed on every path.
#pragma once

namespace zalvex::support {

struct RunEnded {
    int code;
};

[[noreturn]] inline void endRun(int code) { throw RunEnded{code}; }

}  // namespace zalvex::support
