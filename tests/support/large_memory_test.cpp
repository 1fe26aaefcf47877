/*
 * Tests storage meant for very large runs, from the bottom up: blocks taken from the platform in
 * whole units, the allocator and vector that switch to them once a request is big enough, and the
 * text pool that hands out numbers as places. The tests look at the edges, where sizes round up to
 * a unit, where a container moves from heap to blocks, and where a request cannot be met.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/large_block.h"
#include "support/large_allocator.h"
#include "support/text_pool.h"

namespace zalvex::support {
namespace {

constexpr std::size_t kUnit = platform::kLargeBlockUnit;

TEST(LargeBlock, IsZeroFilledWritableAndAlignedOverItsWholeSpan) {
    // The sizes cover an exact unit, one byte over, which must already span two units, and a size
    // just short of three.
    for (std::size_t size : {kUnit, kUnit + 1, 3 * kUnit - 7}) {
        auto* block = static_cast<unsigned char*>(platform::allocateLargeBlock(size));
        ASSERT_NE(block, nullptr) << size;
#ifndef _WIN32
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kUnit, 0u) << size;
#endif
        const std::size_t span = platform::largeBlockSpan(size);
        EXPECT_EQ(span % kUnit, 0u);
        EXPECT_GE(span, size);
        // The last place is the end of the span, beyond the requested size for the two uneven
        // sizes, so the rounded-up rest has to be zeroed and writable too.
        for (std::size_t at : {std::size_t {0}, size / 2, span - 1}) {
            EXPECT_EQ(block[at], 0) << size << " at " << at;
            block[at] = 0xA5;
        }
        // Freeing takes the size that was asked for, not the span.
        platform::freeLargeBlock(block, size);
    }
}

TEST(LargeVector, KeepsItsItemsAsItGrowsPastTheUnitAndShrinks) {
    LargeVector<std::uint32_t> v;
    const std::size_t n = 3 * kUnit / sizeof(std::uint32_t) + 5;  // grows from the heap into large blocks
    // Multiplying by an odd number maps different indices to different 32-bit values, so an item
    // that moved to the wrong place while growing is noticed.
    for (std::size_t i = 0; i < n; ++i) v.push_back(static_cast<std::uint32_t>(i * 2654435761u));
    ASSERT_EQ(v.size(), n);
    for (std::size_t i = 0; i < n; i += 4099) ASSERT_EQ(v[i], static_cast<std::uint32_t>(i * 2654435761u)) << i;
    EXPECT_EQ(v.back(), static_cast<std::uint32_t>((n - 1) * 2654435761u));
    LargeVector<std::uint32_t> small(v.begin(), v.begin() + 10);
    // Swapping with an empty temporary hands it the storage, which is released at the end of the
    // statement; small owns its copies and must survive that.
    LargeVector<std::uint32_t>().swap(v);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(small[9], static_cast<std::uint32_t>(9 * 2654435761u));
}

// A request the system cannot meet is answered as operator new answers it.
int handlerCalls = 0;
// operator new calls the handler again and again until memory is found or the handler throws or is
// removed. This one does both, so a call count of 1 shows that the allocator consulted it and let
// its exception through.
void countingHandler() {
    ++handlerCalls;
    std::set_new_handler(nullptr);
    throw std::bad_alloc();
}

TEST(LargeAllocator, ARequestWithoutRoomCallsTheNewHandlerElseThrowsBadAlloc) {
    std::vector<std::size_t> sizes {std::numeric_limits<std::size_t>::max() - kUnit / 2};  // its span overflows
    // On 64 bits this adds 2^62 bytes, whose span does not overflow but which no system can
    // supply, so the refusal has to come from the platform and not from the arithmetic.
    if (sizeof(std::size_t) == 8) sizes.push_back(std::size_t {1} << (sizeof(std::size_t) * 8 - 2));
    for (std::size_t size : sizes) {
        LargeAllocator<char> allocator;
        handlerCalls = 0;
        std::new_handler before = std::set_new_handler(countingHandler);
        EXPECT_THROW((void)allocator.allocate(size), std::bad_alloc) << size;
        EXPECT_EQ(handlerCalls, 1) << size;
        std::set_new_handler(nullptr);
        EXPECT_THROW((void)allocator.allocate(size), std::bad_alloc) << size;
        std::set_new_handler(before);
    }
    // More items than size_t counts bytes of.
    LargeAllocator<std::uint64_t> wide;
    // A quarter of the range times 8 bytes is about twice what size_t can hold; a wrapped product
    // would ask for far too little and succeed.
    EXPECT_THROW((void)wide.allocate(std::numeric_limits<std::size_t>::max() / 4), std::bad_alloc);
}

TEST(TextPool, TextsKeepTheirBytesAndPlacesAcrossTheSmallFirstChunkAndLargeOnes) {
    TextPool<kUnit> pool;
    std::vector<std::pair<std::uint32_t, std::string>> kept;
    // A text longer than the small first chunk opens a whole one.
    const std::string wide(100 * 1024, 'w');
    kept.emplace_back(pool.append(wide), wide);
    TextPool<kUnit> other;
    for (std::size_t i = 0; kept.size() < 60000; ++i) {
        // The digits make each text unique, and 0 to 96 letters after them vary the length so that
        // texts meet the chunk ends at differing distances.
        std::string text = std::to_string(i) + std::string(i % 97, static_cast<char>('a' + i % 26));
        kept.emplace_back(pool.append(text), text);
        const std::uint32_t at = other.append(text);  // starts in the small first chunk
        ASSERT_EQ(other.view(at, text.size()), text) << i;
    }
    const std::string_view firstView = pool.view(kept.front().first, wide.size());
    for (const auto& [at, text] : kept) ASSERT_EQ(pool.view(at, text.size()), text);
    EXPECT_EQ(firstView.data(), pool.view(kept.front().first, wide.size()).data());  // never moved
    EXPECT_EQ(pool.allocate(0), 0u);
    pool.clear();
    // After clear the old places are void and the pool must be usable again from the start.
    const std::uint32_t again = pool.append("again");
    EXPECT_EQ(pool.view(again, 5), "again");
}

}  // namespace
}  // namespace zalvex::support
