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

#include "support/console.h"
#include "tosser/area_record.h"

namespace zalvex::arealist {

struct TemplateContext {
    std::string_view format;            // the target's template
    bool zoneInfo = true, pointInfo = false;
    std::size_t lineWidth = 255;        // 40 for slots 0 and 1, 255 for the lists
    support::AreaClass areaClass;        // classification of the current area
    const std::array<std::string, 26>* groupNames = nullptr;
};

inline constexpr std::size_t kTitleOutputSize = 41;
inline constexpr std::size_t kListOutputSize = 256;
inline constexpr std::size_t kTitleLineWidth = 40;
inline constexpr std::size_t kListLineWidth = 255;

// The record's texts an expansion trimmed.
inline constexpr std::uint8_t kTrimmedName = 1;
inline constexpr std::uint8_t kTrimmedComment = 2;
inline constexpr std::uint8_t kTrimmedPath = 4;

// Expands the template for the area into `line` (its old content replaced, its
// room reused); the result holds at most outputSize - 1 characters. Removes
// trailing blanks and tabs of the area's name, comment and path in the record
// itself, each only when a code shows it (#n/#N, #c, #p/#P of a directory
// area), and returns the kTrimmed* bits of the texts it trimmed. Prints
// "Internal buffer area to small, output line truncated" when a part outgrows
// its guard.
std::uint8_t expandTemplateInto(std::string& line, std::size_t outputSize, tosser::AreaRecord& area,
                                const TemplateContext& ctx, support::Console& console);

// The same, returning the line.
std::string expandTemplate(std::size_t outputSize, tosser::AreaRecord& area, const TemplateContext& ctx,
                           support::Console& console);

}  // namespace zalvex::arealist
