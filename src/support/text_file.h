// Reading a file as DOS text: pieces of at most N characters up to and
// including a line feed, carriage returns dropped, Ctrl-Z ends the file.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/env.h"

namespace zalvex::support {

class DosTextReader {
public:
    explicit DosTextReader(std::unique_ptr<platform::File> file) : file_(std::move(file)) {}

    // The next piece of at most maxChars characters, ending after a line
    // feed when one comes within that; nothing at the end of the file.
    std::optional<std::string> readPiece(std::size_t maxChars);

    platform::Status close() { return file_ ? file_->close() : platform::Status::ok(); }
    // Whether the file ended by a failed read rather than its end, and why.
    bool failed() const { return !failure_.isOk(); }
    const platform::Status& failure() const { return failure_; }

private:
    int nextChar();

    std::unique_ptr<platform::File> file_;
    char buffer_[4096];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool ended_ = false;
    platform::Status failure_;
};

}  // namespace zalvex::support
