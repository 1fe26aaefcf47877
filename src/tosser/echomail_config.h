// The tosser's echomail configuration ECHOMAIL.RV; the first 992 bytes are
// kept:
//
//   off  width  field
//     0     2   revision      0x0103
//     2     4   options       bit 31 boardAreas, bit 30 directoryAreas
//     6   130   netmailPath   NUL-terminated (ends where logFile begins)
//   136   756   logFile       NUL-terminated (ends where netmailBoard begins)
//   892     1   netmailBoard
//   893    99   -             not used
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "support/bytes.h"
#include "support/status.h"

namespace zalvex::tosser {

class EchomailConfig {
public:
    static constexpr std::size_t kSize = 992;
    static constexpr std::uint16_t kRevision = 0x0103;
    static constexpr std::uint32_t kBoardAreas = 0x80000000u;
    static constexpr std::uint32_t kDirectoryAreas = 0x40000000u;
    static constexpr std::size_t kRevisionOffset = 0;
    static constexpr std::size_t kOptionsOffset = 2;
    static constexpr std::size_t kNetmailPathOffset = 6;
    static constexpr std::size_t kLogFileOffset = 136;
    static constexpr std::size_t kNetmailBoardOffset = 892;
    static constexpr std::size_t kNetmailPathWidth = kLogFileOffset - kNetmailPathOffset;
    static constexpr std::size_t kLogFileWidth = kNetmailBoardOffset - kLogFileOffset;

    std::array<std::uint8_t, kSize> bytes {};

    std::uint16_t revision() const { return support::u16At(bytes.data(), kRevisionOffset); }
    std::uint32_t options() const { return support::u32At(bytes.data(), kOptionsOffset); }
    bool boardAreas() const { return (options() & kBoardAreas) != 0; }
    bool directoryAreas() const { return (options() & kDirectoryAreas) != 0; }
    std::string netmailPath() const { return support::textAt(bytes.data(), kNetmailPathOffset, kNetmailPathWidth); }
    std::string logFile() const { return support::textAt(bytes.data(), kLogFileOffset, kLogFileWidth); }
    std::uint8_t netmailBoard() const { return bytes[kNetmailBoardOffset]; }

    void setRevision(std::uint16_t v) { support::setU16At(bytes.data(), kRevisionOffset, v); }
    void setOptions(std::uint32_t v) { support::setU32At(bytes.data(), kOptionsOffset, v); }
    void setBoardAreas(bool on) { setOption(kBoardAreas, on); }
    void setDirectoryAreas(bool on) { setOption(kDirectoryAreas, on); }
    // Texts are cut to their field, a NUL kept at its end.
    void setNetmailPath(std::string_view text) {
        support::setTextAt(bytes.data(), kNetmailPathOffset, kNetmailPathWidth, text);
    }
    void setLogFile(std::string_view text) { support::setTextAt(bytes.data(), kLogFileOffset, kLogFileWidth, text); }
    void setNetmailBoard(std::uint8_t v) { bytes[kNetmailBoardOffset] = v; }

private:
    void setOption(std::uint32_t bit, bool on) { setOptions(on ? options() | bit : options() & ~bit); }
};

// Reads ECHOMAIL.RV from `directory` and checks its revision. A short file
// reads as if the missing bytes were zero; a failed read is an error:
//
//   OpenFailed  "ECHOMAIL.RV"   the file cannot be opened
//   ReadFailed  "ECHOMAIL.RV"   a read fails
//   Rejected    "ECHOMAIL.RV : System file revision level mismatch\r\n"
support::Result<EchomailConfig> readEchomailConfig(platform::Env& env, const std::string& directory);

}  // namespace zalvex::tosser
