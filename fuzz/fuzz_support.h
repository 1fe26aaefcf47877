// What every fuzz harness shares: the input's files, held in memory (no
// file system is touched, so a run costs what the readers cost), the check
// that a reader or writer left nothing behind, and a reader of the input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "kit/memory_env.h"

namespace zalvex::fuzz {

// The files of one input, in the directory C:\FD of a MemoryEnv.
class InputFiles {
public:
    kit::MemoryEnv env {"C:\\FD"};

    // The directory with a closing backslash, as the readers take a system path.
    std::string slashed() const { return "C:\\FD\\"; }
    void put(const std::string& name, const std::uint8_t* data, std::size_t size) {
        env.put(name, std::string_view(reinterpret_cast<const char*>(data), size));
    }
    void put(const std::string& name, std::string_view bytes) { env.put(name, bytes); }
    // Aborts when the directory holds anything but the named files: a
    // temporary file left behind is a finding like a crash.
    void expectOnly(std::initializer_list<const char*> names) const {
        for (const std::string& path : env.names()) {
            const std::string name = path.substr(path.find_last_of("\\/") + 1);
            const bool allowed = std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
            if (!allowed) {
                std::fprintf(stderr, "fuzz harness: file left behind: %s\n", name.c_str());
                std::abort();
            }
        }
    }
};

// Aborts with the text when a property the harness checks does not hold.
inline void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz harness: %s\n", what);
    std::abort();
}

// Reads the input a little at a time: option bytes first, the rest is a file.
class InputBytes {
public:
    InputBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t word() {
        std::uint16_t low = byte();
        return static_cast<std::uint16_t>(low | (byte() << 8));
    }
    const std::uint8_t* rest() const { return data_ + pos_; }
    std::size_t restSize() const { return size_ - pos_; }
    // The next `count` bytes (fewer at the end of the input).
    std::string_view take(std::size_t count) {
        std::size_t n = count < size_ - pos_ ? count : size_ - pos_;
        std::string_view v(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return v;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace zalvex::fuzz
