// Directories of a POSIX host: temporary files beside a target, putting
// them in place, syncing a directory, probing whether a file can be made or
// a rename would be refused, what lies at a path.
//
// A temporary file beside a target (".<name>.zalvex-XXXXXX") is held by a
// write lock on the marker kTempHeld (posix_file.cpp) from its creation until
// it is put in place or discarded. A later temporary file for the same target
// first removes the ones of that pattern nobody holds: left behind by a
// killed run.
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/xattr.h>
#endif

#include <optional>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/posix_env.h"

namespace zalvex::platform::posix {

namespace {

#ifdef __linux__
// What a call that fills a buffer gives (listxattr, getxattr), asked first
// with none for the size; nothing, with errno set, when it fails, or when
// the value outgrows its buffer three times.
template <typename Call>
std::optional<std::string> filledBy(Call call) {
    std::string value;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0) return std::nullopt;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = size == 0 ? 0 : call(value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (errno != ERANGE) return std::nullopt;
    }
    return std::nullopt;
}
#endif

// Copies every extended attribute of `from` to the open file `fd`: the
// access control list (system.posix_acl_access) and any other. Empty when
// all were copied (or there were none, or the file system keeps none), else
// what failed.
std::string copyExtendedAttributes(const std::string& from, int fd) {
#ifdef __linux__
    const auto names =
        filledBy([&from](char* list, std::size_t size) { return ::listxattr(from.c_str(), list, size); });
    if (!names) return errno == ENOTSUP ? std::string() : std::string("listing them: ") + std::strerror(errno);
    std::string failed;
    for (std::size_t at = 0; at < names->size();) {
        const std::string name = names->data() + at;
        at += name.size() + 1;
        // File capabilities are never carried over: a list or folder file
        // is no program.
        if (name.empty() || name == "security.capability") continue;
        const auto value = filledBy([&from, &name](char* buffer, std::size_t size) {
            return ::getxattr(from.c_str(), name.c_str(), buffer, size);
        });
        if (value && ::fsetxattr(fd, name.c_str(), value->data(), value->size(), 0) == 0) continue;
        const int err = errno;
        if (!value && err == ENODATA) continue;  // gone meanwhile
        // One the new file already has as it was (a security label given by
        // the system) is no loss.
        if (value) {
            std::string now(value->size() + 1, '\0');
            if (::fgetxattr(fd, name.c_str(), now.data(), now.size()) == static_cast<ssize_t>(value->size()) &&
                now.starts_with(*value))
                continue;
        }
        if (!failed.empty()) failed += ", ";
        failed += name + " (" + std::strerror(err) + ")";
    }
    return failed;
#else
    (void)from;
    (void)fd;
    return {};
#endif
}

}  // namespace

// The replacement carries the permission bits of the file it replaces, its
// extended attributes (its access control list among them), and its owner
// and group as far as this process may set them; a new file gets those of a
// file created by create(). An attribute that cannot be copied is said on
// standard error; the permission bits stay those of the old file (an access
// control list that stays behind leaves the group what it gave the group).
void PosixEnv::takeOverAttributes(int fd, const std::string& path, const std::string& target) {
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
    const std::string failed = copyExtendedAttributes(target, fd);
    if (failed.empty()) return;
    mode_t mode = st.st_mode & 01777;
#ifdef __linux__
    // Without its access control list the group bits, which show the list's
    // mask, would give the owning group what the list gave anyone: they get
    // what the list gave the owning group.
    constexpr const char* kAcl = "system.posix_acl_access";
    const auto acl =
        filledBy([&target](char* buffer, std::size_t size) { return ::getxattr(target.c_str(), kAcl, buffer, size); });
    if (acl && !acl->empty() && ::fgetxattr(fd, kAcl, nullptr, 0) < 0) mode = modeWithoutAcl(mode, *acl);
#endif
    // A list copied in part may have changed the bits.
    ::fchmod(fd, mode);
    report({Action::Warn, path, shownHostPath(target),
            "its extended attributes or access control list could not all be copied to the new file: " + failed +
                "; the new file has the old permission bits only (the owning group's as the list gave them)"});
}

mode_t modeWithoutAcl(mode_t mode, std::string_view acl) {
    auto number = [&acl](std::size_t at, int width) {
        unsigned value = 0;
        for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(acl[at + static_cast<std::size_t>(i)]);
        return value;
    };
    constexpr unsigned kVersion = 2, kGroupObj = 0x04, kMask = 0x10;
    constexpr std::size_t kHeader = 4, kEntry = 8;
    if (acl.size() < kHeader || (acl.size() - kHeader) % kEntry != 0 || number(0, 4) != kVersion) return mode;
    std::optional<unsigned> group, mask;
    for (std::size_t at = kHeader; at < acl.size(); at += kEntry) {
        const unsigned tag = number(at, 2), perm = number(at + 2, 2) & 7;
        if (tag == kGroupObj) group = perm;
        if (tag == kMask) mask = perm;
    }
    if (!group) return mode;
    const unsigned bits = *group & (mask ? *mask : 7u);
    return static_cast<mode_t>((mode & ~static_cast<mode_t>(070)) | (bits << 3));
}

