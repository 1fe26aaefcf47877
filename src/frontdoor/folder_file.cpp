// FOLDER.FD: loading, matching areas to folders, filling and adding folders,
// sorting, and the safe rewrite at the end of the run.
#include "frontdoor/folder_file.h"

#include <algorithm>
#include <new>
#include <numeric>
#include <unordered_set>

#include "frontdoor/mailer_setup.h"
#include "support/permute.h"
#include "support/read_fully.h"
#include "support/replacement_file.h"
#include "support/text.h"

namespace zalvex::frontdoor {

using platform::Access;
using platform::Share;

// ---------------------------------------------------------------- FolderList

void FolderList::indexEntry(std::size_t i) const {
    const FolderRecord& r = entries_[i].record;
    if (r.isBoardFolder())
        byBoard_.try_emplace(r.board(), i);
    else
        byPath_.try_emplace(support::foldCase(r.path()), i);
}

void FolderList::append(FolderEntry entry) {
    rebuildIndexesIfStale();
    entries_.push_back(std::move(entry));
    try {
        indexEntry(entries_.size() - 1);
    } catch (...) {
        entries_.pop_back();
        throw;
    }
    current_ = entries_.size() - 1;
}

std::optional<std::size_t> FolderList::firstBoardFolder(std::uint16_t board) const {
    rebuildIndexesIfStale();
    auto it = byBoard_.find(board);
    if (it == byBoard_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::size_t> FolderList::firstDirectoryFolder(std::string_view path) const {
    rebuildIndexesIfStale();
    auto it = byPath_.find(support::foldCase(path));
    if (it == byPath_.end()) return std::nullopt;
    return it->second;
}

void FolderList::rebuildIndexesIfStale() const {
    if (!indexesStale_) return;
    indexesStale_ = false;
    byBoard_.clear();
    byPath_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) indexEntry(i);
}

void FolderList::clear() {
    entries_.clear();
    entries_.shrink_to_fit();
    current_.reset();
    byBoard_.clear();
    byPath_.clear();
    indexesStale_ = false;
}

// ------------------------------------------------------------------- Loading

std::unique_ptr<platform::File> openFolderFile(platform::Env& env, const std::string& directory, Access access,
                                               Share share) {
    return env.open(support::withBackslash(directory) + kFolderFileName, access, share);
}

support::Status loadFolderFile(FolderList& list, platform::Env& env, support::Console& console,
                               const std::string& systemPath, std::uint8_t netmailBoard,
                               const std::string& netmailPath, const std::vector<config::KeepEntry>& keepList) {
    list.clear();
    auto file = openFolderFile(env, systemPath, Access::Read, Share::DenyNone);
    if (!file) {
        const auto failed = support::Status::fileError(support::StatusCode::OpenFailed, env.lastError(),
                                                       kFolderFileName);
        if (failed.dosError() != platform::doserr::NoSuchFile) return failed;
        // Not a failure: the file is created when it is written.
        console.printStatus(failed);
        console.printMessage("\r\nCreating new %s\r\n\r\n", kFolderFileName);
        return support::Status::ok();
    }

    support::Status status;
    try {
        std::unordered_set<std::uint16_t> keepBoards;
        std::unordered_set<std::string> keepPaths;
        for (const auto& k : keepList) {
            keepBoards.insert(k.board);
            if (k.board == 0) keepPaths.insert(support::foldCase(k.path));
        }
        const std::string netmailKey = support::foldCase(netmailPath);

        // The size only sizes the list; the reads below decide what is there.
        if (long size = file->seekEnd(); size > 0) list.reserve(static_cast<std::size_t>(size) / FolderRecord::kSize);
        constexpr std::size_t kRecordsPerRead = 256;
        std::vector<std::uint8_t> buffer(FolderRecord::kSize * kRecordsPerRead);
        long offset = 0;
        for (;;) {
            const support::ReadOutcome read = support::readFullyAt(env, *file, offset, buffer.data(), buffer.size());
            if (read.failed()) {
                // Going on would drop every folder after this point.
                status = support::Status::fileError(support::StatusCode::ReadFailed, read.dosError, kFolderFileName);
                break;
            }
            const std::size_t records = read.got / FolderRecord::kSize;
            for (std::size_t n = 0; n < records; ++n) {
                FolderEntry entry;
                std::copy_n(buffer.begin() + static_cast<std::ptrdiff_t>(n * FolderRecord::kSize), FolderRecord::kSize,
                            entry.record.bytes.begin());
                const FolderRecord& r = entry.record;
                entry.nameKey = r.title();
                entry.commentKey = entry.nameKey;
                if (r.isBoardFolder()) {
                    entry.keep = r.board() == netmailBoard || keepBoards.count(r.board()) != 0;
                } else {
                    const std::string key = support::foldCase(r.path());
                    entry.keep = key == netmailKey || keepPaths.count(key) != 0;
                }
                list.append(std::move(entry));
            }
            // The end of the file; an incomplete last record is left out.
            if (!read.complete()) break;
            offset += static_cast<long>(read.got);
        }
    } catch (const std::bad_alloc&) {
        status = support::Status::outOfMemory();
    }
    file->close();
    if (!status) list.clear();
    return status;
}

// --------------------------------------------------------- Find, fill, add

bool findFolder(FolderList& list, const tosser::AreaRecord& area, const support::AreaClass& areaClass) {
    std::optional<std::size_t> found;
    if (areaClass.isBoardArea)
        found = list.firstBoardFolder(area.board());
    else if (areaClass.isDirectoryArea)
        found = list.firstDirectoryFolder(area.path());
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
    entry.nameKey = area.name();
    entry.commentKey = area.comment();
    entry.boardKey = area.board();
    entry.groupKey = area.group();

    // The mailer has 20 origin lines and 11 addresses; a number beyond them
    // would point past its tables, so such a value is not stored.
    if (useOrigin && area.origin() < MailerSetup::kOriginLines) r.setOriginIndex(area.origin());
    if (useAka && area.akaIndex() < MailerSetup::kAddresses) r.setAkaIndex(static_cast<std::uint8_t>(area.akaIndex()));

    const bool links = area.hasLinks();
    std::uint32_t flags = r.folderFlags() & ~(kLocalFolder | kEchoFolder);
    flags |= links ? kEchoFolder : kLocalFolder;
    if (!links) flags &= ~kEchoInfo;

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
        switch (settings.attr(s.attr)) {
            case TriState::Unset:
                break;
            case TriState::On:
                if (s.bit == kEchoInfo && !links)
                    flags &= ~s.bit;
                else
                    flags |= s.bit;
                break;
            case TriState::Off:
                flags &= ~s.bit;
                break;
        }
    }
    r.setFolderFlags(flags);
    entry.keep = true;
}

void addFolder(FolderList& list, const tosser::AreaRecord& area, const support::AreaClass& areaClass) {
    FolderEntry entry;
    FolderRecord& r = entry.record;
    r.setPath(area.path());
    r.setBoard(area.board() != 0 ? area.board() : 1);
    r.setFolderFlags(kExport | (areaClass.isBoardArea ? kBoardFolder : 0));
    r.setPresetWord(kNewFolderPresetWord);
    r.setPresetMask(kNewFolderPresetMask);
    list.append(std::move(entry));
}

std::string currentTitle(const FolderList& list) {
    return list.hasCurrent() ? list.current().record.title() : std::string();
}

// ------------------------------------------------------------------- Sorting

void sortFolders(FolderList& list, std::uint16_t sortKey) {
    auto& entries = list.entries_;
    if (sortKey < config::ByTitle || sortKey > config::ByGroup || entries.empty()) return;

    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t {0});

