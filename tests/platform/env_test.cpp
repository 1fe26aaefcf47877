/*
 * Checks the platform layer against real files in temporary directories: which opens conflict,
 * which DOS error number a failure gives, and which host file a DOS path names. The file tests
 * arrange a TempDir, call a system Env, and look at the returned status and often at the directory
 * again. Path translation is mostly tested directly, with a variable lookup built by vars in place
 * of the process's environment. The diagnostics tests hook Reported into an Env's callback and
 * compare the lines it collects.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#include <cerrno>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "kit/kit.h"
#include "platform/env.h"
#include "support/console.h"
#include "support/text.h"

namespace zalvex::platform {
namespace {

using kit::TempDir;

// Builds a variable lookup for translatePath. The lambda keeps its own copy of the map, so it
// outlives the argument, and a name not in the map gives nullopt, which marks a drive as not
// mapped.
std::function<std::optional<std::string>(const std::string&)> vars(std::map<std::string, std::string> m) {
    return [m](const std::string& name) -> std::optional<std::string> {
        auto it = m.find(name);
        if (it == m.end()) return std::nullopt;
        return it->second;
    };
}

// Opens one file twice through the same Env, so conflicts must be found even between two opens of
// a single process.
TEST(SharingModes, ConflictingOpensAreRefusedWithAccessDenied) {
    TempDir dir;
    dir.write("F.DAT", std::string("x"));
    auto env = makeSystemEnv();
    const std::string path = dir / "F.DAT";

    struct Case {
        Access firstAccess;
        Share firstShare;
        Access secondAccess;
        Share secondShare;
        bool secondAllowed;
    };
    // The check runs both ways. In the second row the first holder denies writing and the second
    // asks for ReadWrite. In the fourth the second open merely reads, but its DenyWrite clashes
    // with the ReadWrite already granted.
    const Case cases[] = {
        {Access::Read, Share::DenyWrite, Access::Read, Share::DenyWrite, true},
        {Access::Read, Share::DenyWrite, Access::ReadWrite, Share::DenyNone, false},
        {Access::Read, Share::DenyWrite, Access::Write, Share::DenyNone, false},
        {Access::ReadWrite, Share::DenyNone, Access::Read, Share::DenyWrite, false},
        {Access::ReadWrite, Share::DenyNone, Access::ReadWrite, Share::DenyNone, true},
        {Access::ReadWrite, Share::Exclusive, Access::Read, Share::DenyNone, false},
        {Access::Read, Share::DenyNone, Access::ReadWrite, Share::Exclusive, false},
        {Access::Read, Share::DenyNone, Access::Read, Share::DenyNone, true},
    };
    for (const auto& c : cases) {
        auto first = env->open(path, c.firstAccess, c.firstShare);
        ASSERT_TRUE(first);
        auto second = env->open(path, c.secondAccess, c.secondShare);
        EXPECT_EQ(second.isOk(), c.secondAllowed);
        if (!c.secondAllowed) {
            EXPECT_EQ(second.status().dosError(), doserr::AccessDenied);
        }
        // Assigning a status lets go of the file an allowed second open returned, so the first is
        // the last holder when it is closed.
        second = Status::ok();
        EXPECT_TRUE((*first)->close());
        // Once the first holder is gone, the second open succeeds.
        EXPECT_TRUE(env->open(path, c.secondAccess, c.secondShare));
    }
}

// The forked child reports through its exit code, because a failed EXPECT there would be recorded
// in the child's copy of the test state and be lost to the parent.
TEST(SharingModes, AreEnforcedBetweenProcesses) {
#ifdef _WIN32
    GTEST_SKIP() << "no fork on Windows; two processes share files in the end-to-end tests of two runs at once";
#else
    TempDir dir;
    dir.write("AREAFILE.FD", std::string("data"));
    auto env = makeSystemEnv();
    auto held = env->open(dir / "AREAFILE.FD", Access::Read, Share::DenyWrite);
    ASSERT_TRUE(held);
    pid_t pid = fork();
    if (pid == 0) {
        auto childEnv = makeSystemEnv();
        auto f = childEnv->open(dir / "AREAFILE.FD", Access::ReadWrite, Share::DenyNone);
        // _exit skips exit handlers and the flushing of stdio buffers copied from the parent, so
        // test output is not printed twice. An open that succeeds, or fails with another error,
        // gives 1.
        _exit(!f && f.status().dosError() == doserr::AccessDenied ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

// A create that emptied the file before looking for conflicts could report the right error and
// still destroy the data, so the content is checked as well as the status.
TEST(SharingModes, CreateOfAFileHeldDenyWriteLeavesItsContent) {
    TempDir dir;
    dir.write("FOLDER.FD", std::string("keep me"));
    auto env = makeSystemEnv();
    auto held = env->open(dir / "FOLDER.FD", Access::Read, Share::DenyWrite);
    ASSERT_TRUE(held);
    auto created = env->create(dir / "FOLDER.FD", Share::DenyNone);
    EXPECT_FALSE(created);
    EXPECT_EQ(created.status().dosError(), doserr::AccessDenied);
    EXPECT_EQ(dir.read("FOLDER.FD"), "keep me");
}

// Several host errors share one DOS number: ENOENT and ENOTDIR are both 2, and EAGAIN, which a
// lock held elsewhere can give, is 5 like the permission errors.
TEST(ErrorNumbers, MapFromHostErrors) {
    const std::map<int, int> cases = {
        {ENOENT, 2}, {ENOTDIR, 2}, {EMFILE, 4}, {EACCES, 5}, {EPERM, 5}, {EAGAIN, 5},
        {EBADF, 6},  {ENOMEM, 8},  {EINVAL, 22}, {EEXIST, 80}, {ENOEXEC, 1001}, {ENOSPC, 255},
    };
    for (const auto& [err, dos] : cases) EXPECT_EQ(dosErrorFromErrno(err), dos) << err;
}

#ifdef _WIN32
}  // namespace
// The Windows Env's mapping (windows_env.cpp).
int dosErrorFromWindows(unsigned long err);
namespace {

// Sharing and lock violations join access denied under 5, so a conflict has the same number here
// as EAGAIN has on POSIX.
TEST(ErrorNumbers, MapFromWindowsErrors) {
    const std::map<unsigned long, int> cases = {
        {ERROR_FILE_NOT_FOUND, 2},    {ERROR_PATH_NOT_FOUND, 2}, {ERROR_TOO_MANY_OPEN_FILES, 4},
        {ERROR_ACCESS_DENIED, 5},     {ERROR_SHARING_VIOLATION, 5}, {ERROR_LOCK_VIOLATION, 5},
        {ERROR_INVALID_HANDLE, 6},    {ERROR_NOT_ENOUGH_MEMORY, 8}, {ERROR_INVALID_PARAMETER, 22},
        {ERROR_FILE_EXISTS, 80},      {ERROR_ALREADY_EXISTS, 80}, {ERROR_DISK_FULL, 255},
    };
    for (const auto& [err, dos] : cases) EXPECT_EQ(dosErrorFromWindows(err), dos) << err;
}

// The drive letter is matched in either case, its prefix replaced and slashes turned to
// backslashes, while the rest keeps its spelling: c:/fd/setup.fd becomes Z:\dos\c\fd\setup.fd.
TEST(PathTranslation, MapsOnlyTheMappedDrive) {
    auto env = vars({{"ZALVEX_DRIVE_C", "Z:\\dos\\c"}});
    EXPECT_EQ(translatePath("C:\\FD\\SETUP.FD", env), "Z:\\dos\\c\\FD\\SETUP.FD");
    EXPECT_EQ(translatePath("c:/fd/setup.fd", env), "Z:\\dos\\c\\fd\\setup.fd");
    EXPECT_EQ(translatePath("C:\\", env), "Z:\\dos\\c\\");
    // A drive not mapped is the system's own; other paths stay as they are.
    EXPECT_EQ(translatePath("D:\\FD\\SETUP.FD", env), std::nullopt);
    EXPECT_EQ(translatePath("FD\\SETUP.FD", env), "FD\\SETUP.FD");
}
#endif

TEST(ErrorNumbers, MissingFileGivesNoSuchFile) {
    TempDir dir;
    auto env = makeSystemEnv();
    auto missing = env->open(dir / "NONE.FD", Access::Read, Share::DenyNone);
    EXPECT_FALSE(missing);
    EXPECT_EQ(support::errorText(missing.status().dosError()), "No such file or directory");
#ifndef _WIN32
    // The host's own text goes with the failure, for standard error.
    EXPECT_EQ(missing.status().hostText(), "No such file or directory");
#endif
    auto noDir = env->open(dir / "NODIR/NONE.FD", Access::Read, Share::DenyNone);
    EXPECT_FALSE(noDir);
    EXPECT_EQ(noDir.status().dosError(), doserr::NoSuchFile);
}


// The parts of a path are looked up on disk without regard to case, so C:\FD\SETUP.FD finds fd,
// then setup.fd, and the result carries the names as the disk has them.
TEST(PathTranslation, MapsDrivesBackslashesAndCase) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows matches names without regard to case itself; see MapsOnlyTheMappedDrive";
#else
    TempDir dir;
    dir.write("dos/c/fd/setup.fd", std::string("s"));
    // This name and the next differ only in case, so both fit a lookup that ignores it and the
    // exact spelling has to decide.
    dir.write("dos/c/fd/Exact.FD", std::string("e"));
    dir.write("dos/c/fd/EXACT.FD", std::string("E"));
    auto env = vars({{"ZALVEX_DRIVE_C", dir / "dos/c"}});
    EXPECT_EQ(translatePath("C:\\FD\\SETUP.FD", env), dir / "dos/c/fd/setup.fd");
    EXPECT_EQ(translatePath("c:\\fd\\setup.fd", env), dir / "dos/c/fd/setup.fd");
    // Exact matches come first.
    EXPECT_EQ(translatePath("C:\\FD\\EXACT.FD", env), dir / "dos/c/fd/EXACT.FD");
    // A name that does not exist keeps its spelling, in the matched directory.
    EXPECT_EQ(translatePath("C:\\FD\\NEW.FD", env), dir / "dos/c/fd/NEW.FD");
    EXPECT_EQ(translatePath("C:\\FD\\", env), dir / "dos/c/fd/");
    EXPECT_EQ(translatePath("C:\\", env), dir / "dos/c/");
    EXPECT_EQ(translatePath(dir / "dos/c/FD/SETUP.FD", env), dir / "dos/c/fd/setup.fd");
    EXPECT_EQ(translatePath("D:\\FD\\SETUP.FD", env), std::nullopt);
#endif
}

// DOS device names anywhere, and paths rooted without a drive on the drive
// that holds the current directory (the deepest such drive).
TEST(PathTranslation, DeviceNamesAndRootedPathsResolveAsUnderDos) {
    // The last part of the path decides, without its extension or closing colon and in either
    // case: c:\lists\Nul.Lst ends in Nul.Lst, which leaves Nul and gives Null.
    EXPECT_EQ(dosDeviceOf("NUL"), DosDevice::Null);
    EXPECT_EQ(dosDeviceOf("c:\\lists\\Nul.Lst"), DosDevice::Null);
    EXPECT_EQ(dosDeviceOf("NUL:"), DosDevice::Null);
    EXPECT_EQ(dosDeviceOf("con"), DosDevice::Console);
    EXPECT_EQ(dosDeviceOf("C:PRN.TXT"), DosDevice::Printer);
    EXPECT_EQ(dosDeviceOf("/x/lpt3"), DosDevice::Printer);
    EXPECT_EQ(dosDeviceOf("AUX"), DosDevice::SerialPort);
    EXPECT_EQ(dosDeviceOf("com4.log"), DosDevice::SerialPort);
    for (const char* file : {"NULL", "CONFIG.RA", "LPT4", "COM5", "C:\\NUL\\X.LST", "NUL\\", "AREAS.NUL", "C:"})
        EXPECT_EQ(dosDeviceOf(file), DosDevice::None) << file;
#ifndef _WIN32
    TempDir dir;
    dir.makeDir("c/work");
    dir.makeDir("c/d/work");
    // Drive D lies inside drive C, so a working directory in c/d/work belongs to both and the
    // deeper one must win.
    auto env = vars({{"ZALVEX_DRIVE_C", dir / "c"}, {"ZALVEX_DRIVE_D", dir / "c/d"}});
    EXPECT_EQ(translatePath("NUL", env), "/dev/null");
    EXPECT_EQ(translatePath("C:\\UTIL\\nul.lst", env), "/dev/null");
    EXPECT_EQ(translatePath("CON", env), "/dev/stdout");
    EXPECT_EQ(translatePath("PRN", env), std::nullopt);
    // The third argument is the working directory. c/work lies in drive C, so the leading
    // backslash means that drive's root and LISTS goes under c, not c/work.
    EXPECT_EQ(translatePath("\\LISTS\\X.LST", env, dir / "c/work"), dir / "c/LISTS/X.LST");
    EXPECT_EQ(translatePath("\\\\LISTS\\X.LST", env, dir / "c/work"), dir / "c/LISTS/X.LST");
    EXPECT_EQ(translatePath("\\..\\X.LST", env, dir / "c"), dir / "c/X.LST");
    EXPECT_EQ(translatePath("\\X.LST", env, dir / "c/d/work"), dir / "c/d/X.LST");
    // A working directory on no drive: the drive of FD, else C:, else none.
    EXPECT_EQ(translatePath("\\X.LST", env, dir.path()), dir / "c/X.LST");
    auto withFd = vars({{"ZALVEX_DRIVE_C", dir / "c"}, {"ZALVEX_DRIVE_D", dir / "c/d"}, {"FD", "d:\\FD"}});
    EXPECT_EQ(translatePath("\\X.LST", withFd, dir.path()), dir / "c/d/X.LST");
    // Neither E, the drive in FD, nor the fallback C is mapped. D is, but it is not picked in
    // their place.
    auto onlyD = vars({{"ZALVEX_DRIVE_D", dir / "c/d"}, {"FD", "E:\\FD"}});
    EXPECT_EQ(translatePath("\\X.LST", onlyD, dir.path()), std::nullopt);
    EXPECT_EQ(translatePath("/X.LST", env, dir / "c/work"), "/X.LST");  // a host path
#endif
}

TEST(PathTranslation, DotDotNeverClimbsAboveTheDriveRoot) {
    TempDir dir;
    dir.write("dos/c/fd/setup.fd", std::string("s"));
    auto env = vars({{"ZALVEX_DRIVE_C", dir / "dos/c"}});
    // Surplus .. parts are dropped at the drive root. In the third row the first .. leaves FD, the
    // next two find nothing to leave, and FD\SETUP.FD is then matched to fd/setup.fd.
    const std::pair<const char*, std::string> cases[] = {
        {"C:\\..\\..\\ESCAPED.LOG", dir / "dos/c/ESCAPED.LOG"},
        {"C:\\..\\..\\X", dir / "dos/c/X"},
        {"C:\\FD\\..\\..\\..\\FD\\SETUP.FD", dir / "dos/c/fd/setup.fd"},
        {"C:/FD/./../FD/NEW.FD", dir / "dos/c/fd/NEW.FD"},
        {"C:..\\..", dir / "dos/c/"},
        {"C:\\FD\\..\\", dir / "dos/c/"},
    };
    for (const auto& [dos, host] : cases) {
#ifdef _WIN32
        // Windows matches the case itself: names keep their spelling.
        EXPECT_TRUE(support::equalNoCase(translatePath(dos, env).value_or(""), host)) << dos;
#else
        EXPECT_EQ(translatePath(dos, env), host) << dos;
#endif
    }
}

// Uses the real environment, so it counts on ZALVEX_DRIVE_Q being unset where it runs and, on
// Windows, on there being no drive Q.
TEST(PathTranslation, UnmappedDriveFailsLikeAMissingFile) {
    auto env = makeSystemEnv();
    auto opened = env->open("Q:\\FD\\SETUP.FD", Access::Read, Share::DenyNone);
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.status().dosError(), doserr::NoSuchFile);
    Status normal = env->isNormalFile("Q:\\FD\\SETUP.FD");
    EXPECT_FALSE(normal);
    EXPECT_EQ(normal.dosError(), doserr::NoSuchFile);
}

// The lines a system Env reports, one per failed call.
struct Reported {
    std::vector<std::string> lines;
    // The callback keeps a pointer to this object, which must therefore stay in place and outlive
    // the calls whose failures it collects.
    explicit Reported(Env& env) {
        env.diagnostic = [this](const FileDiagnostic& d) { lines.push_back(d.line()); };
    }
};

// A line quotes the path as the caller wrote it, then gives the host path in parentheses and the
// host's reason. The directory row shows the difference: dir was asked for, DIR was found. An
// unmapped drive has no host path, so its line names the variable to set.
TEST(Diagnostics, NameTheDosPathTheHostPathAndTheHostError) {
#ifdef _WIN32
    GTEST_SKIP() << "the host's error texts here are POSIX's";
#else
    TempDir dir;
    dir.write("FILE", std::string("x"));
    dir.makeDir("DIR");
    dir.write("DIR/TARGET", std::string("t"));
    auto env = makeSystemEnv();
    Reported reported(*env);
    const std::string file = dir / "FILE";

    struct Case {
        const char* what;
        std::function<Status()> call;
        int dosError;
        std::string line;
    };
    // The lambdas capture by reference and run in the loop below, while env, dir and file still
    // exist. In the expected lines / binds tighter than +, so the path is joined before the text
    // around it.
    const Case cases[] = {
        {"missing file", [&] { return env->open(dir / "missing", Access::Read, Share::DenyNone).status(); },
         doserr::NoSuchFile,
         "zalvex: cannot open '" + dir / "missing" + "' (" + dir / "missing" + "): No such file or directory"},
        {"path under a file", [&] { return env->open(file + "/SUB", Access::Read, Share::DenyNone).status(); },
         doserr::NoSuchFile, "zalvex: cannot open '" + file + "/SUB' (" + file + "/SUB): Not a directory"},
        {"create under a file", [&] { return env->create(file + "/NEW", Share::DenyWrite).status(); },
         doserr::NoSuchFile, "zalvex: cannot create '" + file + "/NEW' (" + file + "/NEW): Not a directory"},
        {"a directory", [&] { return env->open(dir / "dir", Access::Read, Share::DenyNone).status(); },
         doserr::AccessDenied, "zalvex: cannot open '" + dir / "dir" + "' (" + dir / "DIR" + "): Is a directory"},
        {"temporary file in a missing directory", [&] { return env->createTempBeside(dir / "NO/NEW").status(); },
         doserr::NoSuchFile,
         "zalvex: cannot create a temporary file beside '" + dir / "NO/NEW" + "' (" + dir / "NO/NEW" +
             "): No such file or directory"},
        {"replacing a directory",
         [&] {
             auto temp = env->createTempBeside(dir / "DIR");
             Status replaced = temp ? env->replaceWithTemp(*temp, dir / "DIR") : temp.status();
             // The outcome is already stored, so clearing up the temporary file does not change
             // the status the row returns.
             if (temp) env->discardTemp(*temp);
             return replaced;
         },
         doserr::AccessDenied, "zalvex: cannot replace '" + dir / "DIR" + "' (" + dir / "DIR" + "): Is a directory"},
        {"unmapped drive", [&] { return env->create("q:\\NEW.LST", Share::DenyWrite).status(); },
         doserr::NoSuchFile,
         "zalvex: cannot create 'q:\\NEW.LST': drive Q: is not mapped: set ZALVEX_DRIVE_Q to its directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each row, because the comparison below wants exactly one line per failed
        // call.
        reported.lines.clear();
        Status failed = c.call();
        EXPECT_FALSE(failed);
        EXPECT_EQ(failed.dosError(), c.dosError);
        EXPECT_EQ(reported.lines, std::vector<std::string> {c.line});
    }

    // A sharing conflict has no host error text of its own.
    auto held = env->open(file, Access::ReadWrite, Share::Exclusive);
    ASSERT_TRUE(held);
    reported.lines.clear();
    EXPECT_FALSE(env->open(file, Access::Read, Share::DenyNone));
    EXPECT_EQ(reported.lines, std::vector<std::string> {"zalvex: cannot open '" + file + "' (" + file +
                                                        "): in use by another program (sharing conflict)"});
    // A query reports nothing.
    reported.lines.clear();
    EXPECT_FALSE(env->isNormalFile(dir / "missing"));
    EXPECT_EQ(reported.lines, std::vector<std::string> {});
#endif
}

TEST(Diagnostics, AFailedWriteNamesTheFileOnEveryHost) {
    // A file opened for reading only: its write fails on POSIX and Windows
    // hosts alike, and the host's side names the file once.
    TempDir dir;
    dir.write("FILE", std::string("x"));
    auto env = makeSystemEnv();
    Reported reported(*env);
    const std::string path = dir / "FILE";
    auto file = env->open(path, Access::Read, Share::DenyNone);
    ASSERT_TRUE(file);
    // This failure arises in the open file and not in a call on the Env, yet it must still reach
    // the Env's callback.
    auto written = (*file)->write("y", 1);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.status().code(), StatusCode::WriteFailed);
    EXPECT_FALSE(written.status().hostText().empty());
    ASSERT_EQ(reported.lines.size(), 1u);
    // Start and end are compared separately, leaving out the host path between them, whose
    // spelling can differ by platform.
    EXPECT_TRUE(reported.lines[0].starts_with("zalvex: cannot write '" + path + "' (")) << reported.lines[0];
    EXPECT_TRUE(reported.lines[0].ends_with("): " + written.status().hostText())) << reported.lines[0];
}

TEST(Diagnostics, ARelativePathIsShownFromTheRoot) {
#ifdef _WIN32
    GTEST_SKIP() << "the host's error texts here are POSIX's";
#else
    auto env = makeSystemEnv();
    Reported reported(*env);
    // Given a null buffer, getcwd allocates one that the caller must free, so the text is copied
    // first.
    char* cwd = ::getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    std::string here = cwd;
    std::free(cwd);
    EXPECT_FALSE(env->open("NO-SUCH.ZLX", Access::Read, Share::DenyNone));
    EXPECT_EQ(reported.lines, std::vector<std::string> {"zalvex: cannot open 'NO-SUCH.ZLX' (" + here +
                                                        "/NO-SUCH.ZLX): No such file or directory"});
#endif
}

// A path in single quotes, as the diagnostics show it.
std::string quoted(const std::string& path) { return std::string("'").append(path).append("'"); }

// A hold keeps back an Env's lines while it lives: drop discards them and ends the hold early, and
// the destructor passes on what is left. Of four failed opens A is dropped, B is told at once, and
// C and D follow when the second block ends.
TEST(Diagnostics, AHoldPassesOnOnlyWhatItReleases) {
    TempDir dir;
    auto env = makeSystemEnv();
    Reported reported(*env);
    {
        DiagnosticHold found(*env);
        (void)env->open(dir / "A", Access::Read, Share::DenyNone);
        found.drop();
        (void)env->open(dir / "B", Access::Read, Share::DenyNone);  // after the hold: told at once
    }
    {
        DiagnosticHold lookup(*env);
        (void)env->open(dir / "C", Access::Read, Share::DenyNone);
        (void)env->open(dir / "D", Access::Read, Share::DenyNone);
        EXPECT_EQ(reported.lines.size(), 1u);
    }  // ends unreleased: passed on
    ASSERT_EQ(reported.lines.size(), 3u);
    EXPECT_NE(reported.lines[0].find(quoted(dir / "B")), std::string::npos);
    EXPECT_NE(reported.lines[1].find(quoted(dir / "C")), std::string::npos);
    EXPECT_NE(reported.lines[2].find(quoted(dir / "D")), std::string::npos);
}

// The caller says FOLDER.FD, the disk has folder.fd. A plain rename to the given spelling would
// leave two files on a host that tells case apart. The listing also shows that the temporary name
// is gone.
TEST(TempFiles, ReplaceTargetKeepingItsRealName) {
    TempDir dir;
    dir.write("folder.fd", std::string("old"));
    auto env = makeSystemEnv();
    auto temp = env->createTempBeside(dir / "FOLDER.FD");
    ASSERT_TRUE(temp);
    EXPECT_EQ(temp->file->write("new", 3), 3);
    EXPECT_TRUE(temp->file->close());
    ASSERT_TRUE(env->replaceWithTemp(*temp, dir / "FOLDER.FD"));
    EXPECT_EQ(dir.list(), std::vector<std::string> {"folder.fd"});
    EXPECT_EQ(dir.read("folder.fd"), "new");
}

// A temporary name is a dot, the target's name, .zalvex- and a suffix. Making a new one also
// removes those of the same target that nobody holds; held ones and other targets' stay.
TEST(TempFiles, StaleOnesOfTheTargetAreRemovedHeldOnesStayUntilPutInPlace) {
    TempDir dir;
    dir.write("FOLDER.FD", std::string("old"));
    dir.write(".FOLDER.FD.zalvex-AAAAAA", std::string("stale"));
    dir.write(".MESSAGES.RA.zalvex-BBBBBB", std::string("another target's"));
    auto writer = makeSystemEnv();
    auto held = writer->createTempBeside(dir / "FOLDER.FD");
    ASSERT_TRUE(held);
    EXPECT_FALSE(dir.exists(".FOLDER.FD.zalvex-AAAAAA"));
    // Complete and closed, not yet in place: still held.
    EXPECT_EQ(held->file->write("new", 3), 3);
    // Closing ends the writing but not the hold; otherwise another run could remove the finished
    // file before replaceWithTemp.
    ASSERT_TRUE(held->file->close());

    auto other = makeSystemEnv();  // another run
    auto second = other->createTempBeside(dir / "FOLDER.FD");
    ASSERT_TRUE(second);
    EXPECT_TRUE(kit::readFile(held->hostPath) == "new");
    EXPECT_TRUE(dir.exists(".MESSAGES.RA.zalvex-BBBBBB"));
    ASSERT_TRUE(writer->replaceWithTemp(*held, dir / "FOLDER.FD"));
    EXPECT_EQ(dir.read("FOLDER.FD"), "new");

    // The other run dies without cleaning up: its file is free for the next.
    std::string left = second->hostPath;
    // Letting go without replaceWithTemp or discardTemp imitates a process that ended: the name
    // stays on disk, but nothing holds it.
    second->file.reset();
    other.reset();
    ASSERT_TRUE(writer->createTempBeside(dir / "FOLDER.FD"));
    EXPECT_FALSE(std::filesystem::exists(left));
}

// The argument is a file's path, but its parent is what gets synced. FOLDER.FD does not exist in
// FD and the call succeeds; the missing parent NONE makes it fail.
TEST(TempFiles, TheDirectoryOfARenamedFileIsSyncedByTheFilesPath) {
    TempDir dir;
    dir.makeDir("FD");
    auto env = makeSystemEnv();
    EXPECT_TRUE(env->syncDirectory(dir / "FD/FOLDER.FD"));
    Status synced = env->syncDirectory(dir / "NONE/FOLDER.FD");
    EXPECT_FALSE(synced);
    EXPECT_EQ(synced.dosError(), doserr::NoSuchFile);
}

// Truncating ten bytes at 4 leaves 0123, so the end is at 4. A read of 8 bytes from 1 then gets
// the 3 that are left, a short count and not an error.
TEST(Files, TruncateAtCurrentPositionAndSeek) {
    TempDir dir;
    dir.write("F", std::string("0123456789"));
    auto env = makeSystemEnv();
    auto opened = env->open(dir / "F", Access::ReadWrite, Share::DenyWrite);
    ASSERT_TRUE(opened);
    auto& f = *opened;
    EXPECT_EQ(f->seek(4), 4);
    EXPECT_TRUE(f->truncateHere());
    EXPECT_EQ(f->seekEnd(), 4);
    char buf[8];
    EXPECT_EQ(f->seek(1), 1);
    EXPECT_EQ(f->read(buf, 8), 3);
    EXPECT_TRUE(f->close());
    EXPECT_EQ(dir.read("F"), "0123");
}

// POSIX open accepts a directory for reading, so a successful host call does not prove the path is
// a file. AccessDenied tells this case from a missing path.
TEST(Files, DirectoryCannotBeOpenedAsAFile) {
    TempDir dir;
    dir.makeDir("SUB");
    auto env = makeSystemEnv();
    auto opened = env->open(dir / "SUB", Access::Read, Share::DenyNone);
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.status().dosError(), doserr::AccessDenied);
    EXPECT_FALSE(env->isNormalFile(dir / "SUB"));
}

}  // namespace
}  // namespace zalvex::platform
