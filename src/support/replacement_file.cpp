#include "support/replacement_file.h"

#include <set>

namespace zalvex::support {

namespace {
constexpr std::size_t kFlushAt = 64 * 1024;
}  // namespace

ReplacementFile::ReplacementFile(platform::Env& env, std::string path) : env_(env), path_(std::move(path)) {}

ReplacementFile::~ReplacementFile() { discard(); }

Status ReplacementFile::open() {
    if (env_.inspect(path_).kind == platform::PathFacts::Kind::CharDevice) {
        // A device (NUL, a printer) is no file to replace: written through.
        temp_.file = env_.open(path_, platform::Access::Write, platform::Share::DenyNone);
        if (!temp_.file) return fail(StatusCode::CreateFailed, env_.lastError());
        inPlace_ = true;
        return Status::ok();
    }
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
    if (!inPlace_ && !env_.replaceWithTemp(temp_, path_)) return fail(StatusCode::RenameFailed, env_.lastError());
    done_ = true;
    return Status::ok();
}

Result<std::unique_ptr<platform::File>> holdTarget(platform::Env& env, const std::string& path,
                                                   platform::Share share, const std::string& shownName) {
    platform::DiagnosticHold missing(env);
    auto held = env.open(path, platform::Access::ReadWrite, share);
    if (held) return held;
    if (env.lastError() == platform::doserr::NoSuchFile && env.probeCreate(path)) {
        missing.drop();  // a missing target is made by its rename
        return std::unique_ptr<platform::File> {};
    }
    return Status::fileError(StatusCode::OpenFailed, env.lastError(), shownName);
}

namespace {

// The directory part of a path as given, for telling directories apart.
std::string directoryOf(const std::string& path) {
    auto slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
    return path.substr(0, slash + 1);
}

}  // namespace

Status putInPlace(std::vector<PreparedFile>& files, platform::Env& env) {
    Status failed;
    std::size_t renamed = 0;
    for (; renamed < files.size(); ++renamed) {
        PreparedFile& f = files[renamed];
        if (Status s = f.file->commit(); !s) {
            failed = Status::fileError(f.renameFailure, s.dosError(), f.shownName);
            break;
        }
    }
    std::set<std::string> synced;
    for (std::size_t i = 0; i < renamed; ++i) {
        const std::string& path = files[i].file->path();
        if (!synced.insert(directoryOf(path)).second) continue;
        if (!env.syncDirectory(path) && failed.isOk())
            failed = Status::fileError(StatusCode::WriteFailed, env.lastError(), files[i].shownName);
    }
    // Closing what was only held loses nothing.
    for (auto& f : files)
        if (f.hold) f.hold->close();
    files.clear();
    return failed;
}

}  // namespace zalvex::support
