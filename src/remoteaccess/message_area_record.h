// One record of MESSAGES.RA, 224 bytes; record n of the file is board n.
//
//   off  width  field
//     0     2   areaNumber      the area's number, read instead of the record's
//                               position by BBS versions from 2.10 on; the
//                               run writes the board there
//     2     2   (unused)
//     4    41   name            counted, up to 40 characters; length 0 = free
//    45     1   areaType        0 local, 1 netmail, 2 echomail
//    46     1   msgKinds        0 private+public, 1 private, 2 public,
//                               3 read-only, 4 no replies
//    47     1   msgAttributes   see the bit masks below
//    48     1   dayLimit
//    49     1   secondDayLimit
//    50     2   msgLimit
//    52     2   readLevel
//    54     4   readFlags       flag sets A-D, one byte each
//    58     4   readNotFlags
//    62     2   writeLevel
//    64     4   writeFlags
//    68     4   writeNotFlags
//    72     2   sysopLevel
//    74     4   sysopFlags
//    78     4   sysopNotFlags
//    82    61   originLine      counted, up to 60 characters
//   143     1   akaIndex        0-9, position in the BBS's address table
//   144     1   age
//   145    61   jamPath         counted; the JAM base of a JAM area (2.00 on)
//   206     2   group
//   208     6   altGroups       three 16-bit groups
//   214     1   msgAttributes2  bit 0 allGroups
//   215     9   (unused)
//
// A counted string is written as its length byte and characters only; the
// rest of its field keeps the bytes it had.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "support/bytes.h"
#include "support/text.h"

namespace zalvex::remoteaccess {

class MessageAreaRecord {
public:
    static constexpr std::size_t kSize = 224;

    static constexpr std::size_t kAreaNumberOffset = 0;
    static constexpr std::size_t kNameOffset = 4;
    static constexpr std::size_t kNameWidth = 41;
    static constexpr std::size_t kAreaTypeOffset = 45;
    static constexpr std::size_t kMsgKindsOffset = 46;
    static constexpr std::size_t kMsgAttributesOffset = 47;
    static constexpr std::size_t kDayLimitOffset = 48;
    static constexpr std::size_t kSecondDayLimitOffset = 49;
    static constexpr std::size_t kMsgLimitOffset = 50;
    static constexpr std::size_t kReadOffset = 52;   // level, flags, not-flags
    static constexpr std::size_t kWriteOffset = 62;
    static constexpr std::size_t kSysopOffset = 72;
    static constexpr std::size_t kOriginLineOffset = 82;
    static constexpr std::size_t kOriginLineWidth = 61;
    static constexpr std::size_t kAkaIndexOffset = 143;
    static constexpr std::size_t kAgeOffset = 144;
    static constexpr std::size_t kJamPathOffset = 145;
    static constexpr std::size_t kJamPathWidth = 61;
    static constexpr std::size_t kGroupOffset = 206;
    static constexpr std::size_t kAltGroupsOffset = 208;
    static constexpr std::size_t kMsgAttributes2Offset = 214;

    // areaType
    static constexpr std::uint8_t kLocal = 0;
    static constexpr std::uint8_t kNetmail = 1;
    static constexpr std::uint8_t kEchomail = 2;

    // msgKinds
    static constexpr std::uint8_t kPrivateAndPublic = 0;
    static constexpr std::uint8_t kPrivateOnly = 1;
    static constexpr std::uint8_t kPublicOnly = 2;
    static constexpr std::uint8_t kReadOnlyKinds = 3;  // read only
    static constexpr std::uint8_t kNoReplies = 4;

    // msgAttributes bits
    static constexpr std::uint8_t kEchoInfo = 0x01;
    static constexpr std::uint8_t kCombined = 0x02;
    static constexpr std::uint8_t kFileAttach = 0x04;
    static constexpr std::uint8_t kAlias = 0x08;
    static constexpr std::uint8_t kSoftCr = 0x10;
    static constexpr std::uint8_t kForceHandle = 0x20;
    static constexpr std::uint8_t kAllowDelete = 0x40;
    // Bit 7 marks a JAM area from BBS version 2.00 on (CONFIG.RA 0x0200).
    static constexpr std::uint8_t kJam = 0x80;
    // msgAttributes2 bits
    static constexpr std::uint8_t kAllGroups = 0x01;

    // One security kind: level, then four flag bytes and four not-flag bytes.
    struct Security {
        std::uint16_t level = 0;
        std::array<std::uint8_t, 4> flags {};
        std::array<std::uint8_t, 4> notFlags {};
        bool operator==(const Security&) const = default;
    };

    std::array<std::uint8_t, kSize> bytes {};

