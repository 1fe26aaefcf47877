// Large blocks of a POSIX host: anonymous mappings aligned to 2 MiB, offered
// for transparent huge pages.
#include <sys/mman.h>

#include <cstdint>

#include "platform/large_block.h"

namespace zalvex::platform {

void* allocateLargeBlock(std::size_t size) noexcept {
    const std::size_t span = largeBlockSpan(size);
    if (span < size || span + kLargeBlockUnit < span) return nullptr;
    // A mapping one unit longer holds an aligned span; the rest goes back.
    void* mapped = ::mmap(nullptr, span + kLargeBlockUnit, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kLargeBlockUnit - 1) & ~std::uintptr_t {kLargeBlockUnit - 1};
    const std::size_t before = aligned - start;
    if (before != 0) ::munmap(mapped, before);
    ::munmap(reinterpret_cast<char*>(aligned) + span, kLargeBlockUnit - before);
    void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    ::madvise(block, span, MADV_HUGEPAGE);  // a hint: refused, the pages are small
#endif
    return block;
}

void freeLargeBlock(void* block, std::size_t size) noexcept {
    if (block != nullptr) ::munmap(block, largeBlockSpan(size));
}

}  // namespace zalvex::platform