// Removes the temporary files of `base` in `dir` that nobody holds. One
// taken meanwhile by its maker is seen held and stays. Where the file
// system has no locks, nothing can be held: every one but this run's own
// is a leftover.
void PosixEnv::removeStaleTemps(const std::string& dir, const std::string& base) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> found;
    while (struct dirent* e = ::readdir(d))
        if (isTempNameOf(e->d_name, base)) found.emplace_back(e->d_name);
    ::closedir(d);
    for (const auto& entry : found) {
        std::string path = joinPath(dir, entry);
        if (heldTemps_.contains(path)) continue;
        int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {}, atPath {};
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && holdTemp(fd) != Lock::Held &&
            ::lstat(path.c_str(), &atPath) == 0 && atPath.st_ino == opened.st_ino && atPath.st_dev == opened.st_dev)
            ::unlink(path.c_str());
        ::close(fd);
    }
}

// The host file a replacement of `path` takes the place of: a symbolic
// link is followed when the link and the file it leads to have the same
// owner (the file is replaced, the link stays); one that leads to a
// file of another owner, or nowhere, is refused.
Result<std::string> PosixEnv::replacedFile(const std::string& path, Action action) {
    auto host = hostPath(path, codeOf(action), action);
    if (!host) return host.status();
    struct stat link {};
    if (::lstat(host->c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return host;
    struct stat target {};
    const auto file = realPath(*host);
    if (!file || ::stat(file->c_str(), &target) != 0)
        return refuse(action, path, *host, std::strerror(errno != 0 ? errno : ENOENT));
    if (target.st_uid != link.st_uid)
        return refuse(action, path, *host,
                      "a symbolic link to '" + *file + "', a file of another owner: neither is changed");
    return *file;
}

Result<TempFile> PosixEnv::createTempBeside(const std::string& path) {
    auto host = replacedFile(path, Action::CreateTemp);
    if (!host) return host.status();
    auto [dir, base] = splitPath(*host);
    removeStaleTemps(dir, base);
    std::string name;
    int fd = -1;
    // A run removing stale files at the same moment may take the new file
    // before it is held; then it is made again. A file made here and not
    // used is removed at once.
    for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
        name = joinPath(dir, tempNames_.next(base));
        fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail(Action::CreateTemp, path, *host, errno);
        }
        const Lock lock = holdTemp(fd);
        if (lock == Lock::Unsupported) noteNoLocks(path, *host);
        struct stat atPath {}, opened {};
        const bool opens = ::fstat(fd, &opened) == 0;
        const bool named = ::lstat(name.c_str(), &atPath) == 0;
        const bool same = opens && named && atPath.st_ino == opened.st_ino && atPath.st_dev == opened.st_dev;
        if (lock != Lock::Held && same) break;
        if (!(opens && named && !same)) ::unlink(name.c_str());
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) return Status::fileError(StatusCode::CreateFailed, doserr::AccessDenied, path);
    // The lock lasts until the file is put in place or discarded, even
    // when the file itself is closed before: a duplicate keeps it.
    int keeper = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    TempFile temp;
    auto held = heldTemps_.end();
    try {
        takeOverAttributes(fd, path, *host);
        temp.hostPath = name;
        if (keeper >= 0) held = heldTemps_.emplace(temp.hostPath, keeper).first;
        temp.file = std::make_unique<PosixFile>(*this, fd, path, temp.hostPath);
    } catch (...) {
        // Out of memory: no file stays behind.
        ::unlink(name.c_str());
        ::close(fd);
        if (held != heldTemps_.end()) heldTemps_.erase(held);
        if (keeper >= 0) ::close(keeper);
        throw;
    }
    return temp;
}

Status PosixEnv::replaceWithTemp(const TempFile& temp, const std::string& path) {
    auto host = replacedFile(path, Action::Replace);
    if (!host) return host.status();
    if (::rename(temp.hostPath.c_str(), host->c_str()) != 0) return fail(Action::Replace, path, *host, errno);
    release(temp.hostPath);
    return Status::ok();
}

void PosixEnv::discardTemp(const TempFile& temp) {
    ::unlink(temp.hostPath.c_str());
    release(temp.hostPath);
}

void PosixEnv::release(const std::string& tempPath) {
    auto it = heldTemps_.find(tempPath);
    if (it == heldTemps_.end()) return;
    ::close(it->second);
    heldTemps_.erase(it);
}

