// Whole runs with a [RemoteAccess] section: finding CONFIG.RA, and
// MESSAGES.RA brought in step with the tosser's board areas, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "frontdoor/mailer_setup.h"
#include "kit/bbs_files.h"
#include "kit/folder_files.h"
#include "kit/e2e_helpers.h"
#include "kit/mail_tree.h"
#include "platform/env.h"

namespace zalvex {
namespace {

using kit::AreaFields;
using kit::boardArea;
using kit::completed;
using kit::dosText;
using kit::kBanner;
using kit::logOf;
using kit::maskTimes;
using kit::MessageArea;
using kit::patternedArea;
using support::NetAddress;

// A board area, linked to 2:280/9 when `links` is set.
AreaFields boardAreaLinked(const std::string& name, std::uint8_t board, const std::string& comment, bool links) {
    // boardArea gives the area its board, name and comment. The test tables rely on the fields it
    // does not set here, such as origin, aka and the limits, staying at the values fillCommon is
    // later told to expect: the first origin line, address position 1, and 0 days and 0 messages.
    AreaFields a = boardArea(name, board, comment);
    // One link is enough to change two expectations: fillCommon is given area type 2 instead of 0,
    // and a record taken into use starts from newRecord(true) instead of newRecord(false).
    if (links) a.links = {NetAddress {2, 280, 9, 0}};
    return a;
}

// The mail tree with the BBS in C:\RA\ (RA=C:\RA). The mailer's addresses
// 0, 1 and 2 are the BBS's addresses 1, 2 and 0; the mailer's address 3 is
// not among the BBS's, whose ten addresses are all in use.
struct RaTree {
    // Tests change these members first and then call run(); nothing reaches the disk before
    // write(), apart from the directory the constructor makes and files a test writes itself.
    kit::MailTree tree;
    kit::BbsConfigFields bbs;
    std::vector<MessageArea> messages;
    // Bytes put behind the last whole record, for a MESSAGES.RA whose size is no multiple of the
    // record size.
    std::string trailing;
    // When cleared, write() leaves CONFIG.RA out of C:\RA, so a test can put it elsewhere or have
    // none. The flag below does the same for MESSAGES.RA.
    bool writeBbs = true;
    bool writeMessages = true;
    std::optional<std::string> index;  // MESSAGES.RDX when set

    RaTree() {
        // This address, 2:280/99, is missing from the list built below. An area using it (aka 3)
        // is expected to get address position 0, the same value as a match on the BBS's first
        // address.
        tree.setup.addresses[3] = {2, 280, 99, 0};
        // The order differs from the mailer's so that a position copied without translation shows
        // up: an area with aka 0 must give 1, aka 1 must give 2 and aka 2 must give 0.
        bbs.addresses[0] = {1, 100, 5, 0};
        bbs.addresses[1] = {2, 280, 1, 0};
        bbs.addresses[2] = {2, 280, 2, 0};
        // Slots 3 to 9 get 3:303/1 to 3:309/1, so no slot is left empty that a search for an
        // address could stop at or match.
        for (std::uint16_t i = 3; i < 10; ++i) bbs.addresses[i] = {3, static_cast<std::uint16_t>(300 + i), 1, 0};
        tree.env["RA"] = "C:\\RA";
        tree.dir.makeDir("c/RA");
    }

