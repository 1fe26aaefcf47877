/*
 * Checks which details a Status keeps when a layer renames the failure and which of them a
 * comparison looks at, then how readFully and readFullyAt put short reads together. SteppedFile
 * supplies the short reads and the failure from bytes held in memory. Both ways of reading end in
 * its readAt, one with the offset given by the caller and one with the position that read keeps,
 * so a single table of cases serves both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "support/read_fully.h"
#include "support/status.h"

namespace zalvex::support {
namespace {

TEST(StatusFields, AreKeptWhenALayerRenamesTheFailureAndIgnoredWhenComparing) {
    const Status made = Status::fileError(StatusCode::ReadFailed, platform::doserr::AccessDenied, {}, "EIO text")
                            .withPath("C:\\FD\\X")
                            .withOffset(2054)
                            .about(platform::SystemFile::AreaIndex);
    const Status shown = made.as(StatusCode::OpenFailed, "X");
    EXPECT_EQ(shown.code(), StatusCode::OpenFailed);
    EXPECT_EQ(shown.message(), "X");
    EXPECT_EQ(shown.dosError(), platform::doserr::AccessDenied);
    EXPECT_EQ(shown.hostText(), "EIO text");
    EXPECT_EQ(shown.path(), "C:\\FD\\X");
    EXPECT_EQ(shown.offset(), 2054);
    EXPECT_EQ(shown.systemFile(), platform::SystemFile::AreaIndex);
    // The right side has no path, offset, host text or system file, yet the two are equal: a
    // comparison goes by code, DOS error and message, so tests can name an expected failure
    // without repeating its details.
    EXPECT_EQ(shown, Status::fileError(StatusCode::OpenFailed, platform::doserr::AccessDenied, "X"));
    const Status plain = Status::corrupt("x");
    EXPECT_EQ(plain.path(), "");
    EXPECT_FALSE(plain.offset());
    EXPECT_EQ(plain.systemFile(), platform::SystemFile::None);
}

// A file that hands out its bytes `step` at a time, at its position or at an
// offset, and fails once `failAt` bytes have been read.
class SteppedFile final : public platform::File {
public:
    SteppedFile(std::string bytes, std::size_t step, std::size_t failAt)
        : bytes_(std::move(bytes)), step_(step), failAt_(failAt) {}
    // The position moves only by the bytes handed out, so a failed read leaves it where it was.
    Result<std::size_t> read(void* buffer, std::size_t count) override {
        auto n = readAt(static_cast<platform::FileOffset>(position_), buffer, count);
        if (n) position_ += *n;
        return n;
    }
    Result<std::size_t> readAt(platform::FileOffset offset, void* buffer, std::size_t count) override {
        const auto at = static_cast<std::size_t>(offset);
        // The failure is tested before the end of the file and only where a read starts. With step
        // 3 and failAt 6 the reads at 0 and 3 succeed and the one at 6 fails; a read that starts
        // below failAt_ may still run past it.
        if (at >= failAt_)
            return Status::fileError(StatusCode::ReadFailed, platform::doserr::Unmapped, {}, "I/O error");
        if (at >= bytes_.size()) return std::size_t {0};
        const std::size_t n = std::min({count, step_, bytes_.size() - at});
        std::memcpy(buffer, bytes_.data() + at, n);
        return n;
    }
    void moveTo(std::size_t position) { position_ = position; }
    Result<std::size_t> write(const void*, std::size_t count) override { return count; }
    Result<platform::FileOffset> seek(platform::FileOffset offset) override { return offset; }
    Result<platform::FileOffset> seekEnd() override { return static_cast<platform::FileOffset>(bytes_.size()); }
    Status truncateHere() override { return Status::ok(); }
    Status sync() override { return Status::ok(); }
    Status close() override { return Status::ok(); }

private:
    std::string bytes_;
    std::size_t step_, failAt_;
    std::size_t position_ = 0;
};

TEST(ReadFully, TellsAllBytesTheEndOfTheFileAndAFailureWithTheHostsTextApart) {
    struct Case {
        const char* what;
        std::size_t step, failAt, offset, count;
        bool ok;
        std::size_t got;  // with ok
        std::string bytes;
    };
    const std::size_t never = 1000;
    // A short count is a success, not an error: from offset 4 with step 3 the reads give 3, 3 and
    // then 0 bytes, so 10 wanted bytes become 6. After a failure the bytes already read are not
    // reported.
    const Case cases[] = {
        {"all in one read", 100, never, 0, 10, true, 10, "0123456789"},
        {"all in reads of three", 3, never, 2, 7, true, 7, "2345678"},
        {"the file ends first", 3, never, 4, 10, true, 6, "456789"},
        {"at the end of the file", 3, never, 10, 4, true, 0, ""},
        {"a read fails after some bytes", 3, 6, 0, 10, false, 0, ""},
        {"a read fails at once", 3, 0, 0, 10, false, 0, ""},
    };
    for (const auto& c : cases) {
        for (bool at : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (at ? ", at an offset" : ", from the position"));
            SteppedFile file("0123456789", c.step, c.failAt);
            std::vector<char> buffer(c.count, '\0');
            if (!at) file.moveTo(c.offset);
            Result<std::size_t> got =
                at ? readFullyAt(file, static_cast<platform::FileOffset>(c.offset), buffer.data(), c.count)
                   : readFully(file, buffer.data(), c.count);
            ASSERT_EQ(got.isOk(), c.ok);
            if (c.ok) {
                EXPECT_EQ(*got, c.got);
                EXPECT_EQ(std::string(buffer.data(), *got), c.bytes);
            } else {
                EXPECT_EQ(got.status().code(), StatusCode::ReadFailed);
                EXPECT_EQ(got.status().hostText(), "I/O error");
            }
        }
    }
}

}  // namespace
}  // namespace zalvex::support
