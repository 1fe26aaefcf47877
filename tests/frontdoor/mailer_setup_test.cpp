/*
 * Checks how readMailerSetup finds, reads and validates SETUP.FD, and how MailerSetup encodes the
 * same record. The fixture gives each test a fresh temporary directory that stands in for drive
 * C:, with cwd below it as the current directory, and an environment that records opened paths and
 * can inject faults. A test typically writes an image, calls read(), and compares the fields or
 * the status together with the exact console text. Images altered by hand get new CRCs when
 * something other than the CRC check is under test.
 */
#include "frontdoor/mailer_setup.h"

#include <gtest/gtest.h>

#include <functional>

#include "kit/test_env.h"
#include "kit/kit.h"
#include "kit/system_files.h"
#include "support/console.h"

namespace zalvex::frontdoor {
namespace {

class MailerSetupTest : public ::testing::Test {
protected:
    MailerSetupTest() : env(dir / "cwd", {{"ZALVEX_DRIVE_C", dir.path()}}) { dir.makeDir("cwd"); }

    static kit::SetupFields wanted(const std::string& systemPath) {
        kit::SetupFields s;
        s.systemPath = systemPath;
        s.mailerLogFile = "C:\\FD\\FD.LOG";
        s.addresses[0] = {2, 280, 1, 0};
        s.addresses[10] = {2, 280, 1, 10};
        s.originLines[0] = "First origin";
        s.originLines[19] = std::string(60, 'O');
        return s;
    }

    // Reads SETUP.FD; a failure is printed to `out` as the run prints it.
    support::Result<MailerSetup> read() {
        auto setup = readMailerSetup(env);
        if (!setup) console.printStatus(setup.status());
        return setup;
    }