    // Writes the current members over whatever is on disk. A file whose flag is cleared, or an
    // index that is not set, is skipped and not deleted.
    void write() const {
        tree.write();
        if (writeBbs) tree.dir.write("c/RA/CONFIG.RA", kit::buildBbsConfig(bbs));
        if (writeMessages) tree.dir.write("c/RA/MESSAGES.RA", kit::messageAreaFile(messages, trailing));
        if (index) tree.dir.write("c/RA/MESSAGES.RDX", *index);
    }
    // Writes the tree and then runs on it. A test that wants a second run on the first one's
    // result, or that has patched a file after write(), must call tree.runAsIs() instead, since
    // this would put the original MESSAGES.RA back.
    kit::RunResult run() const {
        write();
        return tree.runAsIs();
    }
    std::string messageFile() const { return kit::readFile(tree.c("RA\\MESSAGES.RA")); }
    std::string indexFile() const { return kit::readFile(tree.c("RA\\MESSAGES.RDX")); }
    // Times are masked on this side because logOf supplies lines whose times cannot match a real
    // run; what remains to compare is the text and order of the lines.
    std::string log() const { return maskTimes(kit::readFile(tree.c("FD\\ECHO.LOG"))); }
};

// The fields every fill sets: the area number word (the board), name, origin
// line and address position (when given), limits, area type; bit 7 of the
// attributes cleared.
void fillCommon(MessageArea& r, std::uint16_t board, const std::string& name, std::optional<std::string> origin,
                std::optional<std::uint8_t> akaIndex, std::uint8_t maxDays, std::uint16_t maxMsgs,
                std::uint8_t areaType) {
    // This is the tests' own model of a fill, applied to a copy of the old record or to
    // newRecord(). Fields it does not set keep the bytes of that record, so comparing whole
    // records also proves that nothing else was touched.
    r.setAreaNumber(board);
    r.setName(name);
    // No value means that the run must leave the field alone, as NOORIGIN and NOAKA ask for in a
    // record taken over. That is not the same as an empty line or position 0, which would be
    // written.
    if (origin) r.setOriginLine(*origin);
    if (akaIndex) r.setAkaIndex(*akaIndex);
    // The record holds the day limit in two places, and a fill sets both to the area's one value.
    r.setDayLimit(maxDays);
    r.setSecondDayLimit(maxDays);
    r.setMsgLimit(maxMsgs);
    r.setAreaType(areaType);
    // Bit 7 is the mark the JAM tests set with 0x80. A filled record holds a board of the Hudson
    // base, so the mark must be off even if the old bytes had it on.
    r.setMsgAttributes(r.msgAttributes() & 0x7F);
}

// A record taken into use: all zero, defaults by links (the fill numbers it).
MessageArea newRecord(bool links) {
    // Starts from zero bytes, not from the free record that was there: with links the kinds are 2
    // and the attributes 0x03, without links 0 and 0x02. fillCommon must follow, as the board
    // number, the name and the limits are still missing here.
    MessageArea r;
    r.setMsgKinds(links ? 2 : 0);
    r.setMsgAttributes(links ? 0x03 : 0x02);
    return r;
}

// One record for each fate, found by position: record 1 is free and unclaimed and keeps its
// patterned bytes, 2 is free and taken by ECHO2, 3 is in use and taken over by ECHO3, 4 stays
// through KEEP 4, 5 stays as the netmail board, and 6 is claimed by nobody and emptied.
TEST(MessageAreaE2E, BoardsAddedTakenOverEmptiedAndKeptInPlace) {
    RaTree t;
    t.tree.echomail.netmailBoard = 5;
    t.tree.config = dosText("KEEP 4\n[RemoteAccess]\n");
    t.messages = {patternedArea("", 51),     patternedArea("", 77),          patternedArea("OLD AREA", 11),
                  patternedArea("KEPT BY KEEP", 23), patternedArea("NETMAIL", 31), patternedArea("GONE", 41)};
    // These 14 bytes follow the sixth record. They must still follow it afterwards, neither
    // dropped nor counted as a seventh record.
    t.trailing = "PARTIAL RECORD";
    AreaFields echo2 = boardAreaLinked("ECHO2", 2, "Second", true);
    echo2.origin = 1;
    echo2.aka = 1;
    echo2.maxMsgs = 200;
    echo2.maxDays = 30;
    AreaFields echo3 = boardArea("ECHO3", 3, "Third");
    echo3.maxMsgs = 100;
    echo3.maxDays = 14;
    // An area with a directory and no board. It must leave no trace in the message areas, the
    // console or the totals.
    AreaFields local;
    local.name = "LOCAL";
    local.path = "C:\\MSGS\\LOCAL\\";
    local.comment = "Local mail";
    t.tree.areas = {echo3, local, echo2};

    auto r = t.run();
    EXPECT_EQ(r.exitCode, 0);
    // The piece after the last record is said, and kept.
    const std::string piece = "WARNING: MESSAGES.RA has 1358 bytes: 6 records and a piece of 14 bytes, kept as it is";
    // The 1358 bytes are 6 records of 224 bytes, 1344 together, plus the piece of 14. ECHO3 is
    // missing from the lines and counted as updated, because its record was in use already; ECHO2
    // took a free record and is therefore added.
    EXPECT_EQ(r.out, completed(piece + "\a\r\n"
                               "RA  : Added   ECHO2 - Second\r\n"
                               "RA  : Removed GONE\r\n",
                               "RA  :   1 areas added\r\n"
                               "RA  :   1 areas updated\r\n"
                               "RA  :   1 areas removed\r\n"));
    // The log holds the same lines as the console in the same order, but without the bell that
    // ends the warning there.
    EXPECT_EQ(t.log(), logOf({piece, "RA  : Added   ECHO2 - Second", "RA  : Removed GONE", "RA  :   1 areas added",
                              "RA  :   1 areas updated", "RA  :   1 areas removed"}));

    // ECHO2 has aka 1, which is the BBS's address 2, and a link, hence area type 2. Its limits are
    // 30 days and 200 messages.
    MessageArea added = newRecord(true);
    fillCommon(added, 2, "ECHO2 - Second", "The second origin line", 2, 30, 200, 2);
    // Starts from the old record and not from newRecord(): a record taken over keeps the settings
    // the sysop gave it, and only the common fields change.
    MessageArea takenOver = t.messages[2];
    fillCommon(takenOver, 3, "ECHO3 - Third", "The first origin line", 1, 14, 100, 0);
    std::string expected = kit::messageAreaFile(
        {t.messages[0], added, takenOver, t.messages[3], t.messages[4], MessageArea {}}, "PARTIAL RECORD");
    EXPECT_EQ(t.messageFile(), expected);

    // The record taken over gets its board in the area number word; the
    // bytes the layout never names stay as they were.
    auto after = kit::messageAreasOf(t.messageFile());
    ASSERT_EQ(after.size(), 6u);
    const auto& before = t.messages[2].bytes;
    // Each pair is a half-open range of byte offsets; the last one ends at 224, the size of a
    // record.
    for (auto [from, to] : {std::pair {2, 4}, std::pair {145, 206}, std::pair {215, 224}})
        EXPECT_TRUE(std::equal(before.begin() + from, before.begin() + to, after[2].bytes.begin() + from)) << from;
    EXPECT_EQ(after[1].areaNumber(), 2);
    EXPECT_EQ(after[2].areaNumber(), 3);
    // Guards the check above: if the pattern happened to hold 3 already, finding 3 afterwards
    // would not prove that the run wrote it.
    EXPECT_NE(t.messages[2].areaNumber(), 3);
}

// The area has both a board and a directory, and the directory decides. Board 1 is then claimed by
// nobody, so the old record 1 is removed and the area itself appears nowhere.
TEST(MessageAreaE2E, DirectoryAreaNeverReachesMessageAreasEvenWithABoardNumber) {
    RaTree t;
    t.tree.echomail.options = 0x40000000;  // directory areas only
    t.tree.config = dosText("[RemoteAccess]\n");
    t.messages = {patternedArea("OLD", 11)};
    AreaFields a = boardArea("ECHO1", 1, "One");
    a.path = "C:\\MSGS\\ECHO1\\";
    t.tree.areas = {a};
    auto r = t.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, completed("RA  : Removed OLD\r\n", "RA  :   1 areas removed\r\n"));
    EXPECT_EQ(t.messageFile(), kit::messageAreaFile({MessageArea {}}));
}

// Values the classic reading takes otherwise than written: one line each on
// standard error (after the pass for an AREA line that names no area); the
// run itself is the run of the values as read.
TEST(MessageAreaE2E, ValuesReadOtherwiseAreNamedAndTheRunIsTheRunOfWhatWasRead) {
    // Numbers out of range lose their upper bits. For 16 bits, 99999 - 65536 = 34463, 65546 -
    // 65536 = 10, 70000 - 65536 = 4464 and -1 becomes 65535; for the 8 bits of AGE, -5 becomes 256
    // - 5 = 251.
    const std::string written = "[FrontDoor]\n"
                                "FORMAT #N (#x)\n"
                                "AREA SYSOP.CHATT READONLY\n"
                                "[RemoteAccess]\n"
                                "DEFAULT READ:abc WRITE:99999 SYSOP:65546 AGE:-5 GROUP:-1\n"
                                "AREA ECHO1 GROUP:70000 READ:+12,A1\n"
                                "[TAGlist]\n"
                                "FORMAT #N#t2x#c##\n";
    // The same configuration with each value spelled as it is read. The AREA line that matches no
    // area is gone, #x is the plain letter x, and #t2x is dropped because it writes nothing. A new
    // diagnosed value needs a line in both texts.
    const std::string asRead = "[FrontDoor]\n"
                               "FORMAT #N (x)\n"
                               "[RemoteAccess]\n"
                               "DEFAULT READ:0 WRITE:34463 SYSOP:10 AGE:251 GROUP:65535\n"
                               "AREA ECHO1 GROUP:4464 READ:12,A1\n"
                               "[TAGlist]\n"
                               "FORMAT #N#c##\n";
    // Both trees get the same records and areas, so any difference in the results can come from
    // the configuration text alone. The caller keeps the tree, because its files are compared
    // afterwards.
    auto runWith = [](const std::string& config, RaTree& t) {
        t.tree.config = dosText(config);
        t.messages = {patternedArea("OLD", 11), MessageArea {}};
        t.tree.areas = {boardAreaLinked("ECHO1", 1, "One", true), boardArea("SYSOP.CHAT", 2, "Chat")};
        // An empty folder file holds no folder yet, so both areas are reported as added on the
        // mailer's side.
        kit::writeFile(t.tree.c("FD\\FOLDER.FD"), "");
        return t.run();
    };
    RaTree mistaken, plain;
    auto a = runWith(written, mistaken);
    auto b = runWith(asRead, plain);
    EXPECT_EQ(a.exitCode, 0);
    EXPECT_EQ(a.err, "zalvex: ZALVEX.CFG line 2: FORMAT code #x is unknown; it writes \"x\"\n"
                     "zalvex: ZALVEX.CFG line 5: READ:abc has no number; read as 0 (anyone may read)\n"
                     "zalvex: ZALVEX.CFG line 5: WRITE:99999 is out of range 0-65535; read as 34463\n"
                     "zalvex: ZALVEX.CFG line 5: SYSOP:65546 is out of range 0-65535; read as 10\n"
                     "zalvex: ZALVEX.CFG line 5: AGE:-5 is out of range 0-255; read as 251\n"
                     "zalvex: ZALVEX.CFG line 5: GROUP:-1 is out of range 0-65535; read as 65535 (the same as "
                     "not given)\n"
                     "zalvex: ZALVEX.CFG line 6: GROUP:70000 is out of range 0-65535; read as 4464\n"
                     "zalvex: ZALVEX.CFG line 8: FORMAT code #t2x has no two-digit column; it does nothing\n"
                     "zalvex: ZALVEX.CFG line 3: AREA SYSOP.CHATT names no area of AREAFILE.FD (names are "
                     "compared as the tosser stores them); the line changes nothing\n");
    // Silence here proves that the second text really is free of values read otherwise, so it is a
    // fair reference for the first.
    EXPECT_EQ(b.err, "");
    EXPECT_EQ(a.exitCode, b.exitCode);
    EXPECT_EQ(a.out, b.out);
    // ECHO1 takes over record 1, which is in use, and is updated; SYSOP.CHAT finds record 2 free
    // and is added. The [TAGlist] section names no OUTFILE, so the list goes to the default
    // ZALVEX.TAG0.
    EXPECT_EQ(a.out, completed("FD  : Added   ECHO1 (x)\r\nFD  : Added   SYSOP.CHAT (x)\r\n"
                               "RA  : Added   SYSOP.CHAT - Chat\r\n",
                               "FD  :   2 areas added\r\nRA  :   1 areas added\r\nRA  :   1 areas updated\r\n"
                               "TAG0:   2 areas written (C:\\UTIL\\ZALVEX.TAG0)\r\n"));
    for (const char* file : {"RA\\MESSAGES.RA", "FD\\FOLDER.FD", "UTIL\\ZALVEX.TAG0"})
        EXPECT_EQ(kit::readFile(mistaken.tree.c(file)), kit::readFile(plain.tree.c(file))) << file;
    // The diagnoses stay on standard error: console, files and log of the mistaken run are those
    // of the plain one.
    EXPECT_EQ(mistaken.log(), plain.log());
}

// How CONFIG.RA is found: the working directory first, then RA (trailing
// blanks and tabs removed, upper-cased, one separator, through the drive
// mapping); revisions from 0x0120 on.
TEST(MessageAreaE2E, ConfigRaFoundInWorkingDirectoryOrThroughRa) {
    struct Case {
        const char* what;
        // The value of the RA variable as the sysop typed it; the spellings in the table all have
        // to lead to the same directory.
        std::string ra;
        bool inWorkDir;
        std::uint16_t revision;
        std::string systemPath = "C:\\RA\\";
    };
    const Case cases[] = {
        {"working directory wins over RA", "C:\\BAD", true, 0x0250},
        {"lower case with blanks and tabs", "c:\\ra \t ", false, 0x0250},
        {"closing backslash", "c:\\ra\\", false, 0x0250},
        {"closing slash", "c:/ra/", false, 0x0250},
        {"lowest accepted revision", "C:\\RA", false, 0x0120},
        {"revision 2.10", "C:\\RA", false, 0x0210},
        {"BBS system path without closing backslash", "C:\\RA", false, 0x0250, "c:\\ra"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RaTree t;
        t.tree.config = dosText("[RemoteAccess]\n");
        t.tree.env["RA"] = c.ra;
        t.bbs.revision = c.revision;
        t.bbs.systemPath = c.systemPath;
        // One free record makes the expected output the same for every revision in the table:
        // board 1 takes it whether boards are found by position or by area number.
        t.messages = {MessageArea {}};
        t.tree.areas = {boardArea("ECHO1", 1, "One")};
        if (c.inWorkDir) {
            // The file behind RA would be refused, so it must not be read.
            kit::BbsConfigFields bad = t.bbs;
            // One below 0x0120, the lowest revision read. If the run looked at this file at all,
            // it would end with exit code 255 instead of 0.
            bad.revision = 0x011F;
            t.tree.dir.write("c/BAD/CONFIG.RA", kit::buildBbsConfig(bad));
            t.tree.dir.write("work/CONFIG.RA", kit::buildBbsConfig(t.bbs));
            // Without this, write() would also put a good CONFIG.RA in C:\RA. The BBS's system
            // path still leads there, which is how the run finds MESSAGES.RA.
            t.writeBbs = false;
        }
        auto r = t.run();
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, completed("RA  : Added   ECHO1 - One\r\n", "RA  :   1 areas added\r\n"));
        EXPECT_EQ(kit::messageAreasOf(t.messageFile()).at(0).name(), "ECHO1 - One");
    }
}

// Every start-up failure of the BBS side: one message on the console and in
// the log, exit 255, MESSAGES.RA untouched.
TEST(MessageAreaE2E, StartUpFailuresEndWithOneMessageAndTouchNothing) {
    struct Case {
        const char* what;
        // Spoils one thing in a tree that would otherwise run well. It is called after the common
        // set-up, so that it has the last word.
        std::function<void(RaTree&)> arrange;
        std::string message;
    };
    // The messages show how the path is built from RA: blanks and tabs cut, letters upper-cased,
    // and one separator before the file name. A closing slash given by the user stays a slash, so
    // c:/none/ is reported as C:/NONE/CONFIG.RA. Without RA, the bare name is reported.
    const Case cases[] = {
        {"no file and no RA",
         [](RaTree& t) {
             t.tree.env.erase("RA");
             t.writeBbs = false;
         },
         "Unable to open 'CONFIG.RA' : No such file or directory"},
        {"RA with blanks, nothing there", [](RaTree& t) { t.tree.env["RA"] = "c:\\none \t "; },
         "Unable to open 'C:\\NONE\\CONFIG.RA' : No such file or directory"},
        {"RA with closing backslash", [](RaTree& t) { t.tree.env["RA"] = "c:\\none\\"; },
         "Unable to open 'C:\\NONE\\CONFIG.RA' : No such file or directory"},
        {"RA with closing slash", [](RaTree& t) { t.tree.env["RA"] = "c:/none/"; },
         "Unable to open 'C:/NONE/CONFIG.RA' : No such file or directory"},
        {"revision 0x011F", [](RaTree& t) { t.bbs.revision = 0x011F; },
         "CONFIG.RA : System file revision level mismatch"},
        {"too short for the addresses",
         [](RaTree& t) { t.bbs.size = remoteaccess::BbsConfig::kMinimumSize - 1; }, "CONFIG.RA : File too short"},
        {"MESSAGES.RA missing", [](RaTree& t) { t.writeMessages = false; },
         "Unable to open 'MESSAGES.RA' : No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RaTree t;
        t.tree.config = dosText("[RemoteAccess]\n");
        // The record is in use and its board is claimed by no area. A run that got past the
        // failure would empty it, and the comparison below would show that.
        t.messages = {patternedArea("OLD", 11)};
        t.tree.areas = {boardArea("ECHO2", 2, "Two")};
        c.arrange(t);
        auto r = t.run();
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_EQ(r.out, kBanner + c.message + "\r\n");
        EXPECT_EQ(t.log(), logOf({c.message}));
        // Where the file was missing from the start, the run must not have made one either.
        if (t.writeMessages)
            EXPECT_EQ(t.messageFile(), kit::messageAreaFile(t.messages));
        else
            EXPECT_FALSE(std::filesystem::exists(t.tree.c("RA\\MESSAGES.RA")));
    }
}

// The revisions read, with their releases, on standard error: for one refused,
// and for one newer than every release known, which is read as the newest
// layout (boards by area number) with the same output as a 2.50 system.
TEST(MessageAreaE2E, RevisionsOutsideTheKnownReleasesAreNamedOnStandardError) {
    // This sentence ends both kinds of message, the refusal and the notice about a newer revision,
    // so it is kept once and joined to each.
    const std::string read =
        "ZALVEX reads 0x0120 to 0x01FF (RemoteAccess 1.x), 0x0200 to 0x020F (2.00, JAM areas), 0x0210 to 0x024F "
        "(2.10, boards by area number), 0x0250 to 0x02FF (2.50 and later 2.x, MESSAGES.RDX)\n";
    auto newer = [&read](const std::string& revision) {
        return "zalvex: CONFIG.RA has revision " + revision +
               ", newer than any RemoteAccess release ZALVEX knows; it is read as the newest it knows, 2.50 and "
               "later 2.x (boards by area number, JAM areas kept). " +
               read;
    };
    struct Case {
        std::uint16_t revision;
        std::string err;  // empty: as a 2.50 system, silently
    };
    // The limits are tested from both sides: 0x02FF is the last revision taken silently and 0x0300
    // the first that is named, while 0xFFFF is the largest the word can hold.
    const Case cases[] = {
        {0x0250, ""},
        {0x02FF, ""},
        {0x0300, newer("0x0300")},
        {0xFFFF, newer("0xFFFF")},
    };
    // Record 1 holds area number 2: by number board 2 refreshes it in place,
    // by position it would take record 2.
    MessageArea held;
    held.setAreaNumber(2);
    held.setName("Old two");
    // Set by the first case, 0x0250, whose file is the reference for the later ones. The order of
    // the table therefore matters: the plain 2.50 case has to stay at its head.
    std::optional<std::string> first;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.revision);
        RaTree t;
        t.tree.config = dosText("[RemoteAccess]\n");
        t.bbs.revision = c.revision;
        t.messages = {held};
        t.tree.areas = {boardArea("ECHO2", 2, "Two")};
        auto r = t.run();
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, completed("", "RA  :   1 areas updated\r\n"));
        EXPECT_EQ(r.err, c.err);
        if (!first) first = t.messageFile();
        EXPECT_EQ(t.messageFile(), *first);
        // A search by position would have needed a second record for board 2, so a size of 1
        // confirms the search by area number.
        EXPECT_EQ(kit::messageAreasOf(t.messageFile()).size(), 1u);
    }

    RaTree old;
    // The refusal keeps the classic one-line message on the console and gives the revision found
    // and those accepted on standard error.
    old.tree.config = dosText("[RemoteAccess]\n");
    old.bbs.revision = 0x011F;
    old.messages = {held};
    auto r = old.run();
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, kBanner + "CONFIG.RA : System file revision level mismatch\r\n");
    EXPECT_EQ(r.err, "zalvex: CONFIG.RA has revision 0x011F; " + read);
}

