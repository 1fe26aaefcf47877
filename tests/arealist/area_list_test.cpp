#include <gtest/gtest.h>

#include <cerrno>

#include "arealist/area_list.h"
#include "kit/test_env.h"
#include "kit/kit.h"
#include "kit/system_files.h"
#include "support/console.h"

namespace zalvex::arealist {
namespace {

AreaListEntry entry(const std::string& name, std::uint8_t board = 0, const std::string& comment = {},
                    const std::string& path = {}, std::uint8_t group = 'A') {
    tosser::AreaRecord area;
    area.setName(name);
    area.setBoard(board);
    area.setComment(comment);
    area.setPath(path);
    area.setGroup(group);
    return makeAreaListEntry(area, name + " line");
}

std::vector<std::string> names(const AreaList& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.nameKey);
    return out;
}

std::string lines(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) out += t + "\r\n";
    return out;
}

TEST(AreaListEntry, KeysAreCutToTheirFields) {
    tosser::AreaRecord area;
    area.setName(std::string(60, 'N'));
    area.setComment(std::string(49, 'c'));
    area.setPath(std::string(60, 'p'));
    area.setBoard(200);
    area.setGroup('Q');
    AreaListEntry e = makeAreaListEntry(area, std::string(300, 'l'));
    EXPECT_EQ(e.nameKey, std::string(50, 'N'));
    EXPECT_EQ(e.commentKey, std::string(39, 'c'));
    EXPECT_EQ(e.pathKey, std::string(50, 'p'));
    EXPECT_EQ(e.line.size(), 255u);
    EXPECT_EQ(e.boardKey, 200);
    EXPECT_EQ(e.groupKey, 'Q');
    EXPECT_FALSE(e.written);
}

struct SortCase {
    const char* what;
    std::uint16_t sortKey;
    std::vector<std::string> expected;
};

TEST(AreaListSort, IsStableAscendingByTheChosenKey) {
    // Database order: names, boards, comments, paths and groups chosen so that
    // every key gives its own order.
    const AreaList input = {
        entry("DELTA", 5, "beta", "C:\\B", 'C'),
        entry("bravo", 0, "Alpha", "C:\\A\\X", 'A'),
        entry("CHARLIE", 3, "alpha2", "c:\\a", 'B'),
        entry("ALPHA", 0, "\x84rger", "C:\\C", 'A'),
        entry("ECHO", 5, "Beta", "C:\\b", 'C'),
    };
    const std::vector<SortCase> cases = {
        {"no sort keeps database order", config::NoSort, {"DELTA", "bravo", "CHARLIE", "ALPHA", "ECHO"}},
        {"unknown key keeps database order", 9, {"DELTA", "bravo", "CHARLIE", "ALPHA", "ECHO"}},
        {"title", config::ByTitle, {"ALPHA", "bravo", "CHARLIE", "DELTA", "ECHO"}},
        {"name, letters folded", config::ByName, {"ALPHA", "bravo", "CHARLIE", "DELTA", "ECHO"}},
        {"comment, prefix first, national after ASCII", config::ByComment,
         {"bravo", "CHARLIE", "DELTA", "ECHO", "ALPHA"}},
        {"path", config::ByPath, {"CHARLIE", "bravo", "DELTA", "ECHO", "ALPHA"}},
        {"board keeps equal boards in order", config::ByBoard, {"bravo", "ALPHA", "CHARLIE", "DELTA", "ECHO"}},
        {"group keeps equal groups in order", config::ByGroup, {"bravo", "ALPHA", "CHARLIE", "DELTA", "ECHO"}},
    };
    for (const auto& c : cases) {
        AreaList list = input;
        sortAreaList(list, c.sortKey);
        EXPECT_EQ(names(list), c.expected) << c.what;
    }
}

class AreaListWriter : public ::testing::Test {
protected:
    AreaListWriter() : console([this](std::string_view t) { out.append(t); }) { target.outFile = dir / "ZALVEX.TAG0"; }

