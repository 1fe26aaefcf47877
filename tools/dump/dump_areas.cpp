// The area database: AREAFILE.FD through its index, and AREAFILE.FDX alone.
#include <algorithm>
#include <map>
#include <set>

#include "dump.h"
#include "index_walk.h"
#include "tosser/area_database.h"
#include "tosser/dbx_index.h"

namespace zalvex::dump {

namespace {

using tosser::AreaRecord;

// Limits of the tables these fields index.
constexpr int kOriginLines = 20;
// Valid indexes run from 0 to 10; areaView marks 11 and above as out of range.
constexpr int kAkas = 11;

// Up to three keys are listed in full, of more only the first and the last with "..." between
// them.
std::string keysText(const std::vector<IndexKeyInfo>& entries) {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries.size() > 3 && i == 1) {
            parts.push_back("...");
            // The loop's own increment follows, so the next turn is at the last entry. With 5
            // entries i goes from 1 to 3 and then to 4.
            i = entries.size() - 2;
            continue;
        }
        parts.push_back(textShown(entries[i].key));
    }
    return joined(parts, " ");
}

int fillPercent(int used) {
    // Adding half the divisor rounds to the nearest percent instead of down. With a limit of 1014,
    // 513 bytes give (51300 + 507) / 1014 = 51, where plain division would give 50.
    return static_cast<int>((used * 100 + static_cast<int>(tosser::kDbxMaxUsed) / 2) /
                            static_cast<int>(tosser::kDbxMaxUsed));
}

struct AreaView {
    std::string text;
    Json value;
};

// Two versions of an area are compared by content: where the record lies in
// the file is no difference.
void addArea(FileDump& d, const std::string& key, const AreaView& view) {
    d.addRecord(key, view.text, view.value);
    // Only the item's copy loses the offset; the element in doc["records"] keeps it. This relies
    // on addRecord having just appended the item, so the two calls must stay together.
    d.items.back().value.erase("offset");
}

// Builds the text line and the JSON value of one record side by side. The text marks what is out
// of range, while the JSON gives the numbers as they are. showIndexed is for listings where
// records outside the index can turn up: without it the text does not mention the index, though
// the JSON still holds the flag.
AreaView areaView(const AreaRecord& r, std::int32_t offset, bool indexed, bool showIndexed) {
    std::vector<std::string> flagNames;
    if (r.flags() & AreaRecord::kPassthru) flagNames.push_back("passthru");
    if (r.flags() & AreaRecord::kDeleted) flagNames.push_back("deleted");
    // What remains after the two known flags is shown in hex, so that no set bit goes unseen.
    std::uint8_t otherFlags = r.flags() & static_cast<std::uint8_t>(~(AreaRecord::kPassthru | AreaRecord::kDeleted));
    if (otherFlags) flagNames.push_back("other " + hex(otherFlags, 2));

    std::vector<std::string> links;
    Json linkJson = Json::array();
    for (int i = 0; i < AreaRecord::kLinks; ++i) {
        auto a = r.link(i);
        // An empty slot is skipped and does not end the list, so links after a gap are still
        // shown.
        if (a.empty()) continue;
        links.push_back(addressText(a));
        linkJson.push_back(addressText(a));
    }

    std::uint8_t group = r.group();
    bool groupOk = group >= 'A' && group <= 'Z';
    std::string groupText = groupOk ? std::string(1, static_cast<char>(group)) : hex(group, 2) + " (not A-Z)";
    std::string akaText = std::to_string(r.akaIndex());
    if (r.akaIndex() >= kAkas) akaText += " (out of range)";
    if (r.aka() > 0x0F) akaText += " (raw " + hex(r.aka(), 4) + ")";
    std::string originText = std::to_string(r.origin());
    if (r.origin() >= kOriginLines) originText += " (out of range)";

    std::string text = "@" + std::to_string(offset) + " " + textShown(r.name()) + " flags " +
                       (flagNames.empty() ? "-" : joined(flagNames, ",")) + " board " + std::to_string(r.board()) +
                       " group " + groupText + " aka " + akaText + " origin " + originText + " maxMsgs " +
                       std::to_string(r.maxMsgs()) + " maxDays " + std::to_string(r.maxDays()) + " links " +
                       std::to_string(links.size());
    if (!links.empty()) text += " [" + joined(links, " ") + "]";
    // Links can be found here although hasLinks() says there are none. The remark keeps a reader
    // from taking the listed addresses for active ones.
    if (!links.empty() && !r.hasLinks()) text += " (first entry empty: no links for the program)";
    text += " path " + textShown(r.path()) + " comment " + textShown(r.comment());
    // nextFree is given only for deleted records, here and in the JSON.
    if (r.flags() & AreaRecord::kDeleted) text += " nextFree " + std::to_string(r.nextFree());
    if (showIndexed && !indexed) text += " (not indexed)";

    Json value {{"offset", offset},
                {"name", jsonText(r.name())},
                {"indexed", indexed},
                {"flags",
                 {{"raw", r.flags()},
                  {"passthru", (r.flags() & AreaRecord::kPassthru) != 0},
                  {"deleted", (r.flags() & AreaRecord::kDeleted) != 0}}},
                {"board", r.board()},
                {"group", jsonText(std::string(1, static_cast<char>(group)))},
                {"aka", r.akaIndex()},
                {"akaRaw", r.aka()},
                {"origin", r.origin()},
                {"maxMsgs", r.maxMsgs()},
                {"maxDays", r.maxDays()},
                {"hasLinks", r.hasLinks()},
                {"links", linkJson},
                {"path", jsonText(r.path())},
                {"comment", jsonText(r.comment())}};
    if (r.flags() & AreaRecord::kDeleted) value["nextFree"] = r.nextFree();
    return {text, value};
}

