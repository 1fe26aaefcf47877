// zalvex-dump: what one file holds, as text lines and as JSON, plus the
// items two versions of the file are compared by. The tool only reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/env.h"
#include "tosser/area_record.h"

namespace zalvex::dump {

using Json = nlohmann::ordered_json;

enum class FileType { Setup, Echomail, Areas, Index, Folders, Config, Messages, Rdx };

// One unit two versions are compared by: a record, a block, or a field of a
// single-record file. Two versions' items of one key are the same unit; the
// label names it in the differences (a record's number where that is not
// its key).
struct Item {
    std::string key;
    std::string text;
    Json value;
    std::string label = {};  // empty: the key
};

struct FileDump {
    FileType type = FileType::Setup;
    std::string path;
    std::vector<std::string> lines;  // the text view, damage and notes excluded
    Json doc = Json::object();       // the JSON view, damage and notes excluded
    std::vector<Item> items;
    std::vector<std::string> damage;  // what makes the file unsound
    std::vector<std::string> notes;   // worth knowing, harmless to the program

    // A record: one text line, one element of doc["records"], one item.
    void addRecord(const std::string& key, const std::string& text, Json value);
    // The same, for a record whose key is not its label.
    void addRecord(const std::string& key, const std::string& label, const std::string& text, Json value);
    // A field of a single-record file: a text line "name  value" and an item.
    void addField(const std::string& name, const std::string& text, Json value);
};

// The files the dump reads, through the converter's file layer
// (platform/env.h): a host path as given or a DOS path through
// ZALVEX_DRIVE_<letter>, a component not there as written matched without
// regard to case, opened without taking part in any sharing mode.
class FileReader {
public:
    explicit FileReader(platform::Env& env) : env_(env) {}
    // The whole file, or nothing when it cannot be opened, is no regular file
    // (a directory, a FIFO, a device: never waited for) or is larger than
    // any DOS file: `error` says why.
    std::optional<std::vector<std::uint8_t>> read(const std::string& path, std::string& error);
    // A regular file in the same directory as `path` whose name is `name`,
    // matched without regard to case: the path it is read by.
    std::optional<std::string> findBeside(const std::string& path, const std::string& name);

private:
    platform::Env& env_;
};

struct Options {
    bool all = false;             // areas in file order, deleted records too
    FileReader* files = nullptr;  // for the files beside the one shown
    // MESSAGES.RA: records are keyed by area number (RemoteAccess 2.10 on) or
    // by position; unset, as the files beside it tell (messagesByAreaNumber).
    std::optional<bool> byAreaNumber;
};

// The last component of a path (either slash separates), and the same
// without its extension.
std::string baseName(const std::string& path);
std::string stemName(const std::string& path);

// Text helpers.
std::string hex(std::uint32_t value, int digits);
// A text in quotes for the text view: code page 437 in UTF-8, control
// bytes as \xNN, a quote as \".
std::string textShown(const std::string& text);
std::string addressText(const tosser::NetAddress& a);  // zone:net/node.point
std::string joined(const std::vector<std::string>& parts, const std::string& separator);
// A DOS text (code page 437) in UTF-8, for JSON.
std::string jsonText(const std::string& text);

const char* typeName(FileType type);
std::optional<FileType> typeFromName(const std::string& name);      // "setup", ...
std::optional<FileType> typeFromFileName(const std::string& path);  // SETUP.FD, ...

// Whether the BBS of this MESSAGES.RA finds a board by its area number: a
// CONFIG.RA beside it of revision 0x0210 or later, or else a MESSAGES.RDX
// beside it (2.50 on). `why` says which.
bool messagesByAreaNumber(const std::string& path, FileReader& files, std::string& why);

FileDump dumpSetup(const std::string& path, std::span<const std::uint8_t> bytes);
FileDump dumpEchomail(const std::string& path, std::span<const std::uint8_t> bytes);
FileDump dumpConfig(const std::string& path, std::span<const std::uint8_t> bytes);
FileDump dumpAreas(const std::string& path, std::span<const std::uint8_t> bytes, const Options& options);
FileDump dumpIndex(const std::string& path, std::span<const std::uint8_t> bytes);
FileDump dumpFolders(const std::string& path, std::span<const std::uint8_t> bytes);
FileDump dumpMessages(const std::string& path, std::span<const std::uint8_t> bytes, const Options& options);
FileDump dumpRdx(const std::string& path, std::span<const std::uint8_t> bytes, const Options& options);

}  // namespace zalvex::dump
