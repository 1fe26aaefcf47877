// The environment and paths of a POSIX host: host paths of DOS paths,
// environment variables, the local clock, and makeSystemEnv.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/posix_env.h"

namespace zalvex::platform {

namespace posix {

namespace {

// Uses lstat, so a symbolic link counts as existing even when it leads to nothing. Whether a link
// may be followed is judged separately, in linkRefusal.
bool pathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` without regard to ASCII case.
std::optional<std::string> findCaseless(const std::string& dir, const std::string& name) {
    // An empty `dir` stands for the start of a relative path, whose first component is looked up
    // in the working directory.
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return std::nullopt;
    std::optional<std::string> found;
    while (struct dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            // The first match in readdir's order wins, so when both "Mail" and "MAIL" exist the
            // choice depends on the file system. The name is copied here because d_name does not
            // outlive closedir.
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// The process's working directory; empty when it cannot be told.
std::string currentDirectory() {
    std::string cwd;
    // With a null buffer, getcwd allocates the result itself, and it must be freed here.
    if (char* dir = ::getcwd(nullptr, 0)) {
        cwd = dir;
        std::free(dir);
    }
    return cwd;
}

// The components of a path, without empty ones.
std::vector<std::string> componentsOf(std::string_view path) {
    std::vector<std::string> parts;
    // `start` may equal the size for one last, empty round; `end + 1` then passes the size and
    // ends the loop. "/a//b/" gives "a" and "b".
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The character after the prefix must be a slash or the end: "/srv/c" holds "/srv/c/mail" but not
// "/srv/cd". The root is a case of its own, because its slash is already part of the prefix.
bool holds(const std::string& dir, const std::string& path) {
    return dir == "/" || (path.starts_with(dir) && (path.size() == dir.size() || path[dir.size()] == '/'));
}

// The drive letter whose ZALVEX_DRIVE_<letter> directory holds `dir` (the
// deepest such directory, the first letter on a tie); nothing when none does.
std::optional<char> driveHolding(const std::string& dir, const GetEnv& getEnv) {
    // Both this directory and each drive's are compared with their links resolved, so a drive
    // mapped through a link still matches what getcwd reports. A path that cannot be resolved is
    // compared as written.
    const std::string where = realPath(dir).value_or(dir);
    std::optional<char> best;
    std::size_t bestLength = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        auto root = getEnv(std::string("ZALVEX_DRIVE_") + letter);
        if (!root || root->empty()) continue;
        const std::string real = realPath(*root).value_or(*root);
        // The strict comparison keeps the earlier letter on a tie. With C at /srv and D at /srv/d,
        // the directory /srv/d/x lies on D.
        if (holds(real, where) && (!best || real.size() > bestLength)) {
            best = letter;
            bestLength = real.size();
        }
    }
    return best;
}

// The current drive of a run whose working directory lies on no mapped
// drive, as the DOS programs' own: the drive of FD when it names a mapped
// one, else C: when it is mapped; nothing otherwise.
std::optional<char> startDrive(const GetEnv& getEnv) {
    auto mapped = [&getEnv](char letter) {
        auto root = getEnv(std::string("ZALVEX_DRIVE_") + letter);
        return root && !root->empty();
    };
    if (auto fd = getEnv("FD"); fd && fd->size() >= 2 && (*fd)[1] == ':') {
        // Clearing bit 0x20 turns a lower-case letter into upper case ('c' 0x63 becomes 'C' 0x43).
        // Other characters can change too, hence the range check that follows.
        const char letter = static_cast<char>((*fd)[0] & ~0x20);
        if (letter >= 'A' && letter <= 'Z' && mapped(letter)) return letter;
    }
    if (mapped('C')) return 'C';
    return std::nullopt;
}

}  // namespace

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::pair<std::string, std::string> splitPath(const std::string& host) {
    auto slash = host.rfind('/');
    if (slash == std::string::npos) return {".", host};
    // A slash at index 0 is kept as the directory, so "/x" splits into "/" and "x" rather than an
    // empty directory.
    return {slash == 0 ? "/" : host.substr(0, slash), host.substr(slash + 1)};
}

std::optional<std::string> realPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return std::nullopt;
    std::string r = real;
    std::free(real);
    return r;
}

std::string readLink(const std::string& path) {
    std::string target(4096, '\0');
    // readlink writes no terminating zero, so its count alone sets the length. Failure gives an
    // empty string, on which linkRefusal ends its walk.
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return target;
}

StatusCode codeOf(FileDiagnostic::Action action) {
    switch (action) {
        case FileDiagnostic::Action::Create:
        case FileDiagnostic::Action::CreateTemp: return StatusCode::CreateFailed;
        case FileDiagnostic::Action::Replace: return StatusCode::RenameFailed;
        case FileDiagnostic::Action::Write: return StatusCode::WriteFailed;
        // Action::Open comes here, as does any action without a case of its own.
        default: return StatusCode::OpenFailed;
    }
}

PosixEnv::~PosixEnv() {
    // Closing a descriptor gives up the lock that held its temporary file; the file itself is not
    // removed here.
    for (const auto& held : heldTemps_) ::close(held.second);
}

// A variable set to nothing comes back as an empty string, not as nullopt, which is why the drive
// lookups test for both.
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
    Translation t = translate(path, [this](const std::string& n) { return getEnv(n); });
    // Two kinds of failure meet in `why`: no host path at all, or a link that may not be followed.
    // The second is returned as access denied, the first with the DOS error translate chose.
    // Without an `action` nothing is reported and the caller has only the Status.
    std::string why = t.host ? linkRefusal(*t.host, t.named) : std::move(t.failure);
    if (t.host && why.empty()) return *t.host;
    if (action) report({*action, path, t.host ? std::optional(shownHostPath(*t.host)) : std::nullopt, why});
    return Status::fileError(code, t.host ? doserr::AccessDenied : t.dosError, path, std::move(why));
}

Status PosixEnv::fail(Action action, const std::string& path, const std::string& host, int err) {
    return refuse(action, path, host, std::strerror(err), dosErrorFromErrno(err));
}

Status PosixEnv::refuse(Action action, const std::string& path, const std::string& host, const std::string& reason,
                        int dosError) {
    report({action, path, shownHostPath(host), reason});
    return Status::fileError(codeOf(action), dosError, path, reason);
}

// Works in three stages: device names first, then the drive's directory in front of the rest, then
// a search for the spelling on disk. A path with neither a drive letter nor a leading backslash
// stays a host path with `named` 0. The leading character is tested in `path`, not in `p`, so
// "\tmp" lies on the current drive while "/tmp" is the host's own.
Translation translate(const std::string& path, const GetEnv& getEnv, const std::string& currentDir) {
    Translation t;
    switch (dosDeviceOf(path)) {
        case DosDevice::Null: t.host = kNullDevice; return t;
        case DosDevice::Console: t.host = kStandardOutput; return t;
        case DosDevice::Printer:
        case DosDevice::SerialPort:
            t.failure = std::string("names the DOS ") +
                        (dosDeviceOf(path) == DosDevice::Printer ? "printer" : "serial port") +
                        " device; this host has none: name a file or NUL";
            t.dosError = doserr::AccessDenied;
            return t;
        case DosDevice::None: break;
    }
    std::string p = path;
    std::ranges::replace(p, '\\', '/');
    char letter = 0;
    std::string_view tail;
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        letter = static_cast<char>(p[0] & ~0x20);
        tail = std::string_view(p).substr(2);
    } else if (!path.empty() && path[0] == '\\') {
        // Rooted without a drive: the root of the current drive.
        const std::string cwd = currentDir.empty() ? currentDirectory() : currentDir;
        auto drive = driveHolding(cwd, getEnv);
        if (!drive) drive = startDrive(getEnv);
        if (!drive) {
            t.failure = "a path without a drive letter lies on the current drive, and the current directory (" + cwd +
                        ") lies on no drive, nor is the drive of FD or drive C: mapped: set a ZALVEX_DRIVE_<letter>";
            return t;
        }
        letter = *drive;
        tail = std::string_view(p);
    }
    if (letter != 0) {
        auto root = getEnv(std::string("ZALVEX_DRIVE_") + letter);
        if (!root || root->empty()) {
            t.failure = std::string("drive ") + letter + ": is not mapped: set ZALVEX_DRIVE_" + letter + " to its directory";
            return t;
        }
        // ".." never leaves the drive's directory.
        const std::string rest = belowDrive(tail, '/');
        // `tail` is a view into `p`, so `rest` has to be complete before `p` is overwritten here.
        p = joinPath(*root, rest);
        // The joining slash counts as part of the drive's directory: "/srv/c" with "MAIL/A.TXT"
        // gives 17 - 10 = 7.
        t.named = p.size() - rest.size();
    }
    t.host = p;
    // A path that exists as spelled needs no directory scans. The test for empty also guards
    // front() and back() below.
    if (p.empty() || pathExists(p)) return t;

    // Resolve component by component; exact names first.
    std::string resolved = p.front() == '/' ? "/" : "";
    // Once a component has no match, the remaining ones are appended as given, without further
    // lookups. A file about to be created thus keeps the spelling asked for, below directories
    // spelled as on disk.
    bool resolving = true;
    for (const auto& part : componentsOf(p)) {
        std::string candidate = joinPath(resolved, part);
        if (resolving && part != "." && part != ".." && !pathExists(candidate)) {
            const auto match = findCaseless(resolved, part);
            resolving = match.has_value();  // when not, the rest cannot exist either
            if (match) candidate = joinPath(resolved, *match);
        }
        resolved = candidate;
    }
    // componentsOf drops a trailing slash, so it is put back.
    if (p.back() == '/' && !resolved.empty() && resolved.back() != '/') resolved += '/';
    // The drive's directory is matched as written: its length stays.
    t.host = resolved;
    return t;
}

// Walks the path as the kernel would, with a stack of components still to come. An empty result
// means only that no link was refused: the walk also ends with it at a missing component, an
// unreadable link or too many links, and leaves the error to the call that opens the path.
std::string linkRefusal(const std::string& host, std::size_t named) {
    constexpr int kMostLinks = 40;  // as the kernel's own limit
    const uid_t self = ::geteuid();
    std::vector<std::string> todo;  // components still to walk, the next last
    auto push = [&todo](std::string_view text) {
        const std::vector<std::string> parts = componentsOf(text);
        // Inserted in reverse so that the first component is popped first. A link's target goes on
        // top of what remains: "l/z" with l leading to "x/y" is walked as x, y, z.
        todo.insert(todo.end(), parts.rbegin(), parts.rend());
    };
    named = std::min(named, host.size());
    std::string current = host.substr(0, named);
    if (named == 0 && host.starts_with('/')) current.assign(1, '/');
    push(std::string_view(host).substr(named));
    int links = 0;
    while (!todo.empty()) {
        const std::string part = std::move(todo.back());
        todo.pop_back();
        if (part == ".") continue;
        const std::string next = joinPath(current, part);
        struct stat link {};
        if (part != ".." && ::lstat(next.c_str(), &link) != 0) return {};  // the rest does not exist
        if (part == ".." || !S_ISLNK(link.st_mode)) {
            // ".." is appended, not cut off textually, so the kernel resolves it at the next
            // lstat.
            current = next;
            continue;
        }
        struct stat target {};
        const bool leads = ::stat(next.c_str(), &target) == 0;
        // As fs.protected_symlinks: a link is followed when it is the
        // follower's own or root's, or its owner owns what it leads to.
        if (link.st_uid != self && link.st_uid != 0 && !(leads && target.st_uid == link.st_uid)) {
            return "'" + next + "' is a symbolic link of user " + std::to_string(link.st_uid) +
                   (leads ? " to what user " + std::to_string(target.st_uid) + " owns" : std::string(" to nothing yet")) +
                   ": a link is followed only when it is this user's or root's, or leads to what its owner owns";
        }
        if (++links > kMostLinks) return {};  // the open fails on its own
        const std::string to = readLink(next);
        if (to.empty()) return {};
        // `current` is still the directory containing the link, which is where a relative target
        // starts; an absolute one starts again at the root.
        if (to.starts_with('/')) current.assign(1, '/');
        push(to);
    }
    return {};
}

}  // namespace posix

// Drops the reason for a failure and does not check links; PosixEnv::hostPath does both.
std::optional<std::string> translatePath(const std::string& path, const GetEnv& getEnv, const std::string& currentDir) {
    return posix::translate(path, getEnv, currentDir).host;
}

// For messages: makes a relative path absolute, so "./out/a" run from /home/u shows as
// "/home/u/out/a". When the working directory is unknown the path is shown unchanged.
std::string shownHostPath(const std::string& host) {
    if (host.starts_with('/')) return host;
    const std::string cwd = posix::currentDirectory();
    std::string rest = host.starts_with("./") ? host.substr(2) : host;
    return cwd.empty() ? host : posix::joinPath(cwd, rest);
}

std::unique_ptr<Env> makeSystemEnv() { return std::make_unique<posix::PosixEnv>(); }

}  // namespace zalvex::platform
