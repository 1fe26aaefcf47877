/*
 * Checks how ConsoleStreams buffers, orders and fails its two streams, and how layoutOfDescriptors
 * picks a layout for a pair of descriptors. The stream tests run against two fake devices that
 * append to one shared log, so a single string comparison covers the bytes, their order and how
 * they were split into calls. The last test uses real files, pipes and sockets instead, and is
 * built only off Windows.
 */
#include "platform/console_streams.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "kit/kit.h"

namespace zalvex::platform {
namespace {

// Each write as the host got it, into one log shared by both streams, so
// that the order between them shows; `take` bytes at most per call, and
// after `failAfter` calls every call takes nothing and says `error`.
struct Host {
    // One entry per successful call, such as "o[text]" or "e[note]", with the device's letter in
    // front.
    std::string log;
};

class FakeDevice final : public StreamDevice {
public:
    FakeDevice(Host& host, char name) : host_(host), name_(name) {}

    // In effect no limit for the sizes written here; a test lowers it to force partial writes.
    std::size_t take = 1 << 30;
    // Negative never fails, 0 fails from the first call on.
    int failAfter = -1;
    int error = 0;
    int calls = 0;

    std::size_t writeSome(const char* data, std::size_t count, int& err) noexcept override {
        ++calls;
        // `calls` already includes this call, so failAfter = 2 lets two calls through and fails
        // the third. The refused call leaves no trace in the log but does count.
        if (failAfter >= 0 && calls > failAfter) {
            err = error;
            return 0;
        }
        const std::size_t n = std::min(count, take);
        host_.log += std::string(1, name_) + "[" + std::string(data, n) + "]";
        return n;
    }
    std::string errorText(int err) const override { return "host error " + std::to_string(err); }

private:
    Host& host_;
    char name_;
};

struct Streams {
    // The order of these members matters: the devices refer to host and the streams to both
    // devices, so each is built after what it uses and destroyed before it.
    Host host;
    FakeDevice out {host, 'o'};
    FakeDevice err {host, 'e'};
    std::unique_ptr<ConsoleStreams> streams;
    explicit Streams(StreamLayout layout, bool lines = false)
        : streams(std::make_unique<ConsoleStreams>(layout, out, err, lines)) {}
};

TEST(ConsoleStreams, EachLayoutWritesTheSameBytesInItsOwnOrder) {
    struct Case {
        const char* what;
        StreamLayout layout;
        bool lines;
        // The two snapshots show when bytes leave, not only which. Apart and OneFile hold
        // everything until the flush; with InOrder nothing is left for the flush, because each
        // note pushes out the text before it, even the "b" that has no line end.
        std::string beforeFlush;  // what the host had before the end
        std::string atEnd;        // and after it
    };
    // Written: out "a\r\n", err "n1\n", out "b", err "n2\n".
    const Case cases[] = {
        {"apart: each held in its own buffer", StreamLayout::Apart, false, "", "o[a\r\nb]e[n1\nn2\n]"},
        {"one file: one buffer, in the order written", StreamLayout::OneFile, false, "", "o[a\r\nn1\nbn2\n]"},
        {"in order: standard output out before each note", StreamLayout::InOrder, false, "o[a\r\n]e[n1\n]o[b]e[n2\n]",
         "o[a\r\n]e[n1\n]o[b]e[n2\n]"},
        {"a terminal: each line out at its end", StreamLayout::InOrder, true, "o[a\r\n]e[n1\n]o[b]e[n2\n]",
         "o[a\r\n]e[n1\n]o[b]e[n2\n]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host and new streams for each case, as the log and the failure state would
        // otherwise carry over.
        Streams s(c.layout, c.lines);
        s.streams->writeOut("a\r\n");
        s.streams->writeErr("n1\n");
        s.streams->writeOut("b");
        s.streams->writeErr("n2\n");
        EXPECT_EQ(s.host.log, c.beforeFlush);
        s.streams->flush();
        EXPECT_EQ(s.host.log, c.atEnd);
        EXPECT_FALSE(s.streams->outFailed());
        EXPECT_FALSE(s.streams->errFailed());
    }
}

TEST(ConsoleStreams, BuffersHold64KiBAndWhatIsLargerGoesStraightOut) {
    Streams s(StreamLayout::Apart);
    const std::string line(1000, 'x');
    // 65 lines of 1000 bytes make 65 000, still within 65 536, so the device must not have been
    // called yet.
    for (int i = 0; i < 65; ++i) s.streams->writeOut(line);
    EXPECT_EQ(s.out.calls, 0);
    s.streams->writeOut(std::string(600, 'y'));  // 65 600 bytes do not fit 65 536
    EXPECT_EQ(s.out.calls, 1);
    // The 65 000 held bytes went out alone in one call; the 600 that did not fit are now the
    // buffer's content.
    EXPECT_EQ(s.host.log, "o[" + std::string(65000, 'x') + "]");
    // One byte more than the buffer can ever hold. The 600 held bytes must leave first to keep the
    // order, then this text goes out in a call of its own, which takes the count from 1 to 3.
    const std::string large(ConsoleStreams::kBuffer + 1, 'z');
    s.streams->writeOut(large);
    EXPECT_EQ(s.out.calls, 3);
    EXPECT_TRUE(s.host.log.ends_with("o[" + std::string(600, 'y') + "]o[" + large + "]"));
}

TEST(ConsoleStreams, AWriteThatTakesPartGoesOnAndOneThatTakesNothingFailsTheStream) {
    struct Case {
        const char* what;
        std::size_t take;
        int failAfter;
        int error;
        bool failed;
        std::string failure;
        std::string log;
    };
    // "hello world" has 11 bytes, so at three a call it needs four calls, the last with two bytes.
    // In the second case the device takes nothing and leaves the error at 0, so the stream has to
    // supply its own message; in the third the code 28 reaches errorText.
    const Case cases[] = {
        {"three bytes a call", 3, -1, 0, false, "", "o[hel]o[lo ]o[wor]o[ld]"},
        {"no byte taken, no error said", 3, 1, 0, true, "the system took no byte of a write", "o[hel]"},
        {"the host's error", 3, 2, 28, true, "host error 28", "o[hel]o[lo ]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Streams s(StreamLayout::Apart);
        s.out.take = c.take;
        s.out.failAfter = c.failAfter;
        s.out.error = c.error;
        s.streams->writeOut("hello world");
        s.streams->flush();
        EXPECT_EQ(s.streams->outFailed(), c.failed);
        EXPECT_EQ(s.streams->outFailure(), c.failure);
        EXPECT_EQ(s.host.log, c.log);
        // A failed stream takes nothing more: no call again, no loop.
        const int calls = s.out.calls;
        s.streams->writeOut("more");
        s.streams->flush();
        EXPECT_EQ(s.out.calls, c.failed ? calls : calls + 2);  // "mor", "e"
        EXPECT_FALSE(s.streams->errFailed());
    }
}

TEST(ConsoleStreams, InOneFileAFailureIsBothStreamsOtherwiseOnlyItsOwn) {
    for (StreamLayout layout : {StreamLayout::Apart, StreamLayout::OneFile, StreamLayout::InOrder}) {
        SCOPED_TRACE(static_cast<int>(layout));
        Streams s(layout);
        // The very first device call fails, so the flush after "lost" marks the stream failed
        // before the note is written. In one file the note would go through that same failed
        // stream, and the log stays empty; in the other layouts it goes out through the 'e'
        // device.
        s.out.failAfter = 0;
        s.out.error = 32;
        s.streams->writeOut("lost");
        s.streams->flush();
        s.streams->writeErr("note\n");
        s.streams->flush();
        EXPECT_TRUE(s.streams->outFailed());
        EXPECT_EQ(s.streams->errFailed(), layout == StreamLayout::OneFile);
        EXPECT_EQ(s.host.log, layout == StreamLayout::OneFile ? "" : "e[note\n]");
    }
    // Standard error's failure is its own.
    Streams s(StreamLayout::Apart);
    // The reverse case: the error device refuses its first call, while the text on standard output
    // must still arrive.
    s.err.failAfter = 0;
    s.err.error = 9;
    s.streams->writeErr("note\n");
    s.streams->writeOut("text");
    s.streams->flush();
    EXPECT_FALSE(s.streams->outFailed());
    EXPECT_TRUE(s.streams->errFailed());
    EXPECT_EQ(s.streams->errFailure(), "host error 9");
    EXPECT_EQ(s.host.log, "o[text]");
}

#ifndef _WIN32
// What counts is a shared open file, not an equal path: dup() gives a second descriptor with the
// same offset and status flags, while opening the path twice gives two independent offsets.
TEST(ConsoleStreams, DescriptorsAreOneFileOnlyWhenTheyShareAnOpenFileOrAPipe) {
    kit::TempDir dir;
    const std::string path = dir / "both.out";
    const std::string other = dir / "other.out";
    auto openFile = [](const std::string& p, int flags) {
        const int fd = ::open(p.c_str(), flags | O_CREAT | O_CLOEXEC, 0644);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a lambda that returns the descriptor.
        EXPECT_GE(fd, 0) << p << ": " << std::strerror(errno);
        return fd;
    };
    struct Pair {
        int out, err;
    };
    struct Case {
        const char* what;
        // A function and not a ready pair, so that the descriptors are opened inside the loop,
        // after the file has been refilled, and only one case has its pair open at a time.
        std::function<Pair()> make;
        StreamLayout layout;
    };
    // These stay open for the whole test. The cases hand out duplicates, so closing a pair in the
    // loop leaves the originals usable for the next case.
    int pipeFds[2] = {-1, -1};
    int socketFds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipeFds), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, socketFds), 0);
    const Case cases[] = {
        {"2>&1 into a file",
         [&] {
             int fd = openFile(path, O_WRONLY | O_TRUNC);
             return Pair {fd, ::dup(fd)};
         },
         StreamLayout::OneFile},
        {">>file 2>&1",
         [&] {
             int fd = openFile(path, O_WRONLY | O_APPEND);
             return Pair {fd, ::dup(fd)};
         },
         StreamLayout::OneFile},
        {"2>&1 | cat",
         [&] {
             return Pair {::dup(pipeFds[1]), ::dup(pipeFds[1])};
         },
         StreamLayout::OneFile},
        {"2>&1 into a socket",
         [&] {
             return Pair {::dup(socketFds[0]), ::dup(socketFds[0])};
         },
         StreamLayout::OneFile},
        {">file 2>file: one file opened twice",
         [&] {
             return Pair {openFile(path, O_WRONLY), openFile(path, O_WRONLY)};
         },
         StreamLayout::InOrder},
        {">>file 2>file: other status flags",
         [&] {
             return Pair {openFile(path, O_WRONLY | O_APPEND), openFile(path, O_WRONLY)};
         },
         StreamLayout::InOrder},
        {"two files",
         [&] {
             return Pair {openFile(path, O_WRONLY), openFile(other, O_WRONLY)};
         },
         StreamLayout::Apart},
        {"a file and a pipe",
         [&] {
             return Pair {openFile(path, O_WRONLY), ::dup(pipeFds[1])};
         },
         StreamLayout::Apart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Refilled for each case, since the first one truncates the file.
        kit::writeFile(path, "0123456789");
        const Pair fds = c.make();
        // Somewhere in the file, as a shell's earlier writes leave it.
        const off_t outAt = ::lseek(fds.out, 4, SEEK_SET);
        // Read after the seek on `out`: a duplicate has moved along to 4, a separately opened file
        // is still at 0. On a pipe or a socket lseek gives -1 both here and in the check below, so
        // the comparison holds there too.
        const off_t errAt = ::lseek(fds.err, 0, SEEK_CUR);
        EXPECT_EQ(layoutOfDescriptors(fds.out, fds.err), c.layout);
        // The look leaves both where they were.
        EXPECT_EQ(::lseek(fds.out, 0, SEEK_CUR), outAt);
        EXPECT_EQ(::lseek(fds.err, 0, SEEK_CUR), errAt);
        ::close(fds.out);
        ::close(fds.err);
    }
    for (int fd : {pipeFds[0], pipeFds[1], socketFds[0], socketFds[1]}) ::close(fd);
}
#endif

}  // namespace
}  // namespace zalvex::platform
