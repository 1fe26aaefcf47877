#include "support/replacement_file.h"

namespace zalvex::support {

namespace {
constexpr std::size_t kFlushAt = 64 * 1024;
}  // namespace

ReplacementFile::ReplacementFile(platform::Env& env, std::string path) : env_(env), path_(std::move(path)) {}

ReplacementFile::~ReplacementFile() { discard(); }

Status ReplacementFile::open() {
    auto temp = env_.createTempBeside(path_);
    if (!temp) return fail(StatusCode::CreateFailed, env_.lastError());
    temp_ = std::move(*temp);
    buffer_.reserve(kFlushAt);
    return Status::ok();
}

void ReplacementFile::discard() {
    if (done_) return;
    done_ = true;
    if (temp_.file) temp_.file->close();
    temp_.file.reset();
    if (!temp_.hostPath.empty()) env_.discardTemp(temp_);
}

Status ReplacementFile::fail(StatusCode code, int error) {
    discard();
    return Status::fileError(code, error, path_);
}

Status ReplacementFile::write(const void* data, std::size_t size) {
    if (done_ || !temp_.file) return Status::fileError(StatusCode::WriteFailed, platform::doserr::BadFileNumber, path_);
    const auto* bytes = static_cast<const char*>(data);
    if (size >= kFlushAt) {
        // A large piece goes to the file as it is.
        if (Status s = flush(); !s) return s;
        return writeOut(bytes, size);
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    if (buffer_.size() >= kFlushAt) return flush();
    return Status::ok();
}

Status ReplacementFile::flush() {
    if (buffer_.empty()) return Status::ok();
    if (Status s = writeOut(buffer_.data(), buffer_.size()); !s) return s;
    buffer_.clear();
    return Status::ok();
}

Status ReplacementFile::writeOut(const char* data, std::size_t size) {
    long done = temp_.file->write(data, size);
    if (done < 0) return fail(StatusCode::WriteFailed, env_.lastError());
    if (static_cast<std::size_t>(done) != size) return fail(StatusCode::WriteFailed, platform::doserr::Unmapped);
    return Status::ok();
}

Status ReplacementFile::finish() {
    if (done_ || !temp_.file) return Status::fileError(StatusCode::WriteFailed, platform::doserr::BadFileNumber, path_);
    if (Status s = flush(); !s) return s;
    if (!temp_.file->sync()) return fail(StatusCode::WriteFailed, env_.lastError());
    bool closed = temp_.file->close();
    temp_.file.reset();
    if (!closed) return fail(StatusCode::WriteFailed, env_.lastError());
    finished_ = true;
    return Status::ok();
}

Status ReplacementFile::commit() {
    if (!finished_) {
        if (Status s = finish(); !s) return s;
    }
    if (done_) return Status::fileError(StatusCode::WriteFailed, platform::doserr::BadFileNumber, path_);
    if (!env_.replaceWithTemp(temp_, path_)) return fail(StatusCode::RenameFailed, env_.lastError());
    done_ = true;
    return Status::ok();
}

}  // namespace zalvex::support
