#pragma once
// The bitmap and wave format records that RIFF files carry in their format
// chunks ("strf", "fmt "). Formats travel as byte blocks (pointer and size);
// these helpers check a block against its size and read it field by field.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat::riff {

#pragma pack(push, 1)
// WAVEFORMATEX
struct WaveFormatEx {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatEx) == 18);

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint32_t kBiRgb = 0;
constexpr size_t kBitmapInfoHeaderBytes = 40;
constexpr size_t kWaveFormatExBytes = 18;
constexpr size_t kPcmWaveFormatBytes = 16;

// Field offsets of the 40-byte bitmap header.
constexpr size_t kBiWidth = 4, kBiHeight = 8, kBiBitCount = 14, kBiCompression = 16, kBiSizeImage = 20,
                 kBiClrUsed = 32;

// Field-by-field conversions; `size` is 16 (no cbSize) or at least 18.
WaveFormatEx ReadWaveFormat(const uint8_t* p, size_t size);
void WriteWaveFormat(uint8_t* p, const WaveFormatEx& w, size_t size);

// A bitmap format as a stream stores it: the header and its colour table,
// biSize + 4 x colours bytes, where formats of 8 bits or less always carry
// 2^bits colours. `data`/`size` are what the caller can give; false when the
// format needs more bytes than that or biSize is below 40. The caller's bytes
// are never changed: a raised colour count is written into `out` only.
[[nodiscard]] bool CopyBitmapFormat(const void* data, size_t size, std::vector<uint8_t>& out);

// A wave format as stored: 16 bytes for PCM, else 18 + cbSize. False when
// `size` is too small for that.
[[nodiscard]] bool CopyWaveFormat(const void* data, size_t size, std::vector<uint8_t>& out);

} // namespace plat::riff
