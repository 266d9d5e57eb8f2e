/*
 * Builds and takes apart integers with shifts and byte casts, so the results don't depend on the
 * host's byte order or on alignment. The Put and Get functions work at a given address, the Append
 * functions grow a vector, and FieldWriter and FieldReader put a moving pointer on top of Put and
 * Get. No bounds are checked here, so callers must know the record's size beforehand.
 */
#pragma once
// Little-endian field access and FOURCCs for RIFF files. Records are always
// written and read field by field through these, never by copying a struct.
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace plat::riff {

// The first character lands in the lowest byte, so PutU32 writes the code in reading order: "RIFF"
// gives 0x46464952, stored as 52 49 46 46. The array reference takes four characters plus the
// terminator; other lengths don't compile.
constexpr uint32_t FourCC(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

inline void PutU8(uint8_t* p, uint8_t v) { p[0] = v; }
inline void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline void PutU64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t GetU32(const uint8_t* p)
{
    // Widened before the shift: a plain byte would promote to int, and 0x80 or more shifted by 24
    // reaches its sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t GetU64(const uint8_t* p) { return uint64_t(GetU32(p)) | uint64_t(GetU32(p + 4)) << 32; }

// The same fields appended to a growing record.
inline void AppendU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void AppendU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Appends little-endian fields to a fixed record; the caller sizes the record.
class FieldWriter {
public:
    explicit FieldWriter(uint8_t* p) : m_p(p) {}
    FieldWriter& u8(uint8_t v) { PutU8(m_p, v); m_p += 1; return *this; }
    FieldWriter& u16(uint16_t v) { PutU16(m_p, v); m_p += 2; return *this; }
    // -2 goes out as 0xFFFE, bytes FE FF; the reader's i16() reverses it.
    FieldWriter& i16(int16_t v) { return u16(uint16_t(v)); }
    FieldWriter& u32(uint32_t v) { PutU32(m_p, v); m_p += 4; return *this; }
    FieldWriter& i32(int32_t v) { return u32(uint32_t(v)); }
    FieldWriter& u64(uint64_t v) { PutU64(m_p, v); m_p += 8; return *this; }
    FieldWriter& bytes(const void* d, size_t n) { std::memcpy(m_p, d, n); m_p += n; return *this; }
    FieldWriter& zeros(size_t n) { std::memset(m_p, 0, n); m_p += n; return *this; }
    uint8_t* at() const { return m_p; }

private:
    uint8_t* m_p;
};

class FieldReader {
public:
    explicit FieldReader(const uint8_t* p) : m_p(p) {}
    uint8_t u8() { return *m_p++; }
    uint16_t u16() { uint16_t v = GetU16(m_p); m_p += 2; return v; }
    int16_t i16() { return int16_t(u16()); }
    uint32_t u32() { uint32_t v = GetU32(m_p); m_p += 4; return v; }
    int32_t i32() { return int32_t(u32()); }
    uint64_t u64() { uint64_t v = GetU64(m_p); m_p += 8; return v; }
    void bytes(void* d, size_t n) { std::memcpy(d, m_p, n); m_p += n; }
    void skip(size_t n) { m_p += n; }

private:
    const uint8_t* m_p;
};

} // namespace plat::riff
