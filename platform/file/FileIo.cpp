/*
 * Replaces files atomically, reads regular files up to a limit, and frees blocks reserved past a
 * file's end. A replacement runs in a fixed order: Open makes a temporary file beside the target,
 * the caller writes to its descriptor, and Commit renames it into place. Commit either syncs the
 * file and its folder itself or leaves both to a PendingSyncs, whose SyncAll does them later. Both
 * readers share one loop, which also finds out whether the file goes on past the limit.
 */
#include "platform/file/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace plat::file {

namespace {

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

ErrorOr<void> SyncPath(const std::string& path, int flags, const char* step)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return Error::FromLastErrno(step);
    // errno is kept before close can overwrite it; a failed close is reported only when the sync
    // itself went well.
    int e = ::fsync(fd) == 0 ? 0 : errno;
    if (e == EINVAL || e == EROFS)
        e = 0; // a folder that cannot be synced (some file systems) has nothing to lose
    if (::close(fd) != 0 && e == 0)
        e = errno;
    if (e != 0)
        return Error::FromErrno(e, step);
    return {};
}

// A rename changes the folder's entry, which syncing the file itself does not make durable.
ErrorOr<void> SyncFolderOf(const std::string& path) { return SyncPath(FolderOf(path), O_RDONLY | O_DIRECTORY, "sync folder"); }

// Writes all `n` bytes through `step` (one write call at `done` bytes in).
template <class Step> ErrorOr<void> WriteEvery(const void* data, size_t n, uint64_t* counted, Step step)
{
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t done = 0;
    while (done < n) {
        const ssize_t w = step(p + done, n - size_t(done), done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return Error::FromLastErrno("write");
        }
        // Without this, a step that keeps returning 0 would loop forever.
        if (w == 0)
            return Error::FromErrno(EIO, "write");
        done += uint64_t(w);
        if (counted)
            *counted += uint64_t(w);
    }
    return {};
}

// Reads what `fd` holds, up to `maxBytes`; `more` says whether it holds more.
ErrorOr<std::string> ReadOpen(int fd, size_t maxBytes, bool& more)
{
    more = false;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Error::FromLastErrno("stat");
    if (!S_ISREG(st.st_mode))
        return Error::FromErrno(EINVAL, "not a regular file");
    // the stated size is a hint: the file may change while it is read
    std::string bytes(std::min<uint64_t>(uint64_t(st.st_size), maxBytes), '\0');
    size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got >= maxBytes) {
                // At the limit, one byte more tells a file of exactly maxBytes from a longer one;
                // the byte is dropped. A limit of 0 comes straight here.
                char probe;
                ssize_t n;
                while ((n = ::read(fd, &probe, 1)) < 0 && errno == EINTR) {
                }
                more = n > 0;
                break;
            }
            // A read into a full buffer would ask for zero bytes, return 0 and look like the end
            // of the file. With a stated size of 10 and a limit of 100 the buffer grows to 100,
            // the next read returns 0, and the result is cut back to 10.
            bytes.resize(std::min<size_t>(maxBytes, got + 65536));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error::FromLastErrno("read");
        }
        if (n == 0)
            break;
        got += size_t(n);
    }
    bytes.resize(got);
    return bytes;
}

ErrorOr<std::string> ReadLimited(const std::string& path, size_t maxBytes, bool& more)
{
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; ReadOpen then refuses it
    // by its type.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Error::FromLastErrno("open");
    ErrorOr<std::string> r = ReadOpen(fd, maxBytes, more);
    ::close(fd); // read-only: nothing of the file rides on it
    return r;
}

} // namespace

ErrorOr<void> WriteAll(int fd, const void* data, size_t n)
{
    return WriteEvery(data, n, nullptr, [fd](const uint8_t* p, size_t left, uint64_t) { return ::write(fd, p, left); });
}

ErrorOr<void> PWriteAll(int fd, const void* data, size_t n, uint64_t pos, uint64_t* done)
{
    // If 30 of 50 bytes went out at position 100, the next call writes 20 at 130.
    return WriteEvery(data, n, done, [fd, pos](const uint8_t* p, size_t left, uint64_t at) {
        return ::pwrite(fd, p, left, off_t(pos + at));
    });
}

void PendingSyncs::Add(const std::string& path)
{
    std::lock_guard lock(m_lock);
    m_paths.push_back(path);
}

