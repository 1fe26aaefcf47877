/*
 * Keeps the setup record as one byte image that is decoded in place: accessors turn an index into
 * an offset, and setters write back at the same offset. Reading goes in a fixed order: find the
 * file, fill a zeroed image, then test fingerprint, revision and both CRC values. The record is
 * handed on only when all of these pass. For writing, seal() comes after the last setter, using
 * the same two CRC functions that the reader checks with.
 */
#include "frontdoor/mailer_setup.h"

#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "support/host_text.h"
#include "support/read_fully.h"
#include "support/text.h"

namespace zalvex::frontdoor {

namespace {

constexpr const char* kSetupName = "SETUP.FD";

// Callers check the range first, as a negative index would wrap in the cast. Index 10 gives 9976 +
// 8 * 10 = 10056.
std::size_t addressOffset(int i) {
    return MailerSetup::kAddressOffset + MailerSetup::kAddressWidth * static_cast<std::size_t>(i);
}
std::size_t originOffset(int i) {
    return MailerSetup::kOriginOffset + MailerSetup::kOriginWidth * static_cast<std::size_t>(i);
}

}  // namespace

support::NetAddress MailerSetup::address(int i) const {
    if (i < 0 || i >= kAddresses) return {};
    return support::NetAddress::at(bytes.data(), addressOffset(i));
}

std::string MailerSetup::originLine(int i) const {
    if (i < 0 || i >= kOriginLines) return {};
    return support::textAt(bytes.data(), originOffset(i), kOriginWidth);
}

void MailerSetup::setAddress(int i, const support::NetAddress& a) {
    if (i >= 0 && i < kAddresses) a.store(bytes.data(), addressOffset(i));
}

void MailerSetup::setOriginLine(int i, const std::string& s) {
    if (i >= 0 && i < kOriginLines) support::setTextAt(bytes.data(), originOffset(i), kOriginWidth, s);
}

// The order matters: bytes 7..10, where dataCrc is stored, lie inside the range of recordCrc.
// Stored the other way round, recordCrc would cover the old dataCrc and readMailerSetup would
// refuse the record.
void MailerSetup::seal() {
    support::setU32At(bytes.data(), kDataCrcOffset, setupDataCrc(bytes.data()));
    support::setU32At(bytes.data(), kRecordCrcOffset, setupRecordCrc(bytes.data()));
}

// Covers 14695 - 11 = 14684 bytes, so neither CRC field is part of its own input and seal() can be
// repeated with the same result.
std::uint32_t setupDataCrc(const std::uint8_t* image) {
    return support::crc32Update(0xFFFFFFFFu, MailerSetup::kRecordCrcOffset - MailerSetup::kLogFileOffset,
                                image + MailerSetup::kLogFileOffset);
}

std::uint32_t setupRecordCrc(const std::uint8_t* image) {
    return support::crc32Update(0xFFFFFFFFu, MailerSetup::kRecordCrcOffset, image);
}

// ------------------------------------------------------------------- Reading

support::Result<MailerSetup> readMailerSetup(platform::Env& env) {
    // Starts out as a failure, so that without FD in the environment the test below goes straight
    // to the current directory.
    support::Result<std::unique_ptr<platform::File>> opened =
        support::Status::fileError(support::StatusCode::OpenFailed, platform::doserr::NoSuchFile, kSetupName);
    // Each place looked in is told only when SETUP.FD is in none of them.
    platform::DiagnosticHold lookup(env);
    if (auto fd = env.getEnv("FD")) {
        std::string path = *fd;
        // A DOS path is upper-cased as DOS did; a host path is taken as
        // written, so that standard error shows it as it is on disk.
        if (!path.starts_with('/')) support::strUpper(path);
        support::addBackslash(path);
        path += kSetupName;
        opened = env.open(path, platform::Access::Read, platform::Share::DenyWrite);
    }
    // Any failure in the FD directory leads here, not just a missing file. The second result
    // replaces the first, so the status returned below is that of the current directory.
    if (!opened) opened = env.open(kSetupName, platform::Access::Read, platform::Share::DenyWrite);
    // drop() must come before release(): it ends the hold with nothing left to pass on. When both
    // places failed, release() passes on what was held before the return below.
    if (opened) lookup.drop();
    lookup.release();
    if (!opened)
        return opened.status().as(support::StatusCode::OpenFailed, kSetupName).about(platform::SystemFile::MailerSetup);
    std::unique_ptr<platform::File> file = std::move(*opened);

    std::optional<MailerSetup> setup;
    try {
        // The constructor allocates the whole image. The optional lets that happen inside the try
        // while the record lives on after it.
        setup.emplace();
    } catch (const std::bad_alloc&) {
        (void)file->close();
        return support::Status::outOfMemory();
    }
    // A short file leaves zero bytes behind; the checks refuse it.
    const support::Result<std::size_t> read = support::readFully(*file, setup->bytes.data(), MailerSetup::kSize);
    (void)file->close();
    if (!read)
        return read.status().as(support::StatusCode::ReadFailed, kSetupName).about(platform::SystemFile::MailerSetup);

    auto refused = [](const char* why, std::string hostText = {}) {
        return support::Status::rejected(std::string(kSetupName) + " : " + why + "\r\n", std::move(hostText));
    };
    // The checks run from general to particular, so a foreign file or another revision gets its
    // own message instead of being called modified data. An image left all zero stops here, as the
    // first byte must be 0x4A.
    if (!setup->hasFingerprint()) return refused("Fingerprint missing or invalid");
    if (setup->revision() != MailerSetup::kRevision)
        return refused("System file revision level mismatch",
                       "SETUP.FD has revision " + support::hexWord(setup->revision()) + "; ZALVEX reads revision " +
                           support::hexWord(MailerSetup::kRevision) +
                           " only (the file does not name the mailer release that wrote it)");
    if (setupDataCrc(setup->bytes.data()) != setup->dataCrc() ||
        setupRecordCrc(setup->bytes.data()) != setup->recordCrc())
        return refused("System data has been modified, run SETUP");
    return std::move(*setup);
}

}  // namespace zalvex::frontdoor
