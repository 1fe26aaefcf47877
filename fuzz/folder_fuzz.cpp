// FOLDER.FD of any bytes: loaded as the run loads it, merged with one area,
// and written back in place with the order and sort the input chooses.
//
// The input is four option bytes, then the file:
//   0  the netmail board        1  SORT key (mod 7)
//   2  the area's board (1-200) 3  bit 0: a directory area instead of a board
//                                  area; bit 1: ORDER names it; bit 2: there
//                                  is no FOLDER.FD
#include <string>
#include <vector>

#include "frontdoor/folder_file.h"
#include "fuzz/fuzz_support.h"
#include "support/console.h"
#include "support/replacement_file.h"

using namespace zalvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputFiles dir;
    fuzz::InputBytes in(data, size);
    const std::uint8_t netmailBoard = in.byte();
    const auto sortKey = static_cast<std::uint16_t>(in.byte() % 7);
    const auto board = static_cast<std::uint8_t>(1 + in.byte() % 200);  // boards are 1-200
    const std::uint8_t flags = in.byte();
    if (!(flags & 4)) dir.put("FOLDER.FD", in.rest(), in.restSize());

    auto& env = dir.env;
    std::string out;
    support::Console console([&](std::string_view t) { out.append(t); });
    const std::vector<config::KeepEntry> keep = {{9, ""}, {0, "C:\\KEPT\\"}};

    frontdoor::FolderList list;
    support::Status loaded =
        frontdoor::loadFolderFile(list, env, console, dir.slashed(), netmailBoard, "C:\\FD\\NETMAIL\\", keep);
    if (loaded) {
        tosser::AreaRecord area;
        area.setName("ECHO1");
        area.setComment("Test area");
        area.setGroup('B');
        support::AreaClass cls;
        if (flags & 1) {
            area.setPath("C:\\KEPT\\");
            cls.isDirectoryArea = true;
        } else {
            area.setBoard(board);
            cls.isBoardArea = true;
        }
        if (!frontdoor::findFolder(list, area, cls)) frontdoor::addFolder(list, area, cls);
        frontdoor::fillFolder(list, area, config::SettingsRecord {}, "ECHO1 - Test area", true, true);
        (void)frontdoor::currentTitle(list);

        std::vector<std::string> order;
        if (flags & 2) order = {"ECHO1 - TEST AREA", "NETMAIL"};
        frontdoor::FolderWriteOptions options {sortKey, &order, "FD  "};
        auto removed = frontdoor::writeFolderFile(list, options, env, console, dir.slashed());
        if (removed) {
            fuzz::require(removed->count >= 0, "a negative count of removed folders");
            (void)support::putInPlace(removed->files, env);
        }
    }
    dir.expectOnly({"FOLDER.FD"});
    return 0;
}
