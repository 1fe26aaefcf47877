// The files of folders and message areas: FOLDER.FD, MESSAGES.RA and its
// index MESSAGES.RDX.
#include <algorithm>
#include <map>

#include "dump.h"
#include "frontdoor/folder_record.h"
#include "support/bytes.h"
#include "remoteaccess/message_area_file.h"
#include "remoteaccess/message_area_index.h"
#include "remoteaccess/message_area_record.h"

namespace zalvex::dump {

namespace {

using frontdoor::FolderRecord;
using remoteaccess::MessageAreaIndex;
using remoteaccess::MessageAreaRecord;

// Upper bound for area numbers in this file. checkRdx indexes no record past this position and
// reads no index word past it, and dumpRdx reports further words as damage, so the loops in both
// must keep the same limit.
constexpr std::size_t kMaxArea = remoteaccess::MessageAreaIndex::kMaxAreaNumber;

// The counts are the bytes left over and the size of a whole record: a rest of 10 with a record
// size of 100 gives "trailing partial record: 10 of 100 bytes".
std::string trailingPiece(std::size_t rest, std::size_t recordSize) {
    return "trailing partial record: " + std::to_string(rest) + " of " + std::to_string(recordSize) + " bytes";
}

struct FlagName {
    std::uint32_t mask;
    const char* name;
};

// Names of the set bits, then the bits without a name in hex.
std::vector<std::string> flagNames(std::uint32_t value, const std::vector<FlagName>& table, int digits,
                                   std::uint32_t* other = nullptr) {
    std::vector<std::string> names;
    std::uint32_t rest = value;
    for (const auto& f : table) {
        if (value & f.mask) names.push_back(f.name);
        // The mask is cleared whether or not its bit was set, so what stays in rest is the bits
        // that no table row covers. With a table of one row, mask 0x01 named "a", and a value of
        // 0x05, the result is "a" and "other 0x04" at two digits, and *other becomes 4.
        rest &= ~f.mask;
    }
    if (rest) names.push_back("other " + hex(rest, digits));
    if (other) *other = rest;
    return names;
}

// An empty list becomes "-" so that the field keeps its place in the text line.
std::string flagsText(const std::vector<std::string>& names) { return names.empty() ? "-" : joined(names, ","); }

// Drops the "other 0x.." entry that flagNames may append, as the JSON carries the raw value beside
// the names. This rests on the prefix "other ", so a table name must not begin with it.
Json namesJson(const std::vector<std::string>& names) {
    Json out = Json::array();
    for (const auto& n : names)
        if (n.rfind("other ", 0) != 0) out.push_back(n);
    return out;
}

std::vector<MessageAreaRecord> messageRecords(std::span<const std::uint8_t> bytes) {
    // The division rounds down, so a partial record at the end is left out and the copy below
    // stays inside bytes. dumpMessages works out the remainder itself and reports it.
    std::vector<MessageAreaRecord> records(bytes.size() / MessageAreaRecord::kSize);
    for (std::size_t i = 0; i < records.size(); ++i)
        std::copy_n(bytes.begin() + static_cast<long>(i * MessageAreaRecord::kSize), MessageAreaRecord::kSize,
                    records[i].bytes.begin());
    return records;
}

// MESSAGES.RDX against the records, by the program's own rules: the index
// the records make (MessageAreaIndex::add, as the program rebuilds it) is
// compared with the file word by word. Of two records holding one number
// the later is indexed, or, as for CONFIG.RA 2.00 to 2.0F, the one at the
// number's own position: both are taken as matching.
struct RdxCheck {
    std::map<std::size_t, std::string> entryProblems;  // by area number
    std::vector<std::string> problems;                 // every mismatch, in words
    std::vector<std::string> notes;                    // harmless: duplicates, spare zero words
};

// Works in two passes that find different faults. The first asks whether the record named by an
// index word holds that area number; the second asks whether each area of the rebuilt index is
// found through the file. One wrong word can therefore give two problems, one from each side.
RdxCheck checkRdx(const MessageAreaIndex& file, const std::vector<MessageAreaRecord>& records) {
    RdxCheck check;
    MessageAreaIndex expected;
    struct Shared {
        std::uint16_t earlier, later, number;
    };
    std::vector<Shared> shared;
    // Record numbers are positions counted from 1, as 0 in the index means no record. The limit
    // also keeps the position within what the rebuilt index can take.
    for (std::size_t i = 0; i < records.size() && i < kMaxArea; ++i) {
        const auto number = static_cast<std::uint16_t>(i + 1);
        // A result other than 0 is the record that held this area number before, which makes the
        // pair a duplicate. The pairs are kept and worded later, since the wording depends on what
        // the file's index says.
        if (std::uint16_t earlier = expected.add(number, records[i]))
            shared.push_back({earlier, number, records[i].areaNumber()});
    }
    // Numbers the file leads to the record at their own position, which holds them.
    auto atOwnPosition = [&file, &records](std::size_t n) {
        const std::uint16_t r = file.recordOf(static_cast<std::uint16_t>(n));
        // The order of the tests matters: r is compared with n and with the record count before
        // records[r - 1] is read. Example: records 2 and 5 both hold area 2, so the rebuilt index
        // names 5, but a file whose word for area 2 is 2 is accepted as well.
        return r == n && r <= records.size() && !records[r - 1].isFree() && records[r - 1].areaNumber() == n;
    };
    // Duplicates go to the notes and not to the problems, so they do not by themselves make the
    // index count as mismatched.
    for (const Shared& s : shared)
        check.notes.push_back("records " + std::to_string(s.earlier) + " and " + std::to_string(s.later) +
                              " both hold area number " + std::to_string(s.number) +
                              (atOwnPosition(s.number) ? "; the one at its position is indexed"
                                                       : "; the later is indexed"));
    // Entries naming a record that does not hold their number.
    const std::size_t fileAreas = std::min(file.areaCount(), kMaxArea);
    for (std::size_t n = 1; n <= fileAreas; ++n) {
        const std::uint16_t r = file.recordOf(static_cast<std::uint16_t>(n));
        // A zero word says that the area has no record. If a record does hold that number, the
        // second pass reports it as missing.
        if (r == 0) continue;
        std::string problem;
        // The range test must come first, as the two tests after it read records[r - 1]. It also
        // covers an empty MESSAGES.RA, where any nonzero word is out of range.
        if (r > records.size())
            problem = "record " + std::to_string(r) + " out of range (MESSAGES.RA has " +
                      std::to_string(records.size()) + " records)";
        else if (records[r - 1].isFree())
            problem = "record " + std::to_string(r) + " is free";
        else if (records[r - 1].areaNumber() != n)
            problem =
                "record " + std::to_string(r) + " holds area number " + std::to_string(records[r - 1].areaNumber());
        if (problem.empty()) continue;
        // Stored twice for two uses: by area number, so that dumpRdx can mark the very entry, and
        // as a sentence in the list that decides whether the index matches.
        check.entryProblems[n] = problem;
        check.problems.push_back("area " + std::to_string(n) + ": " + problem);
    }
    // Areas of the records the file does not lead to their record.
    for (std::size_t n = 1; n <= expected.areaCount(); ++n) {
        const std::uint16_t want = expected.recordOf(static_cast<std::uint16_t>(n));
        // n runs to the length of the rebuilt index, which can be greater than that of the file,
        // so recordOf has to accept a number past the last word. A result of 0 is worded as
        // missing.
        const std::uint16_t has = file.recordOf(static_cast<std::uint16_t>(n));
        if (want == 0 || has == want || atOwnPosition(n)) continue;
        check.problems.push_back("area " + std::to_string(n) + " of record " + std::to_string(want) + ": " +
                                 (has != 0 ? "the index names record " + std::to_string(has)
                                           : std::string("missing from the index")));
    }
    // Extra length alone is a note. A nonzero word in the extra part, up to kMaxArea, has already
    // been judged by the first pass.
    if (file.areaCount() > expected.areaCount())
        check.notes.push_back("the index holds " + std::to_string(file.areaCount()) + " words; rebuilt it would hold " +
                              std::to_string(expected.areaCount()));
    return check;
}

// Gives a bare name without the directory, which FileReader::findBeside then puts back:
// "C:\RA\MESSAGES.RA" with ".RDX" gives "MESSAGES.RDX".
std::string stemBeside(const std::string& path, const std::string& extension) {
    return stemName(path) + extension;
}

std::string securityText(const char* name, const MessageAreaRecord::Security& s) {
    std::string text = std::string(name) + " " + std::to_string(s.level);
    bool anyFlags = std::any_of(s.flags.begin(), s.flags.end(), [](auto b) { return b != 0; }) ||
                    std::any_of(s.notFlags.begin(), s.notFlags.end(), [](auto b) { return b != 0; });
    if (anyFlags) {
        auto bytesText = [](const std::array<std::uint8_t, 4>& b) {
            // The text takes 11 characters and the closing zero, which fits in 16.
            char buf[16];
            std::snprintf(buf, sizeof buf, "%02X.%02X.%02X.%02X", b[0], b[1], b[2], b[3]);
            return std::string(buf);
        };
        text += " (flags " + bytesText(s.flags) + " not " + bytesText(s.notFlags) + ")";
    }
    return text;
}

Json securityJson(const MessageAreaRecord::Security& s) {
    return Json {{"level", s.level}, {"flags", s.flags}, {"notFlags", s.notFlags}};
}

// Returns null for a value without a name. The caller then prints the number in the text line and
// puts null in the JSON beside the raw value, so an unknown type is still visible.
const char* areaTypeName(std::uint8_t t) {
    switch (t) {
    case MessageAreaRecord::kLocal: return "local";
    case MessageAreaRecord::kNetmail: return "netmail";
    case MessageAreaRecord::kEchomail: return "echomail";
    default: return nullptr;
    }
}

const char* msgKindsName(std::uint8_t k) {
    static const char* const kNames[] = {"private+public", "private", "public", "read-only", "no-replies"};
    // The bound is the number of entries in kNames and has to grow with it. As in areaTypeName,
    // null stands for a value without a name.
    return k < 5 ? kNames[k] : nullptr;
}

// The order of the rows is the order of the names in the output, since flagNames walks the table.
// Reordering or renaming a row changes the dumped text even when the file is the same.
const std::vector<FlagName> kFolderFlags = {
    {frontdoor::kRestricted, "restricted"}, {frontdoor::kEchoInfo, "echoinfo"}, {frontdoor::kExport, "export"},
    {frontdoor::kTranslate, "translate"},   {frontdoor::kPrivate, "private"},   {frontdoor::kReadOnly, "readonly"},
    {frontdoor::kBoardFolder, "board"},     {frontdoor::kLocalFolder, "local"}, {frontdoor::kEchoFolder, "echo"},
};

const std::vector<FlagName> kMsgAttributes = {
    {MessageAreaRecord::kEchoInfo, "echoinfo"},       {MessageAreaRecord::kCombined, "combined"},
    {MessageAreaRecord::kFileAttach, "fileattach"},   {MessageAreaRecord::kAlias, "alias"},
    {MessageAreaRecord::kSoftCr, "softcr"},           {MessageAreaRecord::kForceHandle, "forcehandle"},
    {MessageAreaRecord::kAllowDelete, "allowdelete"}, {MessageAreaRecord::kJam, "jam"},
};

// A table of its own because these masks belong to the second attribute byte, where the same bit
// has another meaning than in kMsgAttributes.
const std::vector<FlagName> kMsgAttributes2 = {{MessageAreaRecord::kAllGroups, "allgroups"}};

// Keys that occur more than once in a file: the second is "KEY #2", and so
// on, so that the n-th of one version meets the n-th of the other.
struct UniqueKeys {
    // The counts last as long as the object, so one object must serve a whole file, and be called
    // in record order, for the numbering to hold.
    std::map<std::string, int> seen;
    std::string operator()(const std::string& key) {
        // The first use makes the count 1 and returns the key unchanged. Three records of area 5
        // get "area 5", "area 5 #2" and "area 5 #3".
        const int n = ++seen[key];
        return n == 1 ? key : key + " #" + std::to_string(n);
    }
};

// A folder is the mailer's folder of a board, or of a directory, wherever it
// stands: its board, or its path as DOS compares paths (case and '/' aside).
std::string folderKey(const FolderRecord& r) {
    // The words "board " and "path " keep the two kinds of key apart. A path such as c:/mail/net
    // becomes C:\MAIL\NET; only the letters a to z are raised, and bytes above 0x7F stay as they
    // are.
    if (r.isBoardFolder()) return "board " + std::to_string(r.board());
    std::string path = r.path();
    for (char& c : path) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
        if (c == '/') c = '\\';
    }
    return "path " + textShown(path);
}

}  // namespace

