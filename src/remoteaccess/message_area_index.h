// MESSAGES.RDX, the index that RemoteAccess 2.50 and later keep beside
// MESSAGES.RA: one 16-bit little-endian word per area number, no header.
//
//   off          width  field
//   (n - 1) * 2      2  record   1-based number of the MESSAGES.RA record
//                                whose area number (its word at offset 0)
//                                is n; 0 when no record has that number
//
// The file holds as many words as the highest area number in it needs.
// Only records in use (a name) with a non-zero area number are indexed:
// a free record is no area, even when its word still holds a number. Where
// two records hold one number the later record wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "remoteaccess/message_area_record.h"
#include "support/bytes.h"

namespace zalvex::remoteaccess {

class MessageAreaIndex {
public:
    static constexpr std::size_t kWordSize = 2;
    // Area and record numbers are 16-bit words: no index entry lies past this one.
    static constexpr std::size_t kMaxAreaNumber = 0xFFFF;

    std::vector<std::uint8_t> bytes;

    // Area numbers the index covers (a trailing odd byte is no word).
    std::size_t areaCount() const { return bytes.size() / kWordSize; }
    // The record number stored for an area number; 0 for none or out of range.
    std::uint16_t recordOf(std::uint16_t areaNumber) const {
        if (areaNumber == 0 || areaNumber > areaCount()) return 0;
        return support::u16At(bytes.data(), (static_cast<std::size_t>(areaNumber) - 1) * kWordSize);
    }
    // Grows the index with zero words up to the area number; area 0 is ignored.
    void setRecordOf(std::uint16_t areaNumber, std::uint16_t recordNumber) {
        if (areaNumber == 0) return;
        const std::size_t off = (static_cast<std::size_t>(areaNumber) - 1) * kWordSize;
        if (bytes.size() < off + kWordSize) bytes.resize(off + kWordSize, 0);
        support::setU16At(bytes.data(), off, recordNumber);
    }

    // Indexes record `recordNumber` (1-based) when it is in use and has an
    // area number. Returns the record this one takes the number from, 0
    // when it takes it from none (or is not indexed).
    std::uint16_t add(std::uint16_t recordNumber, const MessageAreaRecord& record) {
        const std::uint16_t areaNumber = record.areaNumber();
        if (recordNumber == 0 || areaNumber == 0 || record.isFree()) return 0;
        const std::uint16_t earlier = recordOf(areaNumber);
        setRecordOf(areaNumber, recordNumber);
        return earlier;
    }
};

}  // namespace zalvex::remoteaccess
