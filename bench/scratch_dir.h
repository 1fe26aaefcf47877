// A directory of the benchmarks' own under the temporary directory, removed
// with everything in it when it goes out of scope, and the few file helpers
// they need.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace zalvex::bench {

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    // Missing parents are made here, so a name such as FD/AREAFILE.FD needs no makeDir first.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string readFile(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string, with no exception.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string toString(const std::vector<std::uint8_t>& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zalvex-bench-XXXXXX").string();
        // mkdtemp replaces the six X in pattern itself, so pattern is the real path only after
        // this call.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        // The error_code form, since an exception leaving a destructor would end the program; a
        // failed removal is ignored.
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would hold the same path, and the first of the two to go would delete the other's
    // directory.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A trailing slash survives, so dir / "FD/" can serve as a prefix; an absolute argument would
    // replace path_ altogether.
    std::string operator/(const std::string& relative) const { return (path_ / relative).string(); }
    void makeDir(const std::string& relative) const { std::filesystem::create_directories(path_ / relative); }
    void write(const std::string& relative, const std::string& bytes) const { writeFile(path_ / relative, bytes); }

private:
    std::filesystem::path path_;
};

}  // namespace zalvex::bench
