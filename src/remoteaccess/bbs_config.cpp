#include "remoteaccess/bbs_config.h"

#include <algorithm>
#include <new>
#include <span>

#include "support/bytes.h"
#include "support/text.h"

namespace zalvex::remoteaccess {

namespace {

constexpr const char* kFileName = "CONFIG.RA";

}  // namespace

std::uint16_t BbsConfig::revision() const {
    if (bytes.size() < kRevisionOffset + 2) return 0;
    return support::u16At(bytes.data(), kRevisionOffset);
}

std::string BbsConfig::systemPath() const {
    if (bytes.size() <= kSystemPathOffset) return {};
    // The field runs at most up to the addresses.
    std::size_t width = std::min(bytes.size(), kAddressesOffset) - kSystemPathOffset;
    return support::fromCounted(std::span<const std::uint8_t>(bytes.data() + kSystemPathOffset, width));
}

support::NetAddress BbsConfig::address(int i) const {
    if (i < 0 || i >= kAddresses) return {};
    std::size_t off = kAddressesOffset + 8 * static_cast<std::size_t>(i);
    if (bytes.size() < off + 8) return {};
    return support::NetAddress::at(bytes.data(), off);
}

std::unique_ptr<BbsConfig> readBbsConfig(platform::Env& env, support::Console& console) {
    using platform::Access;
    using platform::Share;

    std::string shownName = kFileName;
    auto file = env.open(kFileName, Access::Read, Share::DenyWrite);
    if (!file) {
        auto dir = env.getEnv("RA");
        if (!dir) {
            console.printFileError(support::msg::UnableToOpen, env.lastError(), kFileName);
            return nullptr;
        }
        std::string path = *dir;
        support::trimRight(path);
        support::strUpper(path);
        support::addBackslash(path);
        path += kFileName;
        file = env.open(path, Access::Read, Share::DenyWrite);
        if (!file) {
            console.printFileError(support::msg::UnableToOpen, env.lastError(), path);
            return nullptr;
        }
        shownName = path;
    }

    std::unique_ptr<BbsConfig> config;
    try {
        config = std::make_unique<BbsConfig>();
        config->bytes.resize(BbsConfig::kSize);
    } catch (const std::bad_alloc&) {
        console.printFileError(support::msg::OutOfMemory, 0);
        file->close();
        return nullptr;
    }

    long got = file->read(config->bytes.data(), BbsConfig::kSize);
    if (got < 0) {
        console.printFileError(support::msg::ErrorReading, env.lastError(), shownName);
        file->close();
        return nullptr;
    }
    file->close();
    config->bytes.resize(static_cast<std::size_t>(got));

    if (config->bytes.size() >= 2 && config->revision() < BbsConfig::kMinimumRevision) {
        console.printMessage("%s : System file revision level mismatch\r\n", kFileName);
        return nullptr;
    }
    if (config->bytes.size() < BbsConfig::kMinimumSize) {
        console.printMessage("%s : File too short\r\n", kFileName);
        return nullptr;
    }
    return config;
}

}  // namespace zalvex::remoteaccess
