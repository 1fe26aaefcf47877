#include "support/replacement_file.h"

#include <gtest/gtest.h>

#include "kit/memory_env.h"

namespace zalvex::support {
namespace {

// A target whose new bytes equal its current bytes keeps its file; any
// other content, length or a missing target is replaced. Both with the
// target held by the writer and without.
TEST(PuttingInPlace, EqualBytesAreNotReplaced) {
    const std::string big(200000, 'x');  // compared in several pieces
    struct Case {
        const char* what;
        std::optional<std::string> current;
        std::string written;
        bool replaced;
    };
    const Case cases[] = {
        {"equal", "ABCDEF\r\n", "ABCDEF\r\n", false},
        {"both empty", "", "", false},
        {"equal and large", big, big, false},
        {"one byte differs", "ABCDEF\r\n", "ABCXEF\r\n", true},
        {"shorter", "ABCDEF\r\n", "ABCDEF", true},
        {"longer", "ABCDEF", "ABCDEF\r\n", true},
        {"large, last byte differs", big, big.substr(0, big.size() - 1) + "y", true},
        {"large, longer", big, big + "x", true},
        {"missing", std::nullopt, "A", true},
    };
    for (const auto& c : cases) {
        for (bool held : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (held ? ", held" : ""));
            kit::MemoryEnv env;
            const std::string path = "C:\\T.DAT";
            if (c.current) env.put(path, *c.current);
            const std::uint64_t before = env.inspect(path).inode;
            auto hold = holdTarget(env, path, platform::Share::DenyWrite, "T.DAT");
            ASSERT_TRUE(hold);
            if (!held) (*hold).reset();
            auto file = std::make_unique<ReplacementFile>(env, path);
            ASSERT_TRUE(file->open(hold->get()));
            // Small pieces through the buffer, then the rest at once.
            const std::size_t small = std::min<std::size_t>(c.written.size(), 3000);
            for (std::size_t i = 0; i < small; i += 1000)
                ASSERT_TRUE(file->write(c.written.data() + i, std::min<std::size_t>(1000, small - i)));
            ASSERT_TRUE(file->write(c.written.data() + small, c.written.size() - small));
            ASSERT_TRUE(file->finish());
            EXPECT_EQ(file->unchanged(), !c.replaced);
            std::vector<PreparedFile> files;
            files.push_back({std::move(file), std::move(*hold), kWriteErrors, "T.DAT"});
            ASSERT_TRUE(putInPlace(files, env));
            EXPECT_EQ(env.contents(path), c.written);
            EXPECT_EQ(env.inspect(path).inode == before, !c.replaced);
            EXPECT_EQ(env.names(), std::vector<std::string> {path});  // no temporary file left
        }
    }
}

}  // namespace
}  // namespace zalvex::support
