// Writes the demo mail-system tree: a DOS drive C: with the mailer in C:\FD,
// the BBS in C:\RA and the area lists in C:\LISTS, plus a working directory
// with ZALVEX.CFG.
//
//   make-demo-tree DIR
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/bbs_files.h"
#include "kit/folder_files.h"
#include "kit/kit.h"
#include "kit/mail_tree.h"
#include "kit/system_files.h"

using namespace zalvex;
using kit::AreaFields;

namespace {

// The positional arguments hold what differs between the demo areas; message and day limits are
// the same for all of them. Fields not set here, such as aka and origin, keep their zero defaults
// unless the caller changes them afterwards.
AreaFields area(const char* name, std::uint8_t board, const char* path, const char* comment, char group,
              std::vector<support::NetAddress> links, std::uint8_t flags = 0) {
    AreaFields a;
    a.name = name;
    a.board = board;
    a.path = path;
    a.comment = comment;
    a.group = group;
    // The list arrives by value, so callers can pass one shared list for several areas and moving
    // this copy leaves theirs intact.
    a.links = std::move(links);
    a.flags = flags;
    a.maxMsgs = 200;
    a.maxDays = 30;
    return a;
}

const char* kConfig =
    "; ZALVEX.CFG of the demo system\n"
    ";\n"
    "; Global lines first: they set every target.\n"
    "KEEP 9                         ; the sysop's private board stays\n"
    "KEEP C:\\FD\\FILES\\               ; and so does this folder\n"
    "GROUPNAME A FidoNet\n"
    "GROUPNAME B Local\n"
    "\n"
    "[FrontDoor]\n"
    "FORMAT #N (#d)\n"
    "SORT NAME\n"
    "ORDER NETMAIL\n"
    "DEFAULT EXPORT\n"
    "GROUP B NOEXPORT\n"
    "\n"
    "[RemoteAccess]\n"
    "FORMAT #c\n"
    "DEFAULT READ:10 WRITE:20,A1 SYSOP:100 AGE:16\n"
    "AREA SYSOP.CHAT READONLY\n"
    "\n"
    "[TAGlist]\n"
    "OUTFILE C:\\LISTS\\ECHOES.LST\n"
    "FIRSTLINE Areas carried by 2:280/1\n"
    "HEADER HEADER.TXT\n"
    "FORMAT #N#t25#c#t50#e\n"
    "SORT NAME\n"
    "PASSTHRU\n"
    "GROUP B SKIP\n"
    "\n"
    "[TAGlist]\n"
    "OUTFILE C:\\LISTS\\BOARDS.LST\n"
    "FORMAT #b#t06#N\n"
    "SORT BOARD\n";

}  // namespace

