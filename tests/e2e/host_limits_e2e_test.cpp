// Whole runs under what the host does to a process and its files: a file-size
// limit, an address-space limit, targets of another owner, and temporary
// files left by a run that was killed.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>

#include "kit/bbs_files.h"
#include "kit/e2e_helpers.h"
#include "kit/mail_tree.h"
#include "kit/tree_files.h"
#include "platform/env.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZALVEX_SANITIZER_RESERVES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZALVEX_SANITIZER_RESERVES 1
#endif
#endif

namespace zalvex {
namespace {

namespace fs = std::filesystem;

// A tree with all three kinds of target: FOLDER.FD, MESSAGES.RA (with its
// MESSAGES.RDX) and an area list, over `count` board and directory areas.
struct FullTree {
    kit::MailTree tree;

    explicit FullTree(int count) {
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "AREA.%05d", i);
            if (i % 2 == 0)
                tree.areas.push_back(kit::boardArea(name, static_cast<std::uint8_t>(1 + i / 2 % 200), "Board area"));
            else
                tree.areas.push_back(kit::dirArea(name, std::string("C:\\MSG\\") + std::to_string(i) + "\\", "Dir"));
        }
        tree.env["RA"] = "C:\\RA";
        tree.dir.makeDir("c/RA");
        tree.config = kit::dosText(
            "[FrontDoor]\n[RemoteAccess]\n[TAGlist]\nOUTFILE C:\\UTIL\\AREAS.LST\nFORMAT #N #c #P\n");
        tree.write();
        kit::BbsConfigFields bbs;
        bbs.addresses[0] = {2, 280, 1, 0};
        tree.dir.write("c/RA/CONFIG.RA", kit::buildBbsConfig(bbs));
        tree.dir.write("c/FD/FOLDER.FD", std::string());
        tree.dir.write("c/RA/MESSAGES.RA", std::string());
    }

    // Host paths of the targets.
    std::vector<std::string> targets() const {
        return {tree.c("FD\\FOLDER.FD"), tree.c("RA\\MESSAGES.RA"), tree.c("UTIL\\AREAS.LST")};
    }

    kit::RunOptions options() const { return tree.options(); }
};


[[maybe_unused]] std::string readOr(const std::string& path, const std::string& missing) {
    return fs::exists(path) ? kit::readFile(path) : missing;
}

TEST(HostLimits, FileSizeLimitIsAFailedWriteReportedAndCleanedUp) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file-size limit for a process";
#else
    FullTree full(400);
    const std::string before = kit::readFile(full.tree.c("FD\\FOLDER.FD"));
    auto options = full.options();
    options.fileSizeLimit = 32 << 10;  // more than the console says, less than FOLDER.FD
    auto r = kit::run(options);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(r.out.ends_with("Error writing 'FOLDER.FD' : Error 255\r\n")) << r.out;
    // The console keeps the DOS text; the host's own goes to standard error.
    EXPECT_NE(r.err.find("zalvex: cannot write 'C:\\FD\\FOLDER.FD' ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("): File too large"), std::string::npos) << r.err;
    EXPECT_EQ(kit::readFile(full.tree.c("FD\\FOLDER.FD")), before);
    EXPECT_EQ(kit::temporaryFiles(full.tree.dir.path()), std::vector<std::string> {});
#endif
}