ErrorOr<void> PendingSyncs::SyncAll()
{
    std::vector<std::string> files;
    {
        // The list is taken in one swap, so Add does not wait for the disk; a path added from here
        // on waits for the next SyncAll.
        std::lock_guard lock(m_lock);
        files.swap(m_paths);
    }
    ErrorOr<void> first;
    std::vector<std::string> folders;
    for (const std::string& f : files) {
        ErrorOr<void> e = SyncPath(f, O_RDONLY | O_NOFOLLOW, "sync");
        if (first.Ok() && e.IsError())
            first = std::move(e);
        const std::string folder = FolderOf(f);
        // Each folder is synced once: a/x, a/y and b/z take three file syncs and two folder syncs.
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    for (const std::string& d : folders) {
        ErrorOr<void> e = SyncPath(d, O_RDONLY | O_DIRECTORY, "sync folder");
        if (first.Ok() && e.IsError())
            first = std::move(e);
    }
    return first;
}

ReplacingFile::~ReplacingFile() { Abandon(); }

void ReplacingFile::Abandon()
{
    if (m_fd >= 0)
        ::close(m_fd); // the file goes: its close has nothing to tell
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
    m_fd = -1;
    m_temp.clear();
}

ErrorOr<void> ReplacingFile::Open(const std::string& path, mode_t mode)
{
    Abandon();
    m_target = path;
    // hidden beside the target, so that a listing of the folder never shows it
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    // conf/app.ini gives conf/.app.ini.XXXXXX, whose six X's mkostemp overwrites in place. Sharing
    // the folder also keeps the rename within one file system, which rename needs.
    std::string name = folder + "." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return Error::FromLastErrno("create");
    m_fd = fd;
    m_temp = name;
    // mkostemp creates the file with 0600, and fchmod, unlike a mode given to open, is not
    // narrowed by the umask.
    if (::fchmod(fd, mode) != 0) {
        const Error e = Error::FromLastErrno("chmod");
        Abandon();
        return e;
    }
    return {};
}

ErrorOr<void> ReplacingFile::Commit(Sync sync)
{
    if (m_fd < 0)
        return Error::FromErrno(EBADF, "commit");
    int e = 0;
    const char* step = nullptr;
    if (!sync.Pending() && ::fsync(m_fd) != 0)
        e = errno, step = "sync";
    const int fd = m_fd;
    // Cleared before the close so that Abandon cannot close the number again, when it may already
    // belong to another file.
    m_fd = -1;
    if (::close(fd) != 0 && e == 0)
        e = errno, step = "close";
    if (e == 0 && ::rename(m_temp.c_str(), m_target.c_str()) != 0)
        e = errno, step = "rename";
    if (e != 0) {
        Abandon();
        return Error::FromErrno(e, step);
    }
    m_temp.clear();
    if (!sync.Pending())
        return SyncFolderOf(m_target);
    // Added only after the rename, since SyncAll opens the file by its final name.
    sync.Pending()->Add(m_target);
    return {};
}

ErrorOr<void> ReplaceFile(const std::string& path, const void* data, size_t n, mode_t mode, Sync sync)
{
    ReplacingFile file;
    TRY(file.Open(path, mode));
    TRY(WriteAll(file.Fd(), data, n));
    return file.Commit(sync);
}

ErrorOr<std::string> ReadRegularFile(const std::string& path, size_t maxBytes)
{
    bool more = false;
    std::string bytes = TRY(ReadLimited(path, maxBytes, more));
    if (more)
        return Error::FromErrno(EFBIG, "read");
    return bytes;
}

ErrorOr<FilePrefix> ReadRegularFilePrefix(const std::string& path, size_t maxBytes)
{
    FilePrefix prefix;
    prefix.bytes = TRY(ReadLimited(path, maxBytes, prefix.cut));
    return prefix;
}

ErrorOr<void> TrimReservation(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Error::FromLastErrno("stat");
    if (!S_ISREG(st.st_mode))
        return Error::FromErrno(EINVAL, "trim");
    // The cuts below go back to this length, so nothing may append to the file meanwhile.
    const uint64_t length = uint64_t(st.st_size);
    const uint64_t blockBytes = 1u << 20; // what a file system may keep past the end by itself
    // st_blocks counts units of 512 bytes. At a length of 5 MiB, 20480 blocks are 10 MiB, over the
    // 6 MiB allowed, so the file is trimmed; 12288 blocks would just pass.
    if (uint64_t(st.st_blocks) * 512 <= length + blockBytes)
        return {};
    // Cutting a file frees the blocks past its new end, reserved ones too;
    // some file systems only do it when the length changes.
    if (::ftruncate(fd, off_t(length)) != 0)
        return Error::FromLastErrno("trim");
    // Measured again, so that the length changes only when the plain cut freed too little; growing
    // by one byte and cutting back leaves the data as it was.
    if (::fstat(fd, &st) == 0 && uint64_t(st.st_blocks) * 512 > length + blockBytes) {
        if (::ftruncate(fd, off_t(length + 1)) != 0 || ::ftruncate(fd, off_t(length)) != 0)
            return Error::FromLastErrno("trim");
    }
    return {};
}

ErrorOr<void> TrimReservation(const std::string& path)
{
    // ftruncate needs a descriptor open for writing; O_NONBLOCK makes a FIFO without a reader fail
    // at once instead of waiting.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return Error::FromLastErrno("open");
    ErrorOr<void> r = TrimReservation(fd);
    if (::close(fd) != 0 && r.Ok())
        return Error::FromLastErrno("close");
    return r;
}

} // namespace plat::file
