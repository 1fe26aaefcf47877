#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/test_env.h"
#include "kit/kit.h"
#include "remoteaccess/bbs_config.h"
#include "remoteaccess/test_env.h"
#include "support/bytes.h"
#include "support/console.h"

namespace zalvex::remoteaccess {
namespace {

using kit::TempDir;
using testing::TestEnv;

// A CONFIG.RA image of `size` bytes.
std::vector<std::uint8_t> configImage(std::uint16_t revision, const std::string& systemPath,
                                      std::size_t size = BbsConfig::kSize) {
    std::vector<std::uint8_t> b(BbsConfig::kSize, 0xEE);
    support::setU16At(b.data(), 0, revision);
    b[1056] = static_cast<std::uint8_t>(systemPath.size());
    std::copy(systemPath.begin(), systemPath.end(), b.begin() + 1057);
    for (int i = 0; i < 10; ++i)
        support::NetAddress {2, static_cast<std::uint16_t>(280 + i), 1, 0}.store(b.data(), 1178 + 8 * i);
    b.resize(size);
    return b;
}

class BbsConfigTest : public ::testing::Test {
protected:
    TempDir dir;
    TestEnv env {dir.path()};
    std::string out;
    support::Console console {[this](std::string_view t) { out.append(t); }};
};

TEST_F(BbsConfigTest, ConfigInCurrentDirectoryWinsOverRaVariable) {
    dir.write("cwd/CONFIG.RA", configImage(0x0120, "C:\\CWD\\"));
    dir.write("drive-r/bbs/CONFIG.RA", configImage(0x0120, "C:\\RA\\"));
    env.vars["RA"] = "R:\\BBS";

    auto config = readBbsConfig(env, console);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->systemPath(), "C:\\CWD\\");
    EXPECT_EQ(env.opened, std::vector<std::string> {"CONFIG.RA"});
    EXPECT_EQ(out, "");
}

TEST_F(BbsConfigTest, RaValueIsTrimmedUpperCasedAndJoinedWithOneSeparator) {
    dir.write("drive-r/bbs/CONFIG.RA", configImage(0x0120, "R:\\BBS\\"));
    const struct {
        const char* ra;
        const char* path;
    } cases[] = {
        {"r:\\bbs  \t", "R:\\BBS\\CONFIG.RA"},
        {"r:\\bbs\\", "R:\\BBS\\CONFIG.RA"},
        {"r:\\bbs/", "R:\\BBS/CONFIG.RA"},
    };
    for (const auto& c : cases) {
        env.vars["RA"] = c.ra;
        env.opened.clear();
        auto config = readBbsConfig(env, console);
        ASSERT_NE(config, nullptr) << c.ra;
        EXPECT_EQ(env.opened, (std::vector<std::string> {"CONFIG.RA", c.path})) << c.ra;
        EXPECT_EQ(config->systemPath(), "R:\\BBS\\");
        EXPECT_EQ(config->address(0), (support::NetAddress {2, 280, 1, 0}));
        EXPECT_EQ(config->address(9), (support::NetAddress {2, 289, 1, 0}));
    }
    EXPECT_EQ(out, "");
}

TEST_F(BbsConfigTest, MissingFileNamesWhatWasTried) {
    EXPECT_EQ(readBbsConfig(env, console), nullptr);
    EXPECT_EQ(out, "Unable to open 'CONFIG.RA' : No such file or directory\r\n");

    out.clear();
    env.vars["RA"] = "r:\\none ";
    EXPECT_EQ(readBbsConfig(env, console), nullptr);
    EXPECT_EQ(out, "Unable to open 'R:\\NONE\\CONFIG.RA' : No such file or directory\r\n");
}

TEST_F(BbsConfigTest, RevisionBelow0120IsRefused) {
    const struct {
        std::uint16_t revision;
        bool accepted;
    } cases[] = {{0x0000, false}, {0x011F, false}, {0x0120, true}, {0x0210, true}, {0xFFFF, true}};
    for (const auto& c : cases) {
        out.clear();
        dir.write("cwd/CONFIG.RA", configImage(c.revision, "C:\\RA\\"));
        auto config = readBbsConfig(env, console);
        EXPECT_EQ(config != nullptr, c.accepted) << c.revision;
        EXPECT_EQ(out, c.accepted ? "" : "CONFIG.RA : System file revision level mismatch\r\n") << c.revision;
    }
}

TEST_F(BbsConfigTest, FileTooShortForTheAddressesIsRefused) {
    const struct {
        std::size_t size;
        bool accepted;
    } cases[] = {{0, false}, {1, false}, {1100, false}, {1257, false}, {1258, true}, {4000, true}};
    for (const auto& c : cases) {
        out.clear();
        dir.write("cwd/CONFIG.RA", configImage(0x0120, "C:\\RA\\", c.size));
        auto config = readBbsConfig(env, console);
        EXPECT_EQ(config != nullptr, c.accepted) << c.size;
        EXPECT_EQ(out, c.accepted ? "" : "CONFIG.RA : File too short\r\n") << c.size;
        if (config) {
            EXPECT_EQ(config->bytes.size(), c.size);
            EXPECT_EQ(config->address(9), (support::NetAddress {2, 289, 1, 0}));
        }
    }
}

TEST(BbsConfigImage, FieldsNeverComeFromBytesNotRead) {
    BbsConfig config;
    config.bytes = configImage(0x0120, "C:\\RA\\", 1060);  // path length 6, 3 characters read
    EXPECT_EQ(config.systemPath(), "C:\\");
    EXPECT_EQ(config.address(0), support::NetAddress {});
    config.bytes.resize(1);
    EXPECT_EQ(config.revision(), 0);
    EXPECT_EQ(config.systemPath(), "");

    // A damaged length byte stops at the addresses.
    config.bytes = configImage(0x0120, "", BbsConfig::kSize);
    config.bytes[1056] = 255;
    EXPECT_EQ(config.systemPath().size(), 1178u - 1057u);
    EXPECT_EQ(config.address(10), support::NetAddress {});
}

}  // namespace
}  // namespace zalvex::remoteaccess
