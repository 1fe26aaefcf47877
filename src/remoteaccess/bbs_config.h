// CONFIG.RA, the BBS's configuration. Only three fields are used:
//
//   off   width  field
//      0      2  revision     layout revision, at least 0x0120
//   1056  1 + n  systemPath   counted: length byte, then the characters;
//                             the directory that holds MESSAGES.RA
//   1178     80  addresses    ten NetAddress (zone, net, node, point)
//
// Everything else in the file is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "support/console.h"
#include "tosser/area_record.h"

namespace zalvex::remoteaccess {

class BbsConfig {
public:
    static constexpr std::size_t kSize = 6351;
    static constexpr std::size_t kRevisionOffset = 0;
    static constexpr std::size_t kSystemPathOffset = 1056;
    static constexpr std::size_t kAddressesOffset = 1178;
    static constexpr int kAddresses = 10;
    // The smallest image that holds every field used.
    static constexpr std::size_t kMinimumSize = kAddressesOffset + 8 * kAddresses;
    static constexpr std::uint16_t kMinimumRevision = 0x0120;

    // The bytes actually read (at most kSize); accessors never read past them.
    std::vector<std::uint8_t> bytes;

    std::uint16_t revision() const;
    // The counted system directory as plain text, bounded by its field and
    // by the bytes read.
    std::string systemPath() const;
    // Address i (0-9); an empty address when i is out of range or the bytes
    // were not read.
    support::NetAddress address(int i) const;
};

// Finds CONFIG.RA in the current directory, else in the directory named by
// RA, and reads it. Returns nullptr after printing one message.
std::unique_ptr<BbsConfig> readBbsConfig(platform::Env& env, support::Console& console);

}  // namespace zalvex::remoteaccess
