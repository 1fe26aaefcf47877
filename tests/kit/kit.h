// Test kit: a temporary mail-system directory, files written into it, and a
// runner that starts the built zalvex as a child process and captures its
// exit code and exact stdout bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zalvex::kit {

// A directory under the system's temp dir, removed with everything in it.
// On Windows under ZALVEX_TEST_TEMP when set: the tests map drive C: to
// directories of their own, so theirs must lie on another drive.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() joined with a relative name ("FD/SETUP.FD").
    std::string operator/(const std::string& relative) const;

    // Writes bytes to a relative path, creating directories on the way.
    void write(const std::string& relative, const std::string& bytes) const;
    void write(const std::string& relative, const std::vector<std::uint8_t>& bytes) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;
    void makeDir(const std::string& relative) const;
    // Names of the entries of a directory, sorted.
    std::vector<std::string> list(const std::string& relative = ".") const;

private:
    std::string path_;
};

std::string readFile(const std::string& path);
inline std::string toString(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
inline std::vector<std::uint8_t> toBytes(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }
// The text with 'A'-'Z' folded to 'a'-'z'.
inline std::string foldCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}
void writeFile(const std::string& path, const std::string& bytes);
// The identity of the file at `path` (its inode; on Windows its file index):
// a replaced file has a new one. 0 when there is no file.
std::uint64_t fileIdentity(const std::string& path);

struct RunResult {
    int exitCode = -1;
    std::string out;  // stdout, exact bytes
    std::string err;  // stderr
    // What the child cost: wall time from its start to its end, its user and
    // system time, and its peak resident set (wait4).
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKiB = 0;
};

struct RunOptions {
    std::string workDir;                     // working directory of the child
    std::vector<std::string> args;           // arguments after argv[0]
    std::map<std::string, std::string> env;  // the whole environment (clean otherwise)
    std::string argv0;                       // argv[0]; default: the binary path
    std::string program;                     // default: the built zalvex
    // CPU time limit of the child: a run going round in circles ends with
    // SIGXCPU instead of hanging the test. POSIX only, as the two below.
    unsigned cpuSeconds = 60;
    // Limits of the child in bytes, 0 for none: its address space (memory
    // runs out) and the size of a file it writes (a write past it fails).
    std::uint64_t addressSpaceLimit = 0;
    std::uint64_t fileSizeLimit = 0;
};

RunResult run(const RunOptions& options);

// The signal that ends a child at once (SIGKILL); on Windows the child is
// terminated with exit code 128 + this.
inline constexpr int kKillSignal = 9;

// Whether the tests run under wine, whose emulation differs from Windows in
// places a test must know (see docs/windows.md).
bool underWine();

// A child started and not yet waited for, to be stopped from outside.
class Child {
public:
    explicit Child(const RunOptions& options);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void kill(int signal);
    // Waits for the end; the exit code is 128 + the signal when one ended it.
    RunResult wait();

private:
    std::chrono::steady_clock::time_point started_;
#ifdef _WIN32
    void* process_ = nullptr;  // HANDLEs
    void* out_ = nullptr;
    void* err_ = nullptr;
    unsigned long startError_ = 0;  // GetLastError of the last start that failed
#else
    int pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
#endif
};

// The built zalvex binary.
std::string zalvexBinary();

}  // namespace zalvex::kit