    // Writes the list: -1 when it succeeded, else 255 with the message the
    // run prints in `out`.
    int write(AreaList& list, platform::Env& e) {
        auto result = writeAreaList(list, target, e);
        support::Status status = result ? support::putInPlace(result->files, e) : result.status();
        if (!status) {
            console.printStatus(status);
            return 255;
        }
        written = result->count;
        return -1;
    }
    int write(AreaList& list) { return write(list, *env); }

    kit::TempDir dir;
    std::unique_ptr<platform::Env> env = platform::makeSystemEnv();
    std::string out;
    support::Console console;
    std::vector<std::string> orderList;
    ListWriteOptions target {config::NoSort, &orderList, {}, {}, {}, {}};
    int written = 0;
};

TEST_F(AreaListWriter, WritesOrderAreasFirstThenTheSortedRest) {
    AreaList list = {entry("D"), entry("b"), entry("C"), entry("A")};
    target.sortKey = config::ByName;
    orderList = {"C", "A"};
    EXPECT_EQ(write(list), -1);
    EXPECT_EQ(dir.read("ZALVEX.TAG0"), lines({"C line", "A line", "b line", "D line"}));
    EXPECT_EQ(written, 4);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(out, "");
    EXPECT_EQ(dir.list(), std::vector<std::string> {"ZALVEX.TAG0"});
}

TEST_F(AreaListWriter, OrderNameMatchingNothingOrGivenTwiceWritesEachAreaOnce) {
    AreaList list = {entry("A"), entry("B"), entry("C"), entry("D"), entry("E")};
    orderList = {"X", "D", "B", "D"};
    EXPECT_EQ(write(list), -1);
    EXPECT_EQ(dir.read("ZALVEX.TAG0"), lines({"D line", "B line", "A line", "C line", "E line"}));
    EXPECT_EQ(written, 5);
}

TEST_F(AreaListWriter, OrderNameTakesTheFirstUnwrittenOfNamesEqualBeyondCase) {
    AreaList list = {entry("A"), entry("echo"), entry("B"), entry("ECHO")};
    orderList = {"ECHO", "B", "ECHO", "ECHO"};
    EXPECT_EQ(write(list), -1);
    EXPECT_EQ(dir.read("ZALVEX.TAG0"), lines({"echo line", "B line", "ECHO line", "A line"}));
    EXPECT_EQ(written, 4);
}

TEST_F(AreaListWriter, SortByBoardKeepsEqualBoardsInDatabaseOrder) {
    AreaList list = {entry("A", 7), entry("B", 0), entry("C", 3), entry("D", 0), entry("E", 3)};
    target.sortKey = config::ByBoard;
    EXPECT_EQ(write(list), -1);
    EXPECT_EQ(dir.read("ZALVEX.TAG0"), lines({"B line", "D line", "C line", "E line", "A line"}));
}

TEST_F(AreaListWriter, WritesFirstLineHeaderAreasAndFooterAsDosText) {
    dir.write("HEADER.TXT", std::string(300, 'h') + "\r\nsecond\r\nlast without line feed");
    dir.write("FOOTER.TXT", "foot\n\n\x1A" "after the end mark\r\n");
    target.firstLine = "Areas of 2:200/100";
    target.headerFile = dir / "HEADER.TXT";
    target.footerFile = dir / "FOOTER.TXT";
    AreaList list = {entry("A")};
    EXPECT_EQ(write(list), -1);
    EXPECT_EQ(dir.read("ZALVEX.TAG0"),
              lines({"Areas of 2:200/100", std::string(128, 'h'), std::string(128, 'h'), std::string(44, 'h'),
                     "second", "last without line feed", "A line", "foot", ""}));
    EXPECT_EQ(written, 1);
}

TEST_F(AreaListWriter, ListWithoutAreasIsStillWritten) {
    dir.write("ZALVEX.TAG0", "old list\r\n");
    dir.write("HEADER.TXT", "head\r\n");
    dir.write("FOOTER.TXT", "foot\r\n");
    target.firstLine = "First";
    target.headerFile = dir / "HEADER.TXT";
    target.footerFile = dir / "FOOTER.TXT";
    AreaList list;
    EXPECT_EQ(write(list), -1);
    EXPECT_EQ(dir.read("ZALVEX.TAG0"), lines({"First", "head", "foot"}));
    EXPECT_EQ(written, 0);

    AreaList none;
    target.firstLine.clear();
    target.headerFile.clear();
    target.footerFile.clear();
    EXPECT_EQ(write(none), -1);
    EXPECT_EQ(dir.read("ZALVEX.TAG0"), "");
}

