#include "arealist/area_list.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "support/key_order.h"
#include "support/order_placement.h"
#include "support/permute.h"
#include "support/text.h"
#include "support/text_file.h"

namespace zalvex::arealist {

void AreaList::add(const EntryKeys& keys) {
    entries_.push_back({keys.row, 0, keys.nameLength, keys.commentLength, keys.pathLength, 0});
}

void AreaList::setLine(AreaListEntry& e, std::string_view line) {
    if (line.size() > kListLineWidth) line = line.substr(0, kListLineWidth);
    e.lineLength = static_cast<std::uint8_t>(line.size());
    e.lineAt = lines_.append(line);
}

void AreaList::clear() {
    std::vector<AreaListEntry>().swap(entries_);
    lines_.clear();
}

void sortAreaList(AreaList& list, const AreaKeys& keys, std::uint16_t sortKey) {
    auto& entries = list.entries();
    if (entries.size() < 2) return;
    const std::size_t n = entries.size();
    support::ItemOrder order;
    switch (sortKey) {
    case config::ByTitle:
        order = support::orderByText(n, [&](std::size_t i) { return list.line(entries[i]); });
        break;
    case config::ByName:
        order = support::orderByText(
            n, [&](std::size_t i) { return keys.name(entries[i].row, entries[i].nameLength); });
        break;
    case config::ByComment:
        order = support::orderByText(
            n, [&](std::size_t i) { return keys.comment(entries[i].row, entries[i].commentLength); });
        break;
    case config::ByPath:
        order = support::orderByText(
            n, [&](std::size_t i) { return keys.path(entries[i].row, entries[i].pathLength); });
        break;
    case config::ByBoard:
        order = support::orderByByte(n, [&](std::size_t i) { return keys.board(entries[i].row); });
        break;
    case config::ByGroup:
        order = support::orderByByte(n, [&](std::size_t i) { return keys.group(entries[i].row); });
        break;
    default: return;
    }
    support::applyOrder(entries, std::move(order));
}

namespace {

using support::Status;
using support::StatusCode;

constexpr std::size_t kPieceMax = 128;  // header and footer pieces

Status writeLine(support::ReplacementFile& out, std::string_view text) {
    if (Status s = out.write(text.data(), text.size()); !s) return s;
    return out.write("\r\n", 2);
}

// Appends a DOS text file to the list, in pieces of at most 128 characters,
// each ending in CR LF. OpenFailed or ReadFailed naming the file, or the
// list's WriteFailed.
Status copyTextFile(const std::string& name, support::ReplacementFile& out, platform::Env& env) {
    auto file = env.open(name, platform::Access::Read, platform::Share::DenyWrite);
    if (!file) return file.status().as(StatusCode::OpenFailed, name);
    support::DosTextReader reader(std::move(*file));
    while (auto piece = reader.readPiece(kPieceMax)) {
        if (!piece->empty() && piece->back() == '\n') piece->pop_back();
        if (Status s = writeLine(out, *piece); !s) return s;
    }
    if (reader.failed()) return reader.failure().as(StatusCode::ReadFailed, name);
    (void)reader.close();
    return Status::ok();
}

// A list file that exists but may not be written (read-only, or locked by
// another program) is refused as creating it would be.
Status checkWritable(const std::string& outFile, platform::Env& env) {
    if (env.isNormalFile(outFile)) {
        auto probe = env.open(outFile, platform::Access::Write, platform::Share::DenyNone);
        if (!probe) return probe.status().as(StatusCode::CreateFailed, outFile);
        (void)(*probe)->close();
    }
    return Status::ok();
}

// Area lines gathered into large pieces before they go to the file.
class LineWriter {
public:
    explicit LineWriter(support::ReplacementFile& out)
        : out_(out), buffer_(std::make_unique_for_overwrite<char[]>(kPiece + kListOutputSize + 2)) {}
    Status put(std::string_view line) {
        if (!line.empty()) std::memcpy(room(), line.data(), line.size());  // an empty view may have no data
        return commit(line.size());
    }
    // Room for a line of up to kListOutputSize - 1 characters, then how long it came out.
    char* room() { return buffer_.get() + used_; }
    Status commit(std::size_t length) {
        used_ += length;
        buffer_[used_++] = '\r';
        buffer_[used_++] = '\n';
        return used_ >= kPiece ? flush() : Status::ok();
    }
    Status flush() {
        Status s = out_.write(buffer_.get(), used_);
        used_ = 0;
        return s;
    }

private:
    static constexpr std::size_t kPiece = std::size_t {1} << 20;
    support::ReplacementFile& out_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

// Makes the line of an entry whose line is made when its list is written,
// from its area's row, as the pass expanded it; silently: the pass printed
// what the expansion prints.
class LineMaker {
public:
    LineMaker(const AreaKeys& keys, const ListWriteOptions& options) : keys_(keys) {
        ctx_.format = options.format;
        ctx_.zoneInfo = options.zoneInfo;
        ctx_.pointInfo = options.pointInfo;
        ctx_.lineWidth = kListLineWidth;
        ctx_.groupNames = options.groupNames;
    }
    // Writes the line to `out` (room for kListOutputSize characters); its length.
    std::size_t make(const AreaListEntry& e, char* out) const {
        return expandStored(out, kListOutputSize, keys_.stored(e.row), ctx_);
    }
    // Valid until the next line is made.
    std::string_view make(const AreaListEntry& e) {
        return {line_, make(e, line_)};
    }

private:
    const AreaKeys& keys_;
    TemplateContext ctx_;
    char line_[kListOutputSize];
};

}  // namespace

std::string lineOf(const AreaListEntry& e, const AreaKeys& keys, const ListWriteOptions& options) {
    LineMaker maker(keys, options);
    return std::string(maker.make(e));
}

support::Result<support::PreparedWrite> writeAreaList(AreaList& list, const AreaKeys& keys,
                                                      const ListWriteOptions& options, platform::Env& env) {
    // Lines are kept only for a list sorted by them; the others are made as
    // they are written.
    LineMaker maker(keys, options);
    const bool makeEach = options.sortKey != config::ByTitle;
    if (!makeEach)
        for (auto& e : list.entries()) list.setLine(e, maker.make(e));
    // One entry's line straight into the output buffer.
    auto putLine = [&](LineWriter& lines, const AreaListEntry& e) {
        return makeEach ? lines.commit(maker.make(e, lines.room())) : lines.put(list.line(e));
    };
    sortAreaList(list, keys, options.sortKey);

    if (Status s = checkWritable(options.outFile, env); !s) return s;
    auto file = std::make_unique<support::ReplacementFile>(env, options.outFile);
    support::ReplacementFile& out = *file;
    Status status = out.open();
    if (status && !options.firstLine.empty()) status = writeLine(out, options.firstLine);
    if (status && !options.headerFile.empty()) status = copyTextFile(options.headerFile, out, env);

    int count = 0;
    {
        LineWriter lines(out);
        const auto& entries = list.entries();
        // First the entries the ORDER list names, in its order: for each name
        // the first entry of the list with that name not yet written.
        std::vector<bool> written;  // sized when an ORDER name matched
        if (status && options.orderList != nullptr && !options.orderList->empty()) {
            auto nameOf = [&](std::size_t k) { return keys.name(entries[k].row, entries[k].nameLength); };
            for (std::size_t k : support::placeByOrder(*options.orderList, entries.size(), nameOf)) {
                if (status = putLine(lines, entries[k]); !status) break;
                if (written.empty()) written.resize(entries.size());
                written[k] = true;
                ++count;
            }
        }
        for (std::size_t k = 0; status && k < entries.size(); ++k) {
            if (!written.empty() && written[k]) continue;
            status = putLine(lines, entries[k]);
            if (status) ++count;
        }
        if (status) status = lines.flush();
    }

    if (status && !options.footerFile.empty()) status = copyTextFile(options.footerFile, out, env);
    if (status) status = out.finish();
    // A failure of the list file itself: "Unable to create" unless writing failed.
    if (!status) return support::replacementFailure(status, support::kListErrors, options.outFile);

    list.clear();
    support::PreparedWrite prepared;
    prepared.count = count;
    prepared.files.push_back({std::move(file), nullptr, support::kListErrors, options.outFile});
    return prepared;
}

}  // namespace zalvex::arealist
