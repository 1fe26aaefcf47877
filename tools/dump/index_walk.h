// A read-only walk over a whole AREAFILE.FDX image. Unlike the program's
// cursor it does not stop at the first fault: it names each damaged block and
// goes on with what can still be read. Every walk is bounded: a block is
// visited once, at most kDbxMaxLevels deep, entries only within `used`.
#pragma once

#include <cstdint>
#include <string>
#include <span>
#include <vector>

namespace zalvex::dump {

struct IndexKeyInfo {
    std::string key;
    std::int32_t recordOffset = 0;
    std::int32_t child = -1;
    std::int32_t block = 0;  // where the entry lies
};

struct IndexBlockInfo {
    std::int32_t offset = 0;
    int level = 0;  // 0 = root
    int used = 0;
    std::int32_t selfOffset = 0;
    std::int32_t firstChild = -1;
    std::vector<IndexKeyInfo> entries;
};

struct IndexWalk {
    bool headerRead = false;
    int levelsField = 0;
    std::int32_t freeListHead = -1;
    std::vector<std::int32_t> freeList;
    std::vector<IndexBlockInfo> blocks;  // in tree order, parents first
    std::vector<IndexKeyInfo> keys;      // in-order: the walk the program makes
    int depth = 0;                       // levels reached
    std::size_t unreached = 0;           // blocks in neither the tree nor the free list
    std::vector<std::string> damage;
    std::vector<std::string> notes;
};

IndexWalk walkIndex(std::span<const std::uint8_t> file);

}  // namespace zalvex::dump
