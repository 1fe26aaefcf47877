// Whole runs that write area lists: templates, settings selection, order and
// sorting, first line, header and footer, several lists, failures.
#include <gtest/gtest.h>

#include "kit/e2e_helpers.h"
#include "kit/mail_tree.h"
#include "platform/env.h"

namespace zalvex {
namespace {

using kit::AreaFields;
using kit::boardArea;
using kit::completed;
using kit::dirArea;
using kit::kBanner;
using kit::MailTree;
using kit::maskTimes;

// Default name of list 0 as the log shows it. It equals the name written() builds for list 0, and
// the log expectation spells its statistics line out with it.
const std::string kTag0 = "C:\\UTIL\\ZALVEX.TAG0";

// Builds the statistics line a run prints for one list. An empty shown selects the default name,
// so written(3, 1) gives "TAG1:   3 areas written (C:\UTIL\ZALVEX.TAG1)" plus CR LF.
std::string written(int count, int list = 0, const std::string& shown = {}) {
    std::string name = shown.empty() ? "C:\\UTIL\\ZALVEX.TAG" + std::to_string(list) : shown;
    // The count is right-aligned in three columns: two spaces before one digit, one space before
    // two. A count of 100 or more would still get a space and be one column too wide.
    return "TAG" + std::to_string(list) + ": " + (count < 10 ? "  " : " ") + std::to_string(count) +
           " areas written (" + name + ")\r\n";
}

// Lines joined with CR LF after each.
std::string lines(const std::vector<std::string>& list) {
    std::string out;
    for (const auto& l : list) out += l + "\r\n";
    return out;
}

// Only these four fields are set. In the template test such an area shows "P" for #B and nothing
// for #p and #P.
AreaFields passArea(const std::string& name, const std::string& comment, char group = 'A') {
    AreaFields a;
    a.name = name;
    a.flags = 4;
    a.comment = comment;
    a.group = group;
    return a;
}

// The length of 30 is part of several expectations: the cut by #t20, the 255 - 5 - 30 spaces
// before the right part, and the seven copies in the growth test. Another length breaks them.
const std::string kThirty = "Thirty characters long comment";

// A board area with links, a directory area and a pass-through area. The
// links are visited as 2:200/100, 2:200/101, 2:201/5, 2:200/100.1, 1:200/101.
std::vector<AreaFields> threeKinds() {
    AreaFields alpha = boardArea("ALPHA", 12, kThirty, 'B');
    // The stored order differs from the visiting order, so the #e expectations hold only if the
    // run orders the links itself. Each entry is zone, net, node, point.
    alpha.links = {{1, 200, 101, 0}, {2, 200, 100, 1}, {2, 201, 5, 0}, {2, 200, 101, 0}, {2, 200, 100, 0}};
    return {alpha, dirArea("BETA", "C:\\Msgs\\Beta\\", "Short", 'A'), passArea("GAMMA", "Passing", 'C')};
}

// One row of a table test. Settings use plain \n because runListCases passes them through dosText;
// list is the exact file content with CR LF.
struct ListCase {
    const char* what;
    std::string global;   // lines before the section
    std::string section;  // lines of the one [TAGlist] section
    std::string list;     // C:\UTIL\ZALVEX.TAG0 afterwards
    int count;
};

// One run per case with one list over the areas; each run ends ok.
void runListCases(const std::vector<ListCase>& cases, const std::vector<AreaFields>& areas) {
    // Each case gets a fresh tree, so no file or setting carries over. The checks are EXPECT, so
    // one failing case is reported by its text and the others still run.
    for (const auto& c : cases) {
        MailTree tree;
        tree.areas = areas;
        tree.config = kit::dosText(c.global + "[TAGlist]\n" + c.section);
        auto r = tree.run();
        EXPECT_EQ(r.exitCode, 0) << c.what;
        // A list with no areas prints no statistics line at all, not one with a count of 0.
        EXPECT_EQ(r.out, completed("", c.count ? written(c.count) : "")) << c.what;
        EXPECT_EQ(kit::readFile(tree.c("UTIL\\ZALVEX.TAG0")), c.list) << c.what;
    }
}

TEST(AreaListE2E, TemplateCodesInWholeRuns) {
    // "Short" plus 14 spaces is 19 characters, which puts the following bar in column 20. The
    // 30-character comment is cut to 19 for the same reason.
    const std::string pad14(14, ' ');
    // In #e an address drops the parts it shares with the address before it, and each one ends in
    // a space. After 2:200/100 the next node is just 101, while 201/5 needs its net. What is left
    // out matters too: without zones and points, 200/100.1 is gone, so the last link follows 201/5
    // and shows as 200/101; with points it follows 200/100.1 and shrinks to 101. An unknown code
    // such as #x loses its # sign, and ## gives one #.
    const std::vector<ListCase> cases = {
        {"default template; no pass-through area without PASSTHRU", "", "",
         lines({"ALPHA - " + kThirty, "BETA - Short"}), 2},
        {"every code by kind; codes ignore case", "", "PASSTHRU\nFORMAT #n|#N|#B|#p|#P|#g#G|#C|#x##\n",
         lines({"alpha|ALPHA|12|||bB|" + kThirty + "|x#", "beta|BETA||c:\\msgs\\beta\\|C:\\MSGS\\BETA\\|aA|Short|x#",
                "gamma|GAMMA|P|||cC|Passing|x#"}),
         3},
        {"#t20 cuts 30 characters and pads 5; #tab and #t01 do nothing; trailing pad removed", "",
         "FORMAT #c#t20|#N#tab#t01.#t40\n",
         lines({"Thirty characters l|ALPHA.", "Short" + pad14 + "|BETA."}), 2},
        {"right part ends in column 255", "", "FORMAT #N#r#c\n",
         lines({"ALPHA" + std::string(255 - 5 - 30, ' ') + kThirty, "BETA" + std::string(255 - 4 - 5, ' ') + "Short"}),
         2},
        {"links with zones and points", "", "POINTINFO\nFORMAT #e|\n",
         lines({"2:200/100 101 201/5 200/100.1 1:200/101 |", "|"}), 2},
        {"links with zones, without points", "", "FORMAT #e|\n", lines({"2:200/100 101 201/5 1:200/101 |", "|"}), 2},
        {"links with points, without zones", "", "NOZONEINFO\nPOINTINFO\nFORMAT #e|\n",
         lines({"200/100 101 201/5 200/100.1 101 |", "|"}), 2},
        {"links without zones and points", "", "NOZONEINFO\nFORMAT #e|\n", lines({"200/100 101 201/5 200/101 |", "|"}),
         2},
        {"group name from GROUPNAME, empty for a group without one", "GROUPNAME b  Fido Nets  \n",
         "FORMAT [#d] #N\n", lines({"[Fido Nets] ALPHA", "[] BETA"}), 2},
        {"no GROUPNAME at all", "", "FORMAT [#d] #N\n", lines({"[] ALPHA", "[] BETA"}), 2},
    };
    runListCases(cases, threeKinds());
}

TEST(AreaListE2E, GrowthGuardTruncatesTheLineWithAMessageOnConsoleAndLog) {
    MailTree tree;
    tree.areas = threeKinds();
    // Seven comments make 210 characters for ALPHA; they are kept whole and the bar after them is
    // dropped. BETA needs only 35 plus the bar and stays complete, so the message appears once.
    tree.config = kit::dosText("[TAGlist]\nFORMAT #c#c#c#c#c#c#c|\n");
    auto r = tree.run();
    const std::string message = "Internal buffer area to small, output line truncated";
    // Truncation is no failure: the run ends with 0 and the shortened line still counts as a
    // written area.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, completed(message + "\r\n", written(2)));
    std::string seven;
    for (int i = 0; i < 7; ++i) seven += kThirty;
    EXPECT_EQ(kit::readFile(tree.c("UTIL\\ZALVEX.TAG0")), lines({seven, "ShortShortShortShortShortShortShort|"}));
    // The log has the message before the statistics, in the order they arise. maskTimes replaces
    // the changing date and times so that the whole file can be compared.
    EXPECT_EQ(maskTimes(kit::readFile(tree.c("FD\\ECHO.LOG"))),
              "\r\n----------  DATE, ZALVEX\r\n/ hh:mm:ss  " + message + "\r\n/ hh:mm:ss  " + "TAG0:   2 areas written (" +
                  kTag0 + ")\r\n");
}

TEST(AreaListE2E, PassThroughAreasOnlyInListsWithPassThru) {
    MailTree tree;
    tree.areas = threeKinds();
    // Lines before the first section apply to every list. NOPASSTHRU changes the second list only;
    // the third has the global PASSTHRU again.
    tree.config = kit::dosText("PASSTHRU\nFORMAT #N\n[TAGlist]\n[TAGlist]\nNOPASSTHRU\n[TAGlist]\n");
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, completed("", written(3, 0) + written(2, 1) + written(3, 2)));
    EXPECT_EQ(kit::readFile(tree.c("UTIL\\ZALVEX.TAG0")), lines({"ALPHA", "BETA", "GAMMA"}));
    EXPECT_EQ(kit::readFile(tree.c("UTIL\\ZALVEX.TAG1")), lines({"ALPHA", "BETA"}));
    EXPECT_EQ(kit::readFile(tree.c("UTIL\\ZALVEX.TAG2")), lines({"ALPHA", "BETA", "GAMMA"}));
}

TEST(AreaListE2E, SkipComesFromTheAreaBlockElseTheDefinedGroupElseDefault) {
    // Groups: ALPHA B, BETA A, GAMMA C, delta D; "delta" is stored in lower case.
    std::vector<AreaFields> areas = threeKinds();
    areas.push_back(boardArea("delta", 13, "Lower", 'D'));
    // All four names, GAMMA included, because PASSTHRU is put before each section below. The names
    // are in lower case because of #n.
    const std::string all = lines({"alpha", "beta", "gamma", "delta"});
    // A group block takes its start values from DEFAULT at the point where it is defined. With
    // DEFAULT SKIP above GROUP B, ALPHA is skipped through its group and the rest through the
    // default, giving 0 areas. With GROUP b first, the block keeps no skip and ALPHA alone is
    // written.
    const std::vector<ListCase> cases = {
        {"DEFAULT SKIP, one area back in", "", "DEFAULT SKIP\nAREA BETA NOSKIP\n", lines({"beta"}), 1},
        {"GROUP SKIP", "", "GROUP B SKIP\n", lines({"beta", "gamma", "delta"}), 3},
        {"a GROUP line copies the DEFAULT lines above it", "", "DEFAULT SKIP\nGROUP B\n", "", 0},
        {"but not those below it", "", "GROUP b\nDEFAULT SKIP\n", lines({"alpha"}), 1},
        {"the later AREA line wins (NOSKIP last)", "", "AREA ALPHA SKIP\nAREA ALPHA NOSKIP\n", all, 4},
        {"the later AREA line wins (SKIP last)", "", "AREA ALPHA NOSKIP\nAREA ALPHA SKIP\n",
         lines({"beta", "gamma", "delta"}), 3},
        {"AREA names are upper-cased by the configuration", "", "AREA alpha SKIP\n", lines({"beta", "gamma", "delta"}),
         3},
        {"a lower-case area name never matches an AREA block", "", "AREA delta SKIP\nAREA DELTA SKIP\n", all, 4},
        {"so its group decides", "", "GROUP D SKIP\nAREA delta NOSKIP\n", lines({"alpha", "beta", "gamma"}), 3},
    };
    std::vector<ListCase> withFormat;
    // Taken by value, since the table is const and each section gets the shared lines put in
    // front.
    for (auto c : cases) {
        c.section = "PASSTHRU\nFORMAT #n\n" + c.section;
        withFormat.push_back(c);
    }
    runListCases(withFormat, areas);
}

TEST(AreaListE2E, OrderAreasFirstThenTheRestInSortOrder) {
    // Database order A, B, C, D; boards 3, 0, 1, 0 (B and D are directory areas).
    const std::vector<AreaFields> areas = {boardArea("A", 3, "Same "), dirArea("B", "C:\\B\\", "Same"),
                                         boardArea("C", 1, "Other"), dirArea("D", "C:\\D\\", "Same\t")};
    // Names from ORDER come first in the order given, then the remaining areas by the sort key,
    // with equal keys in database order. SORT BOARD thus gives B and D (both 0), C (1), A (3). For
    // comments, trimming makes "Same " , "Same" and "Same\t" equal, hence A, B, D. Untrimmed, the
    // shorter "Same" is first and tab sorts before space, hence B, D, A.
    const std::vector<ListCase> cases = {
        {"no sort: database order", "", "FORMAT #N\n", lines({"A", "B", "C", "D"}), 4},
        {"ORDER C, A with SORT NAME", "", "FORMAT #N\nSORT NAME\nORDER C\nORDER A\n", lines({"C", "A", "B", "D"}), 4},
        {"unknown ORDER name passed over, a name given twice written once", "",
         "FORMAT #N\nSORT NAME\nORDER X\nORDER b\nORDER C\nORDER c\n", lines({"B", "C", "A", "D"}), 4},
        {"SORT BOARD keeps equal boards in database order", "", "FORMAT #N\nSORT BOARD\n", lines({"B", "D", "C", "A"}),
         4},
        {"ORDER before SORT BOARD", "", "FORMAT #N\nSORT BOARD\nORDER D\n", lines({"D", "B", "C", "A"}), 4},
        // The comment key is trimmed in the record only when the template shows the comment.
        {"SORT COMMENT on comments the template trimmed", "", "FORMAT #N #c\nSORT COMMENT\n",
         lines({"C Other", "A Same", "B Same", "D Same"}), 4},
        {"SORT COMMENT on comments the template left alone", "", "FORMAT #N\nSORT COMMENT\n",
         lines({"C", "B", "D", "A"}), 4},
    };
    runListCases(cases, areas);
}

TEST(AreaListE2E, FirstLineHeaderAndFooterAroundTheAreasAlsoWithoutAreas) {
    std::string longLine;
    // 300 letters are split into 128, 128 and 44. Neither 128 nor 256 is a multiple of 26, so a
    // break in the wrong place would show in the text.
    for (int i = 0; i < 300; ++i) longLine += static_cast<char>('a' + i % 26);
    for (bool withAreas : {true, false}) {
        MailTree tree;
        // Without areas the tree keeps its initial area list. The first line, header and footer
        // are still expected in the file, but no statistics line.
        if (withAreas) tree.areas = threeKinds();
        tree.config = kit::dosText("[TAGlist]\nFIRSTLINE Areas of 2:280/1\nHEADER HEAD.TXT\nFOOTER FOOT.TXT\nFORMAT #N\n");
        // The last header line has no line end and the footer below has a bare \n; both must come
        // out with CR LF.
        kit::writeFile(tree.workDir() + "/HEAD.TXT", longLine + "\r\nLast line");
        kit::writeFile(tree.workDir() + "/FOOT.TXT", "-- end --\n");
        auto r = tree.run();
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, completed("", withAreas ? written(2) : ""));
        std::string areaLines = withAreas ? lines({"ALPHA", "BETA"}) : "";
        EXPECT_EQ(kit::readFile(tree.c("UTIL\\ZALVEX.TAG0")),
                  lines({"Areas of 2:280/1", longLine.substr(0, 128), longLine.substr(128, 128), longLine.substr(256),
                         "Last line"}) +
                      areaLines + "-- end --\r\n")
            << withAreas;
    }
}

