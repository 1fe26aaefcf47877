// Standard output and standard error of a POSIX host: descriptors 1 and 2.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/console_streams.h"

namespace zalvex::platform {

namespace {

class DescriptorDevice final : public StreamDevice {
public:
    explicit DescriptorDevice(int fd) : fd_(fd) {}

    std::size_t writeSome(const char* data, std::size_t count, int& error) noexcept override {
        for (;;) {
            const ssize_t n = ::write(fd_, data, count);
            if (n > 0) return static_cast<std::size_t>(n);
            if (n < 0 && errno == EINTR) continue;
            error = n < 0 ? errno : 0;
            return 0;
        }
    }

    std::string errorText(int error) const override { return std::strerror(error); }

private:
    int fd_;
};

// Whether the two descriptors of one seekable file share their offset: the
// one open file description that `2>&1` makes, and not the two that
// `>f 2>f` makes. The offset of one is moved by one byte and put back.
bool shareOffset(int a, int b) {
    const off_t at = ::lseek(a, 0, SEEK_CUR);
    if (at < 0 || ::lseek(b, 0, SEEK_CUR) != at) return false;
    bool shared = false;
    if (::lseek(a, at + 1, SEEK_SET) == at + 1) shared = ::lseek(b, 0, SEEK_CUR) == at + 1;
    (void)::lseek(a, at, SEEK_SET);
    return shared;
}

// Descriptors 0 to 2 closed when the run began would be the next files
// opened, and the console would write into them: each is held by /dev/null,
// for reading only, so that a write to it fails (EBADF) as to a closed one.
void holdClosedDescriptors() {
    for (int fd = 0; fd < 3; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) (void)::open("/dev/null", O_RDONLY);
}

}  // namespace

StreamLayout layoutOfDescriptors(int out, int err) {
    struct stat o {};
    struct stat e {};
    if (::fstat(out, &o) != 0 || ::fstat(err, &e) != 0) return StreamLayout::InOrder;
    if (::isatty(out) || ::isatty(err)) return StreamLayout::InOrder;
    if (o.st_dev != e.st_dev || o.st_ino != e.st_ino) return StreamLayout::Apart;
    // One pipe or socket: what either writes goes in in the order written.
    if (S_ISFIFO(o.st_mode) || S_ISSOCK(o.st_mode)) return StreamLayout::OneFile;
    if (::fcntl(out, F_GETFL) != ::fcntl(err, F_GETFL)) return StreamLayout::InOrder;
    return shareOffset(out, err) ? StreamLayout::OneFile : StreamLayout::InOrder;
}

ConsoleStreams& standardStreams() {
    static DescriptorDevice out(1);
    static DescriptorDevice err(2);
    static ConsoleStreams streams = [] {
        holdClosedDescriptors();
        // A reader that went away is a failed write, not the end of the run.
        std::signal(SIGPIPE, SIG_IGN);
        return ConsoleStreams(layoutOfDescriptors(1, 2), out, err, ::isatty(1) != 0);
    }();
    return streams;
}

}  // namespace zalvex::platform
