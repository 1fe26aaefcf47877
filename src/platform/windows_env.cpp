// The environment and paths of a Windows host: host paths of DOS paths,
// texts in the OEM code page, environment variables, the local clock, and
// makeSystemEnv.
#include <ctime>

#include "platform/windows_env.h"

namespace zalvex::platform {

namespace windows {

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

bool isSeparator(char c) { return c == '\\' || c == '/'; }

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

std::optional<char> driveLetterOf(const std::string& path) {
    if (path.size() < 2 || path[1] != ':' ||
        !((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        return std::nullopt;
    return static_cast<char>(path[0] & ~0x20);
}

WindowsEnv::~WindowsEnv() {
    for (const auto& held : heldTemps_) ::CloseHandle(held.second);
}

std::optional<std::string> WindowsEnv::getEnv(const std::string& name) {
    const std::wstring key = wide(name);
    DWORD n = ::GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    n = ::GetEnvironmentVariableW(key.c_str(), value.data(), n);
    value.resize(n);
    return narrow(value);
}

// The C runtime's local time, which follows TZ when it is set.
LocalTime WindowsEnv::now() {
    std::time_t t = std::time(nullptr);
    std::tm tm {};
    ::localtime_s(&tm, &t);
    return localTimeOf(tm);
}

std::string WindowsEnv::hostPath(const std::string& path) {
    return translatePath(path, [this](const std::string& n) { return getEnv(n); }).value_or(path);
}

// A DOS path on a drive that ZALVEX_DRIVE_<letter> does not map is Windows's
// own drive of that letter. When it is not found there and the tree looks
// like a DOS box's (another drive is mapped, a directory of the path is
// missing, or Windows has no such drive), the text says which variable maps
// it, as on other hosts.
std::string WindowsEnv::unmappedDriveHint(const std::string& path, DWORD err) {
    const auto letter = driveLetterOf(path);
    if (!letter || (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND && err != ERROR_INVALID_DRIVE &&
                    err != ERROR_NOT_READY))
        return {};
    const auto mapped = [this](char drive) {
        auto root = getEnv(std::string("ZALVEX_DRIVE_") + drive);
        return root && !root->empty();
    };
    if (mapped(*letter)) return {};
    const wchar_t root[] = {static_cast<wchar_t>(*letter), L':', L'\\', L'\0'};
    bool likely = err != ERROR_FILE_NOT_FOUND || ::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR;
    for (char other = 'A'; !likely && other <= 'Z'; ++other) likely = other != *letter && mapped(other);
    if (!likely) return {};
    return std::string(" (drive ") + *letter + ": is not mapped: set ZALVEX_DRIVE_" + *letter +
           " to its directory when the DOS programs' " + *letter + ": is not Windows's)";
}

Status WindowsEnv::fail(Action action, const std::string& path, const std::string& host, DWORD err, const char* shown) {
    // A sharing violation reads as on POSIX hosts.
    const bool sharing = err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
    const std::string text = shown     ? shown
                             : sharing ? kSharingConflict
                                       : errorMessage(err) + unmappedDriveHint(path, err);
    report({action, path, shownHostPath(host), text});
    const StatusCode code = action == Action::Create || action == Action::CreateTemp ? StatusCode::CreateFailed
                            : action == Action::Replace                              ? StatusCode::RenameFailed
                                                                                     : StatusCode::OpenFailed;
    return Status::fileError(code, dosErrorFromWindows(err), path, text);
}

}  // namespace windows

// Windows: only a drive mapped by ZALVEX_DRIVE_<letter> is translated, to its
// directory and the rest of the path; device names and paths rooted without a
// drive are the system's own; the file system matches names without case.
std::optional<std::string> translatePath(const std::string& path,
                                         const std::function<std::optional<std::string>(const std::string&)>& getEnv,
                                         const std::string&) {
    const auto letter = windows::driveLetterOf(path);
    if (!letter) return path;
    auto root = getEnv(std::string("ZALVEX_DRIVE_") + *letter);
    if (!root || root->empty()) return std::nullopt;
    // ".." never leaves the drive's directory.
    return windows::joinPath(*root, belowDrive(std::string_view(path).substr(2), '\\'));
}

// Facts of a host path: its attributes, then the file a link (a reparse
// point) leads to, opened for its attributes only, which no sharing mode
// stands in the way of. Windows keeps no owner id here that a run could
// compare: both owners stay 0.
PathFacts inspectHostPath(const std::string& hostPath) {
    PathFacts facts;
    facts.hostPath = shownHostPath(hostPath);
    const DWORD savedError = ::GetLastError();
    const std::wstring w = windows::wide(hostPath);
    const DWORD attributes = ::GetFileAttributesW(w.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) facts.symlink = true;
    HANDLE h = ::CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        facts.kind = facts.symlink ? PathFacts::Kind::BrokenLink : PathFacts::Kind::Missing;
        ::SetLastError(savedError);
        return facts;
    }
    const DWORD type = ::GetFileType(h);
    BY_HANDLE_FILE_INFORMATION info {};
    if (type == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info)) {
        facts.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathFacts::Kind::Directory
                                                                         : PathFacts::Kind::Regular;
        facts.device = info.dwVolumeSerialNumber;
        facts.inode = (std::uint64_t {info.nFileIndexHigh} << 32) | info.nFileIndexLow;
        facts.hardLinks = info.nNumberOfLinks;
        facts.writable = !(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
    } else if (type == FILE_TYPE_CHAR) {
        facts.kind = PathFacts::Kind::CharDevice;
    } else if (type != FILE_TYPE_DISK) {
        facts.kind = PathFacts::Kind::Other;
    }
    ::CloseHandle(h);
    ::SetLastError(savedError);
    return facts;
}

// A relative host path is shown from the root.
std::string shownHostPath(const std::string& host) {
    const std::wstring w = windows::wide(host);
    DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return host;
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    full.resize(n);
    return windows::narrow(full);
}

std::unique_ptr<Env> makeSystemEnv() { return std::make_unique<windows::WindowsEnv>(); }

}  // namespace zalvex::platform
