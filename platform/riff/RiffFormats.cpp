/*
 * Reads and writes wave format fields, and copies bitmap and wave format blocks after working out
 * how many bytes they need. The copy functions check the given size before they read a field and
 * touch the output only on success.
 */
#include "platform/riff/RiffFormats.h"

#include "platform/riff/RiffBytes.h"

#include <cstring>

namespace plat::riff {

WaveFormatEx ReadWaveFormat(const uint8_t* p, size_t size)
{
    FieldReader r(p);
    WaveFormatEx w;
    w.wFormatTag = r.u16();
    w.nChannels = r.u16();
    w.nSamplesPerSec = r.u32();
    w.nAvgBytesPerSec = r.u32();
    w.nBlockAlign = r.u16();
    w.wBitsPerSample = r.u16();
    w.cbSize = size >= kWaveFormatExBytes ? r.u16() : 0;
    return w;
}

void WriteWaveFormat(uint8_t* p, const WaveFormatEx& w, size_t size)
{
    FieldWriter f(p);
    f.u16(w.wFormatTag).u16(w.nChannels).u32(w.nSamplesPerSec).u32(w.nAvgBytesPerSec).u16(w.nBlockAlign).u16(
        w.wBitsPerSample);
    if (size >= kWaveFormatExBytes)
        f.u16(w.cbSize);
}

bool CopyBitmapFormat(const void* data, size_t size, std::vector<uint8_t>& out)
{
    if (!data || size < kBitmapInfoHeaderBytes)
        return false;
    const auto* p = static_cast<const uint8_t*>(data);
    const uint32_t biSize = GetU32(p);
    const uint16_t bitCount = GetU16(p + kBiBitCount);
    const uint32_t clrUsed = GetU32(p + kBiClrUsed);
    if (biSize < kBitmapInfoHeaderBytes)
        return false;
    uint64_t colours = clrUsed;
    // With biSize 40, an 8-bit format with biClrUsed 0 becomes 256 colours, so need is 40 + 4 x
    // 256 = 1064 bytes and the copy states 256. A larger stated count is kept.
    if (bitCount >= 1 && bitCount <= 8) { // 0: the compression implies the depth
        const uint64_t full = uint64_t(1) << bitCount;
        if (colours < full)
            colours = full;
    }
    // Computed in 64 bits, since a huge stated count would wrap a 32-bit sum and pass the check.
    const uint64_t need = uint64_t(biSize) + 4 * colours;
    if (need > size)
        return false;
    out.assign(p, p + need);
    if (colours != clrUsed)
        PutU32(out.data() + kBiClrUsed, uint32_t(colours));
    return true;
}

bool CopyWaveFormat(const void* data, size_t size, std::vector<uint8_t>& out)
{
    if (!data || size < kPcmWaveFormatBytes)
        return false;
    const auto* p = static_cast<const uint8_t*>(data);
    size_t need = kPcmWaveFormatBytes;
    if (GetU16(p) != kWaveFormatPcm) {
        if (size < kWaveFormatExBytes)
            return false;
        // The field at 16 is cbSize: with 22 extra bytes the block takes 18 + 22 = 40. PCM skips
        // this and is cut to 16 bytes even when more is given.
        need = kWaveFormatExBytes + GetU16(p + 16);
        if (need > size)
            return false;
    }
    out.assign(p, p + need);
    return true;
}

} // namespace plat::riff
