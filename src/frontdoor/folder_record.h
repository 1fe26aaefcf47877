// One folder of the mailer's folder file FOLDER.FD, 122 bytes, no file header:
//
//   off  width  field
//     0    65   path         message directory of a directory folder, NUL-terminated
//    65    41   title        NUL-terminated, at most 40 characters
//   106     1   originIndex  origin line 0-19
//   107     4   folderFlags  attribute bits, see below
//   111     4   presetWord   0xFFFFFFFF in a new folder, else untouched
//   115     4   presetMask   0x000003FF in a new folder, else untouched
//   119     1   akaIndex     own address 0-10
//   120     2   board        board number of a board folder
//
// folderFlags bits the program uses; every other bit (and every byte outside
// the named fields) is carried through as it was read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/bytes.h"

namespace zalvex::frontdoor {

constexpr std::uint32_t kRestricted = 0x00000001;
constexpr std::uint32_t kEchoInfo = 0x00000002;
constexpr std::uint32_t kExport = 0x00000004;
constexpr std::uint32_t kTranslate = 0x00000008;
constexpr std::uint32_t kPrivate = 0x00000010;
constexpr std::uint32_t kReadOnly = 0x00000020;
constexpr std::uint32_t kBoardFolder = 0x10000000;
constexpr std::uint32_t kLocalFolder = 0x40000000;
constexpr std::uint32_t kEchoFolder = 0x80000000;

constexpr std::uint32_t kNewFolderPresetWord = 0xFFFFFFFF;
constexpr std::uint32_t kNewFolderPresetMask = 0x000003FF;

class FolderRecord {
public:
    static constexpr std::size_t kSize = 122;
    static constexpr std::size_t kPathOffset = 0;
    static constexpr std::size_t kPathWidth = 65;
    static constexpr std::size_t kTitleOffset = 65;
    static constexpr std::size_t kTitleWidth = 41;
    static constexpr std::size_t kOriginIndexOffset = 106;
    static constexpr std::size_t kFolderFlagsOffset = 107;
    static constexpr std::size_t kPresetWordOffset = 111;
    static constexpr std::size_t kPresetMaskOffset = 115;
    static constexpr std::size_t kAkaIndexOffset = 119;
    static constexpr std::size_t kBoardOffset = 120;

    std::array<std::uint8_t, kSize> bytes {};

    std::string path() const { return support::textAt(bytes.data(), kPathOffset, kPathWidth); }
    std::string title() const { return support::textAt(bytes.data(), kTitleOffset, kTitleWidth); }
    std::string_view pathText() const { return support::textViewAt(bytes.data(), kPathOffset, kPathWidth); }
    std::string_view titleText() const { return support::textViewAt(bytes.data(), kTitleOffset, kTitleWidth); }
    std::uint8_t originIndex() const { return bytes[kOriginIndexOffset]; }
    std::uint32_t folderFlags() const { return support::u32At(bytes.data(), kFolderFlagsOffset); }
    std::uint32_t presetWord() const { return support::u32At(bytes.data(), kPresetWordOffset); }
    std::uint32_t presetMask() const { return support::u32At(bytes.data(), kPresetMaskOffset); }
    std::uint8_t akaIndex() const { return bytes[kAkaIndexOffset]; }
    std::uint16_t board() const { return support::u16At(bytes.data(), kBoardOffset); }

    bool isBoardFolder() const { return (folderFlags() & kBoardFolder) != 0; }

    // Texts are cut to the field less its terminator, zero-filled after.
    void setPath(std::string_view s) { support::setTextAt(bytes.data(), kPathOffset, kPathWidth, s); }
    void setTitle(std::string_view s) { support::setTextAt(bytes.data(), kTitleOffset, kTitleWidth, s); }
    void setOriginIndex(std::uint8_t v) { bytes[kOriginIndexOffset] = v; }
    void setFolderFlags(std::uint32_t v) { support::setU32At(bytes.data(), kFolderFlagsOffset, v); }
    void setPresetWord(std::uint32_t v) { support::setU32At(bytes.data(), kPresetWordOffset, v); }
    void setPresetMask(std::uint32_t v) { support::setU32At(bytes.data(), kPresetMaskOffset, v); }
    void setAkaIndex(std::uint8_t v) { bytes[kAkaIndexOffset] = v; }
    void setBoard(std::uint16_t v) { support::setU16At(bytes.data(), kBoardOffset, v); }
};

}  // namespace zalvex::frontdoor
