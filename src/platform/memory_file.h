// A file held in memory: the dry run's files and the test kit's MemoryEnv.
// Without bytes to keep it only follows its size (a dry run's temporary
// file, whose content nobody reads).
#pragma once

#include <memory>
#include <string>

#include "platform/env.h"

namespace zalvex::platform {

class MemoryFile final : public File {
public:
    // Shares `bytes` with whoever made it: what is written is there for the
    // next opener. nullptr keeps no bytes.
    explicit MemoryFile(std::shared_ptr<std::string> bytes) : bytes_(std::move(bytes)) {}

    Result<std::size_t> read(void* buffer, std::size_t count) override;
    Result<std::size_t> write(const void* buffer, std::size_t count) override;
    Result<FileOffset> seek(FileOffset offset) override;
    Result<FileOffset> seekEnd() override;
    // Its time written counts the changes.
    Result<FileStamp> stamp() override;
    Status truncateHere() override;
    Status sync() override;
    Status close() override;

private:
    std::size_t size() const { return bytes_ ? bytes_->size() : size_; }

    std::shared_ptr<std::string> bytes_;
    std::size_t position_ = 0;
    std::size_t size_ = 0;
    std::int64_t changes_ = 0;
    bool closed_ = false;
};

}  // namespace zalvex::platform
