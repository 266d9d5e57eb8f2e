/*
 * Builds format blocks and numbered pictures in memory, so that a test can tell from one decoded
 * pixel which frame it has in hand. FillFrame puts the number into each pixel and
 * FrameNumberOfPixel takes it out again, so the two must agree on the byte layout, and
 * RawPixelFormat names the ffmpeg output that keeps it. The row size rule appears in three places
 * and has to stay the same in all of them.
 */
#pragma once
// Formats and numbered frames for the AVI writer tests.
#include "core/Settings.h"
#include "platform/avifile/AviTypes.h"
#include "platform/riff/RiffBytes.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using plat::avi::AVIERR_FILEWRITE;
using plat::avi::AVIIF_KEYFRAME;

inline std::vector<uint8_t> BitmapFormat(int32_t w, int32_t h, uint16_t bits, uint32_t compression = 0,
                                         uint32_t clrUsed = 0, size_t extraBytes = 0)
{
    std::vector<uint8_t> f(40 + extraBytes, 0);
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so
    // 16 bytes instead of 15.
    const uint32_t rowBytes = ((uint32_t(w) * bits + 31) / 32) * 4;
    plat::riff::FieldWriter(f.data())
        .u32(40)
        .i32(w)
        .i32(h)
        .u16(1)
        .u16(bits)
        .u32(compression)
        .u32(rowBytes * uint32_t(h))
        .u32(0)
        .u32(0)
        .u32(clrUsed)
        .u32(0);
    return f;
}

inline std::vector<uint8_t> PcmFormat(uint32_t rate, uint16_t channels, uint16_t bits)
{
    std::vector<uint8_t> f(16);
    // Two channels of 16 bits give 2 * 16 / 8 = 4 bytes a block.
    const uint16_t align = uint16_t(channels * bits / 8);
    plat::riff::FieldWriter(f.data()).u16(1).u16(channels).u32(rate).u32(rate * align).u16(align).u16(bits);
    return f;
}

inline AVICOMPRESSOPTIONS Uncompressed()
{
    AVICOMPRESSOPTIONS o;
    o.fccType = MakeFourCC('v', 'i', 'd', 's');
    o.fccHandler = MakeFourCC('D', 'I', 'B', ' ');
    o.dwQuality = 10000;
    return o;
}

inline uint32_t FrameBytes(int32_t w, int32_t h, uint16_t bits) { return ((uint32_t(w) * bits + 31) / 32) * 4 * uint32_t(h); }

// Every pixel carries the frame number: 32/24 bits as B = n, G = n >> 8,
// R = 0x55; 16 bits (RGB555) as 5-bit parts of n.
inline void FillFrame(std::vector<uint8_t>& buf, int32_t w, int32_t h, uint16_t bits, uint32_t n)
{
    buf.assign(FrameBytes(w, h, bits), 0);
    const uint32_t rowBytes = ((uint32_t(w) * bits + 31) / 32) * 4;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = buf.data() + size_t(y) * rowBytes;
        for (int32_t x = 0; x < w; ++x) {
            if (bits == 16) {
                // Only 15 bits fit, so frame 32768 looks like frame 0; the other depths repeat
                // after 65536 frames.
                const uint16_t v = uint16_t(n & 0x7FFF);
                row[2 * x] = uint8_t(v);
                row[2 * x + 1] = uint8_t(v >> 8);
            } else {
                uint8_t* p = row + size_t(x) * (bits / 8);
                p[0] = uint8_t(n);
                p[1] = uint8_t(n >> 8);
                p[2] = 0x55;
                if (bits == 32)
                    p[3] = 0;
            }
        }
    }
}

// The frame number back from one pixel as ffmpeg's rawvideo output gives it
// (bgra, bgr24 or rgb555le).
inline uint32_t FrameNumberOfPixel(const uint8_t* p, uint16_t bits)
{
    if (bits == 16)
        return uint32_t(p[0] | p[1] << 8) & 0x7FFF;
    return uint32_t(p[0] | p[1] << 8);
}

inline const char* RawPixelFormat(uint16_t bits) { return bits == 16 ? "rgb555le" : bits == 24 ? "bgr24" : "bgra"; }
