// Whole runs on targets that the host would not let a rename replace, on
// targets with access control lists and extended attributes, and on
// FOLDER.FD and MESSAGES.RA files that do not hold a whole number of records.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/mount.h>
#include <sys/xattr.h>
#endif
#endif

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "kit/e2e_helpers.h"
#include "kit/mail_tree.h"
#include "kit/tree_files.h"

namespace zalvex {
namespace {

namespace fs = std::filesystem;

#ifdef __linux__
// A tree with FOLDER.FD (empty) and a list over a few areas.
struct Tree {
    kit::MailTree tree;

    Tree() {
        tree.areas = {kit::boardArea("ALPHA", 1, "First"), kit::dirArea("BETA", "C:\\MSG\\BETA\\", "Second"),
                      kit::boardArea("GAMMA", 3, "Third")};
        tree.config = kit::dosText("[FrontDoor]\n[TAGlist]\nOUTFILE C:\\UTIL\\AREAS.LST\n");
        tree.dir.makeDir("c/UTIL");
        tree.write();
        tree.dir.write("c/FD/FOLDER.FD", std::string());
        tree.dir.write("c/UTIL/AREAS.LST", std::string("old list\r\n"));
    }

    // Every file of the tree (the log aside) with its bytes; temporary
    // files count as files.
    std::map<std::string, std::string> files() const { return kit::filesBelow(tree.dir.path(), "ECHO.LOG", true); }
};

using kit::lastLine;

constexpr uid_t kNobody = 65534;

bool canRunAsNobody() { return ::geteuid() == 0 && fs::exists("/usr/bin/setpriv"); }

// The run as user and group 65534, on a tree that user owns but for the
// files `rootOwned` names (DOS paths on drive C:).
kit::RunResult runAsNobody(const Tree& t, const std::vector<std::string>& rootOwned = {}) {
    for (const auto& e : fs::recursive_directory_iterator(t.tree.dir.path()))
        (void)::lchown(e.path().c_str(), kNobody, kNobody);
    (void)::chown(t.tree.dir.path().c_str(), kNobody, kNobody);
    for (const auto& path : rootOwned) (void)::chown(t.tree.c(path).c_str(), 0, 0);
    kit::RunOptions options = t.tree.options();
    std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups", kit::zalvexBinary()};
    args.insert(args.end(), options.args.begin(), options.args.end());
    options.args = args;
    options.program = "/usr/bin/setpriv";
    options.argv0 = "setpriv";
    return kit::run(options);
}

// Runs `command` (through the shell); true when it ended with 0.
bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
#endif

// Every reason a rename over a target would fail is found in the target
// check: the run is refused before any target is replaced, standard error
// says why, and no temporary file is left.
TEST(RenameObstacles, ATargetNoRenameCouldReplaceIsRefusedBeforeAnyIsReplaced) {
#if defined(_WIN32) || !defined(__linux__)
    GTEST_SKIP() << "mount points, permission bits and file attributes of a Linux host";
#else
    struct Case {
        const char* what;
        bool asNobody;  // the run as an ordinary user (root passes every permission check)
        // Makes the obstacle on the tree; false when this host cannot (the
        // case is skipped). `undo` is set to what removes it again.
        std::function<bool(Tree&, std::function<void()>& undo)> make;
        std::string console;
        std::string reason;
        std::vector<std::string> rootOwned = {};  // with asNobody
    };
    const std::string listRefused = "Unable to create 'C:\\UTIL\\AREAS.LST' : Access denied";
    const std::string folderRefused = "Unable to open 'FOLDER.FD' : Access denied";
    auto bindOver = [](const std::string& relative) {
        return [relative](Tree& t, std::function<void()>& undo) {
            const std::string target = t.tree.c(relative), source = t.tree.dir / "c/BOUND";
            kit::writeFile(source, "a file mounted over the target\r\n");
            if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
            undo = [target] { (void)::umount2(target.c_str(), MNT_DETACH); };
            return true;
        };
    };
    auto utilMode = [](mode_t mode) {
        return [mode](Tree& t, std::function<void()>& undo) {
            const std::string dir = t.tree.c("UTIL");
            undo = [dir] { (void)::chmod(dir.c_str(), 0755); };
            return ::chmod(dir.c_str(), mode) == 0;
        };
    };
    const Case cases[] = {
        {"a list that is a bind mount of a file of the same file system", false, bindOver("UTIL\\AREAS.LST"),
         listRefused, "is a mount point"},
        {"FOLDER.FD that is a bind mount", false, bindOver("FD\\FOLDER.FD"), folderRefused, "is a mount point"},
        {"a list in a directory the run cannot read (0333)", true, utilMode(0333), listRefused,
         "cannot be opened to sync the rename into it"},
        {"a list in a directory the run cannot write (0555)", true, utilMode(0555), listRefused,
         "cannot be written by this run"},
        {"a list of another user in a sticky directory",
         true,
         [](Tree& t, std::function<void()>& undo) {
             const std::string dir = t.tree.c("UTIL"), list = t.tree.c("UTIL\\AREAS.LST");
             undo = [dir] { (void)::chmod(dir.c_str(), 0755); };
             return ::chmod(dir.c_str(), 01777) == 0 && ::chmod(list.c_str(), 0666) == 0;
         },
         listRefused,
         "sticky directory",
         {"UTIL", "UTIL\\AREAS.LST"}},
        {"an immutable list", false,
         [](Tree& t, std::function<void()>& undo) {
             const std::string list = t.tree.c("UTIL\\AREAS.LST");
             if (!shell("chattr +i '" + list + "'")) return false;
             undo = [list] { (void)shell("chattr -i '" + list + "'"); };
             return true;
         },
         listRefused, "is immutable or append-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asNobody && !canRunAsNobody()) {
            std::cout << "[  SKIPPED ] " << c.what << ": needs root and setpriv\n";
            continue;
        }
        if (!c.asNobody && ::geteuid() != 0) {
            std::cout << "[  SKIPPED ] " << c.what << ": needs root\n";
            continue;
        }
        Tree t;
        std::function<void()> undo;
        if (!c.make(t, undo)) {
            if (undo) undo();
            std::cout << "[  SKIPPED ] " << c.what << ": not possible on this host\n";
            continue;
        }
        struct Undo {
            std::function<void()>& undo;
            ~Undo() {
                if (undo) undo();
            }
        } undoAtEnd {undo};
        const auto before = t.files();
        const kit::RunResult r = !c.asNobody ? t.tree.runAsIs() : runAsNobody(t, c.rootOwned);
        EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
        EXPECT_EQ(lastLine(r.out), c.console + "\r\n") << r.out;
        EXPECT_EQ(r.out.find("Removed"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("will not write"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(t.files(), before);
    }
#endif
}

#ifdef __linux__
// An access control list as the kernel keeps it in system.posix_acl_access:
// version 2, then (tag, permissions, id) entries in tag order.
std::string aclBytes(std::uint32_t namedUser) {
    std::string bytes;
    auto put = [&bytes](std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    const std::uint32_t none = 0xFFFFFFFF;
    const std::uint32_t entries[][3] = {
        {0x01, 6, none}, {0x02, 6, namedUser}, {0x04, 4, none}, {0x10, 6, none}, {0x20, 0, none}};
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
    }
    return bytes;
}

std::optional<std::string> attribute(const std::string& path, const char* name) {
    std::string value(256, '\0');
    const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
    if (n < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(n));
    return value;
}
#endif

// A replaced FOLDER.FD keeps its access control list (here: a user of the
// mailer's with write access) and its other extended attributes. Where one
// cannot be copied, standard error says so and the new file has the old
// permission bits.
TEST(ReplacedAttributes, AReplacedTargetKeepsItsAccessListAndExtendedAttributes) {
#ifndef __linux__
    GTEST_SKIP() << "extended attributes of a Linux host";
#else
    Tree t;
    const std::string folders = t.tree.c("FD\\FOLDER.FD");
    const std::string acl = aclBytes(4242);
    ASSERT_EQ(::chmod(folders.c_str(), 0640), 0);
    if (::setxattr(folders.c_str(), "user.zalvex.note", "kept", 4, 0) != 0 ||
        ::setxattr(folders.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes or access lists";
    struct stat st {};
    ASSERT_EQ(::stat(folders.c_str(), &st), 0);
    const mode_t mode = st.st_mode & 07777;  // the group bits show the list's mask
    const ino_t inode = st.st_ino;

    auto r = t.tree.runAsIs();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_EQ(::stat(folders.c_str(), &st), 0);
    EXPECT_NE(st.st_ino, inode);  // really replaced
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(attribute(folders, "user.zalvex.note"), std::optional<std::string>("kept"));
    EXPECT_EQ(attribute(folders, "system.posix_acl_access"), std::optional<std::string>(acl));
    EXPECT_EQ(r.err.find("extended attributes"), std::string::npos) << r.err;

    // An attribute the run may read but not set: a security attribute of
    // root's on a file of an ordinary user's run.
    if (!canRunAsNobody()) GTEST_SKIP() << "the failing copy needs root and setpriv";
    Tree u;
    const std::string list = u.tree.c("UTIL\\AREAS.LST");
    ASSERT_EQ(::chmod(list.c_str(), 0640), 0);
    if (::setxattr(list.c_str(), "security.zalvex", "root's", 6, 0) != 0) GTEST_SKIP() << "no security attributes here";
    auto failed = runAsNobody(u);
    EXPECT_EQ(failed.exitCode, 0) << failed.out << failed.err;
    EXPECT_NE(failed.err.find("could not all be copied"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("security.zalvex"), std::string::npos) << failed.err;
    ASSERT_EQ(::stat(list.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(kit::readFile(list), "old list\r\n");
#endif
}

// A FOLDER.FD or MESSAGES.RA that is no whole number of records (here: one
// byte cut out of the middle, which shifts every record after it) is read as
// ever, whole records only, but never silently: a WARNING with the size and
// the count goes to the console and the log, a note to standard error.
TEST(PartialRecords, AFileThatIsNoWholeNumberOfRecordsIsWarnedAbout) {
    struct Case {
        const char* file;  // under c/
        const char* name;
        std::size_t recordSize;
        const char* records;  // what the records are called
        const char* piece;    // what becomes of the piece
    };
    const Case cases[] = {
        {"FD/FOLDER.FD", "FOLDER.FD", 122, "folders", "left out"},
        {"RA/MESSAGES.RA", "MESSAGES.RA", 224, "records", "kept as it is"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        kit::TempDir dir;
        kit::copyDemoTree(dir);
        std::string bytes = kit::readFile(dir / ("c/" + std::string(c.file)));
        ASSERT_GT(bytes.size(), 2 * c.recordSize);
        bytes.erase(c.recordSize + 10, 1);
        kit::writeFile(dir / ("c/" + std::string(c.file)), bytes);
        const std::size_t whole = bytes.size() / c.recordSize, piece = bytes.size() % c.recordSize;
        const std::string warning = "WARNING: " + std::string(c.name) + " has " + std::to_string(bytes.size()) +
                                    " bytes: " + std::to_string(whole) + " " + c.records + " and a piece of " +
                                    std::to_string(piece) + " bytes, " + c.piece;
        const std::string note = std::string(c.name) + " is no whole number of " + std::to_string(c.recordSize) +
                                 "-byte " + (c.recordSize == 122 ? "folders" : "records") + ": its last " +
                                 std::to_string(piece) + " bytes";
        kit::RunOptions options;
        options.workDir = dir / "work";
        options.env = kit::demoVars(dir);
        const kit::RunResult r = kit::run(options);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        const auto at = r.out.find(warning + "\a\r\n");
        EXPECT_NE(at, std::string::npos) << r.out;
        // Before any folder or board is added or removed.
        EXPECT_LT(at, r.out.find(" : Added ")) << r.out;
        EXPECT_NE(r.err.find(note), std::string::npos) << r.err;
        EXPECT_NE(kit::readFile(dir / "c/FD/RAVELIN.LOG").find(warning + "\r\n"), std::string::npos);
    }
}

// A large MESSAGES.RA is held in memory once: read straight into its
// records, not first whole into a buffer (which held it twice, and grew by
// copying). The peak is the file and what the program needs besides.
TEST(LargeInputs, AMessageAreaFileIsHeldInMemoryOnce) {
#ifdef _WIN32
    GTEST_SKIP() << "the peak resident set of a child is measured on POSIX hosts";
#else
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory is no measure";
#endif
    kit::TempDir dir;
    kit::copyDemoTree(dir);
    // Free records to 48 MiB after the demo's own.
    constexpr std::uintmax_t kSize = (std::uintmax_t {48} << 20) / 224 * 224;
    fs::resize_file(dir / "c/RA/MESSAGES.RA", kSize);
    kit::RunOptions options;
    options.workDir = dir / "work";
    options.env = kit::demoVars(dir);
    const kit::RunResult r = kit::run(options);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(fs::file_size(dir / "c/RA/MESSAGES.RA"), kSize);
    // Twice the file before; now the file and a little more.
    EXPECT_LT(r.peakKiB, static_cast<long>(kSize * 14 / 10 / 1024)) << "peak " << r.peakKiB << " KiB";
#endif
}

}  // namespace
}  // namespace zalvex
