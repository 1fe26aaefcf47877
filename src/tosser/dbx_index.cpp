#include "tosser/dbx_index.h"

#include <cstring>

#include "support/run_ended.h"

namespace zalvex::tosser {

void dbxFatal(support::Console& console, std::int64_t offset) {
    console.printConsole("--- Fatal DBX error at %lu ---",
                         static_cast<unsigned long>(static_cast<std::uint32_t>(offset)));
    support::endRun(255);
}

DbxBlockCache::DbxBlockCache() {
    for (auto& slot : slots) slot.makeEmpty();
}

DbxIndex::DbxIndex(platform::Env& env, DbxBlockCache& cache, support::Console& console)
    : env_(env), cache_(cache), console_(console) {}

DbxIndex::~DbxIndex() {
    // Only reached open when the run ends early: give the slots back, the
    // file closes with its handle.
    if (file_) releaseSlots(false);
}

void DbxIndex::fatal(std::int64_t offset) { dbxFatal(console_, offset); }

bool DbxIndex::open(const std::string& path) {
    file_ = env_.open(path, platform::Access::ReadWrite, platform::Share::DenyWrite);
    if (!file_) return false;
    owner_ = cache_.newOwner();
    if (file_->seek(0) != 0) fatal(0);
    if (file_->read(header_.data(), kDbxHeaderSize) != static_cast<long>(kDbxHeaderSize)) fatal(0);
    long size = file_->seekEnd();
    if (size < 0) fatal(0);
    // Every entry takes at least 10 bytes of a block of its own; a walk that
    // returns more keys than that is going round in circles.
    std::size_t blocks = 2;
    if (size > static_cast<long>(kDbxHeaderSize))
        blocks += static_cast<std::size_t>(size - static_cast<long>(kDbxHeaderSize)) / kDbxBlockSize;
    entryLimit_ = blocks * (kDbxMaxUsed / 10);
    first();
    return true;
}

const std::uint8_t* DbxIndex::fetch(int level, std::int32_t offset) {
    if (level == 0) {
        block_ = header_.data();
        stack_[0].block = 0;
        if (static_cast<std::size_t>(DbxBlockView {block_}.used()) > kDbxMaxUsed) fatal(0);
        return block_;
    }
    int found = -1;
    for (int i = 0; i < DbxBlockCache::kSlots; ++i) {
        const auto& slot = cache_.slots[static_cast<std::size_t>(i)];
        if (slot.owner == owner_ && slot.selfOffset() == offset) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        found = (cache_.current + 1) % DbxBlockCache::kSlots;
        auto& slot = cache_.slots[static_cast<std::size_t>(found)];
        if (slot.modified) {
            std::int32_t at = slot.selfOffset();
            if (slot.file->seek(at) != at) fatal(at);
            if (slot.file->write(slot.block.data(), kDbxBlockSize) != static_cast<long>(kDbxBlockSize)) fatal(at);
        }
        slot.makeEmpty();
        if (file_->seek(offset) != offset) fatal(offset);
        if (file_->read(slot.block.data(), kDbxBlockSize) != static_cast<long>(kDbxBlockSize)) {
            slot.makeEmpty();
            fatal(offset);
        }
        ++cache_.blockReads;
        slot.owner = owner_;
        slot.file = file_.get();
    }
    cache_.current = found;
    block_ = cache_.slots[static_cast<std::size_t>(found)].block.data();
    DbxBlockView view {block_};
    if (static_cast<std::size_t>(view.used()) > kDbxMaxUsed) fatal(offset);
    stack_[static_cast<std::size_t>(level)].block = view.selfOffset();
    return block_;
}

void DbxIndex::descend(std::int32_t child) {
    std::int32_t here = stack_[static_cast<std::size_t>(level_)].block;
    if (level_ + 1 >= kDbxMaxLevels) fatal(here);
    for (int i = 0; i <= level_; ++i)
        if (stack_[static_cast<std::size_t>(i)].block == child) fatal(here);
    ++level_;
    fetch(level_, child);
    stack_[static_cast<std::size_t>(level_)].position = -1;
}

// Size of the entry at `position` of the current block; fatal unless it lies
// wholly within `used` with a key of at most 51 characters and its NUL.
int DbxIndex::entrySize(int position) {
    DbxBlockView view {block_};
    int used = view.used();
    std::int32_t here = stack_[static_cast<std::size_t>(level_)].block;
    if (position < 0 || position + 9 > used) fatal(here);
    const std::uint8_t* key = block_ + kDbxEntryArea + static_cast<std::size_t>(position) + 8;
    std::size_t room = static_cast<std::size_t>(used - position - 8);
    if (room > kDbxMaxKey + 1) room = kDbxMaxKey + 1;
    const void* nul = std::memchr(key, 0, room);
    if (nul == nullptr) fatal(here);
    return 9 + static_cast<int>(static_cast<const std::uint8_t*>(nul) - key);
}

void DbxIndex::stepForward() {
    auto& step = stack_[static_cast<std::size_t>(level_)];
    int used = DbxBlockView {block_}.used();
    if (step.position == -1)
        step.position = 0;
    else if (step.position < used)
        step.position = static_cast<std::int16_t>(step.position + entrySize(step.position));
}

int DbxIndex::lastEntry() {
    int used = DbxBlockView {block_}.used();
    int last = -1;
    for (int p = 0; p < used; p += entrySize(p)) last = p;
    return last;
}

void DbxIndex::copyEntry(DbxEntry& entry) {
    int position = stack_[static_cast<std::size_t>(level_)].position;
    int size = entrySize(position);
    if (++returned_ > entryLimit_) fatal(stack_[static_cast<std::size_t>(level_)].block);
    std::memcpy(entry.bytes.data(), block_ + kDbxEntryArea + static_cast<std::size_t>(position),
                static_cast<std::size_t>(size));
}

void DbxIndex::first() {
    level_ = 0;
    stack_[0] = Step {0, -1};
    returned_ = 0;
    fetch(0, 0);
    while (DbxBlockView {block_}.firstChild() != -1) descend(DbxBlockView {block_}.firstChild());
}

bool DbxIndex::next(DbxEntry& entry) {
    if (!file_) return false;
    fetch(level_, stack_[static_cast<std::size_t>(level_)].block);
    int position = stack_[static_cast<std::size_t>(level_)].position;
    DbxBlockView view {block_};
    std::int32_t child = -1;
    if (position == -1)
        child = view.firstChild();
    else if (position != view.used()) {
        entrySize(position);
        child = view.child(position);
    }
    while (child != -1) {
        descend(child);
        child = DbxBlockView {block_}.firstChild();
    }
    stepForward();
    while (stack_[static_cast<std::size_t>(level_)].position == DbxBlockView {block_}.used()) {
        if (level_ == 0) {
            last();
            return false;
        }
        --level_;
        fetch(level_, stack_[static_cast<std::size_t>(level_)].block);
        stepForward();
    }
    copyEntry(entry);
    return true;
}

void DbxIndex::last() {
    level_ = 0;
    stack_[0].block = 0;
    fetch(0, 0);
    int position = lastEntry();
    while (position >= 0 && DbxBlockView {block_}.child(position) != -1) {
        // Each level stands on the entry it went down from, so a later next
        // climbs out past it instead of walking the block again.
        stack_[static_cast<std::size_t>(level_)].position = static_cast<std::int16_t>(position);
        descend(DbxBlockView {block_}.child(position));
        position = lastEntry();
    }
    stack_[static_cast<std::size_t>(level_)].position = static_cast<std::int16_t>(DbxBlockView {block_}.used());
}

void DbxIndex::releaseSlots(bool flush) {
    for (auto& slot : cache_.slots) {
        if (slot.owner != owner_) continue;
        if (flush && slot.modified) {
            std::int32_t at = slot.selfOffset();
            if (file_->seek(at) != at) fatal(at);
            if (file_->write(slot.block.data(), kDbxBlockSize) != static_cast<long>(kDbxBlockSize)) fatal(at);
        }
        slot.makeEmpty();
    }
}

void DbxIndex::close() {
    if (!file_) return;
    if (file_->seek(0) != 0) fatal(0);
    if (file_->write(header_.data(), kDbxHeaderSize) != static_cast<long>(kDbxHeaderSize)) fatal(0);
    releaseSlots(true);
    auto file = std::move(file_);
    block_ = nullptr;
    if (!file->close()) fatal(0);
}

}  // namespace zalvex::tosser
