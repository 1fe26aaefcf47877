// The built program under the failures of a real system: a run that fails
// while writing changes no target, a killed run leaves every target old or
// new, and two runs started together never both fail nor mix their files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "kit/bbs_files.h"
#include "kit/e2e_helpers.h"
#include "kit/folder_files.h"
#include "kit/mail_tree.h"
#include "kit/tree_files.h"
#include "platform/env.h"

namespace zalvex {
namespace {

namespace fs = std::filesystem;
using kit::TreeFiles;

using kit::fileOf;
using kit::temporaries;

// ---- A failing run changes no target ----

kit::RunResult runDemo(const kit::TempDir& dir) {
    kit::RunOptions options;
    options.workDir = dir / "work";
    options.env = kit::demoVars(dir);
    return kit::run(options);
}

TEST(AllTargetsOrNone, AFailureAfterTheFirstTargetsWereWrittenChangesNone) {
    struct Case {
        const char* what;
        std::function<void(const kit::TempDir&)> prepare;
        std::string lastLine;
    };
    const Case cases[] = {
        {"second list cannot be created",
         [](const kit::TempDir& d) {
             kit::writeFile(d / "work/ZALVEX.CFG",
                            kit::readFile(d / "work/ZALVEX.CFG") + "OUTFILE C:\\NOWHERE\\BOARDS.LST\r\n");
         },
         "Unable to create 'C:\\NOWHERE\\BOARDS.LST' : No such file or directory\r\n"},
        {"FOLDER.FD missing, second list cannot be created",
         [](const kit::TempDir& d) {
             fs::remove(d / "c/FD/FOLDER.FD");
             kit::writeFile(d / "work/ZALVEX.CFG",
                            kit::readFile(d / "work/ZALVEX.CFG") + "OUTFILE C:\\NOWHERE\\BOARDS.LST\r\n");
         },
         "Unable to create 'C:\\NOWHERE\\BOARDS.LST' : No such file or directory\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit::TempDir dir;
        kit::copyDemoTree(dir);
        kit::writeFile(dir / "c/LISTS/ECHOES.LST", "old echoes\r\n");
        c.prepare(dir);
        const TreeFiles before = kit::treeFiles(dir.path());
        auto r = runDemo(dir);
        EXPECT_EQ(r.exitCode, 255);
        ASSERT_TRUE(r.out.ends_with(c.lastLine)) << r.out;
        // FOLDER.FD and MESSAGES.RA were complete and their "Removed" lines shown.
        EXPECT_NE(r.out.find("RA  : Removed Stale board 8\r\n"), std::string::npos) << r.out;
        TreeFiles after = kit::treeFiles(dir.path());
        after.erase("c/FD/RAVELIN.LOG");
        TreeFiles expected = before;
        expected.erase("c/FD/RAVELIN.LOG");
        EXPECT_EQ(after, expected);
    }
}

TEST(AllTargetsOrNone, AFooterThatCannotBeOpenedChangesNoTarget) {
    kit::TempDir dir;
    kit::copyDemoTree(dir);
    kit::writeFile(dir / "work/ZALVEX.CFG", kit::readFile(dir / "work/ZALVEX.CFG") + "FOOTER FOOTER.TXT\r\n");
    kit::writeFile(dir / "work/FOOTER.TXT", "end\r\n");
    kit::writeFile(dir / "c/LISTS/ECHOES.LST", "old echoes\r\n");
    const TreeFiles before = kit::treeFiles(dir.path());
    // Another program holds the footer and lets nobody read it.
    auto env = platform::makeSystemEnv();
    auto holder = env->open(dir / "work/FOOTER.TXT", platform::Access::Read, platform::Share::Exclusive);
    ASSERT_TRUE(holder);
    auto r = runDemo(dir);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(r.out.ends_with("FD  : Removed A board nobody uses any more\r\nRA  : Removed Stale board 8\r\n"
                                "Unable to open 'FOOTER.TXT' : Access denied\r\n"))
        << r.out;
    (*holder).reset();  // on Windows a held file cannot be read either
    TreeFiles after = kit::treeFiles(dir.path());
    after.erase("c/FD/RAVELIN.LOG");
    TreeFiles expected = before;
    expected.erase("c/FD/RAVELIN.LOG");
    EXPECT_EQ(after, expected);
}

// ---- A larger tree for killed and simultaneous runs ----

// FrontDoor, RemoteAccess with MESSAGES.RDX and two lists with header and
// footer over `count` areas; every target exists and changes in a run.
struct BigTree {
    kit::MailTree tree;
    const std::vector<std::string> targets = {"c/FD/FOLDER.FD", "c/RA/MESSAGES.RA", "c/RA/MESSAGES.RDX",
                                              "c/LISTS/ALL.LST", "c/LISTS/BOARDS.LST"};

    BigTree(int count, bool log) {
        tree.env["RA"] = "C:\\RA";
        tree.dir.makeDir("c/RA");
        tree.dir.makeDir("c/LISTS");
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "AREA%05d", i);
            if (i < 150)
                tree.areas.push_back(kit::boardArea(name, static_cast<std::uint8_t>(i + 1), "Board area"));
            else
                tree.areas.push_back(kit::dirArea(name, std::string("C:\\MSGS\\") + name + "\\", "Directory area"));
        }
        tree.config = kit::dosText(std::string(log ? "" : "NOLOG\n") +
                                   "[FrontDoor]\nSORT NAME\n[RemoteAccess]\n"
                                   "[TAGlist]\nOUTFILE C:\\LISTS\\ALL.LST\nHEADER HEAD.TXT\nFOOTER FOOT.TXT\n"
                                   "[TAGlist]\nOUTFILE C:\\LISTS\\BOARDS.LST\nFORMAT #b #N\nSORT BOARD\n");
        tree.write();
        kit::writeFile(tree.workDir() + "/HEAD.TXT", "All areas\r\n");
        kit::writeFile(tree.workDir() + "/FOOT.TXT", "The end\r\n");
        tree.dir.write("c/RA/CONFIG.RA", kit::buildBbsConfig(kit::BbsConfigFields {}));
        std::vector<kit::MessageArea> records;
        std::vector<std::uint16_t> index;
        for (int i = 0; i < 180; ++i) {
            records.push_back(kit::patternedArea("OLD BOARD " + std::to_string(i + 1), static_cast<std::uint8_t>(i)));
            index.push_back(static_cast<std::uint16_t>(i + 1));
        }
        tree.dir.write("c/RA/MESSAGES.RA", kit::messageAreaFile(records));
        tree.dir.write("c/RA/MESSAGES.RDX", kit::messageAreaIndexFile(index));
        tree.dir.write("c/FD/FOLDER.FD",
                       kit::folderFile({kit::boardFolder(1, "Old one"), kit::boardFolder(199, "Gone")}));
        tree.dir.write("c/LISTS/ALL.LST", "old list\r\n");
        tree.dir.write("c/LISTS/BOARDS.LST", "old boards\r\n");
    }
    kit::Child start() const { return kit::Child(tree.options()); }
};

// A later run removes the temporary files that a killed run left behind.
// Until that is in, the check after the next run accepts the killed run's
// leftovers (and only those); set this to true to make it strict.
constexpr bool kLaterRunRemovesStaleTemporaries = true;

TEST(KillWalk, AKilledRunLeavesEveryTargetOldOrNewAndTheNextRunCompletes) {
    // Wine's ReplaceFileW moves the target aside before it moves the new
    // file in: a kill between the two leaves no target, where Windows
    // replaces in one rename.
    if (kit::underWine()) GTEST_SKIP() << "wine replaces a file in two steps";
    BigTree big(8000, true);
    const TreeFiles before = kit::treeFiles(big.tree.dir.path());

    auto t0 = std::chrono::steady_clock::now();
    auto clean = big.tree.runAsIs();
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_EQ(clean.exitCode, 0) << clean.out;
    const TreeFiles after = kit::treeFiles(big.tree.dir.path());
    for (const auto& t : big.targets) ASSERT_NE(fileOf(after, t), fileOf(before, t)) << t;
    // A run over its own output writes the same bytes again.
    ASSERT_EQ(big.tree.runAsIs().exitCode, 0);
    for (const auto& t : big.targets) ASSERT_EQ(fileOf(kit::treeFiles(big.tree.dir.path()), t), fileOf(after, t));

    // Kills spread over the whole run and a little beyond.
    constexpr int kKills = 40;
    int killed = 0, allOld = 0, allNew = 0, mixed = 0, leftovers = 0;
    for (int k = 0; k < kKills; ++k) {
        kit::restoreTree(big.tree.dir.path(), before);
        const auto delay = took * (k + 1) * 12 / (kKills * 10);
        SCOPED_TRACE("kill after " +
                     std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(delay).count()) + " us");
        int code;
        {
            kit::Child child = big.start();
            std::this_thread::sleep_for(delay);
            child.kill(kit::kKillSignal);
            code = child.wait().exitCode;
        }
        ASSERT_TRUE(code == 0 || code == 128 + kit::kKillSignal) << code;
        if (code != 0) ++killed;

        const TreeFiles now = kit::treeFiles(big.tree.dir.path());
        int olds = 0, news = 0;
        for (const auto& t : big.targets) {
            if (fileOf(now, t) == fileOf(before, t)) ++olds;
            else if (fileOf(now, t) == fileOf(after, t)) ++news;
            else
                ADD_FAILURE() << t << " is neither old nor new: "
                              << (fileOf(now, t) ? std::to_string(fileOf(now, t)->size()) + " bytes" : "missing");
        }
        if (olds == static_cast<int>(big.targets.size())) ++allOld;
        else if (news == static_cast<int>(big.targets.size())) ++allNew;
        else ++mixed;
        const auto left = temporaries(now);
        leftovers += static_cast<int>(left.size());

        auto next = big.tree.runAsIs();
        EXPECT_EQ(next.exitCode, 0) << next.out;
        const TreeFiles finished = kit::treeFiles(big.tree.dir.path());
        for (const auto& t : big.targets) EXPECT_EQ(fileOf(finished, t), fileOf(after, t)) << t;
        if (kLaterRunRemovesStaleTemporaries) {
            EXPECT_EQ(temporaries(finished), std::vector<std::string> {});
        } else {
            EXPECT_EQ(temporaries(finished), left);
        }
    }
    std::printf("[ figures  ] %d kills over a run of %lld ms: %d ended the run early (%d left every target old, "
                "%d every target new, %d some of each), %d temporary files left behind\n",
                kKills, static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                killed, allOld, allNew, mixed, leftovers);
}

