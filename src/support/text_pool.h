// Texts kept in large chunks that never move, so a view into the pool stays
// valid while it grows, and a text never spans two chunks. A text is found
// by a 32-bit offset and its length, which its owner keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace zalvex::support {

template <std::size_t kChunk>
class TextPool {
public:
    // Room for `size` characters (at most kChunk) in one chunk; where it lies.
    // Nothing is taken for 0. std::bad_alloc also when the offsets would
    // outgrow 32 bits.
    std::uint32_t allocate(std::size_t size) {
        if (size == 0) return 0;
        if (used_ + size > kChunk) {
            if (chunks_.size() >= kMaxChunks) throw std::bad_alloc();
            chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunk));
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

    char* data(std::uint32_t at) { return chunks_[at / kChunk].get() + at % kChunk; }
    const char* data(std::uint32_t at) const { return chunks_[at / kChunk].get() + at % kChunk; }
    std::string_view view(std::uint32_t at, std::size_t size) const {
        return size == 0 ? std::string_view() : std::string_view(data(at), size);
    }

    // Frees every chunk.
    void clear() {
        std::vector<std::unique_ptr<char[]>>().swap(chunks_);
        used_ = kChunk;
    }

private:
    // Chunks that 32-bit offsets reach (computed in 64 bits: size_t may be 32).
    static constexpr std::uint64_t kMaxChunks = (std::uint64_t {1} << 32) / kChunk;

    std::vector<std::unique_ptr<char[]>> chunks_;
    std::size_t used_ = kChunk;  // of the last chunk
};

}  // namespace zalvex::support
