/*
 * Builds the mail system's setup, configuration and area files in memory from plain field structs.
 * For the area database, records are first put in storage order, which fixes their offsets; the
 * deleted ones are then chained and the keys collected with those offsets. buildIndex() sorts the
 * keys, TreeBuilder spreads them over blocks, and writeIndexBlocks() encodes the blocks. Tests can
 * also call writeIndexBlocks() directly with blocks of their own, whose key order and child links
 * are not checked.
 */
#include "files/system_files.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>

#include "frontdoor/mailer_setup.h"
#include "support/bytes.h"
#include "tosser/area_database.h"
#include "tosser/dbx_index.h"
#include "tosser/echomail_config.h"

namespace zalvex::files {

std::string dosText(const std::string& text) {
    std::string out;
    // The reserve is only a guess of one line end per 16 characters; a text with more still grows
    // as needed.
    out.reserve(text.size() + text.size() / 16);
    for (char ch : text) {
        // A '\r' already in the text is kept, so input that has CR LF would come out as CR CR LF.
        if (ch == '\n') out += '\r';
        out += ch;
    }
    return out;
}

using frontdoor::MailerSetup;
using support::setTextAt;
using support::setU16At;
using support::setU32At;

// ---- SETUP.FD ----

std::vector<std::uint8_t> buildMailerSetup(const SetupFields& wanted) {
    MailerSetup setup;
    setup.setFingerprint();
    setup.setRevision(MailerSetup::kRevision);
    setup.setMailerLogFile(wanted.mailerLogFile);
    for (std::size_t i = 0; i < wanted.originLines.size(); ++i)
        setup.setOriginLine(static_cast<int>(i), wanted.originLines[i]);
    setup.setSystemPath(wanted.systemPath);
    for (std::size_t i = 0; i < wanted.addresses.size(); ++i) setup.setAddress(static_cast<int>(i), wanted.addresses[i]);
    // Sealing must come last: the CRC values are computed from the image, and a field set
    // afterwards would leave them stale.
    setup.seal();
    return std::move(setup.bytes);
}

void resealMailerSetup(std::vector<std::uint8_t>& image) {
    MailerSetup setup;
    std::copy_n(image.begin(), std::min(image.size(), MailerSetup::kSize), setup.bytes.begin());
    setup.seal();
    // The resize must precede the copy back, which writes a full kSize bytes. For a short image
    // the added tail takes the bytes of a fresh MailerSetup; in a longer one, bytes past kSize
    // stay untouched.
    if (image.size() < MailerSetup::kSize) image.resize(MailerSetup::kSize, 0);
    std::copy_n(setup.bytes.begin(), MailerSetup::kSize, image.begin());
}

// ---- ECHOMAIL.RV ----

std::vector<std::uint8_t> buildEchomailConfig(const EchomailFields& wanted) {
    tosser::EchomailConfig config;
    config.setRevision(wanted.revision);
    config.setOptions(wanted.options);
    config.setNetmailPath(wanted.netmailPath);
    config.setLogFile(wanted.logFile);
    config.setNetmailBoard(wanted.netmailBoard);
    return std::vector<std::uint8_t>(config.bytes.begin(), config.bytes.end());
}

// ---- Area records ----

tosser::AreaRecord makeArea(const AreaFields& wanted) {
    tosser::AreaRecord area;
    area.setName(wanted.name);
    area.setPath(wanted.path);
    area.setComment(wanted.comment);
    area.setFlags(wanted.flags);
    area.setOrigin(wanted.origin);
    area.setBoard(wanted.board);
    area.setGroup(static_cast<std::uint8_t>(wanted.group));
    area.setAka(wanted.aka);
    area.setMaxMsgs(wanted.maxMsgs);
    area.setMaxDays(wanted.maxDays);
    // Links beyond the record's kLinks slots are dropped without an error.
    for (std::size_t i = 0; i < wanted.links.size() && i < static_cast<std::size_t>(tosser::AreaRecord::kLinks); ++i)
        area.setLink(static_cast<int>(i), wanted.links[i]);
    return area;
}

// ---- Index ----

namespace {

// Encodes one block at `block` (1024 bytes, zero).
void encodeBlock(std::uint8_t* block, std::int32_t selfOffset, const IndexBlockFields& wanted) {
    tosser::DbxBlockEncoder encoder {block};
    encoder.setSelfOffset(selfOffset);
    encoder.setFirstChild(wanted.firstChild);
    std::size_t pos = 0;
    for (const auto& e : wanted.entries) {
        if (e.key.size() > tosser::kDbxMaxKey) throw std::invalid_argument("index key too long: " + e.key);
        // The size is checked before the entry is written, so an oversized block throws instead of
        // running past its entry space.
        if (pos + tosser::dbxEntrySize(e.key.size()) > tosser::kDbxMaxUsed)
            throw std::invalid_argument("index block overflows");
        tosser::DbxEntry entry;
        entry.setChild(e.child);
        entry.setRecordOffset(e.recordOffset);
        entry.setKey(e.key);
        // Entries vary in size with their key, so each starts where the previous one ended;
        // setEntry() returns the size to advance by.
        pos += encoder.setEntry(static_cast<int>(pos), entry);
    }
    encoder.setUsed(static_cast<int>(pos));
}

// Splits sorted keys into a tree of blocks. wantedBlocks_ and infos_ run in parallel, and the
// position in them is the block number that gives the file offset. The keys are held by reference
// and must outlive the builder; build() moves its results out, so a builder serves for one call.
class TreeBuilder {
public:
    TreeBuilder(const std::vector<IndexKey>& keys, int perBlock) : keys_(keys), perBlock_(perBlock) {}

