#include "frontdoor/mailer_setup.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "support/bytes.h"
#include "support/text.h"

namespace zalvex::frontdoor {

namespace {

constexpr const char* kSetupName = "SETUP.FD";

// Reads up to `count` bytes from the start; what does not arrive stays zero.
void readWhole(platform::File& file, std::uint8_t* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        long n = file.read(out + done, count - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::uint16_t MailerSetup::revision() const { return support::u16At(bytes.data(), kRevisionOffset); }
std::uint32_t MailerSetup::dataCrc() const { return support::u32At(bytes.data(), kDataCrcOffset); }
std::uint32_t MailerSetup::recordCrc() const { return support::u32At(bytes.data(), kRecordCrcOffset); }

std::string MailerSetup::mailerLogFile() const {
    return support::textAt(bytes.data(), kLogFileOffset, kOriginOffset - kLogFileOffset);
}

std::string MailerSetup::systemPath() const {
    return support::textAt(bytes.data(), kSystemPathOffset, kSystemPathWidth);
}

support::NetAddress MailerSetup::address(int i) const {
    if (i < 0 || i >= kAddresses) return {};
    return support::NetAddress::at(bytes.data(), kAddressOffset + 8 * static_cast<std::size_t>(i));
}

std::string MailerSetup::originLine(int i) const {
    if (i < 0 || i >= kOriginLines) return {};
    return support::textAt(bytes.data(), kOriginOffset + kOriginWidth * static_cast<std::size_t>(i), kOriginWidth);
}

std::uint32_t setupDataCrc(const std::uint8_t* image) {
    return support::crc32Update(0xFFFFFFFFu, MailerSetup::kRecordCrcOffset - MailerSetup::kLogFileOffset,
                                image + MailerSetup::kLogFileOffset);
}

std::uint32_t setupRecordCrc(const std::uint8_t* image) {
    return support::crc32Update(0xFFFFFFFFu, MailerSetup::kRecordCrcOffset, image);
}

std::unique_ptr<MailerSetup> readMailerSetup(platform::Env& env, support::Console& console) {
    std::unique_ptr<platform::File> file;
    if (auto fd = env.getEnv("FD")) {
        std::string path = *fd;
        support::strUpper(path);
        support::addBackslash(path);
        path += kSetupName;
        file = env.open(path, platform::Access::Read, platform::Share::DenyWrite);
    }
    if (!file) file = env.open(kSetupName, platform::Access::Read, platform::Share::DenyWrite);
    if (!file) {
        console.printFileError(support::msg::UnableToOpen, env.lastError(), kSetupName);
        return nullptr;
    }

    std::unique_ptr<MailerSetup> setup;
    try {
        setup = std::make_unique<MailerSetup>();
        setup->bytes.assign(MailerSetup::kSize, 0);
    } catch (const std::bad_alloc&) {
        console.printFileError(support::msg::OutOfMemory, 0);
        file->close();
        return nullptr;
    }
    // A short file leaves zero bytes behind; the CRC checks refuse it.
    readWhole(*file, setup->bytes.data(), MailerSetup::kSize);
    file->close();

    const std::uint8_t* image = setup->bytes.data();
    if (std::memcmp(image, MailerSetup::kFingerprint, sizeof MailerSetup::kFingerprint) != 0) {
        console.printMessage("%s : Fingerprint missing or invalid\r\n", kSetupName);
        return nullptr;
    }
    if (setup->revision() != MailerSetup::kRevision) {
        console.printMessage("%s : System file revision level mismatch\r\n", kSetupName);
        return nullptr;
    }
    if (setupDataCrc(image) != setup->dataCrc() || setupRecordCrc(image) != setup->recordCrc()) {
        console.printMessage("%s : System data has been modified, run SETUP\r\n", kSetupName);
        return nullptr;
    }
    return setup;
}

}  // namespace zalvex::frontdoor
