/*
 * Keeps one row per area for all lists to share. The first keysOf call for an area copies its
 * texts into common buffers and records offsets and lengths; later calls only pick lengths from
 * that row. Sorting reads the folded keys, while stored cuts the display texts back out by length
 * alone, so both sides must keep the same order of texts. startArea has to come before each new
 * area, and keepLinks before the rows that need links.
 */
#include "arealist/area_keys.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <string>

#include "support/text.h"

namespace zalvex::arealist {

namespace {

// Indexed like the row's arrays: 0 name, 1 comment, 2 path.
constexpr std::size_t kKeyMax[] = {kNameKeyMax, kCommentKeyMax, kPathKeyMax};

}  // namespace

void AreaKeys::reserve(std::size_t areas) {
    rows_.reserve(areas);
    // Room for the longest keys: memory is taken as it is filled, and the
    // keys are never copied to a larger array.
    text_.reserve(areas * (kNameKeyMax + kCommentKeyMax + kPathKeyMax));
}

EntryKeys AreaKeys::keysOf(const tosser::AreaRecord& area, AreaTexts& texts, const support::AreaClass& areaClass) {
    // Without startArea in between, a second area would silently get the previous area's row.
    if (!rowMade_) {
        Row r;
        r.at = static_cast<std::uint32_t>(text_.size());
        const std::string* shown[] = {&texts.text(area, kTrimmedName), &texts.text(area, kTrimmedComment),
                                      &texts.text(area, kTrimmedPath)};
        std::size_t textBytes = 0;
        // Each key is the text cut and folded.
        for (std::size_t t = 0; t < 3; ++t) {
            const std::string& text = *shown[t];
            const std::size_t trimmed = text.find_last_not_of(" \t") + 1;  // 0 for blanks only (npos + 1)
            // For the name "ECHO1" followed by two blanks, key is 7 while keyTrimmed and shown are
            // 5. The longer form is stored, and the trimmed key is simply its prefix.
            r.key[t] = static_cast<std::uint8_t>(std::min(text.size(), kKeyMax[t]));
            r.keyTrimmed[t] = static_cast<std::uint8_t>(std::min(trimmed, kKeyMax[t]));
            r.shown[t] = static_cast<std::uint8_t>(std::min<std::size_t>(trimmed, 255));
            std::transform(text.begin(), text.begin() + r.key[t], std::back_inserter(text_), support::foldChar);
            textBytes += r.shown[t];
        }
        r.board = area.board();
        r.group = area.group();
        // The class comes from the call that makes the row; later calls for the same area do not
        // change it.
        r.areaClass = static_cast<std::uint8_t>((areaClass.isBoardArea ? kBoard : 0) |
                                                (areaClass.isDirectoryArea ? kDirectory : 0) |
                                                (areaClass.isPassThruArea ? kPassThru : 0));
        r.shownAt = shown_.allocate(textBytes);
        if (textBytes != 0) {
            char* out = shown_.data(r.shownAt);
            for (std::size_t t = 0; t < 3; ++t) out = std::copy_n(shown[t]->data(), r.shown[t], out);
        }
        // The #e texts lie apart: most lists never read them.
        std::array<std::string_view, AreaTexts::kChoices> links {};
        std::size_t linkBytes = 0;
        for (unsigned choice = 0; choice < AreaTexts::kChoices; ++choice) {
            // A choice not registered by now keeps length 0 in this row, even if keepLinks is
            // called later.
            if (!(linkChoices_ & (1u << choice))) continue;
            // Bit 0 of the choice is zone info and bit 1 point info, so choice 2 shows points
            // without zones.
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
    // Decided on each call, so two lists can hold different lengths for one row: 7 before a
    // template trims that name, 5 after.
    k.nameLength = (texts.trimmed() & kTrimmedName) ? r.keyTrimmed[0] : r.key[0];
    k.commentLength = (texts.trimmed() & kTrimmedComment) ? r.keyTrimmed[1] : r.key[1];
    k.pathLength = (texts.trimmed() & kTrimmedPath) ? r.keyTrimmed[2] : r.key[2];
    return k;
}

StoredArea AreaKeys::stored(std::uint32_t row) const {
    const Row& r = rows_[row];
    StoredArea a;
    const std::string_view shown = shown_.view(r.shownAt, std::size_t {r.shown[0]} + r.shown[1] + r.shown[2]);
    a.name = shown.substr(0, r.shown[0]);
    a.comment = shown.substr(r.shown[0], r.shown[1]);
    a.path = shown.substr(r.shown[0] + r.shown[1]);
    std::string_view links =
        links_.view(r.linksAt, std::accumulate(r.linkLength.begin(), r.linkLength.end(), std::size_t {0}));
    for (unsigned choice = 0; choice < AreaTexts::kChoices; ++choice) {
        // Choices that were not kept have length 0, giving an empty text without shifting the ones
        // that follow.
        a.links[choice] = links.substr(0, r.linkLength[choice]);
        links.remove_prefix(r.linkLength[choice]);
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
    // Otherwise the next keysOf would read the last row of an empty table. The link choices stay
    // set, but row numbers handed out earlier are no longer valid.
    rowMade_ = false;
}

}  // namespace zalvex::arealist
