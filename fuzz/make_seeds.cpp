// Writes the seed corpora of the fuzz harnesses: valid files of every kind,
// built with the test kit, one directory per harness.
//
//   make-seeds DIR     writes DIR/<harness>/<seed>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/bbs_files.h"
#include "kit/folder_files.h"
#include "kit/kit.h"
#include "kit/system_files.h"

using namespace zalvex;
using support::NetAddress;

namespace {

// Set once by main before the first seed is written; every seed path is built below it.
std::filesystem::path root;

// Creates the harness directory on demand, so the callers can write in any order. Harness and name
// together form the path, so two seeds of one harness need different names.
void seed(const std::string& harness, const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(root / harness);
    kit::writeFile((root / harness / name).string(), bytes);
}
void seed(const std::string& harness, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    seed(harness, name, kit::toString(bytes));
}

// Lines joined with CR LF.
std::string dosLines(const std::vector<std::string>& lines) {
    // The last line gets its CR LF too, so text appended to the result starts on a new line.
    std::string s;
    for (const auto& line : lines) s += line + "\r\n";
    return s;
}

void configSeeds() {
    seed("config", "targets", dosLines({"; every target", "[FrontDoor]", "[RemoteAccess]", "[TAGlist]",
                                        "FORMAT #N", "OUTFILE C:\\LISTS\\AREAS.LST"}));
    // The 0x1A byte, the DOS end-of-file character, is added outside dosLines so that a section
    // heading follows it directly. "[ taglist ]" repeats an earlier section with other case and
    // inner blanks.
    seed("config", "globals", dosLines({"NOLOG", "LOG", "KEEP 9", "KEEP C:\\KEPT", "FORMAT #n: #c", "SORT COMMENT",
                                        "GROUPNAME abc  All areas  ", "ZONEINFO", "NOPOINTINFO", "PASSTHRU",
                                        "[TAGlist]", "FIRSTLINE Areas of 2:280/1", "HEADER HEAD.TXT",
                                        "FOOTER FOOT.TXT", "[ taglist ]", "NOSORT", "FORMAT #N\t[#d] ;note"}) +
                                  "\x1a[Mailer]\r\n");
    seed("config", "settings",
         dosLines({"[FrontDoor]", "SORT BOARD", "ORDER ECHO3", "ORDER ECHO1", "NOAKA", "NOORIGIN",
                   "DEFAULT RESTRICTED ECHOINFO EXPORT NOTRANSLATE PRIVATE READONLY", "AREA ECHO2 SKIP",
                   "GROUP B SKIP", "TITLE #N #r#c", "[RemoteAccess]", "FORMAT #c",
                   "DEFAULT READ:10,A1B2 WRITE:20 SYSOP:100,Z8 AGE:18 GROUP:1 GROUP:2 NOREPLY",
                   "AREA echo1 PUBLIC ALIAS COMBINED FILEATTACH FORCEHANDLE SOFTCR ALLOWDEL ALLGROUPS",
                   "GROUP a NOSKIP", "[TAGlist]", "DEFAULT SKIP", "AREA ECHO4 NOSKIP", "SORT GROUP"}));
    // The READ value stops at its comma, where the settings seed has flags after it, as in
    // READ:10,A1B2.
    seed("config", "error", dosLines({"[RemoteAccess]", "AREA x READ:10,"}));
}

// Each seed is one option byte, the raw area record and then the FORMAT text, the order in which
// template_fuzz.cpp takes them.
void templateSeeds() {
    tosser::AreaRecord area = kit::makeArea({"ECHO1", "C:\\Msgs\\Echo1\\", "Test area", 0, 0, 12, 'b', 0, 0, 0,
                                             {{2, 200, 100, 0}, {2, 200, 101, 0}, {2, 201, 5, 0}, {2, 200, 100, 1}}});
    // Copied by iterator range, so zero bytes inside the record are kept. The harness cuts FORMAT
    // off after kSize bytes, so a shortened record would shift it.
    const std::string record(area.bytes.begin(), area.bytes.end());
    struct Case {
        const char* name;
        std::uint8_t options;  // see template_fuzz.cpp
        std::string format;
    };
    // Bits 3-4 hold the area class, bits 0-1 zone and point info, bit 2 the title form. For
    // example 1 | 4 | (1 << 3) is 13: zone info, a folder title and a board area.
    const Case cases[] = {
        {"default", 1 | (1 << 3), "#N - #c"},
        {"codes", 3 | (1 << 3), "#C|#B|#D|#g#G|#n|#e|#x#%##"},
        {"directory", 1 | (2 << 3), "#p #P #b [#d]"},
        {"passthru", 1 | (3 << 3), "#b #N#t20#c#t05x"},
        {"right", 1 | 4 | (1 << 3), "#N#r#c#rX"},
        {"links", 3 | (1 << 3), "#e|#N#t40#e"},
    };
    for (const auto& c : cases) seed("template", c.name, std::string(1, static_cast<char>(c.options)) + record + c.format);
}

// A 16-bit length, the data file, the index file.
std::string databaseSeed(const kit::AreaDatabaseBytes& db) {
    // The length goes low byte first, so 0x0A28 becomes 28 0A. It tells where the data file ends
    // and the index begins, which holds only while the data is shorter than 65536 bytes.
    std::string s;
    s += static_cast<char>(db.data.size() & 0xFF);
    s += static_cast<char>(db.data.size() >> 8);
    return s + kit::toString(db.data) + kit::toString(db.index);
}

// The name doubles as the comment and the board is fixed at 1, so these areas differ only in name
// and flags.
tosser::AreaRecord namedArea(const std::string& name, std::uint8_t flags = 0) {
    kit::AreaFields wanted;
    wanted.name = name;
    wanted.comment = name;
    wanted.flags = flags;
    wanted.board = 1;
    return kit::makeArea(wanted);
}

void areaDatabaseSeeds() {
    std::vector<tosser::AreaRecord> areas;
    for (const char* name : {"ECHO1", "ECHO2", "ECHO3", "LOCAL", "NET.A", "NET.B", "Z"})
        areas.push_back(namedArea(name));
    seed("area_database", "one_level", databaseSeed(kit::buildAreaDatabase({areas.begin(), areas.begin() + 3})));
    kit::AreaDatabaseOptions deep;
    // With two entries to a block, the seven areas cannot share one, unlike the three areas of the
    // first seed, which uses the default options.
    deep.entriesPerBlock = 2;
    deep.order = kit::StorageOrder::Shuffled;
    seed("area_database", "three_levels", databaseSeed(kit::buildAreaDatabase(areas, deep)));
    kit::AreaDatabaseOptions freed;
    freed.freeRecords = {namedArea("GONE", tosser::AreaRecord::kDeleted)};
    // The number 100000 lies far beyond the few records of this database, so the key leads to no
    // record.
    freed.extraKeys = {{"PAST", 100000}};
    seed("area_database", "free_and_past", databaseSeed(kit::buildAreaDatabase({areas.begin(), areas.begin() + 2},
                                                                                freed)));
    seed("area_database", "empty", databaseSeed(kit::buildAreaDatabase({})));
}

void systemFileSeeds() {
    kit::SetupFields setup;
    setup.systemPath = "C:\\FD\\";
    setup.mailerLogFile = "C:\\FD\\FD.LOG";
    setup.addresses[0] = {2, 280, 1, 0};
    setup.addresses[1] = {2, 280, 1, 1};
    setup.originLines[0] = "An origin line";
    seed("setup", "valid", kit::buildMailerSetup(setup));

    seed("echomail", "valid", kit::buildEchomailConfig({}));
    kit::EchomailFields echomail;
    echomail.options = tosser::EchomailConfig::kBoardAreas;
    echomail.netmailPath = "C:\\FD\\NETMAIL\\";
    echomail.logFile = "C:\\RV\\RV.LOG";
    echomail.netmailBoard = 1;
    seed("echomail", "paths", kit::buildEchomailConfig(echomail));

    kit::BbsConfigFields bbs;
    bbs.addresses[0] = {2, 280, 1, 0};
    seed("bbs_config", "revision_250", kit::buildBbsConfig(bbs));
    // The same fields are reused, so this seed keeps the address set above and changes only
    // revision, size and system path.
    bbs.revision = 0x0120;
    bbs.size = remoteaccess::BbsConfig::kMinimumSize;
    bbs.systemPath = "C:\\RA\\MSGBASE\\";
    seed("bbs_config", "revision_120_short", kit::buildBbsConfig(bbs));
}

// The option bytes are chosen to fit the file. In board_found the area byte 0x0b gives board 1 +
// 11 % 200 = 12, which is the ECHO1 folder, and flags 2 ask for ORDER.
void folderSeeds() {
    using namespace kit::folder;
    const std::string file = kit::folderFile({kit::boardFolder(1, "NETMAIL", BoardFolder),
                                              kit::boardFolder(12, "ECHO1 - Test area", EchoFolder | Export),
                                              kit::directoryFolder("C:\\KEPT\\", "Kept", LocalFolder),
                                              kit::boardFolder(9, "Keep 9", Private)});
    // Options: netmail board, SORT key, area board, bit 0 directory area / bit 1 ORDER /
    // bit 2 no FOLDER.FD.
    seed("folder", "board_found", std::string("\x01\x01\x0b\x02", 4) + file);
    seed("folder", "directory_sorted", std::string("\x00\x04\x00\x01", 4) + file + "partial");
    // Flags 0 still create FOLDER.FD, with no bytes in it; the next seed sets bit 2 (value 4), so
    // there the file does not exist at all.
    seed("folder", "empty_file", std::string("\x01\x00\x02\x00", 4));
    seed("folder", "no_file", std::string("\x01\x00\x02\x04", 4));
}

// The area byte picks a record by position. In in_use the byte 2 gives board 1 + 2 = 3, the ECHO1
// record, and flags 1 add MESSAGES.RDX.
void messageAreaSeeds() {
    std::vector<kit::MessageArea> records = {kit::patternedArea("NETMAIL", 1), kit::patternedArea("", 2),
                                             kit::patternedArea("ECHO1 - Test area", 3),
                                             kit::patternedArea("Kept", 4)};
    const std::string file = kit::messageAreaFile(records, "tail");
    // Options: netmail board, area board, bit 0 MESSAGES.RDX / bit 1 a link.
    seed("message_area", "in_use", std::string("\x01\x02\x01", 3) + file);
    // Area byte 1 gives board 2, the record with an empty name; flags 2 give the area a link and
    // leave out MESSAGES.RDX.
    seed("message_area", "free", std::string("\x01\x01\x02", 3) + file);
    // Area byte 9 gives board 10 while the file holds a single record, so the list has to grow.
    // Flags 3 set both the index file and the link.
    seed("message_area", "grown", std::string("\x00\x09\x03", 3) + kit::messageAreaFile({records[0]}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-seeds DIR\n");
        return 2;
    }
    // Must come before the seed functions, which read root; their order among themselves does not
    // matter.
    root = argv[1];
    configSeeds();
    templateSeeds();
    areaDatabaseSeeds();
    systemFileSeeds();
    folderSeeds();
    messageAreaSeeds();
    return 0;
}
