// How a whole run ends when the log cannot be written or memory runs out:
// faults injected below an in-process run.
#include <gtest/gtest.h>

#include <filesystem>

#include "kit/e2e_helpers.h"
#include "kit/mail_tree.h"
#include "kit/test_env.h"
#include "kit/tree_files.h"
#include "run/run_state.h"

namespace zalvex::run {
namespace {

// Runs the whole program in-process against one mail tree while faults hit its log or its memory,
// and compares exit code, console text and log. The constructor writes the tree once; a test then
// calls reset, arms a fault on a fresh environment and calls run. Console text gathers in one
// shared string, so reset has to come before each run, or the text of the earlier run would still
// be in front.
struct RunEndTest : ::testing::Test {
    kit::MailTree tree;
    std::string out;
    support::Console console {[this](std::string_view t) { out.append(t); }};

    RunEndTest() {
        // Two areas on one board: a warning to log.
        tree.areas = {kit::boardArea("ECHO1", 1, "One"), kit::boardArea("ECHO2", 1, "Two")};
        tree.config = kit::dosText("[FrontDoor]\n[TAGlist]\nOUTFILE C:\\UTIL\\AREAS.LST\n");
        tree.write();
    }

    // The same start for every run: an empty FOLDER.FD, no log yet.
    void reset() {
        out.clear();
        // The areas must be new again: a FOLDER.FD kept from the run before would already hold
        // board 1, and ECHO1 would not be reported as added.
        kit::writeFile(tree.c("FD\\FOLDER.FD"), "");
        std::filesystem::remove(tree.c("FD\\ECHO.LOG"));
    }

    int run(kit::FaultEnv& env) { return runProgram(env, console, {tree.argv0}); }
    std::string log() const { return kit::maskTimes(kit::readFile(tree.c("FD\\ECHO.LOG"))); }
    std::vector<std::string> temps() const { return kit::temporaryFiles(tree.dir.path()); }
};

const std::string kMessages = "FD  : Added   ECHO1 - One\r\nWARNING: Board 1 (ECHO2) already used\a\r\n";
// Both areas are on board 1: ECHO1 adds the folder, ECHO2 then finds it and counts as an update,
// while the list takes both, hence 1, 1 and 2.
const std::string kStatistics =
    "FD  :   1 areas added\r\n"
    "FD  :   1 areas updated\r\n"
    "TAG0:   2 areas written (C:\\UTIL\\AREAS.LST)\r\n";

TEST_F(RunEndTest, LogThatCannotBeWrittenIsSaidOnceAtTheEndAndTheRunEndsOk) {
    struct Case {
        const char* name;
        kit::FileOp op;
        int after;
        int error;
        const char* text;
    };
    const Case cases[] = {
        {"every write", kit::FileOp::Write, 0, platform::doserr::Unmapped, "Error 255"},
        {"a later write", kit::FileOp::Write, 2, platform::doserr::AccessDenied, "Access denied"},
        {"the seek to the end", kit::FileOp::Seek, 1, platform::doserr::InvalidFunction, "Invalid function number"},
        {"the close", kit::FileOp::Close, 0, platform::doserr::BadFileNumber, "Bad file number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        kit::FaultEnv env(tree.workDir(), tree.env);
        // The after count lets that many matching operations succeed first: with 2, the third
        // write to the log is the first to fail.
        env.fail(c.op, "ECHO.LOG", c.error).after = c.after;
        EXPECT_EQ(run(env), 0);
        EXPECT_EQ(out, kit::kBanner + kMessages + "\r\n" + kStatistics +
                           "WARNING: Unable to write log file 'C:\\FD\\ECHO.LOG' : " + c.text + "\r\n" + kit::kEnd);
    }
}

TEST_F(RunEndTest, LogWrittenInFullSaysNothingMore) {
    reset();
    kit::FaultEnv env(tree.workDir(), tree.env);
    EXPECT_EQ(run(env), 0);
    EXPECT_EQ(out, kit::kBanner + kMessages + "\r\n" + kStatistics + kit::kEnd);
}

TEST_F(RunEndTest, MemoryRunningOutAnywhereEndsWith254AndTheMessageLogged) {
    struct Case {
        const char* name;
        kit::FileOp op;
        const char* file;
    };
    const Case cases[] = {
        {"reading the area database", kit::FileOp::Read, "AREAFILE.FD"},
        {"making the temporary FOLDER.FD", kit::FileOp::TempCreate, "FOLDER.FD"},
        {"writing the list", kit::FileOp::Write, "AREAS.LST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        kit::FaultEnv env(tree.workDir(), tree.env);
        // This makes the fault memory exhaustion instead of a file error, which is why 254 is
        // expected and not 255.
        env.fail(c.op, c.file).outOfMemory = true;
        EXPECT_EQ(run(env), 254);
        EXPECT_TRUE(out.ends_with("\nUnable to allocate sufficient memory\r\n")) << out;
        // The message is the last line, but for the one that says the
        // areas logged as added were not.
        const std::string message = "/ hh:mm:ss  Unable to allocate sufficient memory\r\n";
        // How far the run got differs by case, so the log itself tells whether an area was
        // reported as added and the extra line is due.
        const bool added = log().find(": Added ") != std::string::npos;
        EXPECT_TRUE(log().ends_with(added ? message + "/ hh:mm:ss  " + kNoFileChanged + "\r\n" : message)) << log();
        EXPECT_EQ(temps(), std::vector<std::string> {});
    }
}

}  // namespace
}  // namespace zalvex::run
