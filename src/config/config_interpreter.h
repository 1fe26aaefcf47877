// The interpreter of ZALVEX.CFG lines, private to src/config: the section
// being read, the tokenizer the commands share, the command table and the
// group/area parameters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/config_reader.h"
#include "config/settings.h"
#include "platform/env.h"
#include "support/status.h"
#include "support/text.h"

namespace zalvex::config {

// Sections a command is allowed in and the slots a parameter is for: a bit
// per target kind, and one for the global lines.
enum SectionMask : unsigned {
    InFrontDoor = 1,
    InRemoteAccess = 2,
    InLists = 4,
    InGlobal = 8,
    InTargets = InFrontDoor | InRemoteAccess | InLists,
    InAll = InTargets | InGlobal,
};

inline unsigned sectionBit(TargetSlot slot) {
    switch (slot.kind()) {
        case TargetKind::FrontDoor: return InFrontDoor;
        case TargetKind::RemoteAccess: return InRemoteAccess;
        case TargetKind::AreaList: break;
    }
    return InLists;
}

// A keyword or parameter in its NO form.
inline bool hasNoPrefix(std::string_view word) { return support::equalNoCase(word.substr(0, 2), "NO"); }

enum class ConfigError {
    TooManyTagLists = 1,
    UnknownTarget = 2,
    UnknownSortOption = 3,
    MissingFilename = 4,
    MissingText = 5,
    MissingAreaName = 6,
    FileNotFound = 7,
    InvalidGroup = 8,
    UnknownCommand = 9,
    UnknownParameter = 10,
};

// Leaves the line being handled at its first error; readConfiguration turns
// it back into the Status it carries.
struct ConfigFailure {
    support::Status status;
};

// The state of one reading: line number, section and tokenizer cursor.
class ConfigReader {
public:
    ConfigReader(Configuration& cfg, platform::Env& env, const FormatCheck& checkFormat)
        : cfg_(cfg), env_(env), checkFormat_(checkFormat) {}

    // Counts one physical line (its line feed included, if any), strips
    // comment and blanks, and handles what is left. Throws ConfigFailure.
    void handlePhysicalLine(std::string text);

private:
    struct Command {
        std::string_view name;
        unsigned sections;
        bool noForm;  // the NO prefix is accepted
        void (ConfigReader::*handle)();  // none for an option the command switches
        TargetOption option {};
    };
    // In the order the keyword is compared with them.
    static const Command kCommands[];

    void handleLine();
    void handleSectionHeader(std::string_view header);
    void handleCommand(const std::string& keyword);

    // The rest of the current line, kept whole; error `missing` when nothing
    // is left.
    std::string rest(ConfigError missing);
    // The next token of the current line: delimiters are skipped and the
    // token runs to the next one, which is consumed.
    std::optional<std::string> nextToken(std::string_view delimiters);
    [[noreturn]] void reportConfigError(ConfigError error, const std::string& text = {});
    // A note about the line being handled.
    void note(const std::string& text) { cfg_.notes.push_back(cfg_.lineNote(lineNumber_, text)); }

    // One handler per command.
    void logCommand();
    void keepCommand();
    void formatCommand();
    void orderCommand();
    void sortCommand();
    void outFileCommand();
    void firstLineCommand();
    void headerCommand() { existingFile(&Target::headerFile); }
    void footerCommand() { existingFile(&Target::footerFile); }
    void groupNameCommand();
    void defaultCommand();
    void groupCommand();
    void areaCommand();

    // Sets an option (cleared by the NO form).
    void switchOption(TargetOption option);
    // HEADER, FOOTER: a file that must exist; the NO form clears the name.
    void existingFile(std::string Target::*field);
    // The words after DEFAULT, GROUP x or AREA name, into record.
    void applyParameters(SettingsRecord& record, bool isDefaults);

    // The target of the current section (not for global lines).
    Target& sectionTarget() { return cfg_.target(*currentSection_); }
    // The slots a command of the current section acts on.
    template <typename F>
    void forTargets(F&& apply);

    Configuration& cfg_;
    platform::Env& env_;
    const FormatCheck& checkFormat_;
    int lineNumber_ = 0;
    std::optional<TargetSlot> currentSection_;  // nothing for the global lines
    bool negated_ = false;
    std::string line_;
    std::size_t cursor_ = 0;
};

}  // namespace zalvex::config
