// The commands of ZALVEX.CFG. A command given before the first section
// header sets all twelve slots; inside a section it sets that slot only.
#include <iterator>

#include "config/config_interpreter.h"
#include "support/text.h"

namespace zalvex::config {

namespace {

// A name's position plus one is the sort key that sortCommand stores, TITLE giving 1 and GROUP 6,
// so the order here must match the key values the list sorting uses.
constexpr const char* kSortOptions[] = {"TITLE", "NAME", "COMMENT", "PATH", "BOARD", "GROUP"};

constexpr std::size_t kFirstLineMax = 80;
constexpr std::size_t kGroupNameMax = 15;
constexpr std::size_t kAreaNameMax = 50;

}  // namespace

// The columns are the name, the sections that accept the command, whether its NO form is accepted,
// and the handler. A null handler marks a plain on/off option, named in the last column. Handlers
// that call sectionTarget() directly, such as ORDER's, need a current section, so their rows must
// not include InGlobal.
const ConfigReader::Command ConfigReader::kCommands[] = {
    {"LOG", InGlobal, true, &ConfigReader::logCommand},
    {"KEEP", InGlobal, false, &ConfigReader::keepCommand},
    {"FORMAT", InAll, false, &ConfigReader::formatCommand},
    {"AKA", InGlobal | InFrontDoor | InRemoteAccess, true, nullptr, UseAka},
    {"ORIGIN", InGlobal | InFrontDoor | InRemoteAccess, true, nullptr, UseOrigin},
    {"ORDER", InFrontDoor | InLists, false, &ConfigReader::orderCommand},
    {"SORT", InGlobal | InFrontDoor | InLists, true, &ConfigReader::sortCommand},
    {"PASSTHRU", InGlobal | InLists, true, nullptr, PassThru},
    {"POINTINFO", InAll, true, nullptr, PointInfo},
    {"ZONEINFO", InAll, true, nullptr, ZoneInfo},
    {"OUTFILE", InLists, false, &ConfigReader::outFileCommand},
    {"FIRSTLINE", InGlobal | InLists, true, &ConfigReader::firstLineCommand},
    {"HEADER", InGlobal | InLists, true, &ConfigReader::headerCommand},
    {"FOOTER", InGlobal | InLists, true, &ConfigReader::footerCommand},
    {"GROUPNAME", InGlobal, true, &ConfigReader::groupNameCommand},  // NOGROUPNAME acts as GROUPNAME
    {"DEFAULT", InTargets, false, &ConfigReader::defaultCommand},
    {"GROUP", InTargets, false, &ConfigReader::groupCommand},
    {"AREA", InTargets, false, &ConfigReader::areaCommand},
};

// Takes the first row that fits name, section and NO form together. A known name in the wrong
// section, or with a NO it does not accept, falls through to the same error as an unknown name:
// NOKEEP before any section reports global command 'NOKEEP'.
void ConfigReader::handleCommand(const std::string& keyword) {
    const unsigned section = currentSection_ ? sectionBit(*currentSection_) : InGlobal;
    for (const Command& c : kCommands) {
        if (support::equalNoCase(keyword, c.name) && (c.sections & section) && (!negated_ || c.noForm)) {
            c.handle != nullptr ? (this->*c.handle)() : switchOption(c.option);
            return;
        }
    }
    reportConfigError(ConfigError::UnknownCommand, std::string(currentSection_ ? "local" : "global") + " command '" +
                                                       (negated_ ? "NO" : "") + support::upperCopy(keyword) + "'");
}

// In the global case apply runs once per slot, so the lambdas passed in must copy their captured
// text; moving it would leave the later slots empty.
template <typename F>
void ConfigReader::forTargets(F&& apply) {
    if (!currentSection_) {
        for (Target& t : cfg_.targets) apply(t);
    } else {
        apply(sectionTarget());
    }
}

void ConfigReader::switchOption(TargetOption option) {
    forTargets([&](Target& t) { t.set(option, !negated_); });
}

void ConfigReader::logCommand() { cfg_.logEnabled = !negated_; }

void ConfigReader::keepCommand() {
    std::string text = rest(ConfigError::MissingFilename);
    KeepEntry entry;
    // A nonzero number makes a board entry, anything else a path. The board keeps just the low
    // byte while number stays whole: 300 gives board 44 and number 300.
    long number = support::atoiLike(text);
    if (number != 0) {
        entry.board = static_cast<std::uint8_t>(number & 0xFF);
        entry.number = number;
    } else {
        entry.path = std::move(text);
        support::addBackslash(entry.path);
    }
    cfg_.keepList.push_back(std::move(entry));
}

void ConfigReader::formatCommand() {
    // Kept whole: a template longer than 32 characters is not cut.
    std::string text = rest(ConfigError::MissingText);
    // Checked once here, outside forTargets, so a global FORMAT does not repeat its notes for each
    // slot.
    if (checkFormat_)
        for (const std::string& n : checkFormat_(text)) note(n);
    forTargets([&](Target& t) { t.format = text; });
}

void ConfigReader::orderCommand() {
    std::string name = rest(ConfigError::MissingAreaName);
    // Upper-cased because the list writer expects its ORDER names that way. Each command appends
    // one name, so the list keeps the order of the configuration.
    sectionTarget().orderList.push_back(support::strUpper(name));
}

void ConfigReader::sortCommand() {
    std::uint16_t key = NoSort;
    if (!negated_) {
        std::string option = nextToken(" ").value_or(std::string());
        // NoSort doubles as "not found yet" and ends the search at the first match; SORT NAME
        // matches index 1 and stores 2.
        for (std::uint16_t i = 0; i < std::size(kSortOptions) && key == NoSort; ++i)
            if (support::equalNoCase(option, kSortOptions[i])) key = static_cast<std::uint16_t>(i + 1);
        if (key == NoSort) reportConfigError(ConfigError::UnknownSortOption, support::strUpper(option));
    }
    forTargets([&](Target& t) { t.sortKey = key; });
}

void ConfigReader::outFileCommand() {
    // Kept whole: a host path longer than 64 characters is common.
    std::string name = rest(ConfigError::MissingFilename);
    forTargets([&](Target& t) { t.outFile = name; });
}

void ConfigReader::firstLineCommand() {
    std::string text;
    // The NO form reads no text and stores an empty line, which clears an earlier FIRSTLINE.
    if (!negated_) text = rest(ConfigError::MissingText).substr(0, kFirstLineMax);
    forTargets([&](Target& t) { t.firstLine = text; });
}

// Sets whichever file name field the caller passes. The NO form stores an empty name and skips the
// existence check.
void ConfigReader::existingFile(std::string Target::*field) {
    std::string name;
    if (!negated_) {
        name = rest(ConfigError::MissingFilename);
        if (!env_.isNormalFile(name)) reportConfigError(ConfigError::FileNotFound, support::upperCopy(name));
    }
    forTargets([&](Target& t) { t.*field = name; });
}

void ConfigReader::groupNameCommand() {
    // The letter must be taken before rest() reads the name. Its first character alone counts, in
    // either case: "b" selects index 1.
    std::string word = nextToken(" ").value_or(std::string());
    std::uint8_t letter = word.empty() ? 0 : support::charUpper(static_cast<std::uint8_t>(word[0]));
    if (letter < 'A' || letter > 'Z') reportConfigError(ConfigError::InvalidGroup, word);
    cfg_.groupNames[static_cast<std::size_t>(letter - 'A')] = rest(ConfigError::MissingText).substr(0, kGroupNameMax);
}

void ConfigReader::defaultCommand() { applyParameters(sectionTarget().defaultSettings, true); }

void ConfigReader::groupCommand() {
    std::string word = nextToken(" ").value_or(std::string());
    // Folded in place, so both the range check and the index see a capital letter, and an error
    // shows the word with its first letter folded.
    if (!word.empty()) word[0] = static_cast<char>(support::charUpper(static_cast<std::uint8_t>(word[0])));
    if (word.empty() || word[0] < 'A' || word[0] > 'Z') reportConfigError(ConfigError::InvalidGroup, word);
    applyParameters(sectionTarget().groupSettings[static_cast<std::size_t>(word[0] - 'A')], false);
}

void ConfigReader::areaCommand() {
    auto word = nextToken(" ");
    if (!word) reportConfigError(ConfigError::MissingAreaName);
    // Upper-cased and cut to 50 characters before the override is added, along with the current
    // line number.
    const std::string name = support::strUpper(*word).substr(0, kAreaNameMax);
    applyParameters(sectionTarget().addAreaOverride(name, lineNumber_), false);
}

}  // namespace zalvex::config
