/*
 * Converts FourCCs and bitmap headers between values and bytes, and computes the sizes of
 * uncompressed frames. Header fields go through the RIFF byte helpers at fixed offsets, so struct
 * padding never matters. Reading checks the block's length; the writing functions take no length
 * and rely on the caller for 40 bytes.
 */
#include "platform/vfw/VfwTypes.h"

#include "platform/riff/RiffBytes.h"

#include <cstring>

namespace plat {

using riff::GetU16;
using riff::GetU32;
using riff::PutU16;
using riff::PutU32;

FourCC LowerFourCC(FourCC fcc)
{
    FourCC out = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t c = uint8_t(fcc >> (8 * i));
        // Compares plain byte ranges, so the locale has no say: "XVID" becomes "xvid", and digits
        // stay.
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
    // Filled apart from `out`, which therefore keeps its old value when the block is refused.
    BitmapInfoHeader h;
    h.biSize = GetU32(p);
    if (h.biSize < kBitmapInfoHeaderSize || h.biSize > size)
        return false;
    h.biWidth = int32_t(GetU32(p + 4));
    h.biHeight = int32_t(GetU32(p + 8));
    h.biPlanes = GetU16(p + 12);
    h.biBitCount = GetU16(p + 14);
    h.biCompression = GetU32(p + 16);
    h.biSizeImage = GetU32(p + 20);
    h.biXPelsPerMeter = int32_t(GetU32(p + 24));
    h.biYPelsPerMeter = int32_t(GetU32(p + 28));
    h.biClrUsed = GetU32(p + 32);
    h.biClrImportant = GetU32(p + 36);
    out = h;
    return true;
}

void WriteBitmapInfoHeader(const BitmapInfoHeader& h, void* out)
{
    auto* p = static_cast<uint8_t*>(out);
    PutU32(p, h.biSize);
    PutU32(p + 4, uint32_t(h.biWidth));
    PutU32(p + 8, uint32_t(h.biHeight));
    PutU16(p + 12, h.biPlanes);
    PutU16(p + 14, h.biBitCount);
    PutU32(p + 16, h.biCompression);
    PutU32(p + 20, h.biSizeImage);
    PutU32(p + 24, uint32_t(h.biXPelsPerMeter));
    PutU32(p + 28, uint32_t(h.biYPelsPerMeter));
    PutU32(p + 32, h.biClrUsed);
    PutU32(p + 36, h.biClrImportant);
}

void SetFormatImageSize(void* block, uint32_t imageSize) { PutU32(static_cast<uint8_t*>(block) + 20, imageSize); }

uint64_t DibRowBytes(int32_t width, uint32_t bitCount)
{
    // Widened to 64 bits before negating, since the lowest int32_t has no positive counterpart in
    // 32 bits.
    const uint64_t w = width < 0 ? uint64_t(-int64_t(width)) : uint64_t(width);
    // Three pixels of 24 bits: 72 + 31 = 103, 103 / 32 = 3 words, 12 bytes.
    return (w * bitCount + 31) / 32 * 4;
}

uint64_t DibImageSize(int32_t width, int32_t height, uint32_t bitCount)
{
    const uint64_t h = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
    return DibRowBytes(width, bitCount) * h;
}

} // namespace plat
