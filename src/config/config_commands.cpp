// The commands of ZALVEX.CFG. A command given before the first section
// header sets all twelve slots; inside a section it sets that slot only.
#include <iterator>
#include <new>

#include "config/config_reader.h"
#include "support/run_ended.h"
#include "support/text.h"

namespace zalvex::config {

namespace {

// Sections a command is allowed in.
enum SectionMask : unsigned {
    InGlobal = 1,
    InFrontDoor = 2,
    InRemoteAccess = 4,
    InLists = 8,
    InAll = InGlobal | InFrontDoor | InRemoteAccess | InLists,
    InTargets = InFrontDoor | InRemoteAccess | InLists,
};

enum class Cmd {
    Log, Keep, Format, Aka, Origin, Order, Sort, PassThru, PointInfo, ZoneInfo,
    OutFile, FirstLine, Header, Footer, GroupName, Default, Group, Area,
};

struct Command {
    const char* name;
    Cmd cmd;
    unsigned sections;
    bool noForm;  // the NO prefix is accepted
};

constexpr Command kCommands[] = {
    {"LOG", Cmd::Log, InGlobal, true},
    {"KEEP", Cmd::Keep, InGlobal, false},
    {"FORMAT", Cmd::Format, InAll, false},
    {"AKA", Cmd::Aka, InGlobal | InFrontDoor | InRemoteAccess, true},
    {"ORIGIN", Cmd::Origin, InGlobal | InFrontDoor | InRemoteAccess, true},
    {"ORDER", Cmd::Order, InFrontDoor | InLists, false},
    {"SORT", Cmd::Sort, InGlobal | InFrontDoor | InLists, true},
    {"PASSTHRU", Cmd::PassThru, InGlobal | InLists, true},
    {"POINTINFO", Cmd::PointInfo, InAll, true},
    {"ZONEINFO", Cmd::ZoneInfo, InAll, true},
    {"OUTFILE", Cmd::OutFile, InLists, false},
    {"FIRSTLINE", Cmd::FirstLine, InGlobal | InLists, true},
    {"HEADER", Cmd::Header, InGlobal | InLists, true},
    {"FOOTER", Cmd::Footer, InGlobal | InLists, true},
    {"GROUPNAME", Cmd::GroupName, InGlobal, true},  // NOGROUPNAME acts as GROUPNAME
    {"DEFAULT", Cmd::Default, InTargets, false},
    {"GROUP", Cmd::Group, InTargets, false},
    {"AREA", Cmd::Area, InTargets, false},
};

unsigned sectionBit(std::optional<TargetSlot> section) {
    if (!section) return InGlobal;
    switch (section->kind()) {
        case TargetKind::FrontDoor: return InFrontDoor;
        case TargetKind::RemoteAccess: return InRemoteAccess;
        case TargetKind::AreaList: break;
    }
    return InLists;
}

constexpr const char* kSortOptions[] = {"TITLE", "NAME", "COMMENT", "PATH", "BOARD", "GROUP"};

constexpr std::size_t kFirstLineMax = 80;
constexpr std::size_t kGroupNameMax = 15;
constexpr std::size_t kAreaNameMax = 50;

[[noreturn]] void outOfMemory(support::Console& console) {
    console.printFileError(support::msg::OutOfMemory, 0);
    support::endRun(254);
}

}  // namespace

template <typename F>
void ConfigReader::forTargets(F&& apply) {
    if (!currentSection_) {
        for (Target& t : cfg_.targets) apply(t);
    } else {
        apply(sectionTarget());
    }
}

void ConfigReader::handleConfigLine(const std::string& keyword) {
    const Command* command = nullptr;
    for (const Command& c : kCommands) {
        if (support::equalNoCase(keyword, c.name) && (c.sections & sectionBit(currentSection_)) &&
            (!negated_ || c.noForm)) {
            command = &c;
            break;
        }
    }
    if (command == nullptr) reportConfigError(ConfigError::UnknownCommand, support::upperCopy(keyword));

    const bool on = !negated_;
    auto setOption = [&](TargetOption option) { forTargets([&](Target& t) { t.set(option, on); }); };
    // A file value: the trimmed rest of the line, kept whole.
    auto fileName = [&]() {
        auto text = nextToken("");
        if (!text) reportConfigError(ConfigError::MissingFilename);
        return support::trimRight(*text);
    };

    switch (command->cmd) {
        case Cmd::Log:
            cfg_.logEnabled = on;
            break;
        case Cmd::Keep: {
            auto text = nextToken("");
            if (!text) reportConfigError(ConfigError::MissingFilename);
            KeepEntry entry;
            long number = support::atoiLike(*text);
            if (number != 0) {
                entry.board = static_cast<std::uint8_t>(number & 0xFF);
            } else {
                entry.path = std::move(*text);
                support::addBackslash(entry.path);
            }
            try {
                cfg_.keepList.push_back(std::move(entry));
            } catch (const std::bad_alloc&) {
                outOfMemory(console_);
            }
            break;
        }
        case Cmd::Format: {
            // Kept whole: a template longer than 32 characters is not cut.
            auto text = nextToken("");
            if (!text) reportConfigError(ConfigError::MissingText);
            forTargets([&](Target& t) { t.format = *text; });
            break;
        }
        case Cmd::Aka: setOption(UseAka); break;
        case Cmd::Origin: setOption(UseOrigin); break;
        case Cmd::Order: {
            auto text = nextToken("");
            if (!text) reportConfigError(ConfigError::MissingAreaName);
            try {
                sectionTarget().orderList.push_back(support::strUpper(*text));
            } catch (const std::bad_alloc&) {
                outOfMemory(console_);
            }
            break;
        }
        case Cmd::Sort: {
            std::uint16_t key = NoSort;
            if (on) {
                std::string option = nextToken(" \t").value_or(std::string());
                for (std::uint16_t i = 0; i < std::size(kSortOptions) && key == NoSort; ++i)
                    if (support::equalNoCase(option, kSortOptions[i])) key = static_cast<std::uint16_t>(i + 1);
                if (key == NoSort) reportConfigError(ConfigError::UnknownSortOption, support::strUpper(option));
            }
            forTargets([&](Target& t) { t.sortKey = key; });
            break;
        }
        case Cmd::PassThru: setOption(PassThru); break;
        case Cmd::PointInfo: setOption(PointInfo); break;
        case Cmd::ZoneInfo: setOption(ZoneInfo); break;
        case Cmd::OutFile: {
            // Kept whole: a host path longer than 64 characters is common.
            std::string name = fileName();
            forTargets([&](Target& t) { t.outFile = name; });
            break;
        }
        case Cmd::FirstLine: {
            std::string text;
            if (on) {
                auto rest = nextToken("");
                if (!rest) reportConfigError(ConfigError::MissingText);
                text = std::move(support::trimRight(*rest));
                if (text.size() > kFirstLineMax) text.resize(kFirstLineMax);
            }
            forTargets([&](Target& t) { t.firstLine = text; });
            break;
        }
        case Cmd::Header:
        case Cmd::Footer: {
            std::string name;
            if (on) {
                name = fileName();
                if (!env_.isNormalFile(name)) reportConfigError(ConfigError::FileNotFound, support::upperCopy(name));
            }
            const bool header = command->cmd == Cmd::Header;
            forTargets([&](Target& t) { (header ? t.headerFile : t.footerFile) = name; });
            break;
        }
        case Cmd::GroupName: {
            std::string word = nextToken(" ").value_or(std::string());
            std::uint8_t letter = word.empty() ? 0 : support::charUpper(static_cast<std::uint8_t>(word[0]));
            if (letter < 'A' || letter > 'Z') reportConfigError(ConfigError::InvalidGroup, word);
            auto rest = nextToken("");
            if (!rest) reportConfigError(ConfigError::MissingText);
            std::string name = std::move(support::trimRight(*rest));
            if (name.size() > kGroupNameMax) name.resize(kGroupNameMax);
            cfg_.groupNames[static_cast<std::size_t>(letter - 'A')] = std::move(name);
            break;
        }
        case Cmd::Default:
            applyParameters(sectionTarget().defaultSettings, true);
            break;
        case Cmd::Group: {
            std::string word = nextToken(" \n").value_or(std::string());
            if (!word.empty()) word[0] = static_cast<char>(support::charUpper(static_cast<std::uint8_t>(word[0])));
            if (word.empty() || word[0] < 'A' || word[0] > 'Z') reportConfigError(ConfigError::InvalidGroup, word);
            Target& t = sectionTarget();
            applyParameters(t.groupSettings[static_cast<std::size_t>(word[0] - 'A')], false);
            break;
        }
        case Cmd::Area: {
            auto word = nextToken(" \n");
            if (!word) reportConfigError(ConfigError::MissingAreaName);
            support::strUpper(*word);
            if (word->size() > kAreaNameMax) word->resize(kAreaNameMax);
            Target& t = sectionTarget();
            SettingsRecord* record = nullptr;
            try {
                record = &t.addAreaOverride(*word);
            } catch (const std::bad_alloc&) {
                outOfMemory(console_);
            }
            applyParameters(*record, false);
            break;
        }
    }
}

}  // namespace zalvex::config
