// The environment and paths of a POSIX host: host paths of DOS paths,
// environment variables, the local clock, and makeSystemEnv.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/posix_env.h"

namespace zalvex::platform {

namespace posix {

namespace {

// Turns DOS-style paths into host paths and builds the failure results that PosixEnv returns.
// hostPath hands getEnv to translatePath, which swaps a drive letter for a directory and then, if
// the exact path is absent, matches it name by name against the disk. An unmapped drive ends there
// with a failed Status; fail and refuse serve the steps that come after a host path is known.
// Nothing is cached, so each translation sees the current environment and directories.
bool pathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` without regard to ASCII case.
std::optional<std::string> findCaseless(const std::string& dir, const std::string& name) {
    // An empty `dir` is the start of a relative path; opendir would fail on an empty string.
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return std::nullopt;
    std::optional<std::string> found;
    while (struct dirent* e = ::readdir(d)) {
        // When several entries differ only in case, the first one readdir returns wins, and that
        // order is not sorted.
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

}  // namespace

std::string joinPath(const std::string& dir, const std::string& name) {
    // Without this a relative name would gain a leading slash and become absolute.
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::pair<std::string, std::string> splitPath(const std::string& host) {
    auto slash = host.rfind('/');
    if (slash == std::string::npos) return {".", host};
    // "/a" gives "/" and "a", since cutting at slash 0 would leave an empty directory; "d/" gives
    // "d" and an empty name.
    return {slash == 0 ? "/" : host.substr(0, slash), host.substr(slash + 1)};
}

StatusCode codeOf(FileDiagnostic::Action action) {
    switch (action) {
        case FileDiagnostic::Action::Create:
        case FileDiagnostic::Action::CreateTemp: return StatusCode::CreateFailed;
        case FileDiagnostic::Action::Replace: return StatusCode::RenameFailed;
        case FileDiagnostic::Action::Write: return StatusCode::WriteFailed;
        default: return StatusCode::OpenFailed;
    }
}

PosixEnv::~PosixEnv() {
    // Closing a descriptor gives up its lock; the temporary file itself is not deleted here.
    for (const auto& held : heldTemps_) ::close(held.second);
}

std::optional<std::string> PosixEnv::getEnv(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

LocalTime PosixEnv::now() {
    std::time_t t = std::time(nullptr);
    std::tm tm {};
    ::localtime_r(&t, &tm);
    return localTimeOf(tm);
}

Result<std::string> PosixEnv::hostPath(const std::string& path, StatusCode code, std::optional<Action> action) {
    auto host = translatePath(path, [this](const std::string& n) { return getEnv(n); });
    if (host) return *host;
    // translatePath fails only after it has seen a drive letter, so path[0] exists and is an ASCII
    // letter. Clearing bit 0x20 makes it upper case: 'c' (0x63) becomes 'C' (0x43).
    char letter = static_cast<char>(path[0] & ~0x20);
    std::string reason =
        std::string("drive ") + letter + ": is not mapped: set ZALVEX_DRIVE_" + letter + " to its directory";
    if (action) report({*action, path, std::nullopt, reason});
    // `reason` is moved from here, so the report above has to come first.
    return Status::fileError(code, doserr::NoSuchFile, path, std::move(reason));
}

// `err` comes in as a value because report may change errno before the Status is built.
Status PosixEnv::fail(Action action, const std::string& path, const std::string& host, int err, int dosError) {
    report({action, path, shownHostPath(host), std::strerror(err)});
    return Status::fileError(codeOf(action), dosError != 0 ? dosError : dosErrorFromErrno(err), path,
                             std::strerror(err));
}

Status PosixEnv::refuse(Action action, const std::string& path, const std::string& host, const std::string& reason) {
    report({action, path, shownHostPath(host), reason});
    return Status::fileError(codeOf(action), doserr::AccessDenied, path, reason);
}

}  // namespace posix

std::optional<std::string> translatePath(const std::string& path,
                                         const std::function<std::optional<std::string>(const std::string&)>& getEnv) {
    using posix::joinPath;
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        char letter = static_cast<char>(p[0] & ~0x20);
        auto root = getEnv(std::string("ZALVEX_DRIVE_") + letter);
        // An empty root counts as unmapped; joinPath would otherwise turn the rest into a path
        // relative to the working directory.
        if (!root || root->empty()) return std::nullopt;
        // ".." never leaves the drive's directory.
        const std::string rest = belowDrive(std::string_view(p).substr(2), '/');
        p = joinPath(*root, rest);
    }
    // An exact match needs no directory scan. The check uses lstat, so a dangling symbolic link
    // counts as existing.
    if (p.empty() || posix::pathExists(p)) return p;

    // Resolve component by component; exact names first.
    bool absolute = p.front() == '/';
    bool trailingSlash = p.back() == '/';
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start <= p.size()) {
        auto end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        // Empty components are dropped, so "a//b" gives "a" and "b".
        if (end > start) parts.push_back(p.substr(start, end - start));
        start = end + 1;
    }
    std::string resolved = absolute ? "/" : "";
    bool resolving = true;
    for (const auto& part : parts) {
        std::string candidate = joinPath(resolved, part);
        if (resolving && part != "." && part != ".." && !posix::pathExists(candidate)) {
            if (auto match = posix::findCaseless(resolved, part)) {
                candidate = joinPath(resolved, *match);
            } else {
                // With only "/data/MAIL" on disk, "/data/Mail/new.txt" becomes
                // "/data/MAIL/new.txt": the unmatched name keeps its given spelling, so a file can
                // be created there.
                resolving = false;  // the rest cannot exist either
            }
        }
        resolved = candidate;
    }
    // Splitting lost the final slash, which marks a path without a file name.
    if (trailingSlash && !resolved.empty() && resolved.back() != '/') resolved += '/';
    return resolved;
}

std::string shownHostPath(const std::string& host) {
    if (host.starts_with('/')) return host;
    std::string cwd;
    // With a null buffer getcwd allocates the result, which must be freed. If it fails, `host` is
    // returned as it came.
    if (char* dir = ::getcwd(nullptr, 0)) {
        cwd = dir;
        std::free(dir);
    }
    std::string rest = host.starts_with("./") ? host.substr(2) : host;
    return cwd.empty() ? host : posix::joinPath(cwd, rest);
}

std::unique_ptr<Env> makeSystemEnv() { return std::make_unique<posix::PosixEnv>(); }

}  // namespace zalvex::platform
