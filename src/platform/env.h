// The only door to the operating system: files with DOS access and sharing
// modes, DOS path translation, environment variables and the local clock.
// Every call that can fail returns a Status or a Result (platform/status.h)
// with the DOS error number and the host's own text; there is no last error.
// Which file of platform/ does what, portable or per operating system (CMake
// picks the host's): docs/architecture.md.
//
// The rest of the program receives an Env and never calls the OS itself, so
// tests can put their own Env (or a fault-injecting one) underneath.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace zalvex::platform {

enum class Access { Read, Write, ReadWrite };

// DOS sharing modes: what other openers of the same file are still allowed.
enum class Share {
    DenyNone,   // others may read and write
    DenyWrite,  // others may read only
    Exclusive,  // others may neither read nor write
};

// DOS error numbers, as errorText (support/text_format.h) knows them.
namespace doserr {
constexpr int NoSuchFile = 2;
constexpr int TooManyOpenFiles = 4;
constexpr int AccessDenied = 5;
constexpr int BadFileNumber = 6;
constexpr int NotEnoughMemory = 8;
constexpr int InvalidFunction = 22;
constexpr int FileExists = 80;
constexpr int CantExecute = 1001;
constexpr int Unmapped = 255;
}  // namespace doserr

// The host's reason given for an open refused by another program's sharing
// mode (FileDiagnostic::reason).
inline constexpr const char* kSharingConflict = "in use by another program (sharing conflict)";

// The host's reason given for a write that took no byte and named no error:
// a failure, as asking again would ask for ever (DOS error 255).
inline constexpr const char* kNoProgress = "the system took no byte of a write";

int dosErrorFromErrno(int err);

struct LocalTime {
    int year = 1980;  // full year
    int month = 1;    // 1..12
    int day = 1;      // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// A position or size in a file: 64 bits on every host (a Windows long has
// 32), so that a file too large for DOS is still seen at its size.
using FileOffset = std::int64_t;

// What tells that a file has changed: its size and the time it was last
// written (in the host's own units; only compared).
struct FileStamp {
    FileOffset size = 0;
    std::int64_t modified = 0;

    bool operator==(const FileStamp&) const = default;
};

// An open file. A failing call returns the Status of the failure (ReadFailed
// for reads and seeks, WriteFailed for the rest) with the DOS error number
// and the host's text; the message is left empty for the caller to name.
class File {
public:
    virtual ~File() = default;
    // Bytes transferred: fewer than asked only at the end of the file (a
    // read; a write that wrote fewer is a failure of its caller's to name).
    virtual Result<std::size_t> read(void* buffer, std::size_t count) = 0;
    virtual Result<std::size_t> write(const void* buffer, std::size_t count) = 0;
    // The new position.
    virtual Result<FileOffset> seek(FileOffset offset) = 0;
    virtual Result<FileOffset> seekEnd() = 0;
    // Reads at an offset in one step: bytes read; a failure when the offset
    // cannot be reached or the read fails. The file position is not kept.
    virtual Result<std::size_t> readAt(FileOffset offset, void* buffer, std::size_t count) {
        auto pos = seek(offset);
        if (!pos) return pos.status();
        if (*pos != offset) return Status::fileError(StatusCode::ReadFailed, doserr::InvalidFunction, {});
        return read(buffer, count);
    }
    // The size and modification time of the open file; ReadFailed where
    // the file cannot tell (a device, standard output).
    virtual Result<FileStamp> stamp() { return Status::fileError(StatusCode::ReadFailed, doserr::InvalidFunction, {}); }
    virtual Status truncateHere() = 0;
    // Pushes written data to the disk.
    virtual Status sync() = 0;
    // Starts pushing what is written so far to the disk, without waiting: a
    // hint that makes a later sync() quicker, where the host has one.
    virtual void startSync() {}
    virtual Status close() = 0;
};

// A file the host could not open, create or put in place, for standard
// error (the console never shows host paths or host error texts):
//
//   zalvex: cannot open 'C:\FD\SETUP.FD' (/home/bbs/dos/c/FD/SETUP.FD): No such file or directory
//   zalvex: cannot open 'C:\FD\SETUP.FD': drive C: is not mapped: set ZALVEX_DRIVE_C to its directory
//
// Besides failures, the host is told of a target refused before anything is
// written (Refuse), a wait for a file another program holds (Wait), a
// failed write or flush (Write) and a warning about a target (Warn).
struct FileDiagnostic {
    enum class Action { Open, Create, CreateTemp, Replace, Refuse, Wait, Write, Warn };
    Action action = Action::Open;
    std::string path;                     // as the program gave it
    std::optional<std::string> hostPath;  // where it was looked for; nothing when the drive is not mapped
    std::string reason;                   // the host's error text
    // A fact of the host rather than of this file (it has no file locks):
    // passed on at once, also through a DiagnosticHold.
    bool always = false;

