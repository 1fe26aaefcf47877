// The Env of the real operating system (Windows).
//
// DOS sharing modes are Windows's own: CreateFileW's share flags say what
// other openers may do, and Windows refuses a conflicting open with a
// sharing violation, within one process as between processes:
//
//   DOS mode     share flags
//   deny-none    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
//   deny-write   FILE_SHARE_READ | FILE_SHARE_DELETE
//   exclusive    FILE_SHARE_DELETE
//
// FILE_SHARE_DELETE everywhere: a DOS program knows no deleting or renaming
// of an open file, and replacing a target needs it.
//
// Paths: the program's texts are DOS text in the OEM code page; they become
// UTF-16 for the system through it. A DOS path is a native path; a drive
// whose ZALVEX_DRIVE_<letter> is set maps to that directory instead.
//
// A temporary file beside a target (".<name>.zalvex-XXXXXX") is held open
// from its creation until it is put in place or discarded. A later temporary
// file for the same target first removes the ones of that pattern nobody
// holds: it opens each for deletion sharing nothing, which an open handle
// refuses with a sharing violation.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace zalvex::platform {

// The DOS error number of a Windows error code. Most codes below 90 are the
// DOS numbers themselves; the mapping follows the POSIX one, so that both
// systems show the same texts for the same failure.
int dosErrorFromWindows(unsigned long err) {
    switch (err) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_DIRECTORY:
        case ERROR_CANT_RESOLVE_FILENAME:
            return doserr::NoSuchFile;
        case ERROR_TOO_MANY_OPEN_FILES:
            return doserr::TooManyOpenFiles;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
        case ERROR_CURRENT_DIRECTORY:
        case ERROR_NETWORK_ACCESS_DENIED:
        case ERROR_BUSY:
        case ERROR_UNABLE_TO_REMOVE_REPLACED:
        case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
        case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
            return doserr::AccessDenied;
        case ERROR_INVALID_HANDLE:
            return doserr::BadFileNumber;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return doserr::NotEnoughMemory;
        case ERROR_INVALID_FUNCTION:
        case ERROR_INVALID_PARAMETER:
        case ERROR_NEGATIVE_SEEK:
        case ERROR_SEEK:
        case ERROR_CRC:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_IO_DEVICE:
        case ERROR_NOT_SUPPORTED:
            return doserr::InvalidFunction;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return doserr::FileExists;
        case ERROR_BAD_FORMAT:
        case ERROR_BAD_EXE_FORMAT:
            return doserr::CantExecute;
        default:
            return doserr::Unmapped;
    }
}

