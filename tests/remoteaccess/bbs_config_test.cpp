/*
 * Checks where CONFIG.RA is looked for, when its contents are refused and which bytes each field
 * occupies. The fixture tests write an image below a temporary directory, read it through an
 * environment that records opened paths and can inject faults, then compare those paths and the
 * printed text. The image tests need no file: they set fields or damage bytes in memory and read
 * them back. Offsets are spelled out as numbers, so a moved field fails here even if its setter
 * and getter still agree.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/test_env.h"
#include "remoteaccess/bbs_config.h"
#include "support/console.h"

namespace zalvex::remoteaccess {
namespace {

using kit::TempDir;

// A CONFIG.RA image of `size` bytes, every byte the fields leave set.
std::vector<std::uint8_t> configImage(std::uint16_t revision, const std::string& systemPath,
                                      std::size_t size = BbsConfig::kSize) {
    // The setters run on a whole image and the cut comes last, because a setter makes a short
    // image whole again. A size above kSize appends zero bytes. Address i gets net 280 + i, so a
    // value read from the wrong slot shows.
    BbsConfig image;
    image.bytes.assign(BbsConfig::kSize, 0xEE);
    image.setRevision(revision);
    image.setSystemPath(systemPath);
    for (int i = 0; i < 10; ++i)
        image.setAddress(i, support::NetAddress {2, static_cast<std::uint16_t>(280 + i), 1, 0});
    image.bytes.resize(size);
    return image.bytes;
}

// Relative paths open in cwd/, drive R: is drive-r/.
class BbsConfigTest : public ::testing::Test {
protected:
    // The order of these members matters: env is built from paths below dir.
    TempDir dir;
    kit::FaultEnv env {dir / "cwd", {{"ZALVEX_DRIVE_R", dir / "drive-r"}}};
    std::string out;
    support::Console console {[this](std::string_view t) { out.append(t); }};

    // Made up front because some tests never write a file into the current directory.
    void SetUp() override { dir.makeDir("cwd"); }

    // Reads CONFIG.RA; a failure is printed as the run prints it.
    std::optional<BbsConfig> read() {
        // The error status is printed here rather than returned, so tests that need its code call
        // readBbsConfig themselves.
        auto config = readBbsConfig(env);
        if (!config) {
            console.printStatus(config.status());
            return std::nullopt;
        }
        return *std::move(config);
    }
};

TEST_F(BbsConfigTest, ConfigInCurrentDirectoryWinsOverRaVariable) {
    dir.write("cwd/CONFIG.RA", configImage(0x0250, "C:\\CWD\\"));
    dir.write("drive-r/bbs/CONFIG.RA", configImage(0x0250, "C:\\RA\\"));
    env.vars["RA"] = "R:\\BBS";

    auto config = read();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->systemPath(), "C:\\CWD\\");
    // A single opened path proves that RA was not consulted once the first file opened.
    EXPECT_EQ(env.opened, std::vector<std::string> {"CONFIG.RA"});
    EXPECT_EQ(out, "");
}

TEST_F(BbsConfigTest, RaValueIsTrimmedUpperCasedAndJoinedWithOneSeparator) {
    dir.write("drive-r/bbs/CONFIG.RA", configImage(0x0120, "R:\\BBS\\"));
    // Trailing blanks and tabs go, letters are raised, and a backslash is added only when the
    // value does not already end in a separator. A final slash counts as one and stays as it is.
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
        // The record of opened paths grows with every read, so it is emptied for each case.
        env.opened.clear();
        auto config = read();
        ASSERT_TRUE(config) << c.ra;
        EXPECT_EQ(env.opened, (std::vector<std::string> {"CONFIG.RA", c.path})) << c.ra;
        EXPECT_EQ(config->systemPath(), "R:\\BBS\\");
        EXPECT_EQ(config->address(0), (support::NetAddress {2, 280, 1, 0}));
        EXPECT_EQ(config->address(9), (support::NetAddress {2, 289, 1, 0}));
    }
    EXPECT_EQ(out, "");
}

TEST_F(BbsConfigTest, MissingFileNamesWhatWasTried) {
    // RA is not set yet, so the only name to report is the bare one. Once it is set, the message
    // names the path tried last.
    EXPECT_EQ(readBbsConfig(env).status(),
              support::Status::fileError(support::StatusCode::OpenFailed, platform::doserr::NoSuchFile, "CONFIG.RA"));
    EXPECT_FALSE(read());
    EXPECT_EQ(out, "Unable to open 'CONFIG.RA' : No such file or directory\r\n");

    out.clear();
    env.vars["RA"] = "r:\\none ";
    EXPECT_FALSE(read());
    EXPECT_EQ(out, "Unable to open 'R:\\NONE\\CONFIG.RA' : No such file or directory\r\n");
}

TEST_F(BbsConfigTest, ReadErrorNamesThePathItWasOpenedBy) {
    dir.write("drive-r/BBS/CONFIG.RA", configImage(0x0250, "R:\\BBS\\"));
    env.vars["RA"] = "R:\\BBS";
    // The fault is given by bare file name, and with `after` at 0 the very first read fails. The
    // open has succeeded by then, hence ReadFailed and not OpenFailed.
    env.fail(kit::FileOp::Read, "CONFIG.RA").after = 0;
    auto config = readBbsConfig(env);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.status().code(), support::StatusCode::ReadFailed);
    console.printStatus(config.status());
    EXPECT_EQ(out, "Error reading 'R:\\BBS\\CONFIG.RA' : Access denied\r\n");
}

TEST_F(BbsConfigTest, RevisionBelow0120IsRefused) {
    const struct {
        std::uint16_t revision;
        // 0x011F is the last revision refused and 0x0120 the first accepted; there is no upper
        // limit.
        bool accepted;
    } cases[] = {{0x0000, false}, {0x011F, false}, {0x0120, true}, {0x0210, true}, {0xFFFF, true}};
    for (const auto& c : cases) {
        out.clear();
        dir.write("cwd/CONFIG.RA", configImage(c.revision, "C:\\RA\\"));
        auto config = read();
        EXPECT_EQ(config.has_value(), c.accepted) << c.revision;
        EXPECT_EQ(out, c.accepted ? "" : "CONFIG.RA : System file revision level mismatch\r\n") << c.revision;
    }
}

TEST_F(BbsConfigTest, FileTooShortForTheAddressesIsRefused) {
    const struct {
        std::size_t size;
        // The ten addresses of 8 bytes start at offset 1178, so 1178 + 80 = 1258 is the smallest
        // size that holds them all.
        bool accepted;
    } cases[] = {{0, false}, {1, false}, {1100, false}, {1257, false}, {1258, true}, {4000, true}};
    for (const auto& c : cases) {
        out.clear();
        dir.write("cwd/CONFIG.RA", configImage(0x0120, "C:\\RA\\", c.size));
        auto config = read();
        EXPECT_EQ(config.has_value(), c.accepted) << c.size;
        EXPECT_EQ(out, c.accepted ? "" : "CONFIG.RA : File too short\r\n") << c.size;
        if (config) {
            // Bytes beyond the known fields are kept, not cut off.
            EXPECT_EQ(config->bytes.size(), c.size);
            EXPECT_EQ(config->address(9), (support::NetAddress {2, 289, 1, 0}));
        }
    }
}

TEST(BbsConfigImage, SettersWriteTheNamedFieldsAndNothingElse) {
    BbsConfig image;
    image.bytes.assign(BbsConfig::kSize, 0xEE);
    image.setRevision(0x0250);
    image.setSystemPath("C:\\RA\\");
    image.setAddress(9, support::NetAddress {2, 280, 1, 7});
    image.setAddress(10, support::NetAddress {9, 9, 9, 9});  // out of range: ignored

    std::vector<std::uint8_t> expected(BbsConfig::kSize, 0xEE);
    // Words are stored low byte first: 0x0250 becomes 50 02.
    expected[0] = 0x50;
    expected[1] = 0x02;
    // A length byte comes before the characters. The literal is split because \x would otherwise
    // take the C as another hex digit.
    const std::string path = "\x06" "C:\\RA\\";
    std::copy(path.begin(), path.end(), expected.begin() + 1056);
    // Four words, low byte first; net 280 is 0x0118, stored as 18 01. Address 9 lies 9 * 8 = 72
    // bytes into the table.
    const std::uint8_t address[8] = {2, 0, 0x18, 1, 1, 0, 7, 0};
    std::copy(std::begin(address), std::end(address), expected.begin() + 1178 + 72);
    EXPECT_EQ(image.bytes, expected);
    EXPECT_EQ(image.revision(), 0x0250);
    EXPECT_EQ(image.systemPath(), "C:\\RA\\");
    EXPECT_EQ(image.address(9), (support::NetAddress {2, 280, 1, 7}));

    // A path longer than its field is cut there; the addresses stay.
    image.setSystemPath(std::string(200, 'p'));
    // The text runs from 1057 up to the addresses at 1178, which leaves 121 characters.
    EXPECT_EQ(image.bytes[1056], 121);
    EXPECT_EQ(image.systemPath(), std::string(121, 'p'));
    EXPECT_EQ(image.address(9), (support::NetAddress {2, 280, 1, 7}));

    // A short or empty image is made whole first.
    BbsConfig fresh;
    fresh.setRevision(0x0120);
    EXPECT_EQ(fresh.bytes.size(), BbsConfig::kSize);
    EXPECT_EQ(BbsConfig::blank().bytes, std::vector<std::uint8_t>(BbsConfig::kSize, 0));
}

TEST(BbsConfigImage, FieldsNeverComeFromBytesNotRead) {
    BbsConfig config;
    // Bytes 1057 to 1059 are the last ones present, so the text ends there although its length
    // says 6.
    config.bytes = configImage(0x0120, "C:\\RA\\", 1060);  // path length 6, 3 characters read
    EXPECT_EQ(config.systemPath(), "C:\\");
    EXPECT_EQ(config.address(0), support::NetAddress {});
    // One byte is not enough for the revision word, so it reads as 0 instead of half a value.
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
