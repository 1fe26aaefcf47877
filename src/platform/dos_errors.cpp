// Host errno values as DOS error numbers: the same table on every system,
// for the C library's own failures.
#include <cerrno>

#include "platform/env.h"

namespace zalvex::platform {

int dosErrorFromErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
#ifdef ELOOP
        case ELOOP:
#endif
            return doserr::NoSuchFile;
        case EMFILE:
        case ENFILE:
            return doserr::TooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
#ifdef ETXTBSY
        case ETXTBSY:
#endif
        case EAGAIN:
        case EBUSY:
            return doserr::AccessDenied;
        case EBADF:
            return doserr::BadFileNumber;
        case ENOMEM:
            return doserr::NotEnoughMemory;
        case EINVAL:
        case ENOSYS:
        case EIO:
            return doserr::InvalidFunction;
        case EEXIST:
            return doserr::FileExists;
        case ENOEXEC:
            return doserr::CantExecute;
        default:
            return doserr::Unmapped;
    }
}

}  // namespace zalvex::platform