bool recordAt(std::span<const std::uint8_t> data, std::int32_t offset, AreaRecord& out) {
    // The sign is tested before the cast. An offset of -4 would become a huge unsigned number, and
    // adding the record size would wrap it round to kSize - 4, which passes the size test. A
    // record ending exactly at the end of the data is accepted; on false, out is left as it was.
    if (offset < 0 || static_cast<std::size_t>(offset) + AreaRecord::kSize > data.size()) return false;
    std::copy_n(data.begin() + offset, AreaRecord::kSize, out.bytes.begin());
    return true;
}

}  // namespace

// Turns the result of walkIndex into the three views: a header, one entry per block and the
// totals, each as a text line, as JSON and as an item to compare. Items of blocks are keyed by
// offset, so a block that lies elsewhere in the other version is a different unit.
FileDump dumpIndex(const std::string& path, std::span<const std::uint8_t> bytes) {
    FileDump d;
    d.type = FileType::Index;
    d.path = path;
    IndexWalk w = walkIndex(bytes);
    d.damage = w.damage;
    d.notes = w.notes;
    // Without a header there is nothing to show, and only the damage and notes go back.
    if (!w.headerRead) return d;

    std::vector<std::string> freeText;
    Json freeJson = Json::array();
    for (auto f : w.freeList) {
        freeText.push_back(std::to_string(f));
        freeJson.push_back(f);
    }
    Json header {{"levels", w.levelsField}, {"freeListHead", w.freeListHead}, {"freeList", freeJson}};
    d.doc["levels"] = w.levelsField;
    d.doc["freeListHead"] = w.freeListHead;
    d.doc["freeList"] = freeJson;
    std::string headerText =
        "header levels " + std::to_string(w.levelsField) + " freeList " + std::to_string(w.freeListHead);
    if (!freeText.empty()) headerText += " [" + joined(freeText, " ") + "]";
    d.lines.push_back(headerText);
    d.items.push_back(Item {"header", headerText, header});

    d.doc["blocks"] = Json::array();
    long usedTotal = 0;
    for (const auto& b : w.blocks) {
        Json keys = Json::array();
        for (const auto& e : b.entries)
            keys.push_back(Json {{"key", jsonText(e.key)}, {"recordOffset", e.recordOffset}, {"child", e.child}});
        Json value {{"offset", b.offset},
                    {"level", b.level},
                    {"used", b.used},
                    {"fill", fillPercent(b.used)},
                    {"selfOffset", b.selfOffset},
                    {"firstChild", b.firstChild},
                    {"entries", b.entries.size()},
                    {"keys", keys}};
        std::string text = "block " + std::to_string(b.offset) + " level " + std::to_string(b.level) + " used " +
                           std::to_string(b.used) + " (" + std::to_string(fillPercent(b.used)) + "%) firstChild " +
                           std::to_string(b.firstChild) + " entries " + std::to_string(b.entries.size());
        if (!b.entries.empty()) text += " keys " + keysText(b.entries);
        d.lines.push_back(text);
        d.items.push_back(Item {"block " + std::to_string(b.offset), text, value});
        d.doc["blocks"].push_back(value);
        usedTotal += b.used;
    }
    // The average is taken over the bytes and cut to a whole number before it becomes a
    // percentage: blocks of 100 and 301 bytes average 200. A walk without blocks gives 0 and
    // avoids the division by zero.
    int fill = w.blocks.empty() ? 0 : fillPercent(static_cast<int>(usedTotal / static_cast<long>(w.blocks.size())));
    Json totals {{"blocks", w.blocks.size()},       {"keys", w.keys.size()},   {"levels", w.depth}, {"fill", fill},
                 {"freeBlocks", w.freeList.size()}, {"unreached", w.unreached}};
    std::string totalText = "totals " + std::to_string(w.blocks.size()) + " blocks " + std::to_string(w.keys.size()) +
                            " keys " + std::to_string(w.depth) + " levels fill " + std::to_string(fill) + "% free " +
                            std::to_string(w.freeList.size()) + " unreached " + std::to_string(w.unreached);
    d.lines.push_back(totalText);
    d.items.push_back(Item {"totals", totalText, totals});
    d.doc["totals"] = totals;
    return d;
}

