// Words every subsystem of the mail system shares: a FidoNet address and the
// kind of area the run has decided the current area is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/bytes.h"

namespace zalvex::support {

// zone:net/node.point, four 16-bit words on disk; net 0 marks an unused entry.
struct NetAddress {
    static constexpr std::size_t kSize = 8;

    std::uint16_t zone = 0;
    std::uint16_t net = 0;
    std::uint16_t node = 0;
    std::uint16_t point = 0;

    bool empty() const { return net == 0; }
    bool operator==(const NetAddress&) const = default;

    static NetAddress at(const std::uint8_t* p, std::size_t off) {
        return NetAddress {u16At(p, off), u16At(p, off + 2), u16At(p, off + 4), u16At(p, off + 6)};
    }
    void store(std::uint8_t* p, std::size_t off) const {
        setU16At(p, off, zone);
        setU16At(p, off + 2, net);
        setU16At(p, off + 4, node);
        setU16At(p, off + 6, point);
    }
};

// The mailer's own addresses (main and 10 AKAs) and origin lines, and the
// BBS's addresses: the tables an area's aka and origin numbers index.
inline constexpr std::size_t kMailerAddresses = 11;
inline constexpr std::size_t kOriginLines = 20;
inline constexpr std::size_t kBbsAddresses = 10;
using MailerAddresses = std::array<NetAddress, kMailerAddresses>;
using OriginLines = std::array<std::string, kOriginLines>;
using BbsAddresses = std::array<NetAddress, kBbsAddresses>;

// The kind of the current area, set by the run before any target sees it.
struct AreaClass {
    bool isBoardArea = false;
    bool isDirectoryArea = false;
    bool isPassThruArea = false;
};

}  // namespace zalvex::support
