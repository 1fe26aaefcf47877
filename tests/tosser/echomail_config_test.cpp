/*
 * Tests reading ECHOMAIL.RV into an EchomailConfig and the setters and getters of that block. The
 * file lies in an in-memory file system, and a layer above it records the paths opened and can
 * make an operation fail. The reading tests put an image there, call readEchomailConfig with a
 * directory and check either the fields or the exact status. The last test works on the block
 * alone, without a file.
 */
#include "tosser/echomail_config.h"

#include <gtest/gtest.h>

#include "kit/memory_env.h"
#include "kit/system_files.h"
#include "kit/test_env.h"
#include "support/console.h"

namespace zalvex::tosser {
namespace {

class EchomailConfigTest : public ::testing::Test {
protected:
    EchomailConfigTest() : env(files) {}

    // Declared before env, which is built on it: members are constructed in the order of
    // declaration, so files exists when env takes it.
    kit::MemoryEnv files;
    kit::FaultEnv env;
};

TEST_F(EchomailConfigTest, ReadsTheFieldsFromTheDirectoryWithOrWithoutBackslash) {
    kit::EchomailFields wanted;
    wanted.options = EchomailConfig::kBoardAreas;
    wanted.netmailPath = "C:\\MAIL\\NET\\";
    wanted.logFile = "C:\\RV\\RV.LOG";
    wanted.netmailBoard = 42;
    files.put("C:\\FD\\ECHOMAIL.RV", kit::buildEchomailConfig(wanted));
    for (const char* directory : {"C:\\FD", "C:\\FD\\"}) {
        SCOPED_TRACE(directory);
        auto config = readEchomailConfig(env, directory);
        ASSERT_TRUE(config) << config.status().message();
        EXPECT_EQ(config->revision(), EchomailConfig::kRevision);
        EXPECT_TRUE(config->boardAreas());
        EXPECT_FALSE(config->directoryAreas());
        EXPECT_EQ(config->netmailPath(), "C:\\MAIL\\NET\\");
        EXPECT_EQ(config->logFile(), "C:\\RV\\RV.LOG");
        EXPECT_EQ(config->netmailBoard(), 42);
        // Both spellings must open the very same path, so a backslash is added only where the
        // directory has none.
        EXPECT_EQ(env.opened.back(), "C:\\FD\\ECHOMAIL.RV");
    }
}

TEST_F(EchomailConfigTest, RevisionMustBe0103) {
    struct Case {
        std::uint8_t low, high;
        bool accepted;
    };
    // The revision is stored low byte first, so 0x0103 is 03 01 in the file. The second case is
    // 0x0102, and the third has the right bytes in the wrong order.
    for (auto c : {Case {0x03, 0x01, true}, Case {0x02, 0x01, false}, Case {0x01, 0x03, false}}) {
        SCOPED_TRACE(testing::Message() << int(c.low) << " " << int(c.high));
        auto image = kit::buildEchomailConfig({});
        image[0] = c.low;
        image[1] = c.high;
        files.put("C:\\FD\\ECHOMAIL.RV", image);
        auto config = readEchomailConfig(env, "C:\\FD");
        EXPECT_EQ(config.isOk(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(config.status(),
                      support::Status::rejected("ECHOMAIL.RV : System file revision level mismatch\r\n"));
        }
    }
}

TEST_F(EchomailConfigTest, FailuresNameTheBareFile) {
    using support::StatusCode;
    struct Case {
        const char* name;
        kit::FileOp op;
        StatusCode code;
        int error;
        const char* shown;
    };
    const Case cases[] = {
        {"missing file", kit::FileOp::Open, StatusCode::OpenFailed, platform::doserr::NoSuchFile,
         "Unable to open 'ECHOMAIL.RV' : No such file or directory\r\n"},
        {"read error", kit::FileOp::Read, StatusCode::ReadFailed, platform::doserr::InvalidFunction,
         "Error reading 'ECHOMAIL.RV' : Invalid function number\r\n"},
    };
    files.put("C:\\FD\\ECHOMAIL.RV", kit::buildEchomailConfig({}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rules stay until cleared. The open fault of the first case would otherwise stop the
        // second before it reads anything.
        env.faults.clear();
        env.fail(c.op, "ECHOMAIL.RV", c.error);
        auto config = readEchomailConfig(env, "C:\\FD");
        ASSERT_FALSE(config);
        // The status carries the bare name although a full path was opened, and the text shown to
        // the user follows from that.
        EXPECT_EQ(config.status(), support::Status::fileError(c.code, c.error, "ECHOMAIL.RV"));
        // What the run shows for it.
        std::string out;
        support::Console console {[&](std::string_view t) { out.append(t); }};
        console.printStatus(config.status());
        EXPECT_EQ(out, c.shown);
    }
}

TEST_F(EchomailConfigTest, ShortFileReadsAsZeroAndTextsEndInTheBlock) {
    // Only the two revision bytes are there. The read is no error, and the rest of the block
    // counts as zero.
    files.put("C:\\FD\\ECHOMAIL.RV", std::string("\x03\x01", 2));
    auto config = readEchomailConfig(env, "C:\\FD");
    ASSERT_TRUE(config) << config.status().message();
    EXPECT_EQ(config->options(), 0u);
    EXPECT_EQ(config->netmailPath(), "");
    EXPECT_EQ(config->logFile(), "");
    EXPECT_EQ(config->netmailBoard(), 0);

    // No text in this block has a NUL, so each must stop at a bound: the netmail path after 130
    // characters, the log file after 756. The extra "more" lies past the block and must not
    // lengthen either.
    std::string full(EchomailConfig::kSize, 'X');
    full[0] = 0x03;
    full[1] = 0x01;
    files.put("C:\\FD\\ECHOMAIL.RV", full + "more");
    config = readEchomailConfig(env, "C:\\FD");
    ASSERT_TRUE(config) << config.status().message();
    EXPECT_EQ(config->netmailPath(), std::string(130, 'X'));
    EXPECT_EQ(config->logFile(), std::string(756, 'X'));
}

TEST(EchomailConfigCodec, SettersWriteTheirFieldsOnly) {
    EchomailConfig config;
    config.setOptions(0x00000005u);
    config.setBoardAreas(true);
    config.setDirectoryAreas(true);
    // Clearing one flag must leave the other flag and the unrelated bits of 5 as they were.
    config.setBoardAreas(false);
    EXPECT_EQ(config.options(), EchomailConfig::kDirectoryAreas | 0x00000005u);
    EXPECT_FALSE(config.boardAreas());
    EXPECT_TRUE(config.directoryAreas());

    config.setNetmailPath(std::string(200, 'N'));
    config.setLogFile("RV.LOG");
    config.setNetmailBoard(7);
    config.setRevision(EchomailConfig::kRevision);
    // 200 characters are cut to one less than the field's width, which leaves room for the NUL.
    // The check comes after the other setters, so it also shows that they did not touch the path.
    EXPECT_EQ(config.netmailPath(), std::string(EchomailConfig::kNetmailPathWidth - 1, 'N'));
    EXPECT_EQ(config.logFile(), "RV.LOG");
    EXPECT_EQ(config.netmailBoard(), 7);
    EXPECT_EQ(config.revision(), EchomailConfig::kRevision);
    EXPECT_EQ(config.bytes[EchomailConfig::kRevisionOffset], 0x03);
    EXPECT_EQ(config.bytes[EchomailConfig::kRevisionOffset + 1], 0x01);
}

}  // namespace
}  // namespace zalvex::tosser
