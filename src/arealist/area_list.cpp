#include "arealist/area_list.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>

#include "support/permute.h"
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

using support::Status;
using support::StatusCode;

Status writeLine(support::ReplacementFile& out, std::string_view text) {
    if (Status s = out.write(text.data(), text.size()); !s) return s;
    return out.write("\r\n", 2);
}

// A list file that exists but may not be written (read-only, or locked by
// another program) is refused as creating it would be.
Status checkWritable(const std::string& outFile, platform::Env& env) {
    if (env.isNormalFile(outFile)) {
        auto probe = env.open(outFile, platform::Access::Write, platform::Share::DenyNone);
        if (!probe) return Status::fileError(StatusCode::CreateFailed, env.lastError(), outFile);
        probe->close();
    }
    return Status::ok();
}

// A failure of the list file itself: "Unable to create" unless writing failed.
Status listFailure(const Status& status, const std::string& outFile) {
    if (status.code() != StatusCode::WriteFailed && status.code() != StatusCode::CreateFailed &&
        status.code() != StatusCode::RenameFailed)
        return status;
    StatusCode code = status.code() == StatusCode::WriteFailed ? StatusCode::WriteFailed : StatusCode::CreateFailed;
    return Status::fileError(code, status.dosError(), outFile);
}

}  // namespace

Status copyTextFile(const std::string& name, support::ReplacementFile& out, platform::Env& env) {
    auto file = env.open(name, platform::Access::Read, platform::Share::DenyWrite);
    if (!file) return Status::fileError(StatusCode::OpenFailed, env.lastError(), name);
    support::DosTextReader reader(std::move(file));
    while (auto piece = reader.readPiece(kPieceMax)) {
        if (!piece->empty() && piece->back() == '\n') piece->pop_back();
        if (Status s = writeLine(out, *piece); !s) return s;
    }
    if (reader.failed()) return Status::fileError(StatusCode::ReadFailed, env.lastError(), name);
    reader.close();
    return Status::ok();
}

support::Result<support::PreparedWrite> writeAreaList(AreaList& list, const ListWriteOptions& options,
                                                      platform::Env& env) {
    sortAreaList(list, options.sortKey);

    if (Status s = checkWritable(options.outFile, env); !s) return s;
    auto file = std::make_unique<support::ReplacementFile>(env, options.outFile);
    support::ReplacementFile& out = *file;
    Status status = out.open();
    if (status && !options.firstLine.empty()) status = writeLine(out, options.firstLine);
    if (status && !options.headerFile.empty()) status = copyTextFile(options.headerFile, out, env);

    int written = 0;
    if (status && options.orderList != nullptr && !options.orderList->empty()) {
        // Entries of each ORDER name in list order; the next one not yet
        // written is the first unwritten entry of that name in the list.
        struct Matches {
            std::vector<std::size_t> positions;
            std::size_t next = 0;
        };
        std::unordered_map<std::string, Matches> byName;
        for (const auto& name : *options.orderList) byName.try_emplace(support::foldCase(name));
        for (std::size_t k = 0; k < list.size(); ++k) {
            auto it = byName.find(support::foldCase(list[k].nameKey));
            if (it != byName.end()) it->second.positions.push_back(k);
        }
        for (const auto& name : *options.orderList) {
            Matches& m = byName.find(support::foldCase(name))->second;
            if (m.next == m.positions.size()) continue;
            AreaListEntry& entry = list[m.positions[m.next++]];
            if (status = writeLine(out, entry.line); !status) break;
            entry.written = true;
            ++written;
        }
    }

    for (std::size_t k = 0; status && k < list.size(); ++k) {
        if (list[k].written) continue;
        status = writeLine(out, list[k].line);
        if (status) ++written;
    }

    if (status && !options.footerFile.empty()) status = copyTextFile(options.footerFile, out, env);
    if (status) status = out.finish();
    if (!status) return listFailure(status, options.outFile);

    list.clear();
    list.shrink_to_fit();
    support::PreparedWrite prepared;
    prepared.count = written;
    prepared.files.push_back({std::move(file), nullptr, StatusCode::CreateFailed, options.outFile});
    return prepared;
}

}  // namespace zalvex::arealist
