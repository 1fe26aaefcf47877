#include "platform/dry_run_env.h"

#include <algorithm>
#include <cstring>

namespace zalvex::platform {

namespace {

// A file of the wrapped Env whose writes and cuts are dropped. The position
// does not move on a dropped write.
class DiscardingFile final : public File {
public:
    DiscardingFile(Env& outer, Env& inner, std::unique_ptr<File> file)
        : outer_(outer), inner_(inner), file_(std::move(file)) {}

    long read(void* buffer, std::size_t count) override { return check(file_->read(buffer, count)); }
    long write(const void*, std::size_t count) override { return static_cast<long>(count); }
    long seek(long offset) override { return check(file_->seek(offset)); }
    long seekEnd() override { return check(file_->seekEnd()); }
    long readAt(long offset, void* buffer, std::size_t count) override {
        return check(file_->readAt(offset, buffer, count));
    }
    bool truncateHere() override { return true; }
    bool sync() override { return true; }
    void adviseRandomReads() override { file_->adviseRandomReads(); }
    bool close() override { return check(file_->close() ? 0 : -1) == 0; }

private:
    long check(long result) {
        if (result < 0) outer_.setLastError(inner_.lastError());
        return result;
    }

    Env& outer_;
    Env& inner_;
    std::unique_ptr<File> file_;
};

// A file in memory. Without bytes to keep it only follows its size.
class MemoryFile final : public File {
public:
    MemoryFile(Env& env, std::shared_ptr<std::string> bytes) : env_(env), bytes_(std::move(bytes)) {}

    long read(void* buffer, std::size_t count) override {
        if (!usable()) return -1;
        if (!bytes_ || position_ >= bytes_->size()) return 0;
        std::size_t n = std::min(count, bytes_->size() - position_);
        std::memcpy(buffer, bytes_->data() + position_, n);
        position_ += n;
        return static_cast<long>(n);
    }

    long write(const void* buffer, std::size_t count) override {
        if (!usable()) return -1;
        if (bytes_) {
            if (bytes_->size() < position_ + count) bytes_->resize(position_ + count, '\0');
            bytes_->replace(position_, count, static_cast<const char*>(buffer), count);
        }
        position_ += count;
        size_ = std::max(size_, position_);
        return static_cast<long>(count);
    }

    long seek(long offset) override {
        if (!usable()) return -1;
        if (offset < 0) {
            env_.setLastError(doserr::InvalidFunction);
            return -1;
        }
        position_ = static_cast<std::size_t>(offset);
        return offset;
    }

    long seekEnd() override {
        if (!usable()) return -1;
        position_ = size();
        return static_cast<long>(position_);
    }

    bool truncateHere() override {
        if (!usable()) return false;
        if (bytes_) bytes_->resize(std::min(bytes_->size(), position_));
        size_ = std::min(size_, position_);
        return true;
    }

    bool sync() override { return usable(); }

    bool close() override {
        if (!usable()) return false;
        closed_ = true;
        return true;
    }

private:
    std::size_t size() const { return bytes_ ? bytes_->size() : size_; }
    bool usable() {
        if (closed_) env_.setLastError(doserr::BadFileNumber);
        return !closed_;
    }

    Env& env_;
    std::shared_ptr<std::string> bytes_;
    std::size_t position_ = 0;
    std::size_t size_ = 0;
    bool closed_ = false;
};

}  // namespace

DryRunEnv::DryRunEnv(std::unique_ptr<Env> inner) : inner_(std::move(inner)) {
    inner_->diagnostic = [this](const FileDiagnostic& d) { report(d); };
}

std::unique_ptr<File> DryRunEnv::open(const std::string& path, Access access, Share) {
    if (auto it = created_.find(path); it != created_.end()) return std::make_unique<MemoryFile>(*this, it->second);
    return openForReading(path, access != Access::Read, FileDiagnostic::Action::Open);
}

std::unique_ptr<File> DryRunEnv::openForReading(const std::string& path, bool writeWanted,
                                                FileDiagnostic::Action action) {
    // Read-only and without a sharing lock: the real run at the same moment
    // must not meet this one. A file the real run could not write is refused
    // as it would refuse it.
    if (writeWanted) {
        const PathFacts facts = inner_->inspect(path);
        if (facts.kind == PathFacts::Kind::Regular && !facts.writable) {
            setLastError(doserr::AccessDenied);
            report({action, path, facts.hostPath, "read-only file (no write permission)"});
            return nullptr;
        }
    }
    auto file = inner_->openUnlocked(path);
    if (!file) {
        takeError();
        return nullptr;
    }
    return std::make_unique<DiscardingFile>(*this, *inner_, std::move(file));
}

std::unique_ptr<File> DryRunEnv::create(const std::string& path, Share share) {
    if (auto it = created_.find(path); it != created_.end()) {
        it->second->clear();
        return std::make_unique<MemoryFile>(*this, it->second);
    }
    // An existing file is opened for reading (not emptied, no lock); a
    // failure is told as create's.
    (void)share;
    std::vector<FileDiagnostic> failures;
    {
        DiagnosticHold hold(*this);
        if (auto file = openForReading(path, true, FileDiagnostic::Action::Create)) return file;
        failures = hold.take();
    }
    if (lastError() != doserr::NoSuchFile) {
        reportAs(FileDiagnostic::Action::Create, failures);
        return nullptr;
    }
    if (!inner_->probeCreate(path)) {
        takeError();
        return nullptr;
    }
    auto bytes = std::make_shared<std::string>();
    created_[path] = bytes;
    return std::make_unique<MemoryFile>(*this, std::move(bytes));
}

bool DryRunEnv::isNormalFile(const std::string& path) {
    if (created_.count(path) != 0) return true;
    bool normal = inner_->isNormalFile(path);
    if (!normal) takeError();
    return normal;
}

std::optional<TempFile> DryRunEnv::createTempBeside(const std::string& path) {
    DiagnosticHold hold(*inner_);
    if (!inner_->probeCreate(path)) {
        takeError();
        reportAs(FileDiagnostic::Action::CreateTemp, hold.take());
        return std::nullopt;
    }
    TempFile temp;
    temp.file = std::make_unique<MemoryFile>(*this, nullptr);
    return temp;
}

bool DryRunEnv::replaceWithTemp(const TempFile&, const std::string&) { return true; }

void DryRunEnv::discardTemp(const TempFile&) {}

bool DryRunEnv::syncDirectory(const std::string& path) {
    bool synced = inner_->syncDirectory(path);
    if (!synced) takeError();
    return synced;
}

bool DryRunEnv::probeCreate(const std::string& path) {
    bool possible = inner_->probeCreate(path);
    if (!possible) takeError();
    return possible;
}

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
