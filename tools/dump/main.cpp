// zalvex-dump: shows what the files ZALVEX reads and writes hold, or what
// differs between two versions of one. It never writes a file.
//
//   exit 0  shown; no differences
//        1  the two versions differ
//        2  usage error, a file that cannot be read, or a damaged file
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "dump.h"
#include "version.h"

namespace {

using namespace zalvex::dump;

constexpr const char* kUsage =
    "Usage: zalvex-dump [--type TYPE] [--json] [--all] FILE [NEWFILE]\n"
    "       zalvex-dump --help | --version\n";

// The exit codes listed here are the ones main and showDifferences return, so a change there has
// to be repeated in this text.
constexpr const char* kHelp =
    "Shows what a file of the mail system holds, one line per record with its\n"
    "flags by name, or lists the records that differ between two versions of\n"
    "one file (FILE the old, NEWFILE the new). Never writes a file.\n"
    "\n"
    "Options:\n"
    "  --type TYPE  the kind of file; without it, taken from the file name:\n"
    "                 setup     SETUP.FD      checks, system path, addresses, origins\n"
    "                 echomail  ECHOMAIL.RV   revision, options, netmail, log file\n"
    "                 areas     AREAFILE.FD   the areas in index order (AREAFILE.FDX beside it)\n"
    "                 index     AREAFILE.FDX  the B-tree: header, blocks, fill, keys\n"
    "                 folders   FOLDER.FD     one line per folder\n"
    "                 config    CONFIG.RA     revision, system path, addresses\n"
    "                 messages  MESSAGES.RA   one line per message area record\n"
    "                 rdx       MESSAGES.RDX  area number -> record, checked against MESSAGES.RA\n"
    "  --json       the same content as one JSON object\n"
    "  --all        areas: file order, deleted and unindexed records too\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "\n"
    "Two versions: a record is matched with the record it is in the other\n"
    "version, and each is reported as added, changed or removed: folders by\n"
    "board or path, message areas by area number where the BBS finds boards\n"
    "so (CONFIG.RA beside the file of revision 0x0210 on, or MESSAGES.RDX\n"
    "beside it; free records are no areas) or else by position, rdx by area\n"
    "number, areas by name, index blocks by offset, the single-record files\n"
    "field by field. Where a record stands is no difference of its own.\n"
    "Texts in the files are code page 437; they are shown in UTF-8.\n"
    "\n"
    "Exit codes: 0 shown / no differences, 1 the versions differ,\n"
    "2 usage error, unreadable or damaged file.\n";

// Returns the exit code, so that main can report a mistake and leave in one statement. The usage
// goes to standard error here, but to standard output for --help.
int usageError(const std::string& message) {
    std::cerr << "zalvex-dump: " << message << "\n" << kUsage << "Try 'zalvex-dump --help'.\n";
    return 2;
}

// The size is that of the file as read; it is kept beside the dump because a dump may leave out
// bytes behind its record.
struct Loaded {
    FileDump dump;
    std::size_t size = 0;
};

// Reads one file and hands its bytes to the dump function for the type. False means that the file
// could not be read, which has then been reported; a damaged file still gives true, with the
// faults in out.dump.damage. options.files must be set before the call.
bool load(FileType type, const std::string& path, const Options& options, Loaded& out) {
    std::string error;
    auto read = options.files->read(path, error);
    if (!read) {
        std::cerr << "zalvex-dump: cannot read '" << path << "': " << error << "\n";
        return false;
    }
    out.size = read->size();
    // A view into the buffer held by read, which is gone when load returns. A dump function must
    // copy what it wants to keep.
    const std::span<const std::uint8_t> bytes = *read;
    // There is no default case: a new FileType needs its own line here, or out.dump would stay as
    // the caller passed it.
    switch (type) {
    case FileType::Setup: out.dump = dumpSetup(path, bytes); break;
    case FileType::Echomail: out.dump = dumpEchomail(path, bytes); break;
    case FileType::Areas: out.dump = dumpAreas(path, bytes, options); break;
    case FileType::Index: out.dump = dumpIndex(path, bytes); break;
    case FileType::Folders: out.dump = dumpFolders(path, bytes); break;
    case FileType::Config: out.dump = dumpConfig(path, bytes); break;
    case FileType::Messages: out.dump = dumpMessages(path, bytes, options); break;
    case FileType::Rdx: out.dump = dumpRdx(path, bytes, options); break;
    }
    return true;
}

// Puts the entries of doc at the top level, beside the file's own data. The order of assignment
// decides a clash of names: an entry of doc replaces file, type or size, and is itself replaced by
// damaged, damage or notes.
Json fileJson(const Loaded& f) {
    Json out {{"file", f.dump.path}, {"type", typeName(f.dump.type)}, {"size", f.size}};
    for (const auto& [k, v] : f.dump.doc.items()) out[k] = v;
    out["damaged"] = !f.dump.damage.empty();
    out["damage"] = f.dump.damage;
    out["notes"] = f.dump.notes;
    return out;
}

// With the replace handler, bytes that are not valid UTF-8 are written as the replacement
// character; the library's default would throw an exception instead.
void printJson(const Json& j) { std::cout << j.dump(2, ' ', false, Json::error_handler_t::replace) << "\n"; }

void printText(const Loaded& f) {
    std::cout << f.dump.path << ": " << typeName(f.dump.type) << ", " << f.size << " bytes\n";
    for (const auto& line : f.dump.lines) std::cout << line << "\n";
    for (const auto& n : f.dump.notes) std::cout << "note: " << n << "\n";
    for (const auto& m : f.dump.damage) std::cout << "DAMAGED: " << m << "\n";
}

// The pointers refer to items inside the two FileDumps and own nothing, so both dumps must outlive
// the list and their items must not be moved. A null side means that the record is missing in that
// version; at least one side is set.
struct Difference {
    std::string key;
    const Item* oldItem = nullptr;
    const Item* newItem = nullptr;
};

// Where a record stands is no difference of its own where records are
// matched by what they are (folders, message areas): a record that moved is
// the same record.
bool sameValue(FileType type, const Json& a, const Json& b) {
    if (type != FileType::Folders && type != FileType::Messages) return a == b;
    // Works on copies, because erase changes the object and the originals are still to be printed.
    // A folder whose number goes from 4 to 7 with nothing else changed compares as equal.
    Json x = a;
    Json y = b;
    x.erase("number");
    y.erase("number");
    return x == y;
}

std::string labelOf(const Item& item) { return item.label.empty() ? item.key : item.label; }

// The unit a difference names: its label in the old version, and in the new
// where it moved.
std::string shownLabel(const Difference& d) {
    // With one side missing the other must be set, so it can be used without a further test.
    if (!d.oldItem) return labelOf(*d.newItem);
    if (!d.newItem) return labelOf(*d.oldItem);
    const std::string before = labelOf(*d.oldItem), after = labelOf(*d.newItem);
    // A pair whose label went from A to B is shown as "A -> B"; an unchanged label is shown once.
    return before == after ? before : before + " -> " + after;
}

// Pairs the items of two dumps by key. Removed and changed records come first, in the order of the
// old version, then the added ones in the order of the new. Old A, B, C against new B, C, D with a
// different B gives A removed, B changed and D added.
std::vector<Difference> compare(const FileDump& a, const FileDump& b) {
    std::map<std::string, const Item*> newByKey;
    // emplace keeps the first item when a key occurs twice in the new version. The loop variable
    // has to be a reference here and below, as its address is stored and must point into the dump.
    for (const auto& item : b.items) newByKey.emplace(item.key, &item);
    std::set<std::string> oldKeys;
    std::vector<Difference> out;
    for (const auto& item : a.items) {
        oldKeys.insert(item.key);
        auto it = newByKey.find(item.key);
        if (it == newByKey.end())
            out.push_back({item.key, &item, nullptr});
        else if (!sameValue(a.type, it->second->value, item.value))
            out.push_back({item.key, &item, it->second});
    }
    for (const auto& item : b.items)
        if (!oldKeys.count(item.key)) out.push_back({item.key, nullptr, &item});
    return out;
}

// Reads the kind of change from which side is null. Both sides set means "changed", because
// compare does not list pairs with equal values.
const char* changeOf(const Difference& d) { return !d.oldItem ? "added" : !d.newItem ? "removed" : "changed"; }

// `matchedBy`: how records are paired, for the types that match them by
// more than their position.
int showDifferences(const Loaded& a, const Loaded& b, bool json, const std::string& matchedBy) {
    auto differences = compare(a.dump, b.dump);
    std::map<std::string, int> counts {{"added", 0}, {"changed", 0}, {"removed", 0}};
    for (const auto& d : differences) ++counts[changeOf(d)];
    bool damaged = !a.dump.damage.empty() || !b.dump.damage.empty();
    if (json) {
        Json out {{"type", typeName(a.dump.type)}, {"old", a.dump.path}, {"new", b.dump.path}};
        if (!matchedBy.empty()) out["matchedBy"] = matchedBy;
        out["differences"] = Json::array();
        for (const auto& d : differences) {
            out["differences"].push_back(Json {{"key", d.key},
                                               {"change", changeOf(d)},
                                               {"old", d.oldItem ? d.oldItem->value : Json(nullptr)},
                                               {"new", d.newItem ? d.newItem->value : Json(nullptr)}});
        }
        out["added"] = counts["added"];
        out["changed"] = counts["changed"];
        out["removed"] = counts["removed"];
        out["oldDamage"] = a.dump.damage;
        out["newDamage"] = b.dump.damage;
        printJson(out);
    } else {
        std::cout << "--- " << a.dump.path << " (" << typeName(a.dump.type)
                  << (matchedBy.empty() ? "" : ", records matched " + matchedBy) << ")\n";
        std::cout << "+++ " << b.dump.path << "\n";
        for (const auto& d : differences) {
            std::cout << changeOf(d) << " " << shownLabel(d) << "\n";
            if (d.oldItem) std::cout << "- " << d.oldItem->text << "\n";
            if (d.newItem) std::cout << "+ " << d.newItem->text << "\n";
        }
        if (differences.empty()) {
            std::cout << "no differences\n";
        } else {
            std::cout << differences.size() << (differences.size() == 1 ? " record differs\n" : " records differ\n");
            std::cout << counts["added"] << " added, " << counts["changed"] << " changed, " << counts["removed"]
                      << " removed\n";
        }
        for (const auto& m : a.dump.damage) std::cout << "DAMAGED old: " << m << "\n";
        for (const auto& m : b.dump.damage) std::cout << "DAMAGED new: " << m << "\n";
    }
    // Damage outranks the result of the comparison: two damaged files without a difference give 2,
    // not 0.
    if (damaged) return 2;
    return differences.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Lines end in LF as on every other system, without text-mode CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    std::vector<std::string> files;
    std::optional<FileType> type;
    bool json = false;
    Options options;
    bool optionsDone = false;
    // Arguments are handled from left to right and --help or --version ends the program at once,
    // so an invalid option standing before them is reported instead.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" and an empty argument count as file names, as does everything after "--",
        // which allows names that start with a dash.
        if (optionsDone || arg.empty() || arg[0] != '-' || arg == "-") {
            files.push_back(arg);
        } else if (arg == "--") {
            optionsDone = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage << "\n" << kHelp;
            return 0;
        } else if (arg == "--version") {
            std::cout << "zalvex-dump " << ZALVEX_VERSION << "\n";
            return 0;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--all") {
            options.all = true;
        } else if (arg == "--type" || arg.rfind("--type=", 0) == 0) {
            std::string value;
            if (arg == "--type") {
                // The value is the next argument, so there must be one; ++i then keeps the loop
                // from reading it again as a file name.
                if (i + 1 >= argc) return usageError("--type needs a value");
                value = argv[++i];
            } else {
                // Skips the 7 characters of "--type=", so "--type=setup" leaves "setup".
                value = arg.substr(7);
            }
            // Each --type replaces the one before it, so the last one counts.
            type = typeFromName(value);
            if (!type) return usageError("unknown type '" + value + "'");
        } else {
            return usageError("unknown option '" + arg + "'");
        }
    }
    if (files.empty()) return usageError("no file given");
    if (files.size() > 2) return usageError("at most two files");
    // Just the first name is consulted, and the type found holds for both files. A NEWFILE with a
    // different name, such as a backup copy, therefore needs no --type.
    if (!type) type = typeFromFileName(files[0]);
    if (!type) return usageError("cannot tell the type of '" + files[0] + "' from its name; give --type");

