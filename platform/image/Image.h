#pragma once
// Still images of device-independent bitmaps: PNG files (libpng) and palette
// reduction from 24 to 8 bits (libimagequant).
//
// A bitmap comes as its info block (the 40-byte header, little-endian, then
// the bit-field masks or the colour table) and its pixel rows: bottom-up for
// a positive biHeight, top-down for a negative one, each row padded to 4
// bytes. Pure functions: any thread, no shared state.

#include "platform/file/FileIo.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// The largest width or height either function takes.
inline constexpr int32_t kMaxImageSide = 32768;

// Writes the bitmap as a PNG file: 1, 4 and 8 bits per pixel as a palette
// image (the colour table's entries), 16 (5-5-5, or 5-6-5 by its masks), 24
// and 32 bits as 8-bit RGB (the fourth byte of 32-bit pixels is not alpha).
// Sizes bound what is read; the file is written beside its final name and
// renamed into place, so a failed write leaves no partial file. False when
// the bitmap is not one of these forms, a size is short, or the file cannot
// be written. With Sync::Later the file is durable at its PendingSyncs'
// SyncAll (a run of pictures synced once at its end).
[[nodiscard]] bool WritePngFile(const std::string& fileName, const void* info, size_t infoSize, const void* bits,
                                size_t bitsSize, file::Sync sync = file::Sync::Now());
// The same for a bitmap held in memory that is trusted to be as large as its
// header says (the colour table by biClrUsed or the bit depth, the pixels by
// width, height and depth).
[[nodiscard]] bool WritePngFile(const std::string& fileName, const void* info, const void* bits);

// Reduces a 24-bit bitmap (BI_RGB) to 8 bits per pixel. `dstBlock` holds a
// 40-byte header that the caller prepared, followed by room for 256 colour
// table entries (B, G, R, 0), which are written here; `dstBits` receives the
// rows in the source's row order, each padded to 4 bytes. With
// optimizedPalette the palette is fitted to the image; without it a fixed
// palette of 6 x 7 x 6 colour levels and four greys is used. With dither the
// colours are error-diffused. The header is left as the caller prepared it.
// False, and nothing written, when the source is not 24-bit BI_RGB or out of
// range, or the reduction fails.
[[nodiscard]] bool QuantizeTo8Bit(const void* srcInfo, const void* srcBits, void* dstBlock, void* dstBits,
                    bool optimizedPalette, bool dither);

} // namespace plat
