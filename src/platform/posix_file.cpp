// Files of a POSIX host: open and create with DOS sharing modes, reads,
// writes, cuts, syncs.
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
// A temporary file beside a target is held by a write lock on a fifth marker,
// kTempHeld (see posix_dir.cpp).
//
// Taking the markers and testing the others' are two steps, so two opens
// that race can each see the other's markers and both give up, although one
// of them would have been granted had they come one after the other. An open
// that meets a conflict therefore drops its markers, waits a moment of its
// own and tries again a few times before it is refused.
//
// A file system without locks (ENOLCK: NFS without its lock daemon) shares
// nothing with other programs: opens go ahead without markers, and the Env
// says so once (noteNoLocks).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/posix_env.h"

namespace zalvex::platform::posix {

namespace {

constexpr off_t kMarkerBase = off_t{1} << 62;
constexpr off_t kWriters = kMarkerBase + 0;
constexpr off_t kReaders = kMarkerBase + 1;
constexpr off_t kDenyWriters = kMarkerBase + 2;
constexpr off_t kDenyReaders = kMarkerBase + 3;
constexpr off_t kTempHeld = kMarkerBase + 4;

// One open-file-description lock request on `length` bytes from `start`.
Lock lockRequest(int fd, int command, short type, off_t start, off_t length, struct flock* result = nullptr) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    const int done = lockCall(fd, command, &lock);
    const int err = errno;
    if (result != nullptr) *result = lock;
    if (done == 0) return Lock::Taken;
    return err == ENOLCK ? Lock::Unsupported : Lock::Held;
}

// True when an open other than this one holds the marker.
bool markerHeldByOther(int fd, off_t marker) {
    struct flock lock {};
    if (lockRequest(fd, F_OFD_GETLK, F_WRLCK, marker, 1, &lock) != Lock::Taken) return false;
    return lock.l_type != F_UNLCK;
}

// Takes the markers of an open and checks it against the others (Held: a conflict).
Lock applySharing(int fd, bool reads, bool writes, Share share) {
    bool denyWrite = share != Share::DenyNone;
    bool denyRead = share == Share::Exclusive;
    bool unsupported = false;
    auto hold = [&](bool wanted, off_t marker) {
        if (wanted && lockRequest(fd, F_OFD_SETLK, F_RDLCK, marker, 1) == Lock::Unsupported) unsupported = true;
    };
    hold(reads, kReaders);
    hold(writes, kWriters);
    hold(denyWrite, kDenyWriters);
    hold(denyRead, kDenyReaders);
    if (unsupported) return Lock::Unsupported;
    if (writes && markerHeldByOther(fd, kDenyWriters)) return Lock::Held;
    if (reads && markerHeldByOther(fd, kDenyReaders)) return Lock::Held;
    if (denyWrite && markerHeldByOther(fd, kWriters)) return Lock::Held;
    if (denyRead && markerHeldByOther(fd, kReaders)) return Lock::Held;
    return Lock::Taken;
}

void dropMarkers(int fd) { lockRequest(fd, F_OFD_SETLK, F_UNLCK, kMarkerBase, 4); }

// applySharing, tried again after a pause of a few milliseconds that differs
// between processes, so that of two opens that raced one is granted.
Lock applySharingPatiently(int fd, bool reads, bool writes, Share share) {
    constexpr int kAttempts = 5;
    unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u ^ static_cast<unsigned>(std::time(nullptr));
    for (int attempt = 1;; ++attempt) {
        const Lock sharing = applySharing(fd, reads, writes, share);
        if (sharing != Lock::Held) return sharing;
        dropMarkers(fd);
        if (attempt == kAttempts) return sharing;
        seed = seed * 1103515245u + 12345u;
        struct timespec pause {0, static_cast<long>(500000 + (seed >> 8) % 4000000)};
        ::nanosleep(&pause, nullptr);
    }
}

int systemLockCall(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }

}  // namespace

LockCall lockCall = systemLockCall;

Lock holdTemp(int fd) { return lockRequest(fd, F_OFD_SETLK, F_WRLCK, kTempHeld, 1); }

void PosixEnv::noteNoLocks(const std::string& path, const std::string& host) {
    if (noLocksSaid_) return;
    noLocksSaid_ = true;
    FileDiagnostic note {Action::Warn, path, shownHostPath(host),
                         "file locks are not supported here (" + std::string(std::strerror(ENOLCK)) +
                             "): going on without them, so nothing keeps another program or run from these "
                             "files meanwhile"};
    note.always = true;
    report(note);
}

