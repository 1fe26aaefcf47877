// The permission bits a replaced file keeps when its access control list
// cannot go with it.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/posix_env.h"

namespace zalvex::platform::posix {
namespace {

// system.posix_acl_access as the kernel keeps it: version 2, then
// (tag, permissions, id) entries.
std::string acl(std::initializer_list<std::array<std::uint32_t, 2>> entries, std::uint32_t version = 2) {
    std::string bytes;
    auto put = [&bytes](std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(version, 4);
    for (const auto& [tag, perm] : entries) {
        put(tag, 2);
        put(perm, 2);
        put(tag == 0x02 || tag == 0x08 ? 1000 : 0xFFFFFFFF, 4);
    }
    return bytes;
}

// The group bits of a file with a list show its mask; without the list
// they would give the owning group that much. They get what the list gave
// the owning group, within the mask.
TEST(ReplacedModes, WithoutItsAccessListAFileGivesItsGroupWhatTheListGaveIt) {
    struct Case {
        const char* what;
        mode_t mode;
        std::string acl;
        mode_t expected;
    };
    const Case cases[] = {
        {"a named user with rw, the group r", 0660,
         acl({{0x01, 6}, {0x02, 6}, {0x04, 4}, {0x10, 6}, {0x20, 0}}), 0640},
        {"a group entry beyond the mask", 0640, acl({{0x01, 6}, {0x04, 6}, {0x08, 6}, {0x10, 4}, {0x20, 0}}), 0640},
        {"the group without rights", 0670, acl({{0x01, 6}, {0x02, 7}, {0x04, 0}, {0x10, 7}, {0x20, 0}}), 0600},
        {"a minimal list, no mask", 0644, acl({{0x01, 6}, {0x04, 4}, {0x20, 4}}), 0644},
        {"another version: no list", 0660, acl({{0x04, 0}}, 1), 0660},
        {"cut short: no list", 0660, acl({{0x04, 0}}).substr(0, 9), 0660},
        {"no group entry", 0660, acl({{0x01, 6}, {0x20, 0}}), 0660},
    };
    for (const Case& c : cases) EXPECT_EQ(modeWithoutAcl(c.mode, c.acl), c.expected) << c.what;
}

}  // namespace
}  // namespace zalvex::platform::posix
#endif
