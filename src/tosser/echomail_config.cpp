/*
 * Loads the leading bytes of the configuration into an EchomailConfig and hands it out only when
 * its revision word matches. An open or read failure is passed on with the bare file name, not the
 * path that was tried.
 */
#include "tosser/echomail_config.h"

#include "support/host_text.h"
#include "support/read_fully.h"
#include "support/text.h"

namespace zalvex::tosser {

using support::Status;
using support::StatusCode;

namespace {
constexpr const char* kEchomailName = "ECHOMAIL.RV";
}

support::Result<EchomailConfig> readEchomailConfig(platform::Env& env, const std::string& directory) {
    std::string path = support::withBackslash(directory) + kEchomailName;
    auto opened = env.open(path, platform::Access::Read, platform::Share::DenyWrite);
    if (!opened) return opened.status().as(StatusCode::OpenFailed, kEchomailName).about(platform::SystemFile::EchomailConfig);
    std::unique_ptr<platform::File> file = std::move(*opened);

    EchomailConfig config;
    auto read = support::readFully(*file, config.bytes.data(), EchomailConfig::kSize);
    (void)file->close();
    // Looked at only after the close, so success and failure both leave the file closed.
    if (!read) return read.status().as(StatusCode::ReadFailed, kEchomailName).about(platform::SystemFile::EchomailConfig);

    // An empty file leaves the zeros of the initialiser in place, so it is refused here as
    // revision 0, not as a read error.
    if (config.revision() != EchomailConfig::kRevision)
        return Status::rejected(std::string(kEchomailName) + " : System file revision level mismatch\r\n",
                                "ECHOMAIL.RV has revision " + support::hexWord(config.revision()) +
                                    "; ZALVEX reads revision " + support::hexWord(EchomailConfig::kRevision) +
                                    " only (the file does not name the tosser release that wrote it)");
    return config;
}

}  // namespace zalvex::tosser
