/*
 * Exercises steps a conversion run applies to its areas and the texts it prints, without reading a
 * configuration or an area database. The fixture builds a RunState whose console writes into
 * strings; tests fill in targets and hand-made area records, call the steps and compare.
 * classifyArea leaves its verdict in state.current, where acceptsArea finds it. Boards already
 * used and AREA lines not yet matched carry over from call to call, so the order of calls matters.
 */
#include <gtest/gtest.h>

#include "kit/kit.h"
#include "run/run_state.h"

namespace zalvex::run {
namespace {

struct RunFixture : ::testing::Test {
    std::string out;
    std::vector<std::string> logged;
    // Declaration order matters here: state is built from env and console, so both must exist
    // before it and be destroyed after it.
    std::unique_ptr<platform::Env> env = platform::makeSystemEnv();
    support::Console console {[this](std::string_view t) { out.append(t); }};
    RunState state {*env, console};

    RunFixture() {
        // Set before setTargetDefaults, because the default output files are derived from this
        // program path.
        state.args = {"C:\\UTIL\\ZALVEX.EXE"};
        setTargetDefaults(state);
        console.setLogHook([this](const std::string& t, char) { logged.push_back(t); });
    }

    tosser::AreaRecord area(const std::string& name, std::uint8_t flags, std::uint8_t board, const std::string& path) {
        tosser::AreaRecord a;
        a.setName(name);
        a.setFlags(flags);
        a.setBoard(board);
        a.setPath(path);
        return a;
    }
};

TEST_F(RunFixture, DefaultsOfTheTwelveSlots) {
    EXPECT_EQ(state.target(TargetSlot::frontDoor()).label, "FD  ");
    EXPECT_EQ(state.target(TargetSlot::remoteAccess()).label, "RA  ");
    EXPECT_EQ(state.target(TargetSlot::list(0)).label, "TAG0");
    EXPECT_EQ(state.target(TargetSlot::list(9)).label, "TAG9");
    for (TargetSlot slot : TargetSlot::all()) {
        const auto& t = state.target(slot);
        EXPECT_EQ(t.format, "#N - #c");
        EXPECT_EQ(t.options, config::UseAka | config::UseOrigin | config::ZoneInfo);
        EXPECT_EQ(t.sortKey, 0);
        EXPECT_EQ(t.defaultSettings, config::SettingsRecord {});
        for (const auto& g : t.groupSettings) EXPECT_EQ(g, config::SettingsRecord {});
        EXPECT_EQ(t.defaultSettings.readLevel, 0xFFFF);
        EXPECT_EQ(t.defaultSettings.age, 0xFF);
        EXPECT_EQ(t.defaultSettings.groups[3], 0xFFFF);
    }
    // The label goes into the default file name as it is, padding included, so the name for
    // FrontDoor ends in two blanks.
    EXPECT_EQ(state.target(TargetSlot::list(0)).outFile, "C:\\UTIL\\ZALVEX.TAG0");
    EXPECT_EQ(state.target(TargetSlot::frontDoor()).outFile, "C:\\UTIL\\ZALVEX.FD  ");
}

// Only a dot in the last component starts an extension, so those in 'zalvex.d' and './' are left
// alone. A name without an extension gets a dot and the label appended.
TEST(DefaultOutFile, ReplacesTheExtensionOfTheLastComponentOnly) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"C:\\UTIL\\ZALVEX.EXE", "TAG0", "C:\\UTIL\\ZALVEX.TAG0"},
        {"./zalvex", "TAG0", "./zalvex.TAG0"},
        {"/opt/zalvex.d/bin/zalvex", "TAG3", "/opt/zalvex.d/bin/zalvex.TAG3"},
        {"zalvex", "TAG1", "zalvex.TAG1"},
        {"/usr/bin/zalvex.bin", "TAG9", "/usr/bin/zalvex.TAG9"},
    };
    for (const auto& [argv0, label, expected] : cases) EXPECT_EQ(defaultOutFile(argv0, label), expected);
}

tosser::EchomailConfig echomailWith(bool boardAreas, bool directoryAreas) {
    tosser::EchomailConfig echomail;
    echomail.setBoardAreas(boardAreas);
    echomail.setDirectoryAreas(directoryAreas);
    return echomail;
}

// Deleted (16) is decided first, then pass-through (4), board and directory; 20 is 16 + 4 and so
// still deleted. A board area needs its option and a board in range, where 200 is the last. A
// directory area needs its option and a path, so board 5 with a path becomes one when board areas
// are off.
TEST_F(RunFixture, ClassificationFollowsFlagsBoardPathAndOptions) {
    const auto both = echomailWith(true, true), boards = echomailWith(true, false),
               dirs = echomailWith(false, true), none = echomailWith(false, false);
    struct Case {
        std::uint8_t flags;
        std::uint8_t board;
        const char* path;
        tosser::EchomailConfig options;
        bool board_, dir, pass;
    };
    const Case cases[] = {
        {16, 5, "C:\\X\\", both, false, false, false},   // deleted wins over everything
        {20, 5, "", both, false, false, false},
        {4, 5, "C:\\X\\", both, false, false, true},      // pass-through before board
        {0, 5, "C:\\X\\", both, true, false, false},
        {0, 200, "", boards, true, false, false},
        {0, 201, "C:\\X\\", both, false, true, false},    // board out of range, path makes it a directory area
        {0, 0, "C:\\X\\", both, false, true, false},
        {0, 5, "C:\\X\\", dirs, false, true, false},
        {0, 5, "", dirs, false, false, false},
        {0, 0, "", both, false, false, false},
        {0, 5, "C:\\X\\", none, false, false, false},
    };
    for (const auto& c : cases) {
        // All rows share one state, so each call has to replace the flags of the area before: the
        // pass-through row is followed by one that expects only isBoardArea.
        classifyArea(state, area("A", c.flags, c.board, c.path), c.options);
        EXPECT_EQ(state.current.isBoardArea, c.board_);
        EXPECT_EQ(state.current.isDirectoryArea, c.dir);
        EXPECT_EQ(state.current.isPassThruArea, c.pass);
    }
}

