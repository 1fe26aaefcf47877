// Directories of a POSIX host: temporary files beside a target, putting
// them in place, syncing a directory, probing whether a file can be made,
// what lies at a path.
//
// A temporary file beside a target (".<name>.zalvex-XXXXXX") is held by a
// write lock on the marker kTempHeld (posix_file.cpp) from its creation until
// it is put in place or discarded. A later temporary file for the same target
// first removes the ones of that pattern nobody holds: left behind by a
// killed run.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/posix_env.h"

namespace zalvex::platform::posix {

namespace {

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

// The directory that holds a host path ("." when none).
std::string directoryOf(const std::string& host) { return splitPath(host).first; }

// The replacement carries the permission bits of the file it replaces,
// and its owner and group as far as this process may set them; a new
// file gets those of a file created by create().
void takeOverAttributes(int fd, const std::string& target) {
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
void removeStaleTemps(const std::string& dir, const std::string& base) {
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

}  // namespace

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
    char* resolved = ::realpath(host->c_str(), nullptr);
    if (resolved == nullptr || ::stat(resolved, &target) != 0) {
        int err = errno;
        std::free(resolved);
        return fail(action, path, *host, err != 0 ? err : ENOENT, doserr::AccessDenied);
    }
    std::string file = resolved;
    std::free(resolved);
    if (target.st_uid != link.st_uid)
        return refuse(action, path, *host,
                      "a symbolic link to '" + file + "', a file of another owner: neither is changed");
    return file;
}

Result<TempFile> PosixEnv::createTempBeside(const std::string& path) {
    auto host = replacedFile(path, Action::CreateTemp);
    if (!host) return host.status();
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
        if (fd < 0) return fail(Action::CreateTemp, path, *host, errno);
        struct stat atPath {}, opened {};
        if (!holdTemp(fd) || ::fstat(fd, &opened) != 0 || ::stat(name.data(), &atPath) != 0 ||
            atPath.st_ino != opened.st_ino || atPath.st_dev != opened.st_dev) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return Status::fileError(StatusCode::CreateFailed, doserr::AccessDenied, path);
    takeOverAttributes(fd, *host);
    // The lock lasts until the file is put in place or discarded, even
    // when the file itself is closed before: a duplicate keeps it.
    int keeper = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    TempFile temp;
    auto held = heldTemps_.end();
    try {
        temp.hostPath = name.data();
        if (keeper >= 0) held = heldTemps_.emplace(temp.hostPath, keeper).first;
        temp.file = std::make_unique<PosixFile>(*this, fd, path, temp.hostPath);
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
    int fd = ::open(directoryOf(*host).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        return Status::fileError(StatusCode::WriteFailed, dosErrorFromErrno(err), path, std::strerror(err));
    }
    int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems do not sync directories at all; nothing more can be done there.
    if (err == 0 || err == EINVAL || err == EBADF) return Status::ok();
    return Status::fileError(StatusCode::WriteFailed, dosErrorFromErrno(err), path, std::strerror(err));
}

Status PosixEnv::probeCreate(const std::string& path) {
    auto host = hostPath(path, StatusCode::CreateFailed, Action::Create);
    if (!host) return host.status();
    // No file name, as create would find: nothing (the log named by no
    // system file) or a directory.
    if (host->empty() || host->back() == '/')
        return fail(Action::Create, path, *host, host->empty() ? ENOENT : EISDIR);
    const std::string dir = directoryOf(*host);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return fail(Action::Create, path, *host, errno);
    if (!S_ISDIR(st.st_mode)) return fail(Action::Create, path, *host, ENOTDIR);
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return fail(Action::Create, path, *host, errno);
    return Status::ok();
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
