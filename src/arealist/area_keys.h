// The sort keys of the areas that the area lists hold, stored once per area
// and shared by every list: name (at most 50 characters), comment (39) and
// path (50) with 'A'-'Z' folded to 'a'-'z', so that they compare byte for byte
// as the lists' text comparison does, and the board number and group letter.
//
// A list takes an area's keys after its template was expanded, and the
// expansion may have removed trailing blanks and tabs of the name, comment or
// path in the record. The row keeps each text as the record held it when the
// first list took the area, and the length it has without those blanks; a list
// entry records which length applied to it (EntryKeys).
//
// A row also keeps what the list lines show of the area, so that a line is
// made only when its list is written: the name, comment and path without
// trailing blanks, the kind of area, and (when some list shows them) the text
// of its linked systems for each choice of zone and point info a list uses.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "arealist/line_template.h"
#include "support/large_allocator.h"
#include "support/text_pool.h"
#include "tosser/area_record.h"

namespace zalvex::arealist {

inline constexpr std::size_t kNameKeyMax = 50;
inline constexpr std::size_t kCommentKeyMax = 39;
inline constexpr std::size_t kPathKeyMax = 50;

// What one list entry takes from the table: the area's row and the lengths of
// its name, comment and path keys.
struct EntryKeys {
    std::uint32_t row = 0;
    std::uint8_t nameLength = 0;
    std::uint8_t commentLength = 0;
    std::uint8_t pathLength = 0;
};

class AreaKeys {
public:
    // Room for this many areas.
    void reserve(std::size_t areas);
    // The pass moved to the next area; its row is made when a list takes it.
    void startArea() { rowMade_ = false; }
    // The keys of the current area as its record stands now (its texts read
    // through `texts`, which tell what the templates trimmed), of the kind
    // `areaClass`.
    EntryKeys keysOf(const tosser::AreaRecord& area, AreaTexts& texts, const support::AreaClass& areaClass = {});
    // The rows keep the areas' linked systems as #e shows them with this
    // choice of zone and point info (some list shows them so).
    void keepLinks(bool zoneInfo, bool pointInfo) { linkChoices_ |= 1u << AreaTexts::choiceOf(zoneInfo, pointInfo); }
    // The area of a row as the list lines show it.
    StoredArea stored(std::uint32_t row) const;

    // The folded keys of a row, with the lengths an entry took.
    std::string_view name(std::uint32_t row, std::size_t length) const { return text(row, 0, length); }
    std::string_view comment(std::uint32_t row, std::size_t length) const {
        return text(row, rows_[row].key[0], length);
    }
    std::string_view path(std::uint32_t row, std::size_t length) const {
        const Row& r = rows_[row];
        return text(row, r.key[0] + r.key[1], length);
    }
    std::uint8_t board(std::uint32_t row) const { return rows_[row].board; }
    std::uint8_t group(std::uint32_t row) const { return rows_[row].group; }
    std::size_t rows() const { return rows_.size(); }

    // Frees everything.
    void clear();

private:
    struct Row {
        std::uint32_t at = 0;
        // By text (name, comment, path): the key's length as taken and
        // without trailing blanks and tabs, and the length of the text shown.
        std::array<std::uint8_t, 3> key {}, keyTrimmed {}, shown {};
        std::uint8_t board = 0, group = 0;
        std::uint8_t areaClass = 0;  // kBoard, kDirectory, kPassThru bits
        std::array<std::uint8_t, AreaTexts::kChoices> linkLength {};  // of the kept #e texts
        std::uint32_t shownAt = 0;  // in shown_: name, comment, path
        std::uint32_t linksAt = 0;  // in links_: the #e texts by choice
    };
    enum : std::uint8_t { kBoard = 1, kDirectory = 2, kPassThru = 4 };

    std::string_view text(std::uint32_t row, std::size_t skip, std::size_t length) const {
        return {text_.data() + rows_[row].at + skip, length};
    }

    support::LargeVector<Row> rows_;
    support::LargeVector<char> text_;
    support::TextPool<platform::kLargeBlockUnit> shown_;
    support::TextPool<platform::kLargeBlockUnit> links_;
    unsigned linkChoices_ = 0;  // a bit per choice
    bool rowMade_ = false;
};

}  // namespace zalvex::arealist
