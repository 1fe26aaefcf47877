// Console output and messages. Every text shown goes through one sink, byte
// for byte. printMessage and the file errors of printStatus also hand the line
// to the log hook while a log is open; writeConsole and printConsole never do.
//
// A quiet console shows only what needs the sysop: warnings and errors. The
// lines every run prints (banner, empty lines, "Added", "Removed", the
// statistics, the last line) are held back; the log still gets its lines.
//
// Formats are the program's own constants; data is only ever an argument.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "support/status.h"
#include "support/text_format.h"

namespace zalvex::support {

// The out-of-memory message with its line end, a constant: printing it needs no memory.
inline constexpr std::string_view kOutOfMemoryLine = "Unable to allocate sufficient memory\r\n";

class Console {
public:
    using Sink = std::function<void(std::string_view)>;
    using LogHook = std::function<void(const std::string& text, char mark)>;

    explicit Console(Sink sink);

    // Shows only warnings and errors from now on.
    void setQuiet(bool quiet) { quiet_ = quiet; }

    // Writes the text up to its first NUL; never logged. These are the
    // console's own lines (banner, empty lines, the last line): a quiet
    // console holds them back.
    void writeConsole(std::string_view text);
    // Formats, writes, then gives the text to the log hook.
    void printMessage(const char* format, ...) __attribute__((format(ZALVEX_PRINTF_FORMAT, 2, 3)));
    // As printMessage, for the lines every run prints (an area added or
    // removed, the statistics): logged always, shown unless quiet.
    void printReport(const char* format, ...) __attribute__((format(ZALVEX_PRINTF_FORMAT, 2, 3)));
    // Writes a text built elsewhere as printMessage would (text is data).
    void printText(const std::string& text);
    // The out-of-memory message: the console gets the constant text; the log
    // gets it too unless logging needs memory that is not there. Never throws.
    void printOutOfMemory() noexcept;
    // The message of a failure a lower layer reported (see status.h). A file
    // error is its message, the file's name and errorText of its DOS error,
    // then CR LF; the log gets the text without the CR LF.
    void printStatus(const Status& status);
    // Formats and writes; never logged.
    void printConsole(const char* format, ...) __attribute__((format(ZALVEX_PRINTF_FORMAT, 2, 3)));

    // Host-side lines for standard error (hints, where a file was looked
    // for), never logged: hostNote("...") writes "zalvex: ...\n", with every
    // control character of the text but the tab shown as '?'. Nothing goes
    // anywhere until a sink is set.
    void setHostSink(Sink sink) { hostSink_ = std::move(sink); }
    void hostNote(const std::string& text);

    // How many lines of printReport (areas added or removed, statistics)
    // reached the log.
    int reportsLogged() const { return reportsLogged_; }

    void setLogHook(LogHook hook) { logHook_ = std::move(hook); }
    void clearLogHook() { logHook_ = nullptr; }
    bool hasLogHook() const { return static_cast<bool>(logHook_); }

private:
    void toLog(const std::string& text);
    // `format` names the file (its one %s), errorText of the DOS error follows.
    void printFileError(const char* format, const Status& status);
    // Writes the text up to its first NUL, quiet or not.
    void show(std::string_view text);

    Sink sink_;
    Sink hostSink_;
    std::string hostLine_;  // the last host line, its room kept for the next
    bool quiet_ = false;
    int reportsLogged_ = 0;
    LogHook logHook_;
};

}  // namespace zalvex::support
