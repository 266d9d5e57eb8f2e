#include "platform/file/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace plat::file {

namespace {

std::mutex g_pendingLock;
std::vector<std::string> g_pending; // files (and their folders) to sync later

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

Error SyncPath(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return errno;
    Error e = ::fsync(fd) == 0 ? 0 : errno;
    if (e == EINVAL || e == EROFS)
        e = 0; // a folder that cannot be synced (some file systems) has nothing to lose
    if (::close(fd) != 0 && e == 0)
        e = errno;
    return e;
}

} // namespace

// Writes all `n` bytes through `step` (one write call at `done` bytes in).
template <class Step> Error WriteEvery(const void* data, size_t n, uint64_t* counted, Step step)
{
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t done = 0;
    while (done < n) {
        const ssize_t w = step(p + done, n - size_t(done), done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (w == 0)
            return EIO;
        done += uint64_t(w);
        if (counted)
            *counted += uint64_t(w);
    }
    return 0;
}

Error WriteAll(int fd, const void* data, size_t n)
{
    return WriteEvery(data, n, nullptr, [fd](const uint8_t* p, size_t left, uint64_t) { return ::write(fd, p, left); });
}

Error PWriteAll(int fd, const void* data, size_t n, uint64_t pos, uint64_t* done)
{
    return WriteEvery(data, n, done, [fd, pos](const uint8_t* p, size_t left, uint64_t at) {
        return ::pwrite(fd, p, left, off_t(pos + at));
    });
}

ReplacingFile::~ReplacingFile() { Abandon(); }

void ReplacingFile::Abandon()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
    m_fd = -1;
    m_temp.clear();
}

Error ReplacingFile::Open(const std::string& path, mode_t mode)
{
    Abandon();
    m_target = path;
    // hidden beside the target, so that a listing of the folder never shows it
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = folder + "." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    m_fd = fd;
    m_temp = name;
    if (::fchmod(fd, mode) != 0) {
        const Error e = errno;
        Abandon();
        return e;
    }
    return 0;
}

Error ReplacingFile::Commit(Sync sync)
{
    if (m_fd < 0)
        return EBADF;
    Error e = 0;
    if (sync == Sync::Now && ::fsync(m_fd) != 0)
        e = errno;
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && e == 0)
        e = errno;
    if (e == 0 && ::rename(m_temp.c_str(), m_target.c_str()) != 0)
        e = errno;
    if (e != 0) {
        Abandon();
        return e;
    }
    m_temp.clear();
    if (sync == Sync::Now)
        return SyncPath(FolderOf(m_target), O_RDONLY | O_DIRECTORY);
    std::lock_guard lock(g_pendingLock);
    g_pending.push_back(m_target);
    return 0;
}

Error ReplaceFile(const std::string& path, const void* data, size_t n, mode_t mode, Sync sync)
{
    ReplacingFile file;
    if (const Error e = file.Open(path, mode))
        return e;
    if (const Error e = WriteAll(file.Fd(), data, n))
        return e;
    return file.Commit(sync);
}

Error SyncPending()
{
    std::vector<std::string> files;
    {
        std::lock_guard lock(g_pendingLock);
        files.swap(g_pending);
    }
    Error first = 0;
    std::vector<std::string> folders;
    for (const std::string& f : files) {
        const Error e = SyncPath(f, O_RDONLY | O_NOFOLLOW);
        if (first == 0)
            first = e;
        const std::string folder = FolderOf(f);
        bool seen = false;
        for (const std::string& d : folders)
            seen = seen || d == folder;
        if (!seen)
            folders.push_back(folder);
    }
    for (const std::string& d : folders) {
        const Error e = SyncPath(d, O_RDONLY | O_DIRECTORY);
        if (first == 0)
            first = e;
    }
    return first;
}

ReadResult ReadRegularFile(const std::string& path, size_t maxBytes, Oversize oversize)
{
    ReadResult r;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        r.error = errno;
        return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        r.error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        r.error = EINVAL;
    } else if (oversize == Oversize::Refuse && uint64_t(st.st_size) > maxBytes) {
        r.error = EFBIG;
    } else {
        // the stated size is a hint: the file may change while it is read
        r.bytes.resize(std::min<uint64_t>(uint64_t(st.st_size), maxBytes));
        size_t got = 0;
        for (;;) {
            if (got == r.bytes.size()) {
                if (got >= maxBytes) {
                    char probe;
                    ssize_t more;
                    while ((more = ::read(fd, &probe, 1)) < 0 && errno == EINTR) {
                    }
                    if (more > 0)
                        r.error = EFBIG;
                    break;
                }
                r.bytes.resize(std::min<size_t>(maxBytes, got + 65536));
            }
            const ssize_t n = ::read(fd, r.bytes.data() + got, r.bytes.size() - got);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                r.error = errno;
                break;
            }
            if (n == 0)
                break;
            got += size_t(n);
        }
        r.bytes.resize(got);
    }
    ::close(fd);
    if (r.error != 0 && (r.error != EFBIG || oversize == Oversize::Refuse))
        r.bytes.clear();
    return r;
}

Error TrimReservation(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    const uint64_t length = uint64_t(st.st_size);
    const uint64_t blockBytes = 1u << 20; // what a file system may keep past the end by itself
    if (uint64_t(st.st_blocks) * 512 <= length + blockBytes)
        return 0;
    // Cutting a file frees the blocks past its new end, reserved ones too;
    // some file systems only do it when the length changes.
    if (::ftruncate(fd, off_t(length)) != 0)
        return errno;
    if (::fstat(fd, &st) == 0 && uint64_t(st.st_blocks) * 512 > length + blockBytes) {
        if (::ftruncate(fd, off_t(length + 1)) != 0 || ::ftruncate(fd, off_t(length)) != 0)
            return errno;
    }
    return 0;
}

Error TrimReservation(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno;
    Error e = TrimReservation(fd);
    if (::close(fd) != 0 && e == 0)
        e = errno;
    return e;
}

} // namespace plat::file
