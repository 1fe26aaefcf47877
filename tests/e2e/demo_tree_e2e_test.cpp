// The bundled demo tree stays a valid mail system that the program runs on.
#include <gtest/gtest.h>

#include <filesystem>

#include "kit/bbs_files.h"
#include "kit/kit.h"
#include "kit/tree_files.h"

namespace zalvex {
namespace {

TEST(DemoTree, RunsToTheEndAndRewritesItsTargets) {
    kit::TempDir dir;
    kit::copyDemoTree(dir);
    kit::RunOptions options;
    options.workDir = dir / "work";
    options.env = {{"ZALVEX_DRIVE_C", dir / "c"}, {"FD", "C:\\FD"}, {"RA", "C:\\RA"}};
    auto r = kit::run(options);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("FD  : Removed A board nobody uses any more\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("TAG0:   7 areas written (C:\\LISTS\\ECHOES.LST)\r\n"), std::string::npos) << r.out;
    EXPECT_TRUE(dir.exists("c/LISTS/BOARDS.LST"));
    // The BBS's index rebuilt: boards 2 to 6 added, board 8 removed.
    EXPECT_EQ(dir.read("c/RA/MESSAGES.RDX"), kit::messageAreaIndexFile({1, 2, 3, 4, 5, 6, 0, 0, 9}));
}

}  // namespace
}  // namespace zalvex