// Decides whether a record is known by its area number (true) or by its position (false). The
// revision in CONFIG.RA settles it when it can be read; the presence of the index is the second
// choice. Each return sets why to the ground for the answer.
bool messagesByAreaNumber(const std::string& path, FileReader& files, std::string& why) {
    if (auto config = files.findBeside(path, "CONFIG.RA")) {
        std::string error;
        // A CONFIG.RA that cannot be read or holds fewer than two bytes does not end the search:
        // control goes on to the index, and the read error is dropped.
        if (auto bytes = files.read(*config, error); bytes && bytes->size() >= 2) {
            const std::uint16_t revision = support::u16At(bytes->data(), 0);
            why = "CONFIG.RA revision " + hex(revision, 4);
            // This answer stands even if an index lies beside the file, so an older revision gives
            // false although MESSAGES.RDX is there.
            return revision >= remoteaccess::kNumberedRevision;
        }
    }
    if (files.findBeside(path, stemName(path) + ".RDX")) {
        why = "MESSAGES.RDX beside it";
        return true;
    }
    why = "no CONFIG.RA or MESSAGES.RDX beside it";
    return false;
}

// Each whole record yields a text line, an item to compare and a JSON object through
// FileDump::addRecord. The item's key comes from what the folder is, its label from where it
// stands, so a folder that has merely moved keeps its key.
FileDump dumpFolders(const std::string& path, std::span<const std::uint8_t> bytes) {
    FileDump d;
    d.type = FileType::Folders;
    d.path = path;
    std::size_t count = bytes.size() / FolderRecord::kSize;
    std::size_t rest = bytes.size() % FolderRecord::kSize;
    if (rest) d.damage.push_back(trailingPiece(rest, FolderRecord::kSize) + " (the program drops it)");
    d.doc["recordCount"] = count;
    d.doc["records"] = Json::array();

    UniqueKeys unique;
    for (std::size_t i = 0; i < count; ++i) {
        FolderRecord r;
        std::copy_n(bytes.begin() + static_cast<long>(i * FolderRecord::kSize), FolderRecord::kSize, r.bytes.begin());
        std::uint32_t other = 0;
        auto names = flagNames(r.folderFlags(), kFolderFlags, 8, &other);
        std::size_t number = i + 1;
        std::string text = "#" + std::to_string(number) + " ";
        // The line shows the board or the path, whichever identifies the folder, while the JSON
        // below holds both fields whatever the kind.
        text += r.isBoardFolder() ? "board " + std::to_string(r.board()) : "path " + textShown(r.path());
        text += " title " + textShown(r.title()) + " flags " + flagsText(names) + " origin " +
                std::to_string(r.originIndex()) + " aka " + std::to_string(r.akaIndex()) + " preset " +
                hex(r.presetWord(), 8) + "/" + hex(r.presetMask(), 8);
        Json value {{"number", number},
                    {"title", jsonText(r.title())},
                    {"boardFolder", r.isBoardFolder()},
                    {"board", r.board()},
                    {"path", jsonText(r.path())},
                    {"flags", {{"raw", r.folderFlags()}, {"names", namesJson(names)}, {"otherBits", other}}},
                    {"originIndex", r.originIndex()},
                    {"akaIndex", r.akaIndex()},
                    {"presetWord", r.presetWord()},
                    {"presetMask", r.presetMask()}};
        // unique is called once for each record. A second call for the same record would count it
        // as a duplicate and change its key.
        d.addRecord(unique(folderKey(r)), "#" + std::to_string(number), text, value);
    }
    return d;
}

