/*
 * Converts folder records between field values, record objects and byte strings. A caller fills
 * FolderFields, often through boardFolder() or directoryFolder(), and folderRecord() writes them
 * into a record whose bytes are then joined into a file. The way back cuts a file into strings and
 * loads one into a record to read a field. Joining strings checks no lengths, so a short or
 * damaged record goes into the file as it is.
 */
#include "files/folder_files.h"

#include <algorithm>

namespace zalvex::files {

using frontdoor::FolderRecord;

namespace {

FolderRecord recordOf(const std::string& bytes) {
    FolderRecord r;
    // The smaller length bounds the copy on both sides: a short piece is not read past its end,
    // and bytes beyond one record are ignored.
    std::copy_n(bytes.begin(), std::min(bytes.size(), FolderRecord::kSize), r.bytes.begin());
    return r;
}

}  // namespace

FolderFields boardFolder(std::uint16_t board, const std::string& title, std::uint32_t flags) {
    FolderFields f;
    f.title = title;
    f.board = board;
    // The board flag is added here, so callers pass only extra flags; directoryFolder() takes its
    // flags as given.
    f.flags = flags | folder::BoardFolder;
    f.presetWord = frontdoor::kNewFolderPresetWord;
    f.presetMask = frontdoor::kNewFolderPresetMask;
    return f;
}

FolderFields directoryFolder(const std::string& path, const std::string& title, std::uint32_t flags,
                           std::uint16_t board) {
    FolderFields f;
    f.path = path;
    f.title = title;
    f.board = board;
    f.flags = flags;
    f.presetWord = frontdoor::kNewFolderPresetWord;
    f.presetMask = frontdoor::kNewFolderPresetMask;
    return f;
}

FolderRecord folderRecord(const FolderFields& wanted) {
    FolderRecord r;
    r.setPath(wanted.path);
    r.setTitle(wanted.title);
    r.setOriginIndex(wanted.originIndex);
    r.setFolderFlags(wanted.flags);
    r.setPresetWord(wanted.presetWord);
    r.setPresetMask(wanted.presetMask);
    r.setAkaIndex(wanted.akaIndex);
    r.setBoard(wanted.board);
    return r;
}

std::string folderBytes(const FolderRecord& record) { return std::string(record.bytes.begin(), record.bytes.end()); }

std::string folderBytes(const FolderFields& wanted) { return folderBytes(folderRecord(wanted)); }

std::string folderFile(const std::vector<FolderFields>& folders) {
    std::string out;
    for (const auto& f : folders) out += folderBytes(f);
    return out;
}

std::string folderFile(const std::vector<std::string>& records) {
    std::string out;
    for (const auto& r : records) out += r;
    return out;
}

std::vector<std::string> folderRecords(const std::string& file) {
    std::vector<std::string> out;
    // substr() stops at the end of the file, so 300 bytes give pieces of 122, 122 and 56.
    for (std::size_t off = 0; off < file.size(); off += folder::kSize) out.push_back(file.substr(off, folder::kSize));
    return out;
}

std::string folderTitle(const std::string& record) { return recordOf(record).title(); }

std::uint32_t folderFlags(const std::string& record) { return recordOf(record).folderFlags(); }

}  // namespace zalvex::files
