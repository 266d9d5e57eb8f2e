#pragma once
// Plain types shared by the video-compressor layer and its users: FourCCs,
// result codes, capability flags and the bitmap header of a frame format (the
// compression options record is core's AVICOMPRESSOPTIONS). Formats travel as byte blocks (header plus what
// follows it: palette or codec data); the helpers here read and write the
// 40-byte header field by field, little-endian, and check every length.

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// A FourCC keeps its four characters in file order, the first in the lowest byte.
using FourCC = uint32_t;

constexpr FourCC MakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr FourCC MakeFourCC(const char (&s)[5]) { return MakeFourCC(s[0], s[1], s[2], s[3]); }

// Letters A to Z become a to z; other bytes stay.
FourCC LowerFourCC(FourCC fcc);
// The four characters as they are (bytes 0 included).
std::string FourCCText(FourCC fcc);

// ---- result codes -------------------------------------------------------------
// Compressor answers (negative on failure).
inline constexpr int32_t ICERR_OK = 0;
inline constexpr int32_t ICERR_UNSUPPORTED = -1;
inline constexpr int32_t ICERR_BADFORMAT = -2;
inline constexpr int32_t ICERR_MEMORY = -3;
inline constexpr int32_t ICERR_INTERNAL = -4;
inline constexpr int32_t ICERR_BADFLAGS = -5;
inline constexpr int32_t ICERR_BADPARAM = -6;
inline constexpr int32_t ICERR_BADSIZE = -7;
inline constexpr int32_t ICERR_BADHANDLE = -8;
inline constexpr int32_t ICERR_ERROR = -100;
inline constexpr int32_t ICERR_BADBITDEPTH = -200;
inline constexpr int32_t ICERR_BADIMAGESIZE = -201;

// HRESULTs of the writers and the compressor wrapper.
inline constexpr int32_t VFW_S_OK = 0;
inline constexpr int32_t AVIERR_UNSUPPORTED = int32_t(0x80044065u);
inline constexpr int32_t AVIERR_BADFORMAT = int32_t(0x80044066u);
inline constexpr int32_t AVIERR_MEMORY = int32_t(0x80044067u);
inline constexpr int32_t AVIERR_NOCOMPRESSOR = int32_t(0x80044071u);
inline constexpr int32_t VFW_E_FAIL = int32_t(0x80004005u);

// Capability flags of a compressor's information.
inline constexpr uint32_t VIDCF_QUALITY = 0x1;
inline constexpr uint32_t VIDCF_CRUNCH = 0x2;
inline constexpr uint32_t VIDCF_TEMPORAL = 0x4;
inline constexpr uint32_t VIDCF_COMPRESSFRAMES = 0x8;
inline constexpr uint32_t VIDCF_FASTTEMPORALC = 0x20;
inline constexpr uint32_t VIDCF_FASTTEMPORALD = 0x80;

// Compress call flag and the key-frame flag of a compressed frame.
inline constexpr uint32_t ICCOMPRESS_KEYFRAME = 0x1;
inline constexpr uint32_t AVIIF_KEYFRAME = 0x10;

// Compression options flags.
inline constexpr uint32_t AVICOMPRESSF_INTERLEAVE = 0x1;
inline constexpr uint32_t AVICOMPRESSF_DATARATE = 0x2;
inline constexpr uint32_t AVICOMPRESSF_KEYFRAMES = 0x4;
inline constexpr uint32_t AVICOMPRESSF_VALID = 0x8;

inline constexpr uint32_t BI_RGB = 0;
inline constexpr uint32_t BI_BITFIELDS = 3;

// ---- bitmap header ----------------------------------------------------------
inline constexpr size_t kBitmapInfoHeaderSize = 40;

struct BitmapInfoHeader {
    uint32_t biSize = kBitmapInfoHeaderSize;
    int32_t biWidth = 0;
    int32_t biHeight = 0; // positive: bottom-up rows
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = BI_RGB;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

// Reads the first 40 bytes; false when the block is shorter than 40 bytes or
// its biSize is below 40 or beyond the block.
[[nodiscard]] bool ReadBitmapInfoHeader(const void* block, size_t size, BitmapInfoHeader& out);
// Writes the 40 bytes of `h` to `out` (which holds at least 40 bytes).
void WriteBitmapInfoHeader(const BitmapInfoHeader& h, void* out);
// Overwrites biSizeImage of a format block in place (the block holds >= 40 bytes).
void SetFormatImageSize(void* block, uint32_t imageSize);

// Bytes of one row of an uncompressed frame: rounded up to whole 32-bit words.
uint64_t DibRowBytes(int32_t width, uint32_t bitCount);
// Bytes of an uncompressed frame (rows x |height|).
uint64_t DibImageSize(int32_t width, int32_t height, uint32_t bitCount);

} // namespace plat