TEST_F(RunFixture, AcceptanceTable) {
    state.target(TargetSlot::list(1)).set(config::PassThru, true);
    // One character per slot, in the order FrontDoor, RemoteAccess, list 0 to 9, so list(1) is the
    // fourth.
    auto accepted = [&](support::AreaClass c) {
        state.current = c;
        std::string s;
        for (TargetSlot k : TargetSlot::all()) s += acceptsArea(state, k) ? '1' : '0';
        return s;
    };
    EXPECT_EQ(accepted({true, false, false}), "111111111111");
    // The 0 is RemoteAccess, which takes no directory areas.
    EXPECT_EQ(accepted({false, true, false}), "101111111111");
    // Only list(1) has PassThru switched on.
    EXPECT_EQ(accepted({false, false, true}), "000100000000");
    EXPECT_EQ(accepted({false, false, false}), "000000000000");
}

// ALPHA takes board 12 silently; the warning names BETA, the later user of it. GAMMA is a
// directory area with board 0 and gives no warning.
TEST_F(RunFixture, SecondUseOfABoardWarnsWithABell) {
    for (const char* name : {"ALPHA", "BETA"}) {
        auto a = area(name, 0, 12, "");
        classifyArea(state, a, echomailWith(true, false));
        checkBoardReuse(state, a);
    }
    auto other = area("GAMMA", 0, 0, "C:\\G\\");
    classifyArea(state, other, echomailWith(true, true));
    checkBoardReuse(state, other);
    EXPECT_EQ(out, "WARNING: Board 12 (BETA) already used\a\r\n");
    EXPECT_EQ(logged, std::vector<std::string> {"WARNING: Board 12 (BETA) already used\a\r\n"});
}

TEST_F(RunFixture, AreaLinesThatNameNoAreaAreNotedAfterThePassInLineOrder) {
    std::string err;
    console.setHostSink([&](std::string_view t) { err.append(t); });
    state.config.readFrom = "C:\\ZALVEX.CFG";
    struct Line {
        TargetSlot slot;
        const char* name;
        int line;
    };
    const Line lines[] = {
        {TargetSlot::list(0), "NONE", 9},  {TargetSlot::frontDoor(), "ECHO1", 3}, {TargetSlot::list(0), "ECHO1", 8},
        {TargetSlot::frontDoor(), "TRAIL", 4}, {TargetSlot::frontDoor(), "NONE", 5}, {TargetSlot::remoteAccess(), "echo1", 6},
        {TargetSlot::frontDoor(), "NONE", 12},
    };
    for (const Line& l : lines) state.target(l.slot).addAreaOverride(l.name, l.line);
    // Called once the overrides are in and before the first area is marked; what markAreaLines
    // leaves unmatched is reported after the pass.
    listAreaLines(state);
    // Every area read counts, whatever a target does with it; a stored name's
    // trailing blanks are not part of it.
    for (auto a : {area("ECHO1", tosser::AreaRecord::kDeleted, 0, ""), area("TRAIL \t", 0, 0, ""), area("OTHER", 0, 0, "")}) {
        classifyArea(state, a, echomailWith(true, true));
        markAreaLines(state, a);
    }
    EXPECT_EQ(err, "");
    noteUnmatchedAreaLines(state);
    const std::string tail = " names no area of AREAFILE.FD (names are compared as the tosser stores them); the line "
                             "changes nothing\n";
    EXPECT_EQ(err, "zalvex: C:\\ZALVEX.CFG line 5: AREA NONE" + tail + "zalvex: C:\\ZALVEX.CFG line 6: AREA echo1" + tail +
                       "zalvex: C:\\ZALVEX.CFG line 9: AREA NONE" + tail + "zalvex: C:\\ZALVEX.CFG line 12: AREA NONE" + tail);
    EXPECT_EQ(out, "");
}

TEST_F(RunFixture, StatisticsInSlotAndCounterOrderOnlyForNonZeroCounters) {
    // The counters stand for added, updated, removed and written; a zero one prints no line.
    state.counted(TargetSlot::frontDoor()) = {3, 0, 1, 0};
    state.counted(TargetSlot::remoteAccess()) = {0, 120, 0, 0};
    state.counted(TargetSlot::list(0)).written = 12;
    state.target(TargetSlot::list(0)).outFile = "/srv/bbs/Lists/echo.lst";
    printStatistics(state);
    EXPECT_EQ(out,
              "FD  :   3 areas added\r\n"
              "FD  :   1 areas removed\r\n"
              "RA  : 120 areas updated\r\n"
              "TAG0:  12 areas written (/SRV/BBS/LISTS/ECHO.LST)\r\n");
    EXPECT_EQ(logged.size(), 4u);
    // Upper case is for the printed line only: the stored path must keep its case, since a host
    // file system may depend on it.
    EXPECT_EQ(state.target(TargetSlot::list(0)).outFile, "/srv/bbs/Lists/echo.lst");
}

}  // namespace
}  // namespace zalvex::run
