/*
 * Builds and splits the binary images of the BBS configuration and message area files that tests
 * write to disk and read back.
 */
#include "kit/bbs_files.h"

#include <algorithm>

#include "support/bytes.h"

namespace zalvex::kit {

using remoteaccess::BbsConfig;

std::vector<std::uint8_t> buildBbsConfig(const BbsConfigSpec& wanted) {
    std::vector<std::uint8_t> image(BbsConfig::kSize, 0);
    support::setU16At(image.data(), BbsConfig::kRevisionOffset, wanted.revision);
    // The path is stored as a length byte followed by its characters, so 255 is the longest it can
    // hold.
    std::size_t len = std::min<std::size_t>(wanted.systemPath.size(), 255);
    image[BbsConfig::kSystemPathOffset] = static_cast<std::uint8_t>(len);
    std::copy_n(wanted.systemPath.begin(), len, image.begin() + BbsConfig::kSystemPathOffset + 1);
    for (std::size_t i = 0; i < wanted.addresses.size(); ++i)
        wanted.addresses[i].store(image.data(), BbsConfig::kAddressesOffset + 8 * i);
    // Resized last, so the stores above work on a full record; a smaller size then cuts the image
    // and a larger one pads it with zeros.
    image.resize(wanted.size, 0);
    return image;
}

MessageArea patternedArea(const std::string& name, std::uint8_t seed) {
    MessageArea r;
    // Gives neighbouring bytes different values, wrapping at 256: seed 1 yields 1, 38, 75 and so
    // on, so a byte changed by accident stands out.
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
    // The division rounds down, so trailing bytes short of a full record are left out.
    std::vector<MessageArea> records(bytes.size() / MessageArea::kSize);
    for (std::size_t i = 0; i < records.size(); ++i)
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i * MessageArea::kSize), MessageArea::kSize,
                    records[i].bytes.begin());
    return records;
}

}  // namespace zalvex::kit