TEST_F(AreaListWriter, MissingHeaderOrFooterEndsTheRunAndKeepsTheOldList) {
    for (bool header : {true, false}) {
        dir.write("ZALVEX.TAG0", "old list\r\n");
        out.clear();
        std::string missing = dir / "MISSING.TXT";
        (header ? target.headerFile : target.footerFile) = missing;
        AreaList list = {entry("A")};
        EXPECT_EQ(write(list), 255);
        EXPECT_EQ(out, "Unable to open '" + missing + "' : No such file or directory\r\n");
        EXPECT_EQ(dir.read("ZALVEX.TAG0"), "old list\r\n");
        EXPECT_EQ(dir.list(), std::vector<std::string> {"ZALVEX.TAG0"});
        target.headerFile.clear();
        target.footerFile.clear();
    }
}

TEST_F(AreaListWriter, HeaderReadErrorEndsTheRunAndKeepsTheOldList) {
    dir.write("ZALVEX.TAG0", "old list\r\n");
    dir.write("HEAD.TXT", std::string(5000, 'h') + "\r\n");
    kit::FaultEnv failing;
    failing.fail(kit::FileOp::Read, "HEAD.TXT", platform::doserr::InvalidFunction).after = 1;
    target.headerFile = dir / "HEAD.TXT";
    AreaList list = {entry("A")};
    EXPECT_EQ(write(list, failing), 255);
    EXPECT_EQ(out, "Error reading '" + target.headerFile + "' : Invalid function number\r\n");
    EXPECT_EQ(dir.read("ZALVEX.TAG0"), "old list\r\n");
    EXPECT_EQ(dir.list(), (std::vector<std::string> {"HEAD.TXT", "ZALVEX.TAG0"}));
}

TEST_F(AreaListWriter, ListThatCannotBeCreatedEndsTheRun) {
    target.outFile = dir / "NODIR/ZALVEX.TAG0";
    AreaList list = {entry("A")};
    EXPECT_EQ(write(list), 255);
    EXPECT_EQ(out, "Unable to create '" + target.outFile + "' : No such file or directory\r\n");
    EXPECT_FALSE(dir.exists("NODIR"));
}

TEST_F(AreaListWriter, ListLockedByAnotherProgramIsNotReplaced) {
    dir.write("ZALVEX.TAG0", "old list\r\n");
    auto holder = env->open(target.outFile, platform::Access::Read, platform::Share::DenyWrite);
    ASSERT_TRUE(holder);
    AreaList list = {entry("A")};
    EXPECT_EQ(write(list), 255);
    EXPECT_EQ(out, "Unable to create '" + target.outFile + "' : Access denied\r\n");
    EXPECT_EQ(dir.read("ZALVEX.TAG0"), "old list\r\n");
    EXPECT_EQ(dir.list(), std::vector<std::string> {"ZALVEX.TAG0"});
}

TEST_F(AreaListWriter, FailedWriteEndsTheRunAndKeepsTheOldList) {
    dir.write("ZALVEX.TAG0", "old list\r\n");
    const int fullDisk = platform::dosErrorFromErrno(ENOSPC);
    kit::FaultEnv failing;
    failing.fail(kit::FileOp::Write, {}, fullDisk).tempOnly = true;
    AreaList list = {entry("A"), entry("B")};
    EXPECT_EQ(write(list, failing), 255);
    EXPECT_EQ(out, "Error writing '" + target.outFile + "' : " + support::errorText(fullDisk) + "\r\n");
    EXPECT_EQ(dir.read("ZALVEX.TAG0"), "old list\r\n");
    EXPECT_EQ(dir.list(), std::vector<std::string> {"ZALVEX.TAG0"});
}

}  // namespace
}  // namespace zalvex::arealist