    // The line, without its line end; control characters in the paths and
    // the reason shown as '?' (visible_text.h).
    std::string line() const;
};

// A temporary file beside a target file; see Env::createTempBeside.
struct TempFile {
    std::unique_ptr<File> file;
    std::string hostPath;  // where the temporary file lies
};

// The DOS device names, which DOS finds in any directory and with any
// extension: NUL and CON are the host's null device and standard output;
// printers (PRN, LPT1-LPT3) and serial ports (AUX, COM1-COM4) this host
// does not have.
enum class DosDevice { None, Null, Console, Printer, SerialPort };

// The device a DOS path names by its last component, or None.
DosDevice dosDeviceOf(std::string_view path);

// The host paths NUL and CON stand for.
inline constexpr const char* kNullDevice = "/dev/null";
inline constexpr const char* kStandardOutput = "/dev/stdout";

// What lies at a path, looked at without opening it (Env::inspect).
struct PathFacts {
    enum class Kind {
        Unknown,    // the Env cannot tell (or the drive is not mapped)
        Missing,    // nothing there (a link that leads nowhere is BrokenLink)
        Regular,
        Directory,
        CharDevice,  // a terminal, NUL (/dev/null) ...
        Other,       // a FIFO, socket or block device
        BrokenLink,  // a symbolic link that leads nowhere, or in a loop
    };
    Kind kind = Kind::Unknown;
    std::string hostPath;  // the path on the host, for messages
    // Identity of the file a path leads to: two paths name the same file
    // when both are equal (and known).
    std::uint64_t device = 0, inode = 0;
    std::uint64_t hardLinks = 1;
    // The path itself is a symbolic link; the owners of the link and of the
    // file it leads to.
    bool symlink = false;
    std::string linkTarget;  // as the host shows it
    std::uint32_t linkOwner = 0, fileOwner = 0;
    // Some write permission bit is set (a file with none is read-only, also
    // for the superuser, as under DOS).
    bool writable = true;
    // Which directory holds the path (its identity, 0 when unknown): two
    // missing files are one when their directories are and their names
    // match without regard to case.
    std::uint64_t dirDevice = 0, dirInode = 0;
    // A symbolic link in the path that is not followed, and why (see
    // linkRefusal); empty when every link may be followed.
    std::string refusedLink;
    // The path names a DOS device (NUL, CON, PRN ...).
    DosDevice dosDevice = DosDevice::None;

    bool exists() const { return kind != Kind::Unknown && kind != Kind::Missing; }
    bool sameFile(const PathFacts& o) const {
        return exists() && o.exists() && kind != Kind::BrokenLink && o.kind != Kind::BrokenLink &&
               device == o.device && inode == o.inode;
    }
};

// Facts of a host path (lstat, then stat through a link).
PathFacts inspectHostPath(const std::string& hostPath);

class Env {
public:
    virtual ~Env() = default;

    virtual Result<std::unique_ptr<File>> open(const std::string& path, Access access, Share share) = 0;
    // Opens an existing file for reading without taking part in the sharing
    // modes at all: nobody is refused because of it, and it is refused by
    // nobody (what a dry run reads). Fails as open does otherwise.
    virtual Result<std::unique_ptr<File>> openUnlocked(const std::string& path) {
        return open(path, Access::Read, Share::DenyNone);
    }
    // Creates a file for reading and writing; a file already there is
    // opened as it is, never emptied (another program may have just made
    // it and written to it).
    virtual Result<std::unique_ptr<File>> create(const std::string& path, Share share) = 0;
    // A find-first for normal files: exists, not hidden, not a directory.
    // OpenFailed with the reason when not; reports no diagnostic.
    virtual Status isNormalFile(const std::string& path) = 0;

