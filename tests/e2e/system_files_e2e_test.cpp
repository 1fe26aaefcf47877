// Whole runs over the system files and the area database: SETUP.FD,
// ECHOMAIL.RV, AREAFILE.FD and its index AREAFILE.FDX, checked by exact
// console bytes, exit codes, log lines and the target files left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "kit/e2e_helpers.h"
#include "kit/mail_tree.h"
#include "kit/system_files.h"
#include "support/bytes.h"

namespace zalvex {
namespace {

using kit::AreaFields;
using kit::boardArea;
using kit::completed;
using kit::dosText;
using kit::kBanner;
using kit::logOf;
using kit::MailTree;
using kit::maskTimes;
using Bytes = std::vector<std::uint8_t>;

using kit::fatalAt;

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// A FrontDoor target and one area list in C:\LISTS\AREAS.LST.
const std::string kTargetsConfig = dosText("[FrontDoor]\n[TAGlist]\nFORMAT #N\nOUTFILE C:\\LISTS\\AREAS.LST\n");

// Fifteen areas on distinct boards, names in no particular order.
std::vector<AreaFields> fifteenAreas() {
    // The names are chosen to tell orders apart: several are prefixes of others, and '.', digits,
    // letters and '_' follow ECHO. In byte order the ECHO group runs ECHO, ECHO.1, ECHO1, ECHO10,
    // ECHO1A, ECHO2, ECHO_, so a numeric or length-based comparison would give a different list.
    const char* names[] = {"ECHO10", "ECHO1", "ZULU", "ECHO", "ALPHA", "ECHO.1", "MIKE", "ECHO2",
                           "BRAVO", "A",     "ECHO_", "AB",   "Z9",    "X",      "ECHO1A"};
    std::vector<AreaFields> areas;
    std::uint8_t board = 1;
    // Boards run from 1 for ECHO10 to 15 for ECHO1A in storage order. No two areas share a board,
    // so a run over them draws no reuse warning and its console output stays short.
    for (const char* n : names) areas.push_back(boardArea(n, board++, std::string("About ") + n));
    return areas;
}

// Gives the expected order of the index walk. std::string compares by byte value, so '.' (0x2E)
// sorts before '1' (0x31) and '_' (0x5F) after the capitals.
std::vector<std::string> sortedNames(const std::vector<AreaFields>& areas) {
    std::vector<std::string> names;
    for (const auto& a : areas) names.push_back(a.name);
    std::sort(names.begin(), names.end());
    return names;
}

// The last line gets its CR LF too, and an empty vector gives an empty string, which is how a list
// file without areas would compare.
std::string listOf(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

// The target files and the log as they stand, and what lies beside them.
struct Snapshot {
    std::string folder, list, log;
    // Directory listings beside the contents catch a stray file, such as a leftover work file,
    // that a comparison of the three known files would miss.
    std::vector<std::string> fdDir, listDir;

    static Snapshot of(const MailTree& tree) {
        Snapshot s;
        auto read = [](const std::string& p) { return exists(p) ? kit::readFile(p) : std::string("<none>"); };
        s.folder = read(tree.c("FD\\FOLDER.FD"));
        s.list = read(tree.c("LISTS\\AREAS.LST"));
        s.log = read(tree.c("FD\\ECHO.LOG"));
        s.fdDir = tree.dir.list("c/FD");
        s.listDir = tree.dir.list("c/LISTS");
        return s;
    }
};

// Targets and log were left exactly as `before`, apart from `logged` lines
// appended to the log (none: the log is byte for byte unchanged).
void expectUntouched(const MailTree& tree, const Snapshot& before, const std::vector<std::string>& logged = {}) {
    Snapshot now = Snapshot::of(tree);
    EXPECT_EQ(now.folder, before.folder);
    EXPECT_EQ(now.list, before.list);
    EXPECT_EQ(now.fdDir, before.fdDir);
    EXPECT_EQ(now.listDir, before.listDir);
    ASSERT_EQ(now.log.substr(0, before.log.size()), before.log);
    // Only the appended part is masked and compared. With nothing in `logged` the expectation is
    // an empty string and not logOf of an empty list, so that even a lone header line counts as a
    // change.
    EXPECT_EQ(maskTimes(now.log.substr(before.log.size())), logged.empty() ? std::string() : logOf(logged));
}

// A tree whose targets hold the result of one good run.
struct WrittenTree {
    // Both members are open to the tests: they change `tree` to prepare the second run, and take
    // `before` anew when their own preparation alters the directories.
    MailTree tree;
    Snapshot before;

    // Sets the tree up and performs the first run at once, so the targets and the log hold real
    // output before a test damages anything. The checks are EXPECT because the fatal ASSERT macros
    // return from the function and cannot be used in a constructor.
    explicit WrittenTree(std::vector<AreaFields> areas, kit::AreaDatabaseOptions options = {}) {
        tree.areas = std::move(areas);
        tree.databaseOptions = std::move(options);
        tree.config = kTargetsConfig;
        // kTargetsConfig sends its list into this directory, so it has to be there before the run.
        tree.dir.makeDir("c/LISTS");
        auto r = tree.run();
        EXPECT_EQ(r.exitCode, 0) << r.out;
        // Taken after the run, so the log lines of that good run are part of the baseline and
        // expectUntouched looks only at what a later run adds.
        before = Snapshot::of(tree);
        EXPECT_NE(before.folder, "<none>");
        EXPECT_NE(before.list, "<none>");
    }

    // Replaces the area database with `db`.
    void writeDatabase(const kit::AreaDatabaseBytes& db) const {
        // Data and index are written as a pair, because a test usually damages one of them and
        // needs the other in a known state. Only the disk changes; tree.areas stays as it is.
        kit::writeFile(tree.c("FD\\AREAFILE.FD"), kit::toString(db.data));
        kit::writeFile(tree.c("FD\\AREAFILE.FDX"), kit::toString(db.index));
    }
    // Builds the bytes from the current tree.areas and databaseOptions, so changes made after
    // construction take effect here, while the disk is left alone until writeDatabase. The result
    // also carries block offsets and levels, which tests use to place their damage.
    kit::AreaDatabaseBytes database() const {
        std::vector<tosser::AreaRecord> records;
        for (const auto& a : tree.areas) records.push_back(kit::makeArea(a));
        return kit::buildAreaDatabase(records, tree.databaseOptions);
    }
};

// ---- SETUP.FD ----

// A tree with targets on disk that a run must never reach: old bytes in
// FOLDER.FD and the list file.
void plantOldTargets(const MailTree& tree) {
    tree.dir.makeDir("c/LISTS");
    // 122 bytes is the size of one folder record, so the old file has a plausible length while its
    // content is recognisable filler.
    kit::writeFile(tree.c("FD\\FOLDER.FD"), std::string(122, 'F'));
    kit::writeFile(tree.c("LISTS\\AREAS.LST"), "old list\r\n");
}

// Compares with the literals written by plantOldTargets, so that function must have run first on
// the same tree. Neither possible log may exist: ECHO.LOG is the usual one, and FD.LOG is the one
// used when ECHOMAIL.RV gives no log file.
void expectNothingTouched(const MailTree& tree) {
    EXPECT_EQ(kit::readFile(tree.c("FD\\FOLDER.FD")), std::string(122, 'F'));
    EXPECT_EQ(kit::readFile(tree.c("LISTS\\AREAS.LST")), "old list\r\n");
    EXPECT_FALSE(exists(tree.c("FD\\ECHO.LOG")));
    EXPECT_FALSE(exists(tree.c("FD\\FD.LOG")));
    EXPECT_EQ(tree.dir.list("c/LISTS"), std::vector<std::string> {"AREAS.LST"});
}

TEST(SystemFilesE2ESetup, EachFailedCheckEndsWithItsMessageBeforeAnythingIsTouched) {
    const std::string fingerprint = "SETUP.FD : Fingerprint missing or invalid\r\n";
    const std::string revision = "SETUP.FD : System file revision level mismatch\r\n";
    const std::string modified = "SETUP.FD : System data has been modified, run SETUP\r\n";
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        std::string message;
    };
    // The cases also fix which message wins. A file cut to 9000 bytes still begins with a good
    // fingerprint and revision and therefore counts as modified, while an empty file already fails
    // at the fingerprint.
    const std::vector<Case> cases = {
        {"fifth fingerprint byte not zero", [](Bytes& b) { b[4] = 'X'; }, fingerprint},
        {"first fingerprint character", [](Bytes& b) { b[0] = 'j'; }, fingerprint},
        {"revision 0x0101 with right CRC values",
         [](Bytes& b) {
             // The revision is the 16-bit value at offset 5, right behind the five fingerprint
             // bytes. The CRC values are recomputed afterwards, so the revision is the only thing
             // wrong with the file.
             support::setU16At(b.data(), 5, 0x0101);
             kit::resealMailerSetup(b);
         },
         revision},
        {"a changed data byte", [](Bytes& b) { b[100] ^= 0x01; }, modified},
        {"a changed origin line byte", [](Bytes& b) { b[6560] ^= 0x20; }, modified},
        {"a changed dataCrc", [](Bytes& b) { b[7] ^= 0x01; }, modified},
        {"a changed recordCrc", [](Bytes& b) { b[14698] ^= 0x80; }, modified},
        {"a file cut short", [](Bytes& b) { b.resize(9000); }, modified},
        {"an empty file", [](Bytes& b) { b.clear(); }, fingerprint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case keeps one case's damage and planted files from reaching the
        // next.
        MailTree tree;
        tree.areas = {boardArea("ECHO1", 1, "Test area")};
        tree.config = kTargetsConfig;
        tree.write();
        plantOldTargets(tree);
        // The order matters: write() has put a good SETUP.FD on disk, a damaged copy replaces it
        // here, and runAsIs() then has to work with the disk as it stands.
        Bytes setup = kit::buildMailerSetup(tree.setup);
        c.damage(setup);
        kit::writeFile(tree.c("FD\\SETUP.FD"), kit::toString(setup));
        auto r = tree.runAsIs();
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_EQ(r.out, kBanner + c.message);
        expectNothingTouched(tree);
    }
}

TEST(SystemFilesE2ESetup, FdFindsTheSetupWithOrWithoutClosingBackslashAndInLowerCase) {
#ifdef _WIN32
    GTEST_SKIP() << "a file system without regard to case cannot hold FD and fd apart";
#else
    // The spellings vary the case, the closing backslash and, in the last one, a forward slash at
    // the end. All of them have to lead to the same C:\FD.
    for (const std::string fd : {"C:\\FD", "C:\\FD\\", "c:\\fd", "c:\\fd\\", "C:\\Fd/"}) {
        SCOPED_TRACE(fd);
        MailTree tree;
        tree.areas = {boardArea("ECHO1", 1, "Test area")};
        // A bare [TAGlist] section uses the defaults: the list goes to C:\UTIL\ZALVEX.TAG0 with
        // lines of the form "name - description", as the checks below expect.
        tree.config = dosText("[TAGlist]\n");
        tree.env["FD"] = fd;
        tree.write();
        // A refused setup file where the value, taken as written, would lead:
        // only the upper-cased directory finds the good one.
        Bytes bad = kit::buildMailerSetup(tree.setup);
        // The fifth fingerprint byte must be zero, so a run that opened one of these copies would
        // end with 255 instead of completing.
        bad[4] = 'X';
        tree.dir.makeDir("c/fd");
        tree.dir.makeDir("c/Fd");
        tree.dir.write("c/fd/SETUP.FD", bad);
        tree.dir.write("c/Fd/SETUP.FD", bad);
        auto r = tree.runAsIs();
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out, completed("", "TAG0:   1 areas written (C:\\UTIL\\ZALVEX.TAG0)\r\n"));
        EXPECT_EQ(kit::readFile(tree.c("UTIL\\ZALVEX.TAG0")), "ECHO1 - Test area\r\n");
    }
#endif
}

TEST(SystemFilesE2ESetup, SetupInTheCurrentDirectoryServesWhenFdFindsNone) {
    struct Case {
        const char* name;
        std::optional<std::string> fd;  // nullopt: FD not set
        bool inWorkDir;
        std::string badInFd;  // a refused SETUP.FD left in C:\FD (empty: none)
        std::string out;      // empty: the run completes
    };
    // The message names the bare file and no directory, whether FD was set or not.
    const std::string missing = kBanner + "Unable to open 'SETUP.FD' : No such file or directory\r\n";
    const std::vector<Case> cases = {
        {"FD not set", std::nullopt, true, "", ""},
        {"FD names a directory without the file", std::string("C:\\UTIL"), true, "", ""},
        {"FD names a missing directory", std::string("C:\\NOWHERE\\"), true, "", ""},
        {"found nowhere", std::string("C:\\UTIL"), false, "", missing},
        {"FD not set and none here", std::nullopt, false, "", missing},
        // Only a failed open falls back; a refused file ends the run.
        {"refused file under FD", std::string("C:\\FD"), true, "bad",
         kBanner + "SETUP.FD : Fingerprint missing or invalid\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MailTree tree;
        tree.areas = {boardArea("ECHO1", 1, "Test area")};
        tree.config = dosText("[TAGlist]\n");
        if (c.fd)
            tree.env["FD"] = *c.fd;
        else
            tree.env.erase("FD");
        tree.write();
        Bytes setup = kit::buildMailerSetup(tree.setup);
        // write() leaves a good SETUP.FD in C:\FD. Removing it in each case means that only the
        // files planted below can be found.
        std::filesystem::remove(tree.c("FD\\SETUP.FD"));
        if (!c.badInFd.empty()) {
            Bytes bad = setup;
            // A wrong first fingerprint character makes the file present but refused, which is the
            // difference this case is about.
            bad[0] = 'X';
            kit::writeFile(tree.c("FD\\SETUP.FD"), kit::toString(bad));
        }
        // The copy in the working directory is always a good one. In the refused-file case it
        // would let the run complete, so the expected failure shows that the search did not go on
        // after a file had been opened.
        if (c.inWorkDir) kit::writeFile(tree.workDir() + "/SETUP.FD", kit::toString(setup));
        auto r = tree.runAsIs();
        if (c.out.empty()) {
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.out, completed("", "TAG0:   1 areas written (C:\\UTIL\\ZALVEX.TAG0)\r\n"));
        } else {
            EXPECT_EQ(r.exitCode, 255);
            EXPECT_EQ(r.out, c.out);
            // A run that ends here leaves neither the default list nor a log behind.
            EXPECT_FALSE(exists(tree.c("UTIL\\ZALVEX.TAG0")));
            EXPECT_FALSE(exists(tree.c("FD\\ECHO.LOG")));
        }
    }
}

// A refused revision: standard error names the revision found and the one read.
TEST(SystemFilesE2ESetup, ARefusedRevisionNamesTheRevisionFoundAndTheOneRead) {
    struct Case {
        const char* file;
        // Called after write() and plantOldTargets, so it can read and change the files already on
        // disk.
        std::function<void(MailTree&)> damage;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"SETUP.FD",
         [](MailTree& tree) {
             Bytes b = kit::buildMailerSetup(tree.setup);
             // The file is sealed again with matching CRC values, leaving the revision as its only
             // fault. The value must match the 0x0200 in the expected standard error text.
             support::setU16At(b.data(), 5, 0x0200);
             kit::resealMailerSetup(b);
             kit::writeFile(tree.c("FD\\SETUP.FD"), kit::toString(b));
         },
         "SETUP.FD : System file revision level mismatch\r\n",
         "zalvex: SETUP.FD has revision 0x0200; ZALVEX reads revision 0x0100 only (the file does not name the mailer "
         "release that wrote it)\n"},
        {"ECHOMAIL.RV",
         [](MailTree& tree) {
             std::string rv = kit::readFile(tree.c("FD\\ECHOMAIL.RV"));
             // The revision is stored low byte first. Changing the first byte from 0x03 to 0x02
             // turns 0x0103 into 0x0102, the value expected in the message.
             rv[0] = 0x02;
             kit::writeFile(tree.c("FD\\ECHOMAIL.RV"), rv);
         },
         "ECHOMAIL.RV : System file revision level mismatch\r\n",
         "zalvex: ECHOMAIL.RV has revision 0x0102; ZALVEX reads revision 0x0103 only (the file does not name the "
         "tosser release that wrote it)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        MailTree tree;
        tree.areas = {boardArea("ECHO1", 1, "Test area")};
        tree.config = kTargetsConfig;
        tree.write();
        plantOldTargets(tree);
        c.damage(tree);
        auto r = tree.runAsIs();
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_EQ(r.out, kBanner + c.out);
        // The whole of standard error is compared, so an additional line would fail the test as
        // well.
        EXPECT_EQ(r.err, c.err);
        expectNothingTouched(tree);
    }
}

// ---- ECHOMAIL.RV ----

TEST(SystemFilesE2EEchomail, OnlyRevision0103IsAcceptedAndRefusalsNameTheBareFile) {
    const std::string mismatch = kBanner + "ECHOMAIL.RV : System file revision level mismatch\r\n";
    struct Case {
        const char* name;
        std::string firstBytes;  // empty: the file is missing
        std::string out;         // empty: the run completes
    };
    // The bytes are in file order, low byte first, so "03 01" is revision 0x0103, and "01 03"
    // would pass only if the bytes were read the wrong way round. The explicit length 2 matters
    // for "00 00": without it the string would end at the first NUL, be empty and turn into the
    // missing-file case.
    const std::vector<Case> cases = {
        {"03 01", std::string("\x03\x01", 2), ""},
        {"02 01", std::string("\x02\x01", 2), mismatch},
        {"01 03", std::string("\x01\x03", 2), mismatch},
        {"00 00", std::string("\x00\x00", 2), mismatch},
        {"missing", "", kBanner + "Unable to open 'ECHOMAIL.RV' : No such file or directory\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MailTree tree;
        tree.areas = {boardArea("ECHO1", 1, "Test area")};
        tree.config = kTargetsConfig;
        tree.write();
        plantOldTargets(tree);
        if (c.firstBytes.empty()) {
            std::filesystem::remove(tree.c("FD\\ECHOMAIL.RV"));
        } else {
            std::string rv = kit::readFile(tree.c("FD\\ECHOMAIL.RV"));
            // Only the two revision bytes are replaced; the rest of the file stays valid, so a
            // refusal can come from nothing else.
            rv.replace(0, 2, c.firstBytes);
            kit::writeFile(tree.c("FD\\ECHOMAIL.RV"), rv);
        }
        auto r = tree.runAsIs();
        if (c.out.empty()) {
            EXPECT_EQ(r.exitCode, 0) << r.out;
            // The exact content also shows that the planted "old list" line was replaced and not
            // added to.
            EXPECT_EQ(kit::readFile(tree.c("LISTS\\AREAS.LST")), "ECHO1\r\n");
        } else {
            EXPECT_EQ(r.exitCode, 255);
            EXPECT_EQ(r.out, c.out);
            expectNothingTouched(tree);
        }
    }
}

// ECHOMAIL.RV is cut to six bytes. The fields beyond its end count as zero, so it names no log
// file and the lines go to FD.LOG instead of ECHO.LOG.
TEST(SystemFilesE2EEchomail, ShortFileReadsAsZerosAndLogsToTheMailerLog) {
    MailTree tree;
    // Both areas use board 7 so that the walk produces a warning. This gives the log a line from
    // the walk as well as the summary line.
    tree.areas = {boardArea("ECHO1", 7, "One"), boardArea("ECHO2", 7, "Two")};
    tree.config = dosText("[TAGlist]\n");
    tree.write();
    // Revision and options only: no netmail path, no log file of its own.
    kit::writeFile(tree.c("FD\\ECHOMAIL.RV"), std::string("\x03\x01\x00\x00\x00\xC0", 6));
    auto r = tree.runAsIs();
    EXPECT_EQ(r.exitCode, 0);
    const std::string warning = "WARNING: Board 7 (ECHO2) already used";
    const std::string written = "TAG0:   2 areas written (C:\\UTIL\\ZALVEX.TAG0)";
    // On the console the warning ends with a bell character before its line end; the log line
    // checked next has no bell.
    EXPECT_EQ(r.out, completed(warning + "\a\r\n", written + "\r\n"));
    EXPECT_EQ(maskTimes(kit::readFile(tree.c("FD\\FD.LOG"))), logOf({warning, written}));
    EXPECT_FALSE(exists(tree.c("FD\\ECHO.LOG")));
}

// ---- The area walk ----

TEST(SystemFilesE2EWalk, AreasComeInNameOrderWhateverTheTreeShapeAndStorageOrder) {
    struct Case {
        int perBlock;
        kit::StorageOrder order;
        int levels;
    };
    // A block with k entries can have k + 1 children, so n levels hold up to (k + 1)^n - 1 names.
    // For fifteen areas: 4 per block needs two levels (24), 2 per block needs three (two hold 8,
    // three hold 26), and 1 per block fills four levels exactly (15).
    const std::vector<Case> cases = {
        {15, kit::StorageOrder::Reversed, 1},
        {4, kit::StorageOrder::Shuffled, 2},
        {2, kit::StorageOrder::Shuffled, 3},
        // Fifteen blocks: the walk outruns the eight cached blocks.
        {1, kit::StorageOrder::Shuffled, 4},
        {1, kit::StorageOrder::Reversed, 4},
    };
    const auto areas = fifteenAreas();
    const auto names = sortedNames(areas);
    for (const auto& c : cases) {
        SCOPED_TRACE("entries per block " + std::to_string(c.perBlock));
        MailTree tree;
        tree.areas = areas;
        tree.databaseOptions.entriesPerBlock = c.perBlock;
        tree.databaseOptions.order = c.order;
        std::vector<tosser::AreaRecord> records;
        for (const auto& a : areas) records.push_back(kit::makeArea(a));
        // Builds the same database separately just to confirm its depth. If the kit produced a
        // flatter tree, the case would still pass below but would no longer test the shape it
        // stands for.
        ASSERT_EQ(kit::buildAreaDatabase(records, tree.databaseOptions).levels, c.levels);
        // No SORT: the list keeps the order of the walk.
        tree.config = dosText("[TAGlist]\nFORMAT #N\n");
        auto r = tree.run();
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, completed("", "TAG0:  15 areas written (C:\\UTIL\\ZALVEX.TAG0)\r\n"));
        // The expected list is the same for each shape, so neither block size nor storage order
        // may show in the output.
        EXPECT_EQ(kit::readFile(tree.c("UTIL\\ZALVEX.TAG0")), listOf(names));
    }
}

TEST(SystemFilesE2EWalk, BoardReuseWarnsOnTheLaterAreaInNameOrderAndKeepsBoth) {
    MailTree tree;
    // Stored as given: ZULU lies first in the data file.
    tree.areas = {boardArea("ZULU", 7, "Z"), boardArea("ALPHA", 7, "A"), boardArea("MIKE", 7, "M"),
                  boardArea("NOBOARD1", 0, "N1"), boardArea("NOBOARD2", 0, "N2"),
                  boardArea("HIGH1", 201, "H1"), boardArea("HIGH2", 201, "H2")};
    // The indexes refer to HIGH1 and HIGH2 in the list above and must follow if that list is
    // reordered. The paths make these two directory areas; the two NOBOARD areas are left out of
    // the list, hence five written out of seven.
    tree.areas[5].path = "C:\\MSGS\\H1\\";
    tree.areas[6].path = "C:\\MSGS\\H2\\";
    // #b gives the board number, 7, for the board areas. For the HIGH areas it gives nothing, and
    // their expected lines end right after the name, without the space.
    tree.config = dosText("[TAGlist]\nFORMAT #N #b\n");
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0);
    const std::string mike = "WARNING: Board 7 (MIKE) already used";
    const std::string zulu = "WARNING: Board 7 (ZULU) already used";
    const std::string written = "TAG0:   5 areas written (C:\\UTIL\\ZALVEX.TAG0)";
    // ALPHA comes first by name and takes board 7 silently; MIKE and then ZULU are warned about,
    // although ZULU is stored first. Sharing board 0 or 201 draws no warning.
    EXPECT_EQ(r.out, completed(mike + "\a\r\n" + zulu + "\a\r\n", written + "\r\n"));
    EXPECT_EQ(maskTimes(kit::readFile(tree.c("FD\\ECHO.LOG"))), logOf({mike, zulu, written}));
    // Boards 0 and 201 make no board area; with a path, 201 is a directory area.
    EXPECT_EQ(kit::readFile(tree.c("UTIL\\ZALVEX.TAG0")), "ALPHA 7\r\nHIGH1\r\nHIGH2\r\nMIKE 7\r\nZULU 7\r\n");
}

TEST(SystemFilesE2EWalk, DeletedRecordsNeverReachATarget) {
    MailTree tree;
    tree.areas = {boardArea("ALPHA", 3, "Alive"), boardArea("DELTA", 4, "Alive too")};
    // BRAVO is deleted but still named by the index; were it taken, its
    // board would draw a warning. CHARLIE is only on the free list.
    tree.databaseOptions.deletedIndexed = {kit::makeArea(boardArea("BRAVO", 3, "Deleted"))};
    tree.databaseOptions.freeRecords = {kit::makeArea(boardArea("CHARLIE", 9, "Free"))};
    tree.databaseOptions.order = kit::StorageOrder::Shuffled;
    tree.config = kTargetsConfig;
    tree.dir.makeDir("c/LISTS");
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0);
    // The full console text is compared, so a warning about board 3 or an "Added" line for BRAVO
    // or CHARLIE would fail here.
    EXPECT_EQ(r.out, completed("Unable to open 'FOLDER.FD' : No such file or directory\r\n"
                               "\r\nCreating new FOLDER.FD\r\n\r\n"
                               "FD  : Added   ALPHA - Alive\r\n"
                               "FD  : Added   DELTA - Alive too\r\n",
                               "FD  :   2 areas added\r\n"
                               "TAG0:   2 areas written (C:\\LISTS\\AREAS.LST)\r\n"));
    EXPECT_EQ(kit::readFile(tree.c("LISTS\\AREAS.LST")), "ALPHA\r\nDELTA\r\n");
    // Two records of 122 bytes: the size would reveal a third folder even if the console did not
    // mention it.
    EXPECT_EQ(kit::readFile(tree.c("FD\\FOLDER.FD")).size(), 2u * 122);
}

