#include "media/FileASync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

constexpr uint32_t kAlignment = 4096;
constexpr int kRunning = 0;
constexpr int kFlushing = 1;
constexpr int kStopping = 2;

// errno, or 0 when every byte went out.
int PWriteAll(int fd, const uint8_t* p, size_t n, uint64_t pos)
{
    while (n > 0) {
        const ssize_t w = pwrite(fd, p, n, off_t(pos));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (w == 0)
            return EIO;
        p += w;
        n -= size_t(w);
        pos += uint64_t(w);
    }
    return 0;
}

// Reserves blocks up to `size`; EOPNOTSUPP when the file system cannot.
int ReserveSpace(int fd, uint64_t size)
{
    if (fallocate(fd, 0, 0, off_t(size)) == 0)
        return 0;
    if (errno != EOPNOTSUPP)
        return errno;
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(size)) == 0)
        return 0;
    return errno;
}

} // namespace

struct TFileAsync9x::Impl {
    explicit Impl(bool unbufferedAsked) : unbuffered(unbufferedAsked) {}

    const bool unbuffered;
    int fd = -1;       // buffered descriptor: positioned writes, size changes
    int directFd = -1; // O_DIRECT descriptor of the writer thread
    uint32_t bufferSize = 0;
    uint32_t bufferCount = 0;
    uint32_t ringSize = 0;
    uint8_t* ring = nullptr;
    bool ringMode = false;

    std::atomic<int> state{kRunning};
    std::atomic<uint32_t> fill{0};     // queued bytes; producer adds, thread subtracts
    std::atomic<uint32_t> dataSeq{0};  // producer -> thread wake-ups
    std::atomic<uint32_t> spaceSeq{0}; // thread -> producer wake-ups
    std::atomic<bool> preallocate{false};
    std::atomic<bool> threadDone{true};
    std::atomic<int> error{0};
    std::atomic<bool> usesDirect{false};

    uint32_t writeOffset = 0;  // producer's
    uint64_t queuedEnd = 0;    // producer's: bytes queued since open
    uint64_t logical = 0;      // direct mode: where the next Write goes
    uint32_t readOffset = 0;   // thread's
    std::thread thread;

    void SetError(int e)
    {
        int none = 0;
        error.compare_exchange_strong(none, e);
    }

    void WakeThread()
    {
        dataSeq.fetch_add(1, std::memory_order_release);
        dataSeq.notify_one();
    }

    void WakeProducer()
    {
        spaceSeq.fetch_add(1, std::memory_order_release);
        spaceSeq.notify_all();
    }

    void Join()
    {
        if (thread.joinable())
            thread.join();
    }

    void StopThread(int how)
    {
        if (!thread.joinable())
            return;
        state.store(how, std::memory_order_release);
        WakeThread();
        Join();
    }

    void ThreadBody();
};

void TFileAsync9x::Impl::ThreadBody()
{
    struct stat st {};
    uint64_t allocated = fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
    uint64_t written = 0;
    int out = directFd >= 0 ? directFd : fd;
    usesDirect.store(out == directFd, std::memory_order_relaxed);
    for (;;) {
        const uint32_t seen = dataSeq.load(std::memory_order_acquire);
        const int s = state.load(std::memory_order_acquire);
        if (s == kStopping)
            break;
        uint32_t n = std::min({fill.load(std::memory_order_acquire), ringSize - readOffset, bufferSize});
        if (n < bufferSize) {
            if (s == kRunning) {
                dataSeq.wait(seen, std::memory_order_acquire);
                continue;
            }
            n &= ~(kAlignment - 1);
            if (n == 0)
                break;
        }
        if (preallocate.load(std::memory_order_relaxed) && written + bufferSize + ringSize > allocated) {
            allocated = std::max(allocated + ringSize, written + n + ringSize);
            if (ReserveSpace(fd, allocated) != 0)
                preallocate.store(false, std::memory_order_relaxed);
        }
        int e = PWriteAll(out, ring + readOffset, n, written);
        if (e == EINVAL && out == directFd) {
            // the file system opened O_DIRECT but refuses the write itself
            out = fd;
            usesDirect.store(false, std::memory_order_relaxed);
            e = PWriteAll(out, ring + readOffset, n, written);
        }
        if (e != 0) {
            SetError(e);
            break;
        }
        written += n;
        readOffset += n;
        if (readOffset == ringSize)
            readOffset = 0;
        fill.fetch_sub(n, std::memory_order_release);
        WakeProducer();
    }
    threadDone.store(true, std::memory_order_release);
    WakeProducer();
}

TFileAsync9x::TFileAsync9x(bool unbuffered) : m(std::make_unique<Impl>(unbuffered)) {}

TFileAsync9x::~TFileAsync9x() { Close(); }

void TFileAsync9x::SetPreallocate(bool on) { m->preallocate.store(on); }
bool TFileAsync9x::GetPreallocate() { return m->preallocate.load(); }
bool TFileAsync9x::IsOpen() { return m->fd >= 0; }
int TFileAsync9x::GetError() { return m->error.load(); }
bool TFileAsync9x::UsesDirectIo() const { return m->usesDirect.load(); }

