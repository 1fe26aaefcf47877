// The words of the host in the program's help and hints: how a variable is
// set at its command prompt, an example drive directory, and where the
// documents of an installed copy lie.
#pragma once

namespace zalvex::platform {

#ifdef _WIN32
// cmd.exe: `set NAME=value`, with nothing quoted.
inline constexpr const char* kFdExample = "for example: set FD=C:\\FD";
inline constexpr const char* kRaExample = "for example: set RA=C:\\RA";
inline constexpr const char* kDriveExample = "set ZALVEX_DRIVE_C=C:\\DOSBOX\\C";
inline constexpr const char* kDocumentsSeen =
    "See README.md beside zalvex.exe, and docs\\windows.md, docs\\configuration.md\n"
    "and docs\\messages.md there.\n";
inline constexpr const char* kLicenceLine = "MIT licence: see LICENSE.TXT beside zalvex.exe\n";
#else
inline constexpr const char* kFdExample = "for example FD='C:\\FD'";
inline constexpr const char* kRaExample = "for example RA='C:\\RA'";
inline constexpr const char* kDriveExample = "ZALVEX_DRIVE_C=/home/bbs/dos/c";
inline constexpr const char* kDocumentsSeen =
    "See zalvex(1), docs/configuration.md and docs/messages.md (in\n"
    "/usr/share/doc/zalvex or /usr/local/share/doc/zalvex when installed).\n";
inline constexpr const char* kLicenceLine =
    "MIT licence: see LICENSE (installed: copyright in /usr/share/doc/zalvex or /usr/local/share/doc/zalvex)\n";
#endif

}  // namespace zalvex::platform