TEST(SystemFilesE2EWalk, OutOfRangeFieldsAreReportedAndTheAreaStaysInTheRun) {
    MailTree tree;
    AreaFields good = boardArea("GOOD", 1, "Good");
    good.origin = 1;
    good.aka = 2;
    AreaFields badOrigin = boardArea("BADORIGIN", 2, "Origin");
    // The aka next to the bad origin is valid. The folder record must keep aka 1 and have origin
    // 0, which shows that only the faulty field is dropped; BADAKA tests the same the other way
    // round.
    badOrigin.origin = 20;
    badOrigin.aka = 1;
    AreaFields badAka = boardArea("BADAKA", 3, "Aka");
    badAka.origin = 3;
    // The low four bits give 11, the number named in the warning.
    badAka.aka = 0x000B;
    AreaFields highAka = boardArea("HIGHAKA", 5, "Unused aka bits");
    // Of 0xFFF4 only the low four bits count, which gives aka 4. No warning is expected for this
    // area.
    highAka.aka = 0xFFF4;  // bits 4-15 are not part of the number
    // '@' is 64, the code just before 'A' (65), so this is the nearest value below the valid range
    // and the number shown in the warning.
    AreaFields badGroup = boardArea("BADGROUP", 4, "Group", '@');
    tree.areas = {good, badOrigin, badAka, highAka, badGroup};
    // The first list takes each area and prints its group name. The second skips by default and
    // lets only group A through, so BADGROUP is missing there and the counts are 5 and 4.
    tree.config = dosText(
        "GROUPNAME A Alpha\n"
        "[FrontDoor]\n"
        "[TAGlist]\nFORMAT #N #d\nOUTFILE C:\\LISTS\\ALL.LST\n"
        "[TAGlist]\nFORMAT #N\nOUTFILE C:\\LISTS\\A.LST\nDEFAULT SKIP\nGROUP A NOSKIP\n");
    tree.dir.makeDir("c/LISTS");
    auto r = tree.run();
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // In the order of the log, which is name order for the areas, with a warning directly before
    // the "Added" line of its area. The console check below picks from this vector by index, so
    // inserting a line shifts those indexes.
    const std::vector<std::string> messages = {
        "Unable to open 'FOLDER.FD' : No such file or directory",
        "Creating new FOLDER.FD",
        "WARNING: Area BADAKA has aka 11, out of range: ignored",
        "FD  : Added   BADAKA - Aka",
        "WARNING: Area BADGROUP has group 64, not A-Z: default settings used",
        "FD  : Added   BADGROUP - Group",
        "WARNING: Area BADORIGIN has origin 20, out of range: ignored",
        "FD  : Added   BADORIGIN - Origin",
        "FD  : Added   GOOD - Good",
        "FD  : Added   HIGHAKA - Unused aka bits",
        "FD  :   5 areas added",
        "TAG0:   5 areas written (C:\\LISTS\\ALL.LST)",
        "TAG1:   4 areas written (C:\\LISTS\\A.LST)",
    };
    // The console shows the same texts as the log but puts blank lines around "Creating new
    // FOLDER.FD". Entries 2 to 9 come from the walk, 10 to 12 from the closing summary.
    EXPECT_EQ(r.out, completed("Unable to open 'FOLDER.FD' : No such file or directory\r\n"
                               "\r\nCreating new FOLDER.FD\r\n\r\n" +
                                   messages[2] + "\r\n" + messages[3] + "\r\n" + messages[4] + "\r\n" + messages[5] +
                                   "\r\n" + messages[6] + "\r\n" + messages[7] + "\r\n" + messages[8] + "\r\n" +
                                   messages[9] + "\r\n",
                               messages[10] + "\r\n" + messages[11] + "\r\n" + messages[12] + "\r\n"));
    EXPECT_EQ(maskTimes(kit::readFile(tree.c("FD\\ECHO.LOG"))), logOf(messages));
    // A group outside A-Z has no group name and takes the DEFAULT settings.
    EXPECT_EQ(kit::readFile(tree.c("LISTS\\ALL.LST")),
              "BADAKA Alpha\r\nBADGROUP\r\nBADORIGIN Alpha\r\nGOOD Alpha\r\nHIGHAKA Alpha\r\n");
    EXPECT_EQ(kit::readFile(tree.c("LISTS\\A.LST")), "BADAKA\r\nBADORIGIN\r\nGOOD\r\nHIGHAKA\r\n");
    // New folders take a bad origin or aka as 0 and the good ones as they are.
    const std::string folders = kit::readFile(tree.c("FD\\FOLDER.FD"));
    // Has to stop the test on failure, because the loop below cuts five records out of the string
    // and substr throws when it starts beyond the end.
    ASSERT_EQ(folders.size(), 5u * 122);
    struct Expected {
        std::string title;
        int origin, aka;
    };
    const std::vector<Expected> expected = {
        {"BADAKA - Aka", 3, 0}, {"BADGROUP - Group", 0, 0}, {"BADORIGIN - Origin", 0, 1},
        {"GOOD - Good", 1, 2},  {"HIGHAKA - Unused aka bits", 0, 4},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].title);
        const std::string record = folders.substr(i * 122, 122);
        // The title starts at offset 65 of the record. One byte more than its length is compared,
        // so the closing NUL is checked too and a longer title would not pass.
        EXPECT_EQ(record.substr(65, expected[i].title.size() + 1), expected[i].title + std::string(1, '\0'));
        // Origin is the byte at offset 106 and aka the one at 119. The cast through uint8_t keeps
        // a value above 127 from turning negative where char is signed.
        EXPECT_EQ(static_cast<int>(static_cast<std::uint8_t>(record[106])), expected[i].origin);
        EXPECT_EQ(static_cast<int>(static_cast<std::uint8_t>(record[119])), expected[i].aka);
    }
}

