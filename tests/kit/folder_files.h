// Records of the mailer's folder file FOLDER.FD for tests, laid out byte by
// byte here (not through the program's own record class):
//
//   off  width  field
//     0    65   path, NUL-terminated
//    65    41   title, NUL-terminated
//   106     1   originIndex
//   107     4   folderFlags
//   111     4   presetWord
//   115     4   presetMask
//   119     1   akaIndex
//   120     2   board
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zalvex::kit {

namespace folder {
constexpr std::size_t kSize = 122;
constexpr std::uint32_t Restricted = 0x00000001;
constexpr std::uint32_t EchoInfo = 0x00000002;
constexpr std::uint32_t Export = 0x00000004;
constexpr std::uint32_t Translate = 0x00000008;
constexpr std::uint32_t Private = 0x00000010;
constexpr std::uint32_t ReadOnly = 0x00000020;
constexpr std::uint32_t BoardFolder = 0x10000000;
constexpr std::uint32_t LocalFolder = 0x40000000;
constexpr std::uint32_t EchoFolder = 0x80000000;
}  // namespace folder

struct FolderSpec {
    std::string path, title;
    std::uint8_t originIndex = 0;
    std::uint32_t flags = 0;
    std::uint32_t presetWord = 0, presetMask = 0;
    std::uint8_t akaIndex = 0;
    std::uint16_t board = 0;
};

// A board folder / a directory folder with the presets of a new folder.
FolderSpec boardFolder(std::uint16_t board, const std::string& title, std::uint32_t flags = 0);
FolderSpec directoryFolder(const std::string& path, const std::string& title, std::uint32_t flags = 0,
                           std::uint16_t board = 0);

// The 122 bytes of one record; texts are cut to their field less the NUL.
std::string folderBytes(const FolderSpec& wanted);
// A whole file: the records one after the other.
std::string folderFile(const std::vector<FolderSpec>& folders);
std::string folderFile(const std::vector<std::string>& records);

// A file cut into its records (an incomplete last piece is its own entry).
std::vector<std::string> folderRecords(const std::string& file);
// The title and flags of a record.
std::string folderTitle(const std::string& record);
std::uint32_t folderFlags(const std::string& record);

}  // namespace zalvex::kit
