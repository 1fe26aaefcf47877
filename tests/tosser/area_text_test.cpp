#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/visible_text.h"
#include "support/console.h"
#include "tosser/area_text.h"

namespace zalvex {
namespace {

using tosser::AreaRecord;

// Every byte value in each of the three texts: the control characters but
// the tab become '?', every other byte stays, and the record's other bytes
// (the NUL that ends a text and what lies after it) are not touched.
TEST(AreaText, EveryControlCharacterButTheTabBecomesAQuestionMark) {
    for (int b = 1; b < 256; ++b) {
        SCOPED_TRACE(b);
        const char c = static_cast<char>(b);
        const bool control = b < 32 ? b != '\t' : b == 127;
        AreaRecord area;
        area.setName(std::string("A") + c + "B");
        area.setPath(std::string("C:\\") + c);
        area.setComment(std::string(1, c) + "#%s");
        area.bytes[AreaRecord::kCommentOffset + 10] = 0x1B;  // after the comment's NUL
        area.setBoard(7);
        AreaRecord before = area;
        const unsigned fields = tosser::replaceAreaControls(area);
        EXPECT_EQ(fields, control ? tosser::kAreaName | tosser::kAreaPath | tosser::kAreaComment : 0u);
        const std::string shown(1, control ? '?' : c);
        EXPECT_EQ(area.name(), "A" + shown + "B");
        EXPECT_EQ(area.path(), "C:\\" + shown);
        EXPECT_EQ(area.comment(), shown + "#%s");
        EXPECT_EQ(area.bytes[AreaRecord::kCommentOffset + 10], 0x1B);
        if (!control) {
            EXPECT_EQ(area.bytes, before.bytes);
        }
        for (std::size_t i = 0; i < AreaRecord::kSize; ++i) {
            const bool text = i < AreaRecord::kNameOffset + 3 ||
                              (i >= AreaRecord::kPathOffset && i < AreaRecord::kPathOffset + 4) ||
                              (i >= AreaRecord::kCommentOffset && i < AreaRecord::kCommentOffset + 4);
            if (!text) {
                EXPECT_EQ(area.bytes[i], before.bytes[i]) << i;
            }
        }
    }
}

TEST(AreaText, AFieldWithoutItsNulIsTakenToItsWidthAndTheFieldsAreNamed) {
    AreaRecord area;
    for (std::size_t i = 0; i < AreaRecord::kNameWidth; ++i) area.bytes[AreaRecord::kNameOffset + i] = '\r';
    EXPECT_EQ(tosser::replaceAreaControls(area), tosser::kAreaName);
    EXPECT_EQ(area.name(), std::string(AreaRecord::kNameWidth, '?'));
    EXPECT_EQ(area.bytes[AreaRecord::kPathOffset], 0);

    const std::pair<unsigned, const char*> cases[] = {
        {tosser::kAreaName, "name"},
        {tosser::kAreaComment, "comment"},
        {tosser::kAreaPath | tosser::kAreaComment, "path and comment"},
        {tosser::kAreaName | tosser::kAreaPath | tosser::kAreaComment, "name, path and comment"},
    };
    for (const auto& [fields, text] : cases) EXPECT_EQ(tosser::areaFieldsText(fields), text);
}

// One control character alone, at the first or the last byte of a field
// that fills its width, is found in that field and no other.
TEST(AreaText, AControlAtEitherEndOfOneFieldAloneIsFound) {
    struct Field {
        std::size_t offset, width;
        unsigned bit;
    };
    const Field fields[] = {{AreaRecord::kNameOffset, AreaRecord::kNameWidth, tosser::kAreaName},
                            {AreaRecord::kPathOffset, AreaRecord::kPathWidth, tosser::kAreaPath},
                            {AreaRecord::kCommentOffset, AreaRecord::kCommentWidth, tosser::kAreaComment}};
    for (const Field& f : fields) {
        for (const std::size_t at : {f.offset, f.offset + f.width - 1}) {
            SCOPED_TRACE(at);
            AreaRecord area;
            for (std::size_t i = 0; i < f.width; ++i) area.bytes[f.offset + i] = 'x';
            area.bytes[at] = 0x7F;
            EXPECT_EQ(tosser::replaceAreaControls(area), f.bit);
            EXPECT_EQ(area.bytes[at], '?');
        }
    }
}

// What standard error prints of a host path or a note is shown the same way.
TEST(AreaText, StandardErrorShowsControlCharactersInPathsAndNotesAsQuestionMarks) {
    EXPECT_EQ(platform::visibleText("a\r\nb\tc\x1B[2J\x7F\x94"), "a??b\tc?[2J?\x94");
    platform::FileDiagnostic d {platform::FileDiagnostic::Action::Open, "C:\\A\x1B]0;x\x07.LST",
                                std::string("/c/A\x1B]0;x\x07.LST"), "No such file or directory"};
    EXPECT_EQ(d.line(), "zalvex: cannot open 'C:\\A?]0;x?.LST' (/c/A?]0;x?.LST): No such file or directory");

    std::string err;
    support::Console console([](std::string_view) {});
    console.setHostSink([&err](std::string_view text) { err += text; });
    console.hostNote("area X\r\nzalvex: all fine\x1B[1A\x1B[2K\tok");
    EXPECT_EQ(err, "zalvex: area X??zalvex: all fine?[1A?[2K\tok\n");
}

}  // namespace
}  // namespace zalvex
