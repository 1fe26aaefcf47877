// The B-tree index file of the area database (AREAFILE.FDX). Integers are
// little-endian; offsets are signed 32-bit, -1 = none.
//
// File header, 1030 bytes at offset 0:
//
//     off  width  field
//       0   1024  root       the root block (its selfOffset is 0)
//    1024      4  freeList   first free block; kept by writers only
//    1028      2  levels     levels of the tree; kept by writers only
//
// Block (DbxBlock), 1024 bytes at its own offset (the first after the header
// lies at 1030):
//
//     off  width  field
//       0      4  selfOffset  the block's own offset; the cache's identity
//       4      2  used        bytes of the entry area in use, 0..1014
//       6      4  firstChild  subtree of keys below the first entry; -1 in a leaf
//      10   1014  entries     DbxEntry packed back to back
//
// Entry (DbxEntry), 9 + key length bytes, at most 60; its position is its
// offset in the entry area (-1 = before the first, `used` = after the last):
//
//     off  width  field
//       0      4  child         subtree of keys between this key and the next
//       4      4  recordOffset  the record's offset in the data file
//       8   n + 1 key           up to 51 characters and a NUL
//
// Keys ascend byte by byte (unsigned, NUL included) in an in-order walk; a
// key held in an inner block is a record like any other.
//
// The walk is a cursor with an explicit stack of (block, position) steps, one
// per level, at most 8 levels. A damaged index never makes it crash or loop:
// every damaged shape, like a failed read, seek, write or close, comes back
// as a Corrupt status "--- Fatal DBX error at %lu ---" naming the block at
// fault; the caller decides what follows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "support/bytes.h"
#include "support/status.h"

namespace zalvex::tosser {

inline constexpr std::size_t kDbxBlockSize = 1024;
inline constexpr std::size_t kDbxHeaderSize = 1030;
inline constexpr std::size_t kDbxMaxUsed = 1014;
inline constexpr std::size_t kDbxMaxKey = 51;
inline constexpr std::size_t kDbxEntrySize = 60;     // the largest entry: kDbxEntryFixed + kDbxMaxKey
inline constexpr int kDbxMaxLevels = 8;
inline constexpr std::int32_t kDbxFirstBlock = 1030;
inline constexpr std::int32_t kDbxNone = -1;         // no block, no child, no free block
inline constexpr std::int16_t kDbxBeforeFirst = -1;  // entry position before the first entry
inline constexpr std::int32_t kDbxFreeMark = -2;     // firstChild of a block on the free list

// Header fields.
inline constexpr std::size_t kDbxHeaderRoot = 0;
inline constexpr std::size_t kDbxHeaderFreeList = 1024;
inline constexpr std::size_t kDbxHeaderLevels = 1028;
// Block fields.
inline constexpr std::size_t kDbxBlockSelf = 0;
inline constexpr std::size_t kDbxBlockUsed = 4;
inline constexpr std::size_t kDbxBlockFirstChild = 6;
inline constexpr std::size_t kDbxEntryArea = 10;     // offset of the entries in a block
// Entry fields.
inline constexpr std::size_t kDbxEntryChild = 0;
inline constexpr std::size_t kDbxEntryRecord = 4;
inline constexpr std::size_t kDbxEntryKey = 8;
inline constexpr std::size_t kDbxEntryFixed = 9;     // child, recordOffset and the key's NUL

constexpr std::size_t dbxEntrySize(std::size_t keyLength) { return kDbxEntryFixed + keyLength; }

// One entry as the cursor hands it out: up to 60 bytes, laid out as in a block.
struct DbxEntry {
    std::array<std::uint8_t, kDbxEntrySize> bytes {};

    std::int32_t recordOffset() const { return support::s32At(bytes.data(), kDbxEntryRecord); }
    std::string key() const { return support::textAt(bytes.data(), kDbxEntryKey, kDbxEntrySize - kDbxEntryKey); }
    std::string_view keyText() const {
        return support::textViewAt(bytes.data(), kDbxEntryKey, kDbxEntrySize - kDbxEntryKey);
    }
    std::size_t size() const { return dbxEntrySize(key().size()); }

