/*
 * Turns field values into the raw bytes of the BBS's files, and cuts such bytes back into records.
 * The record classes own the byte layout, so the functions set fields through them and join or
 * split their byte arrays. messageAreasOf() reverses messageAreaFile() as far as full records go.
 */
#include "files/bbs_files.h"

#include <algorithm>

#include "remoteaccess/message_area_index.h"

namespace zalvex::files {

using remoteaccess::BbsConfig;

std::vector<std::uint8_t> buildBbsConfig(const BbsConfigFields& wanted) {
    BbsConfig image = BbsConfig::blank();
    image.setRevision(wanted.revision);
    image.setSystemPath(wanted.systemPath);
    for (std::size_t i = 0; i < wanted.addresses.size(); ++i)
        image.setAddress(static_cast<int>(i), wanted.addresses[i]);
    // Resizing comes after the setters, which work on the full image; a smaller size drops
    // whatever was set beyond it.
    image.bytes.resize(wanted.size, 0);
    return image.bytes;
}

MessageArea patternedArea(const std::string& name, std::uint8_t seed) {
    MessageArea r;
    // The cast wraps modulo 256: with seed 11 the bytes run 11, 48, 85, and byte 7 is 270 - 256 =
    // 14.
    for (std::size_t i = 0; i < r.bytes.size(); ++i) r.bytes[i] = static_cast<std::uint8_t>(i * 37 + seed);
    r.bytes[MessageArea::kNameOffset] = 0;
    r.setName(name);
    return r;
}

std::string messageAreaFile(const std::vector<MessageArea>& records, const std::string& trailing) {
    std::string s;
    for (const auto& r : records) s.append(r.bytes.begin(), r.bytes.end());
    return s + trailing;
}

std::vector<MessageArea> messageAreasOf(const std::string& bytes) {
    std::vector<MessageArea> records(bytes.size() / MessageArea::kSize);
    for (std::size_t i = 0; i < records.size(); ++i)
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i * MessageArea::kSize), MessageArea::kSize,
                    records[i].bytes.begin());
    return records;
}

std::string messageAreaIndexFile(const std::vector<std::uint16_t>& recordNumbers) {
    remoteaccess::MessageAreaIndex index;
    for (std::size_t n = 1; n <= recordNumbers.size(); ++n)
        index.setRecordOf(static_cast<std::uint16_t>(n), recordNumbers[n - 1]);
    return std::string(index.bytes.begin(), index.bytes.end());
}

}  // namespace zalvex::files
