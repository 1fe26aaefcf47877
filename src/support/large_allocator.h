// An allocator for arrays that grow large: a request of a large-block unit
// or more is a block of its own from platform/large_block.h (huge pages
// where the host has them), anything smaller comes from operator new. A
// system without room is answered as operator new answers it: the new
// handler, else std::bad_alloc.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>
#ifndef NDEBUG
#include <unordered_map>
#endif

#include "platform/large_block.h"

namespace zalvex::support {

#ifndef NDEBUG
// The large blocks given out and their sizes: a block goes back with the
// size it was taken with (checked where asserts are on).
inline std::unordered_map<const void*, std::size_t>& largeBlocksOut() {
    static std::unordered_map<const void*, std::size_t> blocks;
    return blocks;
}
#endif

template <typename T>
class LargeAllocator {
public:
    using value_type = T;

    LargeAllocator() = default;
    template <typename U>
    LargeAllocator(const LargeAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        const std::size_t size = n * sizeof(T);
        if (size < platform::kLargeBlockUnit) return static_cast<T*>(::operator new(size));
        for (;;) {
            if (void* block = platform::allocateLargeBlock(size)) {
#ifndef NDEBUG
                largeBlocksOut()[block] = size;
#endif
                return static_cast<T*>(block);
            }
            std::new_handler handler = std::get_new_handler();
            if (handler == nullptr) throw std::bad_alloc();
            handler();
        }
    }
    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t size = n * sizeof(T);
        if (size < platform::kLargeBlockUnit) return ::operator delete(p);
#ifndef NDEBUG
        auto out = largeBlocksOut().find(p);
        assert(out != largeBlocksOut().end() && out->second == size);
        largeBlocksOut().erase(out);
#endif
        platform::freeLargeBlock(p, size);
    }

    template <typename U>
    bool operator==(const LargeAllocator<U>&) const noexcept {
        return true;
    }
};

// A vector that may grow to many megabytes.
template <typename T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

// A buffer of a fixed size, freed with its owner; its bytes are not set
// (a large block's are zero).
class LargeBuffer {
public:
    explicit LargeBuffer(std::size_t size) : data_(LargeAllocator<char>().allocate(size), Release {size}) {}

    char* data() const { return data_.get(); }
    std::uint8_t* bytes() const { return reinterpret_cast<std::uint8_t*>(data()); }
    std::size_t size() const { return data_ ? data_.get_deleter().size : 0; }
    void reset() noexcept { data_.reset(); }

private:
    struct Release {
        std::size_t size;
        void operator()(char* p) const noexcept { LargeAllocator<char>().deallocate(p, size); }
    };
    std::unique_ptr<char, Release> data_;
};

}  // namespace zalvex::support
