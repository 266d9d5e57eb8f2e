/*
 * Makes, holds and removes the launcher's working folder through open descriptors. Prepare tries
 * the bases in order and keeps the parent and the folder open; Remove empties the folder and takes
 * its entry out of that parent. While m_fd is -1 nothing is held, and Remove returns false.
 */
#include "setup/lib/TempFolder.h"

#include "setup/lib/PrivateFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

const char kFolderStem[] = "_vt9exe_tmp-";

// The base itself may be a link (/tmp often is); it must be a folder.
int OpenBase(const std::string& base)
{
    if (base.empty())
        return -1;
    int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // mkdir makes only the last part of the path; a base whose own parent is absent is given up.
    if (fd < 0 && errno == ENOENT && mkdir(base.c_str(), 0700) == 0)
        fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

std::string Join(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

} // namespace

TempFolderOptions DefaultTempFolderOptions()
{
    TempFolderOptions options;
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && *tmp)
        options.bases.push_back(tmp);
    options.bases.push_back("/tmp");
    options.uid = geteuid();
    return options;
}

bool DeleteFolderFiles(int fd)
{
    // closedir also closes the descriptor it was given, so the listing gets a duplicate and the
    // caller's fd stays open.
    const int listFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (listFd < 0)
        return false;
    DIR* dir = fdopendir(listFd);
    if (!dir) {
        close(listFd);
        return false;
    }
    // The duplicate shares its read position with fd; without the rewind, a second call could
    // start at the end and see no entries.
    rewinddir(dir);
    bool allGone = true;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st;
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished since it was listed counts as deleted.
            if (errno != ENOENT)
                allGone = false;
            continue;
        }
        // A subfolder does not make the result false; it is the later removal of the non-empty
        // folder that fails.
        if (S_ISDIR(st.st_mode))
            continue;
        if (unlinkat(fd, name, 0) != 0 && errno != ENOENT)
            allGone = false;
    }
    closedir(dir);
    return allGone;
}

TempFolder::~TempFolder() { closeAll(); }

void TempFolder::closeAll()
{
    if (m_fd >= 0)
        close(m_fd);
    if (m_parentFd >= 0)
        close(m_parentFd);
    m_fd = m_parentFd = -1;
    m_name.clear();
    m_path.clear();
}

bool TempFolder::Prepare(const TempFolderOptions& options)
{
    closeAll();
    const std::string fixedName = kFolderStem + std::to_string(options.uid);
    for (const std::string& base : options.bases) {
        const int parentFd = OpenBase(base);
        if (parentFd < 0)
            continue;
        std::string name = fixedName;
        int fd = OpenPrivateFolder(parentFd, name, options.uid);
        if (fd < 0) {
            // The usual name is taken by a stranger: a fresh folder of our own.
            std::string pattern = Join(base, fixedName + ".XXXXXX");
            // mkdtemp replaces the X's in place, so the final name is read back from pattern and
            // then opened through parentFd with the same ownership check.
            if (mkdtemp(pattern.data())) {
                name = pattern.substr(pattern.rfind('/') + 1);
                fd = OpenPrivateFolder(parentFd, name, options.uid);
            }
        }
        if (fd < 0) {
            close(parentFd);
            continue;
        }
        // From here the members own both descriptors, and closeAll closes them.
        m_parentFd = parentFd;
        m_fd = fd;
        m_name = name;
        m_path = Join(base, name);
        return true;
    }
    return false;
}

bool TempFolder::Remove()
{
    if (m_fd < 0)
        return false;
    bool gone = DeleteFolderFiles(m_fd);
    if (gone) {
        // Remove the entry only while it still is the folder we hold.
        struct stat held, named;
        // Device and inode together identify a folder, so a different one now under this name is
        // left alone. AT_REMOVEDIR also fails unless the folder is empty.
        gone = fstat(m_fd, &held) == 0 && fstatat(m_parentFd, m_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && held.st_dev == named.st_dev && held.st_ino == named.st_ino
            && unlinkat(m_parentFd, m_name.c_str(), AT_REMOVEDIR) == 0;
    }
    // After a failure the descriptors stay open, so Remove can be called again.
    if (gone)
        closeAll();
    return gone;
}
