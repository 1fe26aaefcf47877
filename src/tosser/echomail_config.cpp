#include "tosser/echomail_config.h"

#include "support/bytes.h"
#include "support/text.h"

namespace zalvex::tosser {

namespace {
constexpr const char* kEchomailName = "ECHOMAIL.RV";
}

std::uint16_t EchomailConfig::revision() const { return support::u16At(bytes.data(), 0); }
std::uint32_t EchomailConfig::options() const { return support::u32At(bytes.data(), 2); }

std::string EchomailConfig::netmailPath() const {
    return support::textAt(bytes.data(), kNetmailPathOffset, kLogFileOffset - kNetmailPathOffset);
}

std::string EchomailConfig::logFile() const {
    return support::textAt(bytes.data(), kLogFileOffset, kNetmailBoardOffset - kLogFileOffset);
}

std::optional<EchomailConfig> readEchomailConfig(platform::Env& env, support::Console& console,
                                                 const std::string& directory) {
    std::string path = support::withBackslash(directory) + kEchomailName;
    auto file = env.open(path, platform::Access::Read, platform::Share::DenyWrite);
    if (!file) {
        console.printFileError(support::msg::UnableToOpen, env.lastError(), kEchomailName);
        return std::nullopt;
    }

    EchomailConfig config;
    std::size_t done = 0;
    while (done < EchomailConfig::kSize) {
        long n = file->read(config.bytes.data() + done, EchomailConfig::kSize - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    file->close();

    if (config.revision() != EchomailConfig::kRevision) {
        console.printMessage("%s : System file revision level mismatch\r\n", kEchomailName);
        return std::nullopt;
    }
    return config;
}

}  // namespace zalvex::tosser
