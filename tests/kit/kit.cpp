/*
 * Gives tests a scratch directory, byte-exact file access and a way to run a program as a child
 * process, once for Windows and once for POSIX. A Child starts its program in the constructor with
 * stdout and stderr sent to temporary files; wait() collects the exit status and the costs first
 * and reads those files back afterwards. The process handle or pid marks a child still to be
 * waited for: wait() clears it, and kill() and the destructor act only while it is set. run() is
 * the short way through start and wait.
 */
#include "kit/kit.h"

#ifdef _WIN32
#include <windows.h>
// Must stand before psapi.h: with version 2 GetProcessMemoryInfo resolves to the kernel32 export,
// so psapi.lib need not be linked.
#define PSAPI_VERSION 2
#include <psapi.h>

#include <random>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zalvex::kit {

TempDir::TempDir() {
#ifdef _WIN32
    // No mkdtemp: a random name, made again while it is taken.
    static std::mt19937_64 random {std::random_device {}() ^ ::GetCurrentProcessId()};
    const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    // The tests map drive C: to directories of their own; their temporary
    // directories must lie on another drive: ZALVEX_TEST_TEMP names one.
    const char* base = std::getenv("ZALVEX_TEST_TEMP");
    const fs::path root = base != nullptr && *base != '\0' ? fs::path(base) : fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "zalvex-test-";
        for (int i = 0; i < 8; ++i) name += letters[random() % letters.size()];
        fs::path dir = root / name;
        std::error_code ec;
        // True only when this call made the directory, so a name already taken is never shared. An
        // error also just leads to the next name, until 100 attempts are used up.
        if (fs::create_directory(dir, ec)) {
            path_ = dir.string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary directory");
#else
    std::string pattern = (fs::temp_directory_path() / "zalvex-test-XXXXXX").string();
    // mkdtemp writes the chosen letters over the X's in place, so it needs a writable copy that
    // ends in a null byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
#endif
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure without throwing a filesystem error out of the
    // destructor; a directory that cannot be removed is left behind.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string TempDir::operator/(const std::string& relative) const {
#ifdef _WIN32
    // Windows paths as the program shows them: backslashes only.
    std::string joined = path_ + "\\" + relative;
    for (char& ch : joined)
        if (ch == '/') ch = '\\';
    return joined;
#else
    return path_ + "/" + relative;
#endif
}

void writeFile(const std::string& path, const std::string& bytes) {
    fs::path p(path);
    // An ofstream does not create missing directories. A bare file name has no parent, so there is
    // nothing to make.
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool underWine() {
#ifdef _WIN32
    // Wine's ntdll exports this function and the one of Windows does not.
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

std::uint64_t fileIdentity(const std::string& path) {
#ifdef _WIN32
    // Access 0 asks for the metadata only, and full sharing lets the open succeed beside other
    // handles. Backup semantics are what allow a directory to be opened too.
    HANDLE h = ::CreateFileW(fs::path(path).wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info {};
    const bool known = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    // The high half is widened before the shift, which would otherwise be done in 32 bits: high 1
    // and low 5 give 4294967301.
    return known ? (std::uint64_t {info.nFileIndexHigh} << 32) | info.nFileIndexLow : 0;
#else
    struct stat st {};
    // Inode numbers are unique only within one file system, so compare identities only between
    // files on the same one.
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
#endif
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    // For an empty file this sets the fail bit of s, as nothing was inserted, but str() still
    // returns the empty string that is wanted.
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
    // Directory iteration has no defined order, hence the sort below. Subdirectories are listed as
    // well, by name only.
    for (const auto& e : fs::directory_iterator(*this / relative)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string zalvexBinary() { return ZALVEX_BINARY; }

#ifdef _WIN32

namespace {

std::wstring wide(const std::string& text) {
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here. With
    // an explicit length the count n includes no terminating null.
    if (text.empty()) return {};
    int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// One argument quoted as CommandLineToArgvW and the C runtime read it back.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    // An empty argument has to be quoted, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (auto it = arg.begin();; ++it) {
        // Backslashes are special only in a run that ends at a quote, so each run is counted
        // before deciding how to write it.
        std::size_t backslashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == arg.end()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            // Doubling keeps the backslashes and the extra one escapes the quote: one backslash
            // and a quote become three backslashes and a quote.
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += *it;
    }
    line += L'"';
}

// An inheritable handle on a new temporary file that goes when closed.
HANDLE captureFile() {
    wchar_t dir[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    // GetTempFileNameW creates the file when its number is 0, which is why the open below uses
    // CREATE_ALWAYS and not CREATE_NEW.
    if (::GetTempPathW(MAX_PATH, dir) == 0 || ::GetTempFileNameW(dir, L"zlv", 0, name) == 0)
        throw std::runtime_error("cannot make a capture file");
    SECURITY_ATTRIBUTES inherit {sizeof inherit, nullptr, TRUE};
    HANDLE h = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open a capture file");
    return h;
}

std::string drain(HANDLE h) {
    std::string data;
    // The child wrote through an inherited handle that shares this file position, so it stands
    // after the output and must go back to the start.
    LARGE_INTEGER zero {};
    ::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN);
    char buf[8192];
    DWORD n = 0;
    while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) data.append(buf, n);
    return data;
}

double seconds(const FILETIME& t) {
    ULARGE_INTEGER v;
    v.LowPart = t.dwLowDateTime;
    v.HighPart = t.dwHighDateTime;
    // FILETIME counts units of 100 ns: 15000000 is 1.5 seconds.
    return static_cast<double>(v.QuadPart) / 1e7;
}

}  // namespace

// No resource limits of the POSIX kind: the tests that need them are skipped
// on Windows. The child gets the environment asked for, plus SystemRoot,
// without which Windows cannot load system libraries.
Child::Child(const RunOptions& options) {
    std::string program = options.program.empty() ? zalvexBinary() : options.program;
    std::wstring commandLine;
    // argv[0] is only text in the command line; the program to start is passed separately, so the
    // two may differ.
    appendQuoted(commandLine, wide(options.argv0.empty() ? program : options.argv0));
    for (const auto& a : options.args) appendQuoted(commandLine, wide(a));
    auto env = options.env;
    if (const char* root = std::getenv("SystemRoot"); root && !env.count("SystemRoot")) env["SystemRoot"] = root;
    std::wstring block;
    // Each entry ends in a null, and one more null closes the block.
    for (const auto& [k, v] : env) block += wide(k + "=" + v) + L'\0';
    block += L'\0';

    out_ = captureFile();
    err_ = captureFile();
    SECURITY_ATTRIBUTES inherit {sizeof inherit, nullptr, TRUE};
    HANDLE in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out_;
    startup.hStdError = err_;
    PROCESS_INFORMATION info {};
    std::wstring dir = wide(options.workDir);
    // Wine, when busy, now and then fails to start a process whose program
    // is there: such a start is tried again a few times before the run
    // counts as one that never started.
    BOOL ok = FALSE;
    for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
        // The waits are 100, 200, 300 and 400 ms, so a program that cannot start costs about a
        // second more.
        if (attempt > 0) ::Sleep(static_cast<DWORD>(100 * attempt));
        // Taken again for each attempt, so failed starts and waits do not count as run time.
        started_ = std::chrono::steady_clock::now();
        // CreateProcessW may write into the command line, so it gets the string's own mutable
        // buffer. Handle inheritance must be on for the three standard handles to reach the child.
        ok = ::CreateProcessW(wide(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                              CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(),
                              dir.empty() ? nullptr : dir.c_str(), &startup, &info);
        if (!ok) startError_ = ::GetLastError();
    }
    if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
    if (!ok) return;  // wait() reports exit code 127, as a failed exec does
    ::CloseHandle(info.hThread);
    process_ = info.hProcess;
}

Child::~Child() {
    if (process_ != nullptr) {
        ::TerminateProcess(process_, 128 + kKillSignal);
        wait();
    }
    if (out_ != nullptr) ::CloseHandle(out_);
    if (err_ != nullptr) ::CloseHandle(err_);
}

void Child::kill(int signal) {
    // Follows the POSIX convention for a child ended by a signal: 15 gives exit code 143.
    if (process_ != nullptr) ::TerminateProcess(process_, static_cast<UINT>(128 + signal));
}

RunResult Child::wait() {
    RunResult result;
    if (process_ == nullptr) {
        result.exitCode = 127;
        result.err = "kit: the program did not start (CreateProcessW error " + std::to_string(startError_) + ")\n";
        return result;
    }
    ::WaitForSingleObject(process_, INFINITE);
    // Taken before the output is read back, so that reading is not counted.
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    result.exitCode = static_cast<int>(code);
    FILETIME created, exited, kernel, user;
    // Times and memory are still available after the process has ended, but only through its
    // handle, so it is closed after both queries.
    if (::GetProcessTimes(process_, &created, &exited, &kernel, &user))
        result.cpuSeconds = seconds(kernel) + seconds(user);
    PROCESS_MEMORY_COUNTERS memory {};
    if (::GetProcessMemoryInfo(process_, &memory, sizeof memory))
        result.peakKiB = static_cast<long>(memory.PeakWorkingSetSize / 1024);
    ::CloseHandle(process_);
    process_ = nullptr;
    result.out = drain(out_);
    result.err = drain(err_);
    return result;
}

#else

namespace {

// Reads from the current offset, so wait() rewinds first: the child's descriptors share that
// offset. An interrupted read is repeated; any other error ends the data like end of file.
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
    // The pointers are taken only once both stores are complete, since a growing vector may move
    // its strings. execve needs a null pointer at the end of each array.
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    // stdout and stderr go to temporary files, so no pipe can fill up.
    char outName[] = "/tmp/zalvex-out-XXXXXX";
    char errName[] = "/tmp/zalvex-err-XXXXXX";
    // mkstemp puts the real name into the array. The names are unlinked at once, so the files
    // disappear with the last open descriptor, however the test ends.
    outFd_ = ::mkstemp(outName);
    errFd_ = ::mkstemp(errName);
    ::unlink(outName);
    ::unlink(errName);

    started_ = std::chrono::steady_clock::now();
    pid_ = ::fork();
    if (pid_ == 0) {
        // _exit leaves without running the parent's exit handlers or flushing its copied stream
        // buffers. Code 127 stands for a child that could not be set up or started.
        if (!options.workDir.empty() && ::chdir(options.workDir.c_str()) != 0) _exit(127);
        ::dup2(outFd_, 1);
        ::dup2(errFd_, 2);
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, 0);
        rlimit cpu {options.cpuSeconds, options.cpuSeconds};
        ::setrlimit(RLIMIT_CPU, &cpu);
        if (options.addressSpaceLimit != 0) {
            rlimit as {options.addressSpaceLimit, options.addressSpaceLimit};
            // Limits survive execve. If one cannot be set the child gives up, as a run without it
            // would not test what was asked.
            if (::setrlimit(RLIMIT_AS, &as) != 0) _exit(127);
        }
        if (options.fileSizeLimit != 0) {
            // This also covers the captured stdout and stderr, which are files themselves.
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
    // The guard matters: kill with pid -1 would signal every process the user may signal.
    if (pid_ > 0) ::kill(pid_, signal);
}

RunResult Child::wait() {
    RunResult result;
    // After a failed fork, or a second wait, the result keeps its defaults, with exit code -1.
    if (pid_ <= 0) return result;
    int status = 0;
    rusage usage {};
    // wait4 gives the usage of this child alone, not a total over all children so far; a wait
    // broken off by a signal is repeated.
    while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    pid_ = -1;
    // An exit with 3 gives 3, an end by SIGKILL gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Linux reports this in KiB already.
    result.peakKiB = usage.ru_maxrss;
    ::lseek(outFd_, 0, SEEK_SET);
    ::lseek(errFd_, 0, SEEK_SET);
    result.out = drain(outFd_);
    result.err = drain(errFd_);
    return result;
}

#endif

RunResult run(const RunOptions& options) {
    Child child(options);
    return child.wait();
}

}  // namespace zalvex::kit
