#pragma once
// Internal to the image layer: the header fields of a bitmap info block,
// read field by field, and the layout of its rows.

#include "platform/riff/RiffBytes.h"

#include <cstddef>
#include <cstdint>

namespace plat::image {

struct DibInfo {
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0; // rows, always positive
    bool bottomUp = true;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    size_t rowBytes = 0;
    size_t imageBytes = 0;
};

using plat::riff::GetU16;
using plat::riff::GetU32;

// False when the block is shorter than 40 bytes, its size field is below 40,
// or width or height is 0 or beyond maxSide.
[[nodiscard]] inline bool ReadDibInfo(const uint8_t* block, size_t size, int32_t maxSide, DibInfo& out)
{
    if (!block || size < 40)
        return false;
    DibInfo d;
    d.headerSize = GetU32(block);
    if (d.headerSize < 40)
        return false;
    d.width = int32_t(GetU32(block + 4));
    const int32_t h = int32_t(GetU32(block + 8));
    d.bitCount = GetU16(block + 14);
    d.compression = GetU32(block + 16);
    d.colorsUsed = GetU32(block + 32);
    if (d.width <= 0 || d.width > maxSide || h == 0 || h < -maxSide || h > maxSide)
        return false;
    d.bottomUp = h > 0;
    d.height = h > 0 ? h : -h;
    d.rowBytes = (size_t(d.width) * d.bitCount + 31) / 32 * 4;
    d.imageBytes = d.rowBytes * size_t(d.height);
    out = d;
    return true;
}

// Row y counted from the top of the picture.
inline const uint8_t* DibRow(const DibInfo& d, const uint8_t* bits, int32_t y)
{
    const int32_t r = d.bottomUp ? d.height - 1 - y : y;
    return bits + size_t(r) * d.rowBytes;
}

} // namespace plat::image
