// How start-up ends when SETUP.FD or FOLDER.FD fails: the run prints the
// status of the reader once and ends with its exit code.
#include <gtest/gtest.h>

#include "kit/folder_files.h"
#include "kit/mail_tree.h"
#include "kit/test_env.h"
#include "run/run_state.h"

namespace zalvex::run {
namespace {

// Starts whole runs against a small mail tree with one file operation rigged to fail, and checks
// how each ends. A case names the operation, the file and the text the output has to end with; the
// test body writes the tree, arms the fault, runs the program in-process and then compares exit
// code, output and FOLDER.FD.
struct StartCase {
    const char* name;
    kit::FileOp op;
    const char* file;
    const char* lastLine;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class FrontDoorStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(FrontDoorStart, FailureEndsTheRunWithItsOneMessageAnd255) {
    const StartCase& c = GetParam();
    kit::MailTree tree;
    tree.config = kit::dosText("NOLOG\n[FrontDoor]\n");
    tree.write();
    kit::writeFile(tree.c("FD\\FOLDER.FD"), kit::folderFile({kit::boardFolder(1, "One")}));

    kit::FaultEnv env(tree.workDir(), tree.env);
    env.fail(c.op, c.file);
    std::string out;
    support::Console console([&out](std::string_view t) { out.append(t); });
    EXPECT_EQ(runProgram(env, console, {tree.argv0}), 255);

    const std::string last = c.lastLine;
    // Guards the subtraction below: sizes are unsigned, so an output shorter than the message
    // would wrap to a huge offset and substr would throw.
    ASSERT_GE(out.size(), last.size());
    EXPECT_EQ(out.substr(out.size() - last.size()), last) << out;
    // find gives the first occurrence, so equality with the tail position rules out an earlier
    // copy of the message.
    EXPECT_EQ(out.find(last), out.size() - last.size()) << "printed once: " << out;
    EXPECT_EQ(kit::readFile(tree.c("FD\\FOLDER.FD")), kit::folderFile({kit::boardFolder(1, "One")}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrontDoorStart,
    ::testing::Values(StartCase {"SetupReadError", kit::FileOp::Read, "SETUP.FD",
                                 "Error reading 'SETUP.FD' : Access denied\r\n"},
                      StartCase {"FolderReadError", kit::FileOp::Read, "FOLDER.FD",
                                 "Error reading 'FOLDER.FD' : Access denied\r\n"},
                      StartCase {"FolderOpenDenied", kit::FileOp::Open, "FOLDER.FD",
                                 "Unable to open 'FOLDER.FD' : Access denied\r\n"}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zalvex::run
