#include "tosser/area_text.h"

#include "platform/visible_text.h"
#include "support/bytes.h"

namespace zalvex::tosser {

namespace {

// The field's text: up to its NUL, or its whole width without one.
bool replaceInField(AreaRecord& area, std::size_t offset, std::size_t width) {
    const std::size_t length = support::textViewAt(area.bytes.data(), offset, width).size();
    return platform::replaceControls(reinterpret_cast<char*>(area.bytes.data() + offset), length) != 0;
}

// Whether the bytes hold one shown as a control other than NUL: a field
// without one holds none before its NUL either. A fixed width, which the
// compiler makes wide, and no search for the NUL.
template <std::size_t Offset, std::size_t Width>
bool mayHoldControl(const AreaRecord& area) {
    unsigned char any = 0;
    for (std::size_t i = Offset; i < Offset + Width; ++i) {
        const unsigned char c = area.bytes[i];
        any |= c != 0 && platform::isShownAsControl(c);
    }
    return any != 0;
}

}  // namespace

unsigned replaceAreaControls(AreaRecord& area) {
    // Name and path lie side by side; most records hold no control at all.
    static_assert(AreaRecord::kNameOffset + AreaRecord::kNameWidth == AreaRecord::kPathOffset);
    if (!mayHoldControl<AreaRecord::kNameOffset, AreaRecord::kNameWidth + AreaRecord::kPathWidth>(area) &&
        !mayHoldControl<AreaRecord::kCommentOffset, AreaRecord::kCommentWidth>(area))
        return 0;
    unsigned fields = 0;
    if (replaceInField(area, AreaRecord::kNameOffset, AreaRecord::kNameWidth)) fields |= kAreaName;
    if (replaceInField(area, AreaRecord::kPathOffset, AreaRecord::kPathWidth)) fields |= kAreaPath;
    if (replaceInField(area, AreaRecord::kCommentOffset, AreaRecord::kCommentWidth)) fields |= kAreaComment;
    return fields;
}

std::string areaFieldsText(unsigned fields) {
    const char* names[3];
    int n = 0;
    if (fields & kAreaName) names[n++] = "name";
    if (fields & kAreaPath) names[n++] = "path";
    if (fields & kAreaComment) names[n++] = "comment";
    std::string text;
    for (int i = 0; i < n; ++i) {
        if (i > 0) text += i == n - 1 ? " and " : ", ";
        text += names[i];
    }
    return text;
}

}  // namespace zalvex::tosser
