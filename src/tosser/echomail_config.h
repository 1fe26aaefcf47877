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
#include <optional>
#include <string>

#include "platform/env.h"
#include "support/console.h"

namespace zalvex::tosser {

class EchomailConfig {
public:
    static constexpr std::size_t kSize = 992;
    static constexpr std::uint16_t kRevision = 0x0103;
    static constexpr std::uint32_t kBoardAreas = 0x80000000u;
    static constexpr std::uint32_t kDirectoryAreas = 0x40000000u;
    static constexpr std::size_t kNetmailPathOffset = 6;
    static constexpr std::size_t kLogFileOffset = 136;
    static constexpr std::size_t kNetmailBoardOffset = 892;

    std::array<std::uint8_t, kSize> bytes {};

    std::uint16_t revision() const;
    std::uint32_t options() const;
    bool boardAreas() const { return (options() & kBoardAreas) != 0; }
    bool directoryAreas() const { return (options() & kDirectoryAreas) != 0; }
    std::string netmailPath() const;
    std::string logFile() const;
    std::uint8_t netmailBoard() const { return bytes[kNetmailBoardOffset]; }
};

// Reads ECHOMAIL.RV from `directory` and checks its revision. Nothing after
// printing the one message that tells why. A short file reads as if the
// missing bytes were zero.
std::optional<EchomailConfig> readEchomailConfig(platform::Env& env, support::Console& console,
                                                 const std::string& directory);

}  // namespace zalvex::tosser
