/*
 * Builds RIFF data in a growing byte buffer at a movable cursor. BeginList leaves the size field
 * zero and returns a position that EndList needs to fill it in, so lists may nest.
 */
#include "platform/riff/RiffBuffer.h"

#include "platform/riff/RiffBytes.h"

#include <algorithm>
#include <cstring>

namespace plat::riff {

// Overwrites at the cursor and grows the buffer only past its end; null data writes zeros.
void RiffBuffer::Write(const void* data, size_t n)
{
    const size_t end = size_t(m_cursor) + n;
    if (end > m_bytes.size())
        m_bytes.resize(end);
    if (data)
        std::memcpy(m_bytes.data() + m_cursor, data, n);
    else
        std::memset(m_bytes.data() + m_cursor, 0, n);
    m_cursor = uint32_t(end);
}

void RiffBuffer::WriteZeros(size_t n) { Write(nullptr, n); }

void RiffBuffer::WriteU32(uint32_t v)
{
    uint8_t b[4];
    PutU32(b, v);
    Write(b, 4);
}

uint32_t RiffBuffer::BeginList(uint32_t type, uint32_t listFcc)
{
    WriteU32(listFcc);
    WriteU32(0);
    WriteU32(type);
    return m_cursor;
}

uint32_t RiffBuffer::BeginList(uint32_t type) { return BeginList(type, FourCC("LIST")); }

void RiffBuffer::EndList(uint32_t p)
{
    const uint32_t saved = m_cursor;
    // The size counts the type field: a list begun at 0 gives p = 12, and ending at 20 stores 12
    // at offset 4.
    const uint32_t size = m_cursor - (p - 4);
    m_cursor = p - 8;
    WriteU32(size);
    m_cursor = saved;
}

uint32_t RiffBuffer::WriteChunk(uint32_t fcc, const void* data, uint32_t n)
{
    const uint32_t at = m_cursor;
    WriteU32(fcc);
    WriteU32(n);
    Write(data, n);
    // Odd data gets a pad byte that the size field leaves out.
    if (n & 1)
        WriteZeros(1);
    return at;
}

void RiffBuffer::PatchU32(uint32_t at, uint32_t v)
{
    if (size_t(at) + 4 > m_bytes.size())
        m_bytes.resize(size_t(at) + 4);
    PutU32(m_bytes.data() + at, v);
}

} // namespace plat::riff