FileDump dumpMessages(const std::string& path, std::span<const std::uint8_t> bytes, const Options& options) {
    FileDump d;
    d.type = FileType::Messages;
    d.path = path;
    auto records = messageRecords(bytes);
    std::size_t rest = bytes.size() % MessageAreaRecord::kSize;
    if (rest) d.damage.push_back(trailingPiece(rest, MessageAreaRecord::kSize));
    d.doc["recordCount"] = records.size();
    d.doc["trailingBytes"] = rest;
    d.doc["records"] = Json::array();

    // From RemoteAccess 2.10 on a record is its area wherever it stands, and
    // a free record is nobody's; before, a record is its position.
    std::string why;
    // A choice given in the options wins, and the neighbouring files are then not consulted for
    // it. Otherwise options.files must point to a reader, which the index check further down needs
    // in any case.
    const bool byNumber = options.byAreaNumber ? *options.byAreaNumber
                                               : messagesByAreaNumber(path, *options.files, why);
    UniqueKeys unique;
    // Counts through unique, so it may be called once per record only. Free records and area
    // number 0 fall back to the position; "#3" and "area 3" cannot be confused.
    auto keyOf = [&](const MessageAreaRecord& r, std::size_t number) {
        if (byNumber && !r.isFree() && r.areaNumber() != 0) return unique("area " + std::to_string(r.areaNumber()));
        return "#" + std::to_string(number);
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        std::size_t number = i + 1;
        std::string text = "#" + std::to_string(number) + " area " + std::to_string(r.areaNumber());
        Json value {{"number", number}, {"areaNumber", r.areaNumber()}, {"free", r.isFree()}};
        if (r.isFree()) {
            d.addRecord(keyOf(r, number), "#" + std::to_string(number), text + " free", value);
            // addRecord has just pushed exactly one item, and this takes it off again. The text
            // line and the JSON record stay, so the free record is shown but not compared. The key
            // it got was a position and left unique untouched.
            if (byNumber) d.items.pop_back();  // a free record is no area to compare
            continue;
        }
        const char* type = areaTypeName(r.areaType());
        const char* kinds = msgKindsName(r.msgKinds());
        auto attributes = flagNames(r.msgAttributes(), kMsgAttributes, 2);
        std::uint32_t other2 = 0;
        auto attributes2 = flagNames(r.msgAttributes2(), kMsgAttributes2, 2, &other2);
        // Joins the names of both attribute bytes for the text line. From here on the list is no
        // longer that of the first byte alone, which is why the JSON below calls flagNames again.
        attributes.insert(attributes.end(), attributes2.begin(), attributes2.end());

        text += " " + textShown(r.name()) + " " + (type ? type : "type " + std::to_string(r.areaType())) + " kinds " +
                (kinds ? kinds : std::to_string(r.msgKinds())) + " attrs " + flagsText(attributes) + " days " +
                std::to_string(r.dayLimit()) + "/" + std::to_string(r.secondDayLimit()) + " msgs " +
                std::to_string(r.msgLimit()) + " " + securityText("read", r.read()) + " " +
                securityText("write", r.write()) + " " + securityText("sysop", r.sysop()) + " origin " +
                textShown(r.originLine()) + " aka " + std::to_string(r.akaIndex()) + " age " + std::to_string(r.age()) +
                " group " + std::to_string(r.group()) + " alt " + std::to_string(r.altGroup(0)) + "," +
                std::to_string(r.altGroup(1)) + "," + std::to_string(r.altGroup(2));
        // Bit 7 marks a JAM area of a 2.x BBS, whose base path follows the age.
        const bool jam = r.isJam();
        if (jam) text += " jam " + textShown(r.jamPath());

        value["name"] = jsonText(r.name());
        value["areaType"] = r.areaType();
        // The raw number stands in areaType beside this name, so null here loses nothing; kinds
        // and msgKinds work the same way.
        value["type"] = type ? Json(type) : Json(nullptr);
        value["msgKinds"] = r.msgKinds();
        value["kinds"] = kinds ? Json(kinds) : Json(nullptr);
        value["msgAttributes"] = {{"raw", r.msgAttributes()},
                                  {"names", namesJson(flagNames(r.msgAttributes(), kMsgAttributes, 2))}};
        value["msgAttributes2"] = {{"raw", r.msgAttributes2()},
                                   {"allGroups", (r.msgAttributes2() & MessageAreaRecord::kAllGroups) != 0},
                                   {"otherBits", other2}};
        value["dayLimit"] = r.dayLimit();
        value["secondDayLimit"] = r.secondDayLimit();
        value["msgLimit"] = r.msgLimit();
        value["read"] = securityJson(r.read());
        value["write"] = securityJson(r.write());
        value["sysop"] = securityJson(r.sysop());
        value["originLine"] = jsonText(r.originLine());
        value["akaIndex"] = r.akaIndex();
        value["age"] = r.age();
        value["group"] = r.group();
        value["altGroups"] = {r.altGroup(0), r.altGroup(1), r.altGroup(2)};
        value["jam"] = jam;
        value["jamPath"] = jam ? Json(jsonText(r.jamPath())) : Json(nullptr);
        d.addRecord(keyOf(r, number), "#" + std::to_string(number), text, value);
    }
    if (rest)
        d.lines.push_back("trailing " + std::to_string(rest) + " bytes after record " + std::to_string(records.size()));

    // The index beside it, when there is one.
    std::string rdxName = stemBeside(path, ".RDX");
    // With no index beside the file the "rdx" key is left out altogether, which differs from an
    // index that was found but could not be read.
    if (auto rdxPath = options.files->findBeside(path, rdxName)) {
        std::string error;
        auto rdxBytes = options.files->read(*rdxPath, error);
        Json rdx {{"path", *rdxPath}};
        if (!rdxBytes) {
            d.lines.push_back("index " + rdxName + " cannot be read: " + error);
            // Null, not false: no comparison took place.
            rdx["matches"] = nullptr;
            rdx["problems"] = Json::array({"cannot be read: " + error});
        } else {
            auto check = checkRdx(MessageAreaIndex {*rdxBytes}, records);
            // Must come before the line that says whether the index matches, since an odd length
            // counts as a problem there.
            if (rdxBytes->size() % 2) check.problems.push_back("odd length: a trailing byte");
            d.lines.push_back("index " + rdxName + (check.problems.empty() ? " matches" : " does not match:"));
            for (const auto& p : check.problems) d.lines.push_back("  " + p);
            for (const auto& n : check.notes) d.notes.push_back(n);
            rdx["matches"] = check.problems.empty();
            rdx["problems"] = check.problems;
        }
        d.doc["rdx"] = rdx;
    }
    return d;
}