// Two runs started together on one mail system: never both refused, never
// a file of neither, and the targets as after a single run.
TEST(Concurrency, TwoRunsStartedTogetherNeverBothFailAndWriteWhatOneRunWrites) {
    // Wine's ReplaceFileW moves the target aside (to "rfXXXX.tmp") before it
    // moves the new file in: the other run can meet the gap (no target) and
    // the two replaces can leave the aside file behind.
    if (kit::underWine()) GTEST_SKIP() << "wine replaces a file in two steps";
    BigTree big(3000, false);
    const TreeFiles before = kit::treeFiles(big.tree.dir.path());
    const auto first = big.tree.runAsIs();
    ASSERT_EQ(first.exitCode, 0) << first.out;
    const TreeFiles after = kit::treeFiles(big.tree.dir.path());
    const auto again = big.tree.runAsIs();
    ASSERT_EQ(again.exitCode, 0) << again.out;
    ASSERT_EQ(kit::treeFiles(big.tree.dir.path()), after);

    constexpr int kPairs = 20;
    int bothCompleted = 0, oneRefused = 0;
    for (int pair = 0; pair < kPairs; ++pair) {
        SCOPED_TRACE("pair " + std::to_string(pair));
        kit::restoreTree(big.tree.dir.path(), before);
        kit::RunResult r[2];
        {
            kit::Child a = big.start();
            kit::Child b = big.start();
            r[0] = a.wait();
            r[1] = b.wait();
        }
        int refused = 0;
        for (const auto& one : r) {
            if (one.exitCode == 255) {
                ++refused;
                // Refused a file the other run holds, and said so last (the
                // area database's message has no line end of its own).
                EXPECT_TRUE(one.out.ends_with("Access denied\r\n") || one.out.ends_with("AREAFILE.FDX: Access denied"))
                    << one.out;
            } else {
                EXPECT_EQ(one.exitCode, 0) << one.out;
                // As the first run over the old files, or as a run over its own output.
                EXPECT_TRUE(one.out == first.out || one.out == again.out) << one.out;
            }
        }
        EXPECT_LT(refused, 2);
        if (refused == 1) ++oneRefused;
        else ++bothCompleted;
        EXPECT_EQ(kit::treeFiles(big.tree.dir.path()), after);
    }
    std::printf("[ figures  ] %d pairs of runs: %d with both completed, %d with one refused\n", kPairs, bothCompleted,
                oneRefused);
}

}  // namespace
}  // namespace zalvex
