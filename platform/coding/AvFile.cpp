/*
 * Runs a libavformat context on a descriptor opened here, through callbacks that share one
 * FileSink. Open makes the descriptor first and the context on top of it; Close flushes the
 * context through Write before the descriptor goes. The first error number stays in the sink,
 * makes later reads and writes fail at once, and is what Close returns.
 */
#include "platform/coding/AvFile.h"

#include "platform/file/FileIo.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace plat::coding {

int FileSink::Read(void* opaque, uint8_t* buf, int size)
{
    auto* f = static_cast<FileSink*>(opaque);
    if (f->error)
        return AVERROR(f->error);
    for (;;) {
        const ssize_t got = ::pread(f->fd, buf, size_t(size), off_t(f->pos));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            f->error = errno;
            return AVERROR(f->error);
        }
        if (got == 0)
            return AVERROR_EOF;
        f->pos += got;
        return int(got);
    }
}

int FileSink::Write(void* opaque, uint8_t* buf, int size)
{
    auto* f = static_cast<FileSink*>(opaque);
    if (f->error)
        return AVERROR(f->error);
    const int64_t start = f->pos;
    uint64_t done = 0;
    if (ErrorOr<void> written = file::PWriteAll(f->fd, buf, size_t(size), uint64_t(f->pos), &done); written.IsError())
        f->error = written.GetError().ErrnoOr(EIO);
    f->pos += int64_t(done);
    // Only a write that starts at or before wholeTo can extend it. With wholeTo at 1000, 200 bytes
    // at 1000 move it to 1200, a write at 1500 then leaves it there because of the gap, and a
    // header rewritten at 0 cannot pull it back.
    if (start <= f->wholeTo)
        f->wholeTo = std::max(f->wholeTo, f->pos);
    return f->error ? AVERROR(f->error) : size;
}

int64_t FileSink::Seek(void* opaque, int64_t offset, int whence)
{
    auto* f = static_cast<FileSink*>(opaque);
    if (whence == AVSEEK_SIZE) {
        struct stat st {};
        if (::fstat(f->fd, &st) != 0) {
            f->error = f->error ? f->error : errno;
            return AVERROR(errno);
        }
        return int64_t(st.st_size);
    }
    // The AVSEEK_FORCE bit would spoil the comparisons below. SEEK_END gives -1 and is refused
    // with EINVAL, without marking the sink as failed.
    whence &= ~AVSEEK_FORCE;
    const int64_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f->pos + offset : -1;
    if (to < 0)
        return AVERROR(EINVAL);
    f->pos = to;
    return to;
}

AVIOContext* NewFileContext(FileSink& sink, bool writable)
{
    constexpr int kBufferBytes = 64 << 10;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
    AVIOContext* context = buffer ? avio_alloc_context(buffer, kBufferBytes, writable ? 1 : 0, &sink,
                                                       writable ? nullptr : &FileSink::Read,
                                                       writable ? &FileSink::Write : nullptr, &FileSink::Seek)
                                  : nullptr;
    if (!context)
        av_free(buffer);
    return context;
}

void FreeFileContext(AVIOContext*& context)
{
    if (!context)
        return;
    // libavformat may have replaced the buffer, so the context's current pointer is freed, and
    // before the context, since avio_context_free leaves it alone.
    av_freep(&context->buffer);
    avio_context_free(&context);
}

AvFile::~AvFile()
{
    // Without an earlier Close, bytes still buffered are dropped and no error is reported.
    FreeFileContext(m_context);
    if (m_sink.fd >= 0)
        ::close(m_sink.fd);
}

ErrorOr<void> AvFile::Open(const std::string& path, Mode mode, mode_t perms)
{
    if (m_sink.fd >= 0 || m_context)
        return Error::FromErrno(EBUSY, "open file");
    m_writable = mode == Mode::Write;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer before the type check below
    // can refuse it.
    const int flags = m_writable ? O_RDWR | O_CREAT | O_TRUNC : O_RDONLY | O_NONBLOCK;
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, perms);
    if (fd < 0)
        return Error::FromLastErrno(m_writable ? "create file" : "open file");
    m_sink = FileSink{};
    m_sink.fd = fd;
    if (!m_writable) {
        // A FIFO or a device in the file's place is never read.
        struct stat st {};
        const int e = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
        if (e != 0) {
            ::close(fd);
            m_sink.fd = -1;
            return Error::FromErrno(e, "open file");
        }
    }
    m_context = NewFileContext(m_sink, m_writable);
    if (!m_context)
        return Error::FromErrno(ENOMEM, "file buffer");
    return {};
}

ErrorOr<void> AvFile::Close()
{
    if (m_context) {
        if (m_writable) {
            avio_flush(m_context);
            // avio_flush returns nothing, so its failure is read from the context; an errno
            // already in the sink came first and stays.
            if (m_context->error < 0 && !m_sink.error)
                m_sink.error = AVUNERROR(m_context->error);
        }
        FreeFileContext(m_context);
    }
    if (m_sink.fd >= 0) {
        if (::close(m_sink.fd) != 0 && !m_sink.error)
            m_sink.error = errno;
        m_sink.fd = -1;
    }
    if (m_sink.error)
        return Error::FromErrno(m_sink.error, "close file");
    return {};
}

} // namespace plat::coding
