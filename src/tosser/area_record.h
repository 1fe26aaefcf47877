// One area of the tosser's area database (AREAFILE.FD), 650 bytes:
//
//   off  width  field
//     0    51   name      area tag, NUL-terminated, the index key
//    51    51   path      message directory, NUL-terminated, may be empty
//   102     1   flags     bit 2 (4) passthru, bit 4 (16) deleted
//   103     1   origin    origin line number 0-19
//   104   480   links     60 NetAddress (zone, net, node, point); net 0 = empty
//   584     4   -
//   588     1   group     'A'-'Z'
//   589     1   board     1-200, 0 = none
//   590     2   aka       bits 0-3: own address number 0-10
//   592     2   maxMsgs
//   594     1   maxDays
//   595     1   -
//   596     4   nextFree  next free record while deleted, -1 at the end
//   600    50   comment   NUL-terminated
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "support/bytes.h"
#include "support/mail_types.h"

namespace zalvex::tosser {

using support::NetAddress;

class AreaRecord {
public:
    static constexpr std::size_t kSize = 650;
    static constexpr int kLinks = 60;
    static constexpr std::uint8_t kPassthru = 4;
    static constexpr std::uint8_t kDeleted = 16;
    static constexpr std::int32_t kEndOfFreeList = -1;  // nextFree of the last free record

    std::array<std::uint8_t, kSize> bytes {};

    std::string name() const { return support::textAt(bytes.data(), 0, 51); }
    std::string path() const { return support::textAt(bytes.data(), 51, 51); }
    std::uint8_t flags() const { return bytes[102]; }
    std::uint8_t origin() const { return bytes[103]; }
    NetAddress link(int i) const { return NetAddress::at(bytes.data(), 104 + 8 * static_cast<std::size_t>(i)); }
    // An area has links when its first link entry is in use.
    bool hasLinks() const { return !link(0).empty(); }
    std::uint8_t group() const { return bytes[588]; }
    std::uint8_t board() const { return bytes[589]; }
    std::uint16_t aka() const { return support::u16At(bytes.data(), 590); }
    int akaIndex() const { return aka() & 0x0F; }
    std::uint16_t maxMsgs() const { return support::u16At(bytes.data(), 592); }
    std::uint8_t maxDays() const { return bytes[594]; }
    std::int32_t nextFree() const { return support::s32At(bytes.data(), 596); }
    std::string comment() const { return support::textAt(bytes.data(), 600, 50); }

    void setName(const std::string& s) { support::setTextAt(bytes.data(), 0, 51, s); }
    void setPath(const std::string& s) { support::setTextAt(bytes.data(), 51, 51, s); }
    void setComment(const std::string& s) { support::setTextAt(bytes.data(), 600, 50, s); }
    void setFlags(std::uint8_t v) { bytes[102] = v; }
    void setOrigin(std::uint8_t v) { bytes[103] = v; }
    void setLink(int i, const NetAddress& a) { a.store(bytes.data(), 104 + 8 * static_cast<std::size_t>(i)); }
    void setGroup(std::uint8_t v) { bytes[588] = v; }
    void setBoard(std::uint8_t v) { bytes[589] = v; }
    void setAka(std::uint16_t v) { support::setU16At(bytes.data(), 590, v); }
    void setMaxMsgs(std::uint16_t v) { support::setU16At(bytes.data(), 592, v); }
    void setMaxDays(std::uint8_t v) { bytes[594] = v; }
    void setNextFree(std::int32_t v) { support::setU32At(bytes.data(), 596, static_cast<std::uint32_t>(v)); }
};

}  // namespace zalvex::tosser
