#pragma once
// The state block of our compressors: a small versioned record of the codec's
// settings, little-endian:
//   0  4  "vcst"
//   4  4  handler FourCC (lower case)
//   8  2  version (1)
//   10 2  payload bytes (20)
//   12 4  mode          codec-specific: rate mode, or the TQMX coding mode
//   16 4  bitrate       bit/s, 0 = none
//   20 4  maxKeyInterval frames, 0 = none
//   24 4  motionSearch  0..6
//   28 4  tools         bit 0 high-quality decisions, bit 1 chroma motion, bit 2 trellis
// Blocks are checked whole before any field is used.

#include "platform/vfw/VfwTypes.h"

#include <cstdint>
#include <vector>

namespace plat {

struct CodecSettings {
    uint32_t mode = 0;
    uint32_t bitrate = 0;
    uint32_t maxKeyInterval = 0;
    uint32_t motionSearch = 0;
    uint32_t tools = 0;

    bool operator==(const CodecSettings&) const = default;
};

inline constexpr uint32_t kCodecToolHighQuality = 0x1;
inline constexpr uint32_t kCodecToolChromaMotion = 0x2;
inline constexpr uint32_t kCodecToolTrellis = 0x4;

inline constexpr FourCC kCodecStateMagic = MakeFourCC("vcst");
inline constexpr uint16_t kCodecStateVersion = 1;
inline constexpr size_t kCodecStateHeaderSize = 12;
inline constexpr size_t kCodecStatePayloadSize = 20;
inline constexpr size_t kCodecStateSize = kCodecStateHeaderSize + kCodecStatePayloadSize;

std::vector<uint8_t> EncodeCodecState(FourCC handler, const CodecSettings& s);
// ICERR_OK and `out` filled; ICERR_BADSIZE for a block of the wrong length,
// ICERR_BADPARAM for another codec's, another version's or out-of-range values.
int32_t DecodeCodecState(FourCC handler, const void* data, size_t size, CodecSettings& out);

} // namespace plat
