#include "arealist/line_template.h"

#include <cstdint>
#include <string_view>

#include "support/text.h"

namespace zalvex::arealist {

namespace {

constexpr std::size_t kPartRoom = 255;    // characters one part can hold
constexpr std::size_t kGrowthGuard = 192; // a part longer than this ends the expansion

// The left or the right part of the line. Text beyond its room is cut.
struct Part {
    std::string text;

    void put(char c) {
        if (text.size() < kPartRoom) text += c;
    }
    void put(std::string_view s) {
        std::size_t room = kPartRoom - text.size();
        text.append(s.substr(0, room));
    }
    bool overGuard() const { return text.size() > kGrowthGuard; }
};

int signed16(std::uint16_t v) { return static_cast<std::int16_t>(v); }

// Removes trailing blanks and tabs of a text field of the record; the field
// is written back only when something was removed.
template <typename Get, typename Set>
std::string trimField(tosser::AreaRecord& area, Get get, Set set) {
    std::string text = (area.*get)();
    std::size_t before = text.size();
    support::trimRight(text);
    if (text.size() != before) (area.*set)(text);
    return text;
}

// The linked systems, last entry first, each in the shortest form the
// previously written one allows, followed by a blank.
void putLinks(Part& part, const tosser::AreaRecord& area, const TemplateContext& ctx) {
    bool first = true;
    support::NetAddress prev;
    for (int i = tosser::AreaRecord::kLinks - 1; i >= 0; --i) {
        if (part.overGuard()) break;
        support::NetAddress a = area.link(i);
        if (a.empty()) continue;
        if (a.point != 0 && !ctx.pointInfo) continue;
        std::string s;
        if (first || (ctx.zoneInfo && a.zone != prev.zone)) {
            s = ctx.zoneInfo
                    ? support::formatText("%d:%d/%d", signed16(a.zone), signed16(a.net), signed16(a.node))
                    : support::formatText("%d/%d", signed16(a.net), signed16(a.node));
        } else if (a.net != prev.net) {
            s = support::formatText("%d/%d", signed16(a.net), signed16(a.node));
        } else if (a.node != prev.node) {
            s = support::formatText("%d", signed16(a.node));
        }
        if (a.point != 0) s += support::formatText(".%d", signed16(a.point));
        s += ' ';
        part.put(s);
        prev = a;
        first = false;
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string expandTemplate(std::size_t outputSize, tosser::AreaRecord& area, const TemplateContext& ctx,
                           support::Console& console) {
    using tosser::AreaRecord;
    // Only the texts a code actually shows are trimmed in the record.
    auto name = [&] { return trimField(area, &AreaRecord::name, &AreaRecord::setName); };
    auto comment = [&] { return trimField(area, &AreaRecord::comment, &AreaRecord::setComment); };
    auto path = [&] { return trimField(area, &AreaRecord::path, &AreaRecord::setPath); };

    Part left;
    Part right;
    Part* cur = &left;
    const std::string& format = ctx.format;
    std::size_t i = 0;
    while (i < format.size()) {
        char c = format[i++];
        if (c != '#') {
            cur->put(c);
            continue;
        }
        if (i == format.size()) break;  // a lone '#' ends the template
        char code = format[i++];
        switch (support::charLower(static_cast<std::uint8_t>(code))) {
        case 'b':
            if (ctx.areaClass.isBoardArea)
                cur->put(support::formatText("%d", area.board()));
            else if (ctx.areaClass.isPassThruArea)
                cur->put('P');
            break;
        case 'c':
            cur->put(support::trimBoth(comment()));
            break;
        case 'd': {
            std::uint8_t g = support::charUpper(area.group());
            if (ctx.groupNames != nullptr && g >= 'A' && g <= 'Z')
                cur->put(support::trimBoth((*ctx.groupNames)[g - 'A']));
            break;
        }
        case 'e':
            putLinks(*cur, area, ctx);
            break;
        case 'g': {
            std::uint8_t g = area.group();
            // A group byte of 0 is no letter: nothing to show.
            if (g != 0) cur->put(static_cast<char>(code == 'G' ? support::charUpper(g) : support::charLower(g)));
            break;
        }
        case 'n': {
            std::string s = support::trimBoth(name());
            cur->put(code == 'N' ? support::strUpper(s) : support::strLower(s));
            break;
        }
        case 'p':
            if (ctx.areaClass.isDirectoryArea) {
                std::string s = support::trimBoth(path());
                cur->put(code == 'P' ? support::strUpper(s) : support::strLower(s));
            }
            break;
        case 'r':
            // A second #r starts the right part afresh.
            right.text.clear();
            cur = &right;
            break;
        case 't': {
            if (format.size() - i < 2) {
                i = format.size();  // a cut-off #t ends the template
                continue;
            }
            char d1 = format[i];
            char d2 = format[i + 1];
            i += 2;
            if (isDigit(d1) && isDigit(d2)) {
                int column = (d1 - '0') * 10 + (d2 - '0');
                if (column - 1 > 0) cur->text.resize(static_cast<std::size_t>(column - 1), ' ');
            }
            break;
        }
        default:
            cur->put(code);
            break;
        }
        if (cur->overGuard()) {
            console.printMessage("Internal buffer area to small, output line truncated\r\n");
            break;
        }
    }

    const std::size_t width = ctx.lineWidth;
    if (left.text.size() > width) left.text.resize(width);
    if (right.text.size() > width) right.text.resize(width);
    std::string line = std::move(left.text);
    if (!right.text.empty()) {
        line.resize(width, ' ');
        line.replace(width - right.text.size(), right.text.size(), right.text);
    }
    support::trimRight(line);
    std::size_t room = outputSize == 0 ? 0 : outputSize - 1;
    if (line.size() > room) line.resize(room);
    return line;
}

}  // namespace zalvex::arealist