TEST(AreaListE2E, TenListsWithTheirLabelsAndDefaultNames) {
    MailTree tree;
    tree.areas = threeKinds();
    std::string config;
    // Each list prints its own digit after the area name, so content written to the wrong file is
    // noticed.
    for (int k = 0; k < 10; ++k) config += "[TAGlist]\nFORMAT #N " + std::to_string(k) + "\n";
    tree.config = kit::dosText(config);
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0);
    std::string statistics;
    std::vector<std::string> files;
    for (int k = 0; k < 10; ++k) {
        statistics += written(2, k);
        files.push_back("ZALVEX.TAG" + std::to_string(k));
        EXPECT_EQ(kit::readFile(tree.c("UTIL\\ZALVEX.TAG" + std::to_string(k))),
                  lines({"ALPHA " + std::to_string(k), "BETA " + std::to_string(k)}));
    }
    EXPECT_EQ(r.out, completed("", statistics));
    // Compares the whole directory, so a missing list or any extra file left behind fails the
    // test.
    EXPECT_EQ(tree.dir.list("c/UTIL"), files);
}

TEST(AreaListE2E, StatisticsShowTheOutFileUpperCasedWhileTheFileKeepsItsName) {
    MailTree tree;
    tree.areas = threeKinds();
    tree.dir.makeDir("c/Lists");
    tree.config = kit::dosText("[TAGlist]\nOUTFILE C:\\Lists\\My.Lst\nFORMAT #N\n");
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, completed("", written(2, 0, "C:\\LISTS\\MY.LST")));
    // The directory listing shows the name as stored, which proves the upper-casing touches only
    // the displayed text.
    EXPECT_EQ(tree.dir.list("c/Lists"), std::vector<std::string> {"My.Lst"});
    EXPECT_EQ(kit::readFile(tree.c("Lists\\My.Lst")), lines({"ALPHA", "BETA"}));
}

