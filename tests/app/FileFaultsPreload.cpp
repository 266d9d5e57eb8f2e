// Loaded into the shipped program (LD_PRELOAD) to make its file calls fail
// at a chosen moment, for files under one folder only:
//   ORVANTA_FAULT_FILES       the folder (a path prefix) whose files fail
//   ORVANTA_FAULT_ARM         faults start once this file exists (unset: at once)
//   ORVANTA_FAULT_WRITE_ERRNO writes, syncs and closes fail with this errno
//   ORVANTA_FAULT_READ_PAST   reads of bytes from this offset on fail with EIO
// A close that fails has closed the descriptor, as a real one does.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <class F> F Next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

const char* Env(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// Looks leave errno as the program's call found it.
struct KeepErrno {
    int saved = errno;
    ~KeepErrno() { errno = saved; }
};

bool Armed()
{
    const char* arm = Env("ORVANTA_FAULT_ARM");
    KeepErrno keep;
    return !arm || ::access(arm, F_OK) == 0;
}

// The descriptor names a file under the folder.
bool Chosen(int fd)
{
    const char* prefix = Env("ORVANTA_FAULT_FILES");
    if (!prefix || fd < 0)
        return false;
    KeepErrno keep;
    char link[64], path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return false;
    path[n] = 0;
    return std::strncmp(path, prefix, std::strlen(prefix)) == 0;
}

// The first fault is logged, so that a test's log shows the fault came.
void NoteFault(const char* call, int fd)
{
    static bool noted = false;
    if (noted)
        return;
    noted = true;
    KeepErrno keep;
    char line[96];
    const int n = std::snprintf(line, sizeof line, "file fault: %s of descriptor %d fails\n", call, fd);
    static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
    (void)real(2, line, size_t(n));
}

// The errno a write, sync or close of `fd` fails with now; 0 when it works.
int WriteFault(int fd, const char* call)
{
    const char* e = Env("ORVANTA_FAULT_WRITE_ERRNO");
    if (!e || !Armed() || !Chosen(fd))
        return 0;
    NoteFault(call, fd);
    return std::atoi(e);
}

// How many of `n` bytes at `at` may be read (the rest fails); -1 for none.
ssize_t ReadRoom(int fd, off_t at, size_t n)
{
    const char* past = Env("ORVANTA_FAULT_READ_PAST");
    if (!past || !Armed() || !Chosen(fd))
        return ssize_t(n);
    const off_t limit = off_t(std::atoll(past));
    if (at >= limit) {
        NoteFault("read", fd);
        return -1;
    }
    return ssize_t(std::min<off_t>(off_t(n), limit - at));
}

ssize_t FailWith(int e)
{
    errno = e;
    return -1;
}

} // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t n)
{
    static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
    if (const int e = WriteFault(fd, "write"))
        return FailWith(e);
    return real(fd, data, n);
}

ssize_t pwrite(int fd, const void* data, size_t n, off_t at)
{
    static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (const int e = WriteFault(fd, "write"))
        return FailWith(e);
    return real(fd, data, n, at);
}

ssize_t pwrite64(int fd, const void* data, size_t n, off_t at)
{
    static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
    if (const int e = WriteFault(fd, "write"))
        return FailWith(e);
    return real(fd, data, n, at);
}

ssize_t writev(int fd, const struct iovec* iov, int count)
{
    static const auto real = Next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    if (const int e = WriteFault(fd, "write"))
        return FailWith(e);
    return real(fd, iov, count);
}

int fsync(int fd)
{
    static const auto real = Next<int (*)(int)>("fsync");
    if (const int e = WriteFault(fd, "sync"))
        return int(FailWith(e));
    return real(fd);
}

int fdatasync(int fd)
{
    static const auto real = Next<int (*)(int)>("fdatasync");
    if (const int e = WriteFault(fd, "sync"))
        return int(FailWith(e));
    return real(fd);
}

int close(int fd)
{
    static const auto real = Next<int (*)(int)>("close");
    const int e = WriteFault(fd, "close");
    const int r = real(fd);
    return e ? int(FailWith(e)) : r;
}

ssize_t read(int fd, void* data, size_t n)
{
    static const auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
    ssize_t room = ssize_t(n);
    if (Env("ORVANTA_FAULT_READ_PAST")) {
        KeepErrno keep;
        if (const off_t at = ::lseek(fd, 0, SEEK_CUR); at >= 0)
            room = ReadRoom(fd, at, n);
    }
    if (room < 0)
        return FailWith(EIO);
    return real(fd, data, size_t(room));
}

ssize_t pread(int fd, void* data, size_t n, off_t at)
{
    static const auto real = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    const ssize_t room = ReadRoom(fd, at, n);
    if (room < 0)
        return FailWith(EIO);
    return real(fd, data, size_t(room), at);
}

ssize_t pread64(int fd, void* data, size_t n, off_t at)
{
    static const auto real = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
    const ssize_t room = ReadRoom(fd, at, n);
    if (room < 0)
        return FailWith(EIO);
    return real(fd, data, size_t(room), at);
}

} // extern "C"
