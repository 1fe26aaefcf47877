// The Env of a Windows host, shared by windows_file.cpp, windows_dir.cpp and
// windows_env.cpp. Not for use outside platform/: the rest of the program
// knows only Env and makeSystemEnv.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/env.h"
#include "platform/temp_name.h"

namespace zalvex::platform {

// The DOS error number of a Windows error code.
int dosErrorFromWindows(unsigned long err);

namespace windows {

// DOS text (OEM code page) to UTF-16 and back.
std::wstring wide(const std::string& text);
std::string narrow(const std::wstring& text);
// The system's text for an error, without its line end.
std::string errorMessage(DWORD err);

bool isSeparator(char c);
// The text shown for a read-only target.
inline constexpr const char* kReadOnlyFileReason = "read-only file";
// Splits a host path into its directory ("." when none) and last component.
std::pair<std::string, std::string> splitPath(const std::string& host);
std::string joinPath(const std::string& dir, const std::string& name);
// The drive letter a path begins with ("c:" gives 'C'), in upper case.
std::optional<char> driveLetterOf(const std::string& path);

// The failure of a call from Windows error `err`, with the DOS error number
// and the system's text.
Status fileFailure(StatusCode code, DWORD err, const std::string& path = {});

// An open handle. `path` as the program gave it and `host` are named on
// standard error (through the Env) when a write, sync or close fails.
class WindowsFile final : public File {
public:
    WindowsFile(Env& env, HANDLE handle, std::string path, std::string host)
        : env_(env), handle_(handle), path_(std::move(path)), host_(std::move(host)) {}
    ~WindowsFile() override;

    Result<std::size_t> read(void* buffer, std::size_t count) override;
    Result<std::size_t> write(const void* buffer, std::size_t count) override;
    Result<FileOffset> seek(FileOffset offset) override { return move(offset, FILE_BEGIN); }
    Result<FileOffset> seekEnd() override { return move(0, FILE_END); }
    Result<std::size_t> readAt(FileOffset offset, void* buffer, std::size_t count) override;
    Result<FileStamp> stamp() override;
    Status truncateHere() override;
    Status sync() override;
    Status close() override;

private:
    Result<FileOffset> move(FileOffset offset, DWORD method);
    // The console shows the DOS error only; the host's own text goes to
    // standard error, as a POSIX file's does. No `err`: the write took no
    // byte and named no error.
    Status failWriting(std::optional<DWORD> err);

    Env& env_;
    HANDLE handle_;
    std::string path_, host_;
};

class WindowsEnv final : public Env {
public:
    ~WindowsEnv() override;

    // windows_file.cpp
    Result<std::unique_ptr<File>> open(const std::string& path, Access access, Share share) override;
    Result<std::unique_ptr<File>> create(const std::string& path, Share share) override;
    Status isNormalFile(const std::string& path) override;

    // windows_dir.cpp
    Result<TempFile> createTempBeside(const std::string& path) override;
    Status replaceWithTemp(const TempFile& temp, const std::string& path) override;
    void discardTemp(const TempFile& temp) override;
    Status syncDirectory(const std::string& path) override;
    Status probeCreate(const std::string& path) override;
    PathFacts inspect(const std::string& path) override { return inspectHostPath(hostPath(path)); }

    // windows_env.cpp
    std::optional<std::string> getEnv(const std::string& name) override;
    LocalTime now() override;

private:
    using Action = FileDiagnostic::Action;

    // windows_env.cpp: a DOS path is a native path, except on a drive that
    // ZALVEX_DRIVE_<letter> maps to a directory.
    std::string hostPath(const std::string& path);
    // Reports the failure of `action` with Windows error `err` and returns it;
    // `text`, when given, is shown instead of the system's.
    Status fail(Action action, const std::string& path, const std::string& host, DWORD err, const char* text = nullptr);
    // What fail adds for a path on a drive no ZALVEX_DRIVE_<letter> maps; empty when nothing.
    std::string unmappedDriveHint(const std::string& path, DWORD err);
    // windows_file.cpp: open and create, refusing a read-only file for writing.
    Result<std::unique_ptr<File>> openHandle(const std::string& path, DWORD desired, Share share, DWORD disposition,
                                             Action action);

    // windows_dir.cpp
    void release(const std::string& tempPath);

    // The temporary files' names, seeded from the system's random source:
    // two environments of one process (the tests make several) draw
    // different ones.
    TempNamer tempNames_;
    // Temporary file -> handle holding it.
    std::map<std::string, HANDLE> heldTemps_;
};

}  // namespace windows
}  // namespace zalvex::platform
