#pragma once
// A RIFF structure assembled in memory (a file header built once and patched
// later). Writes go to a cursor: they overwrite what is there and append the
// rest, so a finished header can be rewritten in place.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat::riff {

class RiffBuffer {
public:
    explicit RiffBuffer(size_t reserveBytes = 0) { m_bytes.reserve(reserveBytes); }

    uint32_t Cursor() const { return m_cursor; }
    void SetCursor(uint32_t at) { m_cursor = at; }
    size_t Size() const { return m_bytes.size(); }
    const uint8_t* Data() const { return m_bytes.data(); }
    uint8_t* Data() { return m_bytes.data(); }

    void Write(const void* data, size_t n);
    void WriteZeros(size_t n);
    void WriteU32(uint32_t v);

    // "LIST" (or "RIFF"), size 0, type; returns the cursor after them.
    uint32_t BeginList(uint32_t type, uint32_t listFcc);
    uint32_t BeginList(uint32_t type);
    // Size at p - 8 = cursor - (p - 4); the cursor stays where it was.
    void EndList(uint32_t p);
    // Header, data and a zero pad byte for odd n; returns the header's offset.
    uint32_t WriteChunk(uint32_t fcc, const void* data, uint32_t n);
    void PatchU32(uint32_t at, uint32_t v);

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_cursor = 0;
};

} // namespace plat::riff
