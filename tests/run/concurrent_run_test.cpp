// A run whose Env allows file calls on a second thread reads the area
// database ahead, starts on the area lists while FOLDER.FD and MESSAGES.RA
// are written, and writes two lists at a time. Whatever fails, it must
// end as the serial run ends: the same exit code, console and files. (The
// host diagnostics of failed lists, which only the system Env gives, are
// checked end to end: only the list reported shows one.)
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/test_env.h"
#include "kit/tree_files.h"
#include "run/run_state.h"

namespace zalvex::run {
namespace {

struct Outcome {
    int code = 0;
    std::string console;
    kit::TreeFiles files;
};

struct FaultCase {
    const char* name;
    std::vector<kit::Fault> faults;
    bool noListDirectory = false;  // every list fails
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

kit::Fault tempFault(kit::FileOp op, const char* suffix) {
    kit::Fault f;
    f.op = op;
    f.pathSuffix = suffix;
    f.tempOnly = true;
    return f;
}

kit::Fault readFault(int after) {
    kit::Fault f;
    f.op = kit::FileOp::Read;
    f.pathSuffix = "AREAFILE.FD";
    f.after = after;
    f.error = platform::doserr::InvalidFunction;
    return f;
}

class ConcurrentRun : public ::testing::TestWithParam<FaultCase> {
protected:
    Outcome run(bool concurrent) {
        kit::TempDir dir;
        kit::copyDemoTree(dir);
        kit::writeFile(dir / "c/LISTS/ECHOES.LST", "old echoes\r\n");
        if (GetParam().noListDirectory) std::filesystem::remove_all(dir / "c/LISTS");
        kit::FaultEnv env(dir / "work", kit::demoVars(dir));
        env.concurrent = concurrent;
        env.clock = platform::LocalTime {2026, 12, 16, 12, 0, 0};  // the same log lines from both runs
        env.faults = GetParam().faults;
        Outcome o;
        support::Console console([&o](std::string_view t) { o.console.append(t); });
        o.code = runProgram(env, console, {"C:\\UTIL\\ZALVEX.EXE"});
        o.files = kit::treeFiles(dir.path());
        return o;
    }
};

TEST_P(ConcurrentRun, EndsAsTheSerialRunEnds) {
    const Outcome serial = run(false);
    const Outcome concurrent = run(true);
    EXPECT_EQ(concurrent.code, serial.code);
    EXPECT_EQ(concurrent.console, serial.console);

    EXPECT_EQ(concurrent.files, serial.files);
    if (!GetParam().faults.empty() || GetParam().noListDirectory) {
        EXPECT_EQ(serial.code, 255) << serial.console;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ConcurrentRun,
    ::testing::Values(
        FaultCase {"none", {}},
        FaultCase {"first list not synced", {tempFault(kit::FileOp::Sync, "ECHOES.LST")}},
        FaultCase {"last list not synced", {tempFault(kit::FileOp::Sync, "BOARDS.LST")}},
        FaultCase {"first list not closed", {tempFault(kit::FileOp::Close, "ECHOES.LST")}},
        // The second list fails while the first one's sync is failing: the
        // first one is reported, as the serial run stops there.
        FaultCase {"first not synced, second not made",
                   {tempFault(kit::FileOp::Sync, "ECHOES.LST"), tempFault(kit::FileOp::TempCreate, "BOARDS.LST")}},
        FaultCase {"second list not made", {tempFault(kit::FileOp::TempCreate, "BOARDS.LST")}},
        // The lists are being written while FOLDER.FD or MESSAGES.RA fails:
        // none of them may stay behind.
        FaultCase {"FOLDER.FD not synced", {tempFault(kit::FileOp::Sync, "FOLDER.FD")}},
        FaultCase {"MESSAGES.RA not made", {tempFault(kit::FileOp::TempCreate, "MESSAGES.RA")}},
        FaultCase {"FOLDER.FD not synced, first list not made",
                   {tempFault(kit::FileOp::Sync, "FOLDER.FD"), tempFault(kit::FileOp::TempCreate, "ECHOES.LST")}},
        FaultCase {"area record not read", {readFault(3)}},
        FaultCase {"first area record not read", {readFault(0)}},
        FaultCase {"no list directory", {}, true}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

}  // namespace
}  // namespace zalvex::run
