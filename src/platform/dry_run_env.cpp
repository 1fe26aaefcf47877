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
    // Read-only and without a sharing lock: the real run at the same moment
    // must not meet this one. A file the real run could not write is refused
    // as it would refuse it.
    const StatusCode code = action == FileDiagnostic::Action::Create ? StatusCode::CreateFailed : StatusCode::OpenFailed;
    if (writeWanted) {
        const PathFacts facts = inner_->inspect(path);
        // A device (NUL) is written to in place: nothing to read, nothing kept.
        if (facts.kind == PathFacts::Kind::CharDevice) return std::unique_ptr<File>(std::make_unique<MemoryFile>(nullptr));
        if (facts.kind == PathFacts::Kind::Regular && !facts.writable) {
            const std::string reason = "read-only file (no write permission)";
            report({action, path, facts.hostPath, reason});
            return Status::fileError(code, doserr::AccessDenied, path, reason);
        }
    }
    auto file = inner_->openUnlocked(path);
    if (!file) return file.status().as(code, path);
    return std::unique_ptr<File>(std::make_unique<DiscardingFile>(std::move(*file)));
}

Result<std::unique_ptr<File>> DryRunEnv::create(const std::string& path, Share share) {
    if (auto it = created_.find(path); it != created_.end()) {
        it->second->clear();
        return std::unique_ptr<File>(std::make_unique<MemoryFile>(it->second));
    }
    // An existing file is opened for reading (not emptied, no lock); a
    // failure is told as create's.
    (void)share;
    std::vector<FileDiagnostic> failures;
    Status failed;
    {
        DiagnosticHold hold(*this);
        auto file = openForReading(path, true, FileDiagnostic::Action::Create);
        if (file) return file;
        failed = file.status();
        failures = hold.take();
    }
    if (failed.dosError() != doserr::NoSuchFile) {
        reportAs(FileDiagnostic::Action::Create, failures);
        return failed;
    }
    if (Status possible = inner_->probeCreate(path); !possible) return possible;
    auto bytes = std::make_shared<std::string>();
    created_[path] = bytes;
    return std::unique_ptr<File>(std::make_unique<MemoryFile>(std::move(bytes)));
}

Status DryRunEnv::isNormalFile(const std::string& path) {
    if (created_.count(path) != 0) return Status::ok();
    return inner_->isNormalFile(path);
}

Result<TempFile> DryRunEnv::createTempBeside(const std::string& path) {
    DiagnosticHold hold(*inner_);
    if (Status possible = inner_->probeCreate(path); !possible) {
        reportAs(FileDiagnostic::Action::CreateTemp, hold.take());
        return possible;
    }
    TempFile temp;
    temp.file = std::make_unique<MemoryFile>(nullptr);
    return temp;
}

Status DryRunEnv::replaceWithTemp(const TempFile&, const std::string&) { return Status::ok(); }

void DryRunEnv::discardTemp(const TempFile&) {}

Status DryRunEnv::syncDirectory(const std::string& path) { return inner_->syncDirectory(path); }

Status DryRunEnv::probeCreate(const std::string& path) { return inner_->probeCreate(path); }

void DryRunEnv::reportAs(FileDiagnostic::Action action, std::vector<FileDiagnostic> failures) {
    for (auto& d : failures) {
        d.action = action;
        report(d);
    }
}

std::optional<std::string> DryRunEnv::getEnv(const std::string& name) { return inner_->getEnv(name); }

LocalTime DryRunEnv::now() { return inner_->now(); }

char DryRunEnv::timeSeparator() { return inner_->timeSeparator(); }

}  // namespace zalvex::platform