// CONFIG.RA is absent and RA is not set, which would end a run with a [RemoteAccess] section. Here
// the run succeeds, and the record whose board no area claims is not emptied, because the BBS side
// does not run at all.
TEST(MessageAreaE2E, WithoutRemoteAccessSectionConfigRaIsNeverNeeded) {
    RaTree t;
    t.tree.env.erase("RA");
    t.writeBbs = false;
    t.messages = {patternedArea("OLD", 11)};
    t.tree.config = dosText("[TAGlist]\n");
    t.tree.areas = {boardArea("ECHO1", 1, "One")};
    auto r = t.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, completed("", "TAG0:   1 areas written (C:\\UTIL\\ZALVEX.TAG0)\r\n"));
    EXPECT_EQ(t.messageFile(), kit::messageAreaFile(t.messages));
}

// The settings block mapped into a record taken over: every other byte of
// the old record stays, apart from the fields every fill sets.
TEST(MessageAreaE2E, SettingsMappedIntoARecordTakenOver) {
    using Edit = std::function<void(MessageArea&)>;
    // A case changes the patterned record with before, runs, and expects the common fill plus
    // after. Choosing the starting value matters: it has to hold the opposite of what the setting
    // writes, or the exact value that must survive.
    struct Case {
        const char* what;
        std::string lines;  // after [RemoteAccess]
        Edit before;        // the old record
        Edit after;         // what the settings change beyond the common fields
        bool links = false;
        std::uint16_t aka = 0;
        std::uint8_t akaIndex = 1;
    };
    auto none = [](MessageArea&) {};
    // The number is captured by value, because the function returned is called long after the
    // parameter is gone. PRIVATE NOPUBLIC gives 1, NOPRIVATE PUBLIC 2, both together 0, READONLY 3
    // and NOREPLY 4; one half of the pair alone, as in NOPRIVATE, leaves the old value.
    auto kinds = [](std::uint8_t k) { return [k](MessageArea& r) { r.setMsgKinds(k); }; };
    auto attrs = [](std::uint8_t a) { return [a](MessageArea& r) { r.setMsgAttributes(a); }; };
    // The attribute values include the clearing of bit 7 that every fill does. NOALIAS clears bits
    // 3 and 5: 0xAB loses 0x28 and 0x80 and becomes 0x03. With FORCEHANDLE it sets both: 0x81
    // loses 0x80 and gains 0x28, giving 0x29. ALIAS alone sets bit 3 and clears bit 5, so 0x20
    // becomes 0x08.
    const Case cases[] = {
        {"NOPRIVATE alone", "DEFAULT NOPRIVATE", kinds(1), none},
        {"NOPUBLIC alone", "DEFAULT NOPUBLIC", kinds(2), none},
        {"READONLY over NOREPLY", "DEFAULT READONLY NOREPLY PRIVATE PUBLIC", none, kinds(3)},
        {"NOREPLY over PRIVATE and PUBLIC", "DEFAULT NOREPLY PRIVATE PUBLIC", none, kinds(4)},
        {"PRIVATE and PUBLIC", "DEFAULT PRIVATE PUBLIC", kinds(3), kinds(0)},
        {"PRIVATE", "DEFAULT PRIVATE NOPUBLIC", none, kinds(1)},
        {"PUBLIC", "DEFAULT NOPRIVATE PUBLIC", none, kinds(2)},
        {"NOALIAS clears alias and forceHandle", "DEFAULT NOALIAS", attrs(0xAB), attrs(0x03)},
        {"FORCEHANDLE with NOALIAS sets both", "DEFAULT FORCEHANDLE NOALIAS", attrs(0x81), attrs(0x29)},
        {"ALIAS alone", "DEFAULT ALIAS", attrs(0x20), attrs(0x08)},
        {"switches on, no links", "DEFAULT ECHOINFO COMBINED FILEATTACH SOFTCR ALLOWDEL ALLGROUPS",
         [](MessageArea& r) {
             r.setMsgAttributes(0x01);
             r.setMsgAttributes2(0xF0);
         },
         [](MessageArea& r) {
             // The links decide two of the bits. Without links, bit 0 is cleared in spite of
             // ECHOINFO and bit 2 is set, so 0x01 becomes 0x56; with links, the same switches set
             // bit 0 and clear bit 2, so 0x04 becomes 0x53.
             r.setMsgAttributes(0x56);
             r.setMsgAttributes2(0xF1);
         }},
        {"switches on, links", "DEFAULT ECHOINFO COMBINED FILEATTACH SOFTCR ALLOWDEL ALLGROUPS", attrs(0x04),
         attrs(0x53), true},
        {"switches off", "DEFAULT NOECHOINFO NOCOMBINED NOFILEATTACH NOSOFTCR NOALLOWDEL NOALLGROUPS",
         [](MessageArea& r) {
             r.setMsgAttributes(0xFF);
             r.setMsgAttributes2(0xFF);
         },
         [](MessageArea& r) {
             // From all bits set, the switches clear bits 0, 1, 2, 4 and 6, and the fill clears
             // bit 7. Bits 3 and 5 belong to the alias settings, which are not given, and remain
             // as 0x28. In the second byte only bit 0 belongs to a switch.
             r.setMsgAttributes(0x28);
             r.setMsgAttributes2(0xFE);
         },
         true},
        {"READ: level with no flags writes zero flag sets", "DEFAULT READ:10", none,
         [](MessageArea& r) { r.setRead({10, {}, {}}); }},
        {"all three levels with flags", "DEFAULT READ:10,a1,!B8 WRITE:20,C2,d8 SYSOP:30,!D4", none,
         [](MessageArea& r) {
             // The letter picks the byte and the digit the bit, counted from 1: A1 is 0x01 in byte
             // 0, B8 is 0x80 in byte 1, C2 is 0x02 in byte 2 and D4 is 0x08 in byte 3. A flag with
             // an exclamation mark goes to the second set. Lower case counts as upper case.
             r.setRead({10, {0x01, 0, 0, 0}, {0, 0x80, 0, 0}});
             r.setWrite({20, {0, 0, 0x02, 0x80}, {}});
             r.setSysop({30, {}, {0, 0, 0, 0x08}});
         }},
        {"GROUP: once gives zero alternates", "DEFAULT GROUP:7", none,
         [](MessageArea& r) {
             r.setGroup(7);
             // The old record has patterned alternates, so giving one group must write zeros over
             // them; otherwise the groups of the former area would still have access.
             for (int i = 0; i < 3; ++i) r.setAltGroup(i, 0);
         }},
        {"four GROUP: numbers", "DEFAULT GROUP:1 GROUP:2 GROUP:3 GROUP:4", none,
         [](MessageArea& r) {
             // The first number is the group and the next three are the alternates, so alternate i
             // holds i + 2: 2, 3 and 4.
             r.setGroup(1);
             for (int i = 0; i < 3; ++i) r.setAltGroup(i, static_cast<std::uint16_t>(i + 2));
         }},
        {"AGE:", "DEFAULT AGE:18", none, [](MessageArea& r) { r.setAge(18); }},
        {"AREA block wins over DEFAULT", "DEFAULT AGE:18\nAREA ECHO1 AGE:21", none,
         [](MessageArea& r) { r.setAge(21); }},
        {"address not among the BBS's", "", none, none, false, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RaTree t;
        t.tree.config = dosText("[RemoteAccess]\n" + c.lines + "\n");
        MessageArea old = patternedArea("SOMETHING ELSE", 11);
        // Applied before the record goes into the tree, and the expectation further down starts
        // from the same changed copy.
        c.before(old);
        t.messages = {old};
        AreaFields a = boardAreaLinked("ECHO1", 1, "One", c.links);
        a.aka = c.aka;
        a.maxDays = 7;
        a.maxMsgs = 50;
        t.tree.areas = {a};
        auto r = t.run();
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, completed("", "RA  :   1 areas updated\r\n"));
        MessageArea expected = old;
        fillCommon(expected, 1, "ECHO1 - One", "The first origin line", c.akaIndex, 7, 50, c.links ? 2 : 0);
        // The settings come on top of the common fields, as the table gives the final value of
        // what they change.
        c.after(expected);
        auto got = kit::messageAreasOf(t.messageFile());
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].bytes, expected.bytes);
    }
}

