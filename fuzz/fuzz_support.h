// What every fuzz harness shares: one scratch directory per process that the
// input files are written into, a forwarding Env over it, and the check that
// a reader or writer left nothing behind.
//
// The directory lies under /dev/shm (else the temp dir) and is named after
// the harness and the process; it is emptied before every input and removed
// at exit. A process that died (a crash, a timeout) leaves its directory; the
// next harness started removes those of processes that no longer run.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "kit/test_env.h"

namespace zalvex::fuzz {

namespace fs = std::filesystem;

class ScratchDir {
public:
    // The directory of this process, made on first use.
    static ScratchDir& get(const char* harness) {
        static ScratchDir dir(harness);
        return dir;
    }

    const std::string& path() const { return path_; }
    // The directory with a closing slash, as the readers take a system path.
    std::string slashed() const { return path_ + "/"; }

    // Removes every entry.
    void clear() const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(path_, ec)) fs::remove_all(entry.path(), ec);
    }

    void put(const std::string& name, const std::uint8_t* data, std::size_t size) const {
        std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) fail("cannot write the input file", name);
    }
    void put(const std::string& name, std::string_view bytes) const {
        put(name, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }

    // Aborts when the directory holds anything but the named files: a
    // temporary file left behind is a finding like a crash.
    void expectOnly(std::initializer_list<const char*> names) const {
        std::set<std::string> allowed(names.begin(), names.end());
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(path_, ec)) {
            std::string name = entry.path().filename().string();
            if (!allowed.count(name)) fail("file left behind", name);
        }
    }

    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

private:
    explicit ScratchDir(const char* harness) {
        std::error_code ec;
        fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        const std::string prefix = std::string("zalvex-fuzz-") + harness + "-";
        removeDeadSiblings(base, prefix);
        path_ = (base / (prefix + std::to_string(::getpid()))).string();
        fs::remove_all(path_, ec);
        if (!fs::create_directory(path_, ec)) fail("cannot create the scratch directory", path_);
        instancePath() = path_;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(instancePath(), ignored);
        });
    }

    static std::string& instancePath() {
        static std::string p;
        return p;
    }

    // Directories of earlier processes of this harness that no longer run.
    static void removeDeadSiblings(const fs::path& base, const std::string& prefix) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(base, ec)) {
            std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) != 0) continue;
            char* end = nullptr;
            long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
            if (pid <= 0 || *end != '\0') continue;
            if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
            fs::remove_all(entry.path(), ec);
        }
    }

    [[noreturn]] static void fail(const char* what, const std::string& name) {
        std::fprintf(stderr, "fuzz harness: %s: %s\n", what, name.c_str());
        std::abort();
    }

    std::string path_;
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
