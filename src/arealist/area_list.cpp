#include "arealist/area_list.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "support/permute.h"
#include "support/run_ended.h"
#include "support/text.h"
#include "support/text_file.h"

namespace zalvex::arealist {

namespace {

constexpr std::size_t kNameKeyMax = 50;
constexpr std::size_t kCommentKeyMax = 39;
constexpr std::size_t kPathKeyMax = 50;
constexpr std::size_t kLineMax = 255;
constexpr std::size_t kPieceMax = 128;        // header and footer pieces

std::string cut(std::string text, std::size_t max) {
    if (text.size() > max) text.resize(max);
    return text;
}

template <typename Key>
void sortByText(AreaList& list, Key key) {
    // Folded once, the keys compare byte for byte as compareNoCase does.
    std::vector<std::pair<std::string, std::size_t>> keys(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) keys[i] = {support::foldCase(list[i].*key), i};
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].second;
    keys.clear();
    keys.shrink_to_fit();
    support::applyOrder(list, std::move(order));
}

template <typename Key>
void sortByValue(AreaList& list, Key key) {
    std::stable_sort(list.begin(), list.end(),
                     [key](const AreaListEntry& a, const AreaListEntry& b) { return a.*key < b.*key; });
}

}  // namespace

AreaListEntry makeAreaListEntry(const tosser::AreaRecord& area, std::string line) {
    AreaListEntry entry;
    entry.boardKey = area.board();
    entry.groupKey = area.group();
    entry.nameKey = cut(area.name(), kNameKeyMax);
    entry.commentKey = cut(area.comment(), kCommentKeyMax);
    entry.pathKey = cut(area.path(), kPathKeyMax);
    entry.line = cut(std::move(line), kLineMax);
    return entry;
}

void sortAreaList(AreaList& list, std::uint16_t sortKey) {
    switch (sortKey) {
    case config::ByTitle: sortByText(list, &AreaListEntry::line); break;
    case config::ByName: sortByText(list, &AreaListEntry::nameKey); break;
    case config::ByComment: sortByText(list, &AreaListEntry::commentKey); break;
    case config::ByPath: sortByText(list, &AreaListEntry::pathKey); break;
    case config::ByBoard: sortByValue(list, &AreaListEntry::boardKey); break;
    case config::ByGroup: sortByValue(list, &AreaListEntry::groupKey); break;
    default: break;
    }
}

namespace {

// Message 2 when the list cannot be created or put in place, 6 when writing fails.
support::ReplacementFile::OnFailure listFailure(const std::string& outFile, support::Console& console) {
    return [&console, outFile](support::ReplacementFile::Step step, int error) {
        int message = step == support::ReplacementFile::Step::Write ? support::msg::ErrorWriting
                                                                    : support::msg::UnableToCreate;
        console.printFileError(message, error, outFile);
        support::endRun(255);
    };
}

// A list file that exists but may not be written (read-only, or locked by
// another program) is refused as creating it would be.
const std::string& checkWritable(const std::string& outFile, platform::Env& env, support::Console& console) {
    if (env.isNormalFile(outFile)) {
        auto probe = env.open(outFile, platform::Access::Write, platform::Share::DenyNone);
        if (!probe) {
            console.printFileError(support::msg::UnableToCreate, env.lastError(), outFile);
            support::endRun(255);
        }
        probe->close();
    }
    return outFile;
}

}  // namespace

ListFile::ListFile(const std::string& outFile, platform::Env& env, support::Console& console)
    : file_(env, checkWritable(outFile, env, console), listFailure(outFile, console)) {}

void copyTextFile(const std::string& name, ListFile& out, platform::Env& env, support::Console& console) {
    auto file = env.open(name, platform::Access::Read, platform::Share::DenyWrite);
    if (!file) {
        console.printFileError(support::msg::UnableToOpen, env.lastError(), name);
        support::endRun(255);
    }
    support::DosTextReader reader(std::move(file));
    while (auto piece = reader.readPiece(kPieceMax)) {
        if (!piece->empty() && piece->back() == '\n') piece->pop_back();
        out.writeLine(*piece);
    }
    if (reader.failed()) {
        console.printFileError(support::msg::ErrorReading, env.lastError(), name);
        support::endRun(255);
    }
    reader.close();
}

void writeAreaList(AreaList& list, config::Target& target, platform::Env& env, support::Console& console) {
    sortAreaList(list, target.sortKey);

    ListFile out(target.outFile, env, console);
    if (!target.firstLine.empty()) out.writeLine(target.firstLine);
    if (!target.headerFile.empty()) copyTextFile(target.headerFile, out, env, console);

    // Entries of each ORDER name in list order; the next one not yet written
    // is the first unwritten entry of that name in the list.
    struct Matches {
        std::vector<std::size_t> positions;
        std::size_t next = 0;
    };
    std::unordered_map<std::string, Matches> byName;
    for (const auto& name : target.orderList) byName.try_emplace(support::foldCase(name));
    if (!byName.empty()) {
        for (std::size_t k = 0; k < list.size(); ++k) {
            auto it = byName.find(support::foldCase(list[k].nameKey));
            if (it != byName.end()) it->second.positions.push_back(k);
        }
    }
    for (const auto& name : target.orderList) {
        Matches& m = byName.find(support::foldCase(name))->second;
        if (m.next == m.positions.size()) continue;
        AreaListEntry& entry = list[m.positions[m.next++]];
        out.writeLine(entry.line);
        entry.written = true;
        ++target.counters.written;
    }

    for (const auto& entry : list) {
        if (entry.written) continue;
        out.writeLine(entry.line);
        ++target.counters.written;
    }

    if (!target.footerFile.empty()) copyTextFile(target.footerFile, out, env, console);
    out.commit();

    list.clear();
    list.shrink_to_fit();
    target.orderList.clear();
}

}  // namespace zalvex::arealist
