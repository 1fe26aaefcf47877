// The target merge at run level: for each kind, an area finds its entry and
// refreshes it, or gets a new one; SKIP leaves both alone; counting happens
// in one place.
#include <gtest/gtest.h>

#include "run/run_state.h"

namespace zalvex::run {
namespace {

// Holds a run's state without files: a test puts folders, records or options into state, merges
// areas, then looks at the entries, the counts and the console text in out. The order of the
// members matters, since state is built from *env and console, and the console's sink writes into
// out.
struct MergeFixture : ::testing::Test {
    std::string out;
    std::unique_ptr<platform::Env> env = platform::makeSystemEnv();
    support::Console console {[this](std::string_view t) { out.append(t); }};
    RunState state {*env, console};

    MergeFixture() {
        state.args = {"ZALVEX.EXE"};
        setTargetDefaults(state);
        state.current = support::AreaClass {true, false, false};
        // With "#N" a list line is the bare area name, so the list test can compare whole lines.
        for (TargetSlot slot : TargetSlot::all()) state.target(slot).format = "#N";
    }

    // Group 'A' is set on each area made here, which puts it under groupSettings[0] of a target; a
    // test that wants an area without a group sets the group to 0 afterwards.
    static tosser::AreaRecord area(const std::string& name, std::uint8_t board, std::uint8_t origin = 0,
                                   std::uint16_t aka = 0) {
        tosser::AreaRecord a;
        a.setName(name);
        a.setBoard(board);
        a.setGroup('A');
        a.setOrigin(origin);
        a.setAka(aka);
        return a;
    }

    // One area of the pass into one slot: the run classifies each area (which
    // also starts its shared keys and texts) before any target sees it.
    void merge(tosser::AreaRecord& a, TargetSlot slot) {
        tosser::EchomailConfig echomail;
        echomail.setBoardAreas(true);
        classifyArea(state, a, echomail);
        mergeArea(state, a, slot);
    }

    // SKIP goes into the default block, so it holds for an area as long as no group or area block
    // of that target takes precedence.
    void skipAll(TargetSlot slot) { state.target(slot).defaultSettings.setSkip(true); }

