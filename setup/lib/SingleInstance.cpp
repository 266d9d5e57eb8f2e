/*
 * Finds a folder private to the user and holds a lock file in it for as long as the lock object
 * keeps its descriptor open. RuntimeFolder returns an empty string when it finds no folder, and
 * acquire answers that with Unavailable, so the two can be chained without a check between them.
 */
#include "setup/lib/SingleInstance.h"

#include "setup/lib/PrivateFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

std::string RuntimeFolder(uid_t uid)
{
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && xdg[0] == '/') {
        const int fd = open(xdg, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool ok = IsPrivateFolder(fd, uid);
        if (fd >= 0)
            close(fd);
        if (ok)
            return xdg;
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = (tmp && *tmp) ? tmp : "/tmp";
    const int baseFd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0)
        return {};
    const std::string name = "velmora-runtime-" + std::to_string(uid);
    const int fd = OpenPrivateFolder(baseFd, name, uid);
    close(baseFd);
    if (fd < 0)
        return {};
    close(fd);
    return (base.back() == '/' ? base : base + "/") + name;
}

SingleInstanceLock::~SingleInstanceLock() { release(); }

void SingleInstanceLock::release()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

SingleInstanceLock::State SingleInstanceLock::acquire(const std::string& folder, const std::string& name)
{
    // Drops a lock taken earlier, so m_fd never has to stand for two files.
    release();
    if (folder.empty())
        return State::Unavailable;
    const std::string path = (folder.back() == '/' ? folder : folder + "/") + name + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return State::Unavailable;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may change errno, so the reason is kept first; only EWOULDBLOCK means that another
        // holder exists.
        const int err = errno;
        close(fd);
        return err == EWOULDBLOCK ? State::HeldElsewhere : State::Unavailable;
    }
    m_fd = fd;
    return State::Acquired;
}