    // Declared before env because the constructor builds env from its path and members are
    // initialised in declaration order.
    kit::TempDir dir;
    kit::FaultEnv env;
    std::string out;
    support::Console console {[this](std::string_view t) { out.append(t); }};
};

TEST_F(MailerSetupTest, ValidFileGivesItsFieldsBoundedBySlots) {
    dir.write("FD/SETUP.FD", kit::buildMailerSetup(wanted("C:\\FD\\")));
    env.vars["FD"] = "C:\\FD";
    auto setup = read();
    ASSERT_TRUE(setup) << out;
    EXPECT_EQ(out, "");
    EXPECT_EQ(setup->systemPath(), "C:\\FD\\");
    EXPECT_EQ(setup->mailerLogFile(), "C:\\FD\\FD.LOG");
    EXPECT_EQ(setup->address(0), (support::NetAddress {2, 280, 1, 0}));
    EXPECT_EQ(setup->address(10), (support::NetAddress {2, 280, 1, 10}));
    EXPECT_EQ(setup->originLine(0), "First origin");
    EXPECT_EQ(setup->originLine(19), std::string(60, 'O'));
    // Index 11 here and index 20 below lie one past the last slot; the getters must answer with an
    // empty value, not with the bytes after the table.
    EXPECT_EQ(setup->address(11), support::NetAddress {});
    EXPECT_EQ(setup->originLine(20), "");
}

TEST_F(MailerSetupTest, FieldsWithoutNulEndAtTheirSlot) {
    auto image = kit::buildMailerSetup(wanted("X"));
    // Overwrites the closing NULs too, so each getter has to stop at its slot width: 61 bytes for
    // an origin line and 71 for the system path, one more than the setters store.
    for (std::size_t i = MailerSetup::kOriginOffset; i < MailerSetup::kAddressOffset; ++i) image[i] = 'Z';
    // Without new CRCs the reader would refuse the image as modified before a field could be
    // looked at.
    kit::resealMailerSetup(image);
    dir.write("cwd/SETUP.FD", image);
    auto setup = read();
    ASSERT_TRUE(setup) << out;
    EXPECT_EQ(setup->originLine(19), std::string(61, 'Z'));
    EXPECT_EQ(setup->systemPath(), std::string(71, 'Z'));
}

TEST_F(MailerSetupTest, FdValueIsUpperCasedAndJoinedWithOrWithoutBackslash) {
#ifdef _WIN32
    GTEST_SKIP() << "a file system without regard to case cannot hold FD and fd apart";
#endif
    // Each directory holds a different system path, so the value read back tells which file was
    // used.
    dir.write("FD/SETUP.FD", kit::buildMailerSetup(wanted("UPPER")));
    dir.write("fd/SETUP.FD", kit::buildMailerSetup(wanted("lower")));
    dir.write("cwd/SETUP.FD", kit::buildMailerSetup(wanted("current")));
    // A trailing backslash or slash already counts as the separator, so none is added: C:\FD/
    // gives C:\FD/SETUP.FD.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\FD", "C:\\FD\\SETUP.FD"},
        {"C:\\FD\\", "C:\\FD\\SETUP.FD"},
        {"c:\\fd", "C:\\FD\\SETUP.FD"},
        {"C:\\FD/", "C:\\FD/SETUP.FD"},
    };
    for (const auto& [value, path] : cases) {
        SCOPED_TRACE(value);
        env.vars["FD"] = value;
        env.opened.clear();
        auto setup = read();
        ASSERT_TRUE(setup) << out;
        EXPECT_EQ(setup->systemPath(), "UPPER");
        EXPECT_EQ(env.opened, std::vector<std::string> {path});
    }
    EXPECT_EQ(out, "");
}

TEST_F(MailerSetupTest, FallsBackToCurrentDirectorySilently) {
    dir.write("cwd/SETUP.FD", kit::buildMailerSetup(wanted("current")));
    // The directory exists but holds no SETUP.FD, so the first open fails and the bare name is
    // tried next, which resolves to cwd.
    dir.makeDir("EMPTY");
    env.vars["FD"] = "C:\\EMPTY";
    auto setup = read();
    ASSERT_TRUE(setup) << out;
    EXPECT_EQ(setup->systemPath(), "current");
    EXPECT_EQ(env.opened, (std::vector<std::string> {"C:\\EMPTY\\SETUP.FD", "SETUP.FD"}));
    EXPECT_EQ(out, "");

    env.vars.erase("FD");
    env.opened.clear();
    ASSERT_TRUE(read());
    EXPECT_EQ(env.opened, (std::vector<std::string> {"SETUP.FD"}));
}

TEST_F(MailerSetupTest, MissingEverywhereNamesTheBareFile) {
    // Both candidates fail here; the message names the second one, not the path built from FD.
    env.vars["FD"] = "C:\\NOWHERE";
    auto setup = read();
    ASSERT_FALSE(setup);
    EXPECT_EQ(setup.status().code(), support::StatusCode::OpenFailed);
    EXPECT_EQ(out, "Unable to open 'SETUP.FD' : No such file or directory\r\n");
}

TEST_F(MailerSetupTest, ReadErrorIsReportedNotTakenForTheEndOfTheFile) {
    dir.write("cwd/SETUP.FD", kit::buildMailerSetup(wanted("C:\\FD\\")));
    // The open succeeds and the read fails. Taken for the end of the file, this would look like a
    // short record and come back as Rejected.
    env.fail(kit::FileOp::Read, "SETUP.FD");
    auto setup = read();
    ASSERT_FALSE(setup);
    EXPECT_EQ(setup.status().code(), support::StatusCode::ReadFailed);
    EXPECT_EQ(out, "Error reading 'SETUP.FD' : Access denied\r\n");
}

TEST_F(MailerSetupTest, EncoderSealsWhatTheReaderAccepts) {
    MailerSetup built;
    built.setFingerprint();
    built.setRevision(MailerSetup::kRevision);
    // The setters cut text to leave room for a NUL: these 80 characters become 70, and the 70 of
    // the origin line below become 60.
    built.setSystemPath(std::string(80, 'P'));
    built.setMailerLogFile("C:\\LOG");
    built.setOriginLine(3, std::string(70, 'o'));
    built.setOriginLine(20, "outside the table");
    built.setAddress(10, {1, 2, 3, 4});
    built.setAddress(11, {9, 9, 9, 9});
    // Sealing comes last because the CRCs cover the fields set above; a setter called afterwards
    // would leave them stale.
    built.seal();
    EXPECT_EQ(built.dataCrc(), setupDataCrc(built.bytes.data()));
    EXPECT_EQ(built.recordCrc(), setupRecordCrc(built.bytes.data()));
    EXPECT_TRUE(built.hasFingerprint());
    EXPECT_EQ(built.systemPath(), std::string(70, 'P'));
    EXPECT_EQ(built.originLine(3), std::string(60, 'o'));
    EXPECT_EQ(built.address(10), (support::NetAddress {1, 2, 3, 4}));
    EXPECT_EQ(built.bytes.size(), MailerSetup::kSize);

    dir.write("cwd/SETUP.FD", built.bytes);
    auto setup = read();
    ASSERT_TRUE(setup) << out;
    EXPECT_EQ(setup->bytes, built.bytes);
    EXPECT_EQ(setup->mailerLogFile(), "C:\\LOG");
}

TEST_F(MailerSetupTest, EachCheckRefusesWithItsMessage) {
    const std::string fingerprint = "SETUP.FD : Fingerprint missing or invalid\r\n";
    const std::string revision = "SETUP.FD : System file revision level mismatch\r\n";
    const std::string modified = "SETUP.FD : System data has been modified, run SETUP\r\n";
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        std::string message;
    };
    // The fingerprint is checked first, then the revision, then the CRCs. Damage to the first two
    // is resealed so that the CRCs cannot cause the refusal. A cut file is judged by what remains:
    // six bytes keep the five fingerprint bytes but just half of the revision, so the revision
    // message appears, while an empty file already fails on the fingerprint.
    const std::vector<Case> cases = {
        {"fifth fingerprint byte", [](auto& b) { b[4] = ' '; kit::resealMailerSetup(b); }, fingerprint},
        {"first fingerprint byte", [](auto& b) { b[0] = 'j'; kit::resealMailerSetup(b); }, fingerprint},
        {"revision 0x0101 with right CRCs", [](auto& b) { b[5] = 0x01; kit::resealMailerSetup(b); }, revision},
        {"revision bytes swapped", [](auto& b) { b[5] = 0x01; b[6] = 0x00; kit::resealMailerSetup(b); }, revision},
        {"changed data byte", [](auto& b) { b[MailerSetup::kSystemPathOffset] ^= 1; }, modified},
        {"last data byte", [](auto& b) { b[MailerSetup::kRecordCrcOffset - 1] ^= 0x80; }, modified},
        {"changed dataCrc", [](auto& b) { b[MailerSetup::kDataCrcOffset] ^= 1; }, modified},
        {"changed recordCrc", [](auto& b) { b[MailerSetup::kRecordCrcOffset + 3] ^= 1; }, modified},
        {"short file", [](auto& b) { b.resize(9000); }, modified},
        {"file of six bytes", [](auto& b) { b.resize(6); }, revision},
        {"empty file", [](auto& b) { b.clear(); }, fingerprint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = kit::buildMailerSetup(wanted("C:\\FD\\"));
        c.damage(image);
        dir.write("cwd/SETUP.FD", image);
        out.clear();
        auto setup = read();
        ASSERT_FALSE(setup);
        EXPECT_EQ(setup.status().code(), support::StatusCode::Rejected);
        EXPECT_EQ(out, c.message);
    }
}

TEST_F(MailerSetupTest, FileIsHeldDenyWriteOnlyWhileRead) {
    dir.write("cwd/SETUP.FD", kit::buildMailerSetup(wanted("X")));
    ASSERT_TRUE(read());
    // Asks for write access after read() has returned, which would clash with a deny-write hold
    // still in place.
    auto writer = env.open("SETUP.FD", platform::Access::ReadWrite, platform::Share::DenyNone);
    EXPECT_TRUE(writer);
}

}  // namespace
}  // namespace zalvex::frontdoor
