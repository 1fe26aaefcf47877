// Area lists: one entry per area placed in a TAGlist, sorted and written as a
// text file of first line, header file, ORDER areas, all other areas and
// footer file, every line ending in CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "platform/env.h"
#include "support/replacement_file.h"
#include "support/status.h"
#include "tosser/area_record.h"

namespace zalvex::arealist {

struct AreaListEntry {
    bool written = false;        // written through the ORDER list
    std::uint8_t boardKey = 0;
    std::uint8_t groupKey = 0;
    std::string nameKey;         // at most 50 characters
    std::string commentKey;      // at most 39 characters
    std::string pathKey;         // at most 50 characters
    std::string line;            // at most 255 characters
};

// An entry for the area with its sort keys and the expanded line.
AreaListEntry makeAreaListEntry(const tosser::AreaRecord& area, std::string line);

using AreaList = std::vector<AreaListEntry>;

// Stable ascending sort by sortKey (TITLE, NAME, COMMENT, PATH: text with
// ASCII letters folded; BOARD, GROUP: unsigned value). Other keys leave the
// list as it is.
void sortAreaList(AreaList& list, std::uint16_t sortKey);

// What writing one list takes from the configuration.
struct ListWriteOptions {
    std::uint16_t sortKey = config::NoSort;
    const std::vector<std::string>* orderList = nullptr;  // upper-cased names; none when null
    std::string firstLine;
    std::string headerFile;
    std::string footerFile;
    std::string outFile;
};

// Appends a DOS text file to the list, in pieces of at most 128 characters,
// each ending in CR LF. OpenFailed or ReadFailed naming the file, or the
// list's WriteFailed.
support::Status copyTextFile(const std::string& name, support::ReplacementFile& out, platform::Env& env);

// Sorts the list and writes a new outFile (first line, header file, ORDER
// areas, the other areas, footer file) that waits for its rename
// (support::putInPlace); returns it with how many area lines it wrote. The
// list is empty afterwards. On failure nothing is left behind: CreateFailed
// naming outFile when the list cannot be created, WriteFailed naming outFile
// when writing fails, OpenFailed or ReadFailed naming a header or footer
// file. A failed rename is a CreateFailed naming outFile.
support::Result<support::PreparedWrite> writeAreaList(AreaList& list, const ListWriteOptions& options,
                                                      platform::Env& env);

}  // namespace zalvex::arealist
