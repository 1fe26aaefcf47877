/*
 * Checks that DryRunEnv answers as the real Env would while the disk stays as it was. The fixture
 * gives each test a temporary directory with OLD.DAT, nine bytes long, and a DryRunEnv over the
 * system Env. Tests act through env and then look at the directory through TempDir, so changes
 * that env merely pretends to have made do not count. Where failures are compared, the same calls
 * go to a real Env and its status or diagnostic lines are the expected values.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "kit/kit.h"
#include "platform/dry_run_env.h"

namespace zalvex::platform {
namespace {

using kit::TempDir;

struct DryRunEnvTest : ::testing::Test {
    TempDir dir;
    DryRunEnv env {makeSystemEnv()};

    DryRunEnvTest() { dir.write("OLD.DAT", std::string("old bytes")); }
    std::string path(const std::string& name) const { return dir / name; }
};

TEST_F(DryRunEnvTest, WritesAndCutsOfAnExistingFileAreDropped) {
    auto file = env.open(path("OLD.DAT"), Access::ReadWrite, Share::DenyWrite);
    ASSERT_TRUE(file);
    // The dropped write still reports its three bytes, and the cut at offset 2 still succeeds, so
    // calling code takes the same path as in a real run.
    EXPECT_EQ((*file)->write("new", 3), 3);
    EXPECT_EQ((*file)->seek(2), 2);
    EXPECT_TRUE((*file)->truncateHere());
    EXPECT_TRUE((*file)->sync());
    // The buffer is zero-filled and longer than the nine bytes, so what is read ends in a zero and
    // can be compared as a C string. A count of 9 shows that the cut at 2 had no effect.
    char buffer[16] = {};
    EXPECT_EQ((*file)->readAt(0, buffer, sizeof buffer), 9);
    EXPECT_EQ(std::string(buffer), "old bytes");
    EXPECT_TRUE((*file)->close());

    auto created = env.create(path("OLD.DAT"), Share::DenyWrite);
    ASSERT_TRUE(created);
    EXPECT_EQ((*created)->seekEnd(), 9);  // not emptied
    EXPECT_EQ((*created)->write("x", 1), 1);
    EXPECT_TRUE((*created)->close());
    EXPECT_EQ(dir.read("OLD.DAT"), "old bytes");
}

TEST_F(DryRunEnvTest, OpensNothingForWritingAndTakesNoSharingLock) {
    // Whatever the dry run asks for, a real run at the same moment may still
    // take the file exclusively, and the dry run never meets the real one.
#ifdef _WIN32
    GTEST_SKIP() << "Windows refuses every opener a sharing mode excludes, a reader too";
#endif
    auto real = makeSystemEnv();
    // Tries all nine pairs of access and sharing. The handles from the dry open and create are
    // still held when the real Env asks for exclusive access, so a lock taken by either would
    // show. The last open is the reverse case, a dry open while the real lock is held.
    for (Access access : {Access::Read, Access::Write, Access::ReadWrite}) {
        for (Share share : {Share::DenyNone, Share::DenyWrite, Share::Exclusive}) {
            auto dry = env.open(path("OLD.DAT"), access, share);
            ASSERT_TRUE(dry);
            auto created = env.create(path("OLD.DAT"), share);
            ASSERT_TRUE(created);
            auto held = real->open(path("OLD.DAT"), Access::ReadWrite, Share::Exclusive);
            EXPECT_TRUE(held) << static_cast<int>(access) << " " << static_cast<int>(share);
            EXPECT_TRUE(env.open(path("OLD.DAT"), access, share));
        }
    }
}

TEST_F(DryRunEnvTest, AFileWithoutWritePermissionIsRefusedWhereWritingWasAsked) {
    // The file stays readable, so an open for reading alone succeeds and would hide the refusal a
    // real run meets. Asking for write access, or creating over the file, must give AccessDenied.
    std::filesystem::permissions(path("OLD.DAT"), std::filesystem::perms::owner_read);
    EXPECT_TRUE(env.open(path("OLD.DAT"), Access::Read, Share::DenyNone));
    auto opened = env.open(path("OLD.DAT"), Access::ReadWrite, Share::DenyWrite);
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.status().dosError(), doserr::AccessDenied);
    auto created = env.create(path("OLD.DAT"), Share::DenyWrite);
    EXPECT_FALSE(created);
    EXPECT_EQ(created.status().dosError(), doserr::AccessDenied);
}

TEST_F(DryRunEnvTest, ANewFileLivesInMemoryOnly) {
    auto created = env.create(path("NEW.LOG"), Share::DenyWrite);
    ASSERT_TRUE(created);
    EXPECT_EQ((*created)->write("line\r\n", 6), 6);
    EXPECT_TRUE((*created)->close());
    // A file in memory must still tell a closed handle from an open one, or a dry run would hide a
    // double close.
    Status closedAgain = (*created)->close();
    EXPECT_FALSE(closedAgain);
    EXPECT_EQ(closedAgain.dosError(), doserr::BadFileNumber);

    // The contents belong to env and not to the handle: after the close the file is found by name
    // and opens again with its six bytes. seekEnd puts the next write behind them, so 6 + 4 = 10
    // bytes are read back, while the directory still lists OLD.DAT alone.
    EXPECT_TRUE(env.isNormalFile(path("NEW.LOG")));
    auto again = env.open(path("NEW.LOG"), Access::ReadWrite, Share::DenyWrite);
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->seekEnd(), 6);
    EXPECT_EQ((*again)->write("more", 4), 4);
    char buffer[16] = {};
    EXPECT_EQ((*again)->readAt(0, buffer, sizeof buffer), 10);
    EXPECT_EQ(std::string(buffer), "line\r\nmore");
    EXPECT_EQ(dir.list(), (std::vector<std::string> {"OLD.DAT"}));
}

TEST_F(DryRunEnvTest, TemporaryFilesAndReplacementsTouchNothing) {
    auto temp = env.createTempBeside(path("OLD.DAT"));
    ASSERT_TRUE(temp);
    EXPECT_EQ(temp->file->write("replacement", 11), 11);
    EXPECT_TRUE(temp->file->sync());
    EXPECT_TRUE(temp->file->close());
    // Reports success although nothing is replaced. discardTemp afterwards must leave the
    // directory alone as well.
    EXPECT_TRUE(env.replaceWithTemp(*temp, path("OLD.DAT")));
    env.discardTemp(*temp);
    EXPECT_EQ(dir.list(), (std::vector<std::string> {"OLD.DAT"}));
    EXPECT_EQ(dir.read("OLD.DAT"), "old bytes");
}

TEST_F(DryRunEnvTest, WhatCannotBeMadeFailsAsInARealRun) {
    auto real = makeSystemEnv();
    // The parent directory NO/DIR does not exist. The real Env is asked first, so the expected
    // status is the platform's own and not one written into the test.
    auto realCreated = real->create(path("NO/DIR/NEW.LST"), Share::DenyWrite);
    EXPECT_FALSE(realCreated);
    auto created = env.create(path("NO/DIR/NEW.LST"), Share::DenyWrite);
    EXPECT_FALSE(created);
    EXPECT_EQ(created.status(), realCreated.status());
    EXPECT_EQ(created.status().dosError(), doserr::NoSuchFile);
    auto temp = env.createTempBeside(path("NO/DIR/NEW.LST"));
    EXPECT_FALSE(temp);
    EXPECT_EQ(temp.status().dosError(), doserr::NoSuchFile);
    EXPECT_FALSE(env.isNormalFile(path("NO/DIR/NEW.LST")));
    auto opened = env.open(path("NEW.LST"), Access::Read, Share::DenyNone);
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.status().dosError(), doserr::NoSuchFile);
    // A failing call of a wrapped file gives its error.
    auto file = env.open(path("OLD.DAT"), Access::Read, Share::DenyNone);
    ASSERT_TRUE(file);
    auto sought = (*file)->seek(-1);
    EXPECT_FALSE(sought);
    EXPECT_EQ(sought.status().dosError(), doserr::InvalidFunction);
    EXPECT_EQ(dir.list(), (std::vector<std::string> {"OLD.DAT"}));
}

TEST_F(DryRunEnvTest, ReportsTheDiagnosticsOfARealRun) {
    dir.makeDir("SUBDIR");
    auto real = makeSystemEnv();
    std::vector<std::string> realLines, dryLines;
    real->diagnostic = [&](const FileDiagnostic& d) { realLines.push_back(d.line()); };
    env.diagnostic = [&](const FileDiagnostic& d) { dryLines.push_back(d.line()); };
    // Both Envs get the same calls in the same order, so their lines can be compared one by one.
    // The failing calls cover a missing directory, a file used as a directory, a directory used as
    // a file, an unmapped drive and a missing file. The real Env goes first and really makes
    // MADE.LST, so the dry run then creates over an existing file, which must be silent too.
    for (Env* e : {real.get(), static_cast<Env*>(&env)}) {
        EXPECT_FALSE(e->create(path("NO/NEW.LST"), Share::DenyWrite));
        EXPECT_FALSE(e->create(path("OLD.DAT/NEW.LST"), Share::DenyWrite));
        EXPECT_FALSE(e->create(path("SUBDIR"), Share::DenyWrite));
        EXPECT_FALSE(e->createTempBeside(path("NO/NEW.LST")));
        EXPECT_FALSE(e->create("Q:\\NEW.LST", Share::DenyWrite));
        EXPECT_FALSE(e->createTempBeside("Q:\\NEW.LST"));
        EXPECT_FALSE(e->open(path("NEW.LST"), Access::Read, Share::DenyNone));
        // Made without a word.
        auto made = e->create(path("MADE.LST"), Share::DenyWrite);
        ASSERT_TRUE(made);
        EXPECT_TRUE((*made)->close());
        auto temp = e->createTempBeside(path("MADE.LST"));
        ASSERT_TRUE(temp);
        EXPECT_TRUE(temp->file->close());
        EXPECT_TRUE(e->replaceWithTemp(*temp, path("MADE.LST")));
    }
#ifdef _WIN32
    // For a drive that does not exist wine gives "file not found" where
    // Windows gives "path not found"; the DOS error is the same.
    for (auto* lines : {&dryLines, &realLines})
        std::erase_if(*lines, [](const std::string& l) { return l.find("'Q:\\NEW.LST'") != std::string::npos; });
    EXPECT_EQ(dryLines, realLines);
    // Seven failing calls less the two for drive Q: leave five lines.
    EXPECT_EQ(dryLines.size(), 5u);
#else
    EXPECT_EQ(dryLines, realLines);
    // One line for each of the seven failing calls; the create, close and replacement that succeed
    // add none.
    EXPECT_EQ(dryLines.size(), 7u);
    // Index 3 is the fourth failing call, createTempBeside in the missing directory NO. Checking
    // its full text guards against both Envs being wrong in the same way.
    EXPECT_EQ(dryLines[3], "zalvex: cannot create a temporary file beside '" + path("NO/NEW.LST") + "' (" +
                               path("NO/NEW.LST") + "): No such file or directory");
#endif
}

}  // namespace
}  // namespace zalvex::platform
