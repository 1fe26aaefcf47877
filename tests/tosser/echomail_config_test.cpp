#include "tosser/echomail_config.h"

#include <gtest/gtest.h>

#include "kit/test_env.h"
#include "kit/kit.h"
#include "kit/system_files.h"

namespace zalvex::tosser {
namespace {

class EchomailConfigTest : public ::testing::Test {
protected:
    EchomailConfigTest() : env({}, {{"ZALVEX_DRIVE_C", dir.path()}}) {}

    kit::TempDir dir;
    kit::TestEnv env;
    std::string out;
    support::Console console {[this](std::string_view t) { out.append(t); }};
};

TEST_F(EchomailConfigTest, ReadsTheFieldsFromTheDirectoryWithOrWithoutBackslash) {
    kit::EchomailSpec wanted;
    wanted.options = 0x80000000;
    wanted.netmailPath = "C:\\MAIL\\NET\\";
    wanted.logFile = "C:\\RV\\RV.LOG";
    wanted.netmailBoard = 42;
    dir.write("FD/ECHOMAIL.RV", kit::buildEchomailConfig(wanted));
    for (const char* directory : {"C:\\FD", "C:\\FD\\"}) {
        SCOPED_TRACE(directory);
        auto config = readEchomailConfig(env, console, directory);
        ASSERT_TRUE(config) << out;
        EXPECT_EQ(config->revision(), 0x0103);
        EXPECT_TRUE(config->boardAreas());
        EXPECT_FALSE(config->directoryAreas());
        EXPECT_EQ(config->netmailPath(), "C:\\MAIL\\NET\\");
        EXPECT_EQ(config->logFile(), "C:\\RV\\RV.LOG");
        EXPECT_EQ(config->netmailBoard(), 42);
        EXPECT_EQ(env.opened.back(), "C:\\FD\\ECHOMAIL.RV");
    }
    EXPECT_EQ(out, "");
}

TEST_F(EchomailConfigTest, RevisionMustBe0103) {
    struct Case {
        std::uint8_t low, high;
        bool accepted;
    };
    for (auto c : {Case {0x03, 0x01, true}, Case {0x02, 0x01, false}, Case {0x01, 0x03, false}}) {
        SCOPED_TRACE(testing::Message() << int(c.low) << " " << int(c.high));
        auto image = kit::buildEchomailConfig({});
        image[0] = c.low;
        image[1] = c.high;
        dir.write("ECHOMAIL.RV", image);
        out.clear();
        auto config = readEchomailConfig(env, console, dir.path());
        EXPECT_EQ(config.has_value(), c.accepted);
        EXPECT_EQ(out, c.accepted ? "" : "ECHOMAIL.RV : System file revision level mismatch\r\n");
    }
}

TEST_F(EchomailConfigTest, MissingFileNamesTheBareFile) {
    EXPECT_FALSE(readEchomailConfig(env, console, dir.path()));
    EXPECT_EQ(out, "Unable to open 'ECHOMAIL.RV' : No such file or directory\r\n");
}

TEST_F(EchomailConfigTest, ShortFileReadsAsZeroAndTextsEndInTheBlock) {
    dir.write("ECHOMAIL.RV", std::string("\x03\x01", 2));
    auto config = readEchomailConfig(env, console, dir.path());
    ASSERT_TRUE(config) << out;
    EXPECT_EQ(config->options(), 0u);
    EXPECT_EQ(config->netmailPath(), "");
    EXPECT_EQ(config->logFile(), "");
    EXPECT_EQ(config->netmailBoard(), 0);

    std::string full(EchomailConfig::kSize, 'X');
    full[0] = 0x03;
    full[1] = 0x01;
    dir.write("ECHOMAIL.RV", full + "more");
    config = readEchomailConfig(env, console, dir.path());
    ASSERT_TRUE(config) << out;
    EXPECT_EQ(config->netmailPath(), std::string(130, 'X'));
    EXPECT_EQ(config->logFile(), std::string(756, 'X'));
}

}  // namespace
}  // namespace zalvex::tosser
