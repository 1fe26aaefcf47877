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
// every damaged shape ends the run with "--- Fatal DBX error at %lu ---"
// naming the block at fault, as a failed read or seek does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"
#include "support/bytes.h"
#include "support/console.h"

namespace zalvex::tosser {

inline constexpr std::size_t kDbxBlockSize = 1024;
inline constexpr std::size_t kDbxHeaderSize = 1030;
inline constexpr std::size_t kDbxEntryArea = 10;     // offset of the entries in a block
inline constexpr std::size_t kDbxMaxUsed = 1014;
inline constexpr std::size_t kDbxMaxKey = 51;
inline constexpr std::size_t kDbxEntrySize = 60;     // 9 + kDbxMaxKey
inline constexpr int kDbxMaxLevels = 8;
inline constexpr std::int32_t kDbxFirstBlock = 1030;
inline constexpr std::size_t kDbxFreeListOffset = 1024;  // in the header
inline constexpr std::size_t kDbxLevelsOffset = 1028;    // in the header
inline constexpr std::int32_t kDbxFreeMark = -2;         // firstChild of a free block

// Read access to one block's fields; `p` points at its 1024 bytes.
struct DbxBlockView {
    const std::uint8_t* p;
    std::int32_t selfOffset() const { return support::s32At(p, 0); }
    int used() const { return support::u16At(p, 4); }
    std::int32_t firstChild() const { return support::s32At(p, 6); }
    std::int32_t child(int pos) const { return support::s32At(p, kDbxEntryArea + static_cast<std::size_t>(pos)); }
    std::int32_t recordOffset(int pos) const {
        return support::s32At(p, kDbxEntryArea + static_cast<std::size_t>(pos) + 4);
    }
    // The entry's key bytes; the key runs to its NUL, which the caller must
    // find within `used`.
    const std::uint8_t* keyAt(int pos) const { return p + kDbxEntryArea + static_cast<std::size_t>(pos) + 8; }
};

struct DbxEntry {
    std::array<std::uint8_t, kDbxEntrySize> bytes {};

    std::int32_t child() const { return support::s32At(bytes.data(), 0); }
    std::int32_t recordOffset() const { return support::s32At(bytes.data(), 4); }
    std::string key() const { return support::textAt(bytes.data(), 8, kDbxEntrySize - 8); }
};

// The block cache every open index shares: 8 slots, filled cyclically onward
// from the slot most recently found or filled.
class DbxBlockCache {
public:
    static constexpr int kSlots = 8;

    struct Slot {
        bool modified = false;
        std::uint32_t owner = 0;           // serial of the open index, 0 = none
        platform::File* file = nullptr;    // where a modified block goes back
        std::array<std::uint8_t, kDbxBlockSize> block {};

        std::int32_t selfOffset() const { return support::s32At(block.data(), 0); }
        void makeEmpty() {
            owner = 0;
            file = nullptr;
            modified = false;
            support::setU32At(block.data(), 0, 0xFFFFFFFFu);
        }
    };

    DbxBlockCache();

    std::array<Slot, kSlots> slots;
    int current = 0;
    // Blocks read from index files, for tests and measurements.
    std::size_t blockReads = 0;

    std::uint32_t newOwner() { return ++lastOwner_; }

private:
    std::uint32_t lastOwner_ = 0;
};

// One open index file.
class DbxIndex {
public:
    DbxIndex(platform::Env& env, DbxBlockCache& cache, support::Console& console);
    ~DbxIndex();
    DbxIndex(const DbxIndex&) = delete;
    DbxIndex& operator=(const DbxIndex&) = delete;

    // Opens read-write, deny-write, reads the header and positions before
    // the smallest key. false, printing nothing, when the file cannot be
    // opened (env.lastError() tells why).
    bool open(const std::string& path);
    // Before the smallest key.
    void first();
    // The next key in ascending order: true with its entry copied, false at
    // the end (and again on every later call).
    bool next(DbxEntry& entry);
    // After the largest key.
    void last();
    // Writes the header back, flushes and releases this file's cache slots
    // and closes the file.
    void close();

    bool isOpen() const { return file_ != nullptr; }
    int level() const { return level_; }

private:
    struct Step {
        std::int32_t block = 0;
        std::int16_t position = -1;
    };

    [[noreturn]] void fatal(std::int64_t offset);
    const std::uint8_t* fetch(int level, std::int32_t offset);
    void descend(std::int32_t child);
    int entrySize(int position);
    void stepForward();
    int lastEntry();
    void copyEntry(DbxEntry& entry);
    void releaseSlots(bool flush);

    platform::Env& env_;
    DbxBlockCache& cache_;
    support::Console& console_;
    std::unique_ptr<platform::File> file_;
    std::uint32_t owner_ = 0;
    std::array<std::uint8_t, kDbxHeaderSize> header_ {};
    std::array<Step, kDbxMaxLevels> stack_ {};
    int level_ = 0;
    const std::uint8_t* block_ = nullptr;  // the current block
    std::size_t returned_ = 0;             // keys returned since first()
    std::size_t entryLimit_ = 0;           // more keys than the file can hold = a loop
};

// Prints the fatal index error and ends the run with exit code 255.
[[noreturn]] void dbxFatal(support::Console& console, std::int64_t offset);

}  // namespace zalvex::tosser
