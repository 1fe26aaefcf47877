/*
 * Stands between the code being tested and a real or in-memory Env. TestEnv translates a path with
 * hostPath, calls the Env underneath, renames a failure to the path as asked, and wraps a returned
 * file through the virtual wrapFile. The operations FaultEnv overrides go to shouldFail first and
 * reach TestEnv only when it returns 0; the files from its wrapFile ask shouldFail as well. One
 * counter and one list of rules thus cover the Env and its files together, and the Env must
 * outlive the files, which hold a reference to it.
 */
#include "kit/test_env.h"

#include <new>

#include "kit/memory_env.h"

namespace zalvex::kit {

using platform::FileOffset;
using platform::Result;
using platform::Status;
using platform::StatusCode;

namespace {

// The length test comes first because the unsigned subtraction would wrap for a text shorter than
// the tail. An empty tail matches every text, which is how a Fault without a suffix applies to any
// path.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A failure of the real Env, naming the path as the test's Env was given it.
Status named(const Status& failure, const std::string& path) { return failure.as(failure.code(), path); }

// A file of the real Env, asked for by `path`.
class ForwardedFile : public platform::File {
public:
    ForwardedFile(std::unique_ptr<platform::File> inner, TestEnv& env, std::string path)
        : inner_(std::move(inner)), testEnv_(env), path_(std::move(path)) {}

    Result<std::size_t> read(void* buffer, std::size_t count) override {
        // The hook runs before the inner read, so whatever it changes in the file is already there
        // when this very read takes place.
        if (testEnv_.beforeRead) testEnv_.beforeRead(path_);
        return inner_->read(buffer, count);
    }
    Result<std::size_t> write(const void* buffer, std::size_t count) override {
        return inner_->write(buffer, count);
    }
    Result<FileOffset> seek(FileOffset offset) override { return inner_->seek(offset); }
    Result<FileOffset> seekEnd() override { return inner_->seekEnd(); }
    Result<std::size_t> readAt(FileOffset offset, void* buffer, std::size_t count) override {
        if (testEnv_.beforeRead) testEnv_.beforeRead(path_);
        return inner_->readAt(offset, buffer, count);
    }
    Result<platform::FileStamp> stamp() override {
        if (testEnv_.beforeStamp) testEnv_.beforeStamp(path_);
        return inner_->stamp();
    }
    Status truncateHere() override { return inner_->truncateHere(); }
    Status sync() override { return inner_->sync(); }
    void startSync() override { inner_->startSync(); }
    Status close() override { return inner_->close(); }

protected:
    std::unique_ptr<platform::File> inner_;
    TestEnv& testEnv_;
    std::string path_;
};

// A file whose operations FaultEnv may fail.
class FaultFile final : public ForwardedFile {
public:
    // `path` is copied into the base, whose path_ later serves the suffix match in shouldFail.
    // env_ and testEnv_ are the same object; env_ keeps the FaultEnv type that shouldFail needs.
    FaultFile(std::unique_ptr<platform::File> inner, FaultEnv& outer, std::string path, bool temp)
        : ForwardedFile(std::move(inner), outer, path), env_(outer), temp_(temp) {}

    Result<std::size_t> read(void* buffer, std::size_t count) override {
        // Asked before the forwarded read, so an injected failure neither calls beforeRead nor
        // moves the position of the inner file.
        if (int e = failed(FileOp::Read)) return failure(StatusCode::ReadFailed, e);
        return ForwardedFile::read(buffer, count);
    }
    Result<std::size_t> readAt(FileOffset offset, void* buffer, std::size_t count) override {
        if (int e = failed(FileOp::Read)) return failure(StatusCode::ReadFailed, e);
        return ForwardedFile::readAt(offset, buffer, count);
    }
    Result<std::size_t> write(const void* buffer, std::size_t count) override {
        if (int e = failed(FileOp::Write)) return failure(StatusCode::WriteFailed, e);
        return ForwardedFile::write(buffer, count);
    }
    Result<FileOffset> seek(FileOffset offset) override {
        // A failed seek is reported as ReadFailed, also on a file that is being written.
        if (int e = failed(FileOp::Seek)) return failure(StatusCode::ReadFailed, e);
        return ForwardedFile::seek(offset);
    }
    Result<FileOffset> seekEnd() override {
        if (int e = failed(FileOp::Seek)) return failure(StatusCode::ReadFailed, e);
        return ForwardedFile::seekEnd();
    }
    Status truncateHere() override {
        // Truncation counts as a Write, so a rule for writes hits it too and its `after` count
        // includes it.
        if (int e = failed(FileOp::Write)) return failure(StatusCode::WriteFailed, e);
        return ForwardedFile::truncateHere();
    }
    Status sync() override {
        if (int e = failed(FileOp::Sync)) return failure(StatusCode::WriteFailed, e);
        return ForwardedFile::sync();
    }
    Status close() override {
        // The file is closed either way, as a failing close still releases it.
        Status closed = ForwardedFile::close();
        if (int e = failed(FileOp::Close)) return failure(StatusCode::WriteFailed, e);
        return closed;
    }

private:
    // Each call counts as one operation and may use up a rule's `after`, so an operation must ask
    // exactly once.
    int failed(FileOp op) { return env_.shouldFail(op, path_, temp_); }
    static Status failure(StatusCode code, int error) { return Status::fileError(code, error, {}, "injected fault"); }