// The counterpart of the index check in dumpMessages, seen from the index: one record for each
// nonzero word, checked against the message file beside it if that can be read. Without it the
// words are still listed, with a note that they were not checked.
FileDump dumpRdx(const std::string& path, std::span<const std::uint8_t> bytes, const Options& options) {
    FileDump d;
    d.type = FileType::Rdx;
    d.path = path;
    const MessageAreaIndex index {std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
    if (bytes.size() % 2)
        d.damage.push_back("odd length: a trailing byte after " + std::to_string(index.areaCount()) + " words");
    if (index.areaCount() > kMaxArea)
        d.damage.push_back(std::to_string(index.areaCount() - kMaxArea) + " words past area number " +
                           std::to_string(kMaxArea));
    d.doc["areaCount"] = index.areaCount();

    std::string raName = stemBeside(path, ".RA");
    auto raPath = options.files->findBeside(path, raName);
    std::vector<MessageAreaRecord> records;
    // Kept apart from records being empty: a MESSAGES.RA without records is still checked, and
    // then each nonzero word is out of range.
    bool checked = false;
    if (raPath) {
        std::string error;
        if (auto raBytes = options.files->read(*raPath, error)) {
            records = messageRecords(*raBytes);
            checked = true;
        } else {
            d.notes.push_back(*raPath + ": " + error + "; entries not checked");
        }
    } else {
        d.notes.push_back("no " + raName + " beside it; entries not checked");
    }
    d.doc["messages"] = checked ? Json(*raPath) : Json(nullptr);
    RdxCheck check;
    if (checked) check = checkRdx(index, records);

    d.doc["records"] = Json::array();
    for (std::size_t n = 1; n <= std::min(index.areaCount(), kMaxArea); ++n) {
        const std::uint16_t r = index.recordOf(static_cast<std::uint16_t>(n));
        // Unused areas are skipped, so the list can be shorter than areaCount.
        if (r == 0) continue;
        std::string text = "area " + std::to_string(n) + " -> record " + std::to_string(r);
        Json value {{"area", n}, {"record", r}};
        if (checked) {
            if (auto it = check.entryProblems.find(n); it != check.entryProblems.end()) {
                text += " MISMATCH: " + it->second;
                value["problem"] = it->second;
            } else {
                // records[r - 1] is within bounds because checkRdx walked the same range of areas
                // and left a problem for any r past the last record, which takes the other branch.
                text += " " + textShown(records[r - 1].name());
                value["name"] = jsonText(records[r - 1].name());
            }
        }
        d.addRecord("area " + std::to_string(n), text, value);
    }
    if (checked) {
        d.lines.push_back(check.problems.empty() ? "matches " + raName
                                                 : "does not match " + raName + " (" +
                                                       std::to_string(check.problems.size()) + " problems)");
        // Here the mismatches count as damage of the dumped file, whereas dumpMessages lists them
        // as plain lines, its own file being the message file.
        for (const auto& p : check.problems) d.damage.push_back("index does not match " + raName + ": " + p);
        for (const auto& n : check.notes) d.notes.push_back(n);
        d.doc["matches"] = check.problems.empty();
        d.doc["problems"] = check.problems;
    } else {
        d.doc["matches"] = nullptr;
    }
    return d;
}

}  // namespace zalvex::dump