    // Safe replacement of a whole file: write a temporary file in the same
    // directory as `path`, then put it in place of `path` in one rename.
    virtual Result<TempFile> createTempBeside(const std::string& path) = 0;
    virtual Status replaceWithTemp(const TempFile& temp, const std::string& path) = 0;
    virtual void discardTemp(const TempFile& temp) = 0;
    // Pushes the directory that holds `path` to the disk, so that a rename
    // into it survives a crash; a file system that cannot sync directories
    // counts as done.
    virtual Status syncDirectory(const std::string& path) = 0;
    // Whether create(path) or createTempBeside(path) could make a file there
    // (its directory exists and may be written to), without making one;
    // CreateFailed, and a Create diagnostic reported, when not. An Env that
    // cannot tell says yes.
    virtual Status probeCreate(const std::string& /*path*/) { return Status::ok(); }

    // What would refuse putting a temporary file in place of `path` with a
    // rename, or syncing its directory afterwards (a mount point, a
    // directory this run cannot write, read or sync, an immutable file):
    // the reason, for standard error; empty when nothing does or this Env
    // cannot tell. A missing directory is left to the operations. Changes
    // nothing, reports nothing.
    virtual std::string renameObstacle(const std::string& /*path*/) { return {}; }

    // What lies at `path`, without opening it; Unknown when this Env cannot
    // tell. Reports nothing.
    virtual PathFacts inspect(const std::string& /*path*/) { return {}; }

    // Waits `milliseconds` (a file another program holds may be let go).
    virtual void pause(int milliseconds);

    virtual std::optional<std::string> getEnv(const std::string& name) = 0;
    virtual LocalTime now() = 0;
    // The country settings' time separator.
    virtual char timeSeparator() { return ':'; }

    // Where a file opened as CON (standard output) writes, so that its bytes
    // keep their order with the console's; unset, straight to descriptor 1.
    std::function<void(std::string_view)> standardOutput;

    // Receives a diagnostic for every file that open, create,
    // createTempBeside or replaceWithTemp failed on (see DiagnosticHold).
    std::function<void(const FileDiagnostic&)> diagnostic;
    void report(const FileDiagnostic& d);
};

// Holds back the diagnostics of an Env while alive: for a file looked for in
// more than one place, or one that may well be missing. drop() forgets what
// was held (the file was found, or its absence is expected); release(), or
// the end of the hold, passes it on. Either ends the hold. A diagnostic
// marked `always` is never held.
class DiagnosticHold {
public:
    explicit DiagnosticHold(Env& env);
    ~DiagnosticHold() { release(); }
    DiagnosticHold(const DiagnosticHold&) = delete;
    DiagnosticHold& operator=(const DiagnosticHold&) = delete;

    void release();
    void drop() { take(); }
    // Ends the hold and hands over what was held.
    std::vector<FileDiagnostic> take();

private:
    Env& env_;
    std::function<void(const FileDiagnostic&)> saved_;
    std::vector<FileDiagnostic> held_;
    bool holding_ = true;
};

// A host path as standard error shows it: a relative one joined to the
// current directory.
std::string shownHostPath(const std::string& host);

// Looks up an environment variable (Env::getEnv, or a test's own).
using GetEnv = std::function<std::optional<std::string>(const std::string&)>;

// The real operating system, with the process's environment; drive letters
// map through ZALVEX_DRIVE_<letter>.
std::unique_ptr<Env> makeSystemEnv();

// The fields of a broken-down local time (localtime_r, localtime_s).
LocalTime localTimeOf(const std::tm& tm);

// The part of a DOS path after its drive ("\\FD\\..\\X"), with "." and ".."
// resolved as DOS resolves them: ".." at the drive's root stays there, so
// the path never leaves the drive. Either slash separates; the parts are
// joined with `separator`, and a closing separator is kept.
std::string belowDrive(std::string_view tail, char separator);

// Path translation as the system Env does it: backslashes become slashes, a
// drive letter X: is replaced by the value of ZALVEX_DRIVE_X, a path rooted
// without a drive ("\\X") lies on the current drive (the drive whose
// directory holds `currentDir`, the process's own when empty), NUL and CON
// are the host's devices, and a component that does not exist as written is
// matched without regard to case. Returns nothing when the drive is not
// mapped, the current directory lies on no drive, or the path names a
// printer or serial port.
std::optional<std::string> translatePath(const std::string& path, const GetEnv& getEnv,
                                         const std::string& currentDir = {});

}  // namespace zalvex::platform
