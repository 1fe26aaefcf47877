// The Env of the real operating system (POSIX).
//
// DOS sharing modes are enforced between processes with open-file-description
// locks on four marker bytes far beyond any real file size. Every open holds a
// shared lock on the markers that describe it; before it is granted it tests
// that no other open holds a marker it conflicts with:
//
//   marker           held by an open that ...   conflicts with an open that ...
//   kWriters         has write access           denies writing
//   kReaders         has read access            denies reading
//   kDenyWriters     denies writing             has write access
//   kDenyReaders     denies reading             has read access
//
// The locks belong to the open file description, so two opens in one process
// conflict just as two processes do, and closing the file releases them.
//
// A temporary file beside a target (".<name>.zalvex-XXXXXX") is held by a
// write lock on a fifth marker, kTempHeld, from its creation until it is put
// in place or discarded. A later temporary file for the same target first
// removes the ones of that pattern nobody holds: left behind by a killed run.
//
// Taking the markers and testing the others' are two steps, so two opens
// that race can each see the other's markers and both give up, although one
// of them would have been granted had they come one after the other. An open
// that meets a conflict therefore drops its markers, waits a moment of its
// own and tries again a few times before it is refused.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace zalvex::platform {

namespace {

constexpr off_t kMarkerBase = off_t{1} << 62;
constexpr off_t kWriters = kMarkerBase + 0;
constexpr off_t kReaders = kMarkerBase + 1;
constexpr off_t kDenyWriters = kMarkerBase + 2;
constexpr off_t kDenyReaders = kMarkerBase + 3;
constexpr off_t kTempHeld = kMarkerBase + 4;

// The temporary files of a target named `base`: "." + base + ".zalvex-" and
// six letters or digits (what mkostemp puts for XXXXXX).
constexpr const char* kTempInfix = ".zalvex-";
constexpr std::size_t kTempSuffixLength = 6;

std::string tempPrefix(const std::string& base) { return "." + base + kTempInfix; }

bool isTempOf(const std::string& entry, const std::string& prefix) {
    if (entry.size() != prefix.size() + kTempSuffixLength || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
        char c = entry[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// One open-file-description lock request on `length` bytes from `start`.
bool lockRequest(int fd, int command, short type, off_t start, off_t length, struct flock* result = nullptr) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    bool ok = fcntl(fd, command, &lock) == 0;
    if (result != nullptr) *result = lock;
    return ok;
}

// Takes the write lock of kTempHeld; false when another open holds it.
bool holdTemp(int fd) { return lockRequest(fd, F_OFD_SETLK, F_WRLCK, kTempHeld, 1); }

// Splits a host path into its directory ("." when none) and last component.
std::pair<std::string, std::string> splitPath(const std::string& host) {
    auto slash = host.rfind('/');
    if (slash == std::string::npos) return {".", host};
    return {slash == 0 ? "/" : host.substr(0, slash), host.substr(slash + 1)};
}

bool holdMarker(int fd, off_t marker) { return lockRequest(fd, F_OFD_SETLK, F_RDLCK, marker, 1); }

// True when an open other than this one holds the marker.
bool markerHeldByOther(int fd, off_t marker) {
    struct flock lock {};
    if (!lockRequest(fd, F_OFD_GETLK, F_WRLCK, marker, 1, &lock)) return false;
    return lock.l_type != F_UNLCK;
}

// Takes the markers of an open and checks it against the others.
// Returns false on a sharing conflict.
bool applySharing(int fd, bool reads, bool writes, Share share) {
    bool denyWrite = share != Share::DenyNone;
    bool denyRead = share == Share::Exclusive;
    if (reads) holdMarker(fd, kReaders);
    if (writes) holdMarker(fd, kWriters);
    if (denyWrite) holdMarker(fd, kDenyWriters);
    if (denyRead) holdMarker(fd, kDenyReaders);
    if (writes && markerHeldByOther(fd, kDenyWriters)) return false;
    if (reads && markerHeldByOther(fd, kDenyReaders)) return false;
    if (denyWrite && markerHeldByOther(fd, kWriters)) return false;
    if (denyRead && markerHeldByOther(fd, kReaders)) return false;
    return true;
}

void dropMarkers(int fd) { lockRequest(fd, F_OFD_SETLK, F_UNLCK, kMarkerBase, 4); }

// applySharing, tried again after a pause of a few milliseconds that differs
// between processes, so that of two opens that raced one is granted.
bool applySharingPatiently(int fd, bool reads, bool writes, Share share) {
    constexpr int kAttempts = 5;
    unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u ^ static_cast<unsigned>(std::time(nullptr));
    for (int attempt = 1;; ++attempt) {
        if (applySharing(fd, reads, writes, share)) return true;
        dropMarkers(fd);
        if (attempt == kAttempts) return false;
        seed = seed * 1103515245u + 12345u;
        struct timespec pause {0, static_cast<long>(500000 + (seed >> 8) % 4000000)};
        ::nanosleep(&pause, nullptr);
    }
}

class SystemFile final : public File {
public:
    // `path` as the program gave it and `host` are named on standard error
    // when a write, sync or close fails.
    SystemFile(Env& env, int fd, std::string path, std::string host)
        : env_(env), fd_(fd), path_(std::move(path)), host_(std::move(host)) {}
    ~SystemFile() override {
        if (fd_ >= 0) ::close(fd_);
    }

    long read(void* buffer, std::size_t count) override {
        std::size_t done = 0;
        auto* out = static_cast<char*>(buffer);
        while (done < count) {
            ssize_t n = ::read(fd_, out + done, count - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail();
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return static_cast<long>(done);
    }

    long write(const void* buffer, std::size_t count) override {
        std::size_t done = 0;
        const auto* in = static_cast<const char*>(buffer);
        while (done < count) {
            ssize_t n = ::write(fd_, in + done, count - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return failWriting();
            }
            done += static_cast<std::size_t>(n);
        }
        return static_cast<long>(done);
    }

    long seek(long offset) override {
        off_t pos = ::lseek(fd_, offset, SEEK_SET);
        return pos < 0 ? fail() : static_cast<long>(pos);
    }

    void adviseRandomReads() override { (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_RANDOM); }

    long readAt(long offset, void* buffer, std::size_t count) override {
        std::size_t done = 0;
        auto* out = static_cast<char*>(buffer);
        while (done < count) {
            ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail();
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return static_cast<long>(done);
    }

    long seekEnd() override {
        off_t pos = ::lseek(fd_, 0, SEEK_END);
        return pos < 0 ? fail() : static_cast<long>(pos);
    }

    bool truncateHere() override {
        off_t pos = ::lseek(fd_, 0, SEEK_CUR);
        if (pos < 0 || ::ftruncate(fd_, pos) != 0) return fail() == 0;
        return true;
    }

    bool sync() override {
        if (::fsync(fd_) == 0) return true;
        // A device (NUL) has nothing to push to a disk.
        if (errno == EINVAL || errno == EROFS) {
            struct stat st {};
            if (::fstat(fd_, &st) == 0 && !S_ISREG(st.st_mode)) return true;
        }
        return failWriting() == 0;
    }

    bool close() override {
        int fd = fd_;
        fd_ = -1;
        if (fd < 0) {
            env_.setLastError(doserr::BadFileNumber);
            return false;
        }
        return ::close(fd) == 0 || failWriting() == 0;
    }

private:
    long fail() {
        env_.setLastError(dosErrorFromErrno(errno));
        return -1;
    }
    // The console shows the DOS error only; the host's own text goes to
    // standard error.
    long failWriting() {
        const int err = errno;
        env_.setLastError(dosErrorFromErrno(err));
        env_.report({FileDiagnostic::Action::Write, path_, host_, std::strerror(err)});
        return -1;
    }

    Env& env_;
    int fd_;
    std::string path_, host_;
};

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

bool pathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` without regard to ASCII case.
std::optional<std::string> findCaseless(const std::string& dir, const std::string& name) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return std::nullopt;
    std::optional<std::string> found;
    while (struct dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

using Action = FileDiagnostic::Action;


class SystemEnv final : public Env {
public:
    std::unique_ptr<File> open(const std::string& path, Access access, Share share) override {
        auto host = hostPath(path, Action::Open);
        if (!host) return nullptr;
        bool reads = access != Access::Write;
        bool writes = access != Access::Read;
        // Write-only opens are made read-write underneath when allowed, so
        // that they can take part in the sharing check.
        int flags = writes ? O_RDWR : O_RDONLY;
        // Never waits for a FIFO: its kind is looked at once it is open.
        int fd = ::open(host->c_str(), flags | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && access == Access::Write && errno == EACCES)
            fd = ::open(host->c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return fail(Action::Open, path, *host, errno);
        return finishOpen(fd, reads, writes, share, false, path, *host);
    }

    std::unique_ptr<File> openUnlocked(const std::string& path) override {
        auto host = hostPath(path, Action::Open);
        if (!host) return nullptr;
        int fd = ::open(host->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return fail(Action::Open, path, *host, errno);
        return finishOpen(fd, true, false, Share::DenyNone, false, path, *host, false);
    }

    std::unique_ptr<File> create(const std::string& path, Share share) override {
        auto host = hostPath(path, Action::Create);
        if (!host) return nullptr;
        int fd = ::open(host->c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0) return fail(Action::Create, path, *host, errno);
        return finishOpen(fd, true, true, share, true, path, *host);
    }

    bool isNormalFile(const std::string& path) override {
        auto host = hostPath(path);
        if (!host) return false;
        struct stat st {};
        if (::stat(host->c_str(), &st) != 0) {
            setLastError(dosErrorFromErrno(errno));
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            setLastError(doserr::NoSuchFile);
            return false;
        }
        return true;
    }

    ~SystemEnv() override {
        for (const auto& held : heldTemps_) ::close(held.second);
    }

    std::optional<TempFile> createTempBeside(const std::string& path) override {
        auto host = replacedFile(path, Action::CreateTemp);
        if (!host) return std::nullopt;
        auto [dir, base] = splitPath(*host);
        removeStaleTemps(dir, base);
        std::string pattern = joinPath(dir, tempPrefix(base) + "XXXXXX");
        std::vector<char> name;
        int fd = -1;
        // A run removing stale files at the same moment may take the new file
        // before it is held; then it is made again.
        for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
            name.assign(pattern.begin(), pattern.end());
            name.push_back('\0');
            fd = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd < 0) {
                fail(Action::CreateTemp, path, *host, errno);
                return std::nullopt;
            }
            struct stat atPath {}, opened {};
            if (!holdTemp(fd) || ::fstat(fd, &opened) != 0 || ::stat(name.data(), &atPath) != 0 ||
                atPath.st_ino != opened.st_ino || atPath.st_dev != opened.st_dev) {
                ::close(fd);
                fd = -1;
            }
        }
        if (fd < 0) {
            setLastError(doserr::AccessDenied);
            return std::nullopt;
        }
        takeOverAttributes(fd, *host);
        // The lock lasts until the file is put in place or discarded, even
        // when the file itself is closed before: a duplicate keeps it.
        int keeper = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        TempFile temp;
        auto held = heldTemps_.end();
        try {
            temp.hostPath = name.data();
            if (keeper >= 0) held = heldTemps_.emplace(temp.hostPath, keeper).first;
            temp.file = std::make_unique<SystemFile>(*this, fd, path, temp.hostPath);
        } catch (...) {
            // Out of memory: no file stays behind.
            ::unlink(name.data());
            ::close(fd);
            if (held != heldTemps_.end()) heldTemps_.erase(held);
            if (keeper >= 0) ::close(keeper);
            throw;
        }
        return temp;
    }

    bool replaceWithTemp(const TempFile& temp, const std::string& path) override {
        auto host = replacedFile(path, Action::Replace);
        if (!host) return false;
        if (::rename(temp.hostPath.c_str(), host->c_str()) != 0) {
            fail(Action::Replace, path, *host, errno);
            return false;
        }
        release(temp.hostPath);
        return true;
    }

    void discardTemp(const TempFile& temp) override {
        ::unlink(temp.hostPath.c_str());
        release(temp.hostPath);
    }

    bool syncDirectory(const std::string& path) override {
        auto host = hostPath(path);
        if (!host) return false;
        std::string dir = ".";
        if (auto slash = host->rfind('/'); slash != std::string::npos) dir = slash == 0 ? "/" : host->substr(0, slash);
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            setLastError(dosErrorFromErrno(errno));
            return false;
        }
        int err = ::fsync(fd) == 0 ? 0 : errno;
        ::close(fd);
        // Some file systems do not sync directories at all; nothing more can be done there.
        if (err == 0 || err == EINVAL || err == EBADF) return true;
        setLastError(dosErrorFromErrno(err));
        return false;
    }

    bool probeCreate(const std::string& path) override {
        auto host = hostPath(path, Action::Create);
        if (!host) return false;
        // No file name, as create would find: nothing (the log named by no
        // system file) or a directory.
        if (host->empty() || host->back() == '/') {
            fail(Action::Create, path, *host, host->empty() ? ENOENT : EISDIR);
            return false;
        }
        std::string dir = ".";
        if (auto slash = host->rfind('/'); slash != std::string::npos) dir = slash == 0 ? "/" : host->substr(0, slash);
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0) {
            fail(Action::Create, path, *host, errno);
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            fail(Action::Create, path, *host, ENOTDIR);
            return false;
        }
        if (::access(dir.c_str(), W_OK | X_OK) != 0) {
            fail(Action::Create, path, *host, errno);
            return false;
        }
        return true;
    }

    PathFacts inspect(const std::string& path) override {
        auto host = translatePath(path, [this](const std::string& n) { return getEnv(n); });
        if (!host) return {};
        return inspectHostPath(*host);
    }

    std::optional<std::string> getEnv(const std::string& name) override {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    }

    LocalTime now() override {
        std::time_t t = std::time(nullptr);
        std::tm tm {};
        ::localtime_r(&t, &tm);
        LocalTime lt;
        lt.year = tm.tm_year + 1900;
        lt.month = tm.tm_mon + 1;
        lt.day = tm.tm_mday;
        lt.hour = tm.tm_hour;
        lt.minute = tm.tm_min;
        lt.second = tm.tm_sec;
        return lt;
    }

private:
    // The host file a replacement of `path` takes the place of: a symbolic
    // link is followed when the link and the file it leads to have the same
    // owner (the file is replaced, the link stays); one that leads to a
    // file of another owner, or nowhere, is refused.
    std::optional<std::string> replacedFile(const std::string& path, Action action) {
        auto host = hostPath(path, action);
        if (!host) return std::nullopt;
        struct stat link {};
        if (::lstat(host->c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return host;
        struct stat target {};
        char* resolved = ::realpath(host->c_str(), nullptr);
        if (resolved == nullptr || ::stat(resolved, &target) != 0) {
            int err = errno;
            std::free(resolved);
            fail(action, path, *host, err != 0 ? err : ENOENT, doserr::AccessDenied);
            return std::nullopt;
        }
        std::string file = resolved;
        std::free(resolved);
        if (target.st_uid != link.st_uid) {
            setLastError(doserr::AccessDenied);
            report({action, path, shownHostPath(*host),
                    "a symbolic link to '" + file + "', a file of another owner: neither is changed"});
            return std::nullopt;
        }
        return file;
    }

    // The host path of `path`; when its drive is not mapped, nothing, and
    // the failure of `action` is reported (isNormalFile reports nothing).
    std::optional<std::string> hostPath(const std::string& path, std::optional<Action> action = std::nullopt) {
        auto host = translatePath(path, [this](const std::string& n) { return getEnv(n); });
        if (!host) {
            setLastError(doserr::NoSuchFile);
            if (action) {
                char letter = static_cast<char>(path[0] & ~0x20);
                report({*action, path, std::nullopt,
                        std::string("drive ") + letter + ": is not mapped: set ZALVEX_DRIVE_" + letter +
                            " to its directory"});
            }
        }
        return host;
    }

    std::unique_ptr<File> fail(Action action, const std::string& path, const std::string& host, int err,
                               int dosError = 0) {
        setLastError(dosError != 0 ? dosError : dosErrorFromErrno(err));
        report({action, path, shownHostPath(host), std::strerror(err)});
        return nullptr;
    }



    std::unique_ptr<File> finishOpen(int fd, bool reads, bool writes, Share share, bool truncate,
                                     const std::string& path, const std::string& host, bool shared = true) {
        const Action action = truncate ? Action::Create : Action::Open;
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            int err = errno;
            ::close(fd);
            return fail(action, path, host, err);
        }
        if (S_ISDIR(st.st_mode)) {
            ::close(fd);
            return fail(action, path, host, EISDIR, doserr::AccessDenied);
        }
        // Only regular files are read: a FIFO would never end, a device
        // never hold a mail system's file. A character device (NUL) may be
        // written to.
        if (!S_ISREG(st.st_mode) && !(writes && S_ISCHR(st.st_mode))) {
            ::close(fd);
            setLastError(doserr::AccessDenied);
            report({action, path, shownHostPath(host),
                    S_ISFIFO(st.st_mode) ? "is a FIFO, not a regular file" : "is not a regular file"});
            return nullptr;
        }
        // As under DOS, a file without write permission is read-only, also
        // for the superuser.
        if (writes && S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            ::close(fd);
            setLastError(doserr::AccessDenied);
            report({action, path, shownHostPath(host), "read-only file (no write permission)"});
            return nullptr;
        }
        (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
        bool lockable = shared && mode != O_WRONLY && S_ISREG(st.st_mode);
        if (lockable && !applySharingPatiently(fd, reads, writes, share)) {
            ::close(fd);
            setLastError(doserr::AccessDenied);
            report({action, path, shownHostPath(host), kSharingConflict});
            return nullptr;
        }
        if (truncate && ::ftruncate(fd, 0) != 0) {
            int err = errno;
            ::close(fd);
            return fail(action, path, host, err);
        }
        return std::make_unique<SystemFile>(*this, fd, path, shownHostPath(host));
    }

    // The replacement carries the permission bits of the file it replaces,
    // and its owner and group as far as this process may set them; a new
    // file gets those of a file created by create().
    static void takeOverAttributes(int fd, const std::string& target) {
        struct stat st {};
        if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            // The mask can only be read by setting it.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(fd, 0666 & ~mask);
            return;
        }
        // Owner first; set-user-ID and set-group-ID are never carried over: a
        // list or folder file is no program.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
        ::fchmod(fd, st.st_mode & 01777);
    }

    // Removes the temporary files of `base` in `dir` that nobody holds. One
    // taken meanwhile by its maker is seen held and stays.
    static void removeStaleTemps(const std::string& dir, const std::string& base) {
        const std::string prefix = tempPrefix(base);
        DIR* d = ::opendir(dir.c_str());
        if (d == nullptr) return;
        std::vector<std::string> found;
        while (struct dirent* e = ::readdir(d))
            if (isTempOf(e->d_name, prefix)) found.emplace_back(e->d_name);
        ::closedir(d);
        for (const auto& entry : found) {
            std::string path = joinPath(dir, entry);
            int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat opened {}, atPath {};
            if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && holdTemp(fd) &&
                ::lstat(path.c_str(), &atPath) == 0 && atPath.st_ino == opened.st_ino && atPath.st_dev == opened.st_dev)
                ::unlink(path.c_str());
            ::close(fd);
        }
    }

    void release(const std::string& tempPath) {
        auto it = heldTemps_.find(tempPath);
        if (it == heldTemps_.end()) return;
        ::close(it->second);
        heldTemps_.erase(it);
    }

    // Temporary file -> descriptor holding its lock.
    std::map<std::string, int> heldTemps_;
};

}  // namespace

std::optional<std::string> translatePath(const std::string& path,
                                         const std::function<std::optional<std::string>(const std::string&)>& getEnv) {
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        char letter = static_cast<char>(p[0] & ~0x20);
        auto root = getEnv(std::string("ZALVEX_DRIVE_") + letter);
        if (!root || root->empty()) return std::nullopt;
        // Under DOS ".." at the root of a drive stays there: the path never
        // leaves the drive's directory.
        std::string rest;
        std::vector<std::string> kept;
        const std::string tail = p.substr(2);
        for (std::string::size_type start = 0; start <= tail.size();) {
            auto end = tail.find('/', start);
            if (end == std::string::npos) end = tail.size();
            std::string part = tail.substr(start, end - start);
            if (part == "..") {
                if (!kept.empty()) kept.pop_back();
            } else if (!part.empty() && part != ".") {
                kept.push_back(std::move(part));
            }
            start = end + 1;
        }
        for (const auto& part : kept) rest = rest.empty() ? part : rest + "/" + part;
        if (!rest.empty() && p.back() == '/') rest += '/';
        p = joinPath(*root, rest);
    }
    if (p.empty() || pathExists(p)) return p;

    // Resolve component by component; exact names first.
    bool absolute = p.front() == '/';
    bool trailingSlash = p.back() == '/';
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start <= p.size()) {
        auto end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        if (end > start) parts.push_back(p.substr(start, end - start));
        start = end + 1;
    }
    std::string resolved = absolute ? "/" : "";
    bool resolving = true;
    for (const auto& part : parts) {
        std::string candidate = joinPath(resolved, part);
        if (resolving && part != "." && part != ".." && !pathExists(candidate)) {
            if (auto match = findCaseless(resolved, part)) {
                candidate = joinPath(resolved, *match);
            } else {
                resolving = false;  // the rest cannot exist either
            }
        }
        resolved = candidate;
    }
    if (trailingSlash && !resolved.empty() && resolved.back() != '/') resolved += '/';
    return resolved;
}

std::string shownHostPath(const std::string& host) {
    if (host.starts_with('/')) return host;
    std::string cwd;
    if (char* dir = ::getcwd(nullptr, 0)) {
        cwd = dir;
        std::free(dir);
    }
    std::string rest = host.starts_with("./") ? host.substr(2) : host;
    return cwd.empty() ? host : joinPath(cwd, rest);
}

std::unique_ptr<Env> makeSystemEnv() { return std::make_unique<SystemEnv>(); }

}  // namespace zalvex::platform