    IndexBuild build() {
        IndexBuild out;
        if (keys_.empty()) {
            // An index without keys still needs its root, here an empty block at level 0.
            wantedBlocks_.push_back({});
            infos_.push_back({0, 0, {}});
        } else {
            node(0, keys_.size(), 0);
        }
        std::vector<std::uint8_t> bytes = writeIndexBlocks(wantedBlocks_, levels_);
        out.bytes = std::move(bytes);
        for (std::size_t i = 0; i < infos_.size(); ++i) infos_[i].offset = indexBlockOffset(static_cast<int>(i));
        out.blocks = std::move(infos_);
        out.levels = levels_;
        return out;
    }

private:
    // Largest number of keys a subtree of `height` levels holds.
    std::size_t capacity(int height) const {
        // A full tree holds (perBlock_ + 1)^height - 1 keys: with 3 per block that is 3, 15 and 63
        // for heights 1, 2 and 3. The early return stops the product from growing once it exceeds
        // what the key count can need.
        std::size_t cap = 1;
        for (int i = 0; i < height; ++i) {
            cap *= static_cast<std::size_t>(perBlock_) + 1;
            if (cap > keys_.size() * 2 + 2) return cap;  // large enough already
        }
        return cap - 1;
    }

    // Builds the subtree over keys [lo, hi); returns its block offset.
    std::int32_t node(std::size_t lo, std::size_t hi, int level) {
        // The block number is taken before the children are built, so a parent comes before its
        // subtrees and the root gets block 0.
        std::size_t index = wantedBlocks_.size();
        wantedBlocks_.push_back({});
        infos_.push_back({0, level, {}});
        levels_ = std::max(levels_, level + 1);
        std::size_t n = hi - lo;
        // The fields are gathered in a local and stored after the recursion, because child calls
        // append to wantedBlocks_ and may move its elements.
        IndexBlockFields wanted;
        if (n <= static_cast<std::size_t>(perBlock_)) {
            for (std::size_t i = lo; i < hi; ++i) wanted.entries.push_back({tosser::kDbxNone, keys_[i].recordOffset, keys_[i].key});
        } else {
            int height = 2;
            while (capacity(height) < n) ++height;
            std::size_t childCap = capacity(height - 1);
            // Between the children stand children - 1 separator keys kept in this block, so the
            // count is (n + 1) / (childCap + 1) rounded up. With 10 keys and 4 per block: (10 + 1
            // + 4) / 5 = 3 children, 2 separators and 8 keys left, shared out as 3, 3 and 2.
            std::size_t children = (n + 1 + childCap) / (childCap + 1);
            std::size_t rest = n - (children - 1);
            std::size_t at = lo;
            for (std::size_t c = 0; c < children; ++c) {
                std::size_t count = rest / children + (c < rest % children ? 1 : 0);
                std::int32_t child = node(at, at + count, level + 1);
                at += count;
                // The first child hangs on the block itself and each later one on the separator
                // before it, so a child's keys sort after the entry that points to it.
                if (c == 0) {
                    wanted.firstChild = child;
                } else {
                    wanted.entries.back().child = child;
                }
                if (c + 1 < children) {
                    // The separator's child is not known yet; the next pass fills it in.
                    wanted.entries.push_back({tosser::kDbxNone, keys_[at].recordOffset, keys_[at].key});
                    ++at;
                }
            }
        }
        for (const auto& e : wanted.entries) infos_[index].keys.push_back(e.key);
        wantedBlocks_[index] = std::move(wanted);
        return indexBlockOffset(static_cast<int>(index));
    }