// The two switches protect what a sysop set in an existing record. A new record has nothing to
// protect, so ECHO2 gets its origin line and address position in spite of them.
TEST(MessageAreaE2E, NoAkaAndNoOriginLeaveARecordTakenOverButNotANewOne) {
    RaTree t;
    t.tree.config = dosText("[RemoteAccess]\nNOAKA\nNOORIGIN\n");
    t.messages = {patternedArea("OLD", 11), MessageArea {}};
    AreaFields one = boardArea("ECHO1", 1, "One");
    one.origin = 1;
    AreaFields two = boardArea("ECHO2", 2, "Two");
    two.origin = 1;
    two.aka = 2;
    t.tree.areas = {one, two};
    auto r = t.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, completed("RA  : Added   ECHO2 - Two\r\n", "RA  :   1 areas added\r\nRA  :   1 areas updated\r\n"));
    MessageArea takenOver = t.messages[0];
    // The two empty values say that the patterned origin line and address position must still be
    // there. A fill with 0 or an empty text would be a failure.
    fillCommon(takenOver, 1, "ECHO1 - One", std::nullopt, std::nullopt, 0, 0, 0);
    MessageArea added = newRecord(false);
    // ECHO2 has aka 2, which is the BBS's address 0. The position written is therefore 0, which
    // the zeroed new record held already.
    fillCommon(added, 2, "ECHO2 - Two", "The second origin line", 0, 0, 0, 0);
    EXPECT_EQ(t.messageFile(), kit::messageAreaFile({takenOver, added}));
}

TEST(MessageAreaE2E, NameCutTo40AndOriginLineTo60) {
    RaTree t;
    t.tree.config = dosText("[RemoteAccess]\n");
    t.messages = {MessageArea {}};
    // With the template's ECHO1 and dash in front, 8 characters, the name would have 58; the cut
    // at 40 leaves 32 of the letters.
    const std::string comment(50, 'c');
    AreaFields a = boardArea("ECHO1", 1, comment);
    a.origin = 2;
    t.tree.areas = {a};
    // The files are written here and the run started with runAsIs() below, because run() would
    // write SETUP.FD again and undo the patch.
    t.write();
    // An origin slot of SETUP.FD filled to its last byte, without a terminator.
    auto setup = kit::buildMailerSetup(t.tree.setup);
    std::fill_n(setup.begin() + frontdoor::MailerSetup::kOriginOffset + 2 * frontdoor::MailerSetup::kOriginWidth,
                frontdoor::MailerSetup::kOriginWidth, 'o');
    // The patch changed bytes of a finished image, so it has to be sealed again before the program
    // will read it as a sound SETUP.FD.
    kit::resealMailerSetup(setup);
    kit::writeFile(t.tree.c("FD\\SETUP.FD"), kit::toString(setup));

    auto r = t.tree.runAsIs();
    const std::string name = ("ECHO1 - " + comment).substr(0, 40);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, completed("RA  : Added   " + name + "\r\n", "RA  :   1 areas added\r\n"));
    MessageArea expected = newRecord(false);
    // The whole slot is filled with one letter, so reading past its end would bring in bytes of
    // what follows it. The record must hold 60 letters and nothing else.
    fillCommon(expected, 1, name, std::string(60, 'o'), 1, 0, 0, 0);
    EXPECT_EQ(t.messageFile(), kit::messageAreaFile({expected}));
}

TEST(MessageAreaE2E, TwoAreasOnOneBoardLeaveTheLaterInTheRecord) {
    RaTree t;
    t.tree.config = dosText("[RemoteAccess]\n");
    t.messages = {MessageArea {}};
    // The areas are listed with ECHOB first, yet ECHOA is handled first: they are taken in the
    // order of their names. The second one finds the record in use, so it is warned about and
    // counted as updated.
    t.tree.areas = {boardAreaLinked("ECHOB", 1, "Later", true), boardArea("ECHOA", 1, "Earlier")};
    auto r = t.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, completed("RA  : Added   ECHOA - Earlier\r\n"
                               "WARNING: Board 1 (ECHOB) already used\a\r\n",
                               "RA  :   1 areas added\r\nRA  :   1 areas updated\r\n"));
    // The later fill over the earlier one: the defaults of the earlier, whose
    // name shows behind the later's shorter one.
    MessageArea expected = newRecord(false);
    fillCommon(expected, 1, "ECHOA - Earlier", "The first origin line", 1, 0, 0, 0);
    // ECHOA - Earlier has 15 characters and ECHOB - Later has 13, so the last two letters of the
    // first stay in the field behind the shorter name. Building the record with two fills
    // reproduces these bytes, which a single fill would miss.
    fillCommon(expected, 1, "ECHOB - Later", "The first origin line", 1, 0, 0, 2);
    EXPECT_EQ(t.messageFile(), kit::messageAreaFile({expected}));
}

// A template that expands to nothing gives the folder title and the message
// area name the area's name (cut to 40): the next run finds both in use.
TEST(MessageAreaE2E, EmptyExpansionTakesTheAreaNameForFolderAndMessageArea) {
    RaTree t;
    t.tree.config = dosText("[FrontDoor]\nFORMAT #p\n[RemoteAccess]\nFORMAT #p\n");  // nothing for a board area
    t.messages = {MessageArea {}};
    // The name has 42 characters, so the cut drops the last two.
    const std::string longName = "A.VERY.LONG.ECHO.NAME.THAT.RUNS.PAST.FORTY";
    const std::string cut = longName.substr(0, 40);
    t.tree.areas = {boardAreaLinked(longName, 1, "One", true)};
    kit::writeFile(t.tree.c("FD\\FOLDER.FD"), "");
    MessageArea expected = newRecord(true);
    // The record must hold exactly the text that the run compares with next time. Here that is the
    // cut area name; an empty name would mark the record as free, and the next run would add the
    // area again.
    fillCommon(expected, 1, cut, "The first origin line", 1, 0, 0, 2);

    auto first = t.run();
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.out, completed("FD  : Added   " + cut + "\r\nRA  : Added   " + cut + "\r\n",
                                   "FD  :   1 areas added\r\nRA  :   1 areas added\r\n"));
    EXPECT_EQ(t.messageFile(), kit::messageAreaFile({expected}));
    auto folders = kit::folderRecords(kit::readFile(t.tree.c("FD\\FOLDER.FD")));
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(kit::folderTitle(folders[0]), cut);

    // The second run finds both: updated, nothing added again.
    auto second = t.tree.runAsIs();
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, completed("", "FD  :   1 areas updated\r\nRA  :   1 areas updated\r\n"));
    EXPECT_EQ(t.messageFile(), kit::messageAreaFile({expected}));
}

// SKIP on a free board means no record and no line. SKIP on a board whose record is in use does
// not protect that record: no area claims it any more, so it is emptied and reported as removed.
TEST(MessageAreaE2E, SkippedAreaOnAFreeBoardLeavesNoRecordAndAnOldOneIsRemoved) {
    RaTree t;
    t.tree.config = dosText("[RemoteAccess]\nDEFAULT SKIP\n");
    t.messages = {MessageArea {}, patternedArea("OLD", 11)};
    t.tree.areas = {boardArea("ECHO1", 1, "One"), boardArea("ECHO2", 2, "Two")};
    auto r = t.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, completed("RA  : Removed OLD\r\n", "RA  :   1 areas removed\r\n"));
    EXPECT_EQ(t.messageFile(), kit::messageAreaFile({MessageArea {}, MessageArea {}}));
}

