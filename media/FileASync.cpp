#include "media/FileASync.h"

#include "platform/file/FileIo.h"

#include <fcntl.h>
#include <linux/aio_abi.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kAlignment = 4096;
// Space is reserved ahead in steps of this much (beside the ring): each
// reservation waits for the writes in flight (the file system drains them),
// so small steps would keep the disk idle; large ones leave that much
// reserved past the data of a file whose program was killed.
constexpr uint64_t kReserveStep = 32u << 20;
// The ring holds at most this much once the file took its first write (and
// this much when the rate is not known): the disk may pause for longer than
// the few buffers a caller asks for last. With writes side by side a disk
// takes uncompressed full-HD video (some 370 MB a second) at twice its rate
// here, so a sixth of a second of it is cushion enough; every byte of the
// ring is resident while recording, as it wraps.
constexpr uint64_t kDeepRingBytes = 64u << 20;
// ... and at least this much, for a slow stream.
constexpr uint64_t kShallowRingBytes = 16u << 20;
constexpr uint32_t kLargePage = 2u << 20;
// One write to the file at most, so that the ring frees as it drains.
constexpr uint32_t kMaxSubmitBytes = 4u << 20;
// Queued bytes that fill no whole buffer reach the file after at most this
// long, so that a killed program loses no more than about a second at a low
// data rate (a buffer can hold many seconds of it).
constexpr int64_t kHandOverMs = 500;
constexpr int kRunning = 0;
constexpr int kFlushing = 1;
constexpr int kStopping = 2;

// errno, or 0 when every byte went out; `done` grows by the bytes that
// reached the file, also those before a failure (a full disk takes a write
// in part).
int PWriteAll(int fd, const uint8_t* p, size_t n, uint64_t pos, uint64_t* done = nullptr)
{
    const plat::ErrorOr<void> written = plat::file::PWriteAll(fd, p, n, pos, done);
    return written.IsError() ? written.GetError().ErrnoOr() : 0;
}

// Kernel AIO: with O_DIRECT the writes run beside each other, as many as the
// ring has buffers, which a disk needs to reach its speed.
int AioSetup(unsigned n, aio_context_t* ctx) { return int(syscall(SYS_io_setup, n, ctx)); }
void AioDestroy(aio_context_t ctx) { syscall(SYS_io_destroy, ctx); }
int AioSubmit(aio_context_t ctx, iocb* cb) { return int(syscall(SYS_io_submit, ctx, 1L, &cb)); }
int AioGetEvents(aio_context_t ctx, long minNr, long maxNr, io_event* ev, timespec* timeout)
{
    return int(syscall(SYS_io_getevents, ctx, minNr, maxNr, ev, timeout));
}

