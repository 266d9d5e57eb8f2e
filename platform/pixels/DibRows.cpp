/*
 * Works out where each row of an uncompressed frame lies and produces the frame's stored form:
 * rows bottom-up, the fourth byte of 32-bit pixels cleared. RowsToStore decides whether a chunk
 * needs this and gives its row layout; CopyStoredBytes then delivers the bytes piece by piece from
 * that layout, without changing the source. ToStoredHeader makes the matching change to the
 * header.
 */
#include "platform/pixels/DibRows.h"

#include "platform/riff/RiffBytes.h"

#include <algorithm>
#include <cstring>

namespace plat::pixels {

namespace {


void PutLittleU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

constexpr size_t kHeaderBytes = 40;

bool IsUncompressed(const uint8_t* header)
{
    const uint32_t compression = riff::GetU32(header + 16);
    return compression == 0 || compression == 3; // BI_RGB, BI_BITFIELDS
}

constexpr int32_t kMaxSide = 1 << 15;

} // namespace

std::optional<DibRows> DibRowsOf(const uint8_t* bits, size_t bytes, int32_t width, int32_t biHeight,
                                 uint16_t bitCount)
{
    // Bounding the height on both sides also keeps the negation below from overflowing on
    // INT32_MIN.
    if (!bits || width <= 0 || width > kMaxSide || biHeight == 0 || biHeight > kMaxSide || biHeight < -kMaxSide)
        return std::nullopt;
    if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return std::nullopt;
    DibRows r;
    r.width = width;
    r.height = biHeight < 0 ? -biHeight : biHeight;
    r.bitCount = bitCount;
    r.rowBytes = DibRowBytesOf(width, bitCount);
    r.order = RowOrderOf(biHeight);
    if (bytes < r.ImageBytes())
        return std::nullopt;
    if (r.order == RowOrder::TopDown) {
        r.top = bits;
        r.stride = ptrdiff_t(r.rowBytes);
    } else {
        // Bottom-up: the row shown at the top is the last in memory, so the walk starts there and
        // steps backwards.
        r.top = bits + size_t(r.rowBytes) * size_t(r.height - 1);
        r.stride = -ptrdiff_t(r.rowBytes);
    }
    return r;
}

std::optional<DibRows> DibRowsOfHeader(const uint8_t* header, size_t headerBytes, const uint8_t* bits, size_t bytes)
{
    if (!header || headerBytes < kHeaderBytes)
        return std::nullopt;
    const uint16_t bitCount = uint16_t(header[14] | header[15] << 8);
    return DibRowsOf(bits, bytes, int32_t(riff::GetU32(header + 4)), int32_t(riff::GetU32(header + 8)), bitCount);
}

void ToStoredHeader(uint8_t* header, size_t headerBytes)
{
    // Compression is tested because only uncompressed rows can be flipped.
    if (!header || headerBytes < kHeaderBytes || !IsUncompressed(header))
        return;
    const int32_t height = int32_t(riff::GetU32(header + 8));
    if (height >= 0 || height < -kMaxSide)
        return;
    const uint16_t bitCount = uint16_t(header[14] | header[15] << 8);
    PutLittleU32(header + 8, uint32_t(-height));
    // 24-bit, width 5, height -3: rows of 16 bytes, so the height becomes 3 and the size 48.
    PutLittleU32(header + 20, DibRowBytesOf(int32_t(riff::GetU32(header + 4)), bitCount) * uint32_t(-height));
}

bool StoredFrameDiffers(const uint8_t* header, size_t headerBytes)
{
    if (!header || headerBytes < kHeaderBytes || !IsUncompressed(header))
        return false;
    // A 32-bit frame differs even when bottom-up, because its fourth bytes are cleared.
    return int32_t(riff::GetU32(header + 8)) < 0 || (header[14] | header[15] << 8) == 32;
}

std::optional<DibRows> RowsToStore(const uint8_t* header, size_t headerBytes, const uint8_t* bits, size_t bytes)
{
    if (!bits || bytes == 0 || !StoredFrameDiffers(header, headerBytes))
        return std::nullopt;
    auto rows = DibRowsOfHeader(header, headerBytes, bits, bytes);
    // DibRowsOf accepts a longer block; here the size must match exactly, so a chunk with extra
    // bytes is stored as it is.
    if (!rows || rows->ImageBytes() != bytes)
        return std::nullopt;
    return rows;
}

void CopyStoredBytes(const DibRows& frame, uint64_t offset, uint8_t* dst, size_t n)
{
    const bool clearFourth = frame.bitCount == 32;
    while (n > 0) {
        // Stored row k (from the bottom) is the frame's row height-1-k from the top.
        const uint64_t k = offset / frame.rowBytes;
        // With rows of 16 bytes and height 3, offset 20 gives k = 1 and col = 4: the middle row,
        // of which at most 12 bytes are taken this round.
        const uint32_t col = uint32_t(offset % frame.rowBytes);
        const size_t take = std::min<size_t>(n, frame.rowBytes - col);
        const uint8_t* src = frame.Row(frame.height - 1 - int32_t(k)) + col;
        if (clearFourth && col % 4 == 0 && take % 4 == 0) {
            // Whole pixels: one pass, a loop the compiler makes vector code of.
            for (size_t i = 0; i < take; i += 4) {
                uint32_t v;
                // memcpy, since neither pointer need be aligned to 4.
                std::memcpy(&v, src + i, 4);
                v &= 0x00FFFFFFu; // little-endian B, G, R, x
                std::memcpy(dst + i, &v, 4);
            }
        } else {
            // The piece starts or ends inside a pixel, or the depth is not 32. The first fourth
            // byte depends on col: at col % 4 = 1 it is i = 2, at 3 it is i = 0.
            std::memcpy(dst, src, take);
            if (clearFourth)
                for (size_t i = (3 - col % 4) % 4; i < take; i += 4)
                    dst[i] = 0;
        }
        dst += take;
        offset += take;
        n -= take;
    }
}

} // namespace plat::pixels