// Board 3 in a file of one record needs two more. Record 2 in between stays all zero, which is a
// free record, and the warning gives the new total and not the number added.
TEST(MessageAreaE2E, BoardBeyondTheLastRecordExtendsTheFileWithFreeRecords) {
    RaTree t;
    t.tree.config = dosText("[RemoteAccess]\n");
    t.messages = {patternedArea("FIRST", 11)};
    t.tree.areas = {boardArea("ECHO1", 1, "One"), boardArea("ECHO3", 3, "Three")};
    auto r = t.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, completed("RA  : Added   ECHO3 - Three\r\n"
                               "WARNING: MESSAGES.RA extended to 3 records\a\r\n",
                               "RA  :   1 areas added\r\nRA  :   1 areas updated\r\n"));
    EXPECT_EQ(t.log(), logOf({"RA  : Added   ECHO3 - Three", "WARNING: MESSAGES.RA extended to 3 records",
                              "RA  :   1 areas added", "RA  :   1 areas updated"}));
    MessageArea first = t.messages[0];
    fillCommon(first, 1, "ECHO1 - One", "The first origin line", 1, 0, 0, 0);
    MessageArea third = newRecord(false);
    fillCommon(third, 3, "ECHO3 - Three", "The first origin line", 1, 0, 0, 0);
    EXPECT_EQ(t.messageFile(), kit::messageAreaFile({first, MessageArea {}, third}));
}

// ---- RemoteAccess 2.x: the area number word and MESSAGES.RDX ----

// A record in use with a patterned body holding an area number.
MessageArea numbered(const std::string& name, std::uint8_t seed, std::uint16_t areaNumber) {
    // The number is set after the pattern, which fills that word with a value of its own.
    MessageArea r = patternedArea(name, seed);
    r.setAreaNumber(areaNumber);
    return r;
}

// The tests without a revision of their own find boards by position. Record 1 holding 0 and record
// 2 holding 7 are therefore boards 1 and 2 all the same, and the run corrects both words.
TEST(MessageAreaE2E, RecordTakenOverGetsItsBoardInTheAreaNumberWord) {
    RaTree t;
    t.tree.config = dosText("[RemoteAccess]\n");
    t.messages = {numbered("HELD ZERO", 11, 0), numbered("HELD OTHER", 23, 7)};
    t.tree.areas = {boardArea("ECHO1", 1, "One"), boardArea("ECHO2", 2, "Two")};
    auto r = t.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, completed("", "RA  :   2 areas updated\r\n"));
    MessageArea one = t.messages[0];
    fillCommon(one, 1, "ECHO1 - One", "The first origin line", 1, 0, 0, 0);
    MessageArea two = t.messages[1];
    fillCommon(two, 2, "ECHO2 - Two", "The first origin line", 1, 0, 0, 0);
    EXPECT_EQ(t.messageFile(), kit::messageAreaFile({one, two}));
    auto after = kit::messageAreasOf(t.messageFile());
    ASSERT_EQ(after.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(after[i].areaNumber(), i + 1);
        // Bytes 2 and 3 must come out as they went in, so writing the number may not spill over
        // into them.
        EXPECT_EQ(after[i].bytes[2], t.messages[i].bytes[2]);
        EXPECT_EQ(after[i].bytes[3], t.messages[i].bytes[3]);
    }
    // A BBS without an index gets none.
    EXPECT_EQ(t.tree.dir.list("c/RA"), (std::vector<std::string> {"CONFIG.RA", "MESSAGES.RA"}));
}

// Record 1 kept as it was, record 2 renumbered from 5 to its board, record 3
// removed, record 4 taken into use: the stale index is rebuilt from them.
TEST(MessageAreaE2E, StaleIndexIsRebuiltFromTheRecordsAsWritten) {
    RaTree t;
    t.tree.config = dosText("[RemoteAccess]\n");
    t.messages = {numbered("ECHO1 - One", 11, 1), numbered("MOVED HERE", 23, 5), numbered("GONE", 41, 3),
                  MessageArea {}};
    // Entry n - 1 of the index holds the record of area n, and 0 means none. This one still leads
    // area 5 to record 2 and area 3 to record 3, both of which the run changes.
    t.index = kit::messageAreaIndexFile({1, 0, 3, 0, 2});
    t.tree.areas = {boardArea("ECHO1", 1, "One"), boardArea("ECHO2", 2, "Two"), boardArea("ECHO4", 4, "Four")};
    auto r = t.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, completed("RA  : Added   ECHO4 - Four\r\n"
                               "RA  : Removed GONE\r\n",
                               "RA  :   1 areas added\r\n"
                               "RA  :   2 areas updated\r\n"
                               "RA  :   1 areas removed\r\n"));
    MessageArea one = t.messages[0];
    fillCommon(one, 1, "ECHO1 - One", "The first origin line", 1, 0, 0, 0);
    MessageArea two = t.messages[1];
    fillCommon(two, 2, "ECHO2 - Two", "The first origin line", 1, 0, 0, 0);
    MessageArea four = newRecord(false);
    fillCommon(four, 4, "ECHO4 - Four", "The first origin line", 1, 0, 0, 0);
    EXPECT_EQ(t.messageFile(), kit::messageAreaFile({one, two, MessageArea {}, four}));
    // Four little-endian words: area 1 in record 1, area 2 in record 2, none for 3, area 4 in
    // record 4. The old fifth entry is gone, as the index ends at the highest number in use. The
    // length is given because the text contains zero bytes.
    EXPECT_EQ(t.indexFile(), std::string("\x01\x00\x02\x00\x00\x00\x04\x00", 8));
    EXPECT_EQ(t.tree.dir.list("c/RA"), (std::vector<std::string> {"CONFIG.RA", "MESSAGES.RA", "MESSAGES.RDX"}));
}

// Records kept by the netmail board and by KEEP hold the number a board
// area gets: one warning per clash, after the extension warning; the later
// record wins.
TEST(MessageAreaE2E, AreaNumberHeldTwiceIsWarnedAndTheLaterRecordWins) {
    RaTree t;
    t.tree.echomail.netmailBoard = 1;
    // KEEP 3 protects record 3 by its position, whatever number it holds, and the netmail board
    // does the same for record 1. Both hold 2, the number ECHO2 gets in record 2, and the run may
    // not change either to solve the clash.
    t.tree.config = dosText("KEEP 3\n[RemoteAccess]\n");
    t.messages = {numbered("NETMAIL", 11, 2), MessageArea {}, numbered("KEPT", 23, 2)};
    t.index = kit::messageAreaIndexFile({1, 3, 3});
    t.tree.areas = {boardArea("ECHO2", 2, "Two"), boardArea("ECHO5", 5, "Five")};
    auto r = t.run();
    EXPECT_EQ(r.exitCode, 0);
    // A clash is reported between a record and the one before it with the same number: 1 with 2,
    // then 2 with 3, but not 1 with 3. These warnings carry no bell, unlike the one about the
    // extension.
    const char* messages =
        "RA  : Added   ECHO2 - Two\r\n"
        "RA  : Added   ECHO5 - Five\r\n"
        "WARNING: MESSAGES.RA extended to 5 records\a\r\n"
        "WARNING: MESSAGES.RA records 1 and 2 both hold area number 2\r\n"
        "WARNING: MESSAGES.RA records 2 and 3 both hold area number 2\r\n";
    EXPECT_EQ(r.out, completed(messages, "RA  :   2 areas added\r\n"));
    EXPECT_EQ(t.log(), logOf({"RA  : Added   ECHO2 - Two", "RA  : Added   ECHO5 - Five",
                              "WARNING: MESSAGES.RA extended to 5 records",
                              "WARNING: MESSAGES.RA records 1 and 2 both hold area number 2",
                              "WARNING: MESSAGES.RA records 2 and 3 both hold area number 2", "RA  :   2 areas added"}));
    // Area 2 leads to record 3, the last of its three holders. Area 5 leads to record 5; record 4
    // is free and has no entry.
    EXPECT_EQ(t.indexFile(), kit::messageAreaIndexFile({0, 3, 0, 0, 5}));
}

// A run that fails while writing changes neither MESSAGES.RA nor MESSAGES.RDX.
TEST(MessageAreaE2E, FailedWriteLeavesMessagesAndIndexUntouched) {
    // Blocking either file must protect both. If one were replaced before the other was known to
    // be available, the index would no longer fit the records.
    for (const char* held : {"MESSAGES.RA", "MESSAGES.RDX"}) {
        SCOPED_TRACE(held);
        RaTree t;
        t.tree.config = dosText("[RemoteAccess]\n");
        t.messages = {numbered("GONE", 11, 1), MessageArea {}};
        t.index = kit::messageAreaIndexFile({1});
        t.tree.areas = {boardArea("ECHO2", 2, "Two")};
        t.write();
        // Another program has the file open; the run wants it to itself.
        auto other = platform::makeSystemEnv();
        auto file = other->open(t.tree.c(std::string("RA\\") + held), platform::Access::Read,
                                platform::Share::DenyNone);
        // The handle lives until the end of the loop body, so the file stays held during the whole
        // run.
        ASSERT_TRUE(file);
        auto r = t.tree.runAsIs();
        EXPECT_EQ(r.exitCode, 255);
        // The added area is reported before the files are opened for writing, so that line does
        // not mean that anything was saved. The error follows at once, without a line for the
        // removed area and without totals.
        EXPECT_EQ(r.out, kBanner + "RA  : Added   ECHO2 - Two\r\nUnable to open '" + held + "' : Access denied\r\n");
        EXPECT_EQ(t.messageFile(), kit::messageAreaFile(t.messages));
        EXPECT_EQ(t.indexFile(), *t.index);
        // The directory must hold no leftover file from the attempt.
        EXPECT_EQ(t.tree.dir.list("c/RA"), (std::vector<std::string> {"CONFIG.RA", "MESSAGES.RA", "MESSAGES.RDX"}));
    }
}