// ---- Failures of the area database ----

TEST(SystemFilesE2EDatabase, MissingDataOrIndexFileNamesItsFullPathAndEndsTheRun) {
    struct Case {
        const char* removed;
        std::string systemPath;
        std::string message;
    };
    // Each file is tried with the system path written with and without its closing backslash; the
    // message must show the same path with a single backslash either way.
    const std::vector<Case> cases = {
        {"AREAFILE.FD", "C:\\FD\\", "C:\\FD\\AREAFILE.FD: No such file or directory"},
        {"AREAFILE.FDX", "C:\\FD\\", "C:\\FD\\AREAFILE.FDX: No such file or directory"},
        {"AREAFILE.FD", "C:\\FD", "C:\\FD\\AREAFILE.FD: No such file or directory"},
        {"AREAFILE.FDX", "C:\\FD", "C:\\FD\\AREAFILE.FDX: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.removed) + " in " + c.systemPath);
        WrittenTree w({boardArea("ECHO1", 1, "Test area")});
        w.tree.setup.systemPath = c.systemPath;
        // Only SETUP.FD is rewritten to carry the changed system path. The targets of the first
        // run stay on disk for the comparison.
        kit::writeFile(w.tree.c("FD\\SETUP.FD"), kit::toString(kit::buildMailerSetup(w.tree.setup)));
        std::filesystem::remove(w.tree.c(std::string("FD\\") + c.removed));
        // The snapshot from the constructor still lists the removed file in C:\FD, so a new one is
        // needed for the directory comparison to hold.
        w.before = Snapshot::of(w.tree);
        auto r = w.tree.runAsIs();
        EXPECT_EQ(r.exitCode, 255);
        // The message carries no line end of its own.
        EXPECT_EQ(r.out, kBanner + c.message);
        // Unlike a refused setup file, this failure is logged: the message is appended to the log
        // while the targets stay as they were.
        expectUntouched(w.tree, w.before, {c.message});
    }
}

TEST(SystemFilesE2EDatabase, UnreadableRecordEndsTheRunWithoutWritingAnyTarget) {
    struct Case {
        const char* name;
        // Offset stored in the index for CHARLIE. -2 is a marker that the loop replaces with the
        // end of the data; the other values are used as they are. 4 + 650 * 40 is 26004, far
        // behind the four records the file holds.
        std::int32_t recordOffset;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"beyond the end", 4 + 650 * 40, "AREAFILE.FD: Error reading database"},
        {"last record cut short", -2, "AREAFILE.FD: Error reading database"},
        {"negative offset", -1000, "AREAFILE.FD: Error seeking"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first run writes BRAVO, MIKE and ZULU into both targets.
        WrittenTree w({boardArea("BRAVO", 1, "B"), boardArea("MIKE", 2, "M"), boardArea("ZULU", 3, "Z")});
        // Second run: ALPHA takes board 1 first, so BRAVO draws a warning that
        // is logged; then CHARLIE, between BRAVO and MIKE, cannot be read.
        w.tree.areas.push_back(boardArea("ALPHA", 1, "A"));
        auto db = w.database();
        std::int32_t offset = c.recordOffset;
        if (offset == -2) {
            // A record at the end of a data file that lacks its last byte.
            offset = static_cast<std::int32_t>(db.data.size());
            // A record takes 650 bytes, so 649 make it exactly one byte short.
            db.data.resize(db.data.size() + 649, 'x');
        }
        // The key is added only after the data has been built, because its offset may depend on
        // the size of that data. Only the index of the second build is used; the data, including
        // the cut record, comes from the first.
        w.tree.databaseOptions.extraKeys = {{"CHARLIE", offset}};
        db.index = w.database().index;
        w.writeDatabase(db);
        auto r = w.tree.runAsIs();
        EXPECT_EQ(r.exitCode, 255);
        const std::string warning = "WARNING: Board 1 (BRAVO) already used";
        EXPECT_EQ(r.out, kBanner + warning + "\a\r\n" + c.message);
        // ALPHA and BRAVO had already been walked when CHARLIE failed, yet the targets are
        // unchanged: nothing may be written to them before the walk has finished.
        expectUntouched(w.tree, w.before, {warning, c.message});
        // Standard error says what does not agree, for every case.
        EXPECT_NE(r.err.find("'CHARLIE' at offset " + std::to_string(offset)), std::string::npos) << r.err;
    }
}

TEST(SystemFilesE2EDatabase, DamagedIndexEndsWithTheFatalMessageOnTheConsoleOnly) {
    const auto areas = fifteenAreas();
    kit::AreaDatabaseOptions options;
    options.entriesPerBlock = 2;  // three levels
    WrittenTree w(areas, options);
    const auto good = w.database();
    ASSERT_EQ(good.levels, 3);
    // Damage is placed by block offset, so the ASSERTs confirm the role of each chosen block: one
    // inner block, the first leaf after it, and the last leaf, which lies at the end of the file.
    // Levels count from 0 at the root, so leaves of this three-level tree are at level 2.
    const std::int32_t inner = good.blocks[1].offset;
    ASSERT_EQ(good.blocks[1].level, 1);
    const std::int32_t leaf = good.blocks.back().offset;
    ASSERT_EQ(good.blocks.back().level, 2);
    const std::int32_t firstLeaf = good.blocks[2].offset;
    ASSERT_EQ(good.blocks[2].level, 2);

    // Builds an index that is a single line of blocks, each holding nothing but a first child,
    // with one key in the last. This gives a tree of any depth without needing enough areas to
    // fill it.
    auto chain = [](int levels) {
        std::vector<kit::IndexBlockFields> blocks(static_cast<std::size_t>(levels));
        // Stops before the last block, which must have no child; a link from there would point
        // beyond the file.
        for (int i = 0; i + 1 < levels; ++i)
            blocks[static_cast<std::size_t>(i)].firstChild = kit::indexBlockOffset(i + 1);
        blocks.back().entries.push_back({-1, 4, "DEEP"});
        return kit::writeIndexBlocks(blocks, levels);
    };
    struct Case {
        const char* name;
        std::function<Bytes()> make;
        // Offset of the block the fatal message must name. For a child beyond the end it is the
        // child's own offset, 0x100000; for a child that leads back into the current path it is
        // the block holding the bad pointer. With nine levels it is block 7, the eighth level,
        // whose child would be the ninth.
        std::uint32_t offset;
    };
    const std::vector<Case> cases = {
        {"file ends inside the last block", [&] { Bytes b = good.index; b.resize(b.size() - 100); return b; },
         static_cast<std::uint32_t>(leaf)},
        {"header cut short", [&] { Bytes b = good.index; b.resize(1000); return b; }, 0},
        {"child beyond the end",
         [&] {
             // A fresh copy of the good index, so the changes of one case never add up with those
             // of another.
             Bytes b = good.index;
             support::setU32At(b.data(), kit::firstChildFileOffset(inner), 0x100000);
             return b;
         },
         0x100000},
        {"nine levels", [&] { return chain(9); }, static_cast<std::uint32_t>(kit::indexBlockOffset(7))},
        {"child back to the root",
         [&] {
             Bytes b = good.index;
             support::setU32At(b.data(), kit::firstChildFileOffset(inner), 0);
             return b;
         },
         static_cast<std::uint32_t>(inner)},
        {"entry child back to its own block",
         [&] {
             Bytes b = good.index;
             // Here the pointer belongs to an entry and not to the first child of the block, so
             // this loop is met only after the first child has been walked.
             support::setU32At(b.data(), kit::entryFileOffset(b, inner, 0), static_cast<std::uint32_t>(inner));
             return b;
         },
         static_cast<std::uint32_t>(inner)},
        {"root used above 1014", [&] { Bytes b = good.index; support::setU16At(b.data(), 4, 1015); return b; }, 0},
        {"block used above 1014",
         [&] {
             // 1014 is the largest accepted value for the used count, so 1015 is the smallest one
             // that must be refused.
             Bytes b = good.index;
             support::setU16At(b.data(), kit::usedFileOffset(leaf), 1015);
             return b;
         },
         static_cast<std::uint32_t>(leaf)},
        {"entry runs past used",
         [&] {
             Bytes b = good.index;
             auto used = support::u16At(b.data(), kit::usedFileOffset(firstLeaf));
             // Three bytes less make the used part end inside the last entry, while the entry
             // itself is unchanged.
             support::setU16At(b.data(), kit::usedFileOffset(firstLeaf), static_cast<std::uint16_t>(used - 3));
             return b;
         },
         static_cast<std::uint32_t>(firstLeaf)},
        {"key without its NUL",
         [&] {
             Bytes b = good.index;
             auto used = support::u16At(b.data(), kit::usedFileOffset(leaf));
             // Entries begin 10 bytes into a block and `used` counts their bytes, so this is the
             // last used byte, the NUL that ends the last key. Overwriting it leaves the key
             // without an end inside the used part.
             b[static_cast<std::size_t>(leaf) + 10 + used - 1] = 'X';
             return b;
         },
         static_cast<std::uint32_t>(leaf)},
        {"key of 52 characters",
         [&] {
             Bytes b = good.index;
             std::size_t at = static_cast<std::size_t>(firstLeaf) + 10;
             // Turns the block into one entry: 8 bytes before the key, 52 characters and a NUL, 61
             // bytes in all. The used count and the NUL agree with it, so the length of the key is
             // the only fault.
             support::setU16At(b.data(), kit::usedFileOffset(firstLeaf), 9 + 52);
             std::fill(b.begin() + static_cast<long>(at + 8), b.begin() + static_cast<long>(at + 8 + 52), 'K');
             b[at + 8 + 52] = 0;
             return b;
         },
         static_cast<std::uint32_t>(firstLeaf)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The data file is the good one in each case and only the index differs. One tree can
        // serve them all because a failed run leaves the targets and the log unchanged.
        kit::AreaDatabaseBytes db = good;
        db.index = c.make();
        w.writeDatabase(db);
        auto r = w.tree.runAsIs();
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_EQ(r.out, kBanner + fatalAt(c.offset));
        // Nothing reaches the log, not even its header line.
        expectUntouched(w.tree, w.before);
    }
    // The index itself is left as it was found.
    w.writeDatabase(good);
    // A successful run on the restored files shows that the failures came from the damaged index
    // and that none of them left the tree unusable.
    auto r = w.tree.runAsIs();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(kit::toString(good.index), kit::readFile(w.tree.c("FD\\AREAFILE.FDX")));
}

// Every live record of AREAFILE.FD is the index's, once, in strictly
// ascending key order; anything else ends the run as a damaged database,
// before a target is written, with standard error naming what disagrees.
TEST(SystemFilesE2EDatabase, FilesThatDoNotAgreeEndTheRunAsADamagedDatabase) {
    // Nine areas keep the numbers to one digit, so name order equals number order; ECHO10 would
    // sort before ECHO2.
    std::vector<AreaFields> areas;
    for (int i = 1; i <= 9; ++i)
        areas.push_back(boardArea("ECHO" + std::to_string(i), static_cast<std::uint8_t>(i), "Echo"));
    // The temporary tree is there only to build the bytes. They are returned by value and outlive
    // it.
    const auto good = WrittenTree(areas).database();
    // Returns a new set of blocks on each call, so a case can change its copy freely.
    auto tree = [&good] { return kit::nineEchoIndex(good); };
    struct Case {
        const char* name;
        std::function<Bytes()> index;
        std::string out;   // after the banner
        std::string host;  // standard error's last line
    };
    const std::string damaged = "AREAFILE.FD: Error reading database";
    const std::string rebuild = "; let the tosser rebuild the index (or restore both area files)";
    const std::string block2 = std::to_string(kit::indexBlockOffset(2));
    const std::vector<Case> cases = {
        {"root used 0, no child, 9 live records", [] { return kit::writeIndexBlocks(std::vector<kit::IndexBlockFields>(1)); },
         damaged, "AREAFILE.FDX names 0 areas, AREAFILE.FD holds 9" + rebuild},
        {"root used 0, its first child kept",
         [&] {
             // The entries stay in the root but no longer count, while its first child is still
             // followed. That child holds ECHO1 and ECHO2, which gives the 2 areas in the message.
             Bytes b = kit::writeIndexBlocks(tree(), 2);
             support::setU16At(b.data(), kit::usedFileOffset(0), 0);
             return b;
         },
         damaged, "AREAFILE.FDX names 2 areas, AREAFILE.FD holds 9" + rebuild},
        {"a child pointing back at a block already walked",
         [&] {
             auto b = tree();
             // The walk reads block 1 (ECHO1, ECHO2), then ECHO3 in the root, and is then led into
             // block 1 again. ECHO1 after ECHO3 breaks the ascending order, and the block is named
             // by its offset, 1030.
             b[0].entries[0].child = kit::indexBlockOffset(1);
             return kit::writeIndexBlocks(b, 2);
         },
         damaged, "AREAFILE.FDX names 'ECHO1' after 'ECHO3' (in the block at offset 1030)" + rebuild},
        {"keys out of order",
         [&] {
             auto b = tree();
             // Block 2 begins with ECHO4, so entries 2 and 3 are ECHO6 and ECHO7. Once swapped,
             // the walk meets ECHO6 after ECHO7.
             std::swap(b[2].entries[2], b[2].entries[3]);
             return kit::writeIndexBlocks(b, 2);
         },
         damaged, "AREAFILE.FDX names 'ECHO6' after 'ECHO7' (in the block at offset " + block2 + ")" + rebuild},
    };
    const std::string wait = "zalvex: waiting for 'C:\\FD\\AREAFILE.FD': it does not agree with AREAFILE.FDX (the "
                             "tosser may be writing them); reading both again\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WrittenTree w(areas);
        auto db = good;
        db.index = c.index();
        w.writeDatabase(db);
        auto r = w.tree.runAsIs();
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_EQ(r.out, kBanner + c.out);
        // The wait line must come exactly once and first: a disagreement is taken at first for a
        // tosser at work, and becomes an error when it is still there on the second reading.
        EXPECT_EQ(r.err, wait + "zalvex: " + c.host + "\n");
        expectUntouched(w.tree, w.before, {c.out});
    }
    // A zero-filled block is named where it lies.
    WrittenTree w(areas);
    auto db = good;
    db.index = kit::writeIndexBlocks(tree(), 2);
    // Clears the block completely, including its used count and child pointer. The index is then
    // reported as damaged at this block, with neither a wait line on standard error nor a line in
    // the log.
    std::fill_n(db.index.begin() + kit::indexBlockOffset(2), tosser::kDbxBlockSize, 0);
    w.writeDatabase(db);
    auto r = w.tree.runAsIs();
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, kBanner + fatalAt(static_cast<std::uint32_t>(kit::indexBlockOffset(2))));
    EXPECT_EQ(r.err, "zalvex: damaged index 'C:\\FD\\AREAFILE.FDX' (" + w.tree.c("FD\\AREAFILE.FDX") +
                         "): the fault lies in the block at offset " + block2 +
                         "; let the tosser rebuild AREAFILE.FDX (or restore both area files)\n");
    expectUntouched(w.tree, w.before);
}

