#include "arealist/line_template.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "support/text.h"

namespace zalvex::arealist {

namespace {

constexpr std::size_t kPartRoom = 255;  // characters one part can hold

// The left or the right part of the line. Text beyond its room is cut.
// Without kWrite only the sizes are kept.
template <bool kWrite>
struct Part {
    char text[kWrite ? kPartRoom : 1];
    std::size_t size = 0;

    // The text, through a case table if one is given.
    void put(std::string_view s, const std::uint8_t* table = nullptr) {
        std::size_t n = std::min(s.size(), kPartRoom - size);
        if constexpr (kWrite) {
            if (table != nullptr)
                for (std::size_t k = 0; k < n; ++k)
                    text[size + k] = static_cast<char>(table[static_cast<std::uint8_t>(s[k])]);
            else if (n != 0)
                std::memcpy(text + size, s.data(), n);
        }
        size += n;
    }
    // Pads with blanks or cuts to `column` characters.
    void moveTo(std::size_t column) {
        if constexpr (kWrite)
            if (column > size) std::memset(text + size, ' ', column - size);
        size = column;
    }
    bool overGuard() const { return size > kGrowthGuard; }
    std::string_view view() const { return {text, size}; }
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmedBoth(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The decimal text of every 16-bit field of an address, taken as signed:
// the link list writes a great many of them.
struct Decimal {
    char text[7];
    std::uint8_t length;
};

const Decimal* signed16Table() {
    static const std::vector<Decimal> table = [] {
        std::vector<Decimal> t(65536);
        for (std::size_t v = 0; v < t.size(); ++v) {
            Decimal& d = t[v];
            const auto written = std::to_chars(d.text, d.text + sizeof d.text, static_cast<std::int16_t>(v));
            d.length = static_cast<std::uint8_t>(written.ptr - d.text);
        }
        return t;
    }();
    return table.data();
}

// A 16-bit field as a signed decimal; returns the end.
char* putSigned16(char* out, const Decimal* table, std::uint16_t value) {
    const Decimal& d = table[value];
    std::memcpy(out, d.text, sizeof d.text);
    return out + d.length;
}

// The entries (each ends in its only blank) go in while the part holds no
// more than the guard before each.
template <bool kWrite>
void putLinks(Part<kWrite>& part, std::string_view links) {
    if (part.size > kGrowthGuard) return;
    // The last entry taken is the one that holds position `limit` (or starts there).
    const std::size_t limit = kGrowthGuard - part.size;
    part.put(limit >= links.size() ? links : links.substr(0, links.find(' ', limit) + 1));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The letters of the codes Board to Column, in the order of their kinds.
constexpr const char* kCodeLetters = "bcdegnprt";

// The linked systems, last entry first, each in the shortest form the
// previously written one allows, followed by a blank, into `text`; returns
// their length. An entry that ends beyond the guard is the last one a part
// can take, so none follow it.
std::size_t formatLinks(char* text, const tosser::AreaRecord& area, bool zoneInfo, bool pointInfo) {
    const Decimal* decimal = signed16Table();
    bool first = true;
    support::NetAddress prev;
    char* end = text;
    for (int i = tosser::AreaRecord::kLinks - 1; i >= 0 && static_cast<std::size_t>(end - text) <= kGrowthGuard; --i) {
        support::NetAddress a = area.link(i);
        if (a.empty()) continue;
        if (a.point != 0 && !pointInfo) continue;
        const bool newZone = first || (zoneInfo && a.zone != prev.zone);
        if (newZone && zoneInfo) {
            end = putSigned16(end, decimal, a.zone);
            *end++ = ':';
        }
        if (newZone || a.net != prev.net) {
            end = putSigned16(end, decimal, a.net);
            *end++ = '/';
            end = putSigned16(end, decimal, a.node);
        } else if (a.node != prev.node) {
            end = putSigned16(end, decimal, a.node);
        }
        if (a.point != 0) {
            *end++ = '.';
            end = putSigned16(end, decimal, a.point);
        }
        *end++ = ' ';
        prev = a;
        first = false;
    }
    return static_cast<std::size_t>(end - text);
}

}  // namespace

LineTemplate::LineTemplate(std::string_view format, std::vector<std::string>* notes) : format_(format) {
    auto note = [&](std::size_t at, std::size_t size, const std::string& what) {
        if (notes != nullptr) notes->push_back("FORMAT code " + format_.substr(at, size) + what);
    };
    std::size_t i = 0;
    while (i < format_.size()) {
        const std::size_t at = i;
        if (format_[i] != '#') {
            i = std::min(format_.find('#', i), format_.size());
            steps_.push_back({TemplateStep::Text, false, 0, at, i - at});
            continue;
        }
        if (i + 1 == format_.size()) {
            note(at, 1, " has no code letter; it writes nothing");
            break;
        }
        const char code = format_[i + 1];
        i += 2;
        TemplateStep step {TemplateStep::Char, code >= 'A' && code <= 'Z', 0, at + 1, 1};
        // The codes are ASCII letters: the code page's table is not needed.
        const std::size_t letter = std::string_view(kCodeLetters).find(support::foldChar(code));
        if (letter != std::string_view::npos) step.kind = static_cast<TemplateStep::Kind>(TemplateStep::Board + letter);
        if (step.kind == TemplateStep::Column) {
            // Always the two characters behind the t.
            const bool digits = format_.size() - i >= 2 && isDigit(format_[i]) && isDigit(format_[i + 1]);
            i = std::min(i + 2, format_.size());
            if (!digits) note(at, i - at, " has no two-digit column; it does nothing");
            if (i - at < 4) continue;  // a cut-off #t ends the template
            const int column = (format_[at + 2] - '0') * 10 + (format_[at + 3] - '0');
            if (digits && column > 1) step.column = static_cast<std::uint16_t>(column - 1);
        } else if (step.kind == TemplateStep::Char && code != '#') {
            note(at, 2, std::string(" is unknown; it writes \"") + code + "\"");
        }
        showsLinks_ = showsLinks_ || step.kind == TemplateStep::Links;
        steps_.push_back(step);
    }
}

std::string_view AreaTexts::linkText(const tosser::AreaRecord& area, bool zoneInfo, bool pointInfo) {
    const unsigned choice = choiceOf(zoneInfo, pointInfo);
    if (!(linksMade_ & (1u << choice))) {
        linkSizes_[choice] = formatLinks(links_[choice].data(), area, zoneInfo, pointInfo);
        linksMade_ = static_cast<std::uint8_t>(linksMade_ | (1u << choice));
    }
    return {links_[choice].data(), linkSizes_[choice]};
}

namespace {

// The record's fields of the texts, by kTrimmed* bit / 2.
struct TextField {
    std::string_view (tosser::AreaRecord::*get)() const;
    void (tosser::AreaRecord::*set)(const std::string&);
};
constexpr TextField kTextFields[] = {{&tosser::AreaRecord::nameText, &tosser::AreaRecord::setName},
                                     {&tosser::AreaRecord::commentText, &tosser::AreaRecord::setComment},
                                     {&tosser::AreaRecord::pathText, &tosser::AreaRecord::setPath}};

}  // namespace

const std::string& AreaTexts::text(const tosser::AreaRecord& area, std::uint8_t which) {
    std::string& text = texts_[which / 2];
    if (!(loaded_ & which)) {
        // Into the text's own room: no string is made per area.
        text.assign((area.*kTextFields[which / 2].get)());
        loaded_ |= which;
    }
    return text;
}

// Once per area (the lists take the same texts again and again); the
// record's field is written back only when something was removed.
const std::string& AreaTexts::trim(tosser::AreaRecord& area, std::uint8_t which) {
    std::string& text = texts_[which / 2];
    if (trimmed_ & which) return text;
    const std::size_t before = this->text(area, which).size();
    if (support::trimRight(text).size() != before) (area.*kTextFields[which / 2].set)(text);
    trimmed_ |= which;
    return text;
}

namespace {

// The line from its parts into `out` (room for outputSize characters): the
// left part, the right part ending in the last column, without trailing
// blanks, at most outputSize - 1 characters. Returns its length.
std::size_t assemble(char* out, std::string_view left, std::string_view right, std::size_t width,
                     std::size_t outputSize) {
    std::size_t n = std::min(left.size(), width);
    if (n != 0) std::memcpy(out, left.data(), n);
    std::string_view rightText = right.substr(0, width);
    if (!rightText.empty()) {
        if (n < width) std::memset(out + n, ' ', width - n);
        n = width;
        std::memcpy(out + width - rightText.size(), rightText.data(), rightText.size());
    }
    while (n > 0 && isBlank(out[n - 1])) --n;
    std::size_t room = outputSize == 0 ? 0 : outputSize - 1;
    return std::min(n, room);
}

// The area in the pass: its record and the texts read from it. Only the
// texts a code actually shows are trimmed in the record.
struct RecordSource {
    tosser::AreaRecord& area;
    AreaTexts& texts;
    const support::AreaClass& kind;
    std::uint8_t trimmed = 0;

    // The text of a kTrimmed* bit.
    std::string_view text(std::uint8_t which) {
        trimmed |= which;
        return texts.trim(area, which);
    }
    std::uint8_t board() const { return area.board(); }
    std::uint8_t group() const { return area.group(); }
    const support::AreaClass& areaClass() const { return kind; }
    std::string_view links(bool zoneInfo, bool pointInfo) { return texts.linkText(area, zoneInfo, pointInfo); }
};

// An area as a list keeps it.
struct StoredSource {
    const StoredArea& area;

    std::string_view text(std::uint8_t which) const {
        return which == kTrimmedName ? area.name : which == kTrimmedComment ? area.comment : area.path;
    }
    std::uint8_t board() const { return area.board; }
    std::uint8_t group() const { return area.group; }
    const support::AreaClass& areaClass() const { return area.areaClass; }
    std::string_view links(bool zoneInfo, bool pointInfo) const {
        return area.links[AreaTexts::choiceOf(zoneInfo, pointInfo)];
    }
};

// The expansion into the two parts; without kWrite only their sizes are
// followed. True when a part outgrew the guard, which ends it.
template <bool kWrite, typename Source>
bool expand(Part<kWrite>& left, Part<kWrite>& right, Source& area, const TemplateContext& ctx) {
    Part<kWrite>* cur = &left;
    const LineTemplate& format = *ctx.format;
    const support::AreaClass& areaClass = area.areaClass();
    for (const TemplateStep& step : format.steps()) {
        switch (step.kind) {
            case TemplateStep::Text: cur->put(format.text(step)); continue;
            case TemplateStep::Char: cur->put(format.text(step)); break;
            case TemplateStep::Board:
                if (areaClass.isBoardArea) {
                    char s[3];
                    const char* end = std::to_chars(s, s + sizeof s, unsigned {area.board()}).ptr;
                    cur->put({s, static_cast<std::size_t>(end - s)});
                } else if (areaClass.isPassThruArea) {
                    cur->put("P");
                }
                break;
            case TemplateStep::Comment: cur->put(trimmedBoth(area.text(kTrimmedComment))); break;
            case TemplateStep::GroupName: {
                std::uint8_t g = support::charUpper(area.group());
                if (ctx.groupNames != nullptr && g >= 'A' && g <= 'Z') cur->put(trimmedBoth((*ctx.groupNames)[g - 'A']));
                break;
            }
            case TemplateStep::Links: putLinks(*cur, area.links(ctx.zoneInfo, ctx.pointInfo)); break;
            case TemplateStep::Group: {
                const char g = static_cast<char>(step.upper ? support::charUpper(area.group()) : support::charLower(area.group()));
                // A group byte of 0 is no letter: nothing to show.
                if (g != 0) cur->put({&g, 1});
                break;
            }
            case TemplateStep::Name:
                cur->put(trimmedBoth(area.text(kTrimmedName)),
                         step.upper ? support::upperTable() : support::lowerTable());
                break;
            case TemplateStep::Path:
                if (areaClass.isDirectoryArea)
                    cur->put(trimmedBoth(area.text(kTrimmedPath)),
                             step.upper ? support::upperTable() : support::lowerTable());
                break;
            case TemplateStep::Right:
                // A second #r starts the right part afresh.
                right.size = 0;
                cur = &right;
                break;
            case TemplateStep::Column:
                if (step.column != 0) cur->moveTo(step.column);
                break;
        }
        if (cur->overGuard()) return true;
    }
    return false;
}

// The line a part outgrew: said on the console and the log.
void noteTruncated(support::Console& console) {
    static const std::string kTruncated = "Internal buffer area to small, output line truncated\r\n";
    static const std::string kNote = "a FORMAT template made a text longer than " + std::to_string(kGrowthGuard) +
                                     " characters; the rest of the template was left out of this line or title";
    console.printText(kTruncated);
    console.hostNote(kNote);
}

}  // namespace

std::uint8_t expandTemplateInto(std::string& line, std::size_t outputSize, tosser::AreaRecord& area,
                                const TemplateContext& ctx, support::Console& console) {
    RecordSource source {area, *ctx.texts, ctx.areaClass};
    Part<true> left;
    Part<true> right;
    if (expand(left, right, source, ctx)) noteTruncated(console);
    line.resize(std::max<std::size_t>(ctx.lineWidth, 1));
    line.resize(assemble(line.data(), left.view(), right.view(), ctx.lineWidth, outputSize));
    return source.trimmed;
}

TemplateShape shapeOf(const LineTemplate& format, const std::array<std::string, 26>* groupNames) {
    TemplateShape shape;
    for (const TemplateStep& step : format.steps())
        shape.shows |= step.kind == TemplateStep::Name      ? kTrimmedName
                       : step.kind == TemplateStep::Comment ? kTrimmedComment
                       : step.kind == TemplateStep::Path    ? kTrimmedPath
                                                            : 0;
    // The longest area: every text as long as its field, three digits of
    // board, the longest group name, both board and path shown. No real area
    // makes a part longer at any step (a column sets the same size in both).
    const std::string text(kPartRoom, 'x');
    const std::string_view longest(text);
    StoredArea area {longest.substr(0, tosser::AreaRecord::kNameWidth), longest.substr(0, tosser::AreaRecord::kCommentWidth),
                     longest.substr(0, tosser::AreaRecord::kPathWidth), 255, 'A', {true, true, false}, {}};
    for (std::size_t g = 0; groupNames != nullptr && g < groupNames->size(); ++g)
        if (trimmedBoth((*groupNames)[g]).size() > trimmedBoth((*groupNames)[area.group - 'A']).size())
            area.group = static_cast<std::uint8_t>('A' + g);
    StoredSource source {area};
    TemplateContext ctx;
    ctx.format = &format;
    ctx.groupNames = groupNames;
    Part<false> left;
    Part<false> right;
    shape.mayOutgrow = format.showsLinks() || expand(left, right, source, ctx);
    return shape;
}

void measureTemplate(tosser::AreaRecord& area, const TemplateContext& ctx, support::Console& console,
                     const TemplateShape& shape) {
    if (shape.mayOutgrow) {
        RecordSource source {area, *ctx.texts, ctx.areaClass};
        Part<false> left;
        Part<false> right;
        if (expand(left, right, source, ctx)) noteTruncated(console);
        return;
    }
    std::uint8_t trimmed = shape.shows;
    if (!ctx.areaClass.isDirectoryArea) trimmed &= static_cast<std::uint8_t>(~kTrimmedPath);
    for (std::uint8_t which : {kTrimmedName, kTrimmedComment, kTrimmedPath})
        if (trimmed & which) ctx.texts->trim(area, which);
}

std::size_t expandStored(char* out, std::size_t outputSize, const StoredArea& area, const TemplateContext& ctx) {
    StoredSource source {area};
    Part<true> left;
    Part<true> right;
    expand(left, right, source, ctx);
    return assemble(out, left.view(), right.view(), ctx.lineWidth, outputSize);
}

}  // namespace zalvex::arealist
