#include "config/config_reader.h"

#include <algorithm>
#include <limits>
#include <new>

#include "config/config_interpreter.h"
#include "support/text.h"
#include "support/text_file.h"

namespace zalvex::config {

namespace {

// A line is read whole, up to and including its line feed.
constexpr std::size_t kWholeLine = std::numeric_limits<std::size_t>::max();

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

support::Status readConfiguration(Configuration& cfg, platform::Env& env, const std::vector<std::string>& args,
                                  const std::string& systemPath, const FormatCheck& checkFormat) {
    using support::Status;
    using support::StatusCode;
    // The name is kept whole: a long host path cut to 64 characters would
    // name another file.
    if (args.size() >= 2) cfg.configFileName = args[1];

    // Each place looked in is told only when the file is in none of them.
    platform::DiagnosticHold lookup(env);
    auto file = env.open(cfg.configFileName, platform::Access::Read, platform::Share::DenyNone);
    cfg.readFrom = file ? cfg.configFileName : systemPath + cfg.configFileName;
    if (!file) file = env.open(cfg.readFrom, platform::Access::Read, platform::Share::DenyNone);
    if (file) lookup.drop();
    lookup.release();
    if (!file) return file.status().as(StatusCode::OpenFailed, cfg.configFileName);

    support::DosTextReader reader(std::move(*file));
    ConfigReader configReader(cfg, env, checkFormat);
    try {
        while (auto line = reader.readPiece(kWholeLine)) configReader.handlePhysicalLine(std::move(*line));
    } catch (const ConfigFailure& failure) {
        return failure.status;
    } catch (const std::bad_alloc&) {
        // The one place where exhausted memory while storing becomes 254.
        return Status::outOfMemory();
    }
    // The lines not read would be silently missing from the run.
    if (reader.failed()) return reader.failure().as(StatusCode::ReadFailed, cfg.configFileName);
    (void)reader.close();
    return Status::ok();
}

void ConfigReader::handlePhysicalLine(std::string text) {
    ++lineNumber_;
    // A UTF-8 byte-order mark that an editor put before the first line is
    // not part of its keyword.
    if (lineNumber_ == 1 && text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    // The text ends at a NUL (as in a C string buffer), the ';' of a comment or the line feed.
    text.resize(std::min(text.find_first_of(std::string_view("\0;\n", 3)), text.size()));
    std::ranges::replace(text, '\t', ' ');
    line_ = support::trimBoth(text);
    cursor_ = 0;
    negated_ = false;
    if (!line_.empty()) handleLine();
}

void ConfigReader::handleLine() {
    if (line_.size() >= 2 && line_.front() == '[' && line_.back() == ']') {
        handleSectionHeader(std::string_view(line_).substr(1, line_.size() - 2));
        return;
    }
    // The line is not empty and starts with no blank, so there is a keyword.
    std::string keyword = nextToken(" =").value_or(std::string());
    if (hasNoPrefix(keyword)) {
        negated_ = true;
        keyword.erase(0, 2);
    }
    handleCommand(keyword);
}

void ConfigReader::handleSectionHeader(std::string_view header) {
    std::string name = support::trimBoth(header);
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

std::string ConfigReader::rest(ConfigError missing) {
    if (cursor_ >= line_.size()) reportConfigError(missing);
    std::string rest = line_.substr(cursor_);
    cursor_ = line_.size();
    return rest;
}

std::optional<std::string> ConfigReader::nextToken(std::string_view delimiters) {
    const std::size_t start = std::min(line_.find_first_not_of(delimiters, cursor_), line_.size());
    cursor_ = start;
    if (start == line_.size()) return std::nullopt;
    const std::size_t end = std::min(line_.find_first_of(delimiters, start), line_.size());
    cursor_ = end < line_.size() ? end + 1 : end;
    return line_.substr(start, end - start);
}

void ConfigReader::reportConfigError(ConfigError error, const std::string& text) {
    support::Status failure = support::Status::configError("Error: " + errorMessage(error, text) +
                                                           ", line: " + std::to_string(lineNumber_) + "\r\n");
    // The file that is missing, for standard error's note.
    if (error == ConfigError::FileNotFound) failure = std::move(failure).withPath(text);
    throw ConfigFailure {std::move(failure)};
}

}  // namespace zalvex::config
