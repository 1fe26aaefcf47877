// Facts of a host path without opening it: what kind of file, which file
// (device and inode), its links and whether any write bit is set.
#include <sys/stat.h>

#include <cerrno>

#include "platform/posix_env.h"

namespace zalvex::platform {

PathFacts inspectHostPath(const std::string& hostPath) {
    PathFacts facts;
    const int savedErrno = errno;
    facts.hostPath = shownHostPath(hostPath);
    if (hostPath == kStandardOutput) {
        // Standard output, wherever it leads: written to, never replaced.
        facts.kind = PathFacts::Kind::CharDevice;
        facts.dosDevice = DosDevice::Console;
        return facts;
    }
    struct stat holder {};
    if (::stat(posix::splitPath(hostPath).first.c_str(), &holder) == 0) {
        facts.dirDevice = static_cast<std::uint64_t>(holder.st_dev);
        facts.dirInode = static_cast<std::uint64_t>(holder.st_ino);
    }
    struct stat link {};
    if (::lstat(hostPath.c_str(), &link) != 0) {
        // A path through a file, or a name too long, is no file either.
        facts.kind = PathFacts::Kind::Missing;
        errno = savedErrno;
        return facts;
    }
    struct stat st = link;
    facts.linkOwner = link.st_uid;
    if (S_ISLNK(link.st_mode)) {
        facts.symlink = true;
        facts.linkTarget = posix::readLink(hostPath);
        if (::stat(hostPath.c_str(), &st) != 0) {
            facts.kind = PathFacts::Kind::BrokenLink;
            errno = savedErrno;
            return facts;
        }
    }
    facts.kind = S_ISREG(st.st_mode)   ? PathFacts::Kind::Regular
                 : S_ISDIR(st.st_mode) ? PathFacts::Kind::Directory
                 : S_ISCHR(st.st_mode) ? PathFacts::Kind::CharDevice
                                       : PathFacts::Kind::Other;
    facts.device = static_cast<std::uint64_t>(st.st_dev);
    facts.inode = static_cast<std::uint64_t>(st.st_ino);
    facts.hardLinks = static_cast<std::uint64_t>(st.st_nlink);
    facts.fileOwner = st.st_uid;
    facts.writable = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    errno = savedErrno;
    return facts;
}

}  // namespace zalvex::platform
