// The mail system's log file, shared with its other programs. While it is
// open every message of printMessage/printStatus is appended as one line:
//
//   (empty line)
//   ----------  Tue 15 Dec 26, ZALVEX       header, once before the first line
//   /  9:05:03  text                        mark, hour, minutes, seconds, text
//
// Lines end in CR LF and are written through at once, each (with the header
// before the first) in one write; the file is held open with writing by
// others denied. A log another program holds is waited for a few seconds.
// The first write that fails ends the logging: the part of its line that
// reached the file is cut off again, and standard error gets one line.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "support/console.h"
#include "support/status.h"

namespace zalvex::support {

// 0 Sunday .. 6 Saturday, by the Gregorian calendar.
int weekdayOf(int year, int month, int day);

class Log {
public:
    Log(platform::Env& env, Console& console);
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Opens (creating when missing) the log for appending and installs the
    // console's log hook. A log that cannot be opened is no failure of the
    // run: "Unable to open" is printed, and its Status returned. A log
    // already open stays as it is. A mark of 0 makes '#' the default mark.
    Status openLog(const std::string& path, char mark);
    // The header shows the name (at most 31 characters kept); without one
    // no header is written.
    void setLogProgramName(const std::string& name);
    // Appends one line; a mark of 0 uses the default mark. Control
    // characters at both ends of the text are dropped.
    void writeLogLine(const std::string& text, char mark);
    // WriteFailed when no log is open or the close fails.
    Status closeLog();
    bool isOpen() const { return static_cast<bool>(file_); }

    // The path given to openLog.
    const std::string& path() const { return path_; }
    // The first write, seek or close of the log that failed since it was
    // opened (WriteFailed naming the log, with its DOS error number); ok when
    // none did. It is said once on standard error, and no line is written
    // after it.
    const Status& writeError() const { return writeError_; }

private:
    platform::Env& env_;
    Console& console_;
    // How long openLog waits for a log another program holds, and how often it
    // tries again (milliseconds).
    static constexpr int kSharingWaitMs = 5000;
    static constexpr int kSharingRetryMs = 250;
    // One try at opening (or making) the log; `sharingConflict` tells whether
    // another program's sharing mode refused it. Diagnostics of a conflict
    // are not passed on.
    Result<std::unique_ptr<platform::File>> openOnce(const std::string& path, bool& sharingConflict);
    // Seeks to the end and writes in one write; a line that could not be
    // written whole is cut back, and logging stops.
    void append(const std::string& text);
    // Keeps the first failure in writeError_ and says it on standard error,
    // once: the file's own diagnostic among `told` where there is one, with
    // `more` after its reason.
    void stop(const Status& failure, const std::vector<platform::FileDiagnostic>& told, const char* more);
    static constexpr const char* kLinesLost = "; no more lines are logged in this run";

    std::unique_ptr<platform::File> file_;
    std::string path_;
    Status writeError_;
    bool headerWritten_ = false;
    std::optional<std::string> programName_;  // none: no header
    char defaultMark_ = '#';
    char timeSeparator_ = ':';
};

}  // namespace zalvex::support
