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

#include <filesystem>
#include <functional>
#include <map>

#include "kit/e2e_helpers.h"
#include "kit/mail_tree.h"

namespace zalvex {
namespace {

namespace fs = std::filesystem;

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
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(tree.dir.path())) {
            if (!e.is_regular_file() || e.path().filename() == "ECHO.LOG") continue;
            all[e.path().string()] = kit::readFile(e.path().string());
        }
        return all;
    }
};

std::string lastLine(const std::string& out) {
    const std::size_t end = out.ends_with("\r\n") ? out.size() - 2 : out.size();
    const auto start = out.rfind('\n', end == 0 ? 0 : end - 1);
    return out.substr(start == std::string::npos ? 0 : start + 1);
}

#ifndef _WIN32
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
        {"a list of another user in a sticky directory", true,
         [](Tree& t, std::function<void()>& undo) {
             const std::string dir = t.tree.c("UTIL"), list = t.tree.c("UTIL\\AREAS.LST");
             undo = [dir] { (void)::chmod(dir.c_str(), 0755); };
             return ::chmod(dir.c_str(), 01777) == 0 && ::chmod(list.c_str(), 0666) == 0;
         },
         listRefused, "sticky directory", {"UTIL", "UTIL\\AREAS.LST"}},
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

}  // namespace
}  // namespace zalvex
