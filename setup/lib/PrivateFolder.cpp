/*
 * Creates or reopens a folder that belongs to the given user and that nobody else can write to.
 * The checks run on the opened descriptor rather than on the name, so they describe the very
 * folder the caller receives and must close.
 */
#include "setup/lib/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool IsPrivateFolder(int fd, uid_t uid)
{
    struct stat st;
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid
        && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int OpenPrivateFolder(int parentFd, const std::string& name, uid_t uid)
{
    // An existing entry is accepted here and judged after opening.
    if (mkdirat(parentFd, name.c_str(), 0700) != 0 && errno != EEXIST)
        return -1;
    const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid
        || ((st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) || !IsPrivateFolder(fd, uid)) {
        close(fd);
        return -1;
    }
    return fd;
}
