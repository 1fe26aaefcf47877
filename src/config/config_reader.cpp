#include "config/config_reader.h"

#include <new>

#include "support/run_ended.h"
#include "support/text.h"
#include "support/text_file.h"

namespace zalvex::config {

namespace {

std::string errorMessage(ConfigError error, const std::string& text) {
    switch (error) {
        case ConfigError::TooManyTagLists: return "Too many TAGlist definitions, 10 allowed";
        case ConfigError::UnknownTarget: return "Unknown target [" + text + "]";
        case ConfigError::UnknownSortOption: return "Unknown sort option '" + text + "'";
        case ConfigError::MissingFilename: return "Missing filename";
        case ConfigError::MissingText: return "Missing text";
        case ConfigError::MissingAreaName: return "Missing areaname";
        case ConfigError::FileNotFound: return "Unable to locate '" + text + "'";
        case ConfigError::InvalidGroup: return "Invalid group '" + text + "'";
        case ConfigError::UnknownCommand: return "Unknown " + text;  // "<scope> command '<keyword>'"
        case ConfigError::UnknownParameter: return "Unknown group/area parameter '" + text + "'";
    }
    return text;
}

}  // namespace

void readConfiguration(Configuration& cfg, platform::Env& env, support::Console& console,
                       const std::vector<std::string>& args, const std::string& systemPath) {
    // The name is kept whole: a long host path cut to 64 characters would
    // name another file.
    if (args.size() >= 2) cfg.configFileName = args[1];

    auto file = env.open(cfg.configFileName, platform::Access::Read, platform::Share::DenyNone);
    if (!file) file = env.open(systemPath + cfg.configFileName, platform::Access::Read, platform::Share::DenyNone);
    if (!file) {
        console.printFileError(support::msg::UnableToOpen, env.lastError(), cfg.configFileName);
        support::endRun(255);
    }

    support::DosTextReader reader(std::move(file));
    ConfigReader configReader(cfg, env, console);
    while (auto piece = reader.readPiece(ConfigReader::kPieceSize)) configReader.handlePiece(std::move(*piece));
    if (reader.failed()) {
        // The lines not read would be silently missing from the run.
        console.printFileError(support::msg::ErrorReading, env.lastError(), cfg.configFileName);
        support::endRun(255);
    }
    reader.close();
}

void ConfigReader::handlePiece(std::string piece) {
    ++lineNumber_;
    // A NUL ends the text as it would in a C string buffer.
    if (auto nul = piece.find('\0'); nul != std::string::npos) piece.resize(nul);
    if (auto semi = piece.find(';'); semi != std::string::npos) piece.resize(semi);
    if (auto lf = piece.find('\n'); lf != std::string::npos) piece.resize(lf);
    for (char& c : piece)
        if (c == '\t') c = ' ';
    line_ = support::trimBoth(piece);
    cursor_ = 0;
    negated_ = false;
    if (!line_.empty()) handleLine();
}

void ConfigReader::handleLine() {
    if (line_.size() >= 2 && line_.front() == '[' && line_.back() == ']') {
        handleSectionHeader(line_.substr(1, line_.size() - 2));
        return;
    }
    // The line is not empty and starts with no blank, so there is a keyword.
    std::string keyword = nextToken(" \t=").value_or(std::string());
    if (keyword.size() >= 2 && support::charLower(static_cast<std::uint8_t>(keyword[0])) == 'n' &&
        support::charLower(static_cast<std::uint8_t>(keyword[1])) == 'o') {
        negated_ = true;
        keyword.erase(0, 2);
    }
    handleConfigLine(keyword);
}

void ConfigReader::handleSectionHeader(std::string name) {
    std::size_t b = name.find_first_not_of(' ');
    name = b == std::string::npos ? std::string() : name.substr(b, name.find_last_not_of(' ') - b + 1);
    if (support::equalNoCase(name, "FrontDoor")) {
        currentSection_ = TargetSlot::frontDoor();
    } else if (support::equalNoCase(name, "RemoteAccess")) {
        currentSection_ = TargetSlot::remoteAccess();
    } else if (support::equalNoCase(name, "TAGlist")) {
        ++cfg_.tagListCount;
        if (cfg_.tagListCount > TargetSlot::kLists) reportConfigError(ConfigError::TooManyTagLists);
        currentSection_ = TargetSlot::list(cfg_.tagListCount - 1);
    } else {
        reportConfigError(ConfigError::UnknownTarget, support::strUpper(name));
    }
    sectionTarget().set(Enabled, true);
}

std::optional<std::string> ConfigReader::nextToken(std::string_view delimiters) {
    if (delimiters.empty() || delimiters == "\n") {
        if (cursor_ >= line_.size()) return std::nullopt;
        std::string rest = line_.substr(cursor_);
        cursor_ = line_.size();
        return rest;
    }
    while (cursor_ < line_.size() && delimiters.find(line_[cursor_]) != std::string_view::npos) ++cursor_;
    if (cursor_ >= line_.size()) return std::nullopt;
    std::size_t start = cursor_;
    std::size_t end = start;
    while (end < line_.size() && delimiters.find(line_[end]) == std::string_view::npos) ++end;
    cursor_ = end < line_.size() ? end + 1 : end;
    return line_.substr(start, end - start);
}

void ConfigReader::reportConfigError(ConfigError error, const std::string& text) {
    std::string message =
        error == ConfigError::UnknownCommand
            ? errorMessage(error, support::formatText("%s command '%s%s'",
                                                      !currentSection_ ? "global" : "local",
                                                      negated_ ? "NO" : "", text.c_str()))
            : errorMessage(error, text);
    console_.printConsole("Error: %s, line: %d\r\n", message.c_str(), lineNumber_);
    support::endRun(255);
}

}  // namespace zalvex::config
