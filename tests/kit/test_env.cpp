#include "kit/test_env.h"

#include <new>

namespace zalvex::kit {

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A file of the real Env whose failures set the outer Env's last error.
class ForwardedFile : public platform::File {
public:
    ForwardedFile(std::unique_ptr<platform::File> inner, platform::Env& outer, platform::Env& innerEnv)
        : inner_(std::move(inner)), outer_(outer), innerEnv_(innerEnv) {}

    long read(void* buffer, std::size_t count) override { return check(inner_->read(buffer, count)); }
    long write(const void* buffer, std::size_t count) override { return check(inner_->write(buffer, count)); }
    long seek(long offset) override { return check(inner_->seek(offset)); }
    long seekEnd() override { return check(inner_->seekEnd()); }
    long readAt(long offset, void* buffer, std::size_t count) override {
        return check(inner_->readAt(offset, buffer, count));
    }
    bool truncateHere() override { return checkOk(inner_->truncateHere()); }
    bool sync() override { return checkOk(inner_->sync()); }
    bool close() override { return checkOk(inner_->close()); }

protected:
    long check(long result) {
        if (result < 0) outer_.setLastError(innerEnv_.lastError());
        return result;
    }
    bool checkOk(bool ok) {
        if (!ok) outer_.setLastError(innerEnv_.lastError());
        return ok;
    }

    std::unique_ptr<platform::File> inner_;
    platform::Env& outer_;
    platform::Env& innerEnv_;
};

// A file whose operations FaultEnv may fail.
class FaultFile final : public ForwardedFile {
public:
    FaultFile(std::unique_ptr<platform::File> inner, FaultEnv& outer, platform::Env& innerEnv, std::string path,
              bool temp)
        : ForwardedFile(std::move(inner), outer, innerEnv), env_(outer), path_(std::move(path)), temp_(temp) {}

    long read(void* buffer, std::size_t count) override {
        return failed(FileOp::Read) ? -1 : ForwardedFile::read(buffer, count);
    }
    long readAt(long offset, void* buffer, std::size_t count) override {
        return failed(FileOp::Read) ? -1 : ForwardedFile::readAt(offset, buffer, count);
    }
    long write(const void* buffer, std::size_t count) override {
        return failed(FileOp::Write) ? -1 : ForwardedFile::write(buffer, count);
    }
    long seek(long offset) override { return failed(FileOp::Seek) ? -1 : ForwardedFile::seek(offset); }
    long seekEnd() override { return failed(FileOp::Seek) ? -1 : ForwardedFile::seekEnd(); }
    bool truncateHere() override { return !failed(FileOp::Write) && ForwardedFile::truncateHere(); }
    bool sync() override { return !failed(FileOp::Sync) && ForwardedFile::sync(); }
    bool close() override {
        // The file is closed either way, as a failing close still releases it.
        bool ok = ForwardedFile::close();
        if (failed(FileOp::Close)) return false;
        return ok;
    }

private:
    bool failed(FileOp op) { return env_.shouldFail(op, path_, temp_); }

    FaultEnv& env_;
    std::string path_;
    bool temp_;
};

}  // namespace

// ---- TestEnv ----

TestEnv::TestEnv(std::string currentDirectory, std::map<std::string, std::string> variables)
    : vars(std::move(variables)), currentDir(std::move(currentDirectory)), inner_(platform::makeSystemEnv()) {}

TestEnv::~TestEnv() = default;

std::string TestEnv::hostPath(const std::string& path) {
    bool drive = path.size() >= 2 && path[1] == ':';
    bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
    std::string full = (drive || absolute || currentDir.empty()) ? path : currentDir + "/" + path;
    auto host = platform::translatePath(full, [this](const std::string& name) { return getEnv(name); });
#ifdef _WIN32
    // As the system Env: a drive not mapped is the system's own.
    return host ? *host : full;
#else
    return host ? *host : std::string("/nonexistent-drive/") + path;
#endif
}

std::unique_ptr<platform::File> TestEnv::wrapFile(std::unique_ptr<platform::File> file, const std::string&, bool) {
    return std::make_unique<ForwardedFile>(std::move(file), *this, *inner_);
}

std::unique_ptr<platform::File> TestEnv::open(const std::string& path, platform::Access access,
                                              platform::Share share) {
    noteOpened(path);
    auto file = inner_->open(hostPath(path), access, share);
    if (!file) {
        takeError();
        return nullptr;
    }
    return wrapFile(std::move(file), path, false);
}

