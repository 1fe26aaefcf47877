/*
 * Encodes folder records into the fixed byte layout of the folder file and takes such files apart
 * again. A FolderSpec goes through folderBytes to become one record, and folderFile joins records
 * in order; folderRecords, folderTitle and folderFlags go the other way. Both directions spell out
 * the same offsets, so a change of layout has to be made in each.
 */
#include "kit/folder_files.h"

#include <algorithm>

namespace zalvex::kit {

namespace {

// Stores at most width - 1 characters and writes no NUL itself; the terminator is the zero already
// in the record, so the record must start out zeroed.
void putText(std::string& r, std::size_t off, std::size_t width, const std::string& text) {
    const std::size_t n = std::min(text.size(), width - 1);
    std::copy_n(text.begin(), n, r.begin() + static_cast<std::ptrdiff_t>(off));
}

void putLe(std::string& r, std::size_t off, std::uint32_t value, int bytes) {
    // Lowest byte first: 0x3FF in four bytes becomes FF 03 00 00.
    for (int i = 0; i < bytes; ++i) r[off + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

FolderSpec boardFolder(std::uint16_t board, const std::string& title, std::uint32_t flags) {
    FolderSpec f;
    f.title = title;
    f.board = board;
    // The flag is added whatever the caller passes; directoryFolder takes its flags unchanged.
    f.flags = flags | folder::BoardFolder;
    f.presetWord = 0xFFFFFFFF;
    f.presetMask = 0x3FF;
    return f;
}

FolderSpec directoryFolder(const std::string& path, const std::string& title, std::uint32_t flags,
                           std::uint16_t board) {
    FolderSpec f;
    f.path = path;
    f.title = title;
    f.board = board;
    f.flags = flags;
    f.presetWord = 0xFFFFFFFF;
    f.presetMask = 0x3FF;
    return f;
}

std::string folderBytes(const FolderSpec& wanted) {
    std::string r(folder::kSize, '\0');
    // The fields follow each other without gaps: 0 + 65 = 65, 65 + 41 = 106, and so on up to the
    // board word, which ends before offset 122.
    putText(r, 0, 65, wanted.path);
    putText(r, 65, 41, wanted.title);
    putLe(r, 106, wanted.originIndex, 1);
    putLe(r, 107, wanted.flags, 4);
    putLe(r, 111, wanted.presetWord, 4);
    putLe(r, 115, wanted.presetMask, 4);
    putLe(r, 119, wanted.akaIndex, 1);
    putLe(r, 120, wanted.board, 2);
    return r;
}

std::string folderFile(const std::vector<FolderSpec>& folders) {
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
    // A file that is not a whole number of records yields a shorter last piece.
    for (std::size_t off = 0; off < file.size(); off += folder::kSize) out.push_back(file.substr(off, folder::kSize));
    return out;
}

std::string folderTitle(const std::string& record) {
    std::string field = record.substr(65, 41);
    // With no NUL in the field, find returns npos and all 41 bytes are the title.
    return field.substr(0, field.find('\0'));
}

std::uint32_t folderFlags(const std::string& record) {
    std::uint32_t v = 0;
    // Goes from byte 110 down to 107, undoing putLe; the cast keeps bytes above 0x7F from being
    // sign-extended.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(record[107 + static_cast<std::size_t>(i)]);
    return v;
}

}  // namespace zalvex::kit