    bool isFree() const { return bytes[kNameOffset] == 0; }
    // A JAM area of a 2.x BBS: in use, with bit 7 of msgAttributes.
    bool isJam() const { return !isFree() && (bytes[kMsgAttributesOffset] & kJam) != 0; }
    void clear() { bytes.fill(0); }

    std::uint16_t areaNumber() const { return u16(kAreaNumberOffset); }
    void setAreaNumber(std::uint16_t v) { setU16(kAreaNumberOffset, v); }

    std::string name() const { return counted(kNameOffset, kNameWidth); }
    void setName(std::string_view s) { setCounted(kNameOffset, kNameWidth, s); }
    std::uint8_t areaType() const { return bytes[kAreaTypeOffset]; }
    void setAreaType(std::uint8_t v) { bytes[kAreaTypeOffset] = v; }
    std::uint8_t msgKinds() const { return bytes[kMsgKindsOffset]; }
    void setMsgKinds(std::uint8_t v) { bytes[kMsgKindsOffset] = v; }
    std::uint8_t msgAttributes() const { return bytes[kMsgAttributesOffset]; }
    void setMsgAttributes(std::uint8_t v) { bytes[kMsgAttributesOffset] = v; }
    std::uint8_t dayLimit() const { return bytes[kDayLimitOffset]; }
    void setDayLimit(std::uint8_t v) { bytes[kDayLimitOffset] = v; }
    std::uint8_t secondDayLimit() const { return bytes[kSecondDayLimitOffset]; }
    void setSecondDayLimit(std::uint8_t v) { bytes[kSecondDayLimitOffset] = v; }
    std::uint16_t msgLimit() const { return u16(kMsgLimitOffset); }
    void setMsgLimit(std::uint16_t v) { setU16(kMsgLimitOffset, v); }

    Security read() const { return security(kReadOffset); }
    void setRead(const Security& s) { setSecurity(kReadOffset, s); }
    Security write() const { return security(kWriteOffset); }
    void setWrite(const Security& s) { setSecurity(kWriteOffset, s); }
    Security sysop() const { return security(kSysopOffset); }
    void setSysop(const Security& s) { setSecurity(kSysopOffset, s); }

    std::string originLine() const { return counted(kOriginLineOffset, kOriginLineWidth); }
    void setOriginLine(std::string_view s) { setCounted(kOriginLineOffset, kOriginLineWidth, s); }
    std::uint8_t akaIndex() const { return bytes[kAkaIndexOffset]; }
    void setAkaIndex(std::uint8_t v) { bytes[kAkaIndexOffset] = v; }
    std::uint8_t age() const { return bytes[kAgeOffset]; }
    std::string jamPath() const { return counted(kJamPathOffset, kJamPathWidth); }
    void setJamPath(std::string_view s) { setCounted(kJamPathOffset, kJamPathWidth, s); }
    void setAge(std::uint8_t v) { bytes[kAgeOffset] = v; }
    std::uint16_t group() const { return u16(kGroupOffset); }
    void setGroup(std::uint16_t v) { setU16(kGroupOffset, v); }
    // i = 0..2
    std::uint16_t altGroup(int i) const { return u16(kAltGroupsOffset + 2 * static_cast<std::size_t>(i)); }
    void setAltGroup(int i, std::uint16_t v) { setU16(kAltGroupsOffset + 2 * static_cast<std::size_t>(i), v); }
    std::uint8_t msgAttributes2() const { return bytes[kMsgAttributes2Offset]; }
    void setMsgAttributes2(std::uint8_t v) { bytes[kMsgAttributes2Offset] = v; }

private:
    std::uint16_t u16(std::size_t off) const { return support::u16At(bytes.data(), off); }
    void setU16(std::size_t off, std::uint16_t v) { support::setU16At(bytes.data(), off, v); }

    // A damaged length byte is clamped to the field.
    std::string counted(std::size_t off, std::size_t width) const {
        return support::fromCounted(std::span<const std::uint8_t>(bytes.data() + off, width));
    }
    void setCounted(std::size_t off, std::size_t width, std::string_view s) {
        std::size_t len = std::min(s.size(), width - 1);
        bytes[off] = static_cast<std::uint8_t>(len);
        if (len > 0) std::memcpy(bytes.data() + off + 1, s.data(), len);
    }

    Security security(std::size_t off) const {
        Security s;
        s.level = u16(off);
        std::memcpy(s.flags.data(), bytes.data() + off + 2, 4);
        std::memcpy(s.notFlags.data(), bytes.data() + off + 6, 4);
        return s;
    }
    void setSecurity(std::size_t off, const Security& s) {
        setU16(off, s.level);
        std::memcpy(bytes.data() + off + 2, s.flags.data(), 4);
        std::memcpy(bytes.data() + off + 6, s.notFlags.data(), 4);
    }
};

}  // namespace zalvex::remoteaccess
