// Directories of a Windows host: temporary files beside a target, putting
// them in place, checking a directory.
//
// A temporary file beside a target (".<name>.zalvex-XXXXXX") is held open
// from its creation until it is put in place or discarded. A later temporary
// file for the same target first removes the ones of that pattern nobody
// holds: it opens each for deletion sharing nothing, which an open handle
// refuses with a sharing violation.
#include <vector>

#include "platform/windows_env.h"

namespace zalvex::platform::windows {

namespace {

// Removes the temporary files of `base` in `dir` that nobody holds.
void removeStaleTemps(const std::string& dir, const std::string& base) {
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileW(wide(joinPath(dir, tempNamePrefix(base) + "*")).c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::string> found;
    do {
        std::string name = narrow(entry.cFileName);
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && isTempNameOf(name, base, true))
            found.push_back(name);
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
    for (const auto& name : found) {
        HANDLE h = ::CreateFileW(wide(joinPath(dir, name)).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
}

}  // namespace

Result<TempFile> WindowsEnv::createTempBeside(const std::string& path) {
    const std::string host = hostPath(path);
    auto [dir, base] = splitPath(host);
    removeStaleTemps(dir, base);
    std::string name;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
        name = joinPath(dir, tempNames_.next(base));
        h = ::CreateFileW(wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            return fail(Action::CreateTemp, path, host, ::GetLastError());
    }
    if (h == INVALID_HANDLE_VALUE) return fail(Action::CreateTemp, path, host, ERROR_FILE_EXISTS);
    // The hold lasts until the file is put in place or discarded, even
    // when the file itself is closed before: a duplicate keeps it.
    HANDLE keeper = INVALID_HANDLE_VALUE;
    ::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &keeper, 0, FALSE, DUPLICATE_SAME_ACCESS);
    TempFile temp;
    auto held = heldTemps_.end();
    try {
        temp.hostPath = name;
        if (keeper != INVALID_HANDLE_VALUE) held = heldTemps_.emplace(temp.hostPath, keeper).first;
        temp.file = std::make_unique<WindowsFile>(*this, h, path, shownHostPath(name));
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

// ReplaceFileW over an existing target (it keeps the target's attributes
// and security); a new target is the temporary file moved, written through
// to the disk.
Status WindowsEnv::replaceWithTemp(const TempFile& temp, const std::string& path) {
    const std::string host = hostPath(path);
    std::wstring target = wide(host);
    const std::wstring source = wide(temp.hostPath);
    WIN32_FIND_DATAW existing;
    HANDLE find = ::FindFirstFileW(target.c_str(), &existing);
    if (find == INVALID_HANDLE_VALUE) {
        if (!::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return fail(Action::Replace, path, host, ::GetLastError());
        release(temp.hostPath);
        return Status::ok();
    }
    ::FindClose(find);
    if (existing.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        return fail(Action::Replace, path, host, ERROR_ACCESS_DENIED, kReadOnlyFileReason);
    // The target keeps its name as it is spelled on the disk.
    auto sep = target.find_last_of(L"\\/:");
    target = (sep == std::wstring::npos ? std::wstring() : target.substr(0, sep + 1)) + existing.cFileName;
    // ReplaceFileW opens the temporary file sharing nothing: the hold ends
    // first, and is taken again when the replacement fails.
    release(temp.hostPath);
    if (::ReplaceFileW(target.c_str(), source.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return Status::ok();
    const DWORD err = ::GetLastError();
    HANDLE held = ::CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held != INVALID_HANDLE_VALUE) heldTemps_.emplace(temp.hostPath, held);
    return fail(Action::Replace, path, host, err);
}

void WindowsEnv::discardTemp(const TempFile& temp) {
    ::DeleteFileW(wide(temp.hostPath).c_str());
    release(temp.hostPath);
}

// A directory cannot be flushed on its own; NTFS logs its changes, and a new
// target is moved in place written through. Only its existence is checked.
Status WindowsEnv::syncDirectory(const std::string& path) {
    DWORD attributes = ::GetFileAttributesW(wide(splitPath(hostPath(path)).first).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD err = ::GetLastError();
        return fileFailure(StatusCode::WriteFailed, err == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : err, path);
    }
    return Status::ok();
}

Status WindowsEnv::probeCreate(const std::string& path) {
    const std::string host = hostPath(path);
    // No file name, as create would find: nothing (the log named by no
    // system file) or a directory.
    if (host.empty() || isSeparator(host.back()))
        return fail(Action::Create, path, host, host.empty() ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    const std::string dir = splitPath(host).first;
    DWORD attributes = ::GetFileAttributesW(wide(dir).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // A missing directory is a path not found, as create finds; a
        // missing drive gets the system's own answer.
        DWORD err = ::GetLastError();
        const bool driveRoot = dir.size() >= 2 && dir.size() <= 3 && dir[1] == ':';
        return fail(Action::Create, path, host, err == ERROR_FILE_NOT_FOUND && !driveRoot ? ERROR_PATH_NOT_FOUND : err);
    }
    // A file where the directory should be: create finds no path either.
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return fail(Action::Create, path, host, ERROR_PATH_NOT_FOUND);
    return Status::ok();
}

void WindowsEnv::release(const std::string& tempPath) {
    auto it = heldTemps_.find(tempPath);
    if (it == heldTemps_.end()) return;
    ::CloseHandle(it->second);
    heldTemps_.erase(it);
}

}  // namespace zalvex::platform::windows
