/*
 * Turns formatted messages, reports and failure statuses into console output and log lines.
 * Console text ends in show, which feeds sink_; quiet_ is tested only in writeConsole, so it holds
 * back reports but not messages or errors. Logged text goes through toLog, which does nothing
 * while no hook is set. hostNote stands apart, with a sink of its own and no log.
 */
#include "support/console.h"

#include "platform/visible_text.h"

namespace zalvex::support {

Console::Console(Sink sink) : sink_(std::move(sink)) {}

void Console::writeConsole(std::string_view text) {
    if (!quiet_) show(text);
}

void Console::show(std::string_view text) {
    // Without a NUL, find gives npos and substr keeps the whole text; "ab\0cd" becomes "ab".
    text = text.substr(0, text.find('\0'));
    if (!text.empty()) sink_(text);
}

void Console::toLog(const std::string& text) {
    // Mark 0 leaves the choice to the log's default mark.
    if (logHook_) logHook_(text, 0);
}

void Console::printMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatTextV(format, args);
    va_end(args);
    printText(text);
}

void Console::printReport(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatTextV(format, args);
    va_end(args);
    writeConsole(text);
    // Counted even when quiet_ kept the line off the console.
    if (logHook_) ++reportsLogged_;
    toLog(text);
}

void Console::hostNote(const std::string& text) {
    if (!hostSink_) return;
    hostLine_.assign("zalvex: ").append(text);
    // Names and paths in a note may hold any byte: none ends the line or
    // speaks to the terminal.
    platform::replaceControls(hostLine_.data(), hostLine_.size());
    // Added after replaceControls, which would turn this line end into '?' as well.
    hostLine_.push_back('\n');
    hostSink_(hostLine_);
}

void Console::printText(const std::string& text) {
    show(text);
    toLog(text);
}

void Console::printFileError(const char* format, const Status& status) {
    std::string text = formatText(format, status.message().c_str()) + errorText(status.dosError());
    show(text);
    show("\r\n");
    toLog(text);
}

void Console::printOutOfMemory() noexcept {
    const std::string_view line = kOutOfMemoryLine;
    try {
        show(line);
        // Drops the CR LF. Building the string may throw, and an exception leaving a noexcept
        // function would end the program.
        toLog(std::string(line.substr(0, line.size() - 2)));
    } catch (...) {
        // Out of memory again: the log, perhaps the console, misses the line.
    }
}

void Console::printStatus(const Status& status) {
    switch (status.code()) {
        case StatusCode::Ok: break;
        case StatusCode::OpenFailed: printFileError("Unable to open '%s' : ", status); break;
        case StatusCode::CreateFailed: printFileError("Unable to create '%s' : ", status); break;
        case StatusCode::ReadFailed: printFileError("Error reading '%s' : ", status); break;
        case StatusCode::WriteFailed: printFileError("Error writing '%s' : ", status); break;
        case StatusCode::RenameFailed: printFileError("Unable to rename '%s' : ", status); break;
        case StatusCode::OutOfMemory: printOutOfMemory(); break;
        case StatusCode::Rejected: printText(status.message()); break;
        // These two reach the console only, never the log.
        case StatusCode::Corrupt:
        case StatusCode::ConfigError: show(status.message()); break;
    }
}

void Console::printConsole(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatTextV(format, args);
    va_end(args);
    show(text);
}

}  // namespace zalvex::support
