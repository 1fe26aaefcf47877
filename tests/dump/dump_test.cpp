// zalvex-dump run as a process over files built with the test kit: every
// file type in text and JSON, a damaged file of each kind, and the
// difference of two versions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "kit/bbs_files.h"
#include "kit/e2e_helpers.h"
#include "kit/folder_files.h"
#include "kit/kit.h"
#include "kit/mail_tree.h"
#include "kit/system_files.h"
#include "support/bytes.h"
#include "tosser/dbx_index.h"

namespace zalvex {
namespace {

using nlohmann::json;
using tosser::NetAddress;

// Starts the built program as a process of its own and returns its exit code and both outputs. The
// tests count on 0 for a file shown without damage or two equal versions, 1 for versions that
// differ, and 2 for damage or a refusal.
kit::RunResult dump(const std::vector<std::string>& args) {
    kit::RunOptions options;
    options.program = ZALVEX_DUMP_BINARY;
    options.args = args;
    return kit::run(options);
}

// args is a copy because --json is put in front. A wrong exit code is noted and the output still
// parsed; text that is not JSON makes the parser throw, which gtest reports as a failure. Callers
// with a damaged file pass 2, since the JSON must be whole then too.
json dumpJson(std::vector<std::string> args, int wantedExit = 0) {
    args.insert(args.begin(), "--json");
    auto r = dump(args);
    EXPECT_EQ(r.exitCode, wantedExit) << r.out << r.err;
    return json::parse(r.out);
}

// Matches whole lines only. The line feed put in front of the output lets its first line match
// like the others, and the one behind the line keeps a longer line from matching by its beginning.
bool hasLine(const std::string& out, const std::string& line) {
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

std::string bytesOf(const std::vector<std::uint8_t>& v) { return kit::toString(v); }

// One file of every kind in a temporary directory.
struct Files {
    kit::TempDir dir;
    // Kept after the files are written, since tests take record offsets, block offsets and the
    // number of levels from it instead of fixed numbers.
    kit::AreaDatabaseBytes db;

    // Many tests look for these values by their text. SetupVersionsDifferFieldByField repeats the
    // setup fields with one point number changed, so a new value here has to be added there too.
    Files() {
        kit::SetupFields setup;
        setup.systemPath = "C:\\FD\\";
        setup.mailerLogFile = "C:\\FD\\FD.LOG";
        setup.addresses[0] = {2, 280, 1, 0};
        setup.addresses[1] = {2, 280, 2, 7};
        setup.originLines[0] = "The first origin line";
        // With the first and the last of the 20 lines set, a table read one entry short or shifted
        // shows up.
        setup.originLines[19] = "The last origin line";
        dir.write("SETUP.FD", kit::buildMailerSetup(setup));

        kit::EchomailFields echomail;
        // The top bit has a name in the dump, boardAreas; bit 0 has none and must turn up under
        // "other".
        echomail.options = 0x80000001;
        echomail.netmailPath = "C:\\FD\\NETMAIL\\";
        echomail.logFile = "C:\\FD\\ECHO.LOG";
        echomail.netmailBoard = 9;
        dir.write("ECHOMAIL.RV", kit::buildEchomailConfig(echomail));

        // Seven areas, two keys a block: a tree of two levels, stored in
        // reverse, with one deleted record off the index.
        kit::AreaDatabaseOptions options;
        options.entriesPerBlock = 2;
        options.order = kit::StorageOrder::Reversed;
        options.freeRecords = {kit::makeArea(kit::boardArea("OLD.GONE", 12, "Removed"))};
        db = kit::buildAreaDatabase(areas(), options);
        kit::writeAreaDatabase(dir, "", db);

        // 0x100 is a bit for which the dump has no name, so that the output for such bits is
        // covered as well.
        dir.write(
            "FOLDER.FD",
            kit::folderFile({
                kit::boardFolder(3, "Charlie board",
                                 kit::folder::Export | kit::folder::BoardFolder | kit::folder::EchoFolder | 0x100),
                kit::directoryFolder("C:\\FD\\NETMAIL\\", "Netmail", kit::folder::LocalFolder),
            }));

        kit::BbsConfigFields bbs;
        bbs.revision = 0x0250;
        bbs.systemPath = "C:\\RA\\";
        bbs.addresses[0] = {2, 280, 1, 0};
        dir.write("CONFIG.RA", kit::buildBbsConfig(bbs));

        dir.write("MESSAGES.RA", kit::messageAreaFile(messages()));
        // The word at position n, counted from 1, gives the record of area n: area 1 lies in
        // record 1, area 2 has none, area 3 lies in record 3.
        dir.write("MESSAGES.RDX", rdx({1, 0, 3}));
    }

    // ALPHA to GOLF on boards 1 to 7; BRAVO has two links, CHARLIE passes
    // through.
    static std::vector<tosser::AreaRecord> areas() {
        std::vector<tosser::AreaRecord> out;
        const char* names[] = {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO", "FOXTROT", "GOLF"};
        for (int i = 0; i < 7; ++i) {
            auto a = kit::boardArea(names[i], static_cast<std::uint8_t>(i + 1), std::string("About ") + names[i]);
            // Two links, so that the comparison of two versions can take one away.
            if (i == 1) a.links = {{2, 280, 9, 0}, {2, 280, 10, 1}};
            if (i == 2) a.flags = tosser::AreaRecord::kPassthru;
            a.maxMsgs = 100;
            a.maxDays = 30;
            out.push_back(kit::makeArea(a));
        }
        return out;
    }

    // Board 1 echomail, board 2 free, board 3 local.
    static std::vector<kit::MessageArea> messages() {
        // Levels, limits and groups mostly get different numbers, so that two fields mixed up in
        // the dump would show.
        kit::MessageArea echo;
        echo.setAreaNumber(1);
        echo.setName("Echo area");
        echo.setAreaType(kit::MessageArea::kEchomail);
        // Shown as "public". The local area below leaves this field alone and comes out as
        // "private+public".
        echo.setMsgKinds(2);
        echo.setMsgAttributes(kit::MessageArea::kEchoInfo | kit::MessageArea::kCombined);
        echo.setDayLimit(30);
        echo.setSecondDayLimit(30);
        echo.setMsgLimit(200);
        echo.setRead({10, {1, 0, 0, 0}, {}});
        echo.setWrite({20, {}, {}});
        echo.setSysop({100, {}, {}});
        echo.setOriginLine("An origin");
        echo.setGroup(2);
        echo.setAltGroup(0, 3);
        kit::MessageArea local;
        local.setAreaNumber(3);
        local.setName("Local area");
        local.setMsgAttributes2(kit::MessageArea::kAllGroups);
        // The record in the middle is left as built, with area number 0, and is the free one. Its
        // place matters: tests count on the local area being record 3.
        return {echo, kit::MessageArea {}, local};
    }

    // Packs 16-bit words with the low byte first, so 3 becomes the bytes 03 00. It is static so
    // that tests can build faulty indexes without a set of files.
    static std::string rdx(const std::vector<std::uint16_t>& words) {
        std::string s;
        for (auto w : words) {
            s += static_cast<char>(w & 0xFF);
            s += static_cast<char>(w >> 8);
        }
        return s;
    }

    std::string operator/(const std::string& name) const { return dir / name; }
};

// The same file is read in both forms. JSON lists the whole tables, 11 addresses and 20 origin
// lines, although only two entries of each are set.
TEST(DumpTest, SetupShowsChecksPathsAddressesAndOriginLines) {
    Files f;
    auto r = dump({f / "SETUP.FD"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(hasLine(r.out, "fingerprint   \"JoHo\" ok")) << r.out;
    EXPECT_TRUE(hasLine(r.out, "systemPath    \"C:\\FD\\\"")) << r.out;
    EXPECT_TRUE(hasLine(r.out, "address 1     2:280/2.7")) << r.out;
    EXPECT_TRUE(hasLine(r.out, "origin 19     \"The last origin line\"")) << r.out;
    // Only the beginning of the line is compared, because the checksum depends on every byte that
    // the kit writes.
    EXPECT_NE(r.out.find("dataCrc       stored 0x"), std::string::npos);

    auto j = dumpJson({f / "SETUP.FD"});
    EXPECT_EQ(j["type"], "setup");
    EXPECT_EQ(j["checks"]["dataCrc"]["ok"], true);
    // The two values are compared with each other, so the test holds when the content of the file
    // changes.
    EXPECT_EQ(j["checks"]["recordCrc"]["stored"], j["checks"]["recordCrc"]["computed"]);
    EXPECT_EQ(j["mailerLogFile"], "C:\\FD\\FD.LOG");
    EXPECT_EQ(j["addresses"].size(), 11u);
    EXPECT_EQ(j["addresses"][0], "2:280/1.0");
    EXPECT_EQ(j["originLines"].size(), 20u);
    EXPECT_EQ(j["originLines"][0], "The first origin line");
    EXPECT_EQ(j["damaged"], false);
}

// The text names the bits that are set and collects the rest under "other". JSON gives the raw
// number and each named bit as true or false, so directoryAreas is there although it is off.
TEST(DumpTest, EchomailShowsNamedOptionBitsAndRawValue) {
    Files f;
    auto r = dump({f / "ECHOMAIL.RV"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(hasLine(r.out, "options       0x80000001 boardAreas,other 0x00000001")) << r.out;
    EXPECT_TRUE(hasLine(r.out, "netmailBoard  9")) << r.out;

    auto j = dumpJson({f / "ECHOMAIL.RV"});
    // The set of files gives no revision, so this one comes from the kit; the damage test expects
    // the same number.
    EXPECT_EQ(j["revision"]["value"], 0x0103);
    EXPECT_EQ(j["options"]["raw"], 0x80000001u);
    EXPECT_EQ(j["options"]["boardAreas"], true);
    EXPECT_EQ(j["options"]["directoryAreas"], false);
    EXPECT_EQ(j["netmailPath"], "C:\\FD\\NETMAIL\\");
    EXPECT_EQ(j["logFile"], "C:\\FD\\ECHO.LOG");
    EXPECT_EQ(j["netmailBoard"], 9);
}

// Normally the records are reached through the index, which gives key order and leaves out the
// deleted one. With --all they come as they lie in the file, deleted ones included.
TEST(DumpTest, AreasComeInKeyOrderAndWithAllInFileOrderWithDeletedRecords) {
    Files f;
    auto r = dump({f / "AREAFILE.FD"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The place of a record follows from the kit's layout, so it is looked up and not written
    // down.
    std::int32_t bravo = f.db.recordOffsets.at("BRAVO");
    EXPECT_TRUE(hasLine(r.out, "@" + std::to_string(bravo) +
                                   " \"BRAVO\" flags - board 2 group A aka 0 origin 0 maxMsgs 100 maxDays 30 links 2 "
                                   "[2:280/9.0 2:280/10.1] path \"\" comment \"About BRAVO\""))
        << r.out;
    EXPECT_NE(r.out.find("\"CHARLIE\" flags passthru "), std::string::npos);
    EXPECT_EQ(r.out.find("OLD.GONE"), std::string::npos);
    // First and last key stand for the order here; the JSON check below compares all seven names.
    EXPECT_LT(r.out.find("\"ALPHA\""), r.out.find("\"GOLF\""));

    auto j = dumpJson({f / "AREAFILE.FD"});
    EXPECT_EQ(j["order"], "index");
    ASSERT_EQ(j["records"].size(), 7u);
    std::vector<std::string> names;
    for (const auto& rec : j["records"]) names.push_back(rec["name"]);
    EXPECT_EQ(names, (std::vector<std::string> {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO", "FOXTROT", "GOLF"}));
    EXPECT_EQ(j["records"][1]["links"], json({"2:280/9.0", "2:280/10.1"}));
    EXPECT_EQ(j["records"][2]["flags"]["passthru"], true);

    // Stored in reverse: the deleted record came last in storage order
    // before the reversal, so it is first in the file.
    auto all = dumpJson({"--all", f / "AREAFILE.FD"});
    EXPECT_EQ(all["order"], "file");
    ASSERT_EQ(all["records"].size(), 8u);
    EXPECT_EQ(all["records"][0]["name"], "OLD.GONE");
    // The first record begins at offset 4. Behind it the areas follow from GOLF back to ALPHA.
    EXPECT_EQ(all["records"][0]["offset"], 4);
    EXPECT_EQ(all["records"][0]["flags"]["deleted"], true);
    // Tells a record that no key leads to from the ones the index reaches.
    EXPECT_EQ(all["records"][0]["indexed"], false);
    EXPECT_EQ(all["records"][7]["name"], "ALPHA");
    auto text = dump({"--all", f / "AREAFILE.FD"});
    EXPECT_NE(text.out.find("@4 \"OLD.GONE\" flags deleted board 12"), std::string::npos) << text.out;
}

// Block count and levels are taken from the kit's database, so the test holds for another shape of
// tree as long as it has two levels.
TEST(DumpTest, IndexShowsItsBlocksLevelsFillAndTotals) {
    Files f;
    auto r = dump({f / "AREAFILE.FDX"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(hasLine(r.out, "header levels " + std::to_string(f.db.levels) + " freeList -1")) << r.out;
    EXPECT_NE(r.out.find("totals " + std::to_string(f.db.blocks.size()) + " blocks 7 keys " +
                         std::to_string(f.db.levels) + " levels"),
              std::string::npos)
        << r.out;

    auto j = dumpJson({f / "AREAFILE.FDX"});
    ASSERT_EQ(j["blocks"].size(), f.db.blocks.size());
    // Checks the test data more than the dump: with a single level there would be no child blocks
    // to show.
    EXPECT_GE(f.db.levels, 2);
    EXPECT_EQ(j["totals"]["levels"], f.db.levels);
    EXPECT_EQ(j["totals"]["keys"], 7);
    // The root lies at the start of the file and is level 0, so levels count downwards from it.
    EXPECT_EQ(j["blocks"][0]["offset"], 0);
    EXPECT_EQ(j["blocks"][0]["level"], 0);
    for (const auto& b : j["blocks"]) {
        int used = b["used"];
        // Percent of the 1014 bytes a block can use, rounded to the nearest by adding half of 1014
        // before the division: 60 bytes used give (6000 + 507) / 1014 = 6, where plain division
        // would give 5.
        EXPECT_EQ(b["fill"], (used * 100 + 507) / 1014);
        EXPECT_EQ(b["entries"], b["keys"].size());
    }
}

// A board folder is shown by its board number, a directory folder by its path. The text numbers
// records from 1, while the JSON array starts at 0.
TEST(DumpTest, FoldersShowFlagsByNameAndOtherBits) {
    Files f;
    auto r = dump({f / "FOLDER.FD"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(hasLine(r.out,
                        "#1 board 3 title \"Charlie board\" flags export,board,echo,other 0x00000100 origin 0 "
                        "aka 0 preset 0xFFFFFFFF/0x000003FF"))
        << r.out;
    EXPECT_TRUE(hasLine(r.out,
                        "#2 path \"C:\\FD\\NETMAIL\\\" title \"Netmail\" flags local origin 0 aka 0 preset "
                        "0xFFFFFFFF/0x000003FF"))
        << r.out;

    auto j = dumpJson({f / "FOLDER.FD"});
    ASSERT_EQ(j["records"].size(), 2u);
    EXPECT_EQ(j["records"][0]["flags"]["names"], json({"export", "board", "echo"}));
    EXPECT_EQ(j["records"][0]["flags"]["otherBits"], 0x100);
    EXPECT_EQ(j["records"][0]["board"], 3);
    EXPECT_EQ(j["records"][1]["path"], "C:\\FD\\NETMAIL\\");
    // False for the directory folder, whose place is given by the path checked above.
    EXPECT_EQ(j["records"][1]["boardFolder"], false);

    // Texts are code page 437: shown and given in JSON as UTF-8.
    f.dir.write("cp/FOLDER.FD", kit::folderFile({kit::boardFolder(1, "Caf\x82 \x22x\x22")}));
    // Byte 0x82 becomes e acute, and the quotes in the title get a backslash in the text form. The
    // JSON parser has already undone its own escapes, so the next check sees plain quotes.
    EXPECT_NE(dump({f / "cp/FOLDER.FD"}).out.find("title \"Caf\u00e9 \\\"x\\\"\""), std::string::npos);
    EXPECT_EQ(dumpJson({f / "cp/FOLDER.FD"})["records"][0]["title"], "Caf\u00e9 \"x\"");
}

// 0x0250 lies above the lowest revision accepted, 0x0120, which the damage test goes below.
TEST(DumpTest, ConfigShowsRevisionPathAndAddresses) {
    Files f;
    auto r = dump({f / "CONFIG.RA"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(hasLine(r.out, "revision      0x0250 ok")) << r.out;
    EXPECT_TRUE(hasLine(r.out, "systemPath    \"C:\\RA\\\"")) << r.out;
    EXPECT_TRUE(hasLine(r.out, "address 0     2:280/1.0")) << r.out;

    auto j = dumpJson({f / "CONFIG.RA"});
    EXPECT_EQ(j["revision"]["value"], 0x0250);
    // All ten addresses are listed although only the first was set.
    EXPECT_EQ(j["addresses"].size(), 10u);
    EXPECT_EQ(j["addresses"][0], "2:280/1.0");
}

// MESSAGES.RDX is looked for beside the file and compared without being named on the command line.
TEST(DumpTest, MessagesShowEachRecordAndWhetherTheIndexBesideMatches) {
    Files f;
    auto r = dump({f / "MESSAGES.RA"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(hasLine(r.out,
                        "#1 area 1 \"Echo area\" echomail kinds public attrs echoinfo,combined days 30/30 "
                        "msgs 200 read 10 (flags 01.00.00.00 not 00.00.00.00) write 20 sysop 100 origin "
                        "\"An origin\" aka 0 age 0 group 2 alt 3,0,0"))
        << r.out;
    // A free record is cut down to its number and the word "free"; the other fields are left out.
    EXPECT_TRUE(hasLine(r.out, "#2 area 0 free")) << r.out;
    EXPECT_NE(r.out.find("#3 area 3 \"Local area\" local kinds private+public attrs allgroups "), std::string::npos);
    EXPECT_TRUE(hasLine(r.out, "index MESSAGES.RDX matches")) << r.out;

    auto j = dumpJson({f / "MESSAGES.RA"});
    ASSERT_EQ(j["records"].size(), 3u);
    EXPECT_EQ(j["records"][0]["areaNumber"], 1);
    EXPECT_EQ(j["records"][0]["type"], "echomail");
    EXPECT_EQ(j["records"][0]["msgAttributes"]["names"], json({"echoinfo", "combined"}));
    EXPECT_EQ(j["records"][0]["read"]["flags"], json({1, 0, 0, 0}));
    EXPECT_EQ(j["records"][1]["free"], true);
    EXPECT_EQ(j["records"][2]["msgAttributes2"]["allGroups"], true);
    EXPECT_EQ(j["rdx"]["matches"], true);

    // A stale index: area 3 moved to record 2, area 1 not indexed.
    f.dir.write("MESSAGES.RDX", Files::rdx({0, 0, 2}));
    // One bad word brings three complaints: area 3 is led to a free record, record 3 is not the
    // one named for its area, and area 1 has no entry.
    auto stale = dump({f / "MESSAGES.RA"});
    // A stale index is no damage to MESSAGES.RA, so the code stays 0. Dumping the index itself
    // would give 2, as the test of MESSAGES.RDX shows.
    EXPECT_EQ(stale.exitCode, 0) << stale.out;
    EXPECT_TRUE(hasLine(stale.out, "index MESSAGES.RDX does not match:")) << stale.out;
    EXPECT_TRUE(hasLine(stale.out, "  area 3: record 2 is free")) << stale.out;
    EXPECT_TRUE(hasLine(stale.out, "  area 1 of record 1: missing from the index")) << stale.out;
    EXPECT_TRUE(hasLine(stale.out, "  area 3 of record 3: the index names record 2")) << stale.out;
}

// A JAM area of a 2.x BBS: the flag by name and the base path after the age.
TEST(DumpTest, MessagesShowAJamAreaWithItsPath) {
    kit::TempDir dir;
    kit::MessageArea jam;
    // The number does not fit in one byte and differs from the record's position, so neither can
    // be shown in place of the other.
    jam.setAreaNumber(300);
    jam.setName("Local JAM");
    jam.setMsgAttributes(kit::MessageArea::kCombined | kit::MessageArea::kJam);
    jam.setJamPath("C:\\JAM\\LOCAL");
    dir.write("MESSAGES.RA", kit::messageAreaFile({jam}));
    auto r = dump({dir / "MESSAGES.RA"});
    // No index lies beside this file, and that alone does not count as damage.
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("#1 area 300 \"Local JAM\" local kinds private+public attrs combined,jam "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" jam \"C:\\JAM\\LOCAL\"\n"), std::string::npos) << r.out;
    auto j = dumpJson({dir / "MESSAGES.RA"});
    EXPECT_EQ(j["records"][0]["jam"], true);
    EXPECT_EQ(j["records"][0]["jamPath"], "C:\\JAM\\LOCAL");
    EXPECT_EQ(j["records"][0]["msgAttributes"]["names"], json({"combined", "jam"}));
}

// Each word other than zero is checked against the record it names in MESSAGES.RA beside it.
TEST(DumpTest, RdxShowsEntriesAndFlagsThoseThatDoNotMatchTheRecords) {
    Files f;
    auto r = dump({f / "MESSAGES.RDX"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(hasLine(r.out, "area 1 -> record 1 \"Echo area\"")) << r.out;
    EXPECT_TRUE(hasLine(r.out, "area 3 -> record 3 \"Local area\"")) << r.out;
    EXPECT_TRUE(hasLine(r.out, "matches MESSAGES.RA")) << r.out;

    // Area 1 names a record of another number, area 2 a free record, area 4
    // one past the end; area 3 of record 3 is missing.
    f.dir.write("MESSAGES.RDX", Files::rdx({3, 2, 0, 9}));
    auto bad = dump({f / "MESSAGES.RDX"});
    // Here the index is the file asked for, so entries that do not match count as damage.
    EXPECT_EQ(bad.exitCode, 2) << bad.out;
    EXPECT_TRUE(hasLine(bad.out, "area 1 -> record 3 MISMATCH: record 3 holds area number 3")) << bad.out;
    EXPECT_TRUE(hasLine(bad.out, "area 2 -> record 2 MISMATCH: record 2 is free")) << bad.out;
    EXPECT_TRUE(hasLine(bad.out, "area 4 -> record 9 MISMATCH: record 9 out of range (MESSAGES.RA has 3 records)"))
        << bad.out;
    EXPECT_NE(bad.out.find("area 3 of record 3: missing from the index"), std::string::npos) << bad.out;

    auto j = dumpJson({f / "MESSAGES.RDX"}, 2);
    // Four words give three entries: the zero for area 3 is left out, and so the entry at position
    // 2 is area 4.
    ASSERT_EQ(j["records"].size(), 3u);
    EXPECT_EQ(j["records"][0]["area"], 1);
    EXPECT_EQ(j["records"][0]["record"], 3);
    EXPECT_EQ(j["records"][2]["problem"], "record 9 out of range (MESSAGES.RA has 3 records)");
    EXPECT_EQ(j["matches"], false);
}

// The program's own rebuild of a stale index, with an area number held by
// three records (netmail board, KEEP, a new area) and a free record whose
// word still holds a number: the dump finds it matching.
TEST(DumpTest, AnIndexTheProgramRebuiltMatchesItsRecords) {
    kit::MailTree tree;
    // Makes board 1 the netmail board, the first of the three areas named above.
    tree.echomail.netmailBoard = 1;
    tree.config = kit::dosText("KEEP 3\n[RemoteAccess]\n");
    // C:\RA is the directory c/RA of the tree, where the BBS files below are written.
    tree.env["RA"] = "C:\\RA";
    tree.areas = {kit::boardArea("ECHO2", 2, "Two"), kit::boardArea("ECHO5", 5, "Five")};
    kit::BbsConfigFields bbs;
    bbs.addresses[0] = {2, 280, 1, 0};
    tree.dir.write("c/RA/CONFIG.RA", kit::buildBbsConfig(bbs));
    auto numbered = [](const std::string& name, std::uint16_t number) {
        kit::MessageArea r;
        r.setAreaNumber(number);
        r.setName(name);
        return r;
    };
    // Given a number but no name. The dump counts such a record as free, whatever its number says.
    kit::MessageArea freeNumbered;
    freeNumbered.setAreaNumber(9);
    tree.dir.write("c/RA/MESSAGES.RA",
                   kit::messageAreaFile({numbered("NETMAIL", 2), {}, numbered("KEPT", 2), {}, {}, {}, freeNumbered}));
    // Wrong on purpose: area 1 leads to record 1, which holds number 2.
    tree.dir.write("c/RA/MESSAGES.RDX", kit::messageAreaIndexFile({1, 3, 3}));
    const std::string rdx = tree.c("RA\\MESSAGES.RDX");

    // Shows that the index is stale before the run, so the match found afterwards is the program's
    // work.
    auto stale = dump({rdx});
    EXPECT_EQ(stale.exitCode, 2) << stale.out;
    EXPECT_TRUE(hasLine(stale.out, "area 1 -> record 1 MISMATCH: record 1 holds area number 2")) << stale.out;

    auto run = tree.run();
    // Nothing below means anything unless the program ran through, hence ASSERT.
    ASSERT_EQ(run.exitCode, 0) << run.out;
    auto r = dump({rdx});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // Records 1, 2 and 3 hold number 2 after the run, and the index leads to the last of them.
    EXPECT_TRUE(hasLine(r.out, "area 2 -> record 3 \"KEPT\"")) << r.out;
    EXPECT_TRUE(hasLine(r.out, "area 5 -> record 5 \"ECHO5 - Five\"")) << r.out;
    EXPECT_TRUE(hasLine(r.out, "matches MESSAGES.RA")) << r.out;
    // Three holders of one number give two notes, each about a record and the next holder. Notes
    // leave the exit code at 0.
    EXPECT_TRUE(hasLine(r.out, "note: records 1 and 2 both hold area number 2; the later is indexed")) << r.out;
    EXPECT_TRUE(hasLine(r.out, "note: records 2 and 3 both hold area number 2; the later is indexed")) << r.out;
    EXPECT_EQ(dumpJson({rdx})["matches"], true);
    auto messages = dump({tree.c("RA\\MESSAGES.RA")});
    // The run left number 9 in the nameless record, yet the index needs no entry for it to count
    // as matching.
    EXPECT_TRUE(hasLine(messages.out, "#7 area 9 free")) << messages.out;
    EXPECT_TRUE(hasLine(messages.out, "index MESSAGES.RDX matches")) << messages.out;
}

// CONFIG.RA 2.00 to 2.0F: the program leads area 2 to record 2, the board
// at its position, not to the JAM area at record 3 that holds 2 too; the
// dump takes that index as matching.
TEST(DumpTest, AnIndexLeadingANumberToItsOwnPositionMatches) {
    kit::MailTree tree;
    tree.config = kit::dosText("[RemoteAccess]\n");
    tree.env["RA"] = "C:\\RA";
    tree.areas = {kit::boardArea("ECHO2", 2, "Two")};
    kit::BbsConfigFields bbs;
    // Below 2.10 the position of a record counts, which is why record 2 is the right one for area
    // 2 here.
    bbs.revision = 0x0200;
    tree.dir.write("c/RA/CONFIG.RA", kit::buildBbsConfig(bbs));
    kit::MessageArea jam;
    jam.setAreaNumber(2);
    jam.setName("JAM TWIN");
    jam.setMsgAttributes(0x80);
    // Records 1 and 2 are free, so the converted board 2 can go to its own position in front of
    // the JAM area.
    tree.dir.write("c/RA/MESSAGES.RA", kit::messageAreaFile({{}, {}, jam}));
    // At first the index leads area 2 to record 3, the JAM area, so that record 2 in the dump must
    // come from the run.
    tree.dir.write("c/RA/MESSAGES.RDX", kit::messageAreaIndexFile({0, 3}));
    auto run = tree.run();
    ASSERT_EQ(run.exitCode, 0) << run.out;
    auto r = dump({tree.c("RA\\MESSAGES.RDX")});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(hasLine(r.out, "area 2 -> record 2 \"ECHO2 - Two\"")) << r.out;
    EXPECT_TRUE(hasLine(r.out, "matches MESSAGES.RA")) << r.out;
    // In the test before, the later holder was indexed; here it is the earlier one, and the note
    // gives the reason.
    EXPECT_TRUE(hasLine(r.out, "note: records 2 and 3 both hold area number 2; the one at its position is indexed"))
        << r.out;
}

// ---- Damage ----

std::vector<std::uint8_t> withByte(std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t value) {
    // bytes is a copy, so the caller's data stays whole. at() throws for a position behind the
    // end, so a wrong offset in a case fails the test and does not write past the vector.
    bytes.at(at) = value;
    return bytes;
}

// Each case replaces one file in a fresh set, so the damage named can only come from that file.
// The dump must name it, end with 2 and still show a line from what can be read.
TEST(DumpTest, DamagedFilesAreShownAsFarAsTheyCanBeReadWithTheDamageNamed) {
    // Only the source of undamaged bytes; the cases write into sets of their own.
    Files good;
    auto read = [&](const std::string& name) { return kit::toBytes(good.dir.read(name)); };
    auto setup = read("SETUP.FD");
    auto index = read("AREAFILE.FDX");
    // The last block the kit lists is the one whose used count gets damaged, so the root stays
    // readable.
    std::int32_t leaf = good.db.blocks.back().offset;
    auto loop = index;
    // The root's first child leads back to the root.
    support::setU32At(loop.data(), kit::firstChildFileOffset(good.db.blocks[1].offset), 0);

    struct Case {
        std::string file;
        std::string bytes;
        std::string damage;  // the line that names it
        std::string shown;   // a line still shown
    };
    // The numbers follow from the bytes put in, low byte first: 0xD0 0x07 is 0x07D0 = 2000 used
    // bytes, more than the 1014 of a block, and 0x1F 0x01 is revision 0x011F, one below the lowest
    // accepted. Flipping one bit at 9500 leaves the stored checksum as it was, so it no longer
    // fits the data.
    std::vector<Case> cases = {
        {"SETUP.FD", bytesOf(withByte(setup, 9500, setup[9500] ^ 1)), "DAMAGED: bad data CRC: stored 0x",
         "address 0     2:280/1.0"},
        {"SETUP.FD", bytesOf(setup).substr(0, 9990), "DAMAGED: short file: 9990 of 14699 bytes",
         "systemPath    \"C:\\FD\\\""},
        {"ECHOMAIL.RV", bytesOf(withByte(read("ECHOMAIL.RV"), 0, 0x02)), "DAMAGED: revision 0x0102, expected 0x0103",
         "netmailBoard  9"},
        {"CONFIG.RA", bytesOf(read("CONFIG.RA")).substr(0, 1100),
         "DAMAGED: short file: 1100 bytes, the fields used need 1258", "address 0     (beyond the end of the file)"},
        {"CONFIG.RA", bytesOf(withByte(withByte(read("CONFIG.RA"), 0, 0x1F), 1, 0x01)),
         "DAMAGED: revision 0x011F below 0x0120", "systemPath    \"C:\\RA\\\""},
        {"AREAFILE.FDX",
         bytesOf(withByte(withByte(index, kit::usedFileOffset(leaf), 0xD0), kit::usedFileOffset(leaf) + 1, 0x07)),
         "DAMAGED: block " + std::to_string(leaf) + ": used 2000 exceeds 1014", "header levels"},
        {"AREAFILE.FDX", bytesOf(loop), "reached a second time (a loop)", "header levels"},
        {"FOLDER.FD", good.dir.read("FOLDER.FD") + std::string(50, 'x'),
         "DAMAGED: trailing partial record: 50 of 122 bytes (the program drops it)", "#2 path \"C:\\FD\\NETMAIL\\\" "},
        {"MESSAGES.RA", good.dir.read("MESSAGES.RA") + "0123456789",
         "DAMAGED: trailing partial record: 10 of 224 bytes", "#2 area 0 free"},
        {"MESSAGES.RDX", Files::rdx({1, 0, 3}) + "x", "DAMAGED: odd length: a trailing byte after 3 words",
         "area 3 -> record 3 \"Local area\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + ": " + c.damage);
        Files f;
        f.dir.write(c.file, c.bytes);
        auto r = dump({f / c.file});
        EXPECT_EQ(r.exitCode, 2) << r.out;
        // Searched as part of a line, because some texts are followed by checksums or offsets that
        // are not spelled out.
        EXPECT_NE(r.out.find(c.damage), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
        // JSON must stay readable for a damaged file as well, with the same exit code.
        auto j = dumpJson({f / c.file}, 2);
        EXPECT_EQ(j["damaged"], true);
        EXPECT_FALSE(j["damage"].empty());
    }
}

TEST(DumpTest, AreasNameAKeyWhoseRecordLiesBeyondTheDataFileAndAMissingIndex) {
    kit::TempDir dir;
    kit::AreaDatabaseOptions options;
    // Puts a key into the index without a record behind it: 999999 lies far past the end of this
    // small data file.
    options.extraKeys = {{"ZULU", 999999}};
    auto db = kit::buildAreaDatabase({kit::makeArea(kit::boardArea("ALPHA", 1, "A"))}, options);
    kit::writeAreaDatabase(dir, "", db);
    auto r = dump({dir / "AREAFILE.FD"});
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_TRUE(hasLine(r.out, "DAMAGED: key \"ZULU\": record offset 999999 beyond the end of the data file")) << r.out;
    // One bad key must not keep the sound records from being shown.
    EXPECT_NE(r.out.find("\"ALPHA\" flags - board 1"), std::string::npos) << r.out;

    // Without the index there is no key order to follow. The records are still shown, in file
    // order, but the exit code is 2.
    std::filesystem::remove(dir / "AREAFILE.FDX");
    auto lone = dump({dir / "AREAFILE.FD"});
    EXPECT_EQ(lone.exitCode, 2);
    EXPECT_TRUE(
        hasLine(lone.out, "DAMAGED: index AREAFILE.FDX not found beside the data file; records shown in file order"))
        << lone.out;
    EXPECT_NE(lone.out.find("\"ALPHA\" flags - board 1"), std::string::npos) << lone.out;
}

// ---- Two versions ----

TEST(DumpTest, TwoVersionsListTheRecordsThatDifferWithBothVersions) {
    Files f;
    f.dir.write("new/FOLDER.FD",
                kit::folderFile({
                    kit::boardFolder(3, "Charlie renamed",
                                     kit::folder::Export | kit::folder::BoardFolder | kit::folder::EchoFolder | 0x100),
                    kit::directoryFolder("C:\\FD\\NETMAIL\\", "Netmail", kit::folder::LocalFolder),
                    kit::boardFolder(4, "Delta board"),
                }));
    // The old file comes first, the new one second.
    auto r = dump({f / "FOLDER.FD", f / "new/FOLDER.FD"});
    // 1 says that the versions differ, which keeps it apart from 2 for damage.
    EXPECT_EQ(r.exitCode, 1) << r.out;
    // A record with the same number in both files is named once; after a move both numbers are
    // given, as the next test shows.
    EXPECT_TRUE(hasLine(r.out, "changed #1")) << r.out;
    EXPECT_NE(r.out.find("\n- #1 board 3 title \"Charlie board\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n+ #1 board 3 title \"Charlie renamed\""), std::string::npos) << r.out;
    EXPECT_TRUE(hasLine(r.out, "added #3")) << r.out;
    // The netmail folder is equal in both files and must not be mentioned.
    EXPECT_EQ(r.out.find("#2"), std::string::npos) << r.out;
    EXPECT_TRUE(hasLine(r.out, "2 records differ")) << r.out;

    auto same = dump({f / "FOLDER.FD", f / "FOLDER.FD"});
    EXPECT_EQ(same.exitCode, 0);
    EXPECT_TRUE(hasLine(same.out, "no differences")) << same.out;

    // Areas by name: BRAVO lost a link and ALPHA is gone, wherever the
    // records lie in the new file.
    auto areas = Files::areas();
    // Drops ALPHA, which makes BRAVO the first entry for the next line.
    areas.erase(areas.begin());
    // An address of zeros empties the second link, so BRAVO is left with 2:280/9.0.
    areas[0].setLink(1, {});
    // Default options lay the file out otherwise than the reversed one with two keys a block. Only
    // ALPHA and BRAVO may be reported, although records lie elsewhere; the deleted OLD.GONE of the
    // old file does not count either.
    kit::writeAreaDatabase(f.dir, "new", kit::buildAreaDatabase(areas, {}));
    auto j = dumpJson({f / "AREAFILE.FD", f / "new/AREAFILE.FD"}, 1);
    ASSERT_EQ(j["differences"].size(), 2u) << j.dump(2);
    EXPECT_EQ(j["differences"][0]["key"], "ALPHA");
    EXPECT_EQ(j["differences"][0]["change"], "removed");
    // A removed record has nothing to show on the new side.
    EXPECT_TRUE(j["differences"][0]["new"].is_null());
    EXPECT_EQ(j["differences"][1]["key"], "BRAVO");
    EXPECT_EQ(j["differences"][1]["change"], "changed");
    EXPECT_EQ(j["differences"][1]["old"]["links"].size(), 2u);
    EXPECT_EQ(j["differences"][1]["new"]["links"], json({"2:280/9.0"}));
}

// Folders are matched by board or path, wherever they stand: the new file
// has two folders added (one in front), one changed that also moved, one
// only moved (a path in other case and slashes is the same folder, its
// bytes changed), one removed.
TEST(DumpTest, TwoVersionsOfFoldersMatchByBoardOrPathAndCountAddedChangedRemoved) {
    kit::TempDir dir;
    // Board 1 moves without a change, board 2 moves with a new title, the path folder is spelled
    // otherwise, and board 4 has no counterpart in the new file.
    dir.write("old/FOLDER.FD", kit::folderFile({kit::boardFolder(1, "One"), kit::boardFolder(2, "Two"),
                                                kit::directoryFolder("C:\\MSG\\X\\", "X"),
                                                kit::boardFolder(4, "Four")}));
    dir.write("new/FOLDER.FD", kit::folderFile({kit::boardFolder(5, "Five"), kit::boardFolder(1, "One"),
                                                kit::boardFolder(2, "Two renamed"),
                                                kit::directoryFolder("c:/msg/x/", "X"), kit::boardFolder(6, "Six")}));
    auto r = dump({dir / "old/FOLDER.FD", dir / "new/FOLDER.FD"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    // Collects the headings and totals and leaves out the lines with record contents. "--- " and
    // "+++ " stay in, as they do not begin with a single sign and a blank.
    std::vector<std::string> heads;
    for (std::size_t at = 0; at < r.out.size();) {
        std::size_t end = r.out.find('\n', at);
        std::string line = r.out.substr(at, end - at);
        if (!line.starts_with("- ") && !line.starts_with("+ ")) heads.push_back(line);
        at = end + 1;
    }
    // Changed folders give their old and new position, a removed one its old, an added one its
    // new. The path folder counts as changed because its bytes differ, although its key matches: 2
    // changed, 1 removed and 2 added make 5.
    EXPECT_EQ(heads, (std::vector<std::string> {
                         "--- " + dir / "old/FOLDER.FD" + " (folders, records matched by board or path)",
                         "+++ " + dir / "new/FOLDER.FD", "changed #2 -> #3", "changed #3 -> #4", "removed #4",
                         "added #1", "added #5", "5 records differ", "2 added, 2 changed, 1 removed"}))
        << r.out;
    EXPECT_NE(r.out.find("\n- #3 path \"C:\\MSG\\X\\\" title \"X\" "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n+ #4 path \"c:/msg/x/\" title \"X\" "), std::string::npos) << r.out;
    // Board 1 stood first in the old file; being only moved, it must appear on neither side.
    EXPECT_EQ(r.out.find("#1 board 1"), std::string::npos) << "moved only: " << r.out;

    auto j = dumpJson({dir / "old/FOLDER.FD", dir / "new/FOLDER.FD"}, 1);
    EXPECT_EQ(j["differences"][0]["key"], "board 2");
    // The key is spelled as in the old file, not as in the new.
    EXPECT_EQ(j["differences"][1]["key"], "path \"C:\\MSG\\X\\\"");
    EXPECT_EQ(j["added"], 2);
    EXPECT_EQ(j["changed"], 2);
    EXPECT_EQ(j["removed"], 1);
}

// MESSAGES.RA records are areas by their number from RemoteAccess 2.10 on
// (CONFIG.RA beside the file, else MESSAGES.RDX), by position before: the
// BBS deleted record 2 (area 2), so area 3 moved up, and area 4 was added.
TEST(DumpTest, TwoVersionsOfMessageAreasMatchByAreaNumberFrom210AndByPositionBefore) {
    auto area = [](std::uint16_t number, const std::string& name) {
        kit::MessageArea r;
        r.setAreaNumber(number);
        r.setName(name);
        return r;
    };
    struct Case {
        const char* what;
        // Puts the file that decides how records are matched beside the old or the new version; it
        // runs before the dump.
        std::function<void(kit::TempDir&)> beside;
        // The end of the heading line, telling what the records were matched by and how that was
        // decided.
        std::string matched;
        std::vector<std::string> changes;
    };
    // Stands outside the table because two of the lambdas hold it by reference and set its
    // revision when they are called in the loop.
    kit::BbsConfigFields bbs;
    bbs.systemPath = "C:\\RA\\";
    // Old areas 1, 2, 3 stand against new areas 1, 3, 4. By number, area 2 is gone (old record 2)
    // and area 4 is new (new record 3). By position, record 1 is equal while records 2 and 3 each
    // hold another area, so two are changed and none is added or removed.
    const Case cases[] = {
        {"CONFIG.RA 0x0250",
         [&](kit::TempDir& d) {
             bbs.revision = 0x0250;
             d.write("new/CONFIG.RA", kit::buildBbsConfig(bbs));
         },
         "by area number (CONFIG.RA revision 0x0250)", {"removed #2", "added #3", "2 records differ", "1 added, 0 changed, 1 removed"}},
        {"MESSAGES.RDX beside the old file", [](kit::TempDir& d) { d.write("old/MESSAGES.RDX", std::string(6, '\0')); },
         "by area number (MESSAGES.RDX beside it of the old file)", {"removed #2", "added #3", "2 records differ", "1 added, 0 changed, 1 removed"}},
        {"CONFIG.RA 0x0200",
         [&](kit::TempDir& d) {
             bbs.revision = 0x0200;
             d.write("new/CONFIG.RA", kit::buildBbsConfig(bbs));
         },
         "by position (CONFIG.RA revision 0x0200)", {"changed #2", "changed #3", "2 records differ", "0 added, 2 changed, 0 removed"}},
        {"nothing beside", [](kit::TempDir&) {}, "by position (no CONFIG.RA or MESSAGES.RDX beside it)",
         {"changed #2", "changed #3", "2 records differ", "0 added, 2 changed, 0 removed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case, so that a CONFIG.RA or MESSAGES.RDX from the case before
        // cannot decide the matching.
        kit::TempDir dir;
        dir.write("old/MESSAGES.RA", kit::messageAreaFile({area(1, "One"), area(2, "Two"), area(3, "Three")}));
        dir.write("new/MESSAGES.RA", kit::messageAreaFile({area(1, "One"), area(3, "Three"), area(4, "Four")}));
        c.beside(dir);
        auto r = dump({dir / "old/MESSAGES.RA", dir / "new/MESSAGES.RA"});
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_TRUE(r.out.starts_with("--- " + dir / "old/MESSAGES.RA" + " (messages, records matched " + c.matched +
                                      ")\n"))
            << r.out;
        std::vector<std::string> heads;
        // Starts at the "+++" line, since the heading before it was checked above. Should that
        // line be absent, the loop does not run and the comparison below fails.
        for (std::size_t at = r.out.find("\n+++"); at != std::string::npos && at + 1 < r.out.size();) {
            std::size_t start = at + 1, end = r.out.find('\n', start);
            std::string line = r.out.substr(start, end - start);
            if (!line.starts_with("- ") && !line.starts_with("+ ") && !line.starts_with("+++")) heads.push_back(line);
            // Stays on the line feed itself; the next round steps over it, and the loop ends when
            // nothing follows.
            at = end;
        }
        EXPECT_EQ(heads, c.changes) << r.out;
    }
}

// SETUP.FD is compared by its fields and not by records. The setup repeats that of the common set
// except for point 8 in place of 7 in address 1.
TEST(DumpTest, SetupVersionsDifferFieldByField) {
    Files f;
    kit::SetupFields setup;
    setup.systemPath = "C:\\FD\\";
    setup.mailerLogFile = "C:\\FD\\FD.LOG";
    setup.addresses[0] = {2, 280, 1, 0};
    setup.addresses[1] = {2, 280, 2, 8};
    setup.originLines[0] = "The first origin line";
    setup.originLines[19] = "The last origin line";
    f.dir.write("new/SETUP.FD", kit::buildMailerSetup(setup));
    auto r = dump({f / "SETUP.FD", f / "new/SETUP.FD"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(hasLine(r.out, "- address 1     2:280/2.7")) << r.out;
    EXPECT_TRUE(hasLine(r.out, "+ address 1     2:280/2.8")) << r.out;
    // The checksum depends on the data, so a changed address brings this second difference with
    // it.
    EXPECT_TRUE(hasLine(r.out, "changed dataCrc")) << r.out;
}

// ---- The command line ----

TEST(DumpTest, CommandLineGuessesTheTypeAndRefusesWhatItCannotUse) {
    Files f;
    // This name tells nothing about the type, so the file is refused by itself and read when
    // --type is given.
    f.dir.write("folders.bak", f.dir.read("FOLDER.FD"));
    // The type is guessed from the name in any case.
    f.dir.write("lower/folder.fd", f.dir.read("FOLDER.FD"));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    // The rows with 2 are a name without a known type, an unknown type, an unknown option, no file
    // at all, one file too many and a file that does not exist.
    std::vector<Case> cases = {
        {{"--help"}, 0},
        {{"--version"}, 0},
        {{f / "lower/folder.fd"}, 0},
        {{"--type", "folders", f / "folders.bak"}, 0},
        {{"--type=folders", f / "folders.bak"}, 0},
        {{f / "folders.bak"}, 2},
        {{"--type", "nonsense", f / "FOLDER.FD"}, 2},
        {{"--frobnicate", f / "FOLDER.FD"}, 2},
        {{}, 2},
        {{f / "FOLDER.FD", f / "FOLDER.FD", f / "FOLDER.FD"}, 2},
        {{f / "missing/FOLDER.FD"}, 2},
    };
    for (const auto& c : cases) {
        // The row without arguments has no first word to show.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        auto r = dump(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        // Whatever is refused must be explained on standard error.
        if (c.exitCode == 2) {
            EXPECT_FALSE(r.err.empty());
        }
    }
    // The version is spelled out, so a new version number has to be entered here as well.
    EXPECT_EQ(dump({"--version"}).out, "zalvex-dump 1.10\n");
    EXPECT_NE(dump({"--help"}).out.find("Usage: zalvex-dump [--type TYPE] [--json] [--all] FILE [NEWFILE]"),
              std::string::npos);
}

TEST(DumpTest, FilesThatAreNoRegularFileOrLargerThanDosAllowsAreRefusedAtOnce) {
    Files f;
#ifndef _WIN32
    // A FIFO made with mkfifo exists on POSIX systems only, so this case is left out on Windows.
    f.dir.makeDir("fifo");
    ASSERT_EQ(::mkfifo((f / "fifo/FOLDER.FD").c_str(), 0644), 0);
#endif
    f.dir.makeDir("huge");
    f.dir.write("huge/FOLDER.FD", std::string());
    // 3 << 30 is 3221225472, the number in the message. The wide type is needed because the shift
    // would overflow a 32-bit int.
    std::filesystem::resize_file(f / "huge/FOLDER.FD", std::uintmax_t {3} << 30);  // sparse
    struct Case {
        std::string path;
        const char* says;
    };
    // The temporary directory itself serves as the path that is a directory.
    std::vector<Case> cases = {Case {f.dir.path(), "is a directory"},
                               Case {f / "huge/FOLDER.FD", "larger than any DOS file (3221225472 bytes)"}};
#ifndef _WIN32
    cases.push_back(Case {f / "fifo/FOLDER.FD", "is not a regular file"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The type is given because the directory's name tells none, and the refusal must come
        // from the kind of file.
        auto r = dump({"--type", "folders", c.path});  // a FIFO read would wait for ever
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// The dump reads as the converter does: a DOS path through its drive's
// variable, a name in another case found, a file beside it too.
TEST(DumpTest, FilesAreReadThroughTheConvertersPathRules) {
    Files f;
    f.dir.makeDir("c/FD");
    // The data file keeps its upper-case name while the index is written in lower case, so the
    // dump finds it beside the data file only by ignoring case.
    for (const char* name : {"AREAFILE.FD", "AREAFILE.FDX"})
        f.dir.write(std::string("c/FD/") + (std::string(name).ends_with('X') ? "areafile.fdx" : name), f.dir.read(name));
    kit::RunOptions options;
    options.program = ZALVEX_DUMP_BINARY;
    options.args = {"C:\\FD\\AREAFILE.FD"};
    // Makes drive C: stand for the directory c of this set.
    options.env = {{"ZALVEX_DRIVE_C", f / "c"}};
    auto r = kit::run(options);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The output begins with the file name as given. Exchanging that name in the dump of the plain
    // path gives what is expected here, so the rest must be equal byte for byte.
    EXPECT_EQ(r.out, dump({f / "AREAFILE.FD"}).out.replace(0, (f / "AREAFILE.FD").size(), "C:\\FD\\AREAFILE.FD"));
    // Forward slashes and another case must lead to the same file.
    options.args = {"c:/fd/Areafile.Fd"};
    EXPECT_EQ(kit::run(options).exitCode, 0);
    // Without the variable the DOS path leads to no file, and the message has to say which
    // variable to set.
    options.env.clear();
    options.args = {"C:\\FD\\AREAFILE.FD"};
    auto unmapped = kit::run(options);
    EXPECT_EQ(unmapped.exitCode, 2);
#ifdef _WIN32
    // Windows tries its own C: and adds the hint to its text.
    EXPECT_TRUE(unmapped.err.starts_with("zalvex-dump: cannot read 'C:\\FD\\AREAFILE.FD': ")) << unmapped.err;
    EXPECT_TRUE(unmapped.err.ends_with(" (drive C: is not mapped: set ZALVEX_DRIVE_C to its directory when the DOS "
                                       "programs' C: is not Windows's)\n"))
        << unmapped.err;
#else
    EXPECT_EQ(unmapped.err, "zalvex-dump: cannot read 'C:\\FD\\AREAFILE.FD': drive C: is not mapped: set ZALVEX_DRIVE_C "
                            "to its directory\n");
#endif
}

// Keeps the bytes of each file, dumps each as text and as JSON with --all, and compares
// afterwards. Exit codes do not matter here.
TEST(DumpTest, DumpingChangesNoFile) {
    Files f;
    std::map<std::string, std::string> before;
    for (const auto& name : f.dir.list()) before[name] = f.dir.read(name);
    for (const auto& [name, bytes] : before) {
        dump({f / name});
        dump({"--json", "--all", f / name});
    }
    for (const auto& [name, bytes] : before) EXPECT_EQ(f.dir.read(name), bytes) << name;
    // An equal count shows that no file was added to the directory either.
    EXPECT_EQ(f.dir.list().size(), before.size());
}

}  // namespace
}  // namespace zalvex
