#pragma once
// The state block of our compressors: a small versioned record of the codec's
// settings, little-endian:
//   0  4  "vcst"
//   4  4  handler FourCC (lower case)
//   8  2  version: 1 without encoder options, 2 with them
//   10 2  payload bytes: 20 (version 1), 22 and more (version 2)
//   12 4  mode          codec-specific: rate mode, or the TQMX coding mode
//   16 4  bitrate       bit/s, 0 = none
//   20 4  maxKeyInterval frames, 0 = none
//   24 4  motionSearch  0..6
//   28 4  tools         bit 0 high-quality decisions, bit 1 chroma motion, bit 2 trellis
// version 2 goes on with the encoder's own options the user changed:
//   32 2  count
//   then per option: u8 name bytes (1..64), the name ([a-z0-9_-]), u16 value
//   bytes (0..256), the value (printable text, as the encoder takes it)
// Blocks are checked whole before any field is used; a whole block is at
// most kCodecStateMaxSize bytes.

#include "platform/vfw/VfwTypes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace plat {

// The encoder's own options, by name, in the order they were set.
using CodecPrivateOptions = std::vector<std::pair<std::string, std::string>>;

struct CodecSettings {
    uint32_t mode = 0;
    uint32_t bitrate = 0;
    uint32_t maxKeyInterval = 0;
    uint32_t motionSearch = 0;
    uint32_t tools = 0;
    CodecPrivateOptions options;

    bool operator==(const CodecSettings&) const = default;
};

inline constexpr uint32_t kCodecToolHighQuality = 0x1;
inline constexpr uint32_t kCodecToolChromaMotion = 0x2;
inline constexpr uint32_t kCodecToolTrellis = 0x4;

inline constexpr FourCC kCodecStateMagic = MakeFourCC("vcst");
inline constexpr uint16_t kCodecStateVersion = 1;
inline constexpr uint16_t kCodecStateOptionsVersion = 2;
inline constexpr size_t kCodecStateHeaderSize = 12;
inline constexpr size_t kCodecStatePayloadSize = 20;
// The block without encoder options (version 1).
inline constexpr size_t kCodecStateSize = kCodecStateHeaderSize + kCodecStatePayloadSize;
inline constexpr size_t kCodecStateMaxSize = 4096;
inline constexpr size_t kCodecOptionNameMax = 64;
inline constexpr size_t kCodecOptionValueMax = 256;

// Version 1 without options, version 2 with them. Options that break the
// layout's rules make the block empty (callers check the options first with
// CodecOptionsFit).
std::vector<uint8_t> EncodeCodecState(FourCC handler, const CodecSettings& s);
// ICERR_OK and `out` filled; ICERR_BADSIZE for a block of the wrong length,
// ICERR_BADPARAM for another codec's, another version's or out-of-range values.
[[nodiscard]] int32_t DecodeCodecState(FourCC handler, const void* data, size_t size, CodecSettings& out);
// Whether the options can be written into a block (names, values, size).
bool CodecOptionsFit(const CodecPrivateOptions& options);
size_t CodecStateSizeFor(const CodecPrivateOptions& options);

} // namespace plat
