#include "tosser/dbx_index.h"

#include <algorithm>
#include <cstring>

#include "support/text_format.h"
#include "support/read_fully.h"

namespace zalvex::tosser {

using support::Result;
using support::Status;

Status dbxCorrupt(std::int64_t offset) {
    const std::uint32_t shown = static_cast<std::uint32_t>(offset);
    return Status::corrupt(support::formatText("--- Fatal DBX error at %lu ---", static_cast<unsigned long>(shown)))
        .withOffset(shown)
        .about(platform::SystemFile::AreaIndex);
}

DbxIndex::~DbxIndex() {
    // Only reached open when the caller gave up early: give the slots back,
    // the file closes with its handle.
    if (file_) emptySlots();
}

Status DbxIndex::fail(std::int64_t offset) {
    fault_ = dbxCorrupt(offset);
    return fault_;
}

Status DbxIndex::open(const std::string& path, platform::Access access) {
    auto opened = env_.open(path, access, platform::Share::DenyWrite);
    if (!opened) return opened.status().as(support::StatusCode::OpenFailed, path);
    file_ = std::move(*opened);
    owner_ = cache_.newOwner();
    Status status = reread();
    if (!status) {
        emptySlots();
        file_.reset();
        block_ = nullptr;
    }
    return status;
}

Status DbxIndex::reread() {
    if (!file_) return Status::ok();
    emptySlots();
    Status status = readHeader();
    return status ? first() : status;
}

Result<platform::FileStamp> DbxIndex::stamp() {
    if (!file_) return dbxCorrupt(0);
    return file_->stamp();
}

Status DbxIndex::readHeader() {
    if (support::readFullyAt(*file_, 0, header_.data(), kDbxHeaderSize) != kDbxHeaderSize) return fail(0);
    auto end = file_->seekEnd();
    if (!end) return fail(0);
    const platform::FileOffset size = *end;
    // Block offsets are signed 32-bit numbers: no index is larger.
    if (size > support::kLargestDosFile) return fail(0);
    // Keys are unique, so beside one empty key every entry takes at least 10
    // bytes of a block of its own; a walk that returns more keys than the
    // blocks hold is going round in circles.
    const auto past = std::max<platform::FileOffset>(size - static_cast<platform::FileOffset>(kDbxHeaderSize), 0);
    entryLimit_ = (2 + static_cast<std::size_t>(past) / kDbxBlockSize) * (kDbxMaxUsed / (kDbxEntryFixed + 1));
    return Status::ok();
}

// Level 0 is the root, at offset 0 in the header.
Status DbxIndex::fetch(int level, std::int32_t offset) {
    if (level == 0) {
        block_ = header_.data() + kDbxHeaderRoot;
    } else {
        auto& slots = cache_.slots;
        auto slot = std::find_if(slots.begin(), slots.end(), [&](const DbxBlockCache::Slot& s) {
            return s.owner == owner_ && s.selfOffset() == offset;
        });
        if (slot == slots.end()) {
            slot = slots.begin() + (cache_.current + 1) % DbxBlockCache::kSlots;
            slot->makeEmpty();
            if (support::readFullyAt(*file_, offset, slot->block.data(), kDbxBlockSize) != kDbxBlockSize) {
                slot->makeEmpty();
                return fail(offset);
            }
            ++cache_.blockReads;
            slot->owner = owner_;
        }
        cache_.current = static_cast<int>(slot - slots.begin());
        block_ = slot->block.data();
    }
    // The offset read, not the block's selfOffset: a damaged block (one
    // zero-filled) is named where it lies.
    stack_[static_cast<std::size_t>(level)].block = offset;
    if (static_cast<std::size_t>(block().used()) > kDbxMaxUsed) return fail(offset);
    return Status::ok();
}

// Down to `child`: not past kDbxMaxLevels, nor into a block already on the way.
Status DbxIndex::descend(std::int32_t child) {
    const auto onTheWay = [&](const Step& s) { return s.block == child; };
    if (level_ + 1 >= kDbxMaxLevels || std::any_of(stack_.begin(), stack_.begin() + level_ + 1, onTheWay))
        return fail(step().block);
    ++level_;
    if (Status fetched = fetch(level_, child); !fetched) return fetched;
    step().position = kDbxBeforeFirst;
    return Status::ok();
}

// Size of the entry at `position` of the current block; Corrupt unless it
// lies wholly within `used` with a key of at most 51 characters and its NUL.
Result<int> DbxIndex::entrySize(int position) {
    const DbxEntryCheck entry = block().checkEntry(position);
    if (!entry.sound()) return fail(step().block);
    return static_cast<int>(entry.size);
}

// Moves to the next entry of the current block without looking at subtrees. Reaching `used` means
// the block is finished, and there the position stays; an empty block gets there at once, as 0
// equals its `used`.
Status DbxIndex::stepForward() {
    Step& at = step();
    if (at.position == kDbxBeforeFirst) {
        at.position = 0;
    } else if (at.position < block().used()) {
        auto size = entrySize(at.position);
        if (!size) return size.status();
        at.position = static_cast<std::int16_t>(at.position + *size);
    }
    return Status::ok();
}

// Entries vary in length, so the last one is found only by walking from the front. Gives -1 for an
// empty block. Each entry is at least 9 bytes, so the loop ends.
Result<int> DbxIndex::lastEntry() {
    int used = block().used();
    int last = -1;
    for (int p = 0; p < used;) {
        last = p;
        auto size = entrySize(p);
        if (!size) return size.status();
        p += *size;
    }
    return last;
}

Status DbxIndex::toRoot() {
    fault_ = Status::ok();
    level_ = 0;
    return fetch(0, 0);
}

Status DbxIndex::first() {
    stack_[0].position = kDbxBeforeFirst;
    returned_ = 0;
    Status status = toRoot();
    while (status && block().firstChild() != kDbxNone) status = descend(block().firstChild());
    return status;
}

Result<DbxStep> DbxIndex::next(DbxEntry& entry) {
    if (!file_) return DbxStep::End;
    if (!fault_) return fault_;
    Status status = fetch(level_, step().block);
    if (!status) return status;
    int position = step().position;
    std::int32_t child = kDbxNone;
    if (position == kDbxBeforeFirst) {
        child = block().firstChild();
    } else if (position != block().used()) {
        auto size = entrySize(position);
        if (!size) return size.status();
        child = block().child(position);
    }
    while (child != kDbxNone) {
        if (!(status = descend(child))) return status;
        child = block().firstChild();
    }
    if (!(status = stepForward())) return status;
    while (step().position == block().used()) {
        if (level_ == 0) {
            if (!(status = last())) return status;
            return DbxStep::End;
        }
        --level_;
        if (!(status = fetch(level_, step().block))) return status;
        if (!(status = stepForward())) return status;
    }
    auto size = entrySize(step().position);
    if (!size) return size.status();
    if (++returned_ > entryLimit_) return fail(step().block);
    std::memcpy(entry.bytes.data(), block().entry(step().position), static_cast<std::size_t>(*size));
    return DbxStep::Found;
}

Status DbxIndex::last() {
    Status status = toRoot();
    if (!status) return status;
    auto position = lastEntry();
    while (position && *position >= 0 && block().child(*position) != kDbxNone) {
        // Each level stands on the entry it went down from, so a later next
        // climbs out past it instead of walking the block again.
        step().position = static_cast<std::int16_t>(*position);
        if (!(status = descend(block().child(*position)))) return status;
        position = lastEntry();
    }
    if (!position) return position.status();
    step().position = static_cast<std::int16_t>(block().used());
    return Status::ok();
}

void DbxIndex::emptySlots() {
    for (auto& slot : cache_.slots)
        if (slot.owner == owner_) slot.makeEmpty();
}

Status DbxIndex::close() {
    if (!file_) return Status::ok();
    // The run only reads the index: nothing goes back to the file.
    emptySlots();
    auto file = std::move(file_);
    block_ = nullptr;
    // file_ is already empty here, so the index counts as closed even when this fails, and a later
    // next gives End rather than the fault.
    if (!file->close()) return fail(0);
    return Status::ok();
}

}  // namespace zalvex::tosser
