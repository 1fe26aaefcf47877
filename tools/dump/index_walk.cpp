/*
 * Checks a B-tree index image block by block and collects its contents together with everything
 * found wrong. walkIndex reads the header, descends from the root at offset 0 in key order, then
 * tests the order of the collected keys, follows the free list and counts the blocks that neither
 * pass met. The set of visited blocks is filled by the descent and used again by the two later
 * passes, so the descent has to come first. Damage and lesser oddities go to separate lists.
 */
#include "index_walk.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "dump.h"
#include "tosser/dbx_index.h"

namespace zalvex::dump {

using namespace tosser;

// Returns early just when the header is incomplete; headerRead then stays false and the other
// header fields keep their defaults.
IndexWalk walkIndex(std::span<const std::uint8_t> file) {
    IndexWalk w;
    const std::size_t size = file.size();
    if (size < kDbxHeaderSize) {
        w.damage.push_back("short file: " + std::to_string(size) + " bytes, the header needs " +
                           std::to_string(kDbxHeaderSize));
        return w;
    }
    w.headerRead = true;
    w.freeListHead = support::s32At(file.data(), kDbxHeaderFreeList);
    w.levelsField = support::u16At(file.data(), kDbxHeaderLevels);

    // The root at offset 0 has its own case, since other blocks start at kDbxFirstBlock or later.
    // The lower bound is tested before the cast: -1 as an unsigned size would wrap round to
    // kDbxBlockSize - 1 in the addition and seem to fit.
    auto inFile = [&](std::int32_t offset) {
        return offset == 0 || (offset >= kDbxFirstBlock && static_cast<std::size_t>(offset) + kDbxBlockSize <= size);
    };
    auto blockName = [](std::int32_t offset) { return "block " + std::to_string(offset); };

    std::set<std::int32_t> visited;
    // Declared before it is assigned, because the lambda calls itself through this variable.
    std::function<void(std::int32_t, int, const std::string&)> visit;
    visit = [&](std::int32_t offset, int level, const std::string& from) {
        // The root is level 0, so the deepest level allowed is kDbxMaxLevels - 1. A block refused
        // here is not marked as visited and can still be counted as unreached.
        if (level >= kDbxMaxLevels) {
            w.damage.push_back(from + ": tree deeper than " + std::to_string(kDbxMaxLevels) + " levels");
            return;
        }
        if (!inFile(offset)) {
            w.damage.push_back(from + ": block offset " + std::to_string(offset) + " lies outside the file");
            return;
        }
        // The block is marked before its children are followed, so a child that points back to an
        // ancestor is caught. A block shared by two parents is reported the same way.
        if (!visited.insert(offset).second) {
            w.damage.push_back(from + ": " + blockName(offset) + " reached a second time (a loop)");
            return;
        }
        DbxBlockView view {file.data() + offset};
        const std::string name = blockName(offset);
        IndexBlockInfo block;
        block.offset = offset;
        block.level = level;
        block.used = view.used();
        block.selfOffset = view.selfOffset();
        block.firstChild = view.firstChild();
        // Depth counts levels, not the highest level number: a lone root at level 0 gives 1.
        w.depth = std::max(w.depth, level + 1);
        if (offset != 0 && block.selfOffset != offset)
            w.damage.push_back(name + ": selfOffset " + std::to_string(block.selfOffset) +
                               " does not match the block's offset");
        if (offset == 0 && block.selfOffset != 0)
            w.notes.push_back(name + ": selfOffset " + std::to_string(block.selfOffset) + " in the root, expected 0");
        // With used past its limit the entry loop has no valid bound. The block is listed without
        // entries and its children are not followed from here.
        if (static_cast<std::size_t>(block.used) > kDbxMaxUsed) {
            w.damage.push_back(name + ": used " + std::to_string(block.used) + " exceeds " +
                               std::to_string(kDbxMaxUsed));
            w.blocks.push_back(block);
            return;
        }
        // Each entry as the program's cursor checks it.
        for (int pos = 0; pos < block.used;) {
            const DbxEntryCheck entry = view.checkEntry(pos);
            if (!entry.sound()) {
                // Tells which part crosses the end: with used 50 and pos 48, a fixed part longer
                // than 2 bytes does not fit and the message says "entry", otherwise it says "key".
                const bool fixedPart = pos + static_cast<int>(kDbxEntryFixed) > block.used;
                w.damage.push_back(name + (fixedPart ? ": entry" : ": key") + " at position " + std::to_string(pos) +
                                   (entry.fault == DbxEntryCheck::Fault::KeyTooLong
                                        ? " longer than " + std::to_string(kDbxMaxKey) + " characters"
                                        : " runs past used"));
                break;
            }
            const std::size_t length = entry.size - kDbxEntryFixed;
            block.entries.push_back(IndexKeyInfo {std::string(reinterpret_cast<const char*>(view.keyAt(pos)), length),
                                                  view.recordOffset(pos), view.child(pos), offset});
            pos += static_cast<int>(entry.size);
        }
        // Copied before the block is moved away. A reference into w.blocks would not do, since the
        // recursive calls append to that vector and can reallocate it.
        std::vector<IndexKeyInfo> entries = block.entries;
        w.blocks.push_back(std::move(block));

        // In order: the subtree below the first key, then each key and the
        // subtree after it.
        if (view.firstChild() != -1) visit(view.firstChild(), level + 1, "firstChild of " + name);
        for (const auto& entry : entries) {
            w.keys.push_back(entry);
            if (entry.child != -1) visit(entry.child, level + 1, "child of " + textShown(entry.key) + " in " + name);
        }
    };
    visit(0, 0, "root");

    // Keys must ascend over the whole walk; name the first few faults.
    std::size_t outOfOrder = 0;
    // Compares neighbours, and equal keys count as a fault too. In A, C, B, D just B is reported,
    // because D is again greater than B.
    for (std::size_t i = 1; i < w.keys.size(); ++i) {
        if (w.keys[i - 1].key < w.keys[i].key) continue;
        if (++outOfOrder <= 5)
            w.damage.push_back("keys out of order: " + textShown(w.keys[i].key) + " in " + blockName(w.keys[i].block) +
                               " after " + textShown(w.keys[i - 1].key) + " in " + blockName(w.keys[i - 1].block));
    }
    if (outOfOrder > 5) w.damage.push_back(std::to_string(outOfOrder - 5) + " more keys out of order");

    // The free list: kept by writers, never followed by the program.
    std::set<std::int32_t> freeBlocks;
    for (std::int32_t f = w.freeListHead; f != -1;) {
        // The root passes inFile but can't be a free block, so 0 is refused separately.
        if (f == 0 || !inFile(f)) {
            w.damage.push_back("free list: block offset " + std::to_string(f) + " lies outside the file");
            break;
        }
        if (!freeBlocks.insert(f).second) {
            w.damage.push_back("free list: " + blockName(f) + " reached a second time (a loop)");
            break;
        }
        if (visited.count(f)) w.damage.push_back("free list: " + blockName(f) + " is also in the tree");
        w.freeList.push_back(f);
        DbxBlockView view {file.data() + f};
        if (view.firstChild() != kDbxFreeMark)
            w.notes.push_back("free " + blockName(f) + ": firstChild " + std::to_string(view.firstChild()) +
                              ", expected " + std::to_string(kDbxFreeMark));
        f = view.selfOffset();  // a free block holds the next free block in its first 4 bytes
    }

    if (w.levelsField != w.depth)
        w.notes.push_back("header says " + std::to_string(w.levelsField) + " levels, the tree has " +
                          std::to_string(w.depth));
    // Can't wrap below zero, because a file smaller than the header has already returned.
    std::size_t rest = size - kDbxHeaderSize;
    if (rest % kDbxBlockSize != 0)
        w.notes.push_back(std::to_string(rest % kDbxBlockSize) + " bytes after the last full block");
    // Steps through the full blocks behind the header; a partial block at the end is left out of
    // the count.
    for (std::size_t k = 0; k < rest / kDbxBlockSize; ++k) {
        auto offset = static_cast<std::int32_t>(kDbxHeaderSize + k * kDbxBlockSize);
        if (!visited.count(offset) && !freeBlocks.count(offset)) ++w.unreached;
    }
    if (w.unreached > 0)
        w.notes.push_back(std::to_string(w.unreached) + " blocks in neither the tree nor the free list");
    return w;
}

}  // namespace zalvex::dump
