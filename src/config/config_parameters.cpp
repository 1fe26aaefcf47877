// Group and area parameters: the words after DEFAULT, GROUP x and AREA name.
#include "config/config_reader.h"
#include "support/text.h"

namespace zalvex::config {

namespace {

enum KindMask : unsigned { ForFrontDoor = 1, ForRemoteAccess = 2, ForLists = 4 };

unsigned kindBit(TargetSlot slot) {
    switch (slot.kind()) {
        case TargetKind::FrontDoor: return ForFrontDoor;
        case TargetKind::RemoteAccess: return ForRemoteAccess;
        case TargetKind::AreaList: return ForLists;
    }
    return 0;
}

enum class Param {
    Read, Write, Sysop, Age, GroupNumber,
    Skip, Attribute, Bbs, NoReply,
};

// Forms a parameter accepts.
enum FormMask : unsigned { Plain = 1, Negated = 2, BothForms = Plain | Negated };

struct Parameter {
    const char* name;   // with its colon when a value follows
    Param param;
    unsigned kinds;
    unsigned forms;
    int field;          // bit position of an attribute or BBS switch
};

constexpr unsigned FdRa = ForFrontDoor | ForRemoteAccess;

constexpr Parameter kParameters[] = {
    {"READ:", Param::Read, ForRemoteAccess, Plain, 0},
    {"WRITE:", Param::Write, ForRemoteAccess, Plain, 0},
    {"SYSOP:", Param::Sysop, ForRemoteAccess, Plain, 0},
    {"AGE:", Param::Age, ForRemoteAccess, Plain, 0},
    {"GROUP:", Param::GroupNumber, ForRemoteAccess, Plain, 0},
    {"SKIP", Param::Skip, FdRa | ForLists, BothForms, 0},
    {"RESTRICTED", Param::Attribute, ForFrontDoor, BothForms, SettingsRecord::Restricted},
    {"ECHOINFO", Param::Attribute, FdRa, BothForms, SettingsRecord::EchoInfo},
    {"EXPORT", Param::Attribute, ForFrontDoor, BothForms, SettingsRecord::Export},
    {"TRANSLATE", Param::Attribute, ForFrontDoor, BothForms, SettingsRecord::Translate},
    {"PRIVATE", Param::Attribute, FdRa, BothForms, SettingsRecord::PrivateMsgs},
    {"READONLY", Param::Attribute, FdRa, BothForms, SettingsRecord::ReadOnly},
    {"REPLY", Param::NoReply, ForRemoteAccess, Negated, 0},
    {"PUBLIC", Param::Bbs, ForRemoteAccess, BothForms, SettingsRecord::PublicMsgs},
    {"ALIAS", Param::Bbs, ForRemoteAccess, BothForms, SettingsRecord::Alias},
    {"COMBINED", Param::Bbs, ForRemoteAccess, BothForms, SettingsRecord::Combined},
    {"FILEATTACH", Param::Bbs, ForRemoteAccess, BothForms, SettingsRecord::FileAttach},
    {"FORCEHANDLE", Param::Bbs, ForRemoteAccess, BothForms, SettingsRecord::ForceHandle},
    {"SOFTCR", Param::Bbs, ForRemoteAccess, BothForms, SettingsRecord::SoftCr},
    {"ALLOWDEL", Param::Bbs, ForRemoteAccess, BothForms, SettingsRecord::AllowDelete},
    {"ALLGROUPS", Param::Bbs, ForRemoteAccess, BothForms, SettingsRecord::AllGroups},
};

// READ:, WRITE:, SYSOP:, AGE: and GROUP: are recognised by their beginning.
bool matches(const Parameter& p, std::string_view word) {
    std::string_view name = p.name;
    if (name.back() == ':') return word.size() >= name.size() && support::equalNoCase(word.substr(0, name.size()), name);
    return support::equalNoCase(word, name);
}

std::uint16_t number16(std::string_view text) { return static_cast<std::uint16_t>(support::atoiLike(text) & 0xFFFF); }

}  // namespace

void ConfigReader::applyParameters(SettingsRecord& record, bool isDefaults) {
    if (!isDefaults) record = sectionTarget().defaultSettings;
    record.setDefined();
    while (auto word = nextToken(" \n")) {
        if (!applyParameter(record, *word)) reportConfigError(ConfigError::UnknownParameter, support::upperCopy(*word));
    }
}

bool ConfigReader::applyParameter(SettingsRecord& record, const std::string& word) {
    bool negated = word.size() >= 2 && support::charLower(static_cast<std::uint8_t>(word[0])) == 'n' &&
                   support::charLower(static_cast<std::uint8_t>(word[1])) == 'o';
    std::string_view param = std::string_view(word).substr(negated ? 2 : 0);

    const Parameter* found = nullptr;
    for (const Parameter& p : kParameters) {
        if (matches(p, param)) {
            found = &p;
            break;
        }
    }
    if (found == nullptr || !(found->kinds & kindBit(*currentSection_)) ||
        !(found->forms & (negated ? Negated : Plain)))
        return false;

    const std::size_t valueStart = (negated ? 2 : 0) + std::string_view(found->name).size();
    const TriState state = negated ? TriState::Off : TriState::On;
    switch (found->param) {
        case Param::Read:
            readLevel(word, valueStart, record.readLevel, record.readFlags, record.readNotFlags);
            break;
        case Param::Write:
            readLevel(word, valueStart, record.writeLevel, record.writeFlags, record.writeNotFlags);
            break;
        case Param::Sysop:
            readLevel(word, valueStart, record.sysopLevel, record.sysopFlags, record.sysopNotFlags);
            break;
        case Param::Age:
            record.age = static_cast<std::uint8_t>(support::atoiLike(std::string_view(word).substr(valueStart)) & 0xFF);
            break;
        case Param::GroupNumber: {
            std::uint16_t* free = nullptr;
            for (auto& g : record.groups) {
                if (g == 0xFFFF) {
                    free = &g;
                    break;
                }
            }
            if (free == nullptr) return false;
            *free = number16(std::string_view(word).substr(valueStart));
            break;
        }
        case Param::Skip: record.setSkip(!negated); break;
        case Param::Attribute: record.setAttr(static_cast<SettingsRecord::Attr>(found->field), state); break;
        case Param::Bbs: record.setBbs(static_cast<SettingsRecord::Bbs>(found->field), state); break;
        case Param::NoReply: record.setAttr(SettingsRecord::NoReply, TriState::On); break;
    }
    return true;
}

// level[,item...] where an item is [!]<A-D><1-8>; flags are OR-ed in.
void ConfigReader::readLevel(const std::string& word, std::size_t valueStart, std::uint16_t& level,
                             std::array<std::uint8_t, 4>& flags, std::array<std::uint8_t, 4>& notFlags) {
    std::string_view value = std::string_view(word).substr(valueStart);
    level = number16(value);
    std::size_t pos = value.find(',');
    while (pos != std::string_view::npos) {
        std::size_t i = pos + 1;
        bool isNot = i < value.size() && value[i] == '!';
        if (isNot) ++i;
        char set = i < value.size() ? value[i] : '\0';
        char digit = i + 1 < value.size() ? value[i + 1] : '\0';
        if (set >= 'a' && set <= 'd') set = static_cast<char>(set - 'a' + 'A');
        bool itemEnds = i + 2 == value.size() || (i + 2 < value.size() && value[i + 2] == ',');
        if (set < 'A' || set > 'D' || digit < '1' || digit > '8' || !itemEnds)
            reportConfigError(ConfigError::UnknownParameter, support::upperCopy(word));
        auto bit = static_cast<std::uint8_t>(1u << (digit - '1'));
        (isNot ? notFlags : flags)[static_cast<std::size_t>(set - 'A')] |= bit;
        pos = i + 2 < value.size() ? i + 2 : std::string_view::npos;
    }
}

}  // namespace zalvex::config