    if (sortKey == config::ByBoard || sortKey == config::ByGroup) {
        std::vector<std::uint8_t> keys(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            keys[i] = sortKey == config::ByBoard ? entries[i].boardKey : entries[i].groupKey;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    } else {
        // Folded once, the keys compare byte for byte as compareNoCase does.
        std::vector<std::string> keys(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const FolderEntry& e = entries[i];
            keys[i] = support::foldCase(sortKey == config::ByTitle     ? e.record.title()
                                        : sortKey == config::ByName    ? e.nameKey
                                        : sortKey == config::ByComment ? e.commentKey
                                                                       : e.record.path());
        }
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    }

    support::applyOrder(entries, std::move(order));
    list.current_.reset();
    list.byBoard_.clear();
    list.byPath_.clear();
    list.indexesStale_ = true;
}

// ------------------------------------------------------------------- Writing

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
        support::Status status = out->open();
        auto put = [&out, &status](const FolderRecord& record) {
            if (status) status = out->write(record.bytes.data(), record.bytes.size());
        };

        if (options.orderList != nullptr && !options.orderList->empty()) {
            // Folded ORDER name -> its folders in sorted order, and how many
            // of them the list has placed so far.
            struct Slot {
                std::vector<std::size_t> positions;
                std::size_t used = 0;
            };
            std::unordered_map<std::string, Slot> byName;
            for (const auto& name : *options.orderList) byName.try_emplace(support::foldCase(name));
            for (std::size_t i = 0; i < list.size(); ++i) {
                auto it = byName.find(support::foldCase(list.at(i).nameKey));
                if (it != byName.end()) it->second.positions.push_back(i);
            }
            for (const auto& name : *options.orderList) {
                Slot& slot = byName[support::foldCase(name)];
                if (slot.used == slot.positions.size()) continue;
                FolderEntry& entry = list.at(slot.positions[slot.used++]);
                put(entry.record);
                entry.written = true;
            }
        }

        for (std::size_t i = 0; i < list.size() && status; ++i) {
            FolderEntry& entry = list.at(i);
            if (entry.written) continue;
            if (entry.keep) {
                put(entry.record);
                entry.written = true;
            } else {
                console.printMessage("%s: Removed %s\r\n", options.label.c_str(), entry.record.title().c_str());
                ++removed;
            }
        }
        if (status) status = out->finish();
        if (!status)
            return support::Status::fileError(support::StatusCode::WriteFailed, status.dosError(), kFolderFileName);
    }
    list.clear();
    support::PreparedWrite prepared;
    prepared.count = removed;
    prepared.files.push_back({std::move(out), std::move(*held), support::StatusCode::WriteFailed, kFolderFileName});
    return prepared;
}

}  // namespace zalvex::frontdoor
