// The file under the muxer.
#include "platform/quicktime/QtMovieParts.h"

#include "platform/file/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace plat::qt::movie {

using plat::Error;
using plat::ErrorOr;

// Lets the mov muxer write through an AVIOContext whose callbacks end in a plain descriptor, and
// keeps the errno of the first failed write. Bytes normally go straight to the file. Between Hold
// and TakeHeld they gather in memory instead, so that the header can be completed and then sent by
// WriteThrough. The difference in length becomes a shift that Seek applies, which lets the muxer
// go on counting in its own offsets. The order is therefore Hold, TakeHeld, WriteThrough, then the
// rest.
bool MovieFile::Open(const std::string& path)
{
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (m_fd < 0)
        return false;
    constexpr int kBufferBytes = 1 << 16;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
    if (buffer)
        m_io = avio_alloc_context(buffer, kBufferBytes, 1, this, nullptr, &MovieFile::WritePacket,
                                  &MovieFile::Seek);
    if (!m_io) {
        av_free(buffer);
        return false;
    }
    return true;
}

void MovieFile::Hold()
{
    m_holding = true;
    m_held.clear();
}

// Needs a Flush first, since bytes still in the AVIOContext's buffer are not in m_held yet. The
// length is noted before the move takes the vector away.
std::vector<uint8_t> MovieFile::TakeHeld()
{
    m_holding = false;
    m_heldBytes = int64_t(m_held.size());
    return std::move(m_held);
}

bool MovieFile::WriteThrough(const std::vector<uint8_t>& bytes)
{
    m_shift = int64_t(bytes.size()) - m_heldBytes;
    return WriteAll(bytes.data(), bytes.size());
}

bool MovieFile::Flush()
{
    if (!m_io)
        return false;
    avio_flush(m_io);
    return m_io->error >= 0 && m_errorNumber == 0;
}

// pread leaves the descriptor's position where the next write goes. A short read, as at the end of
// the file, counts as a failure.
bool MovieFile::ReadAt(int64_t at, uint8_t* data, size_t size) const
{
    return m_fd >= 0 && ::pread(m_fd, data, size, off_t(at)) == ssize_t(size);
}

bool MovieFile::WriteAt(int64_t at, const uint8_t* data, size_t size)
{
    if (m_fd < 0 || m_errorNumber != 0)
        return false;
    if (ErrorOr<void> written = plat::file::PWriteAll(m_fd, data, size, uint64_t(at)); written.IsError())
        m_errorNumber = written.GetError().ErrnoOr(EIO);
    return m_errorNumber == 0;
}

ErrorOr<void> MovieFile::CutBackTo(int64_t end)
{
    if (m_fd < 0 || end < 0)
        return Error::FromErrno(EBADF, "cut back movie");
    if (::ftruncate(m_fd, end) != 0)
        return Error::FromLastErrno("cut back movie");
    return {};
}

ErrorOr<void> MovieFile::Close()
{
    if (m_io) {
        avio_flush(m_io);
        // avio_context_free does not free the buffer, and libavformat may have replaced the one
        // given in Open, so the context's current pointer is freed.
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    // A close can be the first to say that data never reached the disk.
    const bool closed = m_fd < 0 || ::close(m_fd) == 0;
    const int closeErrno = closed ? 0 : errno;
    m_fd = -1;
    if (!closed) {
        if (m_errorNumber == 0)
            m_errorNumber = closeErrno;
        return Error::FromErrno(closeErrno, "close movie");
    }
    return {};
}

bool MovieFile::WriteAll(const uint8_t* data, size_t size)
{
    // After one failure nothing more is written here, so the flush in Close cannot append behind a
    // gap.
    if (m_errorNumber != 0)
        return false;
    if (ErrorOr<void> written = plat::file::WriteAll(m_fd, data, size); written.IsError())
        m_errorNumber = written.GetError().ErrnoOr(EIO);
    return m_errorNumber == 0;
}

int MovieFile::WritePacket(void* opaque, uint8_t* data, int size)
{
    auto& f = *static_cast<MovieFile*>(opaque);
    if (f.m_holding) {
        f.m_held.insert(f.m_held.end(), data, data + size);
        return size;
    }
    return f.WriteAll(data, size_t(size)) ? size : AVERROR(f.m_errorNumber);
}

int64_t MovieFile::Seek(void* opaque, int64_t offset, int whence)
{
    auto& f = *static_cast<MovieFile*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(f.m_fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    if (f.m_holding)
        return AVERROR(ESPIPE);
    // Places after the header moved with its completion.
    whence &= ~AVSEEK_FORCE;
    // With a header of 1000 bytes completed to 1200 the shift is 200: the muxer's 5000 is 5200 in
    // the file, and the result is turned back into 5000.
    if (whence == SEEK_SET && offset >= f.m_heldBytes)
        offset += f.m_shift;
    const off_t r = ::lseek(f.m_fd, offset, whence);
    return r < 0 ? AVERROR(errno) : int64_t(r) - (int64_t(r) >= f.m_heldBytes + f.m_shift ? f.m_shift : 0);
}

} // namespace plat::qt::movie
