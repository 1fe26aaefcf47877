// The mailer's folder file FOLDER.FD: loaded into a list at start-up, kept in
// step with the tosser's areas during the pass, then sorted and written back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "frontdoor/folded_index.h"
#include "frontdoor/folder_record.h"
#include "platform/env.h"
#include "support/console.h"
#include "support/large_allocator.h"
#include "support/text_pool.h"
#include "support/replacement_file.h"
#include "support/status.h"
#include "tosser/area_record.h"

namespace zalvex::frontdoor {

inline constexpr const char* kFolderFileName = "FOLDER.FD";

// One folder in memory: the record as it will be written and its sort keys.
// The name and comment keys are kept by the list (FolderList::nameKey).
struct FolderEntry {
    FolderRecord record;
    bool keep = false;     // stays in the file even when no area matched it
    bool written = false;  // its record has gone to the new file
    std::uint8_t boardKey = 0;
    std::uint8_t groupKey = 0;
    bool titleKeys = false;  // the name and comment keys are the title

private:
    friend class FolderList;
    // Where the list's text pool holds the name key, the comment key after it.
    std::uint32_t keysAt_ = 0;
    std::uint8_t nameLength_ = 0, commentLength_ = 0;
};

// The folders in list order (file order, then added folders), the current
// entry, the texts of their name and comment keys, and two indexes for
// finding an area's folder without a walk: board -> first board folder,
// path without regard to case -> first directory folder. A listed folder's
// path, board and boardFolder bit never change, so the indexes only move
// when folders are appended, removed or reordered.
class FolderList {
public:
    const support::LargeVector<FolderEntry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    FolderEntry& at(std::size_t i) { return entries_[i]; }
    const FolderEntry& at(std::size_t i) const { return entries_[i]; }

    bool hasCurrent() const { return current_.has_value(); }
    std::optional<std::size_t> currentIndex() const { return current_; }
    FolderEntry& current() { return entries_[*current_]; }
    const FolderEntry& current() const { return entries_[*current_]; }
    void setCurrent(std::size_t i) { current_ = i; }

    // Room for `count` folders, and in the list for as many again: the first
    // folder the pass adds would otherwise copy them all to a list twice as
    // large. Memory is taken as the list fills it.
    void reserve(std::size_t count);
    // Appends at the end; the new entry becomes current. Its name and comment
    // keys start empty (or as its title, see titleKeys); setKeys sets them.
    void append(const FolderEntry& entry);

    // The sort keys of entry i; valid until the list changes.
    std::string_view nameKey(std::size_t i) const { return key(entries_[i], 0); }
    std::string_view commentKey(std::size_t i) const { return key(entries_[i], 1); }
    // Sets them; each is cut to 255 characters (an area's name and comment
    // hold 51 and 50).
    void setKeys(std::size_t i, std::string_view name, std::string_view comment);

    std::optional<std::size_t> firstBoardFolder(std::uint16_t board) const;
    std::optional<std::size_t> firstDirectoryFolder(std::string_view path) const;

    void clear();

    friend void sortFolders(FolderList& list, std::uint16_t sortKey);

private:
    std::string_view key(const FolderEntry& e, int which) const;
    void indexEntry(std::size_t i) const;
    // Sorting moves the entries; the indexes are built again when next used.
    void rebuildIndexesIfStale() const;

    support::LargeVector<FolderEntry> entries_;
    std::optional<std::size_t> current_;
    support::TextPool<std::size_t {1} << 16> keyTexts_;
    // 1 + the entry number of each board's first board folder; 0 for none.
    mutable support::LargeVector<std::uint32_t> byBoard_;
    mutable FoldedIndex byPath_;
    mutable bool indexesStale_ = false;
};

// Fills the list from FOLDER.FD in systemPath and marks the folders that stay
// whatever the areas say: the netmail board or directory folder and the ones
// the KEEP list names. An incomplete last record is left out.
//
// A missing file is no failure: the open error and "Creating new FOLDER.FD"
// are printed here and the list starts empty. Any other failure leaves the
// list empty and comes back as OpenFailed or ReadFailed naming "FOLDER.FD",
// or OutOfMemory.
support::Status loadFolderFile(FolderList& list, platform::Env& env, support::Console& console,
                               const std::string& systemPath, std::uint8_t netmailBoard,
                               const std::string& netmailPath, const std::vector<config::KeepEntry>& keepList);

// The first board folder of a board area's board, or the first directory
// folder of a directory area's path; a match becomes current.
bool findFolder(FolderList& list, const tosser::AreaRecord& area, const support::AreaClass& areaClass);

// Refreshes the current folder from the area and its settings block. `title`
// is the expanded template (cut to 40 here). An origin or address number
// beyond the mailer's tables (20 origin lines, 11 addresses) is never stored.
void fillFolder(FolderList& list, const tosser::AreaRecord& area, const config::SettingsRecord& settings,
                const std::string& title, bool useAka, bool useOrigin);

// Appends a blank folder with the defaults of a new one; it becomes current.
void addFolder(FolderList& list, const tosser::AreaRecord& area, const support::AreaClass& areaClass);

std::string currentTitle(const FolderList& list);

// Stable sort by SORT's key (0 keeps the list order).
void sortFolders(FolderList& list, std::uint16_t sortKey);

// What writing FOLDER.FD takes from the configuration.
struct FolderWriteOptions {
    std::uint16_t sortKey = config::NoSort;
    const std::vector<std::string>* orderList = nullptr;  // upper-cased names; none when null
    std::string label;                                    // shown in "Removed" lines
};

// Sorts, writes the ORDER folders first, then every other kept folder, and
// reports the rest as removed, into a new FOLDER.FD that waits for its rename
// (support::putInPlace), the old one held deny-write until then. Returns it
// with how many folders were removed; the list is empty afterwards. On
// failure nothing is left behind: OpenFailed or WriteFailed, naming
// "FOLDER.FD"; a failed rename is a WriteFailed too.
support::Result<support::PreparedWrite> writeFolderFile(FolderList& list, const FolderWriteOptions& options,
                                                        platform::Env& env, support::Console& console,
                                                        const std::string& systemPath);

}  // namespace zalvex::frontdoor
