#pragma once
// Wave format blocks: a WAVEFORMATEX of 18 bytes followed by cbSize extra
// bytes (16 bytes for a plain PCM record without cbSize). Blocks are read and
// written field by field through the riff helpers; every read is checked
// against the size the caller can give.
#include "platform/riff/RiffFormats.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

inline constexpr uint16_t kWaveFormatPcm = 0x0001;
inline constexpr uint16_t kWaveFormatIeeeFloat = 0x0003;
inline constexpr uint16_t kWaveFormatMpegLayer3 = 0x0055;
inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

// Extra part of WAVE_FORMAT_EXTENSIBLE: offsets in the block.
inline constexpr size_t kExtValidBits = 18, kExtChannelMask = 20, kExtSubFormat = 24;
inline constexpr size_t kExtensibleBytes = 40;
inline constexpr uint16_t kExtensibleCbSize = 22;

using Guid = std::array<uint8_t, 16>;
// KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT as stored (little-endian fields).
inline constexpr Guid kSubtypePcm = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                     0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
inline constexpr Guid kSubtypeIeeeFloat = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                           0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Integer PCM as the sound layers handle it.
struct PcmLayout {
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint16_t bits = 0; // 8 (unsigned), 16, 24 or 32 (signed little-endian)
    uint32_t BlockAlign() const { return uint32_t(channels) * bits / 8; }
    uint32_t BytesPerSec() const { return rate * BlockAlign(); }
    bool operator==(const PcmLayout&) const = default;
};

// A PCM record: tag 1, the given layout, cbSize 0.
riff::WaveFormatEx MakePcmFormat(uint32_t rate, uint16_t channels, uint16_t bits);
// 18 bytes of a record, for the calls that take format blocks.
std::vector<uint8_t> FormatBytes(const riff::WaveFormatEx& format);
// A 40-byte WAVE_FORMAT_EXTENSIBLE block.
std::vector<uint8_t> MakeExtensibleFormat(uint32_t rate, uint16_t channels, uint16_t bits, uint16_t validBits,
                                          uint32_t channelMask, const Guid& subFormat);
// The usual speaker mask for a channel count (front pair, centre, LFE, ...).
uint32_t DefaultChannelMask(uint16_t channels);

// Bytes the block occupies: 16 for a 16-byte PCM record, else 18 + cbSize;
// 0 when `size` cannot hold that.
size_t FormatBlockBytes(const void* block, size_t size);

// Well-formed integer PCM: channels 1..32, 8/16/24/32 bits, a rate above 0,
// nBlockAlign = channels x bits / 8 and nAvgBytesPerSec = rate x nBlockAlign.
// A zero byte rate is never valid, so nothing downstream divides by it.
bool IsValidPcm(const riff::WaveFormatEx& format);
// Reads tag 1, or WAVE_FORMAT_EXTENSIBLE with the PCM sub-format, into `out`;
// false for any other tag or an invalid layout.
[[nodiscard]] bool ReadPcmFormat(const void* block, size_t size, PcmLayout& out);

} // namespace plat