    // A folder for board `board` already in FOLDER.FD.
    void haveFolder(std::uint16_t board, const std::string& title) {
        frontdoor::FolderEntry e;
        e.record.setBoard(board);
        e.record.setFolderFlags(frontdoor::kBoardFolder);
        e.record.setTitle(title);
        // The 9s differ from the origins and AKAs the tests give their areas, so a value that was
        // kept can be told from one that was copied.
        e.record.setOriginIndex(9);
        e.record.setAkaIndex(9);
        state.folders.append(std::move(e));
    }
    // MESSAGES.RA with `count` records; record n-1 is board n.
    void haveMessageAreas(std::size_t count) {
        // Fresh records have no name, which marks them as free; a test names the ones that are to
        // count as existing areas.
        state.messageAreas.entries.resize(count);
        state.messageAreas.loadedCount = count;
    }
};

// The folder is found by its board, 5, although the title differs. The title is always refreshed
// here, while origin and AKA follow the target's options: the area brings 3 and 2, and both stay
// 9. A refresh is counted but prints no line.
TEST_F(MergeFixture, FrontDoorRefreshesTheFoundFolderWithTheTargetsAkaAndOriginChoice) {
    const TargetSlot fd = TargetSlot::frontDoor();
    haveFolder(5, "Old");
    state.target(fd).set(config::UseAka, false);
    state.target(fd).set(config::UseOrigin, false);
    auto a = area("ECHO", 5, 3, 2);
    merge(a, fd);
    const auto& r = state.folders.at(0).record;
    EXPECT_EQ(r.title(), "ECHO");
    EXPECT_EQ(r.originIndex(), 9);  // ORIGIN off: kept
    EXPECT_EQ(r.akaIndex(), 9);     // AKA off: kept
    // A merged folder is marked to be kept; the skipped one in the test below stays unmarked.
    EXPECT_TRUE(state.folders.at(0).keep);
    EXPECT_EQ(state.counted(fd).updated, 1);
    EXPECT_EQ(state.counted(fd).added, 0);
    EXPECT_EQ(out, "");
}

// The counterpart of the refresh above: with the same two options off, a new folder still takes
// origin 3 and AKA 2 from the area, because it has no earlier values that could be kept.
TEST_F(MergeFixture, FrontDoorAddsANewFolderWithTheAreasAkaAndOriginWhateverTheTargetSays) {
    const TargetSlot fd = TargetSlot::frontDoor();
    state.target(fd).set(config::UseAka, false);
    state.target(fd).set(config::UseOrigin, false);
    auto a = area("NEW", 7, 3, 2);
    merge(a, fd);
    ASSERT_EQ(state.folders.size(), 1u);
    const auto& r = state.folders.at(0).record;
    EXPECT_EQ(r.board(), 7);
    EXPECT_EQ(r.originIndex(), 3);
    EXPECT_EQ(r.akaIndex(), 2);
    EXPECT_EQ(state.counted(fd).added, 1);
    EXPECT_EQ(state.counted(fd).updated, 0);
    EXPECT_EQ(out, "FD  : Added   NEW\r\n");
    // The options of the target are as the configuration left them.
    EXPECT_FALSE(state.target(fd).has(config::UseAka));
    EXPECT_FALSE(state.target(fd).has(config::UseOrigin));
}

// Each target gets one area that has an entry, board 5, and one that has none, board 7. For the
// message areas these are records 4 and 6, as record n-1 belongs to board n.
TEST_F(MergeFixture, SkipLeavesFoundAndNewEntriesAloneAndCountsNothing) {
    const TargetSlot fd = TargetSlot::frontDoor();
    const TargetSlot ra = TargetSlot::remoteAccess();
    const TargetSlot tag = TargetSlot::list(0);
    for (TargetSlot slot : {fd, ra, tag}) skipAll(slot);
    haveFolder(5, "Old");
    haveMessageAreas(8);
    state.messageAreas.entries[4].record.setName("Old area");
    // A free record with stale bytes: taken for a new area, then skipped.
    state.messageAreas.entries[6].record.bytes[100] = 0x55;

    auto found = area("FOUND", 5);
    auto fresh = area("FRESH", 7);
    for (TargetSlot slot : {fd, ra, tag}) {
        merge(found, slot);
        merge(fresh, slot);
    }
    EXPECT_EQ(state.folders.size(), 1u);
    EXPECT_EQ(state.folders.at(0).record.title(), "Old");
    EXPECT_FALSE(state.folders.at(0).keep);
    EXPECT_EQ(state.messageAreas.entries[4].record.name(), "Old area");
    EXPECT_FALSE(state.messageAreas.entries[4].keep);
    // The stale 0x55 is gone: the record was cleared when it was taken for the new area, before
    // SKIP ended the merge, so it equals a fresh record and not the bytes it began with.
    EXPECT_EQ(state.messageAreas.entries[6].record.bytes, remoteaccess::MessageAreaRecord {}.bytes);
    EXPECT_TRUE(state.list(tag).empty());
    for (TargetSlot slot : {fd, ra, tag}) {
        EXPECT_EQ(state.counted(slot).added, 0);
        EXPECT_EQ(state.counted(slot).updated, 0);
    }
    EXPECT_EQ(out, "");
}

// Whether the record at the board has a name decides between the two outcomes. Board 2 lands on
// record 1, which is named, and counts as updated; board 3 lands on the nameless record 2, which
// gets area number 3, counts as added and prints a line.
TEST_F(MergeFixture, RemoteAccessFillsTheRecordAtTheBoardOrTakesAFreeOneIntoUse) {
    const TargetSlot ra = TargetSlot::remoteAccess();
    haveMessageAreas(3);
    state.messageAreas.entries[1].record.setName("Old two");
    auto two = area("TWO", 2);
    auto three = area("THREE", 3);
    merge(two, ra);
    merge(three, ra);
    EXPECT_EQ(state.messageAreas.entries[1].record.name(), "TWO");
    EXPECT_EQ(state.messageAreas.entries[2].record.name(), "THREE");
    EXPECT_EQ(state.messageAreas.entries[2].record.areaNumber(), 3);
    EXPECT_EQ(state.counted(ra).updated, 1);
    EXPECT_EQ(state.counted(ra).added, 1);
    EXPECT_EQ(out, "RA  : Added   THREE\r\n");
}

// Both areas are on board 5, where a folder or message area would be found and refreshed the
// second time; a list takes them as two entries in the order they came. Its counters stay 0 after
// the merge because nothing has been written yet.
TEST_F(MergeFixture, ListsAlwaysAddAnEntryAndCountOnlyWhatTheyWrite) {
    const TargetSlot tag = TargetSlot::list(3);
    auto a = area("ECHO", 5);
    auto b = area("OTHER", 5);
    merge(a, tag);
    merge(b, tag);
    ASSERT_EQ(state.list(tag).size(), 2u);
    const auto& t = state.target(tag);
    // The line is made from the target's own template and options. format and groupNames are
    // pointers into state, so state has to outlive shape.
    arealist::ListWriteOptions shape;
    shape.format = &state.templateOf(tag);
    shape.zoneInfo = t.has(config::ZoneInfo);
    shape.pointInfo = t.has(config::PointInfo);
    shape.groupNames = &state.config.groupNames;
    auto line = [&](std::size_t k) {
        // An entry is rendered together with state.areaKeys, the store the areas' keys share, and
        // does not make a line by itself.
        return arealist::lineOf(state.list(tag).entries()[k], state.areaKeys, shape);
    };
    EXPECT_EQ(line(0), "ECHO");
    EXPECT_EQ(line(1), "OTHER");
    EXPECT_EQ(state.counted(tag).added, 0);
    EXPECT_EQ(state.counted(tag).updated, 0);
    // Merging into list 3 must not reach its neighbours; list 0 stands for them.
    EXPECT_TRUE(state.list(TargetSlot::list(0)).empty());
    EXPECT_EQ(out, "");
}

// The read level tells which block was chosen: 1 is the default, 2 the group block, 3 the area
// block. ECHO matches both area and group and gets 3, OTHER matches the group alone and gets 2.
TEST_F(MergeFixture, AreaBlockWinsOverGroupBlockOverDefault) {
    const TargetSlot fd = TargetSlot::frontDoor();
    auto& t = state.target(fd);
    t.defaultSettings.readLevel = 1;
    // The group block has to be marked as defined as well as filled in; the mark is what sets a
    // configured block apart from an unused one.
    t.groupSettings[0].setDefined();
    t.groupSettings[0].readLevel = 2;
    t.addAreaOverride("ECHO").readLevel = 3;
    EXPECT_EQ(selectSettings(state, area("ECHO", 1), fd).readLevel, 3);
    EXPECT_EQ(selectSettings(state, area("OTHER", 1), fd).readLevel, 2);
    auto noGroup = area("OTHER", 1);
    // Group 0 means the area belongs to no group, so the defined block for 'A' is passed over and
    // the default's 1 remains.
    noGroup.setGroup(0);
    EXPECT_EQ(selectSettings(state, noGroup, fd).readLevel, 1);
}

}  // namespace
}  // namespace zalvex::run
