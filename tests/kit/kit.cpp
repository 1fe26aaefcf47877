#include "kit/kit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zalvex::kit {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "zalvex-test-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string TempDir::operator/(const std::string& relative) const { return path_ + "/" + relative; }

void writeFile(const std::string& path, const std::string& bytes) {
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void TempDir::write(const std::string& relative, const std::string& bytes) const { writeFile(*this / relative, bytes); }

void TempDir::write(const std::string& relative, const std::vector<std::uint8_t>& bytes) const {
    write(relative, std::string(bytes.begin(), bytes.end()));
}

std::string TempDir::read(const std::string& relative) const { return readFile(*this / relative); }

bool TempDir::exists(const std::string& relative) const { return fs::exists(*this / relative); }

void TempDir::makeDir(const std::string& relative) const { fs::create_directories(*this / relative); }

std::vector<std::string> TempDir::list(const std::string& relative) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(*this / relative)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string zalvexBinary() { return ZALVEX_BINARY; }

namespace {

std::string drain(int fd) {
    std::string data;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    return data;
}

}  // namespace

Child::Child(const RunOptions& options) {
    std::string program = options.program.empty() ? zalvexBinary() : options.program;
    std::vector<std::string> argStore;
    argStore.push_back(options.argv0.empty() ? program : options.argv0);
    for (const auto& a : options.args) argStore.push_back(a);
    std::vector<std::string> envStore;
    for (const auto& [k, v] : options.env) envStore.push_back(k + "=" + v);
    // Sanitizer builds need their options to reach the child.
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* v = std::getenv(keep); v && !options.env.count(keep)) envStore.push_back(std::string(keep) + "=" + v);
    }
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    // stdout and stderr go to temporary files, so no pipe can fill up.
    char outName[] = "/tmp/zalvex-out-XXXXXX";
    char errName[] = "/tmp/zalvex-err-XXXXXX";
    outFd_ = ::mkstemp(outName);
    errFd_ = ::mkstemp(errName);
    ::unlink(outName);
    ::unlink(errName);

    started_ = std::chrono::steady_clock::now();
    pid_ = ::fork();
    if (pid_ == 0) {
        if (!options.workDir.empty() && ::chdir(options.workDir.c_str()) != 0) _exit(127);
        ::dup2(outFd_, 1);
        ::dup2(errFd_, 2);
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, 0);
        rlimit cpu {options.cpuSeconds, options.cpuSeconds};
        ::setrlimit(RLIMIT_CPU, &cpu);
        if (options.addressSpaceLimit != 0) {
            rlimit as {options.addressSpaceLimit, options.addressSpaceLimit};
            if (::setrlimit(RLIMIT_AS, &as) != 0) _exit(127);
        }
        if (options.fileSizeLimit != 0) {
            rlimit fsize {options.fileSizeLimit, options.fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &fsize) != 0) _exit(127);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
}

Child::~Child() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
}

void Child::kill(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
}

RunResult Child::wait() {
    RunResult result;
    if (pid_ <= 0) return result;
    int status = 0;
    rusage usage {};
    while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    pid_ = -1;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.peakKiB = usage.ru_maxrss;
    ::lseek(outFd_, 0, SEEK_SET);
    ::lseek(errFd_, 0, SEEK_SET);
    result.out = drain(outFd_);
    result.err = drain(errFd_);
    return result;
}

RunResult run(const RunOptions& options) {
    Child child(options);
    return child.wait();
}

}  // namespace zalvex::kit
