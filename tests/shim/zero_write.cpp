// Put before the C library with LD_PRELOAD: a write to a file whose path
// holds the text of ZALVEX_ZERO_WRITE takes no byte and says no error, as a
// broken driver or file system may; every other write goes to the system.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static const Write real = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
    static const char* pattern = std::getenv("ZALVEX_ZERO_WRITE");
    if (pattern != nullptr && *pattern != '\0' && count > 0) {
        char link[64];
        char target[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = ::readlink(link, target, sizeof target - 1);
        if (n > 0) {
            target[n] = '\0';
            if (std::strstr(target, pattern) != nullptr) return 0;
        }
    }
    return real(fd, buffer, count);
}
