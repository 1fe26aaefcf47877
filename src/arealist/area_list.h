// Area lists: one entry per area placed in a TAGlist, sorted and written as a
// text file of first line, header file, ORDER areas, all other areas and
// footer file, every line ending in CR LF.
//
// An entry is a small fixed-size record: the area's row in the shared
// AreaKeys with the lengths of its keys, and where its line lies once the
// list keeps it. A line is made from the row when the list is written (and
// kept only for a list sorted by its lines, while it is written). Sorting
// moves entries, never text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "arealist/area_keys.h"
#include "arealist/line_template.h"
#include "config/settings.h"
#include "platform/env.h"
#include "support/large_allocator.h"
#include "support/replacement_file.h"
#include "support/status.h"
#include "support/text_pool.h"

namespace zalvex::arealist {

struct AreaListEntry {
    std::uint32_t row = 0;     // the area's keys in AreaKeys
    std::uint32_t lineAt = 0;  // the line in the list's text store
    std::uint8_t nameLength = 0, commentLength = 0, pathLength = 0;  // of the keys this entry took
    std::uint8_t lineLength = 0;
};

class AreaList {
public:
    // Appends an entry whose line is made from the area's row in AreaKeys
    // when the list is written.
    void add(const EntryKeys& keys);
    // Gives an entry its line, cut to 255 characters.
    void setLine(AreaListEntry& e, std::string_view line);
    std::string_view line(const AreaListEntry& e) const { return lines_.view(e.lineAt, e.lineLength); }
    std::vector<AreaListEntry>& entries() { return entries_; }
    const std::vector<AreaListEntry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void reserve(std::size_t entries) { entries_.reserve(entries); }
    // Frees the entries and their text.
    void clear();

private:
    // Plain memory, taken page by page as the pass fills it: as a large block
    // each list's first entry would take a whole 2 MiB page while the area
    // database is still held whole.
    std::vector<AreaListEntry> entries_;
    support::TextPool<platform::kLargeBlockUnit> lines_;
};

// Stable ascending sort by sortKey (TITLE, NAME, COMMENT, PATH: text with
// ASCII letters folded; BOARD, GROUP: unsigned value). Other keys leave the
// list as it is.
void sortAreaList(AreaList& list, const AreaKeys& keys, std::uint16_t sortKey);

// What writing one list takes from the configuration.
struct ListWriteOptions {
    std::uint16_t sortKey = config::NoSort;
    const std::vector<std::string>* orderList = nullptr;  // upper-cased names; none when null
    std::string firstLine;
    std::string headerFile;
    std::string footerFile;
    std::string outFile;
    // How the lines are made.
    const LineTemplate* format = nullptr;
    bool zoneInfo = true, pointInfo = false;
    const std::array<std::string, 26>* groupNames = nullptr;
};

// The line of an entry, made from its area's row as the writer makes it.
std::string lineOf(const AreaListEntry& e, const AreaKeys& keys, const ListWriteOptions& options);

// Sorts the list and writes a new outFile (first line, header file, ORDER
// areas, the other areas, footer file) that waits for its rename
// (support::putInPlace); returns it with how many area lines it wrote. The
// list is empty afterwards. On failure nothing is left behind: CreateFailed
// naming outFile when the list cannot be created, WriteFailed naming outFile
// when writing fails, OpenFailed or ReadFailed naming a header or footer
// file. A failed rename is a CreateFailed naming outFile.
support::Result<support::PreparedWrite> writeAreaList(AreaList& list, const AreaKeys& keys,
                                                      const ListWriteOptions& options, platform::Env& env);

}  // namespace zalvex::arealist