TEST(HostLimits, ReplacedTargetsKeepTheirModeAndOwnerNewOnesFollowTheUmask) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no permission bits, owners or umask";
#else
    FullTree full(6);
    const std::string folders = full.tree.c("FD\\FOLDER.FD"), messages = full.tree.c("RA\\MESSAGES.RA");
    const bool root = ::geteuid() == 0;
    const uid_t owner = root ? 65534 : ::geteuid();  // nobody when the test may give files away
    const gid_t group = root ? 65534 : ::getegid();
    ASSERT_EQ(::chown(folders.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(folders.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(messages.c_str(), 0640), 0);
    auto r = full.tree.runAsIs();
    ASSERT_EQ(r.exitCode, 0) << r.out;

    struct stat st {};
    ASSERT_EQ(::stat(folders.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_GT(st.st_size, 0);  // really replaced
    ASSERT_EQ(::stat(messages.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The list did not exist: a new file, as create() makes one.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_EQ(::stat(full.tree.c("UTIL\\AREAS.LST").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
#endif
}

TEST(HostLimits, TemporaryFilesNobodyHoldsAreRemovedHeldOnesStay) {
    FullTree full(6);
    const std::string fdDir = full.tree.dir / "c/FD";
    // Left by a killed run: the pattern, nobody holding it.
    const std::string stale = fdDir + "/.FOLDER.FD.zalvex-k1LLed";
    kit::writeFile(stale, "half a folder file");
    // Not of the pattern: left alone.
    const std::string other = fdDir + "/.FOLDER.FD.zalvex-toolong1";
    kit::writeFile(other, "x");
    // One another run is writing at this moment: held by its maker.
    auto env = platform::makeSystemEnv();
    auto held = env->createTempBeside(full.tree.c("FD\\FOLDER.FD"));
    ASSERT_TRUE(held);
    ASSERT_EQ(held->file->write("new", 3), 3);

    auto r = full.tree.runAsIs();
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(held->hostPath));
    EXPECT_EQ(kit::readFile(held->hostPath), "new");
    (void)held->file->close();
    env->discardTemp(*held);
    fs::remove(other);
    EXPECT_EQ(kit::temporaryFiles(full.tree.dir.path()), std::vector<std::string> {});
}

// The run under an address space too small for it, walked upward until it
// fits: each run ends with 0, or with 254 after "Unable to allocate
// sufficient memory", or with 255 and its message; never a signal. No
// temporary file stays, every target holds its old or its new bytes.
TEST(HostLimits, AddressSpaceLimitWalkNeverAborts) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no address-space limit for a process";
#else
#ifdef ZALVEX_SANITIZER_RESERVES
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
#endif
    FullTree full(3000);
    std::vector<std::string> before;
    for (const auto& t : full.targets()) before.push_back(readOr(t, "(none)"));
    auto unlimited = kit::run(full.options());
    ASSERT_EQ(unlimited.exitCode, 0) << unlimited.out;
    std::vector<std::string> after;
    for (const auto& t : full.targets()) after.push_back(readOr(t, "(none)"));
    auto restore = [&] {
        auto targets = full.targets();
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (before[i] == "(none)")
                fs::remove(targets[i]);
            else
                kit::writeFile(targets[i], before[i]);
        }
        fs::remove(full.tree.c("FD\\ECHO.LOG"));
    };

    // The least address space in which the program starts at all.
    auto version = full.options();
    version.args = {"--version"};
    std::uint64_t low = 1 << 20, high = std::uint64_t {1} << 30;
    while (high - low > (64 << 10)) {
        version.addressSpaceLimit = (low + high) / 2;
        (kit::run(version).exitCode == 0 ? high : low) = version.addressSpaceLimit;
    }

    const std::uint64_t step = 16 << 10;
    int outOfMemory = 0;
    bool completed = false;
    for (std::uint64_t limit = high; !completed && limit < high + (std::uint64_t {256} << 20); limit += step) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        restore();
        auto options = full.options();
        options.addressSpaceLimit = limit;
        auto r = kit::run(options);
        ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 254 || r.exitCode == 255) << r.exitCode << "\n" << r.out;
        if (r.exitCode == 0) {
            EXPECT_EQ(r.out, unlimited.out);
            completed = true;
        } else if (r.exitCode == 254) {
            EXPECT_TRUE(r.out.ends_with("Unable to allocate sufficient memory\r\n")) << r.out;
            ++outOfMemory;
        } else {
            EXPECT_TRUE(r.out.size() > kit::kBanner.size() && r.out.ends_with("\r\n")) << r.out;
        }
        ASSERT_EQ(kit::temporaryFiles(full.tree.dir.path()), std::vector<std::string> {});
        auto targets = full.targets();
        for (std::size_t i = 0; i < targets.size(); ++i) {
            std::string now = readOr(targets[i], "(none)");
            EXPECT_TRUE(now == before[i] || now == after[i]) << targets[i];
        }
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(outOfMemory, 0);
#endif
}

}  // namespace
}  // namespace zalvex
