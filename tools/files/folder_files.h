// Records of the mailer's folder file FOLDER.FD for the tests and the
// benchmarks, built and read through the program's own record, frontdoor::FolderRecord.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontdoor/folder_record.h"

namespace zalvex::files {

namespace folder {
constexpr std::size_t kSize = frontdoor::FolderRecord::kSize;
constexpr std::uint32_t Restricted = frontdoor::kRestricted;
constexpr std::uint32_t EchoInfo = frontdoor::kEchoInfo;
constexpr std::uint32_t Export = frontdoor::kExport;
constexpr std::uint32_t Translate = frontdoor::kTranslate;
constexpr std::uint32_t Private = frontdoor::kPrivate;
constexpr std::uint32_t ReadOnly = frontdoor::kReadOnly;
constexpr std::uint32_t BoardFolder = frontdoor::kBoardFolder;
constexpr std::uint32_t LocalFolder = frontdoor::kLocalFolder;
constexpr std::uint32_t EchoFolder = frontdoor::kEchoFolder;
}  // namespace folder

struct FolderFields {
    std::string path, title;
    std::uint8_t originIndex = 0;
    std::uint32_t flags = 0;
    std::uint32_t presetWord = 0, presetMask = 0;
    std::uint8_t akaIndex = 0;
    std::uint16_t board = 0;
};

// A board folder / a directory folder with the presets of a new folder.
FolderFields boardFolder(std::uint16_t board, const std::string& title, std::uint32_t flags = 0);
FolderFields directoryFolder(const std::string& path, const std::string& title, std::uint32_t flags = 0,
                           std::uint16_t board = 0);

// The record with these fields; texts are cut to their field less the NUL.
frontdoor::FolderRecord folderRecord(const FolderFields& wanted);
// The 122 bytes of one record.
std::string folderBytes(const FolderFields& wanted);
std::string folderBytes(const frontdoor::FolderRecord& record);
// A whole file: the records one after the other.
std::string folderFile(const std::vector<FolderFields>& folders);
std::string folderFile(const std::vector<std::string>& records);

// A file cut into its records (an incomplete last piece is its own entry).
std::vector<std::string> folderRecords(const std::string& file);
// The title and flags of a record (a short piece reads as zero bytes after its end).
std::string folderTitle(const std::string& record);
std::uint32_t folderFlags(const std::string& record);

}  // namespace zalvex::files