// Lists the records in the order of the index, or in file order when asked to or when the index
// cannot be read. The caller must set options.files, whose default is null, because the index is
// looked up through it.
FileDump dumpAreas(const std::string& path, std::span<const std::uint8_t> data, const Options& options) {
    FileDump d;
    d.type = FileType::Areas;
    d.path = path;

    const std::size_t size = data.size();
    const std::size_t header = tosser::kDataFirstRecord;
    // Only whole records count. The size test comes first because the subtraction is unsigned and
    // would wrap round for a file shorter than its header.
    std::size_t count = size > header ? (size - header) / AreaRecord::kSize : 0;
    if (size < header)
        d.damage.push_back("short file: " + std::to_string(size) + " bytes, no free-list head");
    else if ((size - header) % AreaRecord::kSize != 0)
        d.damage.push_back("short file: the last record has " + std::to_string((size - header) % AreaRecord::kSize) +
                           " of " + std::to_string(AreaRecord::kSize) + " bytes");
    // The head of the free list is the first field of the file; -1 stands in when the file is too
    // short to hold it.
    std::int32_t firstFree = size >= header ? support::s32At(data.data(), 0) : -1;
    d.doc["firstFree"] = firstFree;
    d.doc["recordCount"] = count;

    // The index beside the data file: its name with an X appended.
    std::string indexFile = baseName(path) + "X";
    auto indexPath = options.files->findBeside(path, indexFile);
    std::set<std::int32_t> indexedOffsets;
    std::vector<IndexKeyInfo> keys;
    bool haveIndex = false;
    if (!indexPath) {
        d.damage.push_back("index " + indexFile + " not found beside the data file; records shown in file order");
    } else {
        std::string error;
        auto indexBytes = options.files->read(*indexPath, error);
        if (!indexBytes) {
            d.damage.push_back("index " + *indexPath + ": " + error + "; records shown in file order");
        } else {
            IndexWalk w = walkIndex(*indexBytes);
            for (const auto& m : w.damage) d.damage.push_back(indexFile + ": " + m);
            for (const auto& m : w.notes) d.notes.push_back(indexFile + ": " + m);
            keys = w.keys;
            for (const auto& k : keys) indexedOffsets.insert(k.recordOffset);
            // Set even when the walk found damage. The keys it did reach still give the order, and
            // the damage is reported with the name of the index in front.
            haveIndex = true;
        }
    }
    // The path is given whenever the index was found, even if it could not be read; "order" tells
    // whether it was used.
    d.doc["index"] = indexPath ? Json(*indexPath) : Json(nullptr);
    bool fileOrder = options.all || !haveIndex;
    d.doc["order"] = fileOrder ? "file" : "index";
    d.doc["records"] = Json::array();

    std::map<std::string, int> seen;
    // Items of one key count as the same unit, so keys must not repeat within a dump. A name that
    // comes three times gives NAME, NAME #2 and NAME #3.
    auto uniqueKey = [&](const std::string& key) {
        int n = ++seen[key];
        return n == 1 ? key : key + " #" + std::to_string(n);
    };

    if (fileOrder) {
        for (std::size_t i = 0; i < count; ++i) {
            auto offset = static_cast<std::int32_t>(header + i * AreaRecord::kSize);
            AreaRecord r;
            // The result needs no check: i is below count, so the whole record lies within the
            // data.
            recordAt(data, offset, r);
            bool indexed = indexedOffsets.count(offset) != 0;
            auto view = areaView(r, offset, indexed, haveIndex);
            // A record outside the index is keyed by its offset. Under its name, a deleted record
            // that comes first in the file could take the plain key from the live one of the same
            // name. Without an index there is no telling them apart, and all go by name.
            addArea(d, indexed || !haveIndex ? uniqueKey(r.name()) : "@" + std::to_string(offset), view);
        }
        return d;
    }

    std::size_t unindexed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        auto offset = static_cast<std::int32_t>(header + i * AreaRecord::kSize);
        AreaRecord r;
        recordAt(data, offset, r);
        // Index order leaves these records out, so they are at least counted. Deleted ones are
        // expected to be missing from the index and do not count.
        if (!indexedOffsets.count(offset) && !(r.flags() & AreaRecord::kDeleted)) ++unindexed;
    }
    if (unindexed > 0)
        d.notes.push_back(std::to_string(unindexed) + " records neither indexed nor deleted (--all shows them)");

    for (const auto& k : keys) {
        AreaRecord r;
        if (!recordAt(data, k.recordOffset, r)) {
            d.damage.push_back("key " + textShown(k.key) + ": record offset " + std::to_string(k.recordOffset) +
                               " beyond the end of the data file");
            // A key without a record still gets its line and its item, marked as missing, so that
            // it shows up when two versions are compared.
            Json value {{"offset", k.recordOffset}, {"name", jsonText(k.key)}, {"indexed", true}, {"missing", true}};
            d.addRecord(
                uniqueKey(k.key),
                "@" + std::to_string(k.recordOffset) + " " + textShown(k.key) + " (record beyond the end of the file)",
                value);
            continue;
        }
        // Negative offsets were turned away by recordAt above, and the first test stops those
        // inside the header before the unsigned subtraction could wrap. It is only a note, as the
        // bytes at that place can still be shown.
        if (k.recordOffset < static_cast<std::int32_t>(header) ||
            (static_cast<std::size_t>(k.recordOffset) - header) % AreaRecord::kSize != 0)
            d.notes.push_back("key " + textShown(k.key) + ": record offset " + std::to_string(k.recordOffset) +
                              " is not on a record boundary");
        if (r.name() != k.key)
            d.damage.push_back("key " + textShown(k.key) + " leads to a record named " + textShown(r.name()));
        auto view = areaView(r, k.recordOffset, true, false);
        // The key of the index is used, not the name in the record, which may differ.
        addArea(d, uniqueKey(k.key), view);
    }
    return d;
}

}  // namespace zalvex::dump