namespace {

// DOS text (OEM code page) to UTF-16 and back.
std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    int n = ::MultiByteToWideChar(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    int n = ::WideCharToMultiByte(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The system's text for an error, without its line end.
std::string errorMessage(DWORD err) {
    wchar_t* buffer = nullptr;
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, err, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                               reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n != 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
    if (buffer != nullptr) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    if (text.empty()) return "Windows error " + std::to_string(err);
    return narrow(text);
}

DWORD shareFlags(Share share) {
    switch (share) {
        case Share::DenyNone:
            return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        case Share::DenyWrite:
            return FILE_SHARE_READ | FILE_SHARE_DELETE;
        case Share::Exclusive:
            break;
    }
    return FILE_SHARE_DELETE;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Splits a host path into its directory ("." when none) and last component.
std::pair<std::string, std::string> splitPath(const std::string& host) {
    auto sep = host.find_last_of("\\/");
    if (sep == std::string::npos) {
        if (host.size() >= 2 && host[1] == ':') return {host.substr(0, 2), host.substr(2)};
        return {".", host};
    }
    if (sep == 0 || (sep == 2 && host[1] == ':')) return {host.substr(0, sep + 1), host.substr(sep + 1)};
    return {host.substr(0, sep), host.substr(sep + 1)};
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (isSeparator(dir.back()) || dir.back() == ':') return dir + name;
    return dir + "\\" + name;
}

// The temporary files of a target named `base`: "." + base + ".zalvex-" and
// six letters or digits.
constexpr const char* kTempInfix = ".zalvex-";
constexpr std::size_t kTempSuffixLength = 6;

std::string tempPrefix(const std::string& base) { return "." + base + kTempInfix; }

bool isTempOf(const std::string& entry, const std::string& prefix) {
    if (entry.size() != prefix.size() + kTempSuffixLength) return false;
    if (::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, entry.data(), static_cast<int>(prefix.size()),
                         prefix.data(), static_cast<int>(prefix.size())) != CSTR_EQUAL)
        return false;
    for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
        char c = entry[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// At most this many bytes in one ReadFile or WriteFile.
constexpr std::size_t kMaxTransfer = std::size_t {1} << 30;

class WindowsFile final : public File {
public:
    WindowsFile(Env& env, HANDLE handle) : env_(env), handle_(handle) {}
    ~WindowsFile() override {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }

    long read(void* buffer, std::size_t count) override {
        DWORD got = 0;
        if (!::ReadFile(handle_, buffer, static_cast<DWORD>(std::min(count, kMaxTransfer)), &got, nullptr))
            return fail();
        return static_cast<long>(got);
    }

    long write(const void* buffer, std::size_t count) override {
        const char* p = static_cast<const char*>(buffer);
        std::size_t done = 0;
        while (done < count) {
            DWORD put = 0;
            if (!::WriteFile(handle_, p + done, static_cast<DWORD>(std::min(count - done, kMaxTransfer)), &put,
                             nullptr))
                return fail();
            if (put == 0) break;
            done += put;
        }
        return static_cast<long>(done);
    }

    long seek(long offset) override { return move(offset, FILE_BEGIN); }
    long seekEnd() override { return move(0, FILE_END); }

    long readAt(long offset, void* buffer, std::size_t count) override {
        if (offset < 0) {
            env_.setLastError(doserr::InvalidFunction);
            return -1;
        }
        OVERLAPPED at {};
        at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
        DWORD got = 0;
        if (!::ReadFile(handle_, buffer, static_cast<DWORD>(std::min(count, kMaxTransfer)), &got, &at)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
            return fail();
        }
        return static_cast<long>(got);
    }

    bool truncateHere() override { return ::SetEndOfFile(handle_) || fail() == 0; }
    bool sync() override { return ::FlushFileBuffers(handle_) || fail() == 0; }

    bool close() override {
        HANDLE h = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return ::CloseHandle(h) || fail() == 0;
    }

private:
    long move(long offset, DWORD method) {
        LARGE_INTEGER distance;
        distance.QuadPart = offset;
        LARGE_INTEGER position;
        if (!::SetFilePointerEx(handle_, distance, &position, method)) return fail();
        if (position.QuadPart > std::numeric_limits<long>::max()) {
            env_.setLastError(doserr::InvalidFunction);
            return -1;
        }
        return static_cast<long>(position.QuadPart);
    }

    long fail() {
        env_.setLastError(dosErrorFromWindows(::GetLastError()));
        return -1;
    }

    Env& env_;
    HANDLE handle_;
};

using Action = FileDiagnostic::Action;

// The text shown for a sharing conflict, as on POSIX hosts.
constexpr const char* kSharingConflict = "in use by another program (sharing conflict)";

class WindowsEnv final : public Env {
public:
    ~WindowsEnv() override {
        for (const auto& held : heldTemps_) ::CloseHandle(held.second);
    }

    std::unique_ptr<File> open(const std::string& path, Access access, Share share) override {
        const std::string host = hostPath(path);
        DWORD desired = access == Access::Read ? GENERIC_READ
                        : access == Access::Write ? GENERIC_WRITE
                                                  : GENERIC_READ | GENERIC_WRITE;
        HANDLE h = ::CreateFileW(wide(host).c_str(), desired, shareFlags(share), nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return fail(Action::Open, path, host, ::GetLastError());
        return std::make_unique<WindowsFile>(*this, h);
    }

    // The share check comes before the file is emptied: a file held by
    // another program keeps its content.
    std::unique_ptr<File> create(const std::string& path, Share share) override {
        const std::string host = hostPath(path);
        HANDLE h = ::CreateFileW(wide(host).c_str(), GENERIC_READ | GENERIC_WRITE, shareFlags(share), nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return fail(Action::Create, path, host, ::GetLastError());
        if (!::SetEndOfFile(h)) {
            DWORD err = ::GetLastError();
            ::CloseHandle(h);
            return fail(Action::Create, path, host, err);
        }
        return std::make_unique<WindowsFile>(*this, h);
    }

    // As DOS's find-first with no attributes asked for: not a directory, not
    // hidden, not a system file.
    bool isNormalFile(const std::string& path) override {
        DWORD attributes = ::GetFileAttributesW(wide(hostPath(path)).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            setLastError(dosErrorFromWindows(::GetLastError()));
            return false;
        }
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) {
            setLastError(doserr::NoSuchFile);
            return false;
        }
        return true;
    }

    std::optional<TempFile> createTempBeside(const std::string& path) override {
        const std::string host = hostPath(path);
        auto [dir, base] = splitPath(host);
        removeStaleTemps(dir, base);
        static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::string name;
        HANDLE h = INVALID_HANDLE_VALUE;
        for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
            std::string suffix;
            for (std::size_t i = 0; i < kTempSuffixLength; ++i) suffix += kLetters[random_() % (sizeof kLetters - 1)];
            name = joinPath(dir, tempPrefix(base) + suffix);
            h = ::CreateFileW(wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
                fail(Action::CreateTemp, path, host, ::GetLastError());
                return std::nullopt;
            }
        }
        if (h == INVALID_HANDLE_VALUE) {
            fail(Action::CreateTemp, path, host, ERROR_FILE_EXISTS);
            return std::nullopt;
        }
        // The hold lasts until the file is put in place or discarded, even
        // when the file itself is closed before: a duplicate keeps it.
        HANDLE keeper = INVALID_HANDLE_VALUE;
        ::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &keeper, 0, FALSE, DUPLICATE_SAME_ACCESS);
        TempFile temp;
        auto held = heldTemps_.end();
        try {
            temp.hostPath = name;
            if (keeper != INVALID_HANDLE_VALUE) held = heldTemps_.emplace(temp.hostPath, keeper).first;
            temp.file = std::make_unique<WindowsFile>(*this, h);
        } catch (...) {
            // Out of memory: no file stays behind.
            ::CloseHandle(h);
            if (held != heldTemps_.end()) heldTemps_.erase(held);
            if (keeper != INVALID_HANDLE_VALUE) ::CloseHandle(keeper);
            ::DeleteFileW(wide(name).c_str());
            throw;
        }
        return temp;
    }

    // ReplaceFileW over an existing target (it keeps the target's
    // attributes and security); a new target is the temporary file moved,
    // written through to the disk.
    bool replaceWithTemp(const TempFile& temp, const std::string& path) override {
        const std::string host = hostPath(path);
        std::wstring target = wide(host);
        const std::wstring source = wide(temp.hostPath);
        BOOL ok;
        WIN32_FIND_DATAW existing;
        HANDLE find = ::FindFirstFileW(target.c_str(), &existing);
        if (find != INVALID_HANDLE_VALUE) {
            ::FindClose(find);
            // The target keeps its name as it is spelled on the disk.
            auto sep = target.find_last_of(L"\\/:");
            target = (sep == std::wstring::npos ? std::wstring() : target.substr(0, sep + 1)) + existing.cFileName;
            // ReplaceFileW opens the temporary file sharing nothing: the
            // hold ends first, and is taken again when the replacement fails.
            release(temp.hostPath);
            ok = ::ReplaceFileW(target.c_str(), source.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                                nullptr);
            if (!ok) {
                DWORD err = ::GetLastError();
                hold(temp.hostPath);
                ::SetLastError(err);
            }
        } else
            ok = ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (!ok) {
            fail(Action::Replace, path, host, ::GetLastError());
            return false;
        }
        release(temp.hostPath);
        return true;
    }

    void discardTemp(const TempFile& temp) override {
        ::DeleteFileW(wide(temp.hostPath).c_str());
        release(temp.hostPath);
    }

    // A directory cannot be flushed on its own; NTFS logs its changes, and
    // a new target is moved in place written through. Only its existence is
    // checked.
    bool syncDirectory(const std::string& path) override {
        DWORD attributes = ::GetFileAttributesW(wide(splitPath(hostPath(path)).first).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            DWORD err = ::GetLastError();
            setLastError(dosErrorFromWindows(err == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : err));
            return false;
        }
        return true;
    }

    bool probeCreate(const std::string& path) override {
        const std::string host = hostPath(path);
        const std::string dir = splitPath(host).first;
        DWORD attributes = ::GetFileAttributesW(wide(dir).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            DWORD err = ::GetLastError();
            fail(Action::Create, path, host, err == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : err);
            return false;
        }
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            fail(Action::Create, path, host, ERROR_DIRECTORY);
            return false;
        }
        return true;
    }

    std::optional<std::string> getEnv(const std::string& name) override {
        const std::wstring key = wide(name);
        DWORD n = ::GetEnvironmentVariableW(key.c_str(), nullptr, 0);
        if (n == 0) return std::nullopt;
        std::wstring value(n, L'\0');
        n = ::GetEnvironmentVariableW(key.c_str(), value.data(), n);
        value.resize(n);
        return narrow(value);
    }

    // The C runtime's local time, which follows TZ when it is set.
    LocalTime now() override {
        std::time_t t = std::time(nullptr);
        std::tm tm {};
        ::localtime_s(&tm, &t);
        LocalTime lt;
        lt.year = tm.tm_year + 1900;
        lt.month = tm.tm_mon + 1;
        lt.day = tm.tm_mday;
        lt.hour = tm.tm_hour;
        lt.minute = tm.tm_min;
        lt.second = tm.tm_sec;
        return lt;
    }

private:
    // A DOS path is a native path, except on a drive that ZALVEX_DRIVE_<letter>
    // maps to a directory.
    std::string hostPath(const std::string& path) {
        return translatePath(path, [this](const std::string& n) { return getEnv(n); }).value_or(path);
    }

    std::unique_ptr<File> fail(Action action, const std::string& path, const std::string& host, DWORD err) {
        setLastError(dosErrorFromWindows(err));
        report({action, path, shownHostPath(host),
                err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION ? kSharingConflict : errorMessage(err)});
        return nullptr;
    }


    // Removes the temporary files of `base` in `dir` that nobody holds: one
    // held open by its maker refuses the open with a sharing violation.
    static void removeStaleTemps(const std::string& dir, const std::string& base) {
        const std::string prefix = tempPrefix(base);
        WIN32_FIND_DATAW entry;
        HANDLE find = ::FindFirstFileW(wide(joinPath(dir, prefix + "*")).c_str(), &entry);
        if (find == INVALID_HANDLE_VALUE) return;
        std::vector<std::string> found;
        do {
            std::string name = narrow(entry.cFileName);
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && isTempOf(name, prefix))
                found.push_back(name);
        } while (::FindNextFileW(find, &entry));
        ::FindClose(find);
        for (const auto& name : found) {
            HANDLE h = ::CreateFileW(wide(joinPath(dir, name)).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
        }
    }

    // Holds a temporary file again (best effort).
    void hold(const std::string& tempPath) {
        HANDLE h = ::CreateFileW(wide(tempPath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return;
        if (!heldTemps_.emplace(tempPath, h).second) ::CloseHandle(h);
    }

    void release(const std::string& tempPath) {
        auto it = heldTemps_.find(tempPath);
        if (it == heldTemps_.end()) return;
        ::CloseHandle(it->second);
        heldTemps_.erase(it);
    }

    std::mt19937 random_ {static_cast<std::mt19937::result_type>(::GetTickCount() ^ ::GetCurrentProcessId())};
    // Temporary file -> handle holding it.
    std::map<std::string, HANDLE> heldTemps_;
};

}  // namespace

// Windows: only a drive mapped by ZALVEX_DRIVE_<letter> is translated, to
// its directory and the rest of the path; names match without regard to
// case in the file system itself.
std::optional<std::string> translatePath(const std::string& path,
                                         const std::function<std::optional<std::string>(const std::string&)>& getEnv) {
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        char letter = static_cast<char>(path[0] & ~0x20);
        auto root = getEnv(std::string("ZALVEX_DRIVE_") + letter);
        if (!root || root->empty()) return std::nullopt;
        std::string rest = path.substr(2);
        while (!rest.empty() && isSeparator(rest.front())) rest.erase(0, 1);
        return joinPath(*root, rest);
    }
    return path;
}

// A relative host path is shown from the root.
std::string shownHostPath(const std::string& host) {
    const std::wstring w = wide(host);
    DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return host;
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    full.resize(n);
    return narrow(full);
}

std::unique_ptr<Env> makeSystemEnv() { return std::make_unique<WindowsEnv>(); }

}  // namespace zalvex::platform
