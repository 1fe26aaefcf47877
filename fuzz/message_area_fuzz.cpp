// MESSAGES.RA of any bytes: loaded as the run loads it, one area found (the
// list grown to its board when it lies beyond), filled or taken into use,
// then written back in place, with MESSAGES.RDX rebuilt when it exists.
//
// The input is three option bytes, then the file:
//   0  the netmail board   1  the area's board (1-200)
//   2  bit 0: MESSAGES.RDX exists (its old bytes are the option bytes);
//      bit 1: the area has a link
#include <array>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "remoteaccess/message_area_file.h"
#include "support/console.h"
#include "support/replacement_file.h"

using namespace zalvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const support::MailerAddresses mailerAddresses = {
        support::NetAddress {2, 280, 1, 0}, support::NetAddress {2, 280, 1, 1}};
    static const support::OriginLines originLines = {"Origin one", "Origin two"};
    static const support::BbsAddresses bbsAddresses = {support::NetAddress {2, 280, 1, 0}};

    fuzz::InputFiles dir;
    fuzz::InputBytes in(data, size);
    const std::uint8_t netmailBoard = in.byte();
    const auto board = static_cast<std::uint8_t>(1 + in.byte() % 200);  // boards are 1-200
    const std::uint8_t flags = in.byte();
    dir.put("MESSAGES.RA", in.rest(), in.restSize());
    if (flags & 1) dir.put("MESSAGES.RDX", data, size < 3 ? size : 3);

    auto& env = dir.env;
    std::string out;
    support::Console console([&](std::string_view t) { out.append(t); });
    const std::vector<config::KeepEntry> keep = {{4, ""}};

    remoteaccess::MessageAreaList list;
    support::Status loaded = remoteaccess::loadMessageAreaFile(list, env, dir.slashed(), netmailBoard, keep,
                                                                   remoteaccess::MessageAreaLayout::Classic, console);
    if (loaded) {
        tosser::AreaRecord area;
        area.setName("ECHO1");
        area.setComment("Test area");
        area.setGroup('A');
        area.setBoard(board);
        if (flags & 2) area.setLink(0, support::NetAddress {2, 280, 2, 0});
        auto inUse = remoteaccess::findMessageArea(list, area);
        if (inUse && list.current()) {
            if (!*inUse) remoteaccess::prepareNewMessageArea(list, area);
            remoteaccess::MessageAreaContext ctx {mailerAddresses, originLines, bbsAddresses, netmailBoard};
            remoteaccess::fillMessageArea(list, area, config::SettingsRecord {}, "ECHO1 - Test area", true, true,
                                          ctx);
            (void)remoteaccess::currentName(list);
        }
        auto removed = remoteaccess::writeMessageAreaFile(list, "RA  ", env, console, dir.slashed());
        if (removed) {
            fuzz::require(removed->count >= 0, "a negative count of removed areas");
            (void)support::putInPlace(removed->files, env);
        }
    }
    if (flags & 1)
        dir.expectOnly({"MESSAGES.RA", "MESSAGES.RDX"});
    else
        dir.expectOnly({"MESSAGES.RA"});
    return 0;
}