void Signal(int efd)
{
    const uint64_t one = 1;
    while (write(efd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

int64_t MonotonicMs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void Drain(int efd)
{
    uint64_t v;
    while (read(efd, &v, sizeof v) < 0 && errno == EINTR) {
    }
}

// Reserves blocks ahead of the data up to `size` without changing the file's
// length, so that a file left by a crash ends at its last written data.
// EOPNOTSUPP when the file system cannot.
int ReserveAhead(int fd, uint64_t size)
{
    return fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(size)) == 0 ? 0 : errno;
}

// Makes the file `size` long with its blocks reserved; EOPNOTSUPP when the
// file system cannot reserve.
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

struct TFileRingWriter::Impl {
    explicit Impl(bool unbufferedAsked) : unbuffered(unbufferedAsked) {}

    const bool unbuffered;
    int fd = -1;       // buffered descriptor: positioned writes, size changes
    int directFd = -1; // O_DIRECT descriptor of the writer thread
    uint32_t bufferSize = 0;
    uint32_t bufferCount = 0;
    uint32_t ringSize = 0;
    uint8_t* ring = nullptr;
    bool ringMode = false;
    uint64_t dataRate = 0; // bytes a second expected, 0 when not known

    std::atomic<int> state{kRunning};
    std::atomic<uint32_t> fill{0};     // queued bytes; producer adds, thread subtracts
    // What the producer may fill: the buffers asked for until the file took a
    // write, then the whole ring (a failing file fails as soon as before).
    std::atomic<uint32_t> capacity{0};
    std::atomic<uint32_t> spaceSeq{0}; // thread -> producer wake-ups
    std::atomic<bool> preallocate{false};
    std::atomic<bool> threadDone{true};
    std::atomic<int> error{0};
    std::atomic<bool> usesDirect{false};
    // Data bytes on the file from its start: the thread's, after each write
    // that completed in order; the producer's in direct mode.
    std::atomic<uint64_t> inFile{0};
    // WriteFirstFrameSoon: 0 not asked since Open, 1 asked, 2 done.
    std::atomic<int> early{0};

    uint32_t writeOffset = 0;  // producer's
    uint64_t queuedEnd = 0;    // producer's: bytes queued since open
    uint64_t logical = 0;      // direct mode: where the next Write goes
    uint32_t readOffset = 0;   // thread's
    int dataFd = -1;           // eventfd: producer -> thread wake-ups
    int doneFd = -1;           // eventfd: completed writes -> thread
    std::thread thread;

    void SetError(int e)
    {
        int none = 0;
        error.compare_exchange_strong(none, e);
    }

    void WakeThread()
    {
        if (dataFd >= 0)
            Signal(dataFd);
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
    int WriteOut(int& out, const uint8_t* p, uint32_t n, uint64_t at, uint64_t* done = nullptr);
    void WriteEarly(int& out, uint32_t from, uint32_t n, uint64_t at, uint64_t& length);
    void GrowFirst(int out, uint64_t end, uint64_t& length);
};

// A direct write past the end of the file waits for the disk before it
// returns (ext4), which would leave one write in flight: the length goes
// first, to the end of the write. Growing it waits for no write. It never
// sets the length it already has: that frees the space reserved past it.
// Without the reservation the owner sets the length ahead itself.
void TFileRingWriter::Impl::GrowFirst(int out, uint64_t end, uint64_t& length)
{
    if (out != directFd || end <= length)
        return;
    struct stat now {};
    if (!preallocate.load(std::memory_order_relaxed) && fstat(fd, &now) == 0)
        length = std::max(length, uint64_t(now.st_size));
    if (end > length && ftruncate(fd, off_t(end)) == 0)
        length = end;
}

// The queued bytes of a buffer that is not full yet, in whole blocks padded
// with zeros, from a copy (the producer goes on filling the ring behind
// them). The buffer's own write puts the same bytes there again, and reports
// what failed here too (a full disk takes it in part): failing here would
// leave the writes in flight before it uncounted.
void TFileRingWriter::Impl::WriteEarly(int& out, uint32_t from, uint32_t n, uint64_t at, uint64_t& length)
{
    const uint32_t blocks = (n + kAlignment - 1) & ~(kAlignment - 1);
    auto* copy = static_cast<uint8_t*>(std::aligned_alloc(kAlignment, blocks));
    if (!copy)
        return; // it goes with its buffer instead
    std::memcpy(copy, ring + from, n);
    std::memset(copy + n, 0, blocks - n);
    GrowFirst(out, at + blocks, length);
    uint64_t got = 0;
    (void)WriteOut(out, copy, blocks, at, &got);
    length = std::max(length, at + got); // a write past the end moved it
    std::free(copy);
}

int TFileRingWriter::Impl::WriteOut(int& out, const uint8_t* p, uint32_t n, uint64_t at, uint64_t* done)
{
    uint64_t got = 0;
    int e = PWriteAll(out, p, n, at, &got);
    if (e == EINVAL && out == directFd) {
        // the file system opened O_DIRECT but refuses the write itself
        out = fd;
        usesDirect.store(false, std::memory_order_relaxed);
        e = PWriteAll(out, p + got, n - got, at + got, &got);
    }
    if (done)
        *done += got;
    return e;
}

void TFileRingWriter::Impl::ThreadBody()
{
    struct Record {
        iocb cb;
        bool inFlight = false;
        bool done = false;
        int error = 0;      // errno of the write, once done
        uint64_t wrote = 0; // its bytes on the file from its start, once done
        uint32_t bytes = 0;
        uint32_t ringOffset = 0;
        uint64_t fileOffset = 0;
    };
    std::vector<Record> records(bufferCount);
    struct stat st {};
    uint64_t allocated = fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
    uint64_t written = 0; // file offset of the next write
    int out = directFd >= 0 ? directFd : fd;
    usesDirect.store(out == directFd, std::memory_order_relaxed);
    aio_context_t ctx = 0;
    const bool aio = out == directFd && doneFd >= 0 && AioSetup(bufferCount, &ctx) == 0;
    uint32_t submitIdx = 0, completeIdx = 0, inFlight = 0, inFlightBytes = 0;
    int failure = 0;
    uint64_t length = uint64_t(st.st_size); // the file's length as the thread set it
    // Queued bytes before this file offset are on the file, at least early.
    uint64_t handedOver = 0;
    int64_t handOverDueMs = MonotonicMs() + kHandOverMs;

    auto reap = [&](long minNr) {
        io_event ev[16];
        const long got = AioGetEvents(ctx, minNr, std::min<long>(16, bufferCount), ev, nullptr);
        for (long i = 0; i < got; ++i) {
            Record& r = records[size_t(ev[i].data)];
            r.done = true;
            r.error = ev[i].res < 0 ? int(-ev[i].res) : 0;
            r.wrote = ev[i].res > 0 ? uint64_t(ev[i].res) : 0;
        }
        return got;
    };

    while (failure == 0) {
        const int s = state.load(std::memory_order_acquire);
        if (s == kStopping)
            break;
        // release completed writes, oldest first, so the ring frees in order
        while (inFlight > 0 && records[completeIdx].done) {
            Record& r = records[completeIdx];
            if (r.wrote != r.bytes) {
                int e = r.error;
                if (e == EINVAL || e == 0) { // short write, or O_DIRECT refused after all: finish it plainly
                    const uint32_t from = uint32_t(r.wrote);
                    e = WriteOut(out, ring + r.ringOffset + from, r.bytes - from, r.fileOffset + from, &r.wrote);
                }
                if (e != 0) {
                    // Every write before this one is whole on the file, and
                    // this one up to where the disk refused the rest.
                    inFile.store(r.fileOffset + r.wrote, std::memory_order_release);
                    failure = e;
                    break;
                }
            }
            inFile.store(r.fileOffset + r.bytes, std::memory_order_release);
            r.inFlight = r.done = false;
            inFlight -= 1;
            inFlightBytes -= r.bytes;
            if (capacity.load(std::memory_order_relaxed) != ringSize)
                capacity.store(ringSize, std::memory_order_release);
            fill.fetch_sub(r.bytes, std::memory_order_release);
            WakeProducer();
            completeIdx = (completeIdx + 1) % bufferCount;
        }
        if (failure)
            break;

        const uint32_t avail = fill.load(std::memory_order_acquire) - inFlightBytes;
        // whole buffers, several at once when they are ready side by side
        uint32_t n = std::min({avail, ringSize - readOffset, kMaxSubmitBytes});
        if (n >= bufferSize)
            n -= n % bufferSize;
        else
            n = s == kFlushing ? n & ~(kAlignment - 1) : 0;
        if (n > 0 && !records[submitIdx].inFlight) {
            if (preallocate.load(std::memory_order_relaxed) && written + bufferSize + ringSize > allocated) {
                allocated = std::max(allocated + std::max<uint64_t>(ringSize, kReserveStep), written + n + ringSize);
                if (ReserveAhead(fd, allocated) != 0)
                    preallocate.store(false, std::memory_order_relaxed);
            }
            if (aio)
                GrowFirst(out, written + n, length);
            Record& r = records[submitIdx];
            r.bytes = n;
            r.ringOffset = readOffset;
            r.fileOffset = written;
            r.done = false;
            r.inFlight = true;
            bool submitted = false;
            if (aio && out == directFd) {
                std::memset(&r.cb, 0, sizeof r.cb);
                r.cb.aio_data = submitIdx;
                r.cb.aio_lio_opcode = IOCB_CMD_PWRITE;
                r.cb.aio_fildes = uint32_t(out);
                r.cb.aio_buf = uint64_t(uintptr_t(ring + readOffset));
                r.cb.aio_nbytes = n;
                r.cb.aio_offset = int64_t(written);
                r.cb.aio_flags = IOCB_FLAG_RESFD;
                r.cb.aio_resfd = uint32_t(doneFd);
                submitted = AioSubmit(ctx, &r.cb) == 1;
            }
            if (!submitted) {
                r.wrote = 0;
                r.error = WriteOut(out, ring + readOffset, n, written, &r.wrote);
                r.done = true;
            }
            inFlight += 1;
            inFlightBytes += n;
            written += n;
            handedOver = std::max(handedOver, written);
            handOverDueMs = MonotonicMs() + kHandOverMs;
            readOffset = (readOffset + n) % ringSize;
            submitIdx = (submitIdx + 1) % bufferCount;
            continue;
        }
        if (inFlight > 0 && records[completeIdx].done)
            continue;
        // Less than a buffer waits: the first picture goes at once, the rest
        // once it has waited for the hand-over.
        const bool partWaits = s == kRunning && avail > 0 && avail < bufferSize && written + avail > handedOver;
        if (partWaits) {
            const bool first = early.load(std::memory_order_acquire) == 1;
            if (first || MonotonicMs() >= handOverDueMs) {
                if (first)
                    early.store(2, std::memory_order_relaxed);
                // not counted in inFile: the buffer's own write puts the bytes there again
                const uint32_t part = std::min(avail, ringSize - readOffset);
                WriteEarly(out, readOffset, part, written, length);
                handedOver = written + part;
                handOverDueMs = MonotonicMs() + kHandOverMs;
                continue;
            }
        }
        if (inFlight == 0 && s == kFlushing)
            break; // everything is on the file
        // wait for a completed write or for more data (or a state change)
        pollfd fds[2];
        int nfds = 0;
        if (inFlight < bufferCount)
            fds[nfds++] = {dataFd, POLLIN, 0};
        if (inFlight > 0)
            fds[nfds++] = {doneFd, POLLIN, 0};
        // While running the thread looks again at least once per hand-over
        // time: the producer wakes it only for whole buffers.
        int timeoutMs = -1;
        if (s == kRunning)
            timeoutMs = partWaits ? int(std::clamp<int64_t>(handOverDueMs - MonotonicMs(), 0, kHandOverMs))
                                  : int(kHandOverMs);
        if (poll(fds, nfds, timeoutMs) < 0 && errno != EINTR) {
            failure = errno;
            break;
        }
        for (int i = 0; i < nfds; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            Drain(fds[i].fd);
            // every completion the drained count stood for, not only the first batch
            if (fds[i].fd == doneFd)
                while (reap(0) == 16) {
                }
        }
    }
    if (aio) {
        // writes still in flight end before their buffers go (io_destroy waits for them)
        AioDestroy(ctx);
    }
    if (failure)
        SetError(failure);
    threadDone.store(true, std::memory_order_release);
    WakeProducer();
}

TFileRingWriter::TFileRingWriter(bool unbuffered) : m(std::make_unique<Impl>(unbuffered)) {}

TFileRingWriter::~TFileRingWriter() { Close(); }

void TFileRingWriter::SetPreallocate(bool on) { m->preallocate.store(on); }
void TFileRingWriter::SetDataRate(uint64_t bytesPerSecond) { m->dataRate = bytesPerSecond; }
bool TFileRingWriter::GetPreallocate() { return m->preallocate.load(); }
bool TFileRingWriter::IsOpen() { return m->fd >= 0; }
int TFileRingWriter::GetError() { return m->error.load(); }
bool TFileRingWriter::UsesDirectIo() const { return m->usesDirect.load(); }

uint64_t AsyncRingBytes(uint64_t asked, uint64_t bytesPerSecond)
{
    const uint64_t wanted =
        bytesPerSecond == 0 ? kDeepRingBytes : std::clamp(bytesPerSecond / 2, kShallowRingBytes, kDeepRingBytes);
    return std::max(asked, wanted);
}

int TFileRingWriter::Open(const std::string& path, uint32_t bufferCount, uint32_t bufferSize)
{
    if (m->fd >= 0)
        Close();
    m->fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (m->fd < 0)
        return -2001;
    m->error.store(0);
    m->inFile.store(0);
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
    const uint64_t asked = uint64_t(bufferCount) * bufferSize;
    const uint64_t deep = AsyncRingBytes(asked, m->dataRate);
    m->bufferSize = bufferSize;
    m->bufferCount = uint32_t((deep + bufferSize - 1) / bufferSize);
    m->ringSize = m->bufferCount * bufferSize;
    m->capacity.store(uint32_t(asked));
    // Large pages where the system offers them: the first pass through a
    // fresh ring would otherwise fault in one small page at a time, on the
    // producer's thread.
    const bool large = m->ringSize % kLargePage == 0;
    m->ring = static_cast<uint8_t*>(std::aligned_alloc(large ? kLargePage : kAlignment, m->ringSize));
    if (!m->ring) {
        Close();
        return -2002;
    }
    if (large)
        madvise(m->ring, m->ringSize, MADV_HUGEPAGE); // a hint: refused is fine
    m->directFd = open(path.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC | O_NOFOLLOW);
    m->dataFd = eventfd(0, EFD_CLOEXEC);
    m->doneFd = eventfd(0, EFD_CLOEXEC);
    if (m->dataFd < 0) {
        Close();
        return -2002;
    }
    m->writeOffset = m->readOffset = 0;
    m->fill.store(0);
    m->early.store(0);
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

void TFileRingWriter::Close()
{
    m->StopThread(kStopping);
    for (int* f : {&m->directFd, &m->fd, &m->dataFd, &m->doneFd}) {
        // a file system may report a lost write only at the close
        if (*f >= 0 && close(*f) != 0 && errno != EINTR && (f == &m->fd || f == &m->directFd))
            m->SetError(errno);
        *f = -1;
    }
    std::free(m->ring);
    m->ring = nullptr;
    m->ringMode = false;
}

void MemoryByteSource::CopyOut(uint64_t offset, uint8_t* dst, uint32_t n) const
{
    if (m_data)
        std::memcpy(dst, m_data + offset, n);
    else
        std::memset(dst, 0, n);
}

bool TFileAsyncBase::WriteFrom(const IByteSource& source, uint32_t length)
{
    if (const auto* memory = dynamic_cast<const MemoryByteSource*>(&source))
        return Write(memory->Data(), length);
    uint8_t staged[4096];
    for (uint32_t done = 0; done < length;) {
        const uint32_t n = std::min<uint32_t>(length - done, sizeof staged);
        source.CopyOut(done, staged, n);
        if (!Write(staged, n))
            return false;
        done += n;
    }
    return true;
}

bool TFileRingWriter::Write(const void* data, uint32_t length)
{
    return WriteFrom(MemoryByteSource(data), length);
}

bool TFileRingWriter::WriteFrom(const IByteSource& source, uint32_t length)
{
    if (m->fd < 0 || m->error.load(std::memory_order_relaxed) != 0)
        return false;
    if (!m->ringMode) {
        // Plain memory goes out as it is; anything else through a buffer.
        const auto* memory = dynamic_cast<const MemoryByteSource*>(&source);
        const uint8_t* src = memory ? memory->Data() : nullptr;
        uint8_t staged[4096];
        uint64_t done = 0; // also the bytes of a write the disk took in part
        while (done < length) {
            const uint32_t n = src ? length - uint32_t(done) : std::min<uint32_t>(length - uint32_t(done), sizeof staged);
            if (!src)
                source.CopyOut(done, staged, n);
            if (const int e = PWriteAll(m->fd, src ? src + done : staged, n, m->logical + done, &done)) {
                m->SetError(e);
                m->inFile.store(m->logical + done);
                return false;
            }
        }
        m->logical += length;
        m->inFile.store(m->logical);
        return true;
    }
    uint32_t remaining = length;
    uint64_t taken = 0;
    while (remaining > 0) {
        const uint32_t seen = m->spaceSeq.load(std::memory_order_acquire);
        if (m->threadDone.load(std::memory_order_acquire) || m->state.load(std::memory_order_relaxed) != kRunning)
            return false; // the writer thread is gone: waiting would never end
        const uint32_t fill = m->fill.load(std::memory_order_acquire);
        const uint32_t capacity = m->capacity.load(std::memory_order_acquire);
        const uint32_t n = std::min({remaining, capacity > fill ? capacity - fill : 0u, m->ringSize - m->writeOffset});
        if (n == 0) {
            m->spaceSeq.wait(seen, std::memory_order_acquire);
            continue;
        }
        source.CopyOut(taken, m->ring + m->writeOffset, n);
        taken += n;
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

void TFileRingWriter::WriteFirstFrameSoon()
{
    int none = 0;
    if (m->ringMode && m->early.compare_exchange_strong(none, 1, std::memory_order_release))
        m->WakeThread();
}

void TFileRingWriter::Flush()
{
    if (m->fd < 0)
        return;
    (void)Write(nullptr, kAlignment - 1); // a failure stays in GetError()
    if (m->ringMode)
        m->StopThread(kFlushing);
}

bool TFileRingWriter::WriteAt(uint64_t position, const void* data, uint32_t length)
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

bool TFileRingWriter::SetFileSize(uint64_t size)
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
        if (e != 0 && e != EOPNOTSUPP) {
            errno = e; // the caller reads why
            return false;
        }
        if (fstat(m->fd, &st) != 0)
            return false;
    }
    return uint64_t(st.st_size) == size || ftruncate(m->fd, off_t(size)) == 0;
}

void TFileRingWriter::Truncate(uint64_t size)
{
    if (m->fd < 0)
        return;
    if (ftruncate(m->fd, off_t(size)) != 0)
        m->SetError(errno);
    else if (const plat::ErrorOr<void> t = plat::file::TrimReservation(m->fd); t.IsError())
        m->SetError(t.GetError().ErrnoOr()); // the space reserved ahead goes back with the end
}

void TFileRingWriter::Finish(uint64_t size)
{
    m->StopThread(kStopping);
    if (m->fd >= 0) {
        if (!SetFileSize(size))
            m->SetError(errno ? errno : EIO);
        else if (const plat::ErrorOr<void> t = plat::file::TrimReservation(m->fd); t.IsError())
            m->SetError(t.GetError().ErrnoOr());
        Close();
    }
}

uint64_t TFileRingWriter::GetFileSize()
{
    struct stat st {};
    if (m->fd < 0 || fstat(m->fd, &st) != 0)
        return 0;
    return uint64_t(st.st_size);
}

uint64_t TFileRingWriter::BytesInFile() { return m->inFile.load(std::memory_order_acquire); }

std::unique_ptr<TFileAsyncBase> CreateFileAsync(int mode)
{
    return std::make_unique<TFileRingWriter>(mode == 1 || mode == 2);
}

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
