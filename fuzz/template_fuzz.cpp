// The line template over any FORMAT and any area record. The input is one
// option byte, the 650 bytes of the record (zeros where the input is
// shorter), then the FORMAT text.
//
//   option bit 0  zoneInfo      bit 1  pointInfo
//   option bit 2  folder title (40 columns) instead of a list line
//   option bits 3-4  the area's class: none, board, directory, pass-through
#include <array>
#include <string>

#include "arealist/line_template.h"
#include "fuzz/fuzz_support.h"
#include "support/console.h"

using namespace zalvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::array<std::string, 26> groupNames = [] {
        std::array<std::string, 26> names;
        names[0] = "All areas";
        names[1] = "  Fido Nets\t ";
        names[25] = std::string(15, 'Z');
        return names;
    }();

    fuzz::InputBytes in(data, size);
    const std::uint8_t options = in.byte();
    tosser::AreaRecord area;
    std::string_view record = in.take(tosser::AreaRecord::kSize);
    for (std::size_t i = 0; i < record.size(); ++i) area.bytes[i] = static_cast<std::uint8_t>(record[i]);

    arealist::AreaTexts texts;
    arealist::TemplateContext ctx;
    ctx.texts = &texts;
    const arealist::LineTemplate format(std::string_view(reinterpret_cast<const char*>(in.rest()), in.restSize()));
    ctx.format = &format;
    ctx.zoneInfo = options & 1;
    ctx.pointInfo = options & 2;
    const bool title = options & 4;
    ctx.lineWidth = title ? arealist::kTitleLineWidth : arealist::kListLineWidth;
    switch ((options >> 3) & 3) {
        case 1: ctx.areaClass.isBoardArea = true; break;
        case 2: ctx.areaClass.isDirectoryArea = true; break;
        case 3: ctx.areaClass.isPassThruArea = true; break;
        default: break;
    }
    ctx.groupNames = &groupNames;

    std::string out;
    support::Console console([&](std::string_view t) { out.append(t); });
    const std::size_t outputSize = title ? arealist::kTitleOutputSize : arealist::kListOutputSize;
    std::string line;
    arealist::expandTemplateInto(line, outputSize, area, ctx, console);
    fuzz::require(line.size() < outputSize, "the line outgrows its buffer");
    return 0;
}