    void setChild(std::int32_t v) { support::setU32At(bytes.data(), kDbxEntryChild, static_cast<std::uint32_t>(v)); }
    void setRecordOffset(std::int32_t v) {
        support::setU32At(bytes.data(), kDbxEntryRecord, static_cast<std::uint32_t>(v));
    }
    // Cut to kDbxMaxKey characters.
    void setKey(std::string_view key) { support::setTextAt(bytes.data(), kDbxEntryKey, kDbxMaxKey + 1, key); }
};

// What the entry at a position of a block is: sound (its size), or why not.
struct DbxEntryCheck {
    enum class Fault {
        None,
        PastUsed,    // the entry, or its key's NUL, does not end within `used`
        KeyTooLong,  // no NUL within kDbxMaxKey + 1 bytes of the key
    };
    Fault fault = Fault::None;
    std::size_t size = 0;  // with Fault::None

    bool sound() const { return fault == Fault::None; }
};

// Read access to one block's fields; `p` points at its 1024 bytes. Entry
// positions count from the start of the entry area and are only checked by
// checkEntry.
struct DbxBlockView {
    const std::uint8_t* p;

    std::int32_t selfOffset() const { return support::s32At(p, kDbxBlockSelf); }
    int used() const { return support::u16At(p, kDbxBlockUsed); }
    std::int32_t firstChild() const { return support::s32At(p, kDbxBlockFirstChild); }
    const std::uint8_t* entry(int pos) const { return p + kDbxEntryArea + static_cast<std::size_t>(pos); }
    std::int32_t child(int pos) const { return support::s32At(entry(pos), kDbxEntryChild); }
    std::int32_t recordOffset(int pos) const { return support::s32At(entry(pos), kDbxEntryRecord); }
    // The key bytes at `pos`; the key runs to its NUL, which the caller must
    // find within `used` (checkEntry).
    const std::uint8_t* keyAt(int pos) const { return entry(pos) + kDbxEntryKey; }
    // Whether the entry at `pos` lies wholly within `used` (with `used` at
    // most kDbxMaxUsed, which the caller has checked), with a key of at most
    // kDbxMaxKey characters and its NUL.
    DbxEntryCheck checkEntry(int pos) const {
        const int inUse = used();
        if (pos < 0 || pos + static_cast<int>(kDbxEntryFixed) > inUse) return {DbxEntryCheck::Fault::PastUsed};
        const std::size_t left = static_cast<std::size_t>(inUse - pos) - kDbxEntryKey;
        const std::size_t room = left < kDbxMaxKey + 1 ? left : kDbxMaxKey + 1;
        const std::size_t length = support::textViewAt(keyAt(pos), 0, room).size();
        if (length == room)
            return {room == kDbxMaxKey + 1 ? DbxEntryCheck::Fault::KeyTooLong : DbxEntryCheck::Fault::PastUsed};
        return {DbxEntryCheck::Fault::None, dbxEntrySize(length)};
    }
    // The key at `pos`, ending at its NUL or at the end of the block.
    std::string key(int pos) const {
        std::size_t at = kDbxEntryArea + static_cast<std::size_t>(pos) + kDbxEntryKey;
        return at < kDbxBlockSize ? support::textAt(p, at, kDbxBlockSize - at) : std::string();
    }
};

// Write access to one block, for whoever builds an index.
struct DbxBlockEncoder {
    std::uint8_t* p;

    void setSelfOffset(std::int32_t v) { support::setU32At(p, kDbxBlockSelf, static_cast<std::uint32_t>(v)); }
    void setUsed(int v) { support::setU16At(p, kDbxBlockUsed, static_cast<std::uint16_t>(v)); }
    void setFirstChild(std::int32_t v) {
        support::setU32At(p, kDbxBlockFirstChild, static_cast<std::uint32_t>(v));
    }
    // Stores the entry at `pos` of the entry area; returns its size. The
    // caller keeps it within kDbxMaxUsed and sets `used`.
    std::size_t setEntry(int pos, const DbxEntry& entry) {
        const std::size_t size = entry.size();
        std::memcpy(p + kDbxEntryArea + static_cast<std::size_t>(pos), entry.bytes.data(), size);
        return size;
    }
};

// The file header: the root block, then freeList and levels.
struct DbxHeaderEncoder {
    std::uint8_t* p;

