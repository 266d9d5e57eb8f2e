#pragma once
// The picture a test decodes a TQMX frame into: bottom-up 32 bits.

#include "platform/vfw/VideoCodecs.h"

#include <cstdint>
#include <vector>

namespace enginetest {

// The 40-byte header of a w x h bottom-up 32-bit picture.
inline std::vector<uint8_t> DecodedFormat(int32_t width, int32_t height)
{
    plat::BitmapInfoHeader h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = 32;
    h.biSizeImage = uint32_t(width) * uint32_t(height) * 4;
    std::vector<uint8_t> format(40);
    plat::WriteBitmapInfoHeader(h, format.data());
    return format;
}

} // namespace enginetest
