/*
 * Collects sequential writes in a memory buffer of up to 1 MiB and moves it to the file when it is
 * full, flushed or closed, or when bytes already on the file are patched. m_flushed marks where
 * the buffer starts in the file, so while no error is set, m_position equals m_flushed plus the
 * buffer's size. Chunks nest: a begin call hands out the header position that the matching
 * EndChunk needs, inner chunks first. The first error blocks further writes until Recover or a
 * successful Open clears it.
 */
#include "platform/riff/RiffFile.h"

#include "platform/file/FileIo.h"
#include "platform/riff/RiffBytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace plat::riff {

namespace {
constexpr size_t kBufferBytes = 1 << 20;
} // namespace

RiffFileWriter::~RiffFileWriter()
{
    if (m_fd >= 0)
        (void)Close(); // nobody is left to tell; owners that care call Close()
}

bool RiffFileWriter::Create(const std::string& path)
{
    return Open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
}

bool RiffFileWriter::CreateNew(const std::string& path)
{
    return Open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW);
}

bool RiffFileWriter::Open(const std::string& path, int flags)
{
    if (m_fd >= 0)
        return Fail(EBUSY);
    m_fd = open(path.c_str(), flags, 0666);
    if (m_fd < 0) {
        m_error = errno;
        return false;
    }
    m_error = 0;
    m_position = m_flushed = 0;
    m_buffer.clear();
    m_buffer.reserve(kBufferBytes);
    return true;
}

bool RiffFileWriter::Fail(int error)
{
    if (m_error == 0)
        m_error = error;
    return false;
}

bool RiffFileWriter::FlushBuffer()
{
    if (m_buffer.empty())
        return true;
    uint64_t done = 0;
    const ErrorOr<void> written = file::PWriteAll(m_fd, m_buffer.data(), m_buffer.size(), m_flushed, &done);
    // Counted even when the write failed, so Recover knows how much it may keep. The buffer keeps
    // its bytes then, and the sticky error stops them from being written twice.
    m_flushed += done;
    if (written.IsError())
        return Fail(written.GetError().ErrnoOr());
    m_buffer.clear();
    return true;
}

bool RiffFileWriter::Recover(uint64_t length)
{
    if (m_fd < 0)
        return false;
    // Capped at what reached the file, as a longer ftruncate would extend it with zeros.
    length = std::min(length, m_flushed);
    if (ftruncate(m_fd, off_t(length)) != 0)
        return Fail(errno);
    m_buffer.clear();
    m_error = 0;
    m_position = m_flushed = length;
    return true;
}

bool RiffFileWriter::Write(const void* data, size_t n)
{
    if (m_fd < 0)
        return Fail(EBADF);
    if (m_error)
        return false;
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        // Flushes only when more data follows a full buffer, so exactly 1 MiB stays in memory
        // until the next byte, flush or close.
        if (m_buffer.size() == kBufferBytes && !FlushBuffer())
            return false;
        const size_t take = std::min(n, kBufferBytes - m_buffer.size());
        if (p) {
            m_buffer.insert(m_buffer.end(), p, p + take);
            p += take;
        } else {
            m_buffer.resize(m_buffer.size() + take, 0);
        }
        n -= take;
        m_position += take;
    }
    return true;
}

bool RiffFileWriter::WriteU32(uint32_t v)
{
    uint8_t b[4];
    PutU32(b, v);
    return Write(b, 4);
}

bool RiffFileWriter::WriteAt(uint64_t pos, const void* data, size_t n)
{
    if (m_fd < 0)
        return Fail(EBADF);
    // The flush comes first in case pos lies in buffered data: a later flush would overwrite the
    // patch with the old bytes.
    if (m_error || !FlushBuffer())
        return false;
    if (const ErrorOr<void> written = file::PWriteAll(m_fd, data, n, pos); written.IsError())
        return Fail(written.GetError().ErrnoOr());
    return true;
}

uint64_t RiffFileWriter::BeginChunk(uint32_t fcc)
{
    const uint64_t at = m_position;
    // a failure sticks: the EndChunk of this chunk reports it
    (void)(WriteU32(fcc) && WriteU32(0));
    return at;
}

uint64_t RiffFileWriter::BeginList(uint32_t listFcc, uint32_t type)
{
    const uint64_t at = BeginChunk(listFcc);
    (void)WriteU32(type); // sticks like BeginChunk's
    return at;
}

bool RiffFileWriter::EndChunk(uint64_t headerPos)
{
    if (m_error)
        return false;
    // Example: a header at 0 and 5 data bytes put m_position at 13, so the size is 13 - 8 = 5; the
    // pad byte then moves it to 14 without being counted.
    const uint64_t size = m_position - (headerPos + 8);
    if (size > 0xFFFFFFFFull)
        return Fail(EFBIG);
    uint8_t b[4];
    PutU32(b, uint32_t(size));
    if (headerPos + 4 >= m_flushed) {
        // still in the buffer: patch there, no system call
        std::memcpy(m_buffer.data() + (headerPos + 4 - m_flushed), b, 4);
    } else if (!WriteAt(headerPos + 4, b, 4)) {
        return false;
    }
    if (size & 1)
        return Write(nullptr, 1);
    return true;
}

bool RiffFileWriter::WriteChunk(uint32_t fcc, const void* data, uint32_t n)
{
    return WriteU32(fcc) && WriteU32(n) && Write(data, n) && ((n & 1) == 0 || Write(nullptr, 1));
}

bool RiffFileWriter::Close()
{
    if (m_fd < 0)
        return m_error == 0;
    const bool flushed = m_error == 0 && FlushBuffer();
    // Closes even after a failed flush, so the descriptor does not leak; m_fd then becomes -1 so
    // that the destructor does not close the number again.
    const bool closed = close(m_fd) == 0 || Fail(errno);
    m_fd = -1;
    return flushed && closed;
}

} // namespace plat::riff
