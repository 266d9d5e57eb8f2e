#pragma once
// Writing still images: device-independent bitmaps as BMP files and bitmaps
// as JPEG files (libjpeg-turbo). Each writes the whole file under a temporary
// name beside the target and renames it into place, so a failed write never
// leaves a half file under the target's name; every write is checked.
// Any thread; no shared state.

#include "platform/file/FileIo.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {
class TBitmap;
}

// The number of colour-table entries a header implies: 0 above 8 bits per
// pixel, else 2^bits, lowered to biClrUsed when that is non-zero and smaller.
uint32_t DibColorTableEntries(uint16_t bitCount, uint32_t clrUsed);
// The colour-table bytes: entries * 4, or exactly 12 (three masks) for BI_BITFIELDS.
uint32_t DibColorTableBytes(uint16_t bitCount, uint32_t compression, uint32_t clrUsed);

// Writes `info` (a BITMAPINFOHEADER followed by its colour table or masks,
// infoBytes long) and the pixel rows at `bits` (bitsBytes long) as a BMP
// file; an existing file is replaced. The image size is the header's
// biSizeImage, or for BI_RGB with biSizeImage 0 the size of the rows.
// False when a pointer is null, the header is shorter than it claims, the
// pixel buffer is shorter than the image, the size is unknown, or any write
// fails. The file is put in place whole; with Sync::Later it is durable at
// its PendingSyncs' SyncAll (pictures of a run, synced at its end).
[[nodiscard]] bool SaveDibToBmp(const std::string& fileName, const uint8_t* info, size_t infoBytes,
                                const uint8_t* bits, size_t bitsBytes,
                                plat::file::Sync sync = plat::file::Sync::Now());

// The name SaveBitmapToJpeg writes: `fileName`, with ".jpg" appended unless
// its lower-cased form contains ".jpg" anywhere.
std::string JpegFileName(const std::string& fileName);

// A 24-bit colour JPEG of `bitmap` at `quality` (clamped to 1..100; the file
// name rule is JpegFileName). False for a null or empty bitmap and for any
// encoder or write error.
[[nodiscard]] bool SaveBitmapToJpeg(const plat::TBitmap* bitmap, const std::string& fileName, int quality,
                                    plat::file::Sync sync = plat::file::Sync::Now());
