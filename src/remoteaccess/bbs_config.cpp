/*
 * Finds, reads and checks the BBS's configuration, and gives access to its used fields as views
 * into one byte image. readBbsConfig fills the image and cuts it to what was read, so the getters
 * test its length before they touch a field and return zero or empty values when it falls short.
 * The setters work the other way: they first grow the image to full size, then write in place.
 * Revision and length are checked only while reading, so an image built from blank() passes
 * through neither check.
 */
#include "remoteaccess/bbs_config.h"

#include <algorithm>
#include <new>
#include <span>

#include "support/bytes.h"
#include "support/host_text.h"
#include "support/read_fully.h"
#include "support/text.h"

namespace zalvex::remoteaccess {

namespace {

constexpr const char* kFileName = "CONFIG.RA";

// The revision word is the BBS's version (0x0250 is 2.50); what each range
// changes for MESSAGES.RA is in docs/remoteaccess.md.
std::string revisionsRead() {
    // Only the outermost bounds come from the constants; the inner ranges are plain text and must
    // be edited by hand when the layouts known change.
    return support::hexWord(BbsConfig::kMinimumRevision) + " to 0x01FF (RemoteAccess 1.x), 0x0200 to 0x020F (2.00, " +
           "JAM areas), 0x0210 to 0x024F (2.10, boards by area number), 0x0250 to " +
           support::hexWord(BbsConfig::kNewestRevision) + " (2.50 and later 2.x, MESSAGES.RDX)";
}

}  // namespace

std::string bbsRevisionNewerNote(std::uint16_t found) {
    return "CONFIG.RA has revision " + support::hexWord(found) +
           ", newer than any RemoteAccess release ZALVEX knows; it is read as the newest it knows, 2.50 and later "
           "2.x (boards by area number, JAM areas kept). ZALVEX reads " +
           revisionsRead();
}

BbsConfig BbsConfig::blank() {
    BbsConfig config;
    config.bytes.assign(kSize, 0);
    return config;
}

// An image of fewer than two bytes gives 0, which is also below kMinimumRevision, so a caller that
// must tell the two apart checks the length first.
std::uint16_t BbsConfig::revision() const {
    if (bytes.size() < kRevisionOffset + 2) return 0;
    return support::u16At(bytes.data(), kRevisionOffset);
}

std::string BbsConfig::systemPath() const {
    if (bytes.size() <= kSystemPathOffset) return {};
    // The width is what the image really holds of the field: with 1100 bytes read it is 1100 -
    // 1056 = 44, with a full image 122.
    std::size_t width = std::min(bytes.size(), kSystemPathOffset + kSystemPathWidth) - kSystemPathOffset;
    return support::fromCounted(std::span<const std::uint8_t>(bytes.data() + kSystemPathOffset, width));
}

support::NetAddress BbsConfig::address(int i) const {
    if (i < 0 || i >= kAddresses) return {};
    std::size_t off = kAddressesOffset + support::NetAddress::kSize * static_cast<std::size_t>(i);
    if (bytes.size() < off + support::NetAddress::kSize) return {};
    return support::NetAddress::at(bytes.data(), off);
}

void BbsConfig::setRevision(std::uint16_t revision) {
    makeWhole();
    support::setU16At(bytes.data(), kRevisionOffset, revision);
}

void BbsConfig::setSystemPath(std::string_view path) {
    makeWhole();
    // One byte of the field goes to the length, leaving 121 characters, which also keeps the
    // length within a byte.
    std::size_t len = std::min(path.size(), kSystemPathWidth - 1);
    bytes[kSystemPathOffset] = static_cast<std::uint8_t>(len);
    std::copy_n(path.begin(), len, bytes.begin() + kSystemPathOffset + 1);
}

void BbsConfig::setAddress(int i, const support::NetAddress& address) {
    if (i < 0 || i >= kAddresses) return;
    makeWhole();
    address.store(bytes.data(), kAddressesOffset + support::NetAddress::kSize * static_cast<std::size_t>(i));
}

support::Result<BbsConfig> readBbsConfig(platform::Env& env) {
    using platform::Access;
    using platform::Share;
    using support::Status;
    using support::StatusCode;

    std::string shownName = kFileName;
    // Each place looked in is told only when CONFIG.RA is in none of them.
    platform::DiagnosticHold lookup(env);
    auto opened = env.open(kFileName, Access::Read, Share::DenyWrite);
    if (!opened) {
        // RA is consulted after any failure of the first open, not only when the file is missing;
        // without RA, that first failure is the one returned.
        auto dir = env.getEnv("RA");
        if (!dir) return opened.status().as(StatusCode::OpenFailed, kFileName).about(platform::SystemFile::BbsConfig);
        std::string path = *dir;
        support::trimRight(path);
        support::addBackslash(path);
        path += kFileName;
        // The console shows the name upper-cased, as DOS did. A DOS path is
        // opened so too; a host path as written, so that standard error
        // shows it as it is on disk.
        shownName = support::upperCopy(path);
        opened = env.open(path.starts_with('/') ? path : shownName, Access::Read, Share::DenyWrite);
        if (!opened) return opened.status().as(StatusCode::OpenFailed, shownName).about(platform::SystemFile::BbsConfig);
    }
    lookup.drop();
    std::unique_ptr<platform::File> file = std::move(*opened);

    BbsConfig config;
    try {
        config.bytes.resize(BbsConfig::kSize);
    } catch (const std::bad_alloc&) {
        (void)file->close();
        return Status::outOfMemory();
    }

    const support::Result<std::size_t> got = support::readFully(*file, config.bytes.data(), BbsConfig::kSize);
    (void)file->close();
    if (!got) return got.status().as(StatusCode::ReadFailed, shownName).about(platform::SystemFile::BbsConfig);
    // From here the vector's size tells how much was read, which the getters and both checks below
    // rely on.
    config.bytes.resize(*got);

    // Tested before the length, so a 100-byte file of revision 0x0110 is refused for its revision;
    // one of 0 or 1 bytes has none and falls to the next check.
    if (config.bytes.size() >= 2 && config.revision() < BbsConfig::kMinimumRevision)
        return Status::rejected(std::string(kFileName) + " : System file revision level mismatch\r\n",
                                "CONFIG.RA has revision " + support::hexWord(config.revision()) + "; ZALVEX reads " +
                                    revisionsRead());
    // The addresses end at 1178 + 80 = 1258, so a file of 1258 to 6350 bytes is accepted though
    // shorter than kSize.
    if (config.bytes.size() < BbsConfig::kMinimumSize)
        return Status::rejected(std::string(kFileName) + " : File too short\r\n");
    return config;
}

}  // namespace zalvex::remoteaccess
