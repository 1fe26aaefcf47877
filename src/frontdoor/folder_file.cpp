// FOLDER.FD: loading, matching areas to folders, filling and adding folders,
// sorting, and the safe rewrite at the end of the run.
#include "frontdoor/folder_file.h"

#include <algorithm>
#include <new>
#include <unordered_set>

#include "frontdoor/mailer_setup.h"
#include "support/key_order.h"
#include "support/order_placement.h"
#include "support/permute.h"
#include "support/console.h"
#include "support/read_fully.h"
#include "support/replacement_file.h"
#include "support/text.h"

namespace zalvex::frontdoor {

using platform::Access;
using platform::Share;

// ---------------------------------------------------------------- FolderList

void FolderList::reserve(std::size_t count) {
    entries_.reserve(2 * count);
    byPath_.reserve(count);
}

// Board folders go into byBoard_ as number + 1, so that 0 can mean "no folder": entry 0 on board 5
// stores 1 in byBoard_[5], and firstBoardFolder subtracts the 1 again. Other folders go into
// byPath_. In both tables the first entry for a board or path stays, so calls must come in list
// order for lookups to give the earliest folder.
void FolderList::indexEntry(std::size_t i) const {
    const FolderRecord& r = entries_[i].record;
    const auto number = static_cast<std::uint32_t>(i);
    if (r.isBoardFolder()) {
        const std::uint16_t board = r.board();
        if (board >= byBoard_.size()) byBoard_.resize(std::size_t {board} + 1);
        if (byBoard_[board] == 0) byBoard_[board] = number + 1;
    } else {
        byPath_.insertFirst(number, r.pathText(),
                            [this](std::uint32_t n) { return entries_[n].record.pathText(); });
    }
}

void FolderList::append(const FolderEntry& entry) {
    // Done before the push, so that the earlier entries are indexed first and keep their claim to
    // a board or path the new one shares.
    rebuildIndexesIfStale();
    entries_.push_back(entry);
    // Key texts belong to one entry of this list: a copy starts without them.
    FolderEntry& added = entries_.back();
    added.keysAt_ = 0;
    added.nameLength_ = added.commentLength_ = 0;
    try {
        indexEntry(entries_.size() - 1);
    } catch (...) {
        // An entry that could not be indexed is taken out again, so the list holds no folder that
        // lookups would miss; the exception still reaches the caller.
        entries_.pop_back();
        throw;
    }
    // The new folder becomes the current one, which lets fillFolder follow addFolder directly.
    current_ = entries_.size() - 1;
}

std::string_view FolderList::key(const FolderEntry& e, int which) const {
    // Until setKeys has run for a folder loaded from the file, its title stands in for both name
    // and comment. After that the two texts lie back to back in keyTexts_: with keysAt_ 40 and
    // nameLength_ 5, the comment starts at 45.
    if (e.titleKeys) return e.record.titleText();
    if (which == 0) return keyTexts_.view(e.keysAt_, e.nameLength_);
    return keyTexts_.view(e.keysAt_ + e.nameLength_, e.commentLength_);
}

void FolderList::setKeys(std::size_t i, std::string_view name, std::string_view comment) {
    name = name.substr(0, 255);
    comment = comment.substr(0, 255);
    FolderEntry& e = entries_[i];
    const std::size_t size = name.size() + comment.size();
    // A refreshed folder reuses its old place when the new texts fit there.
    const bool reuse = !e.titleKeys && size <= std::size_t {e.nameLength_} + e.commentLength_;
    const std::uint32_t at = reuse ? e.keysAt_ : keyTexts_.allocate(size);
    if (size != 0) std::copy(comment.begin(), comment.end(), std::copy(name.begin(), name.end(), keyTexts_.data(at)));
    e.keysAt_ = at;
    e.nameLength_ = static_cast<std::uint8_t>(name.size());
    e.commentLength_ = static_cast<std::uint8_t>(comment.size());
    e.titleKeys = false;
}

std::optional<std::size_t> FolderList::firstBoardFolder(std::uint16_t board) const {
    rebuildIndexesIfStale();
    if (board >= byBoard_.size() || byBoard_[board] == 0) return std::nullopt;
    return byBoard_[board] - 1;
}

std::optional<std::size_t> FolderList::firstDirectoryFolder(std::string_view path) const {
    rebuildIndexesIfStale();
    return byPath_.find(path, [this](std::uint32_t n) { return entries_[n].record.pathText(); });
}

void FolderList::rebuildIndexesIfStale() const {
    if (!indexesStale_) return;
    indexesStale_ = false;
    std::fill(byBoard_.begin(), byBoard_.end(), 0);
    byPath_.clear();
    byPath_.reserve(entries_.size());
    // Walks upwards in the present order, so after a sort the folder found for a repeated board or
    // path is the one now nearest the front.
    for (std::size_t i = 0; i < entries_.size(); ++i) indexEntry(i);
}

void FolderList::clear() {
    support::LargeVector<FolderEntry>().swap(entries_);
    current_.reset();
    keyTexts_.clear();
    support::LargeVector<std::uint32_t>().swap(byBoard_);
    byPath_.clear();
    indexesStale_ = false;
}

// ------------------------------------------------------------------- Loading

support::Status loadFolderFile(FolderList& list, platform::Env& env, support::Console& console,
                               const std::string& systemPath, std::uint8_t netmailBoard,
                               const std::string& netmailPath, const std::vector<config::KeepEntry>& keepList) {
    list.clear();
    auto opened = env.open(support::withBackslash(systemPath) + kFolderFileName, Access::Read, Share::DenyNone);
    if (!opened) {
        const auto failed = opened.status().as(support::StatusCode::OpenFailed, kFolderFileName);
        if (failed.dosError() != platform::doserr::NoSuchFile) return failed;
        // Not a failure: the file is created when it is written.
        console.printStatus(failed);
        console.printMessage("\r\nCreating new %s\r\n\r\n", kFolderFileName);
        return support::Status::ok();
    }
    std::unique_ptr<platform::File> file = std::move(*opened);

    support::Status status;
    try {
        std::unordered_set<std::uint16_t> keepBoards;
        FoldedIndex keepPaths;
        auto keepPathOf = [&keepList](std::uint32_t n) { return std::string_view(keepList[n].path); };
        for (std::size_t n = 0; n < keepList.size(); ++n) {
            keepBoards.insert(keepList[n].board);
            if (keepList[n].board == 0)
                keepPaths.insertFirst(static_cast<std::uint32_t>(n), keepList[n].path, keepPathOf);
        }

        const auto records = support::recordsBySize(*file, FolderRecord::kSize, kFolderFileName);
        if (!records) return records.status();
        list.reserve(*records);
        std::vector<std::uint8_t> piece;
        const auto bytes =
            support::readRecords(*file, FolderRecord::kSize, 256, piece, [&](const std::uint8_t* record) {
                FolderEntry entry;
                std::copy_n(record, FolderRecord::kSize, entry.record.bytes.begin());
                const FolderRecord& r = entry.record;
                entry.titleKeys = true;
                if (r.isBoardFolder()) {
                    entry.keep = r.board() == netmailBoard || keepBoards.count(r.board()) != 0;
                } else {
                    const std::string_view path = r.pathText();
                    entry.keep = support::equalPathNoCase(path, netmailPath) || keepPaths.find(path, keepPathOf);
                }
                list.append(entry);
            });
        if (!bytes) {
            // Going on would drop every folder after this point.
            status = bytes.status().as(support::StatusCode::ReadFailed, kFolderFileName);
        } else if (!piece.empty()) {
            console.printMessage("WARNING: %s has %lld bytes: %lu folders and a piece of %u bytes, left out\a\r\n",
                                 kFolderFileName, static_cast<long long>(*bytes),
                                 static_cast<unsigned long>(list.size()), static_cast<unsigned>(piece.size()));
            console.hostNote(std::string(kFolderFileName) + " is no whole number of " +
                             std::to_string(FolderRecord::kSize) + "-byte folders: its last " +
                             std::to_string(piece.size()) +
                             " bytes are no folder and are not written back. A byte lost or added inside "
                             "the file shifts every folder after it: check the folders (zalvex-dump shows "
                             "them) or restore the file from a backup");
        }
    } catch (const std::bad_alloc&) {
        status = support::Status::outOfMemory();
    }
    (void)file->close();
    if (!status) list.clear();
    return status;
}

// --------------------------------------------------------- Find, fill, add

bool findFolder(FolderList& list, const tosser::AreaRecord& area, const support::AreaClass& areaClass) {
    // The board test comes first, so an area classed as both is looked up by board. An area of
    // neither class finds nothing. When nothing is found the current folder stays what it was, so
    // the result must be checked before fillFolder is called.
    std::optional<std::size_t> found;
    if (areaClass.isBoardArea)
        found = list.firstBoardFolder(area.board());
    else if (areaClass.isDirectoryArea)
        found = list.firstDirectoryFolder(area.pathText());
    if (!found) return false;
    list.setCurrent(*found);
    return true;
}

void fillFolder(FolderList& list, const tosser::AreaRecord& area, const config::SettingsRecord& settings,
                const std::string& title, bool useAka, bool useOrigin) {
    using config::SettingsRecord;
    using config::TriState;

    FolderEntry& entry = list.current();
    FolderRecord& r = entry.record;

    r.setTitle(title);
    list.setKeys(*list.currentIndex(), area.nameText(), area.commentText());
    entry.boardKey = area.board();
    entry.groupKey = area.group();

    // The mailer has 20 origin lines and 11 addresses; a number beyond them
    // would point past its tables, so such a value is not stored.
    if (useOrigin && area.origin() < MailerSetup::kOriginLines) r.setOriginIndex(area.origin());
    if (useAka && area.akaIndex() < MailerSetup::kAddresses) r.setAkaIndex(static_cast<std::uint8_t>(area.akaIndex()));

    const bool links = area.hasLinks();
    std::uint32_t flags = r.folderFlags() & ~(kLocalFolder | kEchoFolder);
    flags |= links ? kEchoFolder : kLocalFolder;

    struct Switch {
        SettingsRecord::Attr attr;
        std::uint32_t bit;
    };
    static constexpr Switch kSwitches[] = {
        {SettingsRecord::Restricted, kRestricted}, {SettingsRecord::EchoInfo, kEchoInfo},
        {SettingsRecord::Export, kExport},         {SettingsRecord::Translate, kTranslate},
        {SettingsRecord::PrivateMsgs, kPrivate},   {SettingsRecord::ReadOnly, kReadOnly},
    };
    for (const auto& s : kSwitches) {
        const TriState state = settings.attr(s.attr);
        if (state != TriState::Unset) flags = state == TriState::On ? flags | s.bit : flags & ~s.bit;
    }
    // Echo info is for echo folders only, whatever the settings say.
    if (!links) flags &= ~kEchoInfo;
    r.setFolderFlags(flags);
    entry.keep = true;
}

void addFolder(FolderList& list, const tosser::AreaRecord& area, const support::AreaClass& areaClass) {
    FolderEntry entry;
    FolderRecord& r = entry.record;
    r.setPath(area.pathText());
    // An area without a board number gets 1, so the record does not hold board 0.
    r.setBoard(area.board() != 0 ? area.board() : 1);
    r.setFolderFlags(kExport | (areaClass.isBoardArea ? kBoardFolder : 0));
    r.setPresetWord(kNewFolderPresetWord);
    r.setPresetMask(kNewFolderPresetMask);
    // Path, board and flags must be set by now, because append indexes the folder by them. It also
    // makes the folder current; title, keys, origin and address are left to fillFolder.
    list.append(entry);
}

std::string currentTitle(const FolderList& list) {
    return list.hasCurrent() ? list.current().record.title() : std::string();
}

// ------------------------------------------------------------------- Sorting

void sortFolders(FolderList& list, std::uint16_t sortKey) {
    auto& entries = list.entries_;
    if (sortKey < config::ByTitle || sortKey > config::ByGroup || entries.empty()) return;

    // The indexes are built again when next used; let them go before the
    // order takes its memory.
    support::LargeVector<std::uint32_t>().swap(list.byBoard_);
    list.byPath_.clear();
    list.indexesStale_ = true;

    support::ItemOrder order;
    if (sortKey == config::ByBoard || sortKey == config::ByGroup) {
        order = support::orderByByte(entries.size(), [&entries, sortKey](std::size_t i) {
            return sortKey == config::ByBoard ? entries[i].boardKey : entries[i].groupKey;
        });
    } else {
        // Compared without regard to case, as compareNoCase does.
        auto keyOf = [&list, &entries, sortKey](std::size_t i) -> std::string_view {
            switch (sortKey) {
                case config::ByTitle: return entries[i].record.titleText();
                case config::ByName: return list.nameKey(i);
                case config::ByComment: return list.commentKey(i);
                default: return entries[i].record.pathText();
            }
        };
        order = support::orderByText(entries.size(), keyOf);
    }

    support::applyOrder(entries, std::move(order));
    list.current_.reset();
}

// ------------------------------------------------------------------- Writing

namespace {

// Warns about every folder of the new file that holds the board (a board
// folder) or the path (a directory folder, paths compared as DOS compares
// them) of an earlier folder there: one line per such folder, naming the
// last earlier one, the folders numbered from 1 as the file holds them. The
// mailer's editor shows such folders as one.
void warnTwinFolders(const FolderList& list, const support::LargeVector<std::uint32_t>& fileOrder,
                     support::Console& console) {
    // 1 + the position in the file of the last folder so far of each board, of each path.
    support::LargeVector<std::uint32_t> lastOfBoard;
    support::LargeVector<std::uint32_t> lastOfPath;
    // Each path's first folder (its position in the file).
    support::LargeVector<std::uint32_t> firstOfPath;
    FoldedIndex pathIndex;
    auto pathOf = [&list, &fileOrder, &firstOfPath](std::uint32_t n) {
        return list.at(fileOrder[firstOfPath[n]]).record.pathText();
    };
    // Room for every path at once: arrays grown step by step leave their old
    // copies in the heap, under the lists written next.
    std::size_t withPath = 0;
    for (std::uint32_t i : fileOrder) {
        const FolderRecord& r = list.at(i).record;
        withPath += !r.isBoardFolder() && !r.pathText().empty();
    }
    lastOfPath.reserve(withPath);
    firstOfPath.reserve(withPath);
    pathIndex.reserve(withPath);
    auto warn = [&console, &list, &fileOrder](std::uint32_t earlier, std::uint32_t later, const std::string& what) {
        console.printMessage("WARNING: Folders %u and %u both hold %s\r\n", static_cast<unsigned>(earlier),
                             static_cast<unsigned>(later), what.c_str());
        console.hostNote(std::string(kFolderFileName) + " folders " + std::to_string(earlier) + " (\"" +
                         list.at(fileOrder[earlier - 1]).record.title() + "\") and " + std::to_string(later) +
                         " (\"" + list.at(fileOrder[later - 1]).record.title() + "\") both hold " + what +
                         "; the mailer's editor shows them as one folder, with the first one's title. Both are "
                         "written; remove the one not wanted with the mailer's setup (and its KEEP line)");
    };
    for (std::size_t n = 0; n < fileOrder.size(); ++n) {
        const FolderRecord& r = list.at(fileOrder[n]).record;
        const auto position = static_cast<std::uint32_t>(n + 1);
        if (r.isBoardFolder()) {
            const std::uint16_t board = r.board();
            if (board >= lastOfBoard.size()) lastOfBoard.resize(std::size_t {board} + 1, 0);
            if (lastOfBoard[board] != 0) warn(lastOfBoard[board], position, "board " + std::to_string(board));
            lastOfBoard[board] = position;
            continue;
        }
        const std::string_view path = r.pathText();
        if (path.empty()) continue;  // names no directory
        if (auto seen = pathIndex.find(path, pathOf)) {
            warn(lastOfPath[*seen], position, "path " + std::string(pathOf(*seen)));
            lastOfPath[*seen] = position;
        } else {
            const auto number = static_cast<std::uint32_t>(firstOfPath.size());
            firstOfPath.push_back(static_cast<std::uint32_t>(n));
            lastOfPath.push_back(position);
            pathIndex.insertFirst(number, path, pathOf);
        }
    }
}

}  // namespace

support::Result<support::PreparedWrite> writeFolderFile(FolderList& list, const FolderWriteOptions& options,
                                                        platform::Env& env, support::Console& console,
                                                        const std::string& systemPath) {
    sortFolders(list, options.sortKey);

    // Held deny-write until the new file is in place; a missing one is not made here.
    const std::string path = support::withBackslash(systemPath) + kFolderFileName;
    auto held = support::holdTarget(env, path, Share::DenyWrite, kFolderFileName);
    if (!held) return held.status();

    int removed = 0;
    auto out = std::make_unique<support::ReplacementFile>(env, path);
    {
        // Any failure of the new file is a write error; the old file stays.
        support::Status status = out->open(held->get());
        // The entries in the order of the new file.
        support::LargeVector<std::uint32_t> fileOrder;
        fileOrder.reserve(list.size());
        auto take = [&list, &out, &status, &fileOrder](std::size_t i) {
            FolderEntry& entry = list.at(i);
            if (status) status = out->write(entry.record.bytes.data(), entry.record.bytes.size());
            entry.written = true;
            fileOrder.push_back(static_cast<std::uint32_t>(i));
        };
        if (options.orderList != nullptr && !options.orderList->empty()) {
            auto nameOf = [&list](std::size_t i) { return list.nameKey(i); };
            for (std::size_t i : support::placeByOrder(*options.orderList, list.size(), nameOf, support::foldPathChar))
                take(i);
        }

        for (std::size_t i = 0; i < list.size() && status; ++i) {
            FolderEntry& entry = list.at(i);
            if (entry.written) continue;
            if (entry.keep) {
                take(i);
            } else {
                console.printReport("%s: Removed %s\r\n", options.label.c_str(), entry.record.title().c_str());
                ++removed;
            }
        }
        if (status) warnTwinFolders(list, fileOrder, console);
        if (status) status = out->finish();
        if (!status) return support::replacementFailure(status, support::kWriteErrors, kFolderFileName);
    }
    list.clear();
    support::PreparedWrite prepared;
    prepared.count = removed;
    prepared.files.push_back({std::move(out), std::move(*held), support::kWriteErrors, kFolderFileName});
    return prepared;
}

}  // namespace zalvex::frontdoor
