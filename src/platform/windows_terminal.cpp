#include <io.h>
#include <windows.h>

#include "platform/console_streams.h"

namespace zalvex::platform {

bool showsUtf8(int fd) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    DWORD mode = 0;
    // A file or a pipe has no console mode.
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return false;
    return ::GetConsoleOutputCP() == CP_UTF8;
}

}  // namespace zalvex::platform