    // Files are read as the converter reads them; a file that cannot be read
    // is named on standard error by load(), not by the platform.
    const std::unique_ptr<zalvex::platform::Env> env = zalvex::platform::makeSystemEnv();
    FileReader reader(*env);
    options.files = &reader;
    Loaded first;
    if (files.size() == 2) {
        // Both versions keyed alike: by area number when the new version's
        // BBS (or else the old one's) finds boards so.
        std::string matchedBy;
        if (*type == FileType::Folders) matchedBy = "by board or path";
        if (*type == FileType::Messages) {
            std::string whyNew, whyOld;
            const bool byNew = messagesByAreaNumber(files[1], reader, whyNew);
            // The old file is asked just when the new one does not settle the matter. The result
            // goes into one flag that both loads share; keys made in two different ways could not
            // be paired.
            const bool byOld = !byNew && messagesByAreaNumber(files[0], reader, whyOld);
            options.byAreaNumber = byNew || byOld;
            // The reason shown belongs to the file that decided. When records are matched by
            // position it is the one given for the new file.
            matchedBy = byNew   ? "by area number (" + whyNew + ")"
                        : byOld ? "by area number (" + whyOld + " of the old file)"
                                : "by position (" + whyNew + ")";
        }
        // A first file that can't be read ends the run before the second is opened, and nothing is
        // compared.
        if (!load(*type, files[0], options, first)) return 2;
        Loaded second;
        if (!load(*type, files[1], options, second)) return 2;
        return showDifferences(first, second, json, matchedBy);
    }
    if (!load(*type, files[0], options, first)) return 2;
    if (json)
        printJson(fileJson(first));
    else
        printText(first);
    // A damaged file is printed in full before the exit code reports it.
    return first.dump.damage.empty() ? 0 : 2;
}