int TFileAsync9x::Open(const std::string& path, uint32_t bufferCount, uint32_t bufferSize)
{
    if (m->fd >= 0)
        Close();
    m->fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (m->fd < 0)
        return -2001;
    m->error.store(0);
    m->logical = 0;
    m->queuedEnd = 0;
    m->ringMode = false;
    if (!m->unbuffered)
        return 0;
    if (bufferCount == 0 || bufferSize == 0 || bufferSize % kAlignment != 0 ||
        uint64_t(bufferCount) * bufferSize > 0x40000000u) {
        Close();
        return -2002;
    }
    m->bufferSize = bufferSize;
    m->bufferCount = bufferCount;
    m->ringSize = bufferCount * bufferSize;
    m->ring = static_cast<uint8_t*>(std::aligned_alloc(kAlignment, m->ringSize));
    if (!m->ring) {
        Close();
        return -2002;
    }
    m->directFd = open(path.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC | O_NOFOLLOW);
    m->writeOffset = m->readOffset = 0;
    m->fill.store(0);
    m->state.store(kRunning);
    m->threadDone.store(false);
    m->ringMode = true;
    try {
        m->thread = std::thread([impl = m.get()] { impl->ThreadBody(); });
    } catch (...) {
        m->threadDone.store(true);
        Close();
        return -2002;
    }
    return 0;
}

void TFileAsync9x::Close()
{
    m->StopThread(kStopping);
    if (m->directFd >= 0)
        close(m->directFd);
    if (m->fd >= 0)
        close(m->fd);
    m->directFd = m->fd = -1;
    std::free(m->ring);
    m->ring = nullptr;
    m->ringMode = false;
}

bool TFileAsync9x::Write(const void* data, uint32_t length)
{
    if (m->fd < 0 || m->error.load(std::memory_order_relaxed) != 0)
        return false;
    const auto* src = static_cast<const uint8_t*>(data);
    if (!m->ringMode) {
        static const uint8_t zeros[2048] = {};
        uint32_t done = 0;
        while (done < length) {
            const uint32_t n = src ? length - done : std::min<uint32_t>(length - done, sizeof zeros);
            if (!WriteAt(m->logical + done, src ? src + done : zeros, n))
                return false;
            done += n;
        }
        m->logical += length;
        return true;
    }
    uint32_t remaining = length;
    while (remaining > 0) {
        const uint32_t seen = m->spaceSeq.load(std::memory_order_acquire);
        if (m->threadDone.load(std::memory_order_acquire) || m->state.load(std::memory_order_relaxed) != kRunning)
            return false; // the writer thread is gone: waiting would never end
        const uint32_t fill = m->fill.load(std::memory_order_acquire);
        const uint32_t n = std::min({remaining, m->ringSize - fill, m->ringSize - m->writeOffset});
        if (n == 0) {
            m->spaceSeq.wait(seen, std::memory_order_acquire);
            continue;
        }
        if (src) {
            std::memcpy(m->ring + m->writeOffset, src, n);
            src += n;
        } else {
            std::memset(m->ring + m->writeOffset, 0, n);
        }
        const bool crossed = (m->writeOffset % m->bufferSize) + n >= m->bufferSize;
        m->writeOffset += n;
        if (m->writeOffset == m->ringSize)
            m->writeOffset = 0;
        m->fill.fetch_add(n, std::memory_order_release);
        m->queuedEnd += n;
        remaining -= n;
        if (crossed)
            m->WakeThread();
    }
    return m->error.load(std::memory_order_relaxed) == 0;
}

void TFileAsync9x::Flush()
{
    if (m->fd < 0)
        return;
    Write(nullptr, kAlignment - 1);
    if (m->ringMode)
        m->StopThread(kFlushing);
}

bool TFileAsync9x::WriteAt(uint64_t position, const void* data, uint32_t length)
{
    if (m->fd < 0)
        return false;
    const int e = PWriteAll(m->fd, static_cast<const uint8_t*>(data), length, position);
    if (e != 0) {
        m->SetError(e);
        return false;
    }
    return true;
}

bool TFileAsync9x::SetFileSize(uint64_t size)
{
    if (m->fd < 0)
        return false;
    if (m->ringMode && !m->threadDone.load(std::memory_order_acquire))
        size = std::max(size, m->queuedEnd);
    struct stat st {};
    if (fstat(m->fd, &st) != 0)
        return false;
    if (size > uint64_t(st.st_size)) {
        const int e = ReserveSpace(m->fd, size);
        if (e != 0 && e != EOPNOTSUPP)
            return false;
        if (fstat(m->fd, &st) != 0)
            return false;
    }
    return uint64_t(st.st_size) == size || ftruncate(m->fd, off_t(size)) == 0;
}

void TFileAsync9x::Truncate(uint64_t size)
{
    if (m->fd >= 0 && ftruncate(m->fd, off_t(size)) != 0)
        m->SetError(errno);
}

void TFileAsync9x::Finish(uint64_t size)
{
    m->StopThread(kStopping);
    if (m->fd >= 0) {
        SetFileSize(size);
        Close();
    }
}

uint64_t TFileAsync9x::GetFileSize()
{
    struct stat st {};
    if (m->fd < 0 || fstat(m->fd, &st) != 0)
        return 0;
    return uint64_t(st.st_size);
}

std::unique_ptr<TFileAsyncBase> CreateFileAsync(int mode)
{
    return std::make_unique<TFileAsync9x>(mode == 1 || mode == 2);
}

bool IsNtPlatform() { return true; }

bool IsFatVolume(const std::string& path)
{
    constexpr long kMsdosMagic = 0x4d44;
    std::filesystem::path p(path);
    struct statfs sf {};
    for (int i = 0; i < 64 && !p.empty(); ++i) {
        if (statfs(p.c_str(), &sf) == 0)
            return long(sf.f_type) == kMsdosMagic;
        if (errno != ENOENT)
            return false;
        const std::filesystem::path parent = p.parent_path();
        if (parent == p)
            break;
        p = parent;
    }
    if (path.empty() || path[0] != '/')
        return statfs(".", &sf) == 0 && long(sf.f_type) == kMsdosMagic;
    return false;
}
