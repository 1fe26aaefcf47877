#include "arealist/area_keys.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>


namespace zalvex::arealist {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Appends the text cut to `max` characters and folded; returns its length
// and the length it has without trailing blanks and tabs (also cut).
std::pair<std::uint8_t, std::uint8_t> appendKey(std::vector<char>& out, const std::string& text, std::size_t max) {
    std::size_t trimmed = text.size();
    while (trimmed > 0 && isBlank(text[trimmed - 1])) --trimmed;
    std::size_t length = std::min(text.size(), max);
    const std::size_t at = out.size();
    out.resize(at + length);
    char* folded = out.data() + at;
    for (std::size_t i = 0; i < length; ++i) {
        char c = text[i];
        folded[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }
    return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(std::min(trimmed, max))};
}

}  // namespace

void AreaKeys::reserve(std::size_t areas) { rows_.reserve(areas); }

EntryKeys AreaKeys::keysOf(const tosser::AreaRecord& area, AreaTexts& texts) {
    if (!rowMade_) {
        Row r;
        r.at = static_cast<std::uint32_t>(text_.size());
        std::tie(r.name, r.nameTrimmed) = appendKey(text_, texts.name(area), kNameKeyMax);
        std::tie(r.comment, r.commentTrimmed) = appendKey(text_, texts.comment(area), kCommentKeyMax);
        std::tie(r.path, r.pathTrimmed) = appendKey(text_, texts.path(area), kPathKeyMax);
        r.board = area.board();
        r.group = area.group();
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

void AreaKeys::clear() {
    rows_ = {};
    text_ = {};
    rowMade_ = false;
    trimmed_ = 0;
}

}  // namespace zalvex::arealist
