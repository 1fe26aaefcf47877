// Files of a Windows host: open and create with DOS sharing modes, reads,
// writes, cuts, syncs.
//
// DOS sharing modes are Windows's own: CreateFileW's share flags (shareFlags)
// say what other openers may do, and Windows refuses a conflicting open with
// a sharing violation, within one process as between processes. Every mode
// shares FILE_SHARE_DELETE: a DOS program knows no deleting or renaming of an
// open file, and replacing a target needs it.
#include <algorithm>
#include <cstdint>

#include "platform/windows_env.h"

namespace zalvex::platform {

// Most codes below 90 are the DOS numbers themselves; the mapping follows the
// POSIX one, so that both systems show the same texts for the same failure.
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

namespace windows {

namespace {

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

// At most this many bytes in one ReadFile or WriteFile.
constexpr std::size_t kMaxTransfer = std::size_t {1} << 30;

}  // namespace

Status fileFailure(StatusCode code, DWORD err, const std::string& path) {
    return Status::fileError(code, dosErrorFromWindows(err), path, errorMessage(err));
}

WindowsFile::~WindowsFile() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
}

Result<std::size_t> WindowsFile::read(void* buffer, std::size_t count) {
    DWORD got = 0;
    if (!::ReadFile(handle_, buffer, static_cast<DWORD>(std::min(count, kMaxTransfer)), &got, nullptr))
        return fileFailure(StatusCode::ReadFailed, ::GetLastError());
    return static_cast<std::size_t>(got);
}

Status WindowsFile::failWriting(std::optional<DWORD> err) {
    Status failed = err ? fileFailure(StatusCode::WriteFailed, *err)
                        : Status::fileError(StatusCode::WriteFailed, doserr::Unmapped, {}, kNoProgress);
    env_.report({FileDiagnostic::Action::Write, path_, host_, failed.hostText()});
    return failed;
}

Result<std::size_t> WindowsFile::write(const void* buffer, std::size_t count) {
    const char* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        DWORD put = 0;
        if (!::WriteFile(handle_, p + done, static_cast<DWORD>(std::min(count - done, kMaxTransfer)), &put, nullptr))
            return failWriting(::GetLastError());
        // Asking again would ask for ever.
        if (put == 0) return failWriting(std::nullopt);
        done += put;
    }
    return done;
}

Result<std::size_t> WindowsFile::readAt(FileOffset offset, void* buffer, std::size_t count) {
    if (offset < 0) return fileFailure(StatusCode::ReadFailed, ERROR_NEGATIVE_SEEK);
    OVERLAPPED at {};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD got = 0;
    if (!::ReadFile(handle_, buffer, static_cast<DWORD>(std::min(count, kMaxTransfer)), &got, &at)) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_HANDLE_EOF) return std::size_t {0};
        return fileFailure(StatusCode::ReadFailed, err);
    }
    return static_cast<std::size_t>(got);
}

Result<FileStamp> WindowsFile::stamp() {
    BY_HANDLE_FILE_INFORMATION info {};
    if (!::GetFileInformationByHandle(handle_, &info)) return fileFailure(StatusCode::ReadFailed, ::GetLastError());
    const auto size = static_cast<FileOffset>((std::uint64_t {info.nFileSizeHigh} << 32) | info.nFileSizeLow);
    const auto written = static_cast<std::int64_t>((std::uint64_t {info.ftLastWriteTime.dwHighDateTime} << 32) |
                                                   info.ftLastWriteTime.dwLowDateTime);
    return FileStamp {size, written};
}

Status WindowsFile::truncateHere() {
    if (!::SetEndOfFile(handle_)) return fileFailure(StatusCode::WriteFailed, ::GetLastError());
    return Status::ok();
}

Status WindowsFile::sync() {
    if (!::FlushFileBuffers(handle_)) return failWriting(::GetLastError());
    return Status::ok();
}

Status WindowsFile::close() {
    if (!::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE))) return failWriting(::GetLastError());
    return Status::ok();
}

Result<FileOffset> WindowsFile::move(FileOffset offset, DWORD method) {
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position;
    if (!::SetFilePointerEx(handle_, distance, &position, method))
        return fileFailure(StatusCode::ReadFailed, ::GetLastError());
    return FileOffset {position.QuadPart};
}

Result<std::unique_ptr<File>> WindowsEnv::open(const std::string& path, Access access, Share share) {
    DWORD desired = access == Access::Read    ? GENERIC_READ
                    : access == Access::Write ? GENERIC_WRITE
                                              : GENERIC_READ | GENERIC_WRITE;
    return openHandle(path, desired, share, OPEN_EXISTING, Action::Open);
}

// A file held by another program is refused by its share mode. Never
// emptied: what another program wrote since a failed open stays.
Result<std::unique_ptr<File>> WindowsEnv::create(const std::string& path, Share share) {
    return openHandle(path, GENERIC_READ | GENERIC_WRITE, share, OPEN_ALWAYS, Action::Create);
}

// As under DOS, a file with the read-only attribute is not written to,
// whatever the account may do.
Result<std::unique_ptr<File>> WindowsEnv::openHandle(const std::string& path, DWORD desired, Share share,
                                                     DWORD disposition, Action action) {
    const std::string host = hostPath(path);
    HANDLE h = ::CreateFileW(wide(host).c_str(), desired, shareFlags(share), nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(action, path, host, ::GetLastError());
    BY_HANDLE_FILE_INFORMATION info {};
    if ((desired & GENERIC_WRITE) && ::GetFileInformationByHandle(h, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
        ::CloseHandle(h);
        return fail(action, path, host, ERROR_ACCESS_DENIED, kReadOnlyFileReason);
    }
    return std::unique_ptr<File>(std::make_unique<WindowsFile>(*this, h, path, shownHostPath(host)));
}

// As DOS's find-first with no attributes asked for: not a directory, not
// hidden, not a system file.
Status WindowsEnv::isNormalFile(const std::string& path) {
    DWORD attributes = ::GetFileAttributesW(wide(hostPath(path)).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fileFailure(StatusCode::OpenFailed, ::GetLastError(), path);
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
        return Status::fileError(StatusCode::OpenFailed, doserr::NoSuchFile, path, "not a normal file");
    return Status::ok();
}

}  // namespace windows
}  // namespace zalvex::platform