Status fileFailure(StatusCode code, int err, std::string name) {
    return Status::fileError(code, dosErrorFromErrno(err), std::move(name), std::strerror(err));
}

namespace {

// Reads `count` bytes, fewer only at the end of the file: `call` reads into
// `at` the part that starts `done` bytes in.
template <typename Call>
Result<std::size_t> readFully(void* buffer, std::size_t count, Call call) {
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < count) {
        const ssize_t n = call(out + done, count - done, done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fileFailure(StatusCode::ReadFailed, errno);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

Result<FileOffset> seekTo(int fd, off_t offset, int whence) {
    const off_t pos = ::lseek(fd, offset, whence);
    if (pos < 0) return fileFailure(StatusCode::ReadFailed, errno);
    return FileOffset {pos};
}

}  // namespace

PosixFile::~PosixFile() {
    if (fd_ >= 0) ::close(fd_);
}

Status PosixFile::failWriting(Status failure) {
    env_.report({FileDiagnostic::Action::Write, path_, host_, failure.hostText()});
    return failure;
}

Result<std::size_t> PosixFile::read(void* buffer, std::size_t count) {
    return readFully(buffer, count, [this](char* at, std::size_t n, std::size_t) { return ::read(fd_, at, n); });
}

Result<std::size_t> PosixFile::write(const void* buffer, std::size_t count) {
    std::size_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < count) {
        ssize_t n = ::write(fd_, in + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failWriting(fileFailure(StatusCode::WriteFailed, errno));
        }
        // Asking again would ask for ever.
        if (n == 0) return failWriting(Status::fileError(StatusCode::WriteFailed, doserr::Unmapped, {}, kNoProgress));
        done += static_cast<std::size_t>(n);
    }
#ifdef __linux__
    // Written data starts on its way to the disk every few MiB, so that the
    // sync at the end of a large file waits for little.
    unstarted_ += done;
    if (unstarted_ >= kWriteBehind) startSync();
#endif
    return done;
}

void PosixFile::startSync() {
#ifdef __linux__
    if (unstarted_ != 0) (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    unstarted_ = 0;
#endif
}

Result<FileOffset> PosixFile::seek(FileOffset offset) { return seekTo(fd_, offset, SEEK_SET); }

Result<FileOffset> PosixFile::seekEnd() { return seekTo(fd_, 0, SEEK_END); }

Result<FileStamp> PosixFile::stamp() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fileFailure(StatusCode::ReadFailed, errno);
    return FileStamp {FileOffset {st.st_size},
                      std::int64_t {st.st_mtim.tv_sec} * 1000000000 + std::int64_t {st.st_mtim.tv_nsec}};
}

Result<std::size_t> PosixFile::readAt(FileOffset offset, void* buffer, std::size_t count) {
    return readFully(buffer, count, [this, offset](char* at, std::size_t n, std::size_t done) {
        return ::pread(fd_, at, n, static_cast<off_t>(offset) + static_cast<off_t>(done));
    });
}

Status PosixFile::truncateHere() {
    off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(fd_, pos) != 0) return fileFailure(StatusCode::WriteFailed, errno);
    return Status::ok();
}

Status PosixFile::sync() {
    if (::fsync(fd_) == 0) return Status::ok();
    const int err = errno;
    // A device (NUL) has nothing to push to a disk.
    if (err == EINVAL || err == EROFS) {
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && !S_ISREG(st.st_mode)) return Status::ok();
    }
    return failWriting(fileFailure(StatusCode::WriteFailed, err));
}

Status PosixFile::close() {
    int fd = fd_;
    fd_ = -1;
    if (fd < 0) return fileFailure(StatusCode::WriteFailed, EBADF);
    if (::close(fd) != 0) return failWriting(fileFailure(StatusCode::WriteFailed, errno));
    return Status::ok();
}

