/*
 * Checks how a format with # codes becomes a finished display line for an area record. Most tests
 * go through a helper that parses the format, fills a context with fresh shared texts, class and
 * limits, expands into a string and captures what reached the console. The others call the parser,
 * the shape calculation or the expansion directly, where they need the parsed steps, the notes,
 * the returned trim mask or the record as expansion leaves it. Expansion writes to the record it
 * is given, so it matters whether a test passes a copy or its own record.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "arealist/line_template.h"

namespace zalvex::arealist {
namespace {

using support::AreaClass;
using tosser::AreaRecord;
using support::NetAddress;

// The flags stand in the order board, directory, pass-through. They decide what #b and #p show: a
// board area gives its number, a directory area its path, and a pass-through area the letter P.
constexpr AreaClass kBoard {true, false, false};
constexpr AreaClass kDirectory {false, true, false};
constexpr AreaClass kPassThru {false, false, true};

// The values are picked so that case handling is visible: an upper-case name makes #n differ from
// #N, and a lower-case group makes #G differ from #g. Group b also selects index 1 in
// groupNames(), the one entry that holds text. Changing a value here breaks expected strings
// throughout the tests.
AreaRecord echo1() {
    AreaRecord area;
    area.setName("ECHO1");
    area.setComment("Test area");
    area.setPath("C:\\Msgs\\Echo1\\");
    area.setGroup('b');
    area.setBoard(12);
    return area;
}

// Puts the links so that the template visits them in the order given.
void setLinksInVisitOrder(AreaRecord& area, const std::vector<NetAddress>& links) {
    // Links are visited from the highest index down, so the first address goes to index size - 1
    // and the last to index 0. With four links the indexes are 3, 2, 1, 0.
    int i = static_cast<int>(links.size());
    for (const auto& a : links) area.setLink(--i, a);
}

const std::array<std::string, 26>& groupNames() {
    // Static storage keeps the array alive after the call, because the contexts store a pointer to
    // it.
    static const std::array<std::string, 26> names = [] {
        std::array<std::string, 26> n;
        // The blanks and the tab around the name are deliberate: the expected lines contain "Fido
        // Nets" without them, which proves that #d trims. The other 25 entries stay empty.
        n[1] = "  Fido Nets\t ";
        return n;
    }();
    return names;
}

// Keeps the console output beside the line, so a test can tell an expansion that was cut short by
// the guard from one that ended normally.
struct Expansion {
    std::string line;
    std::string console;
};

// Takes the record by value, so trimming done during expansion stays in this copy and a caller can
// expand the same record repeatedly. Tests that examine the trimmed record therefore call
// expandTemplateInto themselves.
Expansion expand(AreaRecord area, const std::string& format, AreaClass cls = kBoard, bool zoneInfo = true,
                 bool pointInfo = false, std::size_t width = kListLineWidth, std::size_t size = kListOutputSize) {
    Expansion result;
    support::Console console([&](std::string_view t) { result.console.append(t); });
    const LineTemplate parsed(format);
    AreaTexts texts;
    TemplateContext ctx;
    // The context only points to the parsed template and the texts, so both must live until the
    // expansion returns.
    ctx.format = &parsed;
    ctx.texts = &texts;
    ctx.zoneInfo = zoneInfo;
    ctx.pointInfo = pointInfo;
    ctx.lineWidth = width;
    ctx.areaClass = cls;
    ctx.groupNames = &groupNames();
    expandTemplateInto(result.line, size, area, ctx, console);
    return result;
}

struct CodeCase {
    const char* what;
    std::string format;
    AreaClass cls;
    std::string expected;
};

TEST(LineTemplate, ExpandsEveryCode) {
    const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
    // A column code leaves the part one character short of its column, so that the next character
    // lands in it: #t20 cuts 30 characters to 19 or pads 5 with 14 blanks, and X becomes character
    // 20. Whatever the two characters after #t are, they are consumed, which is why "AB#tx5C"
    // gives "ABC".
    const std::vector<CodeCase> cases = {
        {"default template", "#N - #c", kBoard, "ECHO1 - Test area"},
        {"name lower case", "#n", kBoard, "echo1"},
        {"codes ignore case", "#C|#B|#D", kBoard, "Test area|12|Fido Nets"},
        {"group lower and upper", "#g#G", kBoard, "bB"},
        {"board number of a board area", "#b", kBoard, "12"},
        {"P for a pass-through area", "#b", kPassThru, "P"},
        {"nothing for a directory area", "[#b]", kDirectory, "[]"},
        {"path lower case for a directory area", "#p", kDirectory, "c:\\msgs\\echo1\\"},
        {"path upper case for a directory area", "#P", kDirectory, "C:\\MSGS\\ECHO1\\"},
        {"no path for a board area", "[#p#P]", kBoard, "[]"},
        {"no path for a pass-through area", "[#p]", kPassThru, "[]"},
        {"group name trimmed", "[#d]", kBoard, "[Fido Nets]"},
        {"other character is itself", "#x#%##", kBoard, "x%#"},
        {"lone number sign ends the template", "ab#", kBoard, "ab"},
        {"#t with one character ends the template", "ab#t2", kBoard, "ab"},
        {"#t with nothing behind ends the template", "ab#t", kBoard, "ab"},
        {"#t20 after 30 characters cuts to 19", thirty + "#t20X", kBoard, thirty.substr(0, 19) + "X"},
        {"#t20 after 5 characters pads with 14 blanks", "ABCDE#t20X", kBoard, "ABCDE" + std::string(14, ' ') + "X"},
        {"padding at the end is removed", "AB#t20", kBoard, "AB"},
        {"#t01 does nothing", "AB#t01C", kBoard, "ABC"},
        {"#t00 does nothing", "AB#T00C", kBoard, "ABC"},
        {"#t with a non-digit skips two characters", "AB#tx5C", kBoard, "ABC"},
        {"leading blanks kept, trailing removed", "  #N \t ", kBoard, "  ECHO1"},
        {"empty template", "", kBoard, ""},
    };
    for (const auto& c : cases) {
        Expansion e = expand(echo1(), c.format, c.cls);
        EXPECT_EQ(e.line, c.expected) << c.what;
        // Faulty codes are silent during expansion; the parser reports them through its notes
        // instead.
        EXPECT_EQ(e.console, "") << c.what;
    }
}

// Three ways to have no group name: C is a letter whose entry is empty, 1 is not a letter and so
// has no entry, and 0 means no group, which also leaves #g and #G without output.
TEST(LineTemplate, GroupNameIsEmptyWithoutGroupNameOrLetter) {
    AreaRecord noName = echo1();
    noName.setGroup('C');
    EXPECT_EQ(expand(noName, "[#d]").line, "[]");
    AreaRecord noLetter = echo1();
    noLetter.setGroup('1');
    EXPECT_EQ(expand(noLetter, "[#d]").line, "[]");
    AreaRecord noGroup = echo1();
    noGroup.setGroup(0);
    EXPECT_EQ(expand(noGroup, "[#d#g#G]").line, "[]");
}

TEST(LineTemplate, TrimsInTheRecordOnlyTheTextsItsCodesShow) {
    // The last three strings are what the record must hold after the expansion. Fields that the
    // format does not show must keep their blanks exactly.
    struct Case {
        const char* format;
        AreaClass cls;
        std::string name, comment, path;  // the record afterwards
    };
    // Each text has blanks at both ends, because the two are treated differently: the record loses
    // only the trailing ones, while the displayed text loses both.
    const std::string name = " ECHO1 \t", comment = "  Test area\t ", path = " C:\\ECHO1\\ ";
    const std::vector<Case> cases = {
        {"#N|#c|#P|", kDirectory, " ECHO1", "  Test area", " C:\\ECHO1\\"},
        {"#n", kDirectory, " ECHO1", comment, path},
        {"#C", kBoard, name, "  Test area", path},
        {"#p", kDirectory, name, comment, " C:\\ECHO1\\"},
        {"#P", kBoard, name, comment, path},  // no path shown for a board area
        {"#b#d#e#g#r#t20##", kDirectory, name, comment, path},
        {"", kDirectory, name, comment, path},
    };
    for (const auto& c : cases) {
        AreaRecord area;
        area.setName(name);
        area.setComment(comment);
        area.setPath(path);
        support::Console console([](std::string_view) {});
        const LineTemplate parsed(c.format);
        AreaTexts texts;
        TemplateContext ctx;
        ctx.format = &parsed;
        ctx.texts = &texts;
        ctx.areaClass = c.cls;
        std::string line;
        expandTemplateInto(line, kListOutputSize, area, ctx, console);
        EXPECT_EQ(area.name(), c.name) << c.format;
        EXPECT_EQ(area.comment(), c.comment) << c.format;
        EXPECT_EQ(area.path(), c.path) << c.format;
    }
    EXPECT_EQ(expand(AreaRecord(), "").line, "");
    AreaRecord area;
    area.setName(name);
    area.setComment(comment);
    area.setPath(path);
    // Here the leading blanks are gone as well, although the record keeps them.
    EXPECT_EQ(expand(area, "#N|#c|#P|", kDirectory).line, "ECHO1|Test area|C:\\ECHO1\\|");
}

TEST(LineTemplate, TextsSharedByTheTargetsGiveWhatFreshReadsGive) {
    // The targets of one area expand in turn; with the texts read once and
    // shared, each sees the record as the previous ones left it.
    const std::vector<std::string> formats = {"#p", "#N - #c", "#c|#n|#P", "#N#r#c"};
    AreaRecord area = echo1();
    area.setName("ECHO1  ");
    area.setComment("  Test area \t");
    area.setPath("C:\\MSGS\\ ");
    support::Console console([](std::string_view) {});
    AreaTexts texts;
    // Collects the mask returned by each expansion, to be compared with the fields its format
    // shows.
    std::vector<std::string> shared;
    std::vector<std::uint8_t> trimmed;
    // Both runs start from copies of the same untrimmed record, so their bytes can be compared at
    // the end.
    AreaRecord walked = area;
    for (const auto& f : formats) {
        const LineTemplate parsed(f);
        TemplateContext ctx;
        ctx.format = &parsed;
        ctx.areaClass = kDirectory;
        ctx.groupNames = &groupNames();
        ctx.texts = &texts;
        // Text already in the target must be replaced, not appended to; otherwise this line would
        // differ from its counterpart, which starts empty.
        std::string line = "old content";
        trimmed.push_back(expandTemplateInto(line, kListOutputSize, walked, ctx, console));
        shared.push_back(line);
    }
    // Expanding in turn on one record without sharing gives the same lines.
    std::vector<std::string> expected;
    AreaRecord plain = area;
    for (const auto& f : formats) {
        const LineTemplate parsed(f);
        TemplateContext ctx;
        ctx.format = &parsed;
        ctx.areaClass = kDirectory;
        ctx.groupNames = &groupNames();
        // A new texts object for each format forces the fields to be read again from the record as
        // the previous expansion left it.
        AreaTexts fresh;
        ctx.texts = &fresh;
        expandTemplateInto(expected.emplace_back(), kListOutputSize, plain, ctx, console);
    }
    EXPECT_EQ(shared, expected);
    EXPECT_EQ(walked.bytes, plain.bytes);
    EXPECT_EQ(walked.name(), "ECHO1");
    EXPECT_EQ(walked.comment(), "  Test area");
    EXPECT_EQ(walked.path(), "C:\\MSGS\\");
    // The mask names the fields a line shows, not those whose bytes changed just now: the third
    // format still reports all three, although the first two have already trimmed them.
    EXPECT_EQ(trimmed, (std::vector<std::uint8_t> {kTrimmedPath, kTrimmedName | kTrimmedComment,
                                                   kTrimmedName | kTrimmedComment | kTrimmedPath,
                                                   kTrimmedName | kTrimmedComment}));
}

TEST(LineTemplate, ShowsLinksOnlyForAnECode) {
    // Looking for "#e" in the string would not do. In "##e" the first two characters form a
    // literal number sign, and in "#t#e" the #t consumes "#e" as its two column characters.
    const std::pair<const char*, bool> cases[] = {
        {"#e", true},     {"#N #E", true}, {"##e", false},  {"#t#e", false},
        {"#t01#e", true}, {"#n", false},   {"#", false},    {"e#", false},
    };
    for (const auto& [format, shows] : cases) EXPECT_EQ(LineTemplate(format).showsLinks(), shows) << format;
}

// The steps of a template in short: kind (^ for upper case), its text or column.
std::string stepsOf(const LineTemplate& t) {
    // Indexed by the step's kind, so the entries must follow the order of the kinds in
    // TemplateStep.
    static const char* const kKinds[] = {"Text", "Char", "Board", "Comment", "GroupName", "Links",
                                         "Group", "Name", "Path", "Right", "Column"};
    std::string out;
    for (const TemplateStep& s : t.steps()) {
        if (!out.empty()) out += ' ';
        out += kKinds[s.kind];
        if (s.upper) out += '^';
        if (s.kind == TemplateStep::Text || s.kind == TemplateStep::Char) out += "'" + std::string(t.text(s)) + "'";
        if (s.kind == TemplateStep::Column) out += std::to_string(s.column);
    }
    return out;
}

TEST(LineTemplate, ParsesEachCodeIntoOneStepAndNamesWhatItReadsOtherwise) {
    struct Case {
        std::string format;
        std::string steps;
        std::vector<std::string> notes;
    };
    // Column steps hold the column less one, so #t20 becomes Column19, and 00, 01 and unreadable
    // digits all become Column0. Only the unreadable ones get a note, since 00 and 01 are valid
    // digits. A #t with fewer than two characters behind it leaves a note but no step. The ^
    // records the case of the code letter even where the output does not depend on it, as with #B.
    const std::vector<Case> cases = {
        {"#N - #c", "Name^ Text' - ' Comment", {}},
        {"#b#B#d#e#g#G#n#p#P#r#R", "Board Board^ GroupName Links Group Group^ Name Path Path^ Right Right^", {}},
        {"ab##cd", "Text'ab' Char'#' Text'cd'", {}},
        {"#t20X#T99", "Column19 Text'X' Column^98", {}},
        // No column: the two characters are taken all the same.
        {"#t01#t00#tx5#t#e", "Column0 Column0 Column0 Column0",
         {"FORMAT code #tx5 has no two-digit column; it does nothing",
          "FORMAT code #t#e has no two-digit column; it does nothing"}},
        {"#N (#x)", "Name^ Text' (' Char'x' Text')'", {"FORMAT code #x is unknown; it writes \"x\""}},
        {"#t2x#N", "Column0 Name^", {"FORMAT code #t2x has no two-digit column; it does nothing"}},
        // A cut-off #t and a lone '#' end the template.
        {"#N#T2", "Name^", {"FORMAT code #T2 has no two-digit column; it does nothing"}},
        {"#N#t", "Name^", {"FORMAT code #t has no two-digit column; it does nothing"}},
        {"ab#", "Text'ab'", {"FORMAT code # has no code letter; it writes nothing"}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> notes;
        const LineTemplate t(c.format, &notes);
        EXPECT_EQ(stepsOf(t), c.steps) << c.format;
        EXPECT_EQ(notes, c.notes) << c.format;
        // The template must return its format unchanged, faulty codes included.
        EXPECT_EQ(t.format(), c.format);
    }
}

TEST(LineTemplate, ShapeSaysWhatTheLongestAreaDoes) {
    // The longest area: name, path and comment fill their fields, no NUL.
    AreaRecord longest = echo1();
    // Writes straight into the bytes so that every position of the field is occupied.
    for (std::size_t i = 0; i < AreaRecord::kNameWidth; ++i) longest.bytes[AreaRecord::kNameOffset + i] = 'n';
    for (std::size_t i = 0; i < AreaRecord::kPathWidth; ++i) longest.bytes[AreaRecord::kPathOffset + i] = 'p';
    for (std::size_t i = 0; i < AreaRecord::kCommentWidth; ++i) longest.bytes[AreaRecord::kCommentOffset + i] = 'c';
    // 255 gives three digits, the longest board number these cases count on.
    longest.setBoard(255);
    // Both flags are set so that one record shows a board number and a path. The shape is computed
    // without a class and has to cover either.
    const AreaClass both {true, true, false};
    const std::string x(200, 'x');
    struct Case {
        std::string format;
        bool mayOutgrow;
        std::uint8_t shows;
    };
    // Column 99 leaves the part at 98; the guard lets a part hold 192.
    const std::vector<Case> cases = {
        {"#N - #c", false, kTrimmedName | kTrimmedComment},
        {"#t99" + x.substr(0, 44) + "#c", false, kTrimmedComment},
        {"#t99" + x.substr(0, 45) + "#c", true, kTrimmedComment},
        {"#t99" + x.substr(0, 43) + "#n", false, kTrimmedName},
        {"#t99" + x.substr(0, 44) + "#N", true, kTrimmedName},
        {"#t99" + x.substr(0, 44) + "#p", true, kTrimmedPath},
        {"#t99" + x.substr(0, 91) + "#b", false, 0},
        {"#t99" + x.substr(0, 92) + "#b", true, 0},
        {"#t99" + x.substr(0, 85) + "#d", false, 0},  // "Fido Nets", the longest group name
        {"#t99" + x.substr(0, 86) + "#d", true, 0},
        {"#t99" + x.substr(0, 93) + "#g", false, 0},
        {"#t99" + x.substr(0, 94) + "#g", true, 0},
        {x + "#r#N#c", false, kTrimmedName | kTrimmedComment},  // a new part
        {x + "#t20#c#c", false, kTrimmedComment},               // cut back to 19
        {x, false, 0},                                          // literal text alone
        {x + "#t00", true, 0},                                  // a code that adds nothing
        {"#e", true, 0},
        {"#b#d#g#r#t20##", false, 0},
    };
    for (const auto& c : cases) {
        const LineTemplate parsed(c.format);
        const TemplateShape shape = shapeOf(parsed, &groupNames());
        EXPECT_EQ(shape.mayOutgrow, c.mayOutgrow) << c.format;
        EXPECT_EQ(shape.shows, c.shows) << c.format;
        // This record has no links, so expanding it could not confirm the answer for #e, which
        // must allow for a full link list.
        if (parsed.showsLinks()) continue;
        // The shape is exact: the longest area outgrows the guard just when it says so.
        Expansion e = expand(longest, c.format, both);
        EXPECT_EQ(!e.console.empty(), c.mayOutgrow) << c.format;
    }
}

TEST(LineTemplate, RightPartEndsInTheLastColumn) {
    Expansion list = expand(echo1(), "#N#r#c");
    ASSERT_EQ(list.line.size(), 255u);
    // The right part is set against column 255: 5 characters of name, 241 blanks and 9 of comment.
    EXPECT_EQ(list.line, "ECHO1" + std::string(255 - 5 - 9, ' ') + "Test area");

    Expansion title = expand(echo1(), "#N#r#c", kBoard, true, false, kTitleLineWidth, kTitleOutputSize);
    EXPECT_EQ(title.line, "ECHO1" + std::string(40 - 5 - 9, ' ') + "Test area");

    // A left part that reaches the right part is overwritten by it.
    Expansion overlap = expand(echo1(), std::string(38, 'L') + "#r#N", kBoard, true, false, kTitleLineWidth,
                               kTitleOutputSize);
    // The right part needs the last 5 of 40 columns, so it starts after 35 and covers three of the
    // 38 L characters.
    EXPECT_EQ(overlap.line, std::string(35, 'L') + "ECHO1");

    // A second #r starts the right part afresh.
    EXPECT_EQ(expand(echo1(), "#N#r#c#rX", kBoard, true, false, kTitleLineWidth, kTitleOutputSize).line,
              "ECHO1" + std::string(34, ' ') + "X");
}

TEST(LineTemplate, OutputIsCutToWidthAndOutputSize) {
    AreaRecord area = echo1();
    area.setComment(std::string(49, 'c'));
    // The full text would be 5 + 1 + 49 + 1 + 49 = 105 characters; a width of 40 leaves 34 of the
    // comment behind "ECHO1 ".
    EXPECT_EQ(expand(area, "#N #c #c", kBoard, true, false, kTitleLineWidth, kTitleOutputSize).line,
              "ECHO1 " + std::string(34, 'c'));
    // An output size of 10 yields nine characters, one fewer than the size.
    EXPECT_EQ(expand(area, "#N #c", kBoard, true, false, kListLineWidth, 10).line, "ECHO1 ccc");
}

struct LinkCase {
    const char* what;
    std::vector<NetAddress> links;
    bool zoneInfo;
    bool pointInfo;
    std::string expected;
};

TEST(LineTemplate, LinkListUsesTheShortestForm) {
    const std::vector<NetAddress> example = {{2, 200, 100, 0}, {2, 200, 101, 0}, {2, 201, 5, 0}, {2, 200, 100, 1}};
    // Each entry drops what it shares with the one shown before it: after 2:200/100 comes 101
    // alone, then 201/5 because the net changed, and a further point of the same node is just .2.
    // A point that is left out does not count as the entry before, so the next is written in full.
    // Without zones, an address differing only by zone adds nothing but its blank. Numbers print
    // as signed 16-bit values: 40000 - 65536 = -25536.
    const std::vector<LinkCase> cases = {
        {"zones and points", example, true, true, "2:200/100 101 201/5 200/100.1 |"},
        {"no points", example, true, false, "2:200/100 101 201/5 |"},
        {"no zones", example, false, true, "200/100 101 201/5 200/100.1 |"},
        {"zone change", {{2, 200, 100, 0}, {1, 200, 100, 0}}, true, false, "2:200/100 1:200/100 |"},
        {"zone change without zones", {{2, 200, 100, 0}, {1, 200, 100, 0}}, false, false, "200/100  |"},
        {"points of one node", {{2, 200, 100, 1}, {2, 200, 100, 2}}, true, true, "2:200/100.1 .2 |"},
        {"first entry a point left out", {{2, 200, 100, 1}, {2, 200, 101, 0}}, true, false, "2:200/101 |"},
        {"signed numbers", {{2, 40000, 65535, 0}}, true, false, "2:-25536/-1 |"},
        {"no links", {}, true, true, "|"},
    };
    for (const auto& c : cases) {
        AreaRecord area = echo1();
        setLinksInVisitOrder(area, c.links);
        // The bar behind #e keeps the blank after the last entry from being trimmed, so the
        // expected strings can show it.
        EXPECT_EQ(expand(area, "#e|", kBoard, c.zoneInfo, c.pointInfo).line, c.expected) << c.what;
    }

    // Empty entries between links are passed over.
    AreaRecord gaps = echo1();
    gaps.setLink(59, {2, 200, 100, 0});
    gaps.setLink(30, {2, 200, 101, 0});
    EXPECT_EQ(expand(gaps, "#e").line, "2:200/100 101");
}

TEST(LineTemplate, GrowthGuardStopsTheLineWithAMessage) {
    const std::string message = "Internal buffer area to small, output line truncated\r\n";

    // Sixty links of 15 characters: the list ends once the part passes 192,
    // then the guard stops the template.
    AreaRecord area = echo1();
    std::vector<NetAddress> links(60);
    // Every link has its own zone, so none is shortened and each takes 14 characters and a blank.
    for (int i = 0; i < 60; ++i) links[static_cast<std::size_t>(i)] = {static_cast<std::uint16_t>(1000 + i), 1000, 1000, 0};
    setLinksInVisitOrder(area, links);
    Expansion e = expand(area, "#e|#N");
    std::string expected;
    // Twelve entries make 180 characters, which still admits a thirteenth; that makes 195 and ends
    // the list. The bar and the name never appear.
    for (int i = 0; i < 13; ++i) expected += std::to_string(1000 + i) + ":1000/1000 ";
    // The blank after the last entry is trailing in the finished line and is trimmed there.
    expected.pop_back();
    EXPECT_EQ(e.line, expected);
    EXPECT_EQ(e.console, message);

    // From column 99 the part takes entries while it holds no more than the
    // guard before each: seven.
    Expansion late = expand(area, "#t99#e|#N");
    std::string lateExpected(98, ' ');
    // Six entries bring the part to 98 + 90 = 188, so a seventh is admitted and takes it to 203.
    for (int i = 0; i < 7; ++i) lateExpected += std::to_string(1000 + i) + ":1000/1000 ";
    lateExpected.pop_back();
    EXPECT_EQ(late.line, lateExpected);
    EXPECT_EQ(late.console, message);

    // A part never holds more than 255 characters.
    Expansion longText = expand(echo1(), std::string(300, 'x') + "#N|");
    EXPECT_EQ(longText.line, std::string(255, 'x'));
    EXPECT_EQ(longText.console, message);

    // Literal text alone never triggers the guard.
    Expansion literal = expand(echo1(), std::string(200, 'y'));
    EXPECT_EQ(literal.line, std::string(200, 'y'));
    EXPECT_EQ(literal.console, "");
}

}  // namespace
}  // namespace zalvex::arealist
