// Group and area parameters: the words after DEFAULT, GROUP x and AREA name.
#include <algorithm>

#include "config/config_interpreter.h"
#include "support/text.h"

namespace zalvex::config {

namespace {

// Forms a parameter accepts.
enum FormMask : unsigned { Plain = 1, Negated = 2, BothForms = Plain | Negated };

struct Parameter;
// Applies one parameter; `value` is what follows the name (after the colon
// of READ: and the like). False when the value is not acceptable.
using ApplyParameter = bool (*)(const Parameter& p, SettingsRecord& record, std::string_view value, bool negated);

struct Parameter {
    std::string_view name;  // with its colon when a value follows
    unsigned kinds;         // SectionMask bits of the slots
    unsigned forms;
    ApplyParameter apply;
    int field = 0;          // bit position of an attribute or BBS switch
    long numberMax = 0;     // a number's field: 0 to this, kept in its low bits
    const char* zeroMeans = nullptr;
};

// Keeps the low 16 bits: 70000 becomes 4464.
std::uint16_t number16(std::string_view text) { return static_cast<std::uint16_t>(support::atoiLike(text) & 0xFFFF); }

// level[,item...] where an item is [!]<A-D><1-8>; flags are OR-ed in.
bool levelAndFlags(std::string_view value, std::uint16_t& level, std::array<std::uint8_t, 4>& flags,
                   std::array<std::uint8_t, 4>& notFlags) {
    level = number16(value);
    for (std::size_t pos = value.find(','); pos != std::string_view::npos;) {
        const std::size_t end = value.find(',', pos + 1);
        std::string_view item = value.substr(pos + 1, end == std::string_view::npos ? end : end - pos - 1);
        pos = end;
        const bool isNot = item.starts_with('!');
        if (isNot) item.remove_prefix(1);
        if (item.size() != 2) return false;
        const std::uint8_t set = support::charUpper(static_cast<std::uint8_t>(item[0]));
        if (set < 'A' || set > 'D' || item[1] < '1' || item[1] > '8') return false;
        (isNot ? notFlags : flags)[set - 'A'] |= static_cast<std::uint8_t>(1u << (item[1] - '1'));
    }
    return true;
}

bool readAccess(const Parameter&, SettingsRecord& r, std::string_view value, bool) {
    return levelAndFlags(value, r.readLevel, r.readFlags, r.readNotFlags);
}
bool writeAccess(const Parameter&, SettingsRecord& r, std::string_view value, bool) {
    return levelAndFlags(value, r.writeLevel, r.writeFlags, r.writeNotFlags);
}
bool sysopAccess(const Parameter&, SettingsRecord& r, std::string_view value, bool) {
    return levelAndFlags(value, r.sysopLevel, r.sysopFlags, r.sysopNotFlags);
}
bool age(const Parameter&, SettingsRecord& r, std::string_view value, bool) {
    r.age = static_cast<std::uint8_t>(support::atoiLike(value) & 0xFF);
    return true;
}
// Into the first free slot; a fifth number is refused.
bool groupNumber(const Parameter&, SettingsRecord& r, std::string_view value, bool) {
    const auto free = std::ranges::find(r.groups, kGroupNotGiven);
    if (free == r.groups.end()) return false;
    *free = number16(value);
    return true;
}
bool skip(const Parameter&, SettingsRecord& r, std::string_view, bool negated) {
    r.setSkip(!negated);
    return true;
}
bool attribute(const Parameter& p, SettingsRecord& r, std::string_view, bool negated) {
    r.setAttr(static_cast<SettingsRecord::Attr>(p.field), negated ? TriState::Off : TriState::On);
    return true;
}
bool bbsAttribute(const Parameter& p, SettingsRecord& r, std::string_view, bool negated) {
    r.setBbs(static_cast<SettingsRecord::Bbs>(p.field), negated ? TriState::Off : TriState::On);
    return true;
}
bool noReply(const Parameter&, SettingsRecord& r, std::string_view, bool) {
    r.setAttr(SettingsRecord::NoReply, TriState::On);
    return true;
}

constexpr unsigned FdRa = InFrontDoor | InRemoteAccess;

// In the order a word is compared with them.
constexpr Parameter kParameters[] = {
    {"READ:", InRemoteAccess, Plain, readAccess, 0, 0xFFFF, "anyone may read"},
    {"WRITE:", InRemoteAccess, Plain, writeAccess, 0, 0xFFFF, "anyone may write"},
    {"SYSOP:", InRemoteAccess, Plain, sysopAccess, 0, 0xFFFF, "anyone has sysop access"},
    {"AGE:", InRemoteAccess, Plain, age, 0, 0xFF, "no minimum age"},
    {"GROUP:", InRemoteAccess, Plain, groupNumber, 0, 0xFFFF},
    {"SKIP", InTargets, BothForms, skip},
    {"RESTRICTED", InFrontDoor, BothForms, attribute, SettingsRecord::Restricted},
    {"ECHOINFO", FdRa, BothForms, attribute, SettingsRecord::EchoInfo},
    {"EXPORT", InFrontDoor, BothForms, attribute, SettingsRecord::Export},
    {"TRANSLATE", InFrontDoor, BothForms, attribute, SettingsRecord::Translate},
    {"PRIVATE", FdRa, BothForms, attribute, SettingsRecord::PrivateMsgs},
    {"READONLY", FdRa, BothForms, attribute, SettingsRecord::ReadOnly},
    {"REPLY", InRemoteAccess, Negated, noReply},  // NOREPLY only
    {"PUBLIC", InRemoteAccess, BothForms, bbsAttribute, SettingsRecord::PublicMsgs},
    {"ALIAS", InRemoteAccess, BothForms, bbsAttribute, SettingsRecord::Alias},
    {"COMBINED", InRemoteAccess, BothForms, bbsAttribute, SettingsRecord::Combined},
    {"FILEATTACH", InRemoteAccess, BothForms, bbsAttribute, SettingsRecord::FileAttach},
    {"FORCEHANDLE", InRemoteAccess, BothForms, bbsAttribute, SettingsRecord::ForceHandle},
    {"SOFTCR", InRemoteAccess, BothForms, bbsAttribute, SettingsRecord::SoftCr},
    {"ALLOWDEL", InRemoteAccess, BothForms, bbsAttribute, SettingsRecord::AllowDelete},
    {"ALLGROUPS", InRemoteAccess, BothForms, bbsAttribute, SettingsRecord::AllGroups},
};

// READ:, WRITE:, SYSOP:, AGE: and GROUP: are recognised by their beginning.
bool matches(const Parameter& p, std::string_view word) {
    // For "AGE:18" the first four characters are compared and the rest is the value. A bare "AGE"
    // is too short to match.
    if (p.name.back() == ':')
        return word.size() >= p.name.size() && support::equalNoCase(word.substr(0, p.name.size()), p.name);
    return support::equalNoCase(word, p.name);
}

// Applies one word to record; the parameter, or none for an unknown,
// misplaced or bad word.
const Parameter* applyParameter(TargetSlot slot, SettingsRecord& record, std::string_view word) {
    const bool negated = hasNoPrefix(word);
    const std::string_view param = word.substr(negated ? 2 : 0);
    for (const Parameter& p : kParameters) {
        if (!matches(p, param)) continue;
        if (!(p.kinds & sectionBit(slot)) || !(p.forms & (negated ? Negated : Plain))) return nullptr;
        return p.apply(p, record, param.substr(p.name.size()), negated) ? &p : nullptr;
    }
    return nullptr;
}

// What the number of a word (READ:abc, AGE:-5) is read as when that is not
// what it says; nothing when it says it.
std::string numberNote(const Parameter& p, std::string_view word) {
    const std::string_view value = word.substr(p.name.size());
    // Read as atoiLike reads it: blanks, a sign, digits.
    std::size_t i = std::min(value.find_first_not_of(" \t\n\v\f\r"), value.size());
    const bool negative = i < value.size() && value[i] == '-';
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
    long magnitude = 0;
    const std::size_t digits = i;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        magnitude = std::min(magnitude * 10 + (value[i] - '0'), p.numberMax + 1);
    const long read = support::atoiLike(value) & p.numberMax;
    std::string note;
    if (i == digits)
        note = std::string(word) + " has no number; read as 0";
    else if (magnitude > p.numberMax || (negative && magnitude != 0))
        note = std::string(word) + " is out of range 0-" + std::to_string(p.numberMax) + "; read as " + std::to_string(read);
    else
        return note;
    if (read == p.numberMax) return note + " (the same as not given)";
    return read == 0 && p.zeroMeans != nullptr ? note + " (" + p.zeroMeans + ")" : note;
}

}  // namespace

void ConfigReader::applyParameters(SettingsRecord& record, bool isDefaults) {
    if (!isDefaults) record = sectionTarget().defaultSettings;
    record.setDefined();
    while (auto word = nextToken(" ")) {
        const Parameter* p = applyParameter(*currentSection_, record, *word);
        if (p == nullptr) reportConfigError(ConfigError::UnknownParameter, support::upperCopy(*word));
        if (p->numberMax != 0)
            if (std::string n = numberNote(*p, *word); !n.empty()) note(n);
    }
}

}  // namespace zalvex::config
