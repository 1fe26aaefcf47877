// CONFIG.RA, the BBS's configuration. Only three fields are used:
//
//   off   width  field
//      0      2  revision     layout revision, at least 0x0120: the BBS's
//                             version, 0x0250 for 2.50
//   1056    122  systemPath   counted: length byte, then up to 121
//                             characters; the directory that holds MESSAGES.RA
//   1178     80  addresses    ten NetAddress (zone, net, node, point)
//
// Everything else in the file is ignored.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "support/mail_types.h"
#include "support/status.h"

namespace zalvex::remoteaccess {

class BbsConfig {
public:
    static constexpr std::size_t kSize = 6351;
    static constexpr std::size_t kRevisionOffset = 0;
    static constexpr std::size_t kSystemPathOffset = 1056;
    static constexpr std::size_t kAddressesOffset = 1178;
    // The system path's field runs up to the addresses.
    static constexpr std::size_t kSystemPathWidth = kAddressesOffset - kSystemPathOffset;
    static constexpr int kAddresses = static_cast<int>(support::kBbsAddresses);
    // The smallest image that holds every field used.
    static constexpr std::size_t kMinimumSize = kAddressesOffset + 8 * kAddresses;
    static constexpr std::uint16_t kMinimumRevision = 0x0120;
    // The last revision of the releases known: RemoteAccess 2.x. A later one
    // is read as the newest layout known.
    static constexpr std::uint16_t kNewestRevision = 0x02FF;

    // The bytes actually read (at most kSize); accessors never read past them.
    std::vector<std::uint8_t> bytes;

    // An image of kSize zero bytes, to be filled with the setters.
    static BbsConfig blank();

    std::uint16_t revision() const;
    // The revision whose layout is read: revision(), or kNewestRevision for
    // one newer than every release known.
    std::uint16_t layoutRevision() const { return std::min(revision(), kNewestRevision); }
    // The counted system directory as plain text, bounded by its field and
    // by the bytes read.
    std::string systemPath() const;
    // Address i (0-9); an empty address when i is out of range or the bytes
    // were not read.
    support::NetAddress address(int i) const;

    // The setters make the image kSize bytes long first when it is shorter.
    void setRevision(std::uint16_t revision);
    // Length byte and characters, cut to the field; the rest of the field
    // keeps its bytes.
    void setSystemPath(std::string_view path);
    // i out of range is ignored.
    void setAddress(int i, const support::NetAddress& address);

private:
    void makeWhole() {
        if (bytes.size() < kSize) bytes.resize(kSize, 0);
    }
};

// Standard error's line on a revision newer than every release known (read
// as the newest): the one found and the ones read with their releases.
std::string bbsRevisionNewerNote(std::uint16_t found);

// Finds CONFIG.RA in the current directory, else in the directory named by
// RA, and reads it. Failures: OpenFailed naming "CONFIG.RA" or the path
// tried through RA, ReadFailed, OutOfMemory, and Rejected with the whole
// line for a revision below 0x0120 (standard error's text with it) or a file
// too short for the addresses.
support::Result<BbsConfig> readBbsConfig(platform::Env& env);

}  // namespace zalvex::remoteaccess
