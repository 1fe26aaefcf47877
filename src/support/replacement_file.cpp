#include "support/replacement_file.h"

#include "support/run_ended.h"

namespace zalvex::support {

namespace {
constexpr std::size_t kFlushAt = 64 * 1024;
}  // namespace

ReplacementFile::ReplacementFile(platform::Env& env, std::string path, OnFailure onFailure)
    : env_(env), path_(std::move(path)), onFailure_(std::move(onFailure)) {
    auto temp = env_.createTempBeside(path_);
    if (!temp) fail(Step::Create, env_.lastError());
    temp_ = std::move(*temp);
    buffer_.reserve(kFlushAt);
}

ReplacementFile::~ReplacementFile() { discard(); }

void ReplacementFile::discard() {
    if (done_) return;
    done_ = true;
    if (temp_.file) temp_.file->close();
    temp_.file.reset();
    if (!temp_.hostPath.empty()) env_.discardTemp(temp_);
}

void ReplacementFile::fail(Step step, int error) {
    discard();
    onFailure_(step, error);
    endRun(255);
}

void ReplacementFile::write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    if (buffer_.size() >= kFlushAt) flush();
}

void ReplacementFile::flush() {
    if (buffer_.empty()) return;
    long done = temp_.file->write(buffer_.data(), buffer_.size());
    if (done < 0) fail(Step::Write, env_.lastError());
    if (static_cast<std::size_t>(done) != buffer_.size()) fail(Step::Write, platform::doserr::Unmapped);
    buffer_.clear();
}

void ReplacementFile::commit() {
    flush();
    if (!temp_.file->sync()) fail(Step::Write, env_.lastError());
    bool closed = temp_.file->close();
    temp_.file.reset();
    if (!closed) fail(Step::Write, env_.lastError());
    if (!env_.replaceWithTemp(temp_, path_)) fail(Step::Rename, env_.lastError());
    done_ = true;
}

}  // namespace zalvex::support