    const std::vector<IndexKey>& keys_;
    int perBlock_;
    int levels_ = 1;
    std::vector<IndexBlockFields> wantedBlocks_;
    std::vector<IndexBlockInfo> infos_;
};

}  // namespace

std::vector<std::uint8_t> writeIndexBlocks(const std::vector<IndexBlockFields>& blocks, int levels) {
    // An empty list is written as one empty root block, so the file has a root in that case too.
    std::size_t count = blocks.empty() ? 1 : blocks.size();
    std::vector<std::uint8_t> bytes(tosser::kDbxHeaderSize + (count - 1) * tosser::kDbxBlockSize, 0);
    for (std::size_t i = 0; i < count; ++i) {
        std::int32_t offset = indexBlockOffset(static_cast<int>(i));
        encodeBlock(bytes.data() + offset, offset, blocks.empty() ? IndexBlockFields {} : blocks[i]);
    }
    // The header is written over the start of the file, where block 0 also begins.
    tosser::DbxHeaderEncoder header {bytes.data()};
    header.setFreeList(tosser::kDbxNone);
    header.setLevels(levels);
    return bytes;
}

IndexBuild buildIndex(std::vector<IndexKey> keys, int entriesPerBlock) {
    // With 0 entries, capacity() would stay 0 and the search for a height in node() would not end.
    if (entriesPerBlock < 1) throw std::invalid_argument("entriesPerBlock must be at least 1");
    // Keys compare byte by byte, so case matters; equal keys keep the order in which they were
    // given.
    std::stable_sort(keys.begin(), keys.end(), [](const IndexKey& a, const IndexKey& b) { return a.key < b.key; });
    return TreeBuilder(keys, entriesPerBlock).build();
}

std::size_t entryFileOffset(const std::vector<std::uint8_t>& index, std::int32_t blockOffset, int n) {
    std::size_t block = static_cast<std::size_t>(blockOffset);
    tosser::DbxBlockView view {index.data() + block};
    int pos = 0;
    // Entries can only be found by walking over the ones before them. n is not checked against the
    // block's used size, so the caller must pass an entry that exists.
    for (int i = 0; i < n; ++i) pos += static_cast<int>(tosser::dbxEntrySize(view.key(pos).size()));
    return static_cast<std::size_t>(view.entry(pos) - index.data());
}

// ---- Area database ----

AreaDatabaseBytes buildAreaDatabase(const std::vector<tosser::AreaRecord>& areas, const AreaDatabaseOptions& options) {
    struct Stored {
        tosser::AreaRecord record;
        bool indexed;
        bool deleted;
    };
    std::vector<Stored> stored;
    stored.reserve(areas.size() + options.deletedIndexed.size() + options.freeRecords.size());
    for (const auto& a : areas) stored.push_back({a, true, false});
    for (const auto& a : options.deletedIndexed) stored.push_back({a, true, true});
    for (const auto& a : options.freeRecords) stored.push_back({a, false, true});
    // Reordering happens before any offset is taken, since an offset follows from the position in
    // stored.
    if (options.order == StorageOrder::Reversed) std::reverse(stored.begin(), stored.end());
    if (options.order == StorageOrder::Shuffled) {
        // A fixed seed makes the shuffle repeatable with the same standard library.
        std::mt19937 random(options.seed);
        std::shuffle(stored.begin(), stored.end(), random);
    }

    auto offsetOf = [](std::size_t i) {
        return static_cast<std::int32_t>(tosser::kDataFirstRecord + tosser::AreaRecord::kSize * i);
    };
    AreaDatabaseBytes db;
    db.data.assign(tosser::kDataFirstRecord + tosser::AreaRecord::kSize * stored.size(), 0);
    // Deleted records form the free list in storage order.
    std::int32_t head = tosser::AreaRecord::kEndOfFreeList;
    // Pointing into stored is valid because the vector no longer grows in the loop below.
    Stored* previous = nullptr;
    std::vector<IndexKey> keys;
    keys.reserve(stored.size() + options.extraKeys.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        auto& s = stored[i];
        if (s.deleted) {
            s.record.setFlags(static_cast<std::uint8_t>(s.record.flags() | tosser::AreaRecord::kDeleted));
            // Each deleted record starts as the end of the list and is linked on when another
            // follows. With deleted records at positions 1 and 4, head points to 1, 1 to 4, and 4
            // keeps the end mark.
            s.record.setNextFree(tosser::AreaRecord::kEndOfFreeList);
            if (previous)
                previous->record.setNextFree(offsetOf(i));
            else
                head = offsetOf(i);
            previous = &s;
        }
        if (s.indexed) {
            keys.push_back({s.record.name(), offsetOf(i)});
            // If a name occurs twice, both keys enter the index but this map keeps the offset of
            // the one stored last.
            db.recordOffsets[s.record.name()] = offsetOf(i);
        }
    }
    // Copying waits for a second loop because linking changes records already passed.
    for (std::size_t i = 0; i < stored.size(); ++i)
        std::memcpy(db.data.data() + offsetOf(i), stored[i].record.bytes.data(), tosser::AreaRecord::kSize);
    setU32At(db.data.data(), tosser::kDataFreeList, static_cast<std::uint32_t>(head));
    // Extra keys go into the index only; recordOffsets does not list them.
    for (const auto& k : options.extraKeys) keys.push_back(k);

    auto index = buildIndex(std::move(keys), options.entriesPerBlock);
    db.index = std::move(index.bytes);
    db.blocks = std::move(index.blocks);
    db.levels = index.levels;
    return db;
}

}  // namespace zalvex::files
