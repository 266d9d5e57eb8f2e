#include "platform/vfw/VfwTypes.h"

#include <cstring>

namespace plat {

namespace {

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

} // namespace

FourCC LowerFourCC(FourCC fcc)
{
    FourCC out = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t c = uint8_t(fcc >> (8 * i));
        if (c >= 'A' && c <= 'Z')
            c = uint8_t(c - 'A' + 'a');
        out |= uint32_t(c) << (8 * i);
    }
    return out;
}

std::string FourCCText(FourCC fcc)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = char(uint8_t(fcc >> (8 * i)));
    return s;
}

bool ReadBitmapInfoHeader(const void* block, size_t size, BitmapInfoHeader& out)
{
    if (!block || size < kBitmapInfoHeaderSize)
        return false;
    const auto* p = static_cast<const uint8_t*>(block);
    BitmapInfoHeader h;
    h.biSize = Get32(p);
    if (h.biSize < kBitmapInfoHeaderSize || h.biSize > size)
        return false;
    h.biWidth = int32_t(Get32(p + 4));
    h.biHeight = int32_t(Get32(p + 8));
    h.biPlanes = Get16(p + 12);
    h.biBitCount = Get16(p + 14);
    h.biCompression = Get32(p + 16);
    h.biSizeImage = Get32(p + 20);
    h.biXPelsPerMeter = int32_t(Get32(p + 24));
    h.biYPelsPerMeter = int32_t(Get32(p + 28));
    h.biClrUsed = Get32(p + 32);
    h.biClrImportant = Get32(p + 36);
    out = h;
    return true;
}

void WriteBitmapInfoHeader(const BitmapInfoHeader& h, void* out)
{
    auto* p = static_cast<uint8_t*>(out);
    Put32(p, h.biSize);
    Put32(p + 4, uint32_t(h.biWidth));
    Put32(p + 8, uint32_t(h.biHeight));
    Put16(p + 12, h.biPlanes);
    Put16(p + 14, h.biBitCount);
    Put32(p + 16, h.biCompression);
    Put32(p + 20, h.biSizeImage);
    Put32(p + 24, uint32_t(h.biXPelsPerMeter));
    Put32(p + 28, uint32_t(h.biYPelsPerMeter));
    Put32(p + 32, h.biClrUsed);
    Put32(p + 36, h.biClrImportant);
}

void SetFormatImageSize(void* block, uint32_t imageSize) { Put32(static_cast<uint8_t*>(block) + 20, imageSize); }

uint64_t DibRowBytes(int32_t width, uint32_t bitCount)
{
    const uint64_t w = width < 0 ? uint64_t(-int64_t(width)) : uint64_t(width);
    return (w * bitCount + 31) / 32 * 4;
}

uint64_t DibImageSize(int32_t width, int32_t height, uint32_t bitCount)
{
    const uint64_t h = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
    return DibRowBytes(width, bitCount) * h;
}

} // namespace plat
