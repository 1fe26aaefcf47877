// Standard output and the log when they cannot be written: a full device, a
// reader that went away, a log that fills its disk in the middle of a line.
#include <gtest/gtest.h>

#include <filesystem>

#include "kit/e2e_helpers.h"
#include "kit/mail_tree.h"
#include "kit/tree_files.h"

namespace zalvex {
namespace {

namespace fs = std::filesystem;

// Two areas and a list.
[[maybe_unused]] void makeListTree(kit::MailTree& tree) {
    tree.areas = {kit::boardArea("ECHO1", 1, "One"), kit::boardArea("ECHO2", 2, "Two")};
    tree.config = "[TAGlist]\nOUTFILE C:\\UTIL\\AREAS.LST\n";
}

TEST(OutputStreams, AStandardOutputThatCannotBeWrittenEndsTheRunWith255AndALine) {
#ifdef _WIN32
    GTEST_SKIP() << "no POSIX shell, no /dev/full";
#else
    // What a run writes when its output can be written.
    kit::MailTree reference;
    makeListTree(reference);
    auto clean = reference.run();
    ASSERT_EQ(clean.exitCode, 0) << clean.out;
    const std::string list = kit::readFile(reference.c("UTIL\\AREAS.LST"));

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string shell;  // how the shell runs "$0" (the program)
        std::string reason;
    };
    const Case cases[] = {
        {"a dry run into a full device", {"--dry-run"}, "\"$0\" \"$@\" >/dev/full", "No space left on device"},
        {"a run into a full device", {}, "\"$0\" \"$@\" >/dev/full", "No space left on device"},
        // The descriptor is held, so that no file the run opens takes it.
        {"a run with standard output closed", {}, "\"$0\" \"$@\" >&-", "Bad file descriptor"},
        // The reader closes its end of the pipe, then lets the program start
        // (through a FIFO): nobody reads what it writes.
        {"a run into a pipe nobody reads",
         {},
         "mkfifo \"$CODE.go\"; { read go <\"$CODE.go\"; \"$0\" \"$@\"; echo $? >\"$CODE\"; } | "
         "{ exec 0<&-; echo go >\"$CODE.go\"; }",
         "Broken pipe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit::MailTree tree;
        makeListTree(tree);
        tree.write();
        const std::string codeFile = tree.dir / "code";
        kit::RunOptions options = tree.options();
        options.program = "/bin/sh";
        options.argv0 = "sh";
        options.env["CODE"] = codeFile;
        options.args = {"-c", c.shell, kit::zalvexBinary()};
        options.args.insert(options.args.end(), c.args.begin(), c.args.end());
        auto r = kit::run(options);
        const int code = fs::exists(codeFile) ? std::stoi(kit::readFile(codeFile)) : r.exitCode;
        EXPECT_EQ(code, 255);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "zalvex: cannot write standard output: " + c.reason +
                             "; the run ended ok, but not all it printed was written\n");
        // The run itself went to its end: its targets are in place, and the
        // dry run wrote none.
        if (c.args.empty()) {
            EXPECT_EQ(kit::readFile(tree.c("UTIL\\AREAS.LST")), list);
        } else {
            EXPECT_FALSE(fs::exists(tree.c("UTIL\\AREAS.LST")));
        }
    }
#endif
}

TEST(OutputStreams, ALogOnAFullDeviceStopsWithOneLineOnStandardError) {
#ifdef _WIN32
    GTEST_SKIP() << "no /dev/full";
#else
    kit::MailTree tree;
    makeListTree(tree);
    tree.echomail.logFile = "/dev/full";
    // The statistics are logged line by line: every one of them fails.
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(r.out.ends_with("WARNING: Unable to write log file '/dev/full' : Error 255\r\n" + kit::kEnd)) << r.out;
    EXPECT_EQ(r.err,
              "zalvex: cannot write '/dev/full' (/dev/full): No space left on device; no more lines are "
              "logged in this run\n");
#endif
}

TEST(OutputStreams, ALogThatFillsItsDiskInALineKeepsWholeLinesOnly) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file-size limit for a process";
#else
    kit::MailTree tree;
    makeListTree(tree);
    tree.write();
    // The log's first line (with its header) crosses the limit: part of it
    // fits, the rest does not.
    const std::string old(100000, 'x');
    kit::writeFile(tree.c("FD\\ECHO.LOG"), old);
    kit::RunOptions options = tree.options();
    options.fileSizeLimit = old.size() + 20;
    auto r = kit::run(options);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(r.out.ends_with("WARNING: Unable to write log file 'C:\\FD\\ECHO.LOG' : Error 255\r\n" + kit::kEnd))
        << r.out;
    EXPECT_EQ(kit::readFile(tree.c("FD\\ECHO.LOG")), old);
    EXPECT_EQ(r.err, "zalvex: cannot write 'C:\\FD\\ECHO.LOG' (" + tree.c("FD\\ECHO.LOG") +
                         "): File too large; no more lines are logged in this run\n");
#endif
}

TEST(OutputStreams, AWriteThatTakesNoByteIsAFailureNeverALoop) {
#ifndef ZALVEX_ZERO_WRITE_SHIM
    GTEST_SKIP() << "needs LD_PRELOAD (Linux)";
#else
    struct Case {
        const char* what;
        std::string pattern;  // the files whose writes take no byte
        std::string shell;    // how the shell runs "$0" (the program)
        std::string out;      // the end of standard output
        std::string err;      // the end of standard error
    };
    const Case cases[] = {
        {"a list", "AREAS.LST", "\"$0\"", "Error writing 'C:\\UTIL\\AREAS.LST' : Error 255\r\n",
         "): the system took no byte of a write\n"},
        {"standard output", "console.out", "\"$0\" >\"$OUT\"", "",
         "zalvex: cannot write standard output: the system took no byte of a write; the run ended ok, but not all it "
         "printed was written\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit::MailTree tree;
        makeListTree(tree);
        tree.write();
        kit::RunOptions options = tree.options();
        options.program = "/bin/sh";
        options.argv0 = "sh";
        options.args = {"-c", c.shell, kit::zalvexBinary()};
        options.env["OUT"] = tree.dir / "console.out";
        options.env["ZALVEX_ZERO_WRITE"] = c.pattern;
        options.env["LD_PRELOAD"] = ZALVEX_ZERO_WRITE_SHIM;
        options.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
        // A run that asks again for ever ends here instead of hanging.
        options.cpuSeconds = 10;
        auto r = kit::run(options);
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_TRUE(r.out.ends_with(c.out)) << r.out;
        EXPECT_TRUE(r.err.ends_with(c.err)) << r.err;
        EXPECT_EQ(kit::temporaryFiles(tree.dir.path()), std::vector<std::string> {});
    }
#endif
}

}  // namespace
}  // namespace zalvex
