#include "arealist/area_keys.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdint>
#include <new>
#include <string>
#include <tuple>
#include <utility>

#include "support/text.h"

namespace zalvex::arealist {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Appends the text cut to `max` characters and folded; returns its length
// and the length it has without trailing blanks and tabs (also cut).
std::pair<std::uint8_t, std::uint8_t> appendKey(support::LargeVector<char>& out, const std::string& text,
                                                std::size_t max) {
    std::size_t trimmed = text.size();
    while (trimmed > 0 && isBlank(text[trimmed - 1])) --trimmed;
    std::size_t length = std::min(text.size(), max);
    const std::size_t at = out.size();
    out.resize(at + length);
    char* folded = out.data() + at;
    for (std::size_t i = 0; i < length; ++i) folded[i] = support::foldChar(text[i]);
    return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(std::min(trimmed, max))};
}

// The length of the text without trailing blanks and tabs.
std::uint8_t shownLength(const std::string& text) {
    std::size_t length = text.size();
    while (length > 0 && isBlank(text[length - 1])) --length;
    return static_cast<std::uint8_t>(std::min<std::size_t>(length, 255));
}

}  // namespace

void AreaKeys::reserve(std::size_t areas) {
    rows_.reserve(areas);
    // Room for the longest keys: memory is taken as it is filled, and the
    // keys are never copied to a larger array.
    text_.reserve(areas * (kNameKeyMax + kCommentKeyMax + kPathKeyMax));
}

EntryKeys AreaKeys::keysOf(const tosser::AreaRecord& area, AreaTexts& texts, const support::AreaClass& areaClass) {
    if (!rowMade_) {
        Row r;
        r.at = static_cast<std::uint32_t>(text_.size());
        std::tie(r.name, r.nameTrimmed) = appendKey(text_, texts.name(area), kNameKeyMax);
        std::tie(r.comment, r.commentTrimmed) = appendKey(text_, texts.comment(area), kCommentKeyMax);
        std::tie(r.path, r.pathTrimmed) = appendKey(text_, texts.path(area), kPathKeyMax);
        r.board = area.board();
        r.group = area.group();
        r.areaClass = static_cast<std::uint8_t>((areaClass.isBoardArea ? kBoard : 0) |
                                                (areaClass.isDirectoryArea ? kDirectory : 0) |
                                                (areaClass.isPassThruArea ? kPassThru : 0));
        const std::string& name = texts.name(area);
        const std::string& comment = texts.comment(area);
        const std::string& path = texts.path(area);
        r.shownName = shownLength(name);
        r.shownComment = shownLength(comment);
        r.shownPath = shownLength(path);
        const std::size_t textBytes = std::size_t {r.shownName} + r.shownComment + r.shownPath;
        r.shownAt = shown_.allocate(textBytes);
        if (textBytes != 0) {
            char* out = shown_.data(r.shownAt);
            out = std::copy_n(name.data(), r.shownName, out);
            out = std::copy_n(comment.data(), r.shownComment, out);
            std::copy_n(path.data(), r.shownPath, out);
        }
        // The #e texts lie apart: most lists never read them.
        std::array<std::string_view, AreaTexts::kChoices> links {};
        std::size_t linkBytes = 0;
        for (unsigned choice = 0; choice < AreaTexts::kChoices; ++choice) {
            if (!(linkChoices_ & (1u << choice))) continue;
            links[choice] = texts.linkText(area, (choice & 1) != 0, (choice & 2) != 0);
            r.linkLength[choice] = static_cast<std::uint8_t>(links[choice].size());
            linkBytes += links[choice].size();
        }
        r.linksAt = links_.allocate(linkBytes);
        if (linkBytes != 0) {
            char* out = links_.data(r.linksAt);
            for (const auto& text : links) out = std::copy(text.begin(), text.end(), out);
        }
        rows_.push_back(r);
        rowMade_ = true;
    }
    const Row& r = rows_.back();
    EntryKeys k;
    k.row = static_cast<std::uint32_t>(rows_.size() - 1);
    k.nameLength = (trimmed_ & kTrimmedName) ? r.nameTrimmed : r.name;
    k.commentLength = (trimmed_ & kTrimmedComment) ? r.commentTrimmed : r.comment;
    k.pathLength = (trimmed_ & kTrimmedPath) ? r.pathTrimmed : r.path;
    return k;
}

StoredArea AreaKeys::stored(std::uint32_t row) const {
    const Row& r = rows_[row];
    StoredArea a;
    const std::size_t textBytes = std::size_t {r.shownName} + r.shownComment + r.shownPath;
    const char* shown = textBytes == 0 ? "" : shown_.data(r.shownAt);
    a.name = std::string_view(shown, r.shownName);
    a.comment = std::string_view(shown + r.shownName, r.shownComment);
    a.path = std::string_view(shown + r.shownName + r.shownComment, r.shownPath);
    std::size_t linkBytes = 0;
    for (std::uint8_t length : r.linkLength) linkBytes += length;
    const char* link = linkBytes == 0 ? "" : links_.data(r.linksAt);
    for (unsigned choice = 0; choice < AreaTexts::kChoices; ++choice) {
        a.links[choice] = std::string_view(link, r.linkLength[choice]);
        link += r.linkLength[choice];
    }
    a.board = r.board;
    a.group = r.group;
    a.areaClass.isBoardArea = (r.areaClass & kBoard) != 0;
    a.areaClass.isDirectoryArea = (r.areaClass & kDirectory) != 0;
    a.areaClass.isPassThruArea = (r.areaClass & kPassThru) != 0;
    return a;
}

void AreaKeys::clear() {
    rows_ = {};
    text_ = {};
    shown_.clear();
    links_.clear();
    rowMade_ = false;
    trimmed_ = 0;
}

}  // namespace zalvex::arealist
