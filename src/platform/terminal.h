// What the console's streams are written to, as far as the text shown
// depends on it.
#pragma once

namespace zalvex::platform {

// Whether the descriptor is a terminal whose character set is UTF-8: on
// POSIX, a terminal and the locale of the environment (LC_ALL, LC_CTYPE,
// LANG) with the code set UTF-8; on Windows, a console whose output code
// page is UTF-8 (65001). Files and pipes never are. The process's own locale
// is not changed.
bool showsUtf8(int fd);

}  // namespace zalvex::platform
