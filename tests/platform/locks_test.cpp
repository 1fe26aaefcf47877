// File locks that the host refuses: a file system without locks (ENOLCK, as
// NFS without its lock daemon), and temporary files whose lock cannot be
// taken the moment they are made. The lock call of the POSIX Env is put
// aside for these.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <cerrno>
#include <filesystem>

#include "kit/e2e_helpers.h"
#include "kit/test_env.h"
#include "kit/tree_files.h"
#include "platform/posix_env.h"
#include "run/run_state.h"

namespace zalvex {
namespace {

namespace fs = std::filesystem;
using platform::posix::LockCall;

// Puts a lock call in place for the life of the object.
struct LockCallSwap {
    LockCall saved = platform::posix::lockCall;
    explicit LockCallSwap(LockCall call) { platform::posix::lockCall = call; }
    ~LockCallSwap() { platform::posix::lockCall = saved; }
};

int noLocks(int, int, struct flock*) {
    errno = ENOLCK;
    return -1;
}

// Every lock granted but the write lock that holds a temporary file, which
// another open seems to hold.
int tempLockTaken(int fd, int command, struct flock* lock) {
    if (command == F_OFD_SETLK && lock->l_type == F_WRLCK) {
        errno = EAGAIN;
        return -1;
    }
    return ::fcntl(fd, command, lock);
}

struct RunResult {
    int code = 0;
    std::string out, err;
};

RunResult runDemo(const kit::TempDir& dir) {
    RunResult r;
    kit::TestEnv env(dir / "work", kit::demoVars(dir));
    env.diagnostic = [&r](const platform::FileDiagnostic& d) { r.err += d.line() + "\n"; };
    support::Console console([&r](std::string_view t) { r.out.append(t); });
    r.code = run::runProgram(env, console, {"C:\\UTIL\\ZALVEX.EXE"});
    return r;
}

// A tree with the times of its log lines masked: two runs a second apart
// write the same log otherwise.
kit::TreeFiles timesMasked(kit::TreeFiles files) {
    for (auto& [name, bytes] : files)
        if (name.ends_with(".LOG")) bytes = kit::maskTimes(bytes);
    return files;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Without locks a run is what it is with them, says so once on standard
// error, and leaves no temporary file; the ones earlier runs left there (no
// lock can tell whose they are) are removed.
TEST(NoLocks, ARunOnAFileSystemWithoutLocksGoesOnWithoutThemSaysSoOnceAndLeavesNothing) {
    kit::TempDir dir;
    kit::copyDemoTree(dir);
    const kit::TreeFiles before = kit::treeFiles(dir.path());
    const RunResult locked = runDemo(dir);
    ASSERT_EQ(locked.code, 0) << locked.out;
    const kit::TreeFiles after = kit::treeFiles(dir.path());

    kit::restoreTree(dir.path(), before);
    // What runs of the past left where locks failed: zero-length files.
    for (const char* suffix : {"aaaaa1", "bbbbb2", "ccccc3"})
        kit::writeFile(dir / ("c/FD/.FOLDER.FD.zalvex-" + std::string(suffix)), "");
    kit::writeFile(dir / "c/LISTS/.ECHOES.LST.zalvex-dddd44", "");
    LockCallSwap swap(noLocks);
    const RunResult unlocked = runDemo(dir);
    EXPECT_EQ(unlocked.code, 0) << unlocked.out << unlocked.err;
    EXPECT_EQ(kit::maskTimes(unlocked.out), kit::maskTimes(locked.out));
    EXPECT_EQ(count(unlocked.err, "file locks are not supported here"), 1u) << unlocked.err;
    EXPECT_EQ(timesMasked(kit::treeFiles(dir.path())), timesMasked(after));
    EXPECT_TRUE(kit::temporaryFiles(dir.path()).empty());
}

// A temporary file whose lock cannot be taken is made again, and the one
// made before is removed: none is left when no attempt succeeds.
TEST(NoLocks, ATemporaryFileThatCannotBeHeldIsRemovedAtOnce) {
    kit::TempDir dir;
    dir.write("FOLDER.FD", std::string("old"));
    auto env = platform::makeSystemEnv();
    {
        LockCallSwap swap(tempLockTaken);
        auto temp = env->createTempBeside(dir / "FOLDER.FD");
        EXPECT_FALSE(temp);
    }
    EXPECT_EQ(dir.list(), std::vector<std::string> {"FOLDER.FD"});
    // Once the lock can be taken, the next is made and kept until discarded.
    auto temp = env->createTempBeside(dir / "FOLDER.FD");
    ASSERT_TRUE(temp);
    EXPECT_EQ(dir.list().size(), 2u);
    env->discardTemp(*temp);
    EXPECT_EQ(dir.list(), std::vector<std::string> {"FOLDER.FD"});
}

}  // namespace
}  // namespace zalvex
#endif
