/*
 * Reads DOS texts through DosTextReader, first as whole lists of pieces and then with a read that
 * fails midway. readPiece gives nothing both at the end and after an error, so a caller has to ask
 * failed() once the loop is over.
 */
#include <gtest/gtest.h>

#include "kit/memory_env.h"
#include "kit/test_env.h"
#include "support/text_file.h"

namespace zalvex::support {
namespace {

std::vector<std::string> pieces(const std::string& content, std::size_t max) {
    kit::MemoryEnv env;
    env.put("T.TXT", content);
    DosTextReader reader(std::move(*env.open("T.TXT", platform::Access::Read, platform::Share::DenyWrite)));
    std::vector<std::string> out;
    while (auto p = reader.readPiece(max)) out.push_back(*p);
    return out;
}

TEST(DosText, ReadsPiecesDroppingCarriageReturnsUntilCtrlZ) {
    using V = std::vector<std::string>;
    EXPECT_EQ(pieces("one\r\ntwo\r\n", 255), (V {"one\n", "two\n"}));
    EXPECT_EQ(pieces("a\r\nb\x1A" "c\n", 255), (V {"a\n", "b"}));
    EXPECT_EQ(pieces("last", 255), (V {"last"}));
    // The line end counts towards the last piece only if it fits: 300 bytes split into 128, 128
    // and 44 plus the newline, while 255 bytes at a limit of 255 leave the newline as a piece of
    // its own.
    EXPECT_EQ(pieces(std::string(300, 'x') + "\n", 128),
              (V {std::string(128, 'x'), std::string(128, 'x'), std::string(44, 'x') + "\n"}));
    EXPECT_EQ(pieces(std::string(255, 'y') + "\r\n", 255), (V {std::string(255, 'y'), "\n"}));
}

}  // namespace
}  // namespace zalvex::support

namespace zalvex::support {
namespace {

TEST(DosText, ReadErrorIsToldApartFromTheEnd) {
    kit::MemoryEnv files;
    files.put("T.TXT", std::string(5000, 'x') + "\n");
    kit::FaultEnv env(files);
    // One read succeeds and the next fails. The 4096 bytes expected are sixteen pieces of 255 and
    // 16 bytes more, so what was buffered before the error still comes out.
    env.fail(kit::FileOp::Read, "T.TXT", platform::doserr::InvalidFunction).after = 1;
    DosTextReader reader(std::move(*env.open("T.TXT", platform::Access::Read, platform::Share::DenyWrite)));
    std::size_t read = 0;
    while (auto p = reader.readPiece(255)) read += p->size();
    EXPECT_EQ(read, 4096u);  // the first read of the buffer, then the failure
    EXPECT_TRUE(reader.failed());

    files.put("U.TXT", std::string("short\n"));
    DosTextReader good(std::move(*env.open("U.TXT", platform::Access::Read, platform::Share::DenyNone)));
    while (good.readPiece(255)) {
    }
    EXPECT_FALSE(good.failed());
}

}  // namespace
}  // namespace zalvex::support
