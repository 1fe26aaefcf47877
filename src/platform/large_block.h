// Memory for the run's large arrays (the area pass's keys, lines and
// folders): taken straight from the system in whole units of 2 MiB, each
// aligned to 2 MiB, so that the system may back it with huge pages. Filling
// 100 MB then costs some fifty page faults instead of 25 000, and on a
// virtual machine each fault is dear. Where the system has no huge pages the
// block is ordinary memory.
#pragma once

#include <cstddef>

namespace zalvex::platform {

inline constexpr std::size_t kLargeBlockUnit = std::size_t {1} << 21;

// What a block of `size` bytes takes: `size` rounded up to whole units.
constexpr std::size_t largeBlockSpan(std::size_t size) {
    return (size + kLargeBlockUnit - 1) / kLargeBlockUnit * kLargeBlockUnit;
}

// A zero-filled block of at least `size` bytes (aligned to kLargeBlockUnit
// where the host has huge pages); nullptr when the system has no room.
void* allocateLargeBlock(std::size_t size) noexcept;
// Gives back a block allocateLargeBlock gave for the same `size`.
void freeLargeBlock(void* block, std::size_t size) noexcept;

}  // namespace zalvex::platform
