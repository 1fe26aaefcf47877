/*
 * Keeps record numbers in a byte buffer addressed by area number, so that add can tell which
 * earlier record loses its number.
 */
#include "remoteaccess/message_area_index.h"

#include "support/bytes.h"

namespace zalvex::remoteaccess {

std::uint16_t MessageAreaIndex::recordOf(std::uint16_t areaNumber) const {
    if (areaNumber == 0 || areaNumber > areaCount()) return 0;
    return support::u16At(bytes.data(), (static_cast<std::size_t>(areaNumber) - 1) * kWordSize);
}

void MessageAreaIndex::setRecordOf(std::uint16_t areaNumber, std::uint16_t recordNumber) {
    // For area 0 the offset below would wrap around and the write would land outside the buffer.
    if (areaNumber == 0) return;
    const std::size_t off = (static_cast<std::size_t>(areaNumber) - 1) * kWordSize;
    // Area 5 in an empty index: off is 8, so bytes grows to 10.
    if (bytes.size() < off + kWordSize) bytes.resize(off + kWordSize, 0);
    support::setU16At(bytes.data(), off, recordNumber);
}

std::uint16_t MessageAreaIndex::add(std::uint16_t recordNumber, const MessageAreaRecord& record) {
    const std::uint16_t areaNumber = record.areaNumber();
    if (recordNumber == 0 || areaNumber == 0 || record.isFree()) return 0;
    // Read before the overwrite, which would lose the earlier holder.
    const std::uint16_t earlier = recordOf(areaNumber);
    setRecordOf(areaNumber, recordNumber);
    return earlier;
}

}  // namespace zalvex::remoteaccess