TEST(AreaListE2E, HeaderThatCannotBeOpenedEndsTheRunAndChangesNoList) {
    MailTree tree;
    tree.areas = threeKinds();
    // Only the middle list names the header. The lists before and after it could be made on their
    // own, which is what makes the later directory check meaningful.
    tree.config = kit::dosText("FORMAT #N\n[TAGlist]\n[TAGlist]\nHEADER HEAD.TXT\n[TAGlist]\n");
    kit::writeFile(tree.workDir() + "/HEAD.TXT", "Header\r\n");
    kit::writeFile(tree.c("UTIL\\ZALVEX.TAG1"), "old list\r\n");
    // Writing the tree and running it are separate steps here, so the header can be locked in
    // between.
    tree.write();
    // Another program holds the header open and lets nobody read it.
    auto env = platform::makeSystemEnv();
    auto holder = env->open(tree.workDir() + "/HEAD.TXT", platform::Access::Read, platform::Share::Exclusive);
    // ASSERT, because without the lock the run would not meet the condition tested. The holder
    // stays in scope until the end of the test and so keeps the header locked during the run.
    ASSERT_TRUE(holder);
    auto r = tree.runAsIs();
    const std::string message = "Unable to open 'HEAD.TXT' : Access denied";
    EXPECT_EQ(r.exitCode, 255);
    // The output is the banner and the message only, with no completion text and no statistics for
    // the list that was already processed.
    EXPECT_EQ(r.out, kBanner + message + "\r\n");
    EXPECT_EQ(kit::readFile(tree.c("UTIL\\ZALVEX.TAG1")), "old list\r\n");
    // The list before it, complete by then, is not made either; no temporary file is left.
    EXPECT_EQ(tree.dir.list("c/UTIL"), (std::vector<std::string> {"ZALVEX.TAG1"}));
    EXPECT_EQ(maskTimes(kit::readFile(tree.c("FD\\ECHO.LOG"))),
              "\r\n----------  DATE, ZALVEX\r\n/ hh:mm:ss  " + message + "\r\n");
}

}  // namespace
}  // namespace zalvex
