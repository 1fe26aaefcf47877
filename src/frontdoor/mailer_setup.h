// The FrontDoor mailer's setup file SETUP.FD, one record of 14699 bytes:
//
//     off  width  field
//       0      5  fingerprint    "JoHo" and a zero byte
//       5      2  revision       0x0100
//       7      4  dataCrc        CRC-32 register of bytes 11..14694
//      11   6549  mailerLogFile  NUL-terminated (ends at the next field used)
//    6560  20x61  originLines    NUL-terminated, up to 60 characters each
//    9406     71  systemPath     NUL-terminated, with a closing backslash
//    9976   11x8  addresses      main address and 10 AKAs (zone, net, node, point)
//   14695      4  recordCrc      CRC-32 register of bytes 0..14694
//
// Both CRC values are the register after the last byte, started at
// 0xFFFFFFFF and not inverted. Every other byte is covered by them but not
// interpreted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/env.h"
#include "support/bytes.h"
#include "support/status.h"
#include "support/mail_types.h"

namespace zalvex::frontdoor {

class MailerSetup {
public:
    static constexpr std::size_t kSize = 14699;
    static constexpr std::size_t kFingerprintOffset = 0;
    static constexpr std::size_t kRevisionOffset = 5;
    static constexpr std::size_t kDataCrcOffset = 7;
    static constexpr std::size_t kLogFileOffset = 11;
    static constexpr std::size_t kLogFileWidth = 6549;
    static constexpr std::size_t kOriginOffset = 6560;
    static constexpr std::size_t kOriginWidth = 61;
    static constexpr std::size_t kSystemPathOffset = 9406;
    static constexpr std::size_t kSystemPathWidth = 71;
    static constexpr std::size_t kAddressOffset = 9976;
    static constexpr std::size_t kAddressWidth = 8;
    static constexpr std::size_t kRecordCrcOffset = 14695;
    static constexpr int kAddresses = static_cast<int>(support::kMailerAddresses);  // main address and 10 AKAs
    static constexpr int kOriginLines = static_cast<int>(support::kOriginLines);
    static constexpr std::uint16_t kRevision = 0x0100;
    static constexpr std::uint8_t kFingerprint[5] = {0x4A, 0x6F, 0x48, 0x6F, 0x00};

    // kSize zero bytes: no fingerprint, no revision, no valid CRC.
    MailerSetup() : bytes(kSize, 0) {}

    std::vector<std::uint8_t> bytes;  // kSize bytes

    bool hasFingerprint() const {
        return std::memcmp(bytes.data() + kFingerprintOffset, kFingerprint, sizeof kFingerprint) == 0;
    }
    std::uint16_t revision() const { return support::u16At(bytes.data(), kRevisionOffset); }
    std::uint32_t dataCrc() const { return support::u32At(bytes.data(), kDataCrcOffset); }
    std::uint32_t recordCrc() const { return support::u32At(bytes.data(), kRecordCrcOffset); }
    std::string mailerLogFile() const { return support::textAt(bytes.data(), kLogFileOffset, kLogFileWidth); }
    std::string systemPath() const { return support::textAt(bytes.data(), kSystemPathOffset, kSystemPathWidth); }
    // Address 0 is the main address, 1..10 the AKAs; any other index gives
    // an empty address.
    support::NetAddress address(int i) const;
    // Origin line 0..19; any other index gives an empty text.
    std::string originLine(int i) const;

    // Texts are cut to their field less the terminator, zero-filled after;
    // an index outside its table changes nothing. The CRC values are not
    // touched: seal() sets them once the fields are in place.
    void setFingerprint() { std::memcpy(bytes.data() + kFingerprintOffset, kFingerprint, sizeof kFingerprint); }
    void setRevision(std::uint16_t v) { support::setU16At(bytes.data(), kRevisionOffset, v); }
    void setMailerLogFile(const std::string& s) { support::setTextAt(bytes.data(), kLogFileOffset, kLogFileWidth, s); }
    void setSystemPath(const std::string& s) {
        support::setTextAt(bytes.data(), kSystemPathOffset, kSystemPathWidth, s);
    }
    void setAddress(int i, const support::NetAddress& a);
    void setOriginLine(int i, const std::string& s);
    // dataCrc, then recordCrc (which covers dataCrc), from the bytes as they are.
    void seal();
};

// The register over the bytes that dataCrc and recordCrc cover.
std::uint32_t setupDataCrc(const std::uint8_t* image);
std::uint32_t setupRecordCrc(const std::uint8_t* image);

// Finds SETUP.FD (directory in FD, else the current directory), reads and
// checks it. On failure: OpenFailed or ReadFailed naming "SETUP.FD",
// OutOfMemory, or Rejected with the message of the check that refused it.
// A file shorter than the record reads as zero bytes after its end; the
// checks refuse it.
support::Result<MailerSetup> readMailerSetup(platform::Env& env);

}  // namespace zalvex::frontdoor
