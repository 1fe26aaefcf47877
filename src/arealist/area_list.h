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
#include "support/console.h"
#include "support/replacement_file.h"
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

// The list file being written: a temporary file beside the target that
// replaces it on commit(), and is removed if commit() is never reached.
class ListFile {
public:
    // Creates the temporary file; message 2 and exit 255 when that fails.
    ListFile(const std::string& outFile, platform::Env& env, support::Console& console);

    // Appends text; a failed write gives message 6 and exit 255.
    void write(std::string_view text) { file_.write(text.data(), text.size()); }
    void writeLine(std::string_view text) {
        write(text);
        write("\r\n");
    }
    // Flushes, syncs and puts the file in place of outFile.
    void commit() { file_.commit(); }

private:
    support::ReplacementFile file_;
};

// Appends a DOS text file to the list, in pieces of at most 128 characters,
// each ending in CR LF. Message 1 and exit 255 when it cannot be opened.
void copyTextFile(const std::string& name, ListFile& out, platform::Env& env, support::Console& console);

// Sorts the list, writes the target's outFile, counts the area lines in
// target.counters.written, and empties the list and target.orderList.
void writeAreaList(AreaList& list, config::Target& target, platform::Env& env, support::Console& console);

}  // namespace zalvex::arealist
