/*
 * Writes samples into a new WAVE file and reads such files back through a plain descriptor. The
 * writer must be opened, filled and closed in that order, since closing is what ends the data and
 * RIFF chunks. The reader walks the chunks with positioned reads and keeps the descriptor only
 * once a usable format and a data chunk after it are found. From then on Read and Seek share that
 * descriptor's file position.
 */
#include "audio/TestWavFile.h"

#include "platform/riff/RiffBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using plat::riff::FourCC;
using plat::riff::GetU32;

bool TTestWavWriter::OpenTestWavWriter(const std::string& path, const plat::riff::WaveFormatEx& format)
{
    if (m_file.IsOpen() || !m_file.CreateNew(path))
        return false;
    uint8_t fmt[plat::riff::kWaveFormatExBytes];
    plat::riff::WaveFormatEx f = format;
    // No extension bytes follow the 18-byte record, so none may be announced, whatever the
    // caller's format says.
    f.cbSize = 0;
    plat::riff::WriteWaveFormat(fmt, f, sizeof fmt);
    m_riff = m_file.BeginList(FourCC("RIFF"), FourCC("WAVE"));
    // The whole format record, or the file is refused.
    const bool formatWritten = m_file.WriteChunk(FourCC("fmt "), fmt, sizeof fmt);
    m_data = m_file.BeginChunk(FourCC("data"));
    if (!formatWritten || m_file.Failed()) {
        (void)m_file.Close(); // already failed: the close only lets the file go
        return false;
    }
    return true;
}

bool TTestWavWriter::Write(const uint8_t* data, uint32_t bytes)
{
    return m_file.IsOpen() && m_file.Write(data, bytes);
}

bool TTestWavWriter::CloseTestWav()
{
    if (!m_file.IsOpen())
        return false;
    // The data chunk lies inside the RIFF list and has to be ended first. Close stands apart from
    // this so that the file is let go even when ending a chunk fails.
    const bool ended = m_file.EndChunk(m_data) && m_file.EndChunk(m_riff);
    const bool closed = m_file.Close();
    return ended && closed;
}

TTestWavReader::~TTestWavReader()
{
    CloseTestWav();
}

void TTestWavReader::CloseTestWav()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

namespace {

// pread leaves the file position alone and may return less than asked, hence the loop. Reaching
// the end of the file before n bytes counts as failure.
bool ReadAll(int fd, uint64_t pos, uint8_t* out, size_t n)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, out + got, n - got, off_t(pos + got));
        if (r <= 0)
            return false;
        got += size_t(r);
    }
    return true;
}

} // namespace

bool TTestWavReader::OpenTestWavReader(const std::string& path)
{
    CloseTestWav();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    uint8_t head[12];
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !ReadAll(fd, 0, head, sizeof head)
        || GetU32(head) != FourCC("RIFF") || GetU32(head + 8) != FourCC("WAVE")) {
        ::close(fd);
        return false;
    }
    const uint64_t fileEnd = uint64_t(st.st_size);
    // The RIFF size leaves out its own 8 header bytes: 1038 there means the chunks end at 1046. A
    // size beyond the file is cut to the file.
    const uint64_t end = std::min<uint64_t>(fileEnd, uint64_t(GetU32(head + 4)) + 8);
    bool haveFormat = false;
    uint64_t pos = 12;
    while (pos + 8 <= end) {
        uint8_t chunk[8];
        if (!ReadAll(fd, pos, chunk, 8))
            break;
        const uint32_t id = GetU32(chunk);
        const uint64_t size = GetU32(chunk + 4);
        const uint64_t body = pos + 8;
        if (!haveFormat && id == FourCC("fmt ")) {
            // Only the record itself is read, whatever the chunk claims.
            uint8_t fmt[plat::riff::kWaveFormatExBytes] = {};
            const size_t want = size_t(std::min<uint64_t>(size, sizeof fmt));
            if (size < 16 || body + want > fileEnd || !ReadAll(fd, body, fmt, want))
                break;
            m_format = plat::riff::ReadWaveFormat(fmt, sizeof fmt);
            if (size < sizeof fmt)
                m_format.cbSize = 0;
            // Besides limiting what can be played, this keeps nBlockAlign from being 0 where the
            // data size is divided by it below.
            if (m_format.wFormatTag != plat::riff::kWaveFormatPcm || m_format.nChannels == 0
                || m_format.nBlockAlign == 0 || m_format.nSamplesPerSec == 0
                || (m_format.wBitsPerSample != 8 && m_format.wBitsPerSample != 16))
                break;
            haveFormat = true;
        } else if (haveFormat && id == FourCC("data")) {
            // Cut to the file and to whole frames.
            uint64_t n = std::min<uint64_t>(size, fileEnd > body ? fileEnd - body : 0);
            // If the chunk claims 1000 bytes but the file holds 503 with frames of 4, 500 remain.
            n -= n % m_format.nBlockAlign;
            m_dataOffset = uint32_t(body);
            m_dataSize = uint32_t(n);
            if (body > UINT32_MAX)
                break;
            m_fd = fd;
            // The positioned reads never moved the file position, so it must be set to the first
            // sample here.
            return Seek(m_dataOffset);
        }
        // Chunks are padded to an even length: one of 5 bytes at 12 puts the next at 26. The sum
        // is 64-bit, so a huge claimed size ends the loop instead of wrapping round.
        pos = body + size + (size & 1);
    }
    ::close(fd);
    return false;
}

// Bounded by the file, not by the data chunk: a caller that wants samples alone counts against
// DataSize. A short count means the end of the file or a read error.
uint32_t TTestWavReader::Read(uint8_t* buffer, uint32_t bytes)
{
    if (m_fd < 0 || !buffer)
        return 0;
    uint32_t got = 0;
    while (got < bytes) {
        const ssize_t r = ::read(m_fd, buffer + got, bytes - got);
        if (r <= 0)
            break;
        got += uint32_t(r);
    }
    return got;
}

// Takes a position in the file, not in the samples; the first sample is at DataOffset.
bool TTestWavReader::Seek(uint32_t filePosition)
{
    return m_fd >= 0 && ::lseek(m_fd, off_t(filePosition), SEEK_SET) == off_t(filePosition);
}
