/*
 * Reads, writes and cuts a shared string through one position, or follows a bare size when there
 * is no string. Once close() has succeeded, every operation, a second close() included, fails with
 * BadFileNumber.
 */
#include "platform/memory_file.h"

#include <algorithm>
#include <cstring>

namespace zalvex::platform {

namespace {

Status closedFailure(StatusCode code) { return Status::fileError(code, doserr::BadFileNumber, {}); }

}  // namespace

Result<std::size_t> MemoryFile::read(void* buffer, std::size_t count) {
    if (closed_) return closedFailure(StatusCode::ReadFailed);
    // The position may lie past the end; returning here also keeps the subtraction below from
    // wrapping.
    if (!bytes_ || position_ >= bytes_->size()) return std::size_t {0};
    std::size_t n = std::min(count, bytes_->size() - position_);
    std::memcpy(buffer, bytes_->data() + position_, n);
    position_ += n;
    return n;
}

Result<std::size_t> MemoryFile::write(const void* buffer, std::size_t count) {
    if (closed_) return closedFailure(StatusCode::WriteFailed);
    if (bytes_) {
        // A gap left by seeking is filled with zeros: 3 bytes, position 5 and count 2 give 7
        // bytes, with 3 and 4 zero.
        if (bytes_->size() < position_ + count) bytes_->resize(position_ + count, '\0');
        bytes_->replace(position_, count, static_cast<const char*>(buffer), count);
    }
    position_ += count;
    size_ = std::max(size_, position_);
    ++changes_;
    return count;
}

Result<FileOffset> MemoryFile::seek(FileOffset offset) {
    if (closed_) return closedFailure(StatusCode::ReadFailed);
    if (offset < 0) return Status::fileError(StatusCode::ReadFailed, doserr::InvalidFunction, {});
    // Seeking past the end changes no size; only a later write does.
    position_ = static_cast<std::size_t>(offset);
    return offset;
}

Result<FileOffset> MemoryFile::seekEnd() {
    if (closed_) return closedFailure(StatusCode::ReadFailed);
    position_ = size();
    return static_cast<FileOffset>(position_);
}

Result<FileStamp> MemoryFile::stamp() {
    if (closed_) return closedFailure(StatusCode::ReadFailed);
    return FileStamp {static_cast<FileOffset>(size()), changes_};
}

Status MemoryFile::truncateHere() {
    if (closed_) return closedFailure(StatusCode::WriteFailed);
    ++changes_;
    // The minimum means cutting never lengthens: position 9 in a 4-byte file leaves 4 bytes,
    // though the change is still counted.
    if (bytes_) bytes_->resize(std::min(bytes_->size(), position_));
    size_ = std::min(size_, position_);
    return Status::ok();
}

Status MemoryFile::sync() { return closed_ ? closedFailure(StatusCode::WriteFailed) : Status::ok(); }

Status MemoryFile::close() {
    if (closed_) return closedFailure(StatusCode::WriteFailed);
    closed_ = true;
    return Status::ok();
}

}  // namespace zalvex::platform
