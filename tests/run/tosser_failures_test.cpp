// How a run ends when the tosser's files fail under it: failures a real disk
// gives only rarely, injected below a whole run.
#include <gtest/gtest.h>

#include "kit/e2e_helpers.h"
#include "kit/mail_tree.h"
#include "kit/system_files.h"
#include "kit/test_env.h"
#include "run/run_state.h"

namespace zalvex::run {
namespace {

using kit::fatalAt;

TEST(TosserFailures, EndTheRunWithTheirMessageAnd255) {
    kit::MailTree tree;
    std::uint8_t board = 1;
    for (const char* name : {"ALPHA", "BRAVO", "CHARLIE"}) {
        kit::AreaFields area;
        area.name = name;
        area.board = board++;
        tree.areas.push_back(area);
    }
    tree.databaseOptions.entriesPerBlock = 1;  // a root with one key, two leaves
    tree.config = kit::dosText("[TAGlist]\n");
    tree.write();

    struct Case {
        const char* name;
        kit::FileOp op;
        const char* file;
        int after;  // operations of that kind on the file that succeed first
        std::string out;
    };
    const Case cases[] = {
        {"ECHOMAIL.RV read", kit::FileOp::Read, "ECHOMAIL.RV", 0, "Error reading 'ECHOMAIL.RV' : Access denied\r\n"},
        {"index header read", kit::FileOp::Read, "AREAFILE.FDX", 0, fatalAt(0)},
        {"index read at open", kit::FileOp::Read, "AREAFILE.FDX", 1,
         fatalAt(static_cast<std::uint32_t>(kit::indexBlockOffset(1)))},
        {"index read in the pass", kit::FileOp::Read, "AREAFILE.FDX", 2,
         fatalAt(static_cast<std::uint32_t>(kit::indexBlockOffset(2)))},
        {"index close", kit::FileOp::Close, "AREAFILE.FDX", 0, fatalAt(0)},
        {"record read", kit::FileOp::Read, "AREAFILE.FD", 0, "AREAFILE.FD: Error reading database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::FaultEnv env(tree.workDir(), tree.env);
        env.fail(c.op, c.file).after = c.after;
        std::string out;
        support::Console console {[&](std::string_view t) { out.append(t); }};
        EXPECT_EQ(runProgram(env, console, {tree.argv0}), 255);
        EXPECT_EQ(out, kBanner + c.out);
    }
}

TEST(TosserFailures, ReadOnlyDatabaseServesTheRun) {
    kit::MailTree tree;
    tree.areas = {kit::boardArea("ALPHA", 1, "A"), kit::boardArea("BRAVO", 2, "B"), kit::boardArea("CHARLIE", 3, "C")};
    tree.databaseOptions.entriesPerBlock = 1;
    tree.config = kit::dosText("[TAGlist]\nOUTFILE C:\\UTIL\\AREAS.LST\n");
    tree.write();
    const std::string index = kit::readFile(tree.c("FD\\AREAFILE.FDX"));

    // A read-only file refuses every open that asks to write; nothing is
    // written to either file.
    kit::FaultEnv env(tree.workDir(), tree.env);
    for (const char* file : {"AREAFILE.FD", "AREAFILE.FDX"}) {
        env.fail(kit::FileOp::Open, file).writeOpens = true;
        env.fail(kit::FileOp::Write, file);
    }
    std::string out;
    support::Console console {[&](std::string_view t) { out.append(t); }};
    EXPECT_EQ(runProgram(env, console, {tree.argv0}), 0) << out;
    EXPECT_EQ(out, std::string(kBanner) + "\r\nTAG0:   3 areas written (C:\\UTIL\\AREAS.LST)\r\n\r\nProgram ended ok\r\n");
    EXPECT_EQ(kit::readFile(tree.c("FD\\AREAFILE.FDX")), index);
}

}  // namespace
}  // namespace zalvex::run
