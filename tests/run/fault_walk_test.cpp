// Every file operation of a whole run, failed one at a time. A run writing
// FOLDER.FD, MESSAGES.RA with MESSAGES.RDX and two lists with header and
// footer either ends with 255 and its message, every target as it was, or
// it tolerates the failure and completes with every target new. Only a
// failure while the finished files are put in place may leave some targets
// new and the rest old. No temporary file and no new file stays behind.
//
// ZALVEX_FAULT_WALK_EVERY=N fails only every N-th operation and the last
// (the sanitizer build of CI sets it; unset, every operation is walked).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "kit/test_env.h"
#include "kit/tree_files.h"
#include "run/run_state.h"

namespace zalvex::run {
namespace {

namespace fs = std::filesystem;

// The targets in the order their new files take their places.
const std::vector<std::string> kTargets = {"c/FD/FOLDER.FD", "c/RA/MESSAGES.RA", "c/RA/MESSAGES.RDX",
                                           "c/LISTS/ECHOES.LST", "c/LISTS/BOARDS.LST"};
const std::string kLog = "c/FD/RAVELIN.LOG";

// The operations a run may see fail and still complete, and why.
bool tolerated(kit::FileOp op, const std::string& path, bool temp) {
    // The log is no target: a failure there loses log lines, not areas.
    if (path.ends_with("RAVELIN.LOG")) return true;
    // Closing a file that was only read, or only held while its new file took
    // its place, loses nothing. The index is the exception: it is written back.
    if (op == kit::FileOp::Close) return !temp && !path.ends_with("AREAFILE.FDX");
    // A target is read to compare it with its new bytes; a target that
    // cannot be opened, sized or read for that is replaced as a changed one.
    const bool target = !temp && (path.ends_with("FOLDER.FD") || path.ends_with("MESSAGES.RA") ||
                                  path.ends_with("MESSAGES.RDX") || path.ends_with(".LST"));
    if (target && (op == kit::FileOp::Open || op == kit::FileOp::Read || op == kit::FileOp::Seek)) return true;
    // The size of FOLDER.FD, MESSAGES.RA and of the area data file only sizes
    // the lists and refuses a file no DOS file can be; the reads decide what
    // is there.
    if (op == kit::FileOp::Seek)
        return path.ends_with("FOLDER.FD") || path.ends_with("AREAFILE.FD") || path.ends_with("MESSAGES.RA");
    // CONFIG.RA is looked for in the working directory first (it is not
    // there in this tree), then in RA.
    return op == kit::FileOp::Open && path == "CONFIG.RA";
}

struct Variant {
    const char* name;
    bool targetsExist;  // else FOLDER.FD and both lists are missing before the run
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

struct WalkFigures {
    std::size_t operations = 0, failedRuns = 0, toleratedRuns = 0, partlyPlaced = 0;
};

using kit::fileOf;

// The operations to fail: 1..count, or every N-th and the last.
std::vector<std::size_t> operationsToFail(std::size_t count) {
    std::size_t every = 1;
    if (const char* value = std::getenv("ZALVEX_FAULT_WALK_EVERY")) every = std::max(1L, std::atol(value));
    std::vector<std::size_t> chosen;
    for (std::size_t n = 1; n <= count; n += every) chosen.push_back(n);
    if (!chosen.empty() && chosen.back() != count) chosen.push_back(count);
    return chosen;
}

// The files without the log.
kit::TreeFiles withoutLog(kit::TreeFiles files) {
    files.erase(kLog);
    return files;
}

// Lines ending in CR LF; a last piece without one is a line too.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        else end += 2;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

class FaultWalk : public ::testing::TestWithParam<Variant> {};

TEST_P(FaultWalk, EveryFailedOperationLeavesAllTargetsOldOrAllNew) {
    kit::TempDir dir;
    kit::copyDemoTree(dir);
    // The second list gets a footer as well.
    kit::writeFile(dir / "work/ZALVEX.CFG", kit::readFile(dir / "work/ZALVEX.CFG") + "FOOTER FOOTER.TXT\r\n");
    kit::writeFile(dir / "work/FOOTER.TXT", "-- end of list --\r\n");
    if (GetParam().targetsExist) {
        kit::writeFile(dir / "c/LISTS/ECHOES.LST", "old echoes\r\n");
        kit::writeFile(dir / "c/LISTS/BOARDS.LST", "old boards\r\n");
    } else {
        fs::remove(dir / "c/FD/FOLDER.FD");
    }
    // The log exists, so that every run opens it alike.
    kit::writeFile(dir / kLog, "");
    const kit::TreeFiles before = kit::treeFiles(dir.path());

    auto runOnce = [&dir](std::size_t failAt, kit::FaultEnv& env) {
        env.failAt = failAt;
        std::string out;
        support::Console console([&out](std::string_view t) { out.append(t); });
        int code = runProgram(env, console, {"C:\\UTIL\\ZALVEX.EXE"});
        return std::make_pair(code, out);
    };

    kit::FaultEnv clean(dir / "work", kit::demoVars(dir));
    auto [cleanCode, cleanOut] = runOnce(0, clean);
    ASSERT_EQ(cleanCode, 0) << cleanOut;
    const kit::TreeFiles after = kit::treeFiles(dir.path());
    for (const auto& target : kTargets) {
        ASSERT_TRUE(fileOf(after, target)) << target;
        ASSERT_NE(fileOf(after, target), fileOf(before, target)) << target << " must change in the run";
    }
    const auto cleanLines = linesOf(cleanOut);

    WalkFigures figures;
    figures.operations = clean.operations;
    for (std::size_t n : operationsToFail(clean.operations)) {
        kit::restoreTree(dir.path(), before);
        kit::FaultEnv env(dir / "work", kit::demoVars(dir));
        auto [code, out] = runOnce(n, env);
        ASSERT_TRUE(env.failedOp) << "operation " << n << " was not reached";
        const kit::FileOp op = *env.failedOp;
        SCOPED_TRACE("operation " + std::to_string(n) + " (" + std::to_string(static_cast<int>(op)) + ") on " +
                     env.failedPath + (env.failedTemp ? " (temporary)" : "") + "\n" + out);
        const kit::TreeFiles now = kit::treeFiles(dir.path());

        if (code == 0) {
            ++figures.toleratedRuns;
            EXPECT_TRUE(tolerated(op, env.failedPath, env.failedTemp));
            EXPECT_EQ(withoutLog(now), withoutLog(after));
            if (!env.failedPath.ends_with("RAVELIN.LOG")) {
                EXPECT_EQ(out, cleanOut);
            }
            continue;
        }
        ++figures.failedRuns;
        ASSERT_EQ(code, 255);
        // What the clean run printed up to the failure, then one message.
        auto lines = linesOf(out);
        ASSERT_GE(lines.size(), 2u);
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) ASSERT_EQ(lines[i], cleanLines.at(i)) << "line " << i;
        EXPECT_NE(lines.back(), cleanLines.at(lines.size() - 1));
        EXPECT_EQ(out.find("Program ended ok"), std::string::npos);

        // Putting the finished files in place: a rename that fails keeps its
        // target and the ones after it old; a directory that cannot be
        // synced comes after every rename.
        std::size_t placed = 0;
        if (op == kit::FileOp::Rename || op == kit::FileOp::SyncDirectory) {
            while (placed < kTargets.size() && fileOf(now, kTargets[placed]) == fileOf(after, kTargets[placed]))
                ++placed;
            if (placed > 0) ++figures.partlyPlaced;
        }
        if (op == kit::FileOp::SyncDirectory) {
            EXPECT_EQ(placed, kTargets.size());
        }
        for (std::size_t i = 0; i < kTargets.size(); ++i) {
            const auto& expected = i < placed ? after : before;
            EXPECT_EQ(fileOf(now, kTargets[i]), fileOf(expected, kTargets[i])) << kTargets[i];
        }
        // Nothing else changed, nothing new is there.
        kit::TreeFiles others = withoutLog(now);
        kit::TreeFiles othersBefore = withoutLog(before);
        for (const auto& target : kTargets) {
            others.erase(target);
            othersBefore.erase(target);
        }
        EXPECT_EQ(others, othersBefore);
    }
    std::printf("[ figures  ] %s: %zu operations, each failed once: %zu runs ended with 255 (%zu after putting "
                "some targets in place), %zu completed\n",
                GetParam().name, figures.operations, figures.failedRuns, figures.partlyPlaced,
                figures.toleratedRuns);
}

// A rename that fails names its target as the target's other failures do;
// the targets before it are in place, it and the ones after it are not.
TEST(PuttingInPlace, AFailedRenameOrDirectorySyncNamesItsTarget) {
    struct Case {
        kit::FileOp op;
        const char* file;
        std::size_t placed;  // targets in place afterwards
        const char* message;
    };
    const Case cases[] = {
        {kit::FileOp::Rename, "FOLDER.FD", 0, "Error writing 'FOLDER.FD' : Access denied\r\n"},
        {kit::FileOp::Rename, "MESSAGES.RA", 1, "Error writing 'MESSAGES.RA' : Access denied\r\n"},
        {kit::FileOp::Rename, "MESSAGES.RDX", 2, "Error writing 'MESSAGES.RDX' : Access denied\r\n"},
        {kit::FileOp::Rename, "ECHOES.LST", 3, "Unable to create 'C:\\LISTS\\ECHOES.LST' : Access denied\r\n"},
        {kit::FileOp::Rename, "BOARDS.LST", 4, "Unable to create 'C:\\LISTS\\BOARDS.LST' : Access denied\r\n"},
        {kit::FileOp::SyncDirectory, "FOLDER.FD", 5, "Error writing 'FOLDER.FD' : Access denied\r\n"},
        {kit::FileOp::SyncDirectory, "MESSAGES.RA", 5, "Error writing 'MESSAGES.RA' : Access denied\r\n"},
        {kit::FileOp::SyncDirectory, "ECHOES.LST", 5, "Error writing 'C:\\LISTS\\ECHOES.LST' : Access denied\r\n"},
    };
    kit::TempDir dir;
    kit::copyDemoTree(dir);
    kit::writeFile(dir / "c/LISTS/ECHOES.LST", "old echoes\r\n");
    kit::writeFile(dir / "c/LISTS/BOARDS.LST", "old boards\r\n");
    const kit::TreeFiles before = kit::treeFiles(dir.path());
    kit::TestEnv clean(dir / "work", kit::demoVars(dir));
    support::Console quiet([](std::string_view) {});
    ASSERT_EQ(runProgram(clean, quiet, {"C:\\UTIL\\ZALVEX.EXE"}), 0);
    const kit::TreeFiles after = kit::treeFiles(dir.path());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        kit::restoreTree(dir.path(), before);
        kit::FaultEnv env(dir / "work", kit::demoVars(dir));
        env.fail(c.op, c.file);
        std::string out;
        support::Console console([&out](std::string_view t) { out.append(t); });
        EXPECT_EQ(runProgram(env, console, {"C:\\UTIL\\ZALVEX.EXE"}), 255);
        EXPECT_TRUE(out.ends_with(std::string("RA  : Removed Stale board 8\r\n") + c.message)) << out;
        const kit::TreeFiles now = kit::treeFiles(dir.path());
        for (std::size_t i = 0; i < kTargets.size(); ++i)
            EXPECT_EQ(fileOf(now, kTargets[i]), fileOf(i < c.placed ? after : before, kTargets[i])) << kTargets[i];
        for (const auto& [name, bytes] : now) EXPECT_FALSE(kit::isTemporaryName(name)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, FaultWalk,
                         ::testing::Values(Variant {"AllTargetsThere", true}, Variant {"FolderAndListsMissing", false}),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zalvex::run