Status PosixEnv::syncDirectory(const std::string& path) {
    auto host = hostPath(path, StatusCode::WriteFailed);
    if (!host) return host.status();
    int fd = ::open(splitPath(*host).first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fileFailure(StatusCode::WriteFailed, errno, path);
    int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems do not sync directories at all; nothing more can be done there.
    if (err == 0 || err == EINVAL || err == EBADF) return Status::ok();
    return fileFailure(StatusCode::WriteFailed, err, path);
}

Status PosixEnv::probeCreate(const std::string& path) {
    auto host = hostPath(path, StatusCode::CreateFailed, Action::Create);
    if (!host) return host.status();
    // No file name, as create would find: nothing (the log named by no
    // system file) or a directory.
    if (host->empty() || host->back() == '/')
        return fail(Action::Create, path, *host, host->empty() ? ENOENT : EISDIR);
    const std::string dir = splitPath(*host).first;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return fail(Action::Create, path, *host, errno);
    if (!S_ISDIR(st.st_mode)) return fail(Action::Create, path, *host, ENOTDIR);
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return fail(Action::Create, path, *host, errno);
    return Status::ok();
}

namespace {

// Whether the file `file` (lstat `st`) is the root of a mount, with its
// directory `dir` (stat `dirSt`): another device, or (a bind mount of the
// same file system) a mount of its own.
bool isMountRoot(const std::string& file, const struct stat& st, const std::string& dir, const struct stat& dirSt) {
    if (st.st_dev != dirSt.st_dev) return true;
#if defined(__linux__) && defined(STATX_ATTR_MOUNT_ROOT)
    struct statx fx {}, dx {};
    if (::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &fx) != 0) return false;
    if (fx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) return (fx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    if ((fx.stx_mask & STATX_MNT_ID) && ::statx(AT_FDCWD, dir.c_str(), 0, STATX_MNT_ID, &dx) == 0 &&
        (dx.stx_mask & STATX_MNT_ID))
        return fx.stx_mnt_id != dx.stx_mnt_id;
#else
    (void)file;
    (void)dir;
#endif
    return false;
}

// The immutable or append-only attribute of the file at `path`, opened with
// `flags`, which refuses every rename over it or in it (where the host has
// them); nothing, with errno set, when it cannot be opened.
std::optional<bool> cannotBeChanged(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) return std::nullopt;
    bool fixed = false;
#if defined(__linux__) && defined(FS_IOC_GETFLAGS)
    int attributes = 0;
    fixed = ::ioctl(fd, FS_IOC_GETFLAGS, &attributes) == 0 && (attributes & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
#endif
    ::close(fd);
    return fixed;
}

}  // namespace

// What would refuse the rename over `path`, or the sync of its directory
// after it: looked at before the first target is replaced. The file a link
// leads to is the one replaced (replacedFile), in its own directory. A
// missing directory or an unmapped drive is left to the operations, which
// say so as always.
std::string PosixEnv::renameObstacle(const std::string& path) {
    auto host = hostPath(path, StatusCode::WriteFailed);
    if (!host || host->empty()) return {};
    std::string file = *host;
    struct stat st {};
    bool exists = ::lstat(file.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        const auto resolved = realPath(file);
        if (!resolved) return {};
        file = *resolved;
        exists = ::lstat(file.c_str(), &st) == 0;
    }
    const std::string dir = splitPath(file).first;
    const std::string shownDir = "its directory '" + shownHostPath(dir) + "'";
    struct stat dirSt {};
    if (::stat(dir.c_str(), &dirSt) != 0 || !S_ISDIR(dirSt.st_mode)) return {};
    // The permissions of this run's effective user and group.
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return shownDir + " cannot be written by this run (" + std::strerror(errno) + ")";
    const auto fixedDir = cannotBeChanged(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!fixedDir) return shownDir + " cannot be opened to sync the rename into it (" + std::strerror(errno) + ")";
    if (*fixedDir) return shownDir + " is immutable or append-only: nothing in it can be replaced";
    // A missing file is made by the rename.
    if (!exists) return {};
    if (isMountRoot(file, st, dir, dirSt))
        return "is a mount point (another file system or a bind mount is mounted on it): no rename can replace it";
    if (S_ISREG(st.st_mode) &&
        cannotBeChanged(file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC).value_or(false))
        return "is immutable or append-only: no rename can replace it";
    // In a sticky directory only the file's owner, the directory's and the
    // superuser may rename over it.
    const uid_t me = ::geteuid();
    if ((dirSt.st_mode & S_ISVTX) && me != 0 && me != st.st_uid && me != dirSt.st_uid)
        return "belongs to another user in a sticky directory: only its owner may replace it";
    return {};
}

PathFacts PosixEnv::inspect(const std::string& path) {
    Translation t = translate(path, [this](const std::string& n) { return getEnv(n); });
    PathFacts facts;
    if (t.host) {
        facts = inspectHostPath(*t.host);
        facts.refusedLink = linkRefusal(*t.host, t.named);
    }
    if (const DosDevice device = dosDeviceOf(path); device != DosDevice::None) {
        facts.dosDevice = device;
        // A printer or serial port: no file, and none to make.
        if (device == DosDevice::Printer || device == DosDevice::SerialPort) facts.kind = PathFacts::Kind::Other;
    }
    return facts;
}

}  // namespace zalvex::platform::posix
