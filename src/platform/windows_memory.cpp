// Large blocks of a Windows host: committed virtual memory (zero-filled, in
// ordinary pages; large pages need a privilege a user rarely holds).
#include <windows.h>

#include "platform/large_block.h"

namespace zalvex::platform {

void* allocateLargeBlock(std::size_t size) noexcept {
    const std::size_t span = largeBlockSpan(size);
    if (span < size) return nullptr;
    return ::VirtualAlloc(nullptr, span, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void freeLargeBlock(void* block, std::size_t) noexcept {
    if (block != nullptr) ::VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace zalvex::platform
