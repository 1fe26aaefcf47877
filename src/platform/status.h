// How every layer below the run reports failure, from the platform's calls
// up: a Status (a named code, the DOS error number where a file operation
// failed, the text to show, and the host's own error text), or a Result
// holding either a value or the Status that explains its absence. There is
// no last error to fetch afterwards and no -1.
//
// A platform call names its file in the message as it was given the path
// (a File's own calls leave the message empty) and keeps the host's text
// (strerror, a sharing conflict, an unmapped drive) for standard error; the
// console never shows it, and comparing two Status ignores it.
//
// A layer never prints a failure and never ends the run; it returns the
// Status, and the run decides what to print and which exit code follows:
//
//   code          message holds              shown by the run as
//   OpenFailed    the file name to show      "Unable to open '%s' : " + DOS error text
//   CreateFailed  the file name              "Unable to create '%s' : " + ...
//   ReadFailed    the file name              "Error reading '%s' : " + ...
//   WriteFailed   the file name              "Error writing '%s' : " + ...
//   RenameFailed  the file name              as its layer says (writers map it)
//   OutOfMemory   -                          "Unable to allocate sufficient memory"
//   Rejected      the whole text, with its   printed and logged as it is
//                 line end if it has one (a
//                 file refused by its checks,
//                 an area database failure)
//   Corrupt       the whole text             printed, not logged (a damaged index)
//   ConfigError   the whole text             printed, not logged (a configuration line)
//
// The platform gives OpenFailed (open, isNormalFile), CreateFailed (create,
// a temporary file, probeCreate), ReadFailed (read, seek), WriteFailed
// (write, cut, sync, close, directory sync) and RenameFailed (replace).
//
// Besides its text a failure carries what standard error's notes need, set
// where the failure is made, so that nothing reads a message back: the path
// as it was given (a HEADER or FOOTER that is missing), an offset in the file
// (the block of a damaged index), and which file of the mail system it is
// about (the place SETUP.FD or CONFIG.RA was looked for). Comparing two
// Status ignores these too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace zalvex::platform {

enum class StatusCode {
    Ok,
    OpenFailed,
    CreateFailed,
    ReadFailed,
    WriteFailed,
    RenameFailed,
    OutOfMemory,
    Rejected,
    Corrupt,
    ConfigError,
};

// The files of the mail system a failure can be about.
enum class SystemFile { None, MailerSetup, EchomailConfig, BbsConfig, AreaIndex };

class [[nodiscard]] Status {
public:
    Status() = default;

    static Status ok() { return {}; }
    // A failed file operation on `name` (as the message shows it).
    static Status fileError(StatusCode code, int dosError, std::string name, std::string hostText = {}) {
        return Status(code, dosError, std::move(name), std::move(hostText));
    }
    static Status outOfMemory() { return Status(StatusCode::OutOfMemory, 0, {}); }
    // A refusal; `hostText` is what standard error adds to it.
    static Status rejected(std::string text, std::string hostText = {}) {
        return Status(StatusCode::Rejected, 0, std::move(text), std::move(hostText));
    }
    static Status corrupt(std::string text) { return Status(StatusCode::Corrupt, 0, std::move(text)); }
    static Status configError(std::string text) { return Status(StatusCode::ConfigError, 0, std::move(text)); }

    bool isOk() const { return code_ == StatusCode::Ok; }
    explicit operator bool() const { return isOk(); }
    StatusCode code() const { return code_; }
    int dosError() const { return dosError_; }
    const std::string& message() const { return message_; }
    // The host's error text, for standard error; empty when the failure
    // did not come from the host.
    const std::string& hostText() const { return hostText_; }
    // The path as it was given, where the failure is about one; else empty.
    const std::string& path() const { return path_; }
    // The offset in the file where the failure lies, where it is known.
    std::optional<std::int64_t> offset() const { return offset_; }
    SystemFile systemFile() const { return systemFile_; }

    // The same failure with a field set.
    Status withPath(std::string path) && {
        path_ = std::move(path);
        return std::move(*this);
    }
    Status withOffset(std::int64_t offset) && {
        offset_ = offset;
        return std::move(*this);
    }
    Status about(SystemFile file) && {
        systemFile_ = file;
        return std::move(*this);
    }

    // The same failure with another code and name, as a layer above shows
    // it; the DOS error number, the host's text and the fields are kept.
    Status as(StatusCode code, std::string name) const {
        Status shown = *this;
        shown.code_ = code;
        shown.message_ = std::move(name);
        return shown;
    }

    bool operator==(const Status& other) const {
        return code_ == other.code_ && dosError_ == other.dosError_ && message_ == other.message_;
    }

private:
    Status(StatusCode code, int dosError, std::string message, std::string hostText = {})
        : code_(code), dosError_(dosError), message_(std::move(message)), hostText_(std::move(hostText)) {}

    StatusCode code_ = StatusCode::Ok;
    int dosError_ = 0;
    std::string message_;
    std::string hostText_;
    std::string path_;
    std::optional<std::int64_t> offset_;
    SystemFile systemFile_ = SystemFile::None;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status status) : status_(std::move(status)) {}

    bool isOk() const { return value_.has_value(); }
    explicit operator bool() const { return isOk(); }
    const Status& status() const { return status_; }

    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }
    T&& operator*() && { return std::move(*value_); }

    // A Result of a number equals a number when it holds that number.
    bool operator==(const T& other) const
        requires std::is_arithmetic_v<T>
    {
        return value_.has_value() && *value_ == other;
    }

private:
    std::optional<T> value_;
    Status status_;
};

}  // namespace zalvex::platform