// ---- RemoteAccess 2.x: JAM areas, boards found by area number ----

// A Hudson area in use: patterned body, bit 7 clear, the area number given.
MessageArea hudson(const std::string& name, std::uint8_t seed, std::uint16_t areaNumber) {
    MessageArea r = numbered(name, seed, areaNumber);
    // The pattern may have set bit 7, which would turn the record into a JAM area from revision
    // 0x0200 on.
    r.setMsgAttributes(r.msgAttributes() & 0x7F);
    return r;
}

// A JAM area: patterned body, bit 7 set, its base path after the age.
MessageArea jam(const std::string& name, std::uint8_t seed, std::uint16_t areaNumber) {
    MessageArea r = numbered(name, seed, areaNumber);
    r.setMsgAttributes(r.msgAttributes() | 0x80);
    // The path differs from area to area, so a record swapped with another or rebuilt from
    // defaults would not compare equal.
    r.setJamPath("C:\\JAM\\" + name.substr(0, 8));
    return r;
}

// What a record of the table holds after the run.
struct After {
    // Same keeps a record's bytes, Empty is all zero, Filled is an old record with the common
    // fields set, New is a zeroed record with defaults and the common fields, and Unnumbered is an
    // old record with only its number cleared.
    enum Kind { Same, Empty, Filled, New, Unnumbered } kind;
    int from = 0;  // Same, Filled, Unnumbered: the record (1-based) before the run
    // Used by Filled and New alone: the board goes into the area number word, and the name is the
    // full text with the comment.
    std::uint16_t board = 0;
    std::string name;
};
After same(int record) { return {After::Same, record, 0, ""}; }
After empty() { return {After::Empty, 0, 0, ""}; }
After filled(int record, std::uint16_t board, const std::string& name) { return {After::Filled, record, board, name}; }
After added(std::uint16_t board, const std::string& name) { return {After::New, 0, board, name}; }
// A free record as it was, but with area number 0.
After unnumbered(int record) { return {After::Unnumbered, record, 0, ""}; }

// The records after a run: `records` grown to `count`, each named position
// as `after` says, every other one as it was.
std::vector<MessageArea> recordsAfter(const std::vector<MessageArea>& records,
                                      const std::vector<std::pair<int, After>>& after, std::size_t count) {
    // Builds the expected file from the table of a case. The fills here assume an area without
    // links, with the first address and origin line and no limits, so a case with another kind of
    // area needs its own expectation.
    std::vector<MessageArea> expected = records;
    // Records added at the end are zeroed, thus free, until an entry of the list names them.
    expected.resize(count);
    for (const auto& [position, a] : after) {
        MessageArea& e = expected[static_cast<std::size_t>(position) - 1];
        switch (a.kind) {
            // Read from the records before the run and not from the result being built, so the
            // order of the entries makes no difference.
            case After::Same: e = records[static_cast<std::size_t>(a.from) - 1]; break;
            case After::Empty: e = MessageArea {}; break;
            case After::Filled:
                e = records[static_cast<std::size_t>(a.from) - 1];
                fillCommon(e, a.board, a.name, "The first origin line", 1, 0, 0, 0);
                break;
            case After::New:
                e = newRecord(false);
                fillCommon(e, a.board, a.name, "The first origin line", 1, 0, 0, 0);
                break;
            case After::Unnumbered:
                e = records[static_cast<std::size_t>(a.from) - 1];
                e.setAreaNumber(0);
                break;
        }
    }
    return expected;
}

// Records 1..count free, with the given ones set (1-based positions).
std::vector<MessageArea> recordsOf(std::size_t count, const std::vector<std::pair<int, MessageArea>>& set) {
    // Positions not given are zeroed records, which count as free and hold area number 0.
    std::vector<MessageArea> records(count);
    for (const auto& [position, record] : set) records[static_cast<std::size_t>(position) - 1] = record;
    return records;
}