namespace {

// CON: standard output, through the console's own stream when the Env has
// one, so that the bytes keep their order with the console's.
class StandardOutputFile final : public File {
public:
    explicit StandardOutputFile(Env& env) : env_(env) {}
    Result<std::size_t> read(void*, std::size_t) override { return fileFailure(StatusCode::ReadFailed, EBADF); }
    Result<std::size_t> write(const void* buffer, std::size_t count) override {
        const auto* in = static_cast<const char*>(buffer);
        if (env_.standardOutput) {
            env_.standardOutput(std::string_view(in, count));
            return count;
        }
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::write(STDOUT_FILENO, in + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return fileFailure(StatusCode::WriteFailed, n < 0 ? errno : EIO);
            done += static_cast<std::size_t>(n);
        }
        return done;
    }
    Result<FileOffset> seek(FileOffset) override { return FileOffset {0}; }
    Result<FileOffset> seekEnd() override { return FileOffset {0}; }
    Status truncateHere() override { return Status::ok(); }
    Status sync() override { return Status::ok(); }
    Status close() override { return Status::ok(); }

private:
    Env& env_;
};

}  // namespace

Result<std::unique_ptr<File>> PosixEnv::open(const std::string& path, Access access, Share share) {
    return openWith(path, Action::Open, access, share, [access](const char* host) {
        // Write-only opens are made read-write underneath when allowed, so
        // that they can take part in the sharing check. Never waits for a
        // FIFO: its kind is looked at once it is open.
        int fd = ::open(host, (access != Access::Read ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && access == Access::Write && errno == EACCES) fd = ::open(host, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return fd;
    });
}

Result<std::unique_ptr<File>> PosixEnv::openUnlocked(const std::string& path) {
    return openWith(path, Action::Open, Access::Read, std::nullopt,
                    [](const char* host) { return ::open(host, O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
}

Result<std::unique_ptr<File>> PosixEnv::create(const std::string& path, Share share) {
    return openWith(path, Action::Create, Access::ReadWrite, share, [](const char* host) {
        // Made new, never through a link that appeared since the links were
        // checked; a file another program made meanwhile is opened, never
        // emptied, so what it wrote stays.
        int fd = ::open(host, O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) fd = ::open(host, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        return fd;
    });
}

Status PosixEnv::isNormalFile(const std::string& path) {
    // Only whether a file is there: the links on its way are checked when
    // it is opened.
    Translation t = translate(path, [this](const std::string& n) { return getEnv(n); });
    if (!t.host) return Status::fileError(StatusCode::OpenFailed, t.dosError, path, std::move(t.failure));
    struct stat st {};
    if (::stat(t.host->c_str(), &st) != 0) return fileFailure(StatusCode::OpenFailed, errno, path);
    if (!S_ISREG(st.st_mode))
        return Status::fileError(StatusCode::OpenFailed, doserr::NoSuchFile, path, "not a normal file");
    return Status::ok();
}

Result<std::unique_ptr<File>> PosixEnv::openWith(const std::string& path, Action action, Access access,
                                                 std::optional<Share> share,
                                                 const std::function<int(const char*)>& opener) {
    const bool writes = access != Access::Read;
    const auto host = hostPath(path, codeOf(action), action);
    if (!host) return host.status();
    if (*host == kStandardOutput) return std::unique_ptr<File>(std::make_unique<StandardOutputFile>(*this));
    const int fd = opener(host->c_str());
    if (fd < 0) return fail(action, path, *host, errno);
    auto closed = [fd](Status failure) {
        ::close(fd);
        return failure;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return closed(fail(action, path, *host, errno));
    if (S_ISDIR(st.st_mode)) return closed(fail(action, path, *host, EISDIR));
    // Only regular files are read: a FIFO would never end, a device
    // never hold a mail system's file. A character device (NUL) may be
    // written to.
    if (!S_ISREG(st.st_mode) && !(writes && S_ISCHR(st.st_mode)))
        return closed(refuse(action, path, *host,
                             S_ISFIFO(st.st_mode) ? "is a FIFO, not a regular file" : "is not a regular file"));
    // As under DOS, a file without write permission is read-only, also
    // for the superuser.
    if (writes && S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return closed(refuse(action, path, *host, "read-only file (no write permission)"));
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
    if (share && mode != O_WRONLY && S_ISREG(st.st_mode)) {
        const Lock sharing = applySharingPatiently(fd, access != Access::Write, writes, *share);
        if (sharing == Lock::Held) return closed(refuse(action, path, *host, kSharingConflict));
        if (sharing == Lock::Unsupported) noteNoLocks(path, *host);
    }
    return std::unique_ptr<File>(std::make_unique<PosixFile>(*this, fd, path, shownHostPath(*host)));
}

}  // namespace zalvex::platform::posix
