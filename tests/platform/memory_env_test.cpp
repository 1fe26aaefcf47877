/*
 * Checks that an Env kept in memory behaves like one on disk: it resolves DOS paths, replaces
 * files through temporary ones and serves a real configuration reader. Files are set up with put,
 * reached through the Env's calls, and examined with names and contents.
 */
#include "kit/memory_env.h"

#include <gtest/gtest.h>

#include "kit/kit.h"
#include "kit/system_files.h"
#include "support/read_fully.h"
#include "support/replacement_file.h"
#include "tosser/echomail_config.h"

namespace zalvex::kit {
namespace {

using platform::Access;
using platform::Share;

// The stored name is relative to C:\FD, the directory given to the constructor, and is found with
// or without it, in either case and with forward or doubled slashes.
TEST(MemoryEnv, FindsAFileByAnySpellingOfItsDosPath) {
    MemoryEnv env("C:\\FD");
    env.put("ECHOMAIL.RV", "abc");
    for (const char* path : {"ECHOMAIL.RV", "echomail.rv", "C:\\FD\\ECHOMAIL.RV", "c:/fd//Echomail.Rv"}) {
        SCOPED_TRACE(path);
        auto file = env.open(path, Access::Read, Share::DenyWrite);
        ASSERT_TRUE(file);
        char bytes[4] = {};
        auto n = (*file)->read(bytes, sizeof bytes);
        ASSERT_TRUE(n);
        EXPECT_EQ(std::string(bytes, *n), "abc");
    }
    auto missing = env.open("C:\\FD\\SETUP.FD", Access::Read, Share::DenyWrite);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.status().dosError(), platform::doserr::NoSuchFile);
    EXPECT_EQ(env.inspect("C:\\FD\\SETUP.FD").kind, platform::PathFacts::Kind::Missing);
    EXPECT_TRUE(env.inspect("c:\\fd\\echomail.rv").sameFile(env.inspect("C:/FD/ECHOMAIL.RV")));
}

TEST(MemoryEnv, ASafeReplacementPutsItsTemporaryFileInPlaceOrLeavesNothing) {
    MemoryEnv env("C:\\FD");
    env.put("LIST.TXT", "old");
    // Discarding comes first, so the target still holds old when the second round replaces it.
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        auto temp = env.createTempBeside("C:\\FD\\LIST.TXT");
        ASSERT_TRUE(temp);
        ASSERT_TRUE(temp->file->write("new", 3));
        ASSERT_TRUE(temp->file->close());
        EXPECT_EQ(env.names().size(), 2u);
        if (keep)
            ASSERT_TRUE(env.replaceWithTemp(*temp, "C:\\FD\\LIST.TXT"));
        else
            env.discardTemp(*temp);
        // A replaced entry is listed under the path given to replaceWithTemp, an untouched one
        // under the name used in put. A leftover temporary file would show as a second name.
        EXPECT_EQ(env.names(), std::vector<std::string> {keep ? "C:\\FD\\LIST.TXT" : "LIST.TXT"});
        EXPECT_EQ(env.contents("list.txt"), keep ? "new" : "old");
    }
}

TEST(MemoryEnv, AReaderOfTheSystemFilesRunsOnIt) {
    MemoryEnv env("C:\\");
    kit::EchomailFields wanted;
    wanted.netmailBoard = 42;
    wanted.logFile = "C:\\RV\\RV.LOG";
    env.put("C:\\FD\\ECHOMAIL.RV", kit::buildEchomailConfig(wanted));
    // The reader gets just the directory and finds ECHOMAIL.RV in it by itself.
    auto config = tosser::readEchomailConfig(env, "C:\\FD");
    ASSERT_TRUE(config) << config.status().message();
    EXPECT_EQ(config->netmailBoard(), 42);
    EXPECT_EQ(config->logFile(), "C:\\RV\\RV.LOG");
}

}  // namespace
}  // namespace zalvex::kit