int main(int argc, char** argv) {
    // An option is no directory: "--help" would otherwise become one.
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: make-demo-tree DIR\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    // The c directory under the root plays drive C:, so what the configurations call
    // C:\FD\SETUP.FD is written as c/FD/SETUP.FD.
    auto put = [&](const std::string& relative, const std::string& bytes) {
        kit::writeFile((root / relative).string(), bytes);
    };

    kit::SetupFields setup;
    setup.systemPath = "C:\\FD\\";
    setup.mailerLogFile = "C:\\FD\\FD.LOG";
    // The order is zone, net, node, point: this is 2:280/1, the address the FIRSTLINE text in
    // kConfig also gives.
    setup.addresses[0] = {2, 280, 1, 0};
    setup.addresses[1] = {21, 1, 100, 0};
    setup.originLines[0] = "The Demo BBS, somewhere in DOSBox";
    setup.originLines[1] = "The Demo BBS local areas";
    put("c/FD/SETUP.FD", kit::toString(kit::buildMailerSetup(setup)));

    kit::EchomailFields echomail;
    echomail.options = tosser::EchomailConfig::kBoardAreas | tosser::EchomailConfig::kDirectoryAreas;
    echomail.netmailPath = "C:\\FD\\NETMAIL\\";
    // Board 1 is the record named Netmail in MESSAGES.RA below.
    echomail.netmailBoard = 1;
    echomail.logFile = "C:\\FD\\RAVELIN.LOG";
    put("c/FD/ECHOMAIL.RV", kit::toString(kit::buildEchomailConfig(echomail)));

    const std::vector<support::NetAddress> uplink = {{2, 280, 0, 0}, {2, 280, 5, 0}, {2, 281, 12, 0}, {2, 280, 5, 1}};
    const std::vector<support::NetAddress> othernet = {{21, 1, 0, 0}, {21, 1, 101, 0}};
    // The table mixes board areas (a board, no path), directory areas (board 0 with a path) and a
    // passthru area with neither. DUPE.BOARD repeats board 3 of DOS.GAMES on purpose, so the tree
    // holds a board claimed twice.
    std::vector<AreaFields> areas = {
        area("FIDO.SYSOP", 2, "", "Sysops of the region", 'A', uplink),
        area("DOS.GAMES", 3, "", "Games under DOS", 'A', uplink),
        area("BBS.SOFTWARE", 4, "", "BBS software talk", 'A', uplink),
        area("OTHERNET.CHAT", 5, "", "Chat in the other net", 'A', othernet),
        area("SYSOP.CHAT", 6, "", "Local sysop chat", 'B', {}),
        area("LOCAL.NEWS", 0, "C:\\FD\\MSGS\\NEWS\\", "News of the demo BBS", 'B', {}),
        area("RETRO.COMPUTING", 0, "C:\\FD\\MSGS\\RETRO\\", "Old machines", 'A', uplink),
        area("ECHO.PASSTHRU", 0, "", "Passed on to downlinks", 'A', uplink, tosser::AreaRecord::kPassthru),
        area("DUPE.BOARD", 3, "", "Board 3 given twice", 'A', uplink),
    };
    // Index 3 is OTHERNET.CHAT by its position in the table, so a row inserted before it would
    // give these values to another area.
    areas[3].aka = 1;
    areas[3].origin = 1;
    std::vector<tosser::AreaRecord> records;
    for (const auto& a : areas) records.push_back(kit::makeArea(a));
    kit::AreaDatabaseOptions options;
    // Nine keys do not fit in one block of three, so the index needs at least two levels.
    options.entriesPerBlock = 3;
    options.order = kit::StorageOrder::Shuffled;
    // This record goes into the options, not into the area list, so it takes space in the data
    // file while the index has no key for it.
    options.freeRecords.push_back(kit::makeArea(area("OLD.DELETED", 7, "", "Removed by the tosser", 'A', {},
                                                     tosser::AreaRecord::kDeleted)));
    auto db = kit::buildAreaDatabase(records, options);
    // Data and index come from one build and belong together, as the keys hold offsets into this
    // very data file.
    put("c/FD/AREAFILE.FD", kit::toString(db.data));
    put("c/FD/AREAFILE.FDX", kit::toString(db.index));

    // The folders start out of step with the areas: board 2 has a title other than the FIDO.SYSOP
    // comment, and no area uses board 8.
    put("c/FD/FOLDER.FD",
        kit::folderFile({
            kit::directoryFolder("C:\\FD\\NETMAIL\\", "NETMAIL", kit::folder::LocalFolder),
            kit::boardFolder(2, "Old title of board 2", kit::folder::EchoFolder | kit::folder::Export),
            kit::boardFolder(8, "A board nobody uses any more", kit::folder::EchoFolder),
            kit::directoryFolder("C:\\FD\\FILES\\", "Files (kept by KEEP)", kit::folder::LocalFolder),
        }));

    kit::BbsConfigFields bbs;
    bbs.revision = 0x0250;  // RemoteAccess 2.50, which keeps MESSAGES.RDX
    bbs.systemPath = "C:\\RA\\";
    bbs.addresses[0] = {2, 280, 1, 0};
    bbs.addresses[1] = {21, 1, 100, 0};
    put("c/RA/CONFIG.RA", kit::toString(kit::buildBbsConfig(bbs)));
    std::vector<kit::MessageArea> boards(10);
    boards[0].setName("Netmail");
    boards[2].setName("Old name of board 3");
    boards[7].setName("Stale board 8");
    boards[8].setName("Sysop private (kept by KEEP)");
    // Board n is element n - 1, so board 8 is boards[7]. These are the four named records, and the
    // index written below must agree: its entry n - 1 holds n for them and 0 elsewhere.
    for (std::uint16_t board : {1, 3, 8, 9}) boards[board - 1].setAreaNumber(board);
    put("c/RA/MESSAGES.RA", kit::messageAreaFile(boards));
    // The BBS's index of the records above; the run rebuilds it.
    put("c/RA/MESSAGES.RDX", kit::messageAreaIndexFile({1, 0, 3, 0, 0, 0, 0, 8, 9}));

    // Kept in git by an empty file, so a plain copy of the tree has it.
    put("c/LISTS/.gitkeep", "");
    put("work/ZALVEX.CFG", kit::dosText(kConfig));
    put("work/HEADER.TXT", kit::dosText("Echomail areas of the Demo BBS\n==============================\n"));
    std::printf("demo tree written to %s\n", root.string().c_str());
    return 0;
}
