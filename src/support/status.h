// How the layers below the run report failure: a Status (a named code, the
// DOS error number where a file operation failed, and the text to show), or
// a Result holding either a value or the Status that explains its absence.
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
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace zalvex::support {

// The largest file any of the mail system's binary files can be: DOS files
// end below 2 GiB, and every offset in these formats is a signed 32-bit
// number. A larger one is no such file (a sparse or runaway file) and is
// refused before it is read.
inline constexpr long kLargestDosFile = 0x7FFFFFFFL;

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

class [[nodiscard]] Status {
public:
    Status() = default;

    static Status ok() { return {}; }
    // A failed file operation on `name` (as the message shows it).
    static Status fileError(StatusCode code, int dosError, std::string name) {
        return Status(code, dosError, std::move(name));
    }
    static Status outOfMemory() { return Status(StatusCode::OutOfMemory, 0, {}); }
    static Status rejected(std::string text) { return Status(StatusCode::Rejected, 0, std::move(text)); }
    static Status corrupt(std::string text) { return Status(StatusCode::Corrupt, 0, std::move(text)); }
    static Status configError(std::string text) { return Status(StatusCode::ConfigError, 0, std::move(text)); }

    bool isOk() const { return code_ == StatusCode::Ok; }
    explicit operator bool() const { return isOk(); }
    StatusCode code() const { return code_; }
    int dosError() const { return dosError_; }
    const std::string& message() const { return message_; }

    bool operator==(const Status&) const = default;

private:
    Status(StatusCode code, int dosError, std::string message)
        : code_(code), dosError_(dosError), message_(std::move(message)) {}

    StatusCode code_ = StatusCode::Ok;
    int dosError_ = 0;
    std::string message_;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status status) : status_(std::move(status)) {}

    bool isOk() const { return value_.has_value(); }
    explicit operator bool() const { return isOk(); }
    const Status& status() const { return status_; }

    T& value() & { return *value_; }
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }

private:
    std::optional<T> value_;
    Status status_;
};

}  // namespace zalvex::support
