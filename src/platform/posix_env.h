// The Env of a POSIX host, shared by posix_file.cpp, posix_dir.cpp and
// posix_env.cpp (docs/architecture.md says which does what). Not for use
// outside platform/: the rest of the program knows only Env and makeSystemEnv.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/env.h"
#include "platform/temp_name.h"

namespace zalvex::platform::posix {

// `dir` and `name` joined with one slash.
std::string joinPath(const std::string& dir, const std::string& name);
// Splits a host path into its directory ("." when none) and last component.
std::pair<std::string, std::string> splitPath(const std::string& host);
// `path` with its links, "." and ".." resolved (realpath); nothing, with
// errno set, when that fails.
std::optional<std::string> realPath(const std::string& path);
// What the symbolic link `path` holds; empty when it cannot be read.
std::string readLink(const std::string& path);

// A DOS path on this host (translate).
struct Translation {
    std::optional<std::string> host;  // nothing when the path has no place here
    std::string failure;              // why not
    int dosError = doserr::NoSuchFile;
    // The length of the host path's start that the path itself does not
    // name: the drive's directory. Links below it are checked (linkRefusal).
    std::size_t named = 0;
};

// translatePath, with the reason when the path has no host path.
Translation translate(const std::string& path, const GetEnv& getEnv, const std::string& currentDir = {});

// Why a symbolic link among the components of `host` after its first
// `named` characters (and those the links lead through) may not be
// followed; empty when every one may.
std::string linkRefusal(const std::string& host, std::size_t named);

// The failure of a call from errno `err`, with the DOS error number and the
// host's text; `name` as the message shows it (none for a File's calls).
Status fileFailure(StatusCode code, int err, std::string name = {});

// An open file descriptor. `path` as the program gave it and `host` are
// named on standard error (through the Env) when a write, sync or close
// fails.
class PosixFile final : public File {
public:
    PosixFile(Env& env, int fd, std::string path, std::string host)
        : env_(env), fd_(fd), path_(std::move(path)), host_(std::move(host)) {}
    ~PosixFile() override;

    Result<std::size_t> read(void* buffer, std::size_t count) override;
    Result<std::size_t> write(const void* buffer, std::size_t count) override;
    Result<FileOffset> seek(FileOffset offset) override;
    Result<FileOffset> seekEnd() override;
    Result<std::size_t> readAt(FileOffset offset, void* buffer, std::size_t count) override;
    Result<FileStamp> stamp() override;
    Status truncateHere() override;
    Status sync() override;
    void startSync() override;
    Status close() override;

private:
    // Reports `failure` with its host text and returns it.
    Status failWriting(Status failure);

    Env& env_;
    int fd_;
    std::string path_, host_;
    static constexpr std::size_t kWriteBehind = std::size_t {4} << 20;
    std::size_t unstarted_ = 0;  // bytes written since writing back was last started
};

// The call every file lock goes through: fcntl(fd, command, lock). A test
// may put another in its place (a file system without locks answers ENOLCK).
using LockCall = int (*)(int fd, int command, struct flock* lock);
extern LockCall lockCall;

// What a lock request found.
enum class Lock {
    Taken,        // granted
    Held,         // another open holds it
    Unsupported,  // the file system has no locks (ENOLCK): nothing can be shared or held here
};

// The permission bits of a file whose access control list (`acl`, the bytes
// of system.posix_acl_access) could not go with it: `mode`, whose group bits
// show the list's mask, with the group bits the list gave the owning group
// (within the mask). `mode` itself when `acl` is no list.
mode_t modeWithoutAcl(mode_t mode, std::string_view acl);

// Takes the write lock that holds a temporary file (posix_dir.cpp).
Lock holdTemp(int fd);

class PosixEnv final : public Env {
public:
    ~PosixEnv() override;

    // posix_file.cpp
    Result<std::unique_ptr<File>> open(const std::string& path, Access access, Share share) override;
    Result<std::unique_ptr<File>> openUnlocked(const std::string& path) override;
    Result<std::unique_ptr<File>> create(const std::string& path, Share share) override;
    Status isNormalFile(const std::string& path) override;

    // posix_dir.cpp
    Result<TempFile> createTempBeside(const std::string& path) override;
    Status replaceWithTemp(const TempFile& temp, const std::string& path) override;
    void discardTemp(const TempFile& temp) override;
    Status syncDirectory(const std::string& path) override;
    Status probeCreate(const std::string& path) override;
    std::string renameObstacle(const std::string& path) override;
    PathFacts inspect(const std::string& path) override;

    // posix_env.cpp
    std::optional<std::string> getEnv(const std::string& name) override;
    LocalTime now() override;

private:
    using Action = FileDiagnostic::Action;

    // posix_env.cpp: the host path of `path`; `code` when it has none here
    // (an unmapped drive, a printer) or a link on its way may not be
    // followed, reported as the failure of `action` when one is given.
    Result<std::string> hostPath(const std::string& path, StatusCode code,
                                 std::optional<Action> action = std::nullopt);
    // Reports the failure of `action` with errno `err` and returns it.
    Status fail(Action action, const std::string& path, const std::string& host, int err);
    // Reports `action` refused for `reason` and returns access denied (or
    // `dosError`).
    Status refuse(Action action, const std::string& path, const std::string& host, const std::string& reason,
                  int dosError = doserr::AccessDenied);

    // posix_file.cpp
    // Opens the host file of `path` with `opener` (a descriptor, or -1 with
    // errno) for `action` and `access`; `share` nothing: without taking part
    // in the sharing modes.
    Result<std::unique_ptr<File>> openWith(const std::string& path, Action action, Access access,
                                           std::optional<Share> share, const std::function<int(const char*)>& opener);

    // Says once per run, on standard error, that `host` (for `path`) lies
    // on a file system without locks, and that the run goes on without them.
    void noteNoLocks(const std::string& path, const std::string& host);

    // posix_dir.cpp
    Result<std::string> replacedFile(const std::string& path, Action action);
    void removeStaleTemps(const std::string& dir, const std::string& base);
    void takeOverAttributes(int fd, const std::string& path, const std::string& target);
    void release(const std::string& tempPath);

    // Temporary file -> descriptor holding its lock.
    std::map<std::string, int> heldTemps_;
    TempNamer tempNames_;
    bool noLocksSaid_ = false;
};

// The status code of a failed `action` of the Env.
StatusCode codeOf(FileDiagnostic::Action action);

}  // namespace zalvex::platform::posix
