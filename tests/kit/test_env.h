// The Envs of the tests: TestEnv passes everything to the real file system
// (or to a MemoryEnv) with a current directory, environment variables and a
// clock of the test's own; FaultEnv adds failures of chosen file operations,
// for faults that a real disk gives only rarely (a full disk, a failing read,
// a lost rename).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"

namespace zalvex::kit {

class MemoryEnv;

// The real file system underneath. Drive letters map through
// ZALVEX_DRIVE_<letter> in `vars`; a relative path opens in `currentDir`
// (the process's own when empty).
//
// Or a MemoryEnv underneath, which outlives this Env: paths go to it as
// given (it resolves DOS paths in its own current directory), and the clock
// is its clock unless `clock` is set.
class TestEnv : public platform::Env {
public:
    explicit TestEnv(std::string currentDir = {}, std::map<std::string, std::string> vars = {});
    explicit TestEnv(MemoryEnv& memory, std::map<std::string, std::string> vars = {});
    ~TestEnv() override;

    std::map<std::string, std::string> vars;
    std::string currentDir;
    // The local time now() gives; the real clock when not set.
    std::optional<platform::LocalTime> clock;
    char separator = ':';
    // Paths as asked by open and create, in order.
    std::vector<std::string> opened;
    void noteOpened(const std::string& path) { opened.push_back(path); }

    platform::Result<std::unique_ptr<platform::File>> open(const std::string& path, platform::Access access,
                                                           platform::Share share) override;
    platform::Result<std::unique_ptr<platform::File>> openUnlocked(const std::string& path) override;
    platform::Result<std::unique_ptr<platform::File>> create(const std::string& path,
                                                             platform::Share share) override;
    platform::Status isNormalFile(const std::string& path) override;
    platform::Result<platform::TempFile> createTempBeside(const std::string& path) override;
    platform::Status replaceWithTemp(const platform::TempFile& temp, const std::string& path) override;
    void discardTemp(const platform::TempFile& temp) override;
    platform::Status syncDirectory(const std::string& path) override;
    platform::Status probeCreate(const std::string& path) override;
    std::string renameObstacle(const std::string& path) override;
    platform::PathFacts inspect(const std::string& path) override;
    std::optional<std::string> getEnv(const std::string& name) override;
    platform::LocalTime now() override;
    char timeSeparator() override { return separator; }
    // Called before every read of a file this Env handed out, with the path
    // it was asked for by (a test changes the file under the reader).
    std::function<void(const std::string& path)> beforeRead;
    // The same before every stamp() of such a file.
    std::function<void(const std::string& path)> beforeStamp;
    // Pauses asked for (milliseconds), in order; waited for only when
    // `waits` is set. `onPause` is called in each.
    std::vector<int> pauses;
    bool waits = true;
    std::function<void()> onPause;
    void pause(int milliseconds) override;

    // The host path this Env uses for `path`.
    std::string hostPath(const std::string& path);

protected:
    // Every file this Env hands out passes through here; `temp` marks a
    // temporary file, `path` is the name it was asked for by.
    virtual std::unique_ptr<platform::File> wrapFile(std::unique_ptr<platform::File> file, const std::string& path,
                                                     bool temp);
    platform::Env& inner() { return *inner_; }

private:
    std::unique_ptr<platform::Env> system_;  // none over a MemoryEnv
    platform::Env* inner_;
};

// The operations FaultEnv can make fail.
enum class FileOp { Open, Create, TempCreate, Rename, Read, Write, Seek, Sync, Close, SyncDirectory };

// One failure rule: the matching operations fail with `error` once `after`
// of them have succeeded, and every later one too.
struct Fault {
    FileOp op = FileOp::Write;
    std::string pathSuffix;  // only files asked for by a path ending so; empty: any
    bool tempOnly = false;   // only temporary files of safe replacements
    bool writeOpens = false; // only opens asking for write access (a read-only file)
    int after = 0;
    int error = platform::doserr::AccessDenied;
    bool outOfMemory = false;  // throw std::bad_alloc instead of failing
    int seen = 0;  // matching operations so far
};

class FaultEnv : public TestEnv {
public:
    using TestEnv::TestEnv;

    std::vector<Fault> faults;
    // Fails the n-th operation of any kind (1 = the first) with access
    // denied; 0 fails none. `operations` counts every operation seen.
    std::size_t failAt = 0;
    std::size_t operations = 0;
    // The operation failAt hit, the path it was for, and whether it was on
    // the temporary file of a safe replacement.
    std::optional<FileOp> failedOp;
    std::string failedPath;
    bool failedTemp = false;

    Fault& fail(FileOp op, std::string pathSuffix = {}, int error = platform::doserr::AccessDenied) {
        Fault f;
        f.op = op;
        f.pathSuffix = std::move(pathSuffix);
        f.error = error;
        faults.push_back(f);
        return faults.back();
    }

    // The DOS error number the operation is to fail with; 0 when it goes
    // ahead. `writing`: an open asking for write access.
    int shouldFail(FileOp op, const std::string& path, bool temp, bool writing = false);

    platform::Result<std::unique_ptr<platform::File>> open(const std::string& path, platform::Access access,
                                                           platform::Share share) override;
    platform::Result<std::unique_ptr<platform::File>> create(const std::string& path,
                                                             platform::Share share) override;
    platform::Result<platform::TempFile> createTempBeside(const std::string& path) override;
    platform::Status replaceWithTemp(const platform::TempFile& temp, const std::string& path) override;
    platform::Status syncDirectory(const std::string& path) override;

protected:
    std::unique_ptr<platform::File> wrapFile(std::unique_ptr<platform::File> file, const std::string& path,
                                             bool temp) override;
};

}  // namespace zalvex::kit