#ifndef _WIN32
// Beside a tosser that rewrites AREAFILE.FD (on Windows its sharing mode
// keeps the tosser out): the run reads both files again while they change
// and then does what a quiet run does.
TEST(SystemFilesE2EDatabase, ARunBesideATosserRewritingTheDataFileWaitsForIt) {
    std::vector<AreaFields> areas;
    // Starting at 1000 keeps the numbers at four digits, so the names sort by number. Boards run
    // from 1 to 200 without repeats, so no board warning is expected.
    for (int i = 0; i < 200; ++i)
        areas.push_back(boardArea("AREA" + std::to_string(1000 + i), static_cast<std::uint8_t>(i + 1), "x"));
    kit::AreaDatabaseOptions options;
    options.order = kit::StorageOrder::Shuffled;
    WrittenTree quiet(areas, options);
    // This is already the second run on this tree, the constructor having done the first. The run
    // beside the writer is a second run too, so both find existing targets and their output can be
    // compared.
    auto expected = quiet.tree.runAsIs();
    ASSERT_EQ(expected.exitCode, 0) << expected.out;
    const Snapshot written = Snapshot::of(quiet.tree);

    WrittenTree w(areas, options);
    const std::string data = w.tree.c("FD\\AREAFILE.FD");
    const std::string bytes = kit::readFile(data);
    // Set by the test once its run has ended. The writer also stops by itself after one second, so
    // that a run still waiting gets to read a file at rest.
    std::atomic<bool> stop = false;
    // Rewritten in place, as the tosser does, for a second.
    std::thread tosser([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!stop && std::chrono::steady_clock::now() < until) {
            // Opening with trunc empties the file, and the blocks of 4096 bytes let it grow again,
            // so a reader can meet it empty or cut short. Each pass writes the same bytes, so a
            // finished pass always leaves the good database.
            std::ofstream out(data, std::ios::binary | std::ios::trunc);
            for (std::size_t at = 0; at < bytes.size(); at += 4096)
                out.write(bytes.data() + at, static_cast<std::streamsize>(std::min<std::size_t>(4096, bytes.size() - at)));
        }
    });
    auto r = w.tree.runAsIs();
    stop = true;
    // The thread must be joined before it goes out of scope, since destroying a joinable
    // std::thread ends the program. It also uses locals by reference, and by now its last pass is
    // complete.
    tosser.join();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, expected.out);
    // Each reading that met the tosser's writing is said on standard error.
    const std::string waits[] = {
        "zalvex: waiting for 'C:\\FD\\AREAFILE.FD': it changed while it was read (the tosser may be writing it); "
        "reading it again\n",
        "zalvex: waiting for 'C:\\FD\\AREAFILE.FD': it does not agree with AREAFILE.FDX (the tosser may be writing "
        "them); reading both again\n"};
    std::string err = r.err;
    // Removes wait lines from the front, in any order and number, until a pass finds none. How
    // many there are depends on timing and may be zero; what remains must equal the standard error
    // of the quiet run.
    for (bool more = true; more;) {
        more = false;
        for (const auto& wait : waits)
            if (err.starts_with(wait)) {
                err.erase(0, wait.size());
                more = true;
            }
    }
    EXPECT_EQ(err, expected.err);
    const Snapshot now = Snapshot::of(w.tree);
    // The targets must match those of the quiet tree byte for byte, so a half-written reading
    // cannot have reached them.
    EXPECT_EQ(now.folder, written.folder);
    EXPECT_EQ(now.list, written.list);
}
#endif

}  // namespace
}  // namespace zalvex
