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
#include <string_view>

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

    static constexpr std::size_t kNameOffset = 0, kNameWidth = 51;
    static constexpr std::size_t kPathOffset = 51, kPathWidth = 51;
    static constexpr std::size_t kFlagsOffset = 102;
    static constexpr std::size_t kOriginOffset = 103;
    static constexpr std::size_t kLinksOffset = 104;  // 60 addresses of 8 bytes
    static constexpr std::size_t kGroupOffset = 588;
    static constexpr std::size_t kBoardOffset = 589;
    static constexpr std::size_t kAkaOffset = 590;
    static constexpr std::size_t kMaxMsgsOffset = 592;
    static constexpr std::size_t kMaxDaysOffset = 594;
    static constexpr std::size_t kNextFreeOffset = 596;
    static constexpr std::size_t kCommentOffset = 600, kCommentWidth = 50;
    static constexpr std::uint16_t kAkaIndexMask = 0x0F;

    std::array<std::uint8_t, kSize> bytes {};

    std::string name() const { return support::textAt(bytes.data(), kNameOffset, kNameWidth); }
    std::string path() const { return support::textAt(bytes.data(), kPathOffset, kPathWidth); }
    std::uint8_t flags() const { return bytes[kFlagsOffset]; }
    std::uint8_t origin() const { return bytes[kOriginOffset]; }
    NetAddress link(int i) const { return NetAddress::at(bytes.data(), linkOffset(i)); }
    // An area has links when its first link entry is in use.
    bool hasLinks() const { return !link(0).empty(); }
    std::uint8_t group() const { return bytes[kGroupOffset]; }
    std::uint8_t board() const { return bytes[kBoardOffset]; }
    std::uint16_t aka() const { return support::u16At(bytes.data(), kAkaOffset); }
    int akaIndex() const { return aka() & kAkaIndexMask; }
    std::uint16_t maxMsgs() const { return support::u16At(bytes.data(), kMaxMsgsOffset); }
    std::uint8_t maxDays() const { return bytes[kMaxDaysOffset]; }
    std::int32_t nextFree() const { return support::s32At(bytes.data(), kNextFreeOffset); }
    std::string comment() const { return support::textAt(bytes.data(), kCommentOffset, kCommentWidth); }
    // The same texts read in place, valid while the record is.
    std::string_view nameText() const { return support::textViewAt(bytes.data(), kNameOffset, kNameWidth); }
    std::string_view pathText() const { return support::textViewAt(bytes.data(), kPathOffset, kPathWidth); }
    std::string_view commentText() const { return support::textViewAt(bytes.data(), kCommentOffset, kCommentWidth); }

    void setName(const std::string& s) { support::setTextAt(bytes.data(), kNameOffset, kNameWidth, s); }
    void setPath(const std::string& s) { support::setTextAt(bytes.data(), kPathOffset, kPathWidth, s); }
    void setComment(const std::string& s) { support::setTextAt(bytes.data(), kCommentOffset, kCommentWidth, s); }
    void setFlags(std::uint8_t v) { bytes[kFlagsOffset] = v; }
    void setOrigin(std::uint8_t v) { bytes[kOriginOffset] = v; }
    void setLink(int i, const NetAddress& a) { a.store(bytes.data(), linkOffset(i)); }
    void setGroup(std::uint8_t v) { bytes[kGroupOffset] = v; }
    void setBoard(std::uint8_t v) { bytes[kBoardOffset] = v; }
    void setAka(std::uint16_t v) { support::setU16At(bytes.data(), kAkaOffset, v); }
    void setMaxMsgs(std::uint16_t v) { support::setU16At(bytes.data(), kMaxMsgsOffset, v); }
    void setMaxDays(std::uint8_t v) { bytes[kMaxDaysOffset] = v; }
    void setNextFree(std::int32_t v) {
        support::setU32At(bytes.data(), kNextFreeOffset, static_cast<std::uint32_t>(v));
    }

private:
    static std::size_t linkOffset(int i) { return kLinksOffset + 8 * static_cast<std::size_t>(i); }
};

}  // namespace zalvex::tosser