// Whole runs over 2.x files: which record each board takes, what is kept
// byte for byte, what is emptied, and the index rebuilt from the result.
TEST(MessageAreaE2E, RemoteAccess2FilesByRevision) {
    struct Case {
        const char* what;
        std::uint16_t revision;
        std::string lines;  // before [RemoteAccess]
        std::vector<MessageArea> records;
        std::vector<AreaFields> areas;
        std::string messages;
        std::string statistics;
        std::vector<std::pair<int, After>> after;  // positions not named are free records left as they were
        std::size_t recordCount;
        // The record for each area number, starting with area 1; 0 where no record holds the
        // number.
        std::vector<std::uint16_t> index;
    };
    // The revision decides how a record is found. Up to 0x020F board n is record n, and from
    // 0x0210 on it is the record that holds area number n. Bit 7 marks a JAM area from 0x0200 on;
    // at 0x01FF the same bit means nothing, so that record is taken over and the bit is cleared.
    const Case cases[] = {
        {"0x0200: a board falls on a JAM record at its position; JAM records beyond 255 stay",
         0x0200, "",
         recordsOf(260, {{1, hudson("OLD ONE", 11, 1)}, {2, jam("JAM TWO", 23, 2)}, {3, hudson("GONE", 41, 3)},
                         {260, jam("JAM FAR", 31, 999)}}),
         {boardArea("ECHO1", 1, "One"), boardArea("ECHO2", 2, "Two")},
         "WARNING: Board 2 (ECHO2) left out, record 2 holds JAM area JAM TWO\a\r\n"
         "RA  : Removed GONE\r\n",
         "RA  :   1 areas updated\r\nRA  :   1 areas removed\r\n",
         {{1, filled(1, 1, "ECHO1 - One")}, {2, same(2)}, {3, empty()}, {260, same(260)}},
         260,
         [] {
             // The JAM area in record 260 holds number 999, so the index needs 999 entries
             // although the file has 260 records. Area 3 has no entry, since its record was
             // emptied, while the JAM area in record 2 keeps its own.
             std::vector<std::uint16_t> index(999);
             index[0] = 1;
             index[1] = 2;
             index[998] = 260;
             return index;
         }()},
        {"0x01FF: bit 7 is no JAM mark; the record is taken over by position", 0x01FF, "",
         recordsOf(1, {{1, jam("ONCE JAM", 11, 5)}}), {boardArea("ECHO1", 1, "One")}, "",
         "RA  :   1 areas updated\r\n", {{1, filled(1, 1, "ECHO1 - One")}}, 1, {1}},
        {"0x0210: board 5 is the record holding area 5; record 5 holding area 12 is removed", 0x0210, "",
         recordsOf(5, {{1, hudson("AREA FIVE", 11, 5)}, {5, hudson("SYSOP ONLY", 23, 12)}}),
         {boardArea("ECHO5", 5, "Five")}, "RA  : Removed SYSOP ONLY\r\n",
         "RA  :   1 areas updated\r\nRA  :   1 areas removed\r\n", {{1, filled(1, 5, "ECHO5 - Five")}, {5, empty()}},
         5, {0, 0, 0, 0, 1}},
        {"0x0250: boards without a record take a free position, the first free record, the end", 0x0250,
         "KEEP 7\n",
         recordsOf(4, {{1, hudson("AREA TWO", 11, 2)}, {2, hudson("AREA SEVEN", 23, 7)}, {4, jam("JAM FOUR", 41, 40)}}),
         {boardArea("ECHO1", 1, "One"), boardArea("ECHO2", 2, "Two"), boardArea("ECHO4", 4, "Four"),
          boardArea("ECHO6", 6, "Six")},
         "RA  : Added   ECHO1 - One\r\n"
         "RA  : Added   ECHO4 - Four\r\n"
         "RA  : Added   ECHO6 - Six\r\n"
         "WARNING: MESSAGES.RA extended to 6 records\a\r\n",
         "RA  :   3 areas added\r\nRA  :   1 areas updated\r\n",
         {{1, filled(1, 2, "ECHO2 - Two")}, {2, same(2)}, {3, added(1, "ECHO1 - One")}, {4, same(4)},
          {5, added(4, "ECHO4 - Four")}, {6, added(6, "ECHO6 - Six")}},
         6,
         [] {
             // Area 2 is in record 1, so board 1 cannot have that position and takes record 3, the
             // first free one. Board 4 finds a JAM area at its position and no free record left,
             // and goes to the end as record 5; board 6 becomes record 6. Record 2 stays because
             // KEEP 7 means its number, not its position.
             std::vector<std::uint16_t> index(40);
             index[0] = 3;
             index[1] = 1;
             index[3] = 5;
             index[5] = 6;
             index[6] = 2;
             index[39] = 4;
             return index;
         }()},
        {"0x0250: a board falls on the JAM area holding its number; KEEP 300 keeps area 300; a second record "
         "holding a number and one holding 0 are emptied",
         0x0250, "KEEP 300\n",
         recordsOf(300, {{1, hudson("AREA 300", 11, 300)}, {2, hudson("FIRST THREE", 23, 3)},
                         {3, hudson("SECOND THREE", 31, 3)}, {4, hudson("NUMBER ZERO", 41, 0)},
                         {44, hudson("AREA 44", 51, 44)}, {256, jam("JAM NINE", 61, 9)}}),
         {boardArea("ECHO3", 3, "Three"), boardArea("ECHO9", 9, "Nine")},
         "WARNING: Board 9 (ECHO9) left out, record 256 holds JAM area JAM NINE\a\r\n"
         "RA  : Removed SECOND THREE\r\n"
         "RA  : Removed NUMBER ZERO\r\n"
         "RA  : Removed AREA 44\r\n",
         "RA  :   1 areas updated\r\nRA  :   3 areas removed\r\n",
         {{1, same(1)}, {2, filled(2, 3, "ECHO3 - Three")}, {3, empty()}, {4, empty()}, {44, empty()}, {256, same(256)}},
         300,
         [] {
             // KEEP 300 keeps the record holding 300 and must not be cut to 8 bits, which would
             // give 300 - 256 = 44 and save AREA 44 instead. Board 3 takes record 2, the first of
             // two holders, and the second is emptied.
             std::vector<std::uint16_t> index(300);
             index[2] = 2;
             index[8] = 256;
             index[299] = 1;
             return index;
         }()},
        {"0x0200: KEEP 300 is warned and keeps board 44 by position", 0x0200, "KEEP 300\n",
         recordsOf(44, {{1, hudson("AREA 300", 11, 300)}, {44, hudson("AREA 44", 51, 44)}}),
         {boardArea("ECHO1", 1, "One")}, "WARNING: KEEP 300 is taken as board 44\a\r\n",
         "RA  :   1 areas updated\r\n", {{1, filled(1, 1, "ECHO1 - One")}, {44, same(44)}}, 44,
         [] {
             // Below 0x0210 a KEEP number is a board of 8 bits, so 300 becomes 44 and record 44
             // stays. Record 1 held 300, but board 1 takes it over and renumbers it, so the index
             // ends at 44.
             std::vector<std::uint16_t> index(44);
             index[0] = 1;
             index[43] = 44;
             return index;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RaTree t;
        t.bbs.revision = c.revision;
        t.tree.config = dosText(c.lines + "[RemoteAccess]\n");
        t.messages = c.records;
        t.index = "";  // a BBS with an index: rebuilt from the result
        t.tree.areas = c.areas;
        auto r = t.run();
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, completed(c.messages, c.statistics));

        EXPECT_EQ(t.messageFile(), kit::messageAreaFile(recordsAfter(c.records, c.after, c.recordCount)));
        EXPECT_EQ(t.indexFile(), kit::messageAreaIndexFile(c.index));
    }
}

// A free record (name length 0) with a patterned body whose area number
// word still holds `areaNumber`, as a BBS's editor leaves it.
MessageArea staleFree(std::uint8_t seed, std::uint16_t areaNumber) {
    MessageArea r = patternedArea("", seed);
    r.setAreaNumber(areaNumber);
    return r;
}

// 2.x bases as their readers see them after a run. From 2.10 on the BBS
// finds area n through MESSAGES.RDX or, without one, by scanning for the
// first record holding n: no free record may hold a number then. From 2.00
// to 2.0F record n is board n, and MESSAGES.RDX leads n there; a number no
// record holds at its own position goes to the later of its records.
TEST(MessageAreaE2E, RemoteAccess2FreeRecordsAndTwinsAsTheirReadersSeeThem) {
    struct Case {
        const char* what;
        std::uint16_t revision;
        std::string lines;  // before [RemoteAccess]
        // Whether the BBS has a MESSAGES.RDX before the run. One that exists is rebuilt; where
        // there is none, none may appear.
        bool withIndex;
        std::vector<MessageArea> records;
        std::vector<AreaFields> areas;
        std::string messages;
        std::string statistics;
        std::vector<std::pair<int, After>> after;  // positions not named stay as they were
        std::vector<std::uint16_t> index;          // with an index
    };
    // The stale words are placed where they do harm: free record 1 holds 3 ahead of the real area
    // 3 in record 4, and free record 3 holds 5 ahead of area 5 in record 6. A scan for the first
    // match would stop at the free record. Record 7 holds a number that no area has.
    const std::vector<MessageArea> numberedBase {
        staleFree(51, 3),  hudson("AREA TWO", 11, 2), staleFree(77, 5),        hudson("AREA THREE", 23, 3),
        hudson("GONE", 31, 7), hudson("AREA FIVE", 41, 5), staleFree(61, 9)};
    const std::vector<AreaFields> numberedAreas {boardArea("ECHO2", 2, "Two"), boardArea("ECHO3", 3, "Three"),
                                                 boardArea("ECHO5", 5, "Five")};
    // Free records lose their number and keep all other bytes, whereas the record of the removed
    // area becomes all zero.
    const std::vector<std::pair<int, After>> numberedAfter {
        {1, unnumbered(1)},                  {2, filled(2, 2, "ECHO2 - Two")}, {3, unnumbered(3)},
        {4, filled(4, 3, "ECHO3 - Three")}, {5, empty()},                      {6, filled(6, 5, "ECHO5 - Five")},
        {7, unnumbered(7)}};
    // Number 2 is held by board 2 at its own position, by a free record and by a JAM area further
    // on. Number 40 is held by two JAM areas, and the file has no record 40. These are the two
    // cases in which the index has to choose.
    const std::vector<MessageArea> positionalBase {hudson("OLD ONE", 11, 1), hudson("OLD TWO", 23, 2),
                                                   jam("JAM LOW", 31, 40),   staleFree(41, 2),
                                                   jam("JAM TWIN", 51, 2),   jam("JAM HIGH", 61, 40)};
    const std::vector<std::pair<int, After>> positionalAfter {{1, filled(1, 1, "ECHO1 - One")},
                                                              {2, filled(2, 2, "ECHO2 - Two")}};
    std::vector<std::uint16_t> positionalIndex(40);
    positionalIndex[0] = 1;
    positionalIndex[1] = 2;  // the record at its position, not the JAM twin at 5
    positionalIndex[39] = 6;  // no record 40: the later of records 3 and 6
    const Case cases[] = {
        {"0x0250 with an index: free records before and between the areas and the record emptied hold 0",
         0x0250, "", true, numberedBase, numberedAreas, "RA  : Removed GONE\r\n",
         "RA  :   3 areas updated\r\nRA  :   1 areas removed\r\n", numberedAfter, {0, 2, 4, 0, 6}},
        {"0x0210 without an index: the same records; none is made", 0x0210, "", false, numberedBase, numberedAreas,
         "RA  : Removed GONE\r\n", "RA  :   3 areas updated\r\nRA  :   1 areas removed\r\n", numberedAfter, {}},
        {"0x0250: JAM twins on one number, the later indexed and warned about; a free record between holds 0",
         0x0250, "", true,
         {jam("JAM A", 11, 9), staleFree(23, 9), jam("JAM B", 31, 9), hudson("AREA FOUR", 41, 4)},
         {boardArea("ECHO4", 4, "Four")}, "WARNING: MESSAGES.RA records 1 and 3 both hold area number 9\r\n",
         "RA  :   1 areas updated\r\n", {{2, unnumbered(2)}, {4, filled(4, 4, "ECHO4 - Four")}},
         {0, 0, 0, 4, 0, 0, 0, 0, 3}},
        {"0x0200 with an index: board 2 at its position over a JAM twin; free records keep their words", 0x0200, "",
         true, positionalBase, {boardArea("ECHO1", 1, "One"), boardArea("ECHO2", 2, "Two")},
         "WARNING: MESSAGES.RA records 2 and 5 both hold area number 2\r\n"
         "WARNING: MESSAGES.RA records 3 and 6 both hold area number 40\r\n",
         "RA  :   2 areas updated\r\n", positionalAfter, positionalIndex},
        {"0x020F without an index: the same records, no warning", 0x020F, "", false, positionalBase,
         {boardArea("ECHO1", 1, "One"), boardArea("ECHO2", 2, "Two")}, "", "RA  :   2 areas updated\r\n",
         positionalAfter, {}},
        {"0x0120, unchanged: free records keep their words, the later record is indexed", 0x0120, "KEEP 4\n", true,
         {hudson("OLD ONE", 11, 1), hudson("OLD TWO", 23, 2), staleFree(31, 1), hudson("KEPT", 41, 2)},
         {boardArea("ECHO1", 1, "One"), boardArea("ECHO2", 2, "Two")},
         "WARNING: MESSAGES.RA records 2 and 4 both hold area number 2\r\n", "RA  :   2 areas updated\r\n",
         {{1, filled(1, 1, "ECHO1 - One")}, {2, filled(2, 2, "ECHO2 - Two")}}, {1, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RaTree t;
        t.bbs.revision = c.revision;
        t.tree.config = dosText(c.lines + "[RemoteAccess]\n");
        t.messages = c.records;
        // Six entries that do not fit any of the files, so an index left as it was, or merely
        // extended, would be noticed.
        if (c.withIndex) t.index = kit::messageAreaIndexFile({1, 2, 3, 4, 5, 6});  // stale
        t.tree.areas = c.areas;
        auto r = t.run();
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, completed(c.messages, c.statistics));
        std::vector<std::string> logged;  // every line of the console between banner and end
        const std::string all = c.messages + c.statistics;
        // Cuts the expected console text at each line break. None of the texts in this table holds
        // a bell, so the pieces can be compared with the log as they are.
        for (std::size_t from = 0, to; (to = all.find("\r\n", from)) != std::string::npos; from = to + 2)
            logged.push_back(all.substr(from, to - from));
        EXPECT_EQ(t.log(), logOf(logged));
        EXPECT_EQ(t.messageFile(), kit::messageAreaFile(recordsAfter(c.records, c.after, c.records.size())));
        if (c.withIndex)
            EXPECT_EQ(t.indexFile(), kit::messageAreaIndexFile(c.index));
        else
            EXPECT_FALSE(std::filesystem::exists(t.tree.c("RA\\MESSAGES.RDX")));

        // A 1.x BBS keeps no index: the classic rule stays as it was.
        if (c.revision < 0x0200) continue;
        // Read back as the BBS reads: every board of the run is found under
        // its own name, by the index and by scanning for its number (2.10
        // on) or by its position (below); every index entry names a record
        // in use that holds its number.
        const auto after = kit::messageAreasOf(t.messageFile());
        const bool numberedLayout = c.revision >= 0x0210;
        const std::optional<std::string> indexBytes =
            c.withIndex ? std::optional<std::string>(t.indexFile()) : std::nullopt;
        // Returns the record number that the index gives for area n, or 0 when there is no index
        // or it ends before n. n must be at least 1, as it is for every caller here.
        auto indexed = [&indexBytes](std::uint16_t n) -> std::size_t {
            const std::size_t at = (std::size_t {n} - 1) * 2;
            if (!indexBytes || indexBytes->size() < at + 2) return 0;
            // The low byte comes first. Both bytes are made unsigned before they are joined,
            // because a plain char of 0x80 or more may be negative and would fill the upper bits.
            return static_cast<std::uint8_t>((*indexBytes)[at]) |
                   static_cast<std::size_t>(static_cast<std::uint8_t>((*indexBytes)[at + 1])) << 8;
        };
        for (const auto& a : c.areas) {
            SCOPED_TRACE("board " + std::to_string(a.board));
            const std::string name = a.name + " - " + a.comment;
            if (numberedLayout) {
                // Takes the first record with the number, free or not, just as a scanning reader
                // does. A number left in a free record ahead of the area would be found here and
                // fail on the name.
                auto scanned = std::find_if(after.begin(), after.end(),
                                            [&a](const MessageArea& m) { return m.areaNumber() == a.board; });
                ASSERT_NE(scanned, after.end());
                EXPECT_EQ(scanned->name(), name);
            } else {
                EXPECT_EQ(after.at(a.board - 1u).name(), name);
            }
            if (c.withIndex) {
                const std::size_t record = indexed(a.board);
                ASSERT_GE(record, 1u);
                EXPECT_EQ(after.at(record - 1).name(), name);
            }
        }
        for (std::size_t n = 1; indexBytes && n <= indexBytes->size() / 2; ++n) {
            // Follows each entry back to its record, which catches entries for areas that were
            // emptied or renumbered, something the check by board above cannot see.
            const std::size_t record = indexed(static_cast<std::uint16_t>(n));
            if (record == 0) continue;
            EXPECT_FALSE(after.at(record - 1).isFree()) << "area " << n;
            EXPECT_EQ(after.at(record - 1).areaNumber(), n);
        }
        // Limited to the revisions whose readers go by number. Below 0x0210 the expected records
        // keep the old words in their free records.
        if (numberedLayout)
            for (std::size_t i = 0; i < after.size(); ++i)
                if (after[i].isFree()) {
                    EXPECT_EQ(after[i].areaNumber(), 0) << "record " << i + 1;
                }
    }
}

// A board on a JAM area that the settings skip anyway draws no warning; the
// JAM area stays as it was either way.
TEST(MessageAreaE2E, SkippedBoardOnAJamAreaIsNotWarnedAbout) {
    RaTree t;
    t.bbs.revision = 0x0250;
    t.tree.config = dosText("[RemoteAccess]\nAREA ECHO2 SKIP\n");
    // Revision 0x0250 goes by number, so board 2 falls on record 1 and board 3 on record 2; the
    // warning therefore names record 2 for board 3.
    t.messages = {jam("JAM TWO", 23, 2), jam("JAM THREE", 31, 3)};
    t.tree.areas = {boardArea("ECHO2", 2, "Two"), boardArea("ECHO3", 3, "Three")};
    auto r = t.run();
    EXPECT_EQ(r.exitCode, 0);
    // Nothing is written for either board, so there are no totals.
    EXPECT_EQ(r.out, completed("WARNING: Board 3 (ECHO3) left out, record 2 holds JAM area JAM THREE\a\r\n", ""));
    EXPECT_EQ(t.log(), logOf({"WARNING: Board 3 (ECHO3) left out, record 2 holds JAM area JAM THREE"}));
    EXPECT_EQ(t.messageFile(), kit::messageAreaFile(t.messages));
}

// Seeded random 2.x bases (0x0210 and 0x0250): shuffled records holding
// distinct area numbers, JAM areas sprinkled, KEEP lines, boards given
// twice. After the run no two records in use hold one number, every board
// that reaches the file is in exactly one record under its own name, a board
// on a JAM area is left out with its warning, JAM records and KEEP records
// are byte for byte what they were, areas nobody claims are emptied, and
// MESSAGES.RDX indexes the records as written.
TEST(MessageAreaE2E, RemoteAccess2RandomBasesKeepOneRecordPerArea) {
    // The fixed seed gives the same rounds each time with one standard library, so a failing round
    // can be repeated. The shuffle may use the generator differently in another library, and the
    // bases then differ.
    std::mt19937 random(2110);
    // Gives a number from 0 to n - 1; n must be positive.
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RaTree t;
        // Odd rounds use 2.50. The rounds that may have up to 280 records are odd ones, so the
        // long files are tested with that revision.
        t.bbs.revision = round % 2 ? 0x0250 : 0x0210;

        // Distinct area numbers, shuffled over the records; some records free.
        const std::size_t count = static_cast<std::size_t>(1 + below(round % 4 == 3 ? 280 : 40));
        // 400 numbers are enough for the largest file, 280 records, so no number is dealt twice.
        // Numbers above 200 cannot be claimed by a board of this test.
        std::vector<std::uint16_t> numbers(400);
        for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<std::uint16_t>(i + 1);
        std::shuffle(numbers.begin(), numbers.end(), random);
        std::vector<MessageArea> records(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Of ten outcomes, 0 and 1 make a free record, 2 and 3 a JAM area, and the other six a
            // Hudson area in use.
            const int roll = below(10);
            const std::string name = "OLD " + std::to_string(i + 1);
            const auto seed = static_cast<std::uint8_t>(below(256));
            if (roll < 2) {
                records[i] = patternedArea("", seed);  // free, with a stale word
                records[i].setAreaNumber(numbers[i]);
            } else if (roll < 4) {
                records[i] = jam("JAM " + std::to_string(i + 1), seed, numbers[i]);
            } else {
                records[i] = hudson(name, seed, numbers[i]);
            }
        }
        t.messages = records;
        // About half of the rounds have an index, which is stale.
        if (below(2)) t.index = kit::messageAreaIndexFile({1, 2, 3});

        // Boards 1..200, some given twice; KEEP lines on numbers in the file.
        std::map<std::uint16_t, std::string> lastName;  // board -> name of its last area in index order
        std::set<std::string> names;
        for (int i = 0, n = 1 + below(30); i < n; ++i) {
            const auto board = static_cast<std::uint8_t>(1 + below(200));
            std::string name = "ECHO" + std::to_string(i);
            names.insert(name);
            t.tree.areas.push_back(boardArea(name, board, "Area " + std::to_string(i)));
        }
        // Sorted as text, so ECHO10 comes before ECHO2. The run handles areas in this order, and
        // the model must do the same to know which of two areas on one board is the last.
        std::sort(t.tree.areas.begin(), t.tree.areas.end(),
                  [](const AreaFields& a, const AreaFields& b) { return a.name < b.name; });
        // A later area on the same board replaces the earlier entry, just as its fill replaces the
        // earlier name in the record.
        for (const auto& a : t.tree.areas) lastName[a.board] = a.name + " - " + a.comment;
        std::set<std::uint16_t> kept;
        std::string lines;
        for (int i = 0, n = below(4); i < n; ++i) {
            // The number may belong to a free record or a JAM area, or be drawn twice; the checks
            // below allow for all three.
            const std::uint16_t k = numbers[static_cast<std::size_t>(below(static_cast<int>(count)))];
            kept.insert(k);
            lines += "KEEP " + std::to_string(k) + "\n";
        }
        t.tree.config = dosText(lines + "[RemoteAccess]\n");

        auto r = t.run();
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const auto after = kit::messageAreasOf(t.messageFile());
        ASSERT_GE(after.size(), count);

        std::map<std::uint16_t, std::size_t> jamOf;  // area number -> JAM record
        // Taken from the records before the run, as these are the areas that no board may take
        // over.
        for (std::size_t i = 0; i < count; ++i)
            if (records[i].isJam()) jamOf[records[i].areaNumber()] = i;
        std::map<std::uint16_t, std::vector<std::size_t>> holders;
        // Free records are left out: a number in one of them is no second holder of an area.
        for (std::size_t i = 0; i < after.size(); ++i)
            if (!after[i].isFree()) holders[after[i].areaNumber()].push_back(i);
        for (const auto& [number, at] : holders) EXPECT_EQ(at.size(), 1u) << "area number " << number;

        for (const auto& [board, name] : lastName) {
            SCOPED_TRACE("board " + std::to_string(board));
            if (auto j = jamOf.find(board); j != jamOf.end()) {
                const std::string warning = "left out, record " + std::to_string(j->second + 1) + " holds JAM area";
                EXPECT_NE(r.out.find("WARNING: Board " + std::to_string(board) + " ("), std::string::npos);
                EXPECT_NE(r.out.find(warning), std::string::npos);
                // The board has no record of its own in this case, so the checks on its name do
                // not apply.
                continue;
            }
            ASSERT_EQ(holders[board].size(), 1u);
            const std::size_t at = holders[board][0];
            EXPECT_EQ(after[at].name(), name);
            // A board whose area the file held stays in that record.
            for (std::size_t i = 0; i < count; ++i) {
                if (!records[i].isFree() && records[i].areaNumber() == board) {
                    // An area must not move while its number stays the same: the messages in the
                    // base belong to the number, and the record holds the sysop's settings for it.
                    EXPECT_EQ(at, i);
                }
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            const MessageArea& before = records[i];
            // A free record may have been taken by a new board or may have lost its stale number,
            // so its old bytes say nothing about the result.
            if (before.isFree()) continue;
            const std::uint16_t n = before.areaNumber();
            // KEEP protects a record only as long as no board claims its number; if one does, the
            // record is filled like any other and was checked above. A JAM area is kept in either
            // case.
            if (before.isJam() || (kept.count(n) && !lastName.count(n))) {
                EXPECT_EQ(after[i].bytes, before.bytes) << "record " << i + 1;
            } else if (!lastName.count(n)) {
                // Not just a name of length 0 but zeros throughout, unlike a free record that was
                // there before.
                EXPECT_TRUE(after[i].isFree() && after[i].bytes == MessageArea {}.bytes) << "record " << i + 1;
            }
        }
        if (t.index) {
            std::vector<std::uint16_t> index;
            for (std::size_t i = 0; i < after.size(); ++i) {
                // Neither a free record nor area number 0 has an entry, and 0 would also make the
                // subtraction below point before the first one.
                if (after[i].isFree() || after[i].areaNumber() == 0) continue;
                // Grows to the highest number in use, with zeros for the numbers in between, so
                // the expected index ends where the program's has to end.
                if (index.size() < after[i].areaNumber()) index.resize(after[i].areaNumber());
                index[after[i].areaNumber() - 1u] = static_cast<std::uint16_t>(i + 1);
            }
            EXPECT_EQ(t.indexFile(), kit::messageAreaIndexFile(index));
        }
    }
}

}  // namespace
}  // namespace zalvex
