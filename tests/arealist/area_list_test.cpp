/*
 * Checks the area list from key extraction through sorting to the finished file, in part against
 * slower reference code kept here. A record is measured against a line template, its keys go into
 * a row of an AreaKeys table, and the entries of one or more AreaList objects refer to that row.
 * The lines are made from the row when the list is written, so a list is of use only together with
 * the table it was filled from. For each record startArea comes before keysOf, since it opens the
 * row. The writer tests share a fixture that writes into a temporary directory, puts the result in
 * place and turns a failure into a return code and console text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <numeric>
#include <random>

#include "arealist/area_list.h"
#include "kit/test_env.h"
#include "kit/kit.h"
#include "kit/system_files.h"
#include "arealist/line_template.h"
#include "support/console.h"
#include "support/text.h"

namespace zalvex::arealist {
namespace {

// An aggregate whose later members have defaults, so a test names only what it sorts by: {"A", 7}
// is an area on board 7 with no comment, no path and group 'A'.
struct Area {
    std::string name;
    std::uint8_t board = 0;
    std::string comment = {}, path = {};
    std::uint8_t group = 'A';
};

tosser::AreaRecord record(const Area& a) {
    tosser::AreaRecord area;
    area.setName(a.name);
    area.setBoard(a.board);
    area.setComment(a.comment);
    area.setPath(a.path);
    area.setGroup(a.group);
    return area;
}

// A list of areas and its key table, taken as the pass takes them. The
// lines, made by format() when the list is written, show the comment: "<name>
// line" for an area given without one.
struct Lists {
    // One template for all lists, alive until the program ends: contexts and write options keep a
    // bare pointer to it.
    static const LineTemplate& format() {
        static const LineTemplate parsed("#c line");
        return parsed;
    }

    AreaKeys keys;
    AreaList list;

    Lists() = default;
    Lists(std::initializer_list<Area> areas) {
        for (const auto& a : areas) add(a);
    }
    // Takes one area in the order the pass uses: open a row, measure the template, then take the
    // keys. Measuring comes before keysOf because a template may trim texts in the record, and the
    // keys have to show the record as it stands afterwards. The AreaTexts is new for each area, so
    // it needs no startArea of its own.
    void add(const Area& a) {
        tosser::AreaRecord area = record(a);
        if (a.comment.empty()) area.setComment(a.name);
        AreaTexts texts;
        TemplateContext ctx;
        ctx.format = &format();
        ctx.texts = &texts;
        support::Console quiet([](std::string_view) {});
        keys.startArea();
        measureTemplate(area, ctx, quiet);
        list.add(keys.keysOf(area, texts));
    }
};

// The names of the list's areas in its order, as its lines show them.
std::vector<std::string> names(const Lists& l) {
    // Reads the stored name, not the folded key, so expected lists keep the case of the input,
    // such as "bravo" beside "DELTA".
    std::vector<std::string> out;
    for (const auto& e : l.list.entries()) out.emplace_back(l.keys.stored(e.row).name);
    return out;
}

// The key texts fold 'A'-'Z' only and are cut to their fields.
std::string folded(std::string text, std::size_t most) {
    // The minimum only ever shortens: a plain resize to `most` would pad a shorter text with NULs
    // and make it unequal to the key.
    text.resize(std::min(text.size(), most));
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string lines(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) out += t + "\r\n";
    return out;
}

// Each text is given longer than its key can hold, so the lengths kept in the entry must be those
// of the cut key, not of the input.
TEST(AreaListEntry, KeysAreCutToTheirFieldsAndFolded) {
    tosser::AreaRecord area;
    area.setName(std::string(60, 'N'));
    area.setComment(std::string(49, 'c'));
    area.setPath("C:\\Msgs\\" + std::string(60, 'p'));
    area.setBoard(200);
    area.setGroup('Q');
    AreaKeys keys;
    AreaTexts texts;
    AreaList list;
    keys.startArea();
    list.add(keys.keysOf(area, texts));
    AreaListEntry& e = list.entries().at(0);
    EXPECT_EQ(keys.name(e.row, e.nameLength), std::string(50, 'n'));
    EXPECT_EQ(keys.comment(e.row, e.commentLength), std::string(39, 'c'));
    // 50 characters in all: the folded prefix takes 8, which leaves room for 42 of the 60 letters.
    EXPECT_EQ(keys.path(e.row, e.pathLength), "c:\\msgs\\" + std::string(42, 'p'));
    // The line a list sorted by its lines keeps.
    list.setLine(e, std::string(300, 'l'));
    EXPECT_EQ(list.line(e), std::string(255, 'l'));
    EXPECT_EQ(keys.board(e.row), 200);
    EXPECT_EQ(keys.group(e.row), 'Q');
}

TEST(AreaListEntry, ListsShareTheRowAndTakeTheTextsAsTheRecordStands) {
    // The first list takes the area untrimmed, then a template trims name and
    // comment in the record, and the second list takes them trimmed.
    tosser::AreaRecord area = record({"ECHO \t", 0, "A comment" + std::string(45, ' '), "C:\\P "});
    AreaKeys keys;
    AreaTexts texts;
    AreaList first, second;
    keys.startArea();
    texts.startArea();
    first.add(keys.keysOf(area, texts));
    texts.trim(area, kTrimmedName);
    texts.trim(area, kTrimmedComment);
    EXPECT_EQ(area.name(), "ECHO");
    EXPECT_EQ(area.comment(), "A comment");
    second.add(keys.keysOf(area, texts));
    const AreaListEntry& a = first.entries().at(0);
    const AreaListEntry& b = second.entries().at(0);
    EXPECT_EQ(a.row, b.row);
    // keysOf ran twice but startArea once, so both entries share row 0 and differ only in their
    // lengths: the name counts 6 characters for the first list and 4 for the second.
    EXPECT_EQ(keys.rows(), 1u);
    EXPECT_EQ(keys.name(a.row, a.nameLength), "echo \t");
    EXPECT_EQ(keys.name(b.row, b.nameLength), "echo");
    // The key ends at 39 characters: 9 of text and 30 of the 45 blanks.
    EXPECT_EQ(keys.comment(a.row, a.commentLength), "a comment" + std::string(30, ' '));
    EXPECT_EQ(keys.comment(b.row, b.commentLength), "a comment");
    EXPECT_EQ(keys.path(a.row, a.pathLength), "c:\\p ");
    // Only name and comment were trimmed, so the path keeps its trailing blank in both lists.
    EXPECT_EQ(keys.path(b.row, b.pathLength), "c:\\p ");

    // The next area gets a row of its own.
    keys.startArea();
    // The AreaTexts object is used again for another record here, so it is started afresh together
    // with the key table.
    texts.startArea();
    second.add(keys.keysOf(record({"NEXT"}), texts));
    EXPECT_EQ(second.entries().at(1).row, 1u);
    EXPECT_EQ(keys.name(1, second.entries().at(1).nameLength), "next");
}

struct SortCase {
    const char* what;
    std::uint16_t sortKey;
    std::vector<std::string> expected;
};

TEST(AreaListSort, IsStableAscendingByTheChosenKey) {
    // Database order: names, boards, comments, paths and groups chosen so that
    // every key gives its own order.
    const std::vector<Area> input = {
        {"DELTA", 5, "beta", "C:\\B", 'C'},
        {"bravo", 0, "Alpha", "C:\\A\\X", 'A'},
        {"CHARLIE", 3, "alpha2", "c:\\a", 'B'},
        {"ALPHA", 0, "\x84rger", "C:\\C", 'A'},
        {"ECHO", 5, "Beta", "C:\\b", 'C'},
    };
    // Two orders traced. By comment, "alpha" comes before "alpha2" as its prefix, "beta" and
    // "Beta" are equal and stay DELTA, ECHO, and the byte 0x84 sorts above the ASCII letters,
    // which puts ALPHA last. By path, "c:\a" precedes "c:\a\x", so CHARLIE comes before bravo, and
    // the equal "c:\b" paths again stay DELTA, ECHO.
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
        Lists l;
        // A copy of the area, because the title case clears its comment and the input serves the
        // other cases too.
        for (Area a : input) {
            // Lines "<name> line" for the sort by lines.
            if (c.sortKey == config::ByTitle) a.comment.clear();
            l.add(a);
        }
        // The lines the writer keeps for a list sorted by them.
        const ListWriteOptions options {c.sortKey, nullptr, {}, {}, {}, {}, &Lists::format()};
        // sortAreaList gets no template, so it can't make lines itself: they have to be in the
        // list before a sort by title.
        if (c.sortKey == config::ByTitle)
            for (auto& e : l.list.entries()) l.list.setLine(e, lineOf(e, l.keys, options));
        sortAreaList(l.list, l.keys, c.sortKey);
        EXPECT_EQ(names(l), c.expected) << c.what;
    }
}

// The plain way: entries with their own key texts, a stable bubble sort by
// the chosen key, and for each ORDER name a linear search from the head of
// the list. The fast sort and ORDER placement must write the same bytes.
struct PlainEntry {
    // Set once an ORDER name has taken the entry, so that the same name given again moves on to
    // the next match and the entry isn't repeated among the rest.
    bool written = false;
    std::uint8_t board = 0, group = 0;
    std::string name, comment, path, line;
};

// Strictly greater: equal entries are never exchanged, which keeps the bubble sort stable and lets
// it end. An unknown key finds nothing greater and so leaves the order alone.
bool plainGreater(const PlainEntry& a, const PlainEntry& b, std::uint16_t sortKey) {
    switch (sortKey) {
    case config::ByTitle: return support::compareNoCase(a.line, b.line) > 0;
    case config::ByName: return support::compareNoCase(a.name, b.name) > 0;
    case config::ByComment: return support::compareNoCase(a.comment, b.comment) > 0;
    case config::ByPath: return support::compareNoCase(a.path, b.path) > 0;
    case config::ByBoard: return a.board > b.board;
    case config::ByGroup: return a.group > b.group;
    default: return false;
    }
}

// Takes the list by value, since sorting and the written marks would otherwise carry over from one
// sort key to the next.
std::string plainList(std::vector<PlainEntry> list, std::uint16_t sortKey, const std::vector<std::string>& order) {
    for (bool exchanged = true; exchanged;) {
        exchanged = false;
        // Written as i + 1 < size because size - 1 would wrap round for an empty list.
        for (std::size_t i = 0; i + 1 < list.size(); ++i) {
            if (plainGreater(list[i], list[i + 1], sortKey)) {
                std::swap(list[i], list[i + 1]);
                exchanged = true;
            }
        }
    }
    std::string out;
    for (const auto& name : order) {
        // The search starts at the head of the sorted list for each name and stops at the first
        // unwritten match, so one ORDER name places at most one area.
        for (auto& e : list) {
            if (!e.written && support::equalNoCase(e.name, name)) {
                out += e.line + "\r\n";
                e.written = true;
                break;
            }
        }
    }
    for (const auto& e : list)
        if (!e.written) out += e.line + "\r\n";
    return out;
}

TEST(AreaListSort, FastSortAndOrderWriteWhatThePlainWayWrites) {
    // The fixed seed gives the same sequence of numbers in each run, so a failing round can be
    // repeated. pick returns 0 to n - 1 and needs an n of at least 1.
    std::mt19937 rnd(7);
    auto pick = [&](int n) { return static_cast<int>(rnd() % static_cast<unsigned>(n)); };
    // Few letters, case pairs, blanks, tabs, a national letter and texts that
    // share their first eight characters, so that equal keys and long common
    // prefixes are frequent.
    auto text = [&](int most) {
        static const std::string letters = "aAbB \t\x84_";
        static const std::string prefixes[] = {"", "", "LONGPREF", "longpref", "LONGPREFIX"};
        std::string t = prefixes[pick(5)];
        for (int n = pick(most + 1); n > 0; --n) t += letters[static_cast<std::size_t>(pick(static_cast<int>(letters.size())))];
        return t;
    };
    kit::TempDir dir;
    auto env = platform::makeSystemEnv();
    support::Console quiet([](std::string_view) {});
    for (int round = 0; round < 8; ++round) {
        // The lines show the group's name and the linked systems: texts of
        // their own beside the keys, equal for many areas.
        std::array<std::string, 26> groupNames;
        // The areas below get groups 'A' to 'C' only, so three names are enough.
        for (std::size_t g = 0; g < 3; ++g) groupNames[g] = text(6);
        const std::string_view format = "#d #e";
        const LineTemplate parsed(format);
        TemplateContext ctx;
        ctx.format = &parsed;
        ctx.groupNames = &groupNames;
        AreaKeys keys;
        // Called before the first area, with the same two switches the writer gets later: the
        // links have to be in the table when the lines are finally made from it.
        keys.keepLinks(ctx.zoneInfo, ctx.pointInfo);
        // Writing empties a list, so each sort key from 0 to 6 has a list of its own. All seven
        // share one key table.
        std::vector<AreaList> lists(7);
        std::vector<PlainEntry> plain;
        int areas = 1 + pick(150);
        for (int i = 0; i < areas; ++i) {
            // One name in four gets 50 more letters, which takes it to or past the 50 characters
            // of the name key. Boards are 0, 60, 120 or 180, few enough for many ties.
            tosser::AreaRecord area = record({text(4) + (pick(4) == 0 ? std::string(50, 'z') : ""),
                                              static_cast<std::uint8_t>(pick(4) * 60), text(6) + (pick(3) ? "" : " \t"),
                                              text(5), static_cast<std::uint8_t>('A' + pick(3))});
            // Starts at -1, 0 or 1, so an area has no, one or two links.
            for (int k = pick(3) - 1; k >= 0; --k)
                area.setLink(k, {1, 280, static_cast<std::uint16_t>(pick(3)), 0});
            keys.startArea();
            AreaTexts texts;
            // Sometimes a template before the list trims name and comment.
            if (pick(3) == 0) {
                texts.trim(area, kTrimmedName);
                texts.trim(area, kTrimmedComment);
            }
            PlainEntry p;
            p.board = area.board();
            p.group = area.group();
            // The cuts repeat the key widths 50, 39 and 50. They are made after the optional trim,
            // so the reference starts from the same texts as the keys.
            p.name = area.name().substr(0, 50);
            p.comment = area.comment().substr(0, 39);
            p.path = area.path().substr(0, 50);
            // The line as the pass would expand it.
            tosser::AreaRecord shown = area;
            AreaTexts shownTexts;
            ctx.texts = &shownTexts;
            (void)expandTemplateInto(p.line, kListOutputSize, shown, ctx, quiet);
            plain.push_back(p);
            ctx.texts = &texts;
            measureTemplate(area, ctx, quiet);
            EntryKeys k = keys.keysOf(area, texts);
            for (auto& list : lists) list.add(k);
        }
        std::vector<std::string> order;
        // Up to seven names. Three in four are taken from the areas in upper case, so they match
        // only when case is ignored; the others are random and may match nothing. Repeats can
        // occur as well.
        for (int n = pick(8); n > 0; --n)
            order.push_back(pick(4) == 0 ? text(3) : support::upperCopy(plain[static_cast<std::size_t>(pick(areas))].name));
        for (std::uint16_t sortKey = 0; sortKey <= 6; ++sortKey) {
            ListWriteOptions options {sortKey, &order, {}, {}, {}, dir / "LIST", &parsed, ctx.zoneInfo,
                                      ctx.pointInfo, &groupNames};
            auto written = writeAreaList(lists[sortKey], keys, options, *env);
            ASSERT_TRUE(written);
            // writeAreaList leaves its result still to be put in place; only after this step can
            // LIST be read under its own name.
            ASSERT_TRUE(support::putInPlace(written->files, *env));
            EXPECT_EQ(written->count, areas);
            EXPECT_EQ(dir.read("LIST"), plainList(plain, sortKey, order)) << "round " << round << " key " << sortKey;
        }
    }
}

TEST(AreaListLines, LinesMadeWhenWrittenAreTheLinesThePassWouldHaveMade) {
    std::mt19937 rnd(11);
    auto pick = [&](int n) { return static_cast<int>(rnd() % static_cast<unsigned>(n)); };
    auto text = [&](int most) {
        static const std::string letters = "aB \tz9";
        std::string t = pick(4) == 0 ? " " : "";
        for (int n = pick(most + 1); n > 0; --n) t += letters[static_cast<std::size_t>(pick(static_cast<int>(letters.size())))];
        return t;
    };
    std::vector<std::pair<tosser::AreaRecord, support::AreaClass>> areas;
    for (int i = 0; i < 60; ++i) {
        tosser::AreaRecord area = record({text(60), static_cast<std::uint8_t>(pick(3) * 90), text(50), text(50),
                                          static_cast<std::uint8_t>('A' + pick(3))});
        // Up to 60 links, filled from the highest slot down. About one in nine is left out, so
        // unset slots also occur between set ones.
        for (int k = pick(61) - 1; k >= 0; --k) {
            auto n = [](int v) { return static_cast<std::uint16_t>(v); };
            if (pick(9) != 0) area.setLink(k, {n(1 + pick(2)), n(280 + pick(3)), n(pick(500)), n(pick(5) == 0 ? 3 : 0)});
        }
        support::AreaClass cls;
        // Exactly one of the three class flags is set for an area.
        const int kind = pick(3);
        cls.isBoardArea = kind == 0;
        cls.isDirectoryArea = kind == 1;
        cls.isPassThruArea = kind == 2;
        areas.emplace_back(area, cls);
    }
    std::array<std::string, 26> groupNames;
    // Blanks at both ends of this name and empty texts for the other groups give the templates
    // both shapes to deal with.
    groupNames[1] = " Second group ";
    // Among them templates whose parts outgrow the guard.
    const std::vector<std::string> formats = {"#N - #c", "#n#t30#e", "#N#r#c", "#G #N #b #d", "#p", "#e",
                                              "#b #N#t40#c", "#N #P #g", "#c #e#r#e", std::string(150, 'y') + "#e",
                                              std::string(170, 'y') + "#N#c#p"};
    kit::TempDir dir;
    auto env = platform::makeSystemEnv();
    for (const std::string& format : formats) {
        // The two low bits are the switches: bit 0 for zoneInfo, bit 1 for pointInfo. Choice 2,
        // for example, has pointInfo alone.
        for (int choice = 0; choice < 4; ++choice) {
            for (std::uint16_t sortKey : {config::NoSort, config::ByTitle, config::ByComment}) {
                AreaKeys laterKeys;
                const LineTemplate parsed(format);
                // The same two switches as in ctx and in the write options, set before any row is
                // opened. A template without links leaves them out of the table.
                if (parsed.showsLinks()) laterKeys.keepLinks((choice & 1) != 0, (choice & 2) != 0);
                AreaList later;
                // What the pass made: each area's line and comment key.
                std::vector<std::string> passLines, passComments;
                std::string passConsole, laterConsole;
                support::Console passOut([&](std::string_view t) { passConsole.append(t); });
                support::Console laterOut([&](std::string_view t) { laterConsole.append(t); });
                TemplateContext ctx;
                ctx.format = &parsed;
                ctx.zoneInfo = (choice & 1) != 0;
                ctx.pointInfo = (choice & 2) != 0;
                ctx.groupNames = &groupNames;
                for (const auto& [area, cls] : areas) {
                    ctx.areaClass = cls;
                    // As the pass made them before: the line expanded.
                    tosser::AreaRecord passArea = area;
                    AreaTexts passTexts;
                    ctx.texts = &passTexts;
                    std::string line;
                    (void)expandTemplateInto(line, kListOutputSize, passArea, ctx, passOut);
                    passLines.push_back(line);
                    // Taken after the expansion, which may have trimmed the comment in the record;
                    // the key of the measured record is taken after the same trim.
                    passComments.push_back(folded(passArea.comment(), kCommentKeyMax));
                    // Measured now, made when written.
                    tosser::AreaRecord laterArea = area;
                    AreaTexts laterTexts;
                    ctx.texts = &laterTexts;
                    laterKeys.startArea();
                    measureTemplate(laterArea, ctx, laterOut);
                    // The class goes into the keys too, because the line is made only after ctx
                    // has moved on to other areas.
                    later.add(laterKeys.keysOf(laterArea, laterTexts, cls));
                    // Measuring must change the record just as expanding does, or whatever uses
                    // the record next would see other texts.
                    ASSERT_EQ(laterArea.bytes, passArea.bytes) << format;
                }
                // Messages belong to the measuring step: the later console must already hold the
                // same text before anything is written.
                EXPECT_EQ(laterConsole, passConsole) << format;
                // The pass's lines in the list's order: stable, by the line or the comment key.
                std::vector<std::size_t> order(areas.size());
                // Indexes are sorted, not the lines, so that one order can look up both passLines
                // and passComments. Without a sort key they stay 0, 1, 2 and so on, which is
                // database order.
                std::iota(order.begin(), order.end(), std::size_t {0});
                if (sortKey == config::ByTitle)
                    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                        return support::compareNoCase(passLines[a], passLines[b]) < 0;
                    });
                if (sortKey == config::ByComment)
                    std::stable_sort(order.begin(), order.end(),
                                     [&](std::size_t a, std::size_t b) { return passComments[a] < passComments[b]; });
                std::string expected;
                for (std::size_t i : order) expected += passLines[i] + "\r\n";
                ListWriteOptions options {sortKey, nullptr, {}, {}, {}, dir / "LATER", &parsed, ctx.zoneInfo,
                                          ctx.pointInfo, &groupNames};
                auto b = writeAreaList(later, laterKeys, options, *env);
                ASSERT_TRUE(b);
                ASSERT_TRUE(support::putInPlace(b->files, *env));
                EXPECT_EQ(dir.read("LATER"), expected) << format << choice << sortKey;
            }
        }
    }
}

// Holds what a writer test needs: a temporary directory, a system environment, the captured
// console text and the options. Tests change `target` and `orderList` before they call write.
class AreaListWriter : public ::testing::Test {
protected:
    AreaListWriter() : console([this](std::string_view t) { out.append(t); }) {
        target.outFile = dir / "ZALVEX.TAG0";
        target.format = &Lists::format();
    }

    // Writes the list: -1 when it succeeded, else 255 with the message the
    // run prints in `out`.
    int write(Lists& l, platform::Env& e) {
        // Two steps that can fail: making the files and putting them in place. Either failure is
        // printed and gives 255, and `written` then keeps its former value.
        auto result = writeAreaList(l.list, l.keys, target, e);
        support::Status status = result ? support::putInPlace(result->files, e) : result.status();
        if (!status) {
            console.printStatus(status);
            return 255;
        }
        written = result->count;
        return -1;
    }
    int write(Lists& l) { return write(l, *env); }

    kit::TempDir dir;
    std::unique_ptr<platform::Env> env = platform::makeSystemEnv();
    std::string out;
    support::Console console;
    std::vector<std::string> orderList;
    // Points at the member orderList, so names a test assigns later are seen by the writer; left
    // empty, it places nothing.
    ListWriteOptions target {config::NoSort, &orderList, {}, {}, {}, {}};
    int written = 0;
};

TEST_F(AreaListWriter, WritesOrderAreasFirstThenTheSortedRest) {
    Lists list = {{"D"}, {"b"}, {"C"}, {"A"}};
    target.sortKey = config::ByName;
    orderList = {"C", "A"};
    EXPECT_EQ(write(list), -1);
    // Sorted, the list is A, b, C, D. The ORDER names take C and A in their own sequence, and b
    // and D follow as they were sorted.
    EXPECT_EQ(dir.read("ZALVEX.TAG0"), lines({"C line", "A line", "b line", "D line"}));
    EXPECT_EQ(written, 4);
    EXPECT_TRUE(list.list.empty());
    EXPECT_EQ(out, "");
    EXPECT_EQ(dir.list(), std::vector<std::string> {"ZALVEX.TAG0"});
}

TEST_F(AreaListWriter, OrderNameMatchingNothingOrGivenTwiceWritesEachAreaOnce) {
    Lists list = {{"A"}, {"B"}, {"C"}, {"D"}, {"E"}};
    // "X" finds no area and the second "D" finds its area already written; both are passed over
    // without a message or an empty line.
    orderList = {"X", "D", "B", "D"};
    EXPECT_EQ(write(list), -1);
    EXPECT_EQ(dir.read("ZALVEX.TAG0"), lines({"D line", "B line", "A line", "C line", "E line"}));
    EXPECT_EQ(written, 5);
}

TEST_F(AreaListWriter, OrderNameTakesTheFirstUnwrittenOfNamesEqualBeyondCase) {
    Lists list = {{"A"}, {"echo"}, {"B"}, {"ECHO"}};
    // The first "ECHO" takes "echo", which stands earlier in the list, the next one takes "ECHO",
    // and the last finds nothing left.
    orderList = {"ECHO", "B", "ECHO", "ECHO"};
    EXPECT_EQ(write(list), -1);
    EXPECT_EQ(dir.read("ZALVEX.TAG0"), lines({"echo line", "B line", "ECHO line", "A line"}));
    EXPECT_EQ(written, 4);
}

TEST_F(AreaListWriter, SortByBoardKeepsEqualBoardsInDatabaseOrder) {
    Lists list = {{"A", 7}, {"B", 0}, {"C", 3}, {"D", 0}, {"E", 3}};
    target.sortKey = config::ByBoard;
    EXPECT_EQ(write(list), -1);
    EXPECT_EQ(dir.read("ZALVEX.TAG0"), lines({"B line", "D line", "C line", "E line", "A line"}));
}

TEST_F(AreaListWriter, WritesFirstLineHeaderAreasAndFooterAsDosText) {
    dir.write("HEADER.TXT", std::string(300, 'h') + "\r\nsecond\r\nlast without line feed");
    // The literal is split after \x1A because the following 'a' is a hex digit and would become
    // part of the escape.
    dir.write("FOOTER.TXT", "foot\n\n\x1A" "after the end mark\r\n");
    target.firstLine = "Areas of 2:200/100";
    target.headerFile = dir / "HEADER.TXT";
    target.footerFile = dir / "FOOTER.TXT";
    Lists list = {{"A"}};
    EXPECT_EQ(write(list), -1);
    // The header line of 300 characters comes out as pieces of 128, 128 and 44, each a line of its
    // own. Bare line feeds become CR LF, an unfinished last line gets its ending, and the footer
    // stops at the 0x1A byte.
    EXPECT_EQ(dir.read("ZALVEX.TAG0"),
              lines({"Areas of 2:200/100", std::string(128, 'h'), std::string(128, 'h'), std::string(44, 'h'),
                     "second", "last without line feed", "A line", "foot", ""}));
    // Counts areas only, not the first line, header or footer.
    EXPECT_EQ(written, 1);
}

TEST_F(AreaListWriter, ListWithoutAreasIsStillWritten) {
    dir.write("ZALVEX.TAG0", "old list\r\n");
    dir.write("HEADER.TXT", "head\r\n");
    dir.write("FOOTER.TXT", "foot\r\n");
    target.firstLine = "First";
    target.headerFile = dir / "HEADER.TXT";
    target.footerFile = dir / "FOOTER.TXT";
    Lists list;
    EXPECT_EQ(write(list), -1);
    EXPECT_EQ(dir.read("ZALVEX.TAG0"), lines({"First", "head", "foot"}));
    EXPECT_EQ(written, 0);

    Lists none;
    target.firstLine.clear();
    target.headerFile.clear();
    target.footerFile.clear();
    EXPECT_EQ(write(none), -1);
    // With no texts and no areas the file is still replaced, by an empty one.
    EXPECT_EQ(dir.read("ZALVEX.TAG0"), "");
}

TEST_F(AreaListWriter, MissingHeaderOrFooterEndsTheRunAndKeepsTheOldList) {
    for (bool header : {true, false}) {
        dir.write("ZALVEX.TAG0", "old list\r\n");
        out.clear();
        std::string missing = dir / "MISSING.TXT";
        (header ? target.headerFile : target.footerFile) = missing;
        Lists list = {{"A"}};
        EXPECT_EQ(write(list), 255);
        EXPECT_EQ(out, "Unable to open '" + missing + "' : No such file or directory\r\n");
        EXPECT_EQ(dir.read("ZALVEX.TAG0"), "old list\r\n");
        // The directory holds nothing but the old list, so no half-made file stays behind.
        EXPECT_EQ(dir.list(), std::vector<std::string> {"ZALVEX.TAG0"});
        // Cleared so that the second round lacks the footer only and its message can't come from
        // the header.
        target.headerFile.clear();
        target.footerFile.clear();
    }
}

TEST_F(AreaListWriter, HeaderReadErrorEndsTheRunAndKeepsTheOldList) {
    dir.write("ZALVEX.TAG0", "old list\r\n");
    dir.write("HEAD.TXT", std::string(5000, 'h') + "\r\n");
    kit::FaultEnv failing;
    // The fault applies to reads of this one file, so it opens normally and the message is the one
    // for a read error.
    failing.fail(kit::FileOp::Read, "HEAD.TXT", platform::doserr::InvalidFunction).after = 1;
    target.headerFile = dir / "HEAD.TXT";
    Lists list = {{"A"}};
    EXPECT_EQ(write(list, failing), 255);
    EXPECT_EQ(out, "Error reading '" + target.headerFile + "' : Invalid function number\r\n");
    EXPECT_EQ(dir.read("ZALVEX.TAG0"), "old list\r\n");
    EXPECT_EQ(dir.list(), (std::vector<std::string> {"HEAD.TXT", "ZALVEX.TAG0"}));
}

TEST_F(AreaListWriter, ListThatCannotBeCreatedEndsTheRun) {
    target.outFile = dir / "NODIR/ZALVEX.TAG0";
    Lists list = {{"A"}};
    EXPECT_EQ(write(list), 255);
    EXPECT_EQ(out, "Unable to create '" + target.outFile + "' : No such file or directory\r\n");
    EXPECT_FALSE(dir.exists("NODIR"));
}

TEST_F(AreaListWriter, ListLockedByAnotherProgramIsNotReplaced) {
    dir.write("ZALVEX.TAG0", "old list\r\n");
    // Held open until the test ends. The holder only reads, but its deny-write share must be
    // enough to stop the replacement.
    auto holder = env->open(target.outFile, platform::Access::Read, platform::Share::DenyWrite);
    ASSERT_TRUE(holder);
    Lists list = {{"A"}};
    EXPECT_EQ(write(list), 255);
    EXPECT_EQ(out, "Unable to create '" + target.outFile + "' : Access denied\r\n");
    EXPECT_EQ(dir.read("ZALVEX.TAG0"), "old list\r\n");
    EXPECT_EQ(dir.list(), std::vector<std::string> {"ZALVEX.TAG0"});
}

TEST_F(AreaListWriter, FailedWriteEndsTheRunAndKeepsTheOldList) {
    dir.write("ZALVEX.TAG0", "old list\r\n");
    const int fullDisk = platform::dosErrorFromErrno(ENOSPC);
    kit::FaultEnv failing;
    // Limited to temporary files, which is where the new list is written before it is put in
    // place.
    failing.fail(kit::FileOp::Write, {}, fullDisk).tempOnly = true;
    Lists list = {{"A"}, {"B"}};
    EXPECT_EQ(write(list, failing), 255);
    // The message names the list the user asked for, not the temporary file on which the write
    // failed.
    EXPECT_EQ(out, "Error writing '" + target.outFile + "' : " + support::errorText(fullDisk) + "\r\n");
    EXPECT_EQ(dir.read("ZALVEX.TAG0"), "old list\r\n");
    EXPECT_EQ(dir.list(), std::vector<std::string> {"ZALVEX.TAG0"});
}

}  // namespace
}  // namespace zalvex::arealist
