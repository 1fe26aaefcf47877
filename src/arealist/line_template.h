// The line template: literal text with #-codes that turns one area into a
// line of an area list, a folder title or a message area name.
//
//   #b  board number (board areas), P (pass-through areas), else nothing
//   #c  comment            #d  name of the area's group (GROUPNAME)
//   #e  linked systems     #g/#G  group letter in lower/upper case
//   #n/#N  area name in lower/upper case
//   #p/#P  path in lower/upper case, directory areas only
//   #r  the rest goes to the right part, which ends in the last column
//   #tNN  continue in column NN (pad or cut)
//   #x  any other character: itself ("##" gives "#")
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/console.h"
#include "tosser/area_record.h"

namespace zalvex::arealist {

// A part of a line (left or right) that grows longer than this ends the
// expansion.
inline constexpr std::size_t kGrowthGuard = 192;

// The record's texts, as bits: those an expansion trimmed.
inline constexpr std::uint8_t kTrimmedName = 1;
inline constexpr std::uint8_t kTrimmedComment = 2;
inline constexpr std::uint8_t kTrimmedPath = 4;

// The name, comment and path of the current area as the record holds them,
// read from it once per area and shared by the expansions of all targets and
// the list keys. Removing trailing blanks writes the text back to the record.
class AreaTexts {
public:
    // A new current area: each text is read again when first used.
    void startArea() {
        loaded_ = 0;
        trimmed_ = 0;
        linksMade_ = 0;
    }

    // The text of one kTrimmed* bit as the record holds it now.
    const std::string& text(const tosser::AreaRecord& area, std::uint8_t which);
    // The text without trailing blanks and tabs, removed in the record too.
    const std::string& trim(tosser::AreaRecord& area, std::uint8_t which);
    // The texts trimmed since startArea, as kTrimmed* bits.
    std::uint8_t trimmed() const { return trimmed_; }

    // The area's linked systems as #e writes them (entries last link first,
    // each followed by a blank), for one choice of zone and point info; made
    // once per area and choice. It stops after the first entry that ends
    // beyond the guard: no part takes more.
    std::string_view linkText(const tosser::AreaRecord& area, bool zoneInfo, bool pointInfo);
    static constexpr unsigned kChoices = 4;
    static unsigned choiceOf(bool zoneInfo, bool pointInfo) { return (zoneInfo ? 1u : 0u) | (pointInfo ? 2u : 0u); }

private:
    static constexpr std::size_t kEntryMax = 28;  // "-32768:-32768/-32768.-32768 "
    std::array<std::string, 3> texts_;            // by kTrimmed* bit / 2
    std::uint8_t loaded_ = 0;
    std::uint8_t trimmed_ = 0;  // texts trimmed already (and their records)
    std::array<std::array<char, kGrowthGuard + kEntryMax + 8>, kChoices> links_;
    std::array<std::size_t, kChoices> linkSizes_;
    std::uint8_t linksMade_ = 0;  // a bit per choice
};

// One step of a parsed template: literal text (Text, no guard check after
// it), or a code: Char (#x of no known code: x itself), #b, #c, #d, #e, #g/#G,
// #n/#N, #p/#P, #r, or #tNN (Column), the kinds in the order of these letters.
struct TemplateStep {
    enum Kind : std::uint8_t { Text, Char, Board, Comment, GroupName, Links, Group, Name, Path, Right, Column };
    Kind kind = Text;
    bool upper = false;        // the code letter in upper case (#G, #N, #P)
    std::uint16_t column = 0;  // Column: the part's size afterwards; 0 does nothing (#t00, #t01, no digits)
    std::size_t at = 0, size = 0;  // Text, Char: the characters in the template
};

// A FORMAT text parsed once: the steps expanding, measuring, the shape and
// the question of links all walk. A lone '#' or a #t with fewer than two
// characters behind it ends the template.
class LineTemplate {
public:
    LineTemplate() = default;
    // Adds a line to `notes` for each code the classic reading takes other
    // than it reads ("FORMAT code #x is unknown; it writes \"x\"").
    explicit LineTemplate(std::string_view format, std::vector<std::string>* notes = nullptr);

    const std::string& format() const { return format_; }
    const std::vector<TemplateStep>& steps() const { return steps_; }
    std::string_view text(const TemplateStep& step) const { return std::string_view(format_).substr(step.at, step.size); }
    // Whether the template has a #e code.
    bool showsLinks() const { return showsLinks_; }

private:
    std::string format_;
    std::vector<TemplateStep> steps_;
    bool showsLinks_ = false;
};

struct TemplateContext {
    const LineTemplate* format = nullptr;  // the target's template
    bool zoneInfo = true, pointInfo = false;
    std::size_t lineWidth = 255;        // 40 for slots 0 and 1, 255 for the lists
    support::AreaClass areaClass;        // classification of the current area
    const std::array<std::string, 26>* groupNames = nullptr;
    AreaTexts* texts = nullptr;         // the current area's texts (not for expandStored)
};

inline constexpr std::size_t kTitleOutputSize = 41;
inline constexpr std::size_t kListOutputSize = 256;
inline constexpr std::size_t kTitleLineWidth = 40;
inline constexpr std::size_t kListLineWidth = 255;

// Expands the template for the area into `line` (its old content replaced, its
// room reused); the result holds at most outputSize - 1 characters. Removes
// trailing blanks and tabs of the area's name, comment and path in the record
// itself, each only when a code shows it (#n/#N, #c, #p/#P of a directory
// area), and returns the kTrimmed* bits of the texts it trimmed. Prints
// "Internal buffer area to small, output line truncated" when a part outgrows
// its guard.
std::uint8_t expandTemplateInto(std::string& line, std::size_t outputSize, tosser::AreaRecord& area,
                                const TemplateContext& ctx, support::Console& console);

// What a template does to an area in the pass, known from the template alone:
// which texts its codes show (kTrimmed* bits; the path only of a directory
// area), and whether a part can outgrow the guard at all (#e, or texts long
// enough), which for some areas only an expansion tells. Found by expanding
// an area whose every text is as long as its field.
struct TemplateShape {
    std::uint8_t shows = 0;
    bool mayOutgrow = true;
};
TemplateShape shapeOf(const LineTemplate& format, const std::array<std::string, 26>* groupNames);

// What expandTemplateInto does but the line: trims the record's texts and
// prints the truncation message as the expansion would; the line itself is
// made later from the same texts. Without an expansion when the shape says no
// part can outgrow the guard.
void measureTemplate(tosser::AreaRecord& area, const TemplateContext& ctx, support::Console& console,
                     const TemplateShape& shape = {});

// An area as a list keeps it to make its line when the list is written: what
// the pass's expansion showed of it.
struct StoredArea {
    std::string_view name, comment, path;  // without trailing blanks and tabs
    std::uint8_t board = 0, group = 0;
    support::AreaClass areaClass;
    std::array<std::string_view, AreaTexts::kChoices> links {};  // #e text by AreaTexts::choiceOf, where kept
};

// The line expandTemplateInto made for the area in the pass (ctx as then, but
// for its area class and texts, which come from `area`), written to `out`,
// which has room for outputSize characters; nothing is printed. Returns its
// length, at most outputSize - 1.
std::size_t expandStored(char* out, std::size_t outputSize, const StoredArea& area, const TemplateContext& ctx);

}  // namespace zalvex::arealist
