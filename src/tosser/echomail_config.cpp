#include "tosser/echomail_config.h"

#include "support/bytes.h"
#include "support/host_text.h"
#include "support/read_fully.h"
#include "support/text.h"

namespace zalvex::tosser {

using support::Status;
using support::StatusCode;

namespace {
constexpr const char* kEchomailName = "ECHOMAIL.RV";
}

std::uint16_t EchomailConfig::revision() const { return support::u16At(bytes.data(), kRevisionOffset); }
std::uint32_t EchomailConfig::options() const { return support::u32At(bytes.data(), kOptionsOffset); }

std::string EchomailConfig::netmailPath() const {
    return support::textAt(bytes.data(), kNetmailPathOffset, kNetmailPathWidth);
}

std::string EchomailConfig::logFile() const { return support::textAt(bytes.data(), kLogFileOffset, kLogFileWidth); }

void EchomailConfig::setRevision(std::uint16_t v) { support::setU16At(bytes.data(), kRevisionOffset, v); }
void EchomailConfig::setOptions(std::uint32_t v) { support::setU32At(bytes.data(), kOptionsOffset, v); }

void EchomailConfig::setNetmailPath(std::string_view text) {
    support::setTextAt(bytes.data(), kNetmailPathOffset, kNetmailPathWidth, text);
}

void EchomailConfig::setLogFile(std::string_view text) {
    support::setTextAt(bytes.data(), kLogFileOffset, kLogFileWidth, text);
}

support::Result<EchomailConfig> readEchomailConfig(platform::Env& env, const std::string& directory) {
    std::string path = support::withBackslash(directory) + kEchomailName;
    auto opened = env.open(path, platform::Access::Read, platform::Share::DenyWrite);
    if (!opened) return opened.status().as(StatusCode::OpenFailed, kEchomailName).about(platform::SystemFile::EchomailConfig);
    std::unique_ptr<platform::File> file = std::move(*opened);

    EchomailConfig config;
    auto read = support::readFully(*file, config.bytes.data(), EchomailConfig::kSize);
    (void)file->close();
    if (!read) return read.status().as(StatusCode::ReadFailed, kEchomailName).about(platform::SystemFile::EchomailConfig);

    if (config.revision() != EchomailConfig::kRevision)
        return Status::rejected(std::string(kEchomailName) + " : System file revision level mismatch\r\n",
                                "ECHOMAIL.RV has revision " + support::hexWord(config.revision()) +
                                    "; ZALVEX reads revision " + support::hexWord(EchomailConfig::kRevision) +
                                    " only (the file does not name the tosser release "
                                    "that wrote it)");
    return config;
}

}  // namespace zalvex::tosser