    FaultEnv& env_;
    bool temp_;
};

Status injected(StatusCode code, int error, const std::string& path) {
    return Status::fileError(code, error, path, "injected fault");
}

}  // namespace

// ---- TestEnv ----

TestEnv::TestEnv(std::string currentDirectory, std::map<std::string, std::string> variables)
    : vars(std::move(variables)),
      currentDir(std::move(currentDirectory)),
      system_(platform::makeSystemEnv()),
      inner_(system_.get()) {
    // The system's diagnostics name host paths the tests do not compare;
    // the facts of the host (no file locks) pass.
    inner_->diagnostic = [this](const platform::FileDiagnostic& d) {
        if (d.always) report(d);
    };
}

// system_ stays null here, and that null is the test for running over a MemoryEnv in hostPath,
// renameObstacle and inspect. The memory Env is borrowed, not owned.
TestEnv::TestEnv(MemoryEnv& memory, std::map<std::string, std::string> variables)
    : vars(std::move(variables)), inner_(&memory) {}

TestEnv::~TestEnv() = default;

// Over a MemoryEnv the path passes unchanged. Otherwise a relative "A.FD" with currentDir "/tmp/t"
// becomes "/tmp/t/A.FD" before translatePath maps it, and drive letters are looked up in `vars`
// through getEnv, not in the environment of the process.
std::string TestEnv::hostPath(const std::string& path) {
    if (!system_) return path;
    // A DOS device is found by its name anywhere: the Env underneath maps it.
    if (platform::dosDeviceOf(path) != platform::DosDevice::None) return path;
    bool drive = path.size() >= 2 && path[1] == ':';
    bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
    std::string full = (drive || absolute || currentDir.empty()) ? path : currentDir + "/" + path;
    auto host = platform::translatePath(full, [this](const std::string& name) { return getEnv(name); }, currentDir);
#ifdef _WIN32
    // As the system Env: a drive not mapped is the system's own.
    return host ? *host : full;
#else
    // An unmapped drive must not fall back to a real place: "D:\X" becomes
    // "/nonexistent-drive/D:\X", so that the operation fails in the Env underneath.
    return host ? *host : std::string("/nonexistent-drive/") + path;
#endif
}

std::unique_ptr<platform::File> TestEnv::wrapFile(std::unique_ptr<platform::File> file, const std::string& path,
                                                  bool) {
    // The temp flag has no use here; FaultEnv's override passes it to its files for the tempOnly
    // rules.
    return std::make_unique<ForwardedFile>(std::move(file), *this, path);
}

Result<std::unique_ptr<platform::File>> TestEnv::open(const std::string& path, platform::Access access,
                                                      platform::Share share) {
    // Noted before the attempt, so `opened` also lists paths whose open fails.
    noteOpened(path);
    auto file = inner_->open(hostPath(path), access, share);
    if (!file) return named(file.status(), path);
    return wrapFile(std::move(*file), path, false);
}

Result<std::unique_ptr<platform::File>> TestEnv::openUnlocked(const std::string& path) {
    noteOpened(path);
    auto file = inner_->openUnlocked(hostPath(path));
    if (!file) return named(file.status(), path);
    return wrapFile(std::move(*file), path, false);
}

Result<std::unique_ptr<platform::File>> TestEnv::create(const std::string& path, platform::Share share) {
    noteOpened(path);
    auto file = inner_->create(hostPath(path), share);
    if (!file) return named(file.status(), path);
    return wrapFile(std::move(*file), path, false);
}

Status TestEnv::isNormalFile(const std::string& path) {
    Status found = inner_->isNormalFile(hostPath(path));
    return found ? found : named(found, path);
}

Result<platform::TempFile> TestEnv::createTempBeside(const std::string& path) {
    auto temp = inner_->createTempBeside(hostPath(path));
    if (!temp) return named(temp.status(), path);
    // Wrapped under the target's path, not the generated name, so a fault rule's suffix can match
    // a temporary file by the file it is to replace. temp->hostPath stays as the inner Env set it.
    temp->file = wrapFile(std::move(temp->file), path, true);
    return temp;
}

Status TestEnv::replaceWithTemp(const platform::TempFile& temp, const std::string& path) {
    // Only `path` is translated. The temp carries the host path from createTempBeside, and
    // translating that again could change it.
    Status replaced = inner_->replaceWithTemp(temp, hostPath(path));
    return replaced ? replaced : named(replaced, path);
}

void TestEnv::discardTemp(const platform::TempFile& temp) { inner_->discardTemp(temp); }

Status TestEnv::probeCreate(const std::string& path) {
    Status possible = inner_->probeCreate(hostPath(path));
    return possible ? possible : named(possible, path);
}

std::string TestEnv::renameObstacle(const std::string& path) {
    if (!system_) return inner_->renameObstacle(path);
    // Clearing bit 0x20 turns a lower-case letter into upper case: 'c' (0x63) becomes 'C' (0x43),
    // so "c:\x" looks for ZALVEX_DRIVE_C. For a drive without a mapping the answer is empty and
    // the inner Env is not asked.
    if (path.size() >= 2 && path[1] == ':' &&
        !getEnv(std::string("ZALVEX_DRIVE_") + static_cast<char>(path[0] & ~0x20)))
        return {};
    return inner_->renameObstacle(hostPath(path));
}

platform::PathFacts TestEnv::inspect(const std::string& path) {
    if (!system_) return inner_->inspect(path);
    // A drive without a mapping gives default PathFacts, so neither the made-up path of hostPath
    // nor a real drive of the host is inspected.
    if (path.size() >= 2 && path[1] == ':' && !getEnv(std::string("ZALVEX_DRIVE_") + static_cast<char>(path[0] & ~0x20)))
        return {};
    return inner_->inspect(hostPath(path));
}

Status TestEnv::syncDirectory(const std::string& path) {
    Status synced = inner_->syncDirectory(hostPath(path));
    return synced ? synced : named(synced, path);
}

std::optional<std::string> TestEnv::getEnv(const std::string& name) {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
}

platform::LocalTime TestEnv::now() { return clock ? *clock : inner_->now(); }

void TestEnv::pause(int milliseconds) {
    // Recorded first, then the hook, then the wait: onPause already sees this pause in the list,
    // and with `waits` off the call returns without sleeping.
    pauses.push_back(milliseconds);
    if (onPause) onPause();
    if (waits) platform::Env::pause(milliseconds);
}

// ---- FaultEnv ----

int FaultEnv::shouldFail(FileOp op, const std::string& path, bool temp, bool writing) {
    // Counted before anything is decided, so failAt = 1 hits the first operation. The counter
    // keeps running after the hit, so failAt fails a single operation and later ones go ahead
    // unless a rule matches.
    ++operations;
    if (failAt != 0 && operations == failAt) {
        failedOp = op;
        failedPath = path;
        failedTemp = temp;
        return platform::doserr::AccessDenied;
    }
    // Rules are tried in order. One that matches but is not yet due counts the operation and lets
    // the next rule look; one that fires ends the search, so the rules behind it do not count that
    // operation.
    for (Fault& f : faults) {
        if (f.op != op || (f.tempOnly && !temp) || (f.writeOpens && !writing) || !endsWith(path, f.pathSuffix))
            continue;
        // With after = 2 the matching operations see 0, 1 and 2: the first two pass, the third
        // fails, and so does each one after it.
        int seen = f.seen++;
        if (seen < f.after) continue;
        if (f.outOfMemory) throw std::bad_alloc();
        // Zero would tell the caller to go ahead, so a rule with error 0 gives Unmapped instead.
        return f.error != 0 ? f.error : platform::doserr::Unmapped;
    }
    return 0;
}

std::unique_ptr<platform::File> FaultEnv::wrapFile(std::unique_ptr<platform::File> file, const std::string& path,
                                                   bool temp) {
    return std::make_unique<FaultFile>(std::move(file), *this, path, temp);
}

Result<std::unique_ptr<platform::File>> FaultEnv::open(const std::string& path, platform::Access access,
                                                       platform::Share share) {
    if (int e = shouldFail(FileOp::Open, path, false, access != platform::Access::Read)) {
        // TestEnv::open, which normally notes the path, is not reached on this branch; noting it
        // here lists each attempt once either way.
        noteOpened(path);
        return injected(StatusCode::OpenFailed, e, path);
    }
    return TestEnv::open(path, access, share);
}

Result<std::unique_ptr<platform::File>> FaultEnv::create(const std::string& path, platform::Share share) {
    if (int e = shouldFail(FileOp::Create, path, false)) {
        noteOpened(path);
        return injected(StatusCode::CreateFailed, e, path);
    }
    return TestEnv::create(path, share);
}

Result<platform::TempFile> FaultEnv::createTempBeside(const std::string& path) {
    if (int e = shouldFail(FileOp::TempCreate, path, true)) return injected(StatusCode::CreateFailed, e, path);
    return TestEnv::createTempBeside(path);
}

Status FaultEnv::replaceWithTemp(const platform::TempFile& temp, const std::string& path) {
    // An injected failure returns before the inner Env acts: the target keeps its old content and
    // the temporary file still exists for the caller to discard.
    if (int e = shouldFail(FileOp::Rename, path, true)) return injected(StatusCode::RenameFailed, e, path);
    return TestEnv::replaceWithTemp(temp, path);
}

Status FaultEnv::syncDirectory(const std::string& path) {
    if (int e = shouldFail(FileOp::SyncDirectory, path, false)) return injected(StatusCode::WriteFailed, e, path);
    return TestEnv::syncDirectory(path);
}

}  // namespace zalvex::kit