std::unique_ptr<platform::File> TestEnv::openUnlocked(const std::string& path) {
    noteOpened(path);
    auto file = inner_->openUnlocked(hostPath(path));
    if (!file) {
        takeError();
        return nullptr;
    }
    return wrapFile(std::move(file), path, false);
}

std::unique_ptr<platform::File> TestEnv::create(const std::string& path, platform::Share share) {
    noteOpened(path);
    auto file = inner_->create(hostPath(path), share);
    if (!file) {
        takeError();
        return nullptr;
    }
    return wrapFile(std::move(file), path, false);
}

bool TestEnv::isNormalFile(const std::string& path) {
    bool ok = inner_->isNormalFile(hostPath(path));
    if (!ok) takeError();
    return ok;
}

std::optional<platform::TempFile> TestEnv::createTempBeside(const std::string& path) {
    auto temp = inner_->createTempBeside(hostPath(path));
    if (!temp) {
        takeError();
        return std::nullopt;
    }
    temp->file = wrapFile(std::move(temp->file), path, true);
    return temp;
}

bool TestEnv::replaceWithTemp(const platform::TempFile& temp, const std::string& path) {
    bool ok = inner_->replaceWithTemp(temp, hostPath(path));
    if (!ok) takeError();
    return ok;
}

void TestEnv::discardTemp(const platform::TempFile& temp) { inner_->discardTemp(temp); }

bool TestEnv::probeCreate(const std::string& path) {
    bool ok = inner_->probeCreate(hostPath(path));
    if (!ok) takeError();
    return ok;
}

platform::PathFacts TestEnv::inspect(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':' && !getEnv(std::string("ZALVEX_DRIVE_") + static_cast<char>(path[0] & ~0x20)))
        return {};
    return inner_->inspect(hostPath(path));
}

bool TestEnv::syncDirectory(const std::string& path) {
    bool ok = inner_->syncDirectory(hostPath(path));
    if (!ok) takeError();
    return ok;
}

std::optional<std::string> TestEnv::getEnv(const std::string& name) {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
}

platform::LocalTime TestEnv::now() { return clock ? *clock : inner_->now(); }

// ---- FaultEnv ----

bool FaultEnv::shouldFail(FileOp op, const std::string& path, bool temp, bool writing) {
    ++operations;
    if (failAt != 0 && operations == failAt) {
        failedOp = op;
        failedPath = path;
        failedTemp = temp;
        setLastError(platform::doserr::AccessDenied);
        return true;
    }
    for (Fault& f : faults) {
        if (f.op != op || (f.tempOnly && !temp) || (f.writeOpens && !writing) || !endsWith(path, f.pathSuffix))
            continue;
        int seen = f.seen++;
        if (seen < f.after) continue;
        if (f.outOfMemory) throw std::bad_alloc();
        setLastError(f.error);
        return true;
    }
    return false;
}

std::unique_ptr<platform::File> FaultEnv::wrapFile(std::unique_ptr<platform::File> file, const std::string& path,
                                                   bool temp) {
    return std::make_unique<FaultFile>(std::move(file), *this, inner(), path, temp);
}

std::unique_ptr<platform::File> FaultEnv::open(const std::string& path, platform::Access access,
                                               platform::Share share) {
    if (shouldFail(FileOp::Open, path, false, access != platform::Access::Read)) {
        noteOpened(path);
        return nullptr;
    }
    return TestEnv::open(path, access, share);
}

std::unique_ptr<platform::File> FaultEnv::create(const std::string& path, platform::Share share) {
    if (shouldFail(FileOp::Create, path, false)) {
        noteOpened(path);
        return nullptr;
    }
    return TestEnv::create(path, share);
}

std::optional<platform::TempFile> FaultEnv::createTempBeside(const std::string& path) {
    if (shouldFail(FileOp::TempCreate, path, true)) return std::nullopt;
    return TestEnv::createTempBeside(path);
}

bool FaultEnv::replaceWithTemp(const platform::TempFile& temp, const std::string& path) {
    if (shouldFail(FileOp::Rename, path, true)) return false;
    return TestEnv::replaceWithTemp(temp, path);
}

bool FaultEnv::syncDirectory(const std::string& path) {
    if (shouldFail(FileOp::SyncDirectory, path, false)) return false;
    return TestEnv::syncDirectory(path);
}

}  // namespace zalvex::kit
