// Texts kept in large chunks that never move, so a view into the pool stays
// valid while it grows, and a text never spans two chunks. A text is found
// by a 32-bit offset and its length, which its owner keeps. Chunks of a
// large-block unit or more are large blocks (support/large_allocator.h).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "support/large_allocator.h"

namespace zalvex::support {

template <std::size_t kChunk>
class TextPool {
public:
    // Room for `size` characters (at most kChunk) in one chunk; where it lies.
    // Nothing is taken for 0. std::bad_alloc also when the offsets would
    // outgrow 32 bits.
    std::uint32_t allocate(std::size_t size) {
        assert(size <= kChunk);
        if (size == 0) return 0;
        if (chunks_.empty() || used_ + size > chunks_.back().size()) {
            if (chunks_.size() >= kMaxChunks) throw std::bad_alloc();
            // The first chunk is small, for the many runs that need no more.
            const std::size_t room = chunks_.empty() && size <= kFirstChunk ? kFirstChunk : kChunk;
            chunks_.emplace_back(room);
            used_ = 0;
        }
        const auto at = static_cast<std::uint32_t>((chunks_.size() - 1) * kChunk + used_);
        used_ += size;
        return at;
    }
    // A copy of the text in the pool; where it lies.
    std::uint32_t append(std::string_view text) {
        const std::uint32_t at = allocate(text.size());
        if (!text.empty()) std::memcpy(data(at), text.data(), text.size());
        return at;
    }

    char* data(std::uint32_t at) { return chunks_[at / kChunk].data() + at % kChunk; }
    const char* data(std::uint32_t at) const { return chunks_[at / kChunk].data() + at % kChunk; }
    std::string_view view(std::uint32_t at, std::size_t size) const {
        return size == 0 ? std::string_view() : std::string_view(data(at), size);
    }

    // Frees every chunk.
    void clear() {
        std::vector<LargeBuffer>().swap(chunks_);
        used_ = 0;
    }

private:
    // Chunks that 32-bit offsets reach (computed in 64 bits: size_t may be 32).
    static constexpr std::uint64_t kMaxChunks = (std::uint64_t {1} << 32) / kChunk;
    static constexpr std::size_t kFirstChunk = kChunk < (std::size_t {1} << 16) ? kChunk : std::size_t {1} << 16;

    std::vector<LargeBuffer> chunks_;
    std::size_t used_ = 0;  // of the last chunk
};

}  // namespace zalvex::support
