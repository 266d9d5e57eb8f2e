#pragma once
// Where the rows of an uncompressed frame (a DIB) lie in memory. The sign of
// biHeight says it: positive, the rows run bottom-up (the first in memory
// is the lowest on screen); negative, top-down. Rows are padded to 4 bytes.
// The fourth byte of a 32-bit pixel is unused: a top-down frame grabbed
// from the screen carries whatever the server put there, so it is never
// read as alpha and is written 0 where a frame is stored as it is.
//
// Any thread; no state.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace plat::pixels {

enum class RowOrder { BottomUp, TopDown };

// The row order biHeight states.
inline RowOrder RowOrderOf(int32_t biHeight) { return biHeight < 0 ? RowOrder::TopDown : RowOrder::BottomUp; }

struct DibRows {
    const uint8_t* top = nullptr; // the row shown at the top
    ptrdiff_t stride = 0;         // from a row to the one shown below it
    int32_t width = 0, height = 0; // height is |biHeight|
    uint16_t bitCount = 0;
    uint32_t rowBytes = 0;
    RowOrder order = RowOrder::BottomUp;

    const uint8_t* Row(int32_t fromTop) const { return top + ptrdiff_t(fromTop) * stride; }
    size_t ImageBytes() const { return size_t(rowBytes) * size_t(height); }
    // What storing the frame bottom-up with the fourth byte 0 changes:
    // nothing for a bottom-up frame below 32 bits.
    bool StoredDiffers() const { return order == RowOrder::TopDown || bitCount == 32; }
};

// Bytes of a row of `width` pixels at `bitCount`, padded to 4.
inline uint32_t DibRowBytesOf(int32_t width, uint16_t bitCount)
{
    return uint32_t((uint64_t(width < 0 ? 0 : width) * bitCount + 31) / 32 * 4);
}

// The rows of `bits` (`bytes` long) for a width, signed biHeight and depth;
// none when a size is 0 or out of range or the block is shorter than the
// picture.
std::optional<DibRows> DibRowsOf(const uint8_t* bits, size_t bytes, int32_t width, int32_t biHeight,
                                 uint16_t bitCount);
// The same, with width, height and depth read from a BITMAPINFOHEADER block.
std::optional<DibRows> DibRowsOfHeader(const uint8_t* header, size_t headerBytes, const uint8_t* bits, size_t bytes);

// Turns the BITMAPINFOHEADER at `header` of an uncompressed frame (BI_RGB
// or BI_BITFIELDS) into that of its stored copy: a positive biHeight, and
// biSizeImage the rows' bytes when it was top-down. Others stay as they are.
void ToStoredHeader(uint8_t* header, size_t headerBytes);

// True for an uncompressed frame whose stored copy differs from it (see
// DibRows::StoredDiffers); false for anything else, compressed frames too.
bool StoredFrameDiffers(const uint8_t* header, size_t headerBytes);

// The rows of a chunk of `bytes` at `bits`, framed by `header`, when the
// chunk is one whole picture whose stored copy differs from it; none when
// the chunk is stored as it is (a compressed or other chunk, a picture
// stored unchanged).
std::optional<DibRows> RowsToStore(const uint8_t* header, size_t headerBytes, const uint8_t* bits, size_t bytes);

// Bytes [offset, offset + n) of the frame as it is stored: rows bottom-up,
// the fourth byte of 32-bit pixels 0. A copy into any buffer can take the
// frame in pieces of any size (the own AVI writer's ring) and still makes
// one pass over it. `offset + n` must lie within ImageBytes().
void CopyStoredBytes(const DibRows& frame, uint64_t offset, uint8_t* dst, size_t n);

} // namespace plat::pixels
