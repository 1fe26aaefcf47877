// What the configuration file sets: the twelve target slots, their settings
// records, and the global KEEP list, group names and LOG switch.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/target_slot.h"

namespace zalvex::config {

enum class TriState : std::uint8_t { Unset = 0, On = 1, Off = 2 };

// The values of a settings block's fields that no parameter gave.
inline constexpr std::uint16_t kLevelNotGiven = 0xFFFF;
inline constexpr std::uint8_t kAgeNotGiven = 0xFF;
inline constexpr std::uint16_t kGroupNotGiven = 0xFFFF;

// Parameters of one DEFAULT, GROUP or AREA block.
//
//   attributes     bit 0 defined, bit 1 skip, then two-bit fields:
//                  2 restricted, 4 echoInfo, 6 export, 8 translate,
//                  10 privateMsgs, 12 readOnly, 14 noReply (0 or 1)
//   bbsAttributes  two-bit fields: 0 alias, 2 publicMsgs, 4 combined,
//                  6 fileAttach, 8 forceHandle, 10 softCr, 12 allowDelete,
//                  14 allGroups
//   levels         0xFFFF when not given; flags one byte per set A..D
//   age            0xFF when not given; groups 0xFFFF when not given
struct SettingsRecord {
    enum Attr : int {
        Restricted = 2, EchoInfo = 4, Export = 6, Translate = 8,
        PrivateMsgs = 10, ReadOnly = 12, NoReply = 14,
    };
    enum Bbs : int {
        Alias = 0, PublicMsgs = 2, Combined = 4, FileAttach = 6,
        ForceHandle = 8, SoftCr = 10, AllowDelete = 12, AllGroups = 14,
    };

    std::uint16_t attributes = 0;
    std::uint16_t bbsAttributes = 0;
    std::uint16_t readLevel = kLevelNotGiven;
    std::uint16_t writeLevel = kLevelNotGiven;
    std::uint16_t sysopLevel = kLevelNotGiven;
    std::array<std::uint8_t, 4> readFlags {};
    std::array<std::uint8_t, 4> writeFlags {};
    std::array<std::uint8_t, 4> sysopFlags {};
    std::array<std::uint8_t, 4> readNotFlags {};
    std::array<std::uint8_t, 4> writeNotFlags {};
    std::array<std::uint8_t, 4> sysopNotFlags {};
    std::uint8_t age = kAgeNotGiven;
    std::array<std::uint16_t, 4> groups {kGroupNotGiven, kGroupNotGiven, kGroupNotGiven, kGroupNotGiven};

    bool defined() const { return attributes & 1; }
    bool skip() const { return attributes & 2; }
    void setDefined() { attributes |= 1; }
    void setSkip(bool on) { attributes = static_cast<std::uint16_t>(on ? attributes | 2 : attributes & ~2u); }

    TriState attr(Attr a) const { return static_cast<TriState>((attributes >> a) & 3); }
    TriState bbs(Bbs b) const { return static_cast<TriState>((bbsAttributes >> b) & 3); }
    void setAttr(Attr a, TriState v) { attributes = set2(attributes, a, v); }
    void setBbs(Bbs b, TriState v) { bbsAttributes = set2(bbsAttributes, b, v); }
    bool noReply() const { return ((attributes >> NoReply) & 3) == 1; }

    bool operator==(const SettingsRecord&) const = default;

private:
    static std::uint16_t set2(std::uint16_t word, int shift, TriState v) {
        return static_cast<std::uint16_t>((word & ~(3u << shift)) | (static_cast<unsigned>(v) << shift));
    }
};

// Settings given by an AREA line for one area name (upper-cased, <= 50).
struct AreaOverride {
    std::string name;
    SettingsRecord settings;
    int line = 0;  // the AREA line's number in the file
};

// A KEEP line: a board number, or a directory ending in '\' or '/'.
struct KeepEntry {
    std::uint8_t board = 0;  // the low 8 bits of the number
    std::string path;
    long number = 0;  // the number as given (a 2.10 BBS's area number)
};

// Bits of Target::options.
enum TargetOption : std::uint16_t {
    Enabled = 1 << 0,
    UseAka = 1 << 1,
    UseOrigin = 1 << 2,
    PassThru = 1 << 3,
    PointInfo = 1 << 4,
    ZoneInfo = 1 << 5,
};

// Sort keys of SORT.
enum SortKey : std::uint16_t { NoSort = 0, ByTitle = 1, ByName = 2, ByComment = 3, ByPath = 4, ByBoard = 5, ByGroup = 6 };

struct Target {
    std::string label;
    std::string format = "#N - #c";
    std::uint16_t sortKey = NoSort;
    std::uint16_t options = UseAka | UseOrigin | ZoneInfo;
    std::string firstLine;
    std::string headerFile;
    std::string footerFile;
    std::string outFile;
    std::vector<std::string> orderList;  // upper-cased names, in the order given
    SettingsRecord defaultSettings;
    std::array<SettingsRecord, 26> groupSettings {};
    // AREA blocks in the order given; the latest block for a name wins.
    std::vector<AreaOverride> areaSettings;
    std::unordered_map<std::string, std::size_t> latestAreaSetting;  // name -> index

    bool has(TargetOption o) const { return options & o; }
    void set(TargetOption o, bool on) { options = static_cast<std::uint16_t>(on ? options | o : options & ~o); }
    bool enabled() const { return has(Enabled); }

    // The block an AREA line gave for exactly this name, or nothing.
    const SettingsRecord* areaOverride(const std::string& name) const {
        auto it = latestAreaSetting.find(name);
        return it == latestAreaSetting.end() ? nullptr : &areaSettings[it->second].settings;
    }
    // Adds an AREA block; it is found before every earlier one of its name.
    SettingsRecord& addAreaOverride(const std::string& name, int line = 0) {
        areaSettings.push_back(AreaOverride {name, SettingsRecord {}, line});
        latestAreaSetting[name] = areaSettings.size() - 1;
        return areaSettings.back().settings;
    }
};

struct Configuration {
    std::string configFileName = "ZALVEX.CFG";
    std::string readFrom;  // the name the file was opened by
    // For standard error: values the classic reading takes otherwise than
    // written, in the order of their lines.
    std::vector<std::string> notes;
    bool logEnabled = true;
    std::array<Target, TargetSlot::kCount> targets;
    std::vector<KeepEntry> keepList;
    std::array<std::string, 26> groupNames;
    int tagListCount = 0;

    Target& target(TargetSlot slot) { return targets[slot.index()]; }
    const Target& target(TargetSlot slot) const { return targets[slot.index()]; }
    // "<file> line <n>: <text>".
    std::string lineNote(int line, const std::string& text) const {
        return readFrom + " line " + std::to_string(line) + ": " + text;
    }
};

}  // namespace zalvex::config
