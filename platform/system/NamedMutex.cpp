/*
 * Turns a name into a lock file in the given folder and uses flock on it as a mutex between
 * processes. TryCreate keeps the locked descriptor inside the NamedMutex it returns, so the lock
 * lasts as long as that object; Exists probes the same file through a descriptor of its own and
 * creates nothing.
 */
#include "platform/system/NamedMutex.h"

#include "platform/system/Folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

namespace {

// O_NONBLOCK so a planted FIFO cannot hang the open; O_NOFOLLOW for links.
int OpenLockFile(const std::string& path, int createFlag)
{
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | createFlag, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    // Tested on the open descriptor, not the path, so the file checked is the file locked. errno
    // is set after close, which may change it.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

} // namespace

std::string NamedMutex::LockPath(const std::string& folder, const std::string& name)
{
    return WithSlash(folder) + SafeFileName(name) + ".lock";
}

MutexAttempt NamedMutex::TryCreate(const std::string& folder, const std::string& name)
{
    MutexAttempt attempt;
    if (folder.empty())
        return attempt;
    const int fd = OpenLockFile(LockPath(folder, name), O_CREAT);
    if (fd < 0)
        return attempt;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        // Read errno before close can overwrite it.
        attempt.status = errno == EWOULDBLOCK ? MutexStatus::HeldElsewhere : MutexStatus::Unavailable;
        close(fd);
        return attempt;
    }
    attempt.status = MutexStatus::Owned;
    attempt.mutex.reset(new NamedMutex(name, fd));
    return attempt;
}

bool NamedMutex::Exists(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return false;
    const int fd = OpenLockFile(LockPath(folder, name), 0);
    if (fd < 0)
        return false; // never made, so never held
    // A shared lock conflicts only with a holder's exclusive one; it is let
    // go at once.
    int rc;
    do
        rc = flock(fd, LOCK_SH | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    const bool held = rc != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

NamedMutex::~NamedMutex()
{
    // Closing the last descriptor of this open file releases the flock, so no explicit unlock is
    // needed.
    close(m_fd);
}

} // namespace plat
