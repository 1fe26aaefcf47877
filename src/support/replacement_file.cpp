#include "support/replacement_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>

#include "support/read_fully.h"

namespace zalvex::support {

namespace {
// Both the fill at which the buffer is written out and the largest piece compared in one read.
constexpr std::size_t kFlushAt = 64 * 1024;
}  // namespace

ReplacementFile::ReplacementFile(platform::Env& env, std::string path) : env_(env), path_(std::move(path)) {}

ReplacementFile::~ReplacementFile() { discard(); }

Status ReplacementFile::open(platform::File* current) {
    if (env_.inspect(path_).kind == platform::PathFacts::Kind::CharDevice) {
        // A device (NUL, a printer) is no file to replace: written through.
        auto device = env_.open(path_, platform::Access::Write, platform::Share::DenyNone);
        if (!device) return fail(StatusCode::CreateFailed, device.status());
        temp_.file = std::move(*device);
        // hostPath stays empty here, so discard closes the device and removes nothing. same_ stays
        // false too, so a device never counts as unchanged.
        inPlace_ = true;
        return Status::ok();
    }
    auto temp = env_.createTempBeside(path_);
    if (!temp) return fail(StatusCode::CreateFailed, temp.status());
    temp_ = std::move(*temp);
    buffer_.reserve(kFlushAt);
    if (current == nullptr) {
        // A missing file is no failure here, only a file that differs.
        platform::DiagnosticHold forgotten(env_);
        if (auto opened = env_.open(path_, platform::Access::Read, platform::Share::DenyNone))
            ownCurrent_ = std::move(*opened);
        forgotten.drop();
        current = ownCurrent_.get();
    }
    current_ = current;
    // From here on it can only turn false while bytes are written. Empty content is never
    // compared, so for it the length check in finish decides.
    same_ = current_ != nullptr;
    return Status::ok();
}

void ReplacementFile::compare(const char* data, std::size_t size) {
    if (!same_) return;
    try {
        currentBytes_.resize(std::min(size, kFlushAt));
    } catch (const std::bad_alloc&) {
        endCompare();  // taken as changed
        return;
    }
    for (std::size_t done = 0; done < size && same_;) {
        const std::size_t n = std::min(size - done, currentBytes_.size());
        // A current file that cannot be read is taken as changed.
        if (readFullyAt(*current_, written_ + static_cast<long>(done), currentBytes_.data(), n) != n ||
            std::memcmp(currentBytes_.data(), data + done, n) != 0)
            endCompare();
        done += n;
    }
}

// Closes only a file opened here; one passed to open stays the caller's. The loop in compare must
// stop once this has run, as current_ is null and currentBytes_ empty.
void ReplacementFile::endCompare() {
    same_ = false;
    current_ = nullptr;
    if (ownCurrent_) (void)ownCurrent_->close();
    ownCurrent_.reset();
    std::vector<char>().swap(currentBytes_);
}

void ReplacementFile::discard() {
    endCompare();
    // After a commit the temporary file has become the target, so the destructor must stop here
    // and not remove it.
    if (done_) return;
    done_ = true;
    if (temp_.file) (void)temp_.file->close();
    temp_.file.reset();
    if (!temp_.hostPath.empty()) env_.discardTemp(temp_);
}

Status ReplacementFile::fail(StatusCode code, const Status& failure) {
    discard();
    return failure.as(code, path_);
}

Status ReplacementFile::write(const void* data, std::size_t size) {
    if (done_ || !temp_.file) return Status::fileError(StatusCode::WriteFailed, platform::doserr::BadFileNumber, path_);
    const auto* bytes = static_cast<const char*>(data);
    // What is buffered goes out first, or the large piece would land ahead of bytes written
    // earlier.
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
    Status s = buffer_.empty() ? Status::ok() : writeOut(buffer_.data(), buffer_.size());
    buffer_.clear();  // after a failure nothing more is written
    return s;
}

Status ReplacementFile::writeOut(const char* data, std::size_t size) {
    compare(data, size);
    auto done = temp_.file->write(data, size);
    if (!done) return fail(StatusCode::WriteFailed, done.status());
    if (*done != size)
        return fail(StatusCode::WriteFailed, Status::fileError(StatusCode::WriteFailed, platform::doserr::Unmapped, {}));
    written_ += static_cast<long>(*done);
    return Status::ok();
}

Status ReplacementFile::finish() {
    if (done_ || !temp_.file) return Status::fileError(StatusCode::WriteFailed, platform::doserr::BadFileNumber, path_);
    if (Status s = flush(); !s) return s;
    // Equal so far and no longer: the current file has nothing beyond.
    const bool same = same_ && current_->seekEnd() == written_;
    endCompare();
    same_ = same;
    finished_ = true;
    // The disk may take a changed file while the next one is made; an
    // unchanged one is dropped, and need never reach it.
    if (!same) temp_.file->startSync();
    return Status::ok();
}

Status ReplacementFile::settle() {
    if (!finished_ || done_) return Status::fileError(StatusCode::WriteFailed, platform::doserr::BadFileNumber, path_);
    if (!temp_.file) return Status::ok();  // settled before
    // Synced before the rename, or a crash could leave the target's name on content that never
    // reached the disk.
    if (Status synced = temp_.file->sync(); !synced) return fail(StatusCode::WriteFailed, synced);
    Status closed = temp_.file->close();
    // Let go before the result is looked at, so that fail does not close the file a second time.
    temp_.file.reset();
    if (!closed) return fail(StatusCode::WriteFailed, closed);
    return Status::ok();
}

Status ReplacementFile::commit() {
    if (Status s = settle(); !s) return s;
    if (!inPlace_) {
        if (Status replaced = env_.replaceWithTemp(temp_, path_); !replaced)
            return fail(StatusCode::RenameFailed, replaced);
    }
    done_ = true;
    return Status::ok();
}

Result<std::unique_ptr<platform::File>> holdTarget(platform::Env& env, const std::string& path,
                                                   platform::Share share, const std::string& shownName) {
    platform::DiagnosticHold missing(env);
    auto held = env.open(path, platform::Access::ReadWrite, share);
    if (held) return held;
    if (held.status().dosError() != platform::doserr::NoSuchFile)
        return held.status().as(StatusCode::OpenFailed, shownName);
    if (Status possible = env.probeCreate(path); !possible) return possible.as(StatusCode::OpenFailed, shownName);
    missing.drop();  // a missing target is made by its rename
    return std::unique_ptr<platform::File> {};
}

Status replacementFailure(const Status& failure, const ReplacementMessages& messages, const std::string& shownName) {
    switch (failure.code()) {
        case StatusCode::CreateFailed: return failure.as(messages.create, shownName);
        case StatusCode::WriteFailed: return failure.as(messages.write, shownName);
        case StatusCode::RenameFailed: return failure.as(messages.rename, shownName);
        default: return failure;
    }
}

namespace {

// The directory part of a path as given, for telling directories apart.
std::string directoryOf(const std::string& path) {
    // "C:\MAIL\A.FD" gives "C:\MAIL\", "C:A.FD" gives "C:" and "A.FD" an empty text. Two spellings
    // of one directory count as two and cost one more sync.
    auto slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
    return path.substr(0, slash + 1);
}

}  // namespace

Status putInPlace(std::vector<PreparedFile>& files, platform::Env& env, bool* replaced) {
    Status failed;
    std::vector<const PreparedFile*> renamed;
    // Every new file reaches the disk before the first rename: one pass
    // settles each, the next renames each; the first failure ends both. An
    // unchanged file is left out, its temporary file goes with `files`.
    for (bool renaming : {false, true}) {
        for (auto& f : files) {
            if (!failed.isOk()) break;
            if (f.file->unchanged()) continue;
            if (Status s = renaming ? f.file->commit() : f.file->settle(); !s)
                failed = replacementFailure(s, f.messages, f.shownName);
            else if (renaming)
                renamed.push_back(&f);
        }
    }
    if (replaced && !renamed.empty()) *replaced = true;
    std::set<std::string> synced;
    for (const PreparedFile* f : renamed) {
        const std::string& path = f->file->path();
        if (!synced.insert(directoryOf(path)).second) continue;
        if (Status s = env.syncDirectory(path); !s && failed.isOk())
            failed = s.as(StatusCode::WriteFailed, f->shownName);
    }
    // Closing what was only held loses nothing.
    for (auto& f : files)
        if (f.hold) (void)f.hold->close();
    files.clear();
    return failed;
}

}  // namespace zalvex::support
