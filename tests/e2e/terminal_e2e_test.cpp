// The console on a terminal: code page 437 is shown in UTF-8 when the
// terminal's locale reads UTF-8, and files and pipes get the classic bytes.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include "kit/e2e_helpers.h"
#include "kit/mail_tree.h"

namespace zalvex {
namespace {

#ifndef _WIN32
struct TerminalResult {
    // Stays -1 when no terminal could be opened or when the child was ended by a signal, so a test
    // for 0 fails in both cases.
    int exitCode = -1;
    std::string out, err;  // what each terminal received
};

// A raw terminal (no CR added before LF), the parent's end and the child's.
struct Terminal {
    int parent = -1, child = -1;
    Terminal() {
        termios raw {};
        cfmakeraw(&raw);
        // On failure both ends are set to -1, which the destructor skips and runOnTerminals takes
        // as its sign to return early.
        if (::openpty(&parent, &child, nullptr, &raw, nullptr) != 0) parent = child = -1;
    }
    ~Terminal() {
        if (parent >= 0) ::close(parent);
        if (child >= 0) ::close(child);
    }
};

// Appends what is waiting on `fd` and returns without blocking: a poll timeout of 0 ends the loop
// as soon as nothing is ready, so it can be called again and again while the child runs.
void drain(int fd, std::string& into) {
    char buf[4096];
    for (;;) {
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return;
        into.append(buf, static_cast<std::size_t>(n));
    }
}

// Runs zalvex as `options` says with standard output and standard error on
// terminals of their own, or on a file where `toTerminal` says no.
TerminalResult runOnTerminals(const kit::RunOptions& options, bool outToTerminal, bool errToTerminal) {
    TerminalResult result;
    Terminal out, err;
    if (out.parent < 0 || err.parent < 0) return result;
    char fileName[] = "/tmp/zalvex-tty-XXXXXX";
    // The name is removed at once; the file itself lives on until its descriptors are closed.
    const int file = ::mkstemp(fileName);
    ::unlink(fileName);
    std::vector<std::string> argStore {options.argv0};
    for (const auto& a : options.args) argStore.push_back(a);
    std::vector<std::string> envStore;
    // The child gets these variables and no others, so LANG or LC_ALL of the test host cannot
    // decide a case.
    for (const auto& [k, v] : options.env) envStore.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    // Pointers are taken only once both stores are complete, because a later push_back could move
    // the strings they point into.
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string program = kit::zalvexBinary();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // _exit leaves the forked copy without running the test program's exit handlers or
        // flushing its buffered output a second time.
        if (::chdir(options.workDir.c_str()) != 0) _exit(127);
        ::dup2(outToTerminal ? out.child : file, 1);
        ::dup2(errToTerminal ? err.child : file, 2);
        ::execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    // The terminals must be emptied while the child runs: their buffers are limited, and a child
    // blocked on a full one would never exit.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        drain(out.parent, result.out);
        drain(err.parent, result.err);
        ::usleep(1000);
    }
    // Picks up what was written between the last round of the loop and the exit.
    drain(out.parent, result.out);
    drain(err.parent, result.err);
    // The child's writes moved the file offset it shares with this descriptor, hence the seek back
    // to 0 before reading.
    std::string inFile;
    ::lseek(file, 0, SEEK_SET);
    char buf[4096];
    for (ssize_t n; (n = ::read(file, buf, sizeof buf)) > 0;) inFile.append(buf, static_cast<std::size_t>(n));
    ::close(file);
    if (!outToTerminal) result.out = inFile;
    if (!errToTerminal) result.err = inFile;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(TerminalE2E, CodePage437IsShownInUtf8OnATerminalThatReadsUtf8Only) {
    kit::MailTree tree;
    // The literal is split after \x94 because a hex escape takes every hex digit that follows, and
    // the "f" of "ftware" is one.
    tree.areas = {kit::boardArea("ALPHA", 3, "BBS s\x94" "ftware talk"), kit::boardArea("B\x94", 3, "Second")};
    tree.config = kit::dosText("[FrontDoor]\n");
    tree.write();
    tree.dir.write("c/FD/FOLDER.FD", std::string());
    auto shown = [](const std::string& o) {
        return kit::kBanner + "FD  : Added   ALPHA - BBS s" + o + "ftware talk\r\nWARNING: Board 3 (B" + o +
               ") already used\a\r\n\r\nFD  :   1 areas added\r\nFD  :   1 areas updated\r\n\r\nProgram ended "
               "ok\r\n";
    };
    const std::string classic = shown("\x94");
    const std::string utf8 = shown("ö");
    auto note = [](const std::string& o) {
        return "zalvex: board 3 is used by ALPHA and by B" + o + ": the folder and message area of board 3 are "
               "filled from B" + o + ", the later by name; the area lists show both. Give one of them another "
               "board in the tosser\n";
    };
    struct Case {
        const char* what;
        std::map<std::string, std::string> locale;
        bool outTerminal, errTerminal;
        std::string out, err;
    };
    // The locale is judged by its name: xx_XX.utf8@euro gives UTF-8 though it is not installed. In
    // the last case one run yields both forms, since each stream is decided by its own
    // destination.
    const Case cases[] = {
        {"UTF-8 terminals", {{"LANG", "C.UTF-8"}}, true, true, utf8, note("ö")},
        {"LC_ALL wins over LANG", {{"LANG", "C.UTF-8"}, {"LC_ALL", "C"}}, true, true, classic, note("\x94")},
        {"LC_CTYPE alone", {{"LC_CTYPE", "C.UTF-8"}}, true, true, utf8, note("ö")},
        {"a UTF-8 locale this system lacks", {{"LANG", "xx_XX.utf8@euro"}}, true, true, utf8, note("ö")},
        {"a locale of another set this system lacks", {{"LANG", "xx_XX.ISO-8859-1"}}, true, true, classic,
         note("\x94")},
        {"no locale", {}, true, true, classic, note("\x94")},
        {"standard error on a terminal only", {{"LC_ALL", "C.UTF-8"}}, false, true, classic, note("ö")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied before each run, because the folder added by the previous case would otherwise
        // still be there and "Added" would not be reported.
        tree.dir.write("c/FD/FOLDER.FD", std::string());
        kit::RunOptions options = tree.options();
        for (const auto& [k, v] : c.locale) options.env[k] = v;
        auto r = runOnTerminals(options, c.outTerminal, c.errTerminal);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    // A file or a pipe gets the classic bytes whatever the locale.
    tree.dir.write("c/FD/FOLDER.FD", std::string());
    kit::RunOptions options = tree.options();
    // The same locale gave UTF-8 on standard error in the last case above, so only the destination
    // makes the difference here.
    options.env["LC_ALL"] = "C.UTF-8";
    auto r = kit::run(options);
    EXPECT_EQ(r.out, classic);
    EXPECT_EQ(r.err, note("\x94"));
}
#endif

}  // namespace
}  // namespace zalvex
