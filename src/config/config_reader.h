// ZALVEX.CFG: finding and reading the file, the tokenizer the commands share,
// the command interpreter and the group/area parameters.
//
// Lines are read as DOS text in pieces of at most 255 characters; ';' starts
// a comment; tabs count as blanks. "[FrontDoor]", "[RemoteAccess]" and
// "[TAGlist]" open sections; the lines before the first header are global
// and set all twelve target slots. The first error ends the run (255).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "platform/env.h"
#include "support/console.h"

namespace zalvex::config {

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

// Finds the file (args[1] if given, else cfg.configFileName; as named, then
// systemPath + name) and applies every line to cfg. Ends the run on a
// missing file or an error in it.
void readConfiguration(Configuration& cfg, platform::Env& env, support::Console& console,
                       const std::vector<std::string>& args, const std::string& systemPath);

// The state of one reading: line number, section and tokenizer cursor.
class ConfigReader {
public:
    static constexpr std::size_t kPieceSize = 255;

    ConfigReader(Configuration& cfg, platform::Env& env, support::Console& console)
        : cfg_(cfg), env_(env), console_(console) {}

    // Counts one piece read from the file, strips comment and blanks, and
    // handles what is left.
    void handlePiece(std::string piece);

    int lineNumber() const { return lineNumber_; }
    // The section's slot; nothing for the global lines.
    std::optional<TargetSlot> currentSection() const { return currentSection_; }

    // The next token of the current line. An empty set, or "\n" alone, gives
    // the whole remainder; otherwise delimiters are skipped and the token
    // runs to the next one, which is consumed.
    std::optional<std::string> nextToken(std::string_view delimiters);

    [[noreturn]] void reportConfigError(ConfigError error, const std::string& text = {});

private:
    void handleLine();
    void handleSectionHeader(std::string name);
    void handleConfigLine(const std::string& keyword);
    void applyParameters(SettingsRecord& record, bool isDefaults);
    bool applyParameter(SettingsRecord& record, const std::string& word);
    void readLevel(const std::string& word, std::size_t valueStart, std::uint16_t& level,
                   std::array<std::uint8_t, 4>& flags, std::array<std::uint8_t, 4>& notFlags);

    // The target of the current section (not for global lines).
    Target& sectionTarget() { return cfg_.target(*currentSection_); }
    // The slots a command of the current section acts on.
    template <typename F>
    void forTargets(F&& apply);

    Configuration& cfg_;
    platform::Env& env_;
    support::Console& console_;
    int lineNumber_ = 0;
    std::optional<TargetSlot> currentSection_;
    bool negated_ = false;
    std::string line_;
    std::size_t cursor_ = 0;
};

}  // namespace zalvex::config
