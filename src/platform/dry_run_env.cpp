/*
 * Serves file calls from a wrapped Env opened only for reading, and from memory for files that the
 * run would have made. open and create look in created_ first; otherwise both go through
 * openForReading, which applies the write-permission check. The strings in created_ are shared
 * with the MemoryFile objects, so later opens find the same file. Diagnostics of inner_ come out
 * through this Env's own report, relabelled where the real run would name another action.
 */
#include "platform/dry_run_env.h"

#include "platform/memory_file.h"

namespace zalvex::platform {

namespace {

// A file of the wrapped Env whose writes and cuts are dropped. The position
// does not move on a dropped write.
class DiscardingFile final : public File {
public:
    explicit DiscardingFile(std::unique_ptr<File> file) : file_(std::move(file)) {}

    Result<std::size_t> read(void* buffer, std::size_t count) override { return file_->read(buffer, count); }
    // Claims the full count, because a caller takes a smaller one for a failed write.
    Result<std::size_t> write(const void*, std::size_t count) override { return count; }
    Result<FileOffset> seek(FileOffset offset) override { return file_->seek(offset); }
    Result<FileOffset> seekEnd() override { return file_->seekEnd(); }
    Result<std::size_t> readAt(FileOffset offset, void* buffer, std::size_t count) override {
        return file_->readAt(offset, buffer, count);
    }
    Result<FileStamp> stamp() override { return file_->stamp(); }
    Status truncateHere() override { return Status::ok(); }
    Status sync() override { return Status::ok(); }
    Status close() override { return file_->close(); }

private:
    std::unique_ptr<File> file_;
};

}  // namespace

DryRunEnv::DryRunEnv(std::unique_ptr<Env> inner) : inner_(std::move(inner)) {
    inner_->diagnostic = [this](const FileDiagnostic& d) { report(d); };
}

Result<std::unique_ptr<File>> DryRunEnv::open(const std::string& path, Access access, Share) {
    if (auto it = created_.find(path); it != created_.end())
        return std::unique_ptr<File>(std::make_unique<MemoryFile>(it->second));
    return openForReading(path, access != Access::Read, FileDiagnostic::Action::Open);
}

Result<std::unique_ptr<File>> DryRunEnv::openForReading(const std::string& path, bool writeWanted,
                                                        FileDiagnostic::Action action) {
    const StatusCode code = action == FileDiagnostic::Action::Create ? StatusCode::CreateFailed : StatusCode::OpenFailed;
    if (writeWanted) {
        // Checked by hand because the open below asks only for reading and would succeed on a
        // read-only file. A missing file or a directory falls through, and openUnlocked gives the
        // error.
        const PathFacts facts = inner_->inspect(path);
        // A device (NUL) is written to in place: nothing to read, nothing kept.
        if (facts.kind == PathFacts::Kind::CharDevice) return std::unique_ptr<File>(std::make_unique<MemoryFile>(nullptr));
        if (facts.kind == PathFacts::Kind::Regular && !facts.writable) {
            const std::string reason = "read-only file (no write permission)";
            // inner_ has not seen a failure here, so the diagnostic has to be made on the spot.
            report({action, path, facts.hostPath, reason});
            return Status::fileError(code, doserr::AccessDenied, path, reason);
        }
    }
    auto file = inner_->openUnlocked(path);
    if (!file) return file.status().as(code, path);
    return std::unique_ptr<File>(std::make_unique<DiscardingFile>(std::move(*file)));
}

Result<std::unique_ptr<File>> DryRunEnv::create(const std::string& path, Share) {
    if (auto it = created_.find(path); it != created_.end()) {
        it->second->clear();
        return std::unique_ptr<File>(std::make_unique<MemoryFile>(it->second));
    }
    // An existing file is opened for reading; a failure is told as create's.
    DiagnosticHold hold(*this);
    auto file = openForReading(path, true, FileDiagnostic::Action::Create);
    if (file) return file;
    // Taking the failures also ends the hold, so a diagnostic from probeCreate below is passed on
    // directly. For a missing file the ones taken are forgotten, as its absence is what create
    // expects.
    std::vector<FileDiagnostic> failures = hold.take();
    if (file.status().dosError() != doserr::NoSuchFile) {
        reportAs(FileDiagnostic::Action::Create, std::move(failures));
        return file.status();
    }
    // NoSuchFile may also mean that the directory is missing; the probe tells whether a file could
    // be made there.
    if (Status possible = inner_->probeCreate(path); !possible) return possible;
    auto bytes = std::make_shared<std::string>();
    created_[path] = bytes;
    return std::unique_ptr<File>(std::make_unique<MemoryFile>(std::move(bytes)));
}

Status DryRunEnv::isNormalFile(const std::string& path) {
    // Such a file is not on disk, so inner_ would not find it.
    if (created_.count(path) != 0) return Status::ok();
    return inner_->isNormalFile(path);
}

Result<TempFile> DryRunEnv::createTempBeside(const std::string& path) {
    // The hold is on inner_, not on this Env: probeCreate reports a Create failure, which is
    // caught there, and reportAs then sends it on as CreateTemp without meeting the hold.
    DiagnosticHold hold(*inner_);
    if (Status possible = inner_->probeCreate(path); !possible) {
        reportAs(FileDiagnostic::Action::CreateTemp, hold.take());
        return possible;
    }
    // The host path stays empty as nothing lies on disk; replaceWithTemp and discardTemp ignore it
    // here.
    return TempFile {std::make_unique<MemoryFile>(nullptr), {}};
}

void DryRunEnv::reportAs(FileDiagnostic::Action action, std::vector<FileDiagnostic> failures) {
    for (auto& d : failures) {
        d.action = action;
        report(d);
    }
}

}  // namespace zalvex::platform