    DbxBlockEncoder root() const { return DbxBlockEncoder {p + kDbxHeaderRoot}; }
    void setFreeList(std::int32_t v) {
        support::setU32At(p, kDbxHeaderFreeList, static_cast<std::uint32_t>(v));
    }
    void setLevels(int v) { support::setU16At(p, kDbxHeaderLevels, static_cast<std::uint16_t>(v)); }
};

// What a step of the cursor found.
enum class DbxStep { Found, End };

// The status of a damaged index or a failed access to it, at `offset`.
support::Status dbxCorrupt(std::int64_t offset);

// The block cache every open index shares: 8 slots, filled cyclically onward
// from the slot most recently found or filled.
class DbxBlockCache {
public:
    static constexpr int kSlots = 8;

    struct Slot {
        std::uint32_t owner = 0;  // serial of the open index, 0 = none
        std::array<std::uint8_t, kDbxBlockSize> block {0xFF, 0xFF, 0xFF, 0xFF};  // selfOffset kDbxNone

        std::int32_t selfOffset() const { return DbxBlockView {block.data()}.selfOffset(); }
        void makeEmpty() {
            owner = 0;
            DbxBlockEncoder {block.data()}.setSelfOffset(kDbxNone);
        }
    };

    std::array<Slot, kSlots> slots;
    int current = 0;
    // Blocks read from index files, for tests and measurements.
    std::size_t blockReads = 0;

    std::uint32_t newOwner() { return ++lastOwner_; }

private:
    std::uint32_t lastOwner_ = 0;
};

// One open index file. Every failure after the file is open is a Corrupt
// status naming the offset at fault; once a walk has failed, next gives the
// same status again until first or last starts afresh.
class DbxIndex {
public:
    DbxIndex(platform::Env& env, DbxBlockCache& cache) : env_(env), cache_(cache) {}
    ~DbxIndex();
    DbxIndex(const DbxIndex&) = delete;
    DbxIndex& operator=(const DbxIndex&) = delete;

    // Opens with `access` and deny-write (the run only reads, so a read-only
    // index serves), reads the header and positions before the smallest key.
    // OpenFailed (with the path and the DOS error) when the file cannot be
    // opened; Corrupt when it cannot be read. The file is closed again on any
    // failure.
    support::Status open(const std::string& path, platform::Access access = platform::Access::Read);
    // Before the smallest key.
    support::Status first();
    // Reads the header and the blocks afresh (the file may have changed) and
    // goes before the smallest key.
    support::Status reread();
    // Size and time written of the file.
    support::Result<platform::FileStamp> stamp();
    // The next key in ascending order: Found with its entry copied, End at
    // the end (and again on every later call).
    support::Result<DbxStep> next(DbxEntry& entry);
    // After the largest key.
    support::Status last();
    // Releases this file's cache slots and closes the file; Corrupt at
    // offset 0 when the close fails. Nothing is written back.
    support::Status close();

    bool isOpen() const { return file_ != nullptr; }
    // The offset of the block that holds the entry next gave last.
    std::int32_t currentBlock() const { return stack_[static_cast<std::size_t>(level_)].block; }

private:
    struct Step {
        std::int32_t block = 0;
        std::int16_t position = kDbxBeforeFirst;
    };

    support::Status fail(std::int64_t offset);
    support::Status readHeader();
    support::Status fetch(int level, std::int32_t offset);
    support::Status toRoot();
    support::Status descend(std::int32_t child);
    support::Result<int> entrySize(int position);
    support::Status stepForward();
    support::Result<int> lastEntry();
    void emptySlots();

    Step& step() { return stack_[static_cast<std::size_t>(level_)]; }
    DbxBlockView block() const { return DbxBlockView {block_}; }

    platform::Env& env_;
    DbxBlockCache& cache_;
    std::unique_ptr<platform::File> file_;
    std::uint32_t owner_ = 0;
    std::array<std::uint8_t, kDbxHeaderSize> header_ {};
    std::array<Step, kDbxMaxLevels> stack_ {};
    int level_ = 0;
    const std::uint8_t* block_ = nullptr;  // the current block
    std::size_t returned_ = 0;             // keys returned since first()
    std::size_t entryLimit_ = 0;           // more keys than the file can hold = a loop
    support::Status fault_;                // the failure that stopped the walk
};

}  // namespace zalvex::tosser
