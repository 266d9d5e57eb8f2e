/*
 * Writes captured pictures to disk as BMP or JPEG. A packed DIB's header is checked against the
 * buffer sizes before its bytes go out behind a BMP file header. A bitmap is first compressed in
 * memory by libjpeg and then written as a whole. Both ways report any failure as false.
 */
#include "core/ImageFiles.h"

#include "platform/file/FileIo.h"
#include "platform/riff/RiffBytes.h"
#include "platform/vcl/Graphics.h"

#include <jpeglib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kBmpChunkBytes = 65000;

using plat::riff::GetU16;
using plat::riff::GetU32;
using plat::riff::PutU32;

struct JpegError {
    // Must stay the first member: libjpeg hands back a pointer to `mgr`, and JpegErrorExit casts
    // it to the whole struct to reach `jump`.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo)
{
    // libjpeg requires that this handler does not return, and its default one ends the process.
    // The jump lands at setjmp in EncodeJpeg instead.
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Keeps libjpeg's warnings and trace messages off the error output.
void JpegSilent(j_common_ptr, int) {}

// Encodes rows into memory; false on any encoder error. Kept free of C++
// objects with destructors between setjmp and longjmp.
bool EncodeJpeg(const plat::TBitmap& bitmap, int quality, unsigned char** out, unsigned long* outSize)
{
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    const plat::TPixelFormat format = bitmap.PixelFormat();
    const bool direct = format == plat::TPixelFormat::pf24bit || format == plat::TPixelFormat::pf32bit;
    // Built before setjmp, so it outlives a jump and is released on either return. It stays empty
    // when the bitmap's rows can be passed directly.
    std::vector<uint8_t> rgbRow(direct ? 0 : size_t(width) * 3);

    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.emit_message = JpegSilent;
    // setjmp gives 0 on the first pass; an encoder error returns here with 1. It must be armed
    // before the first libjpeg call that can fail.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = format == plat::TPixelFormat::pf32bit ? 4 : 3;
    // The two direct formats hold blue first, which libjpeg-turbo's extended colour spaces accept
    // without a copy. Other formats are converted to RGB below.
    cinfo.in_color_space = format == plat::TPixelFormat::pf24bit ? JCS_EXT_BGR
                           : format == plat::TPixelFormat::pf32bit ? JCS_EXT_BGRX
                                                                   : JCS_RGB;
    // The input colour space has to be set before this call, which derives the JPEG's own colour
    // space from it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        JSAMPROW row;
        if (direct) {
            // The cast only suits libjpeg's non-const row type; the encoder reads the row.
            row = const_cast<JSAMPROW>(bitmap.ScanLine(y));
        } else {
            for (int x = 0; x < width; ++x) {
                const plat::TColor c = bitmap.GetPixel(x, y);
                rgbRow[size_t(x) * 3] = uint8_t(plat::ColorR(c));
                rgbRow[size_t(x) * 3 + 1] = uint8_t(plat::ColorG(c));
                rgbRow[size_t(x) * 3 + 2] = uint8_t(plat::ColorB(c));
            }
            row = rgbRow.data();
        }
        // This call advances next_scanline, which is what ends the loop.
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

uint32_t DibColorTableEntries(uint16_t bitCount, uint32_t clrUsed)
{
    if (bitCount > 8)
        return 0;
    uint32_t entries = 1u << bitCount;
    // A count of 0 means a full table, and a larger one is cut to it: at 8 bits, 0 and 300 both
    // give 256, while 16 gives 16.
    if (clrUsed != 0 && clrUsed < entries)
        entries = clrUsed;
    return entries;
}

uint32_t DibColorTableBytes(uint16_t bitCount, uint32_t compression, uint32_t clrUsed)
{
    // Three colour masks of 4 bytes each take the place of a palette.
    if (compression == plat::DibHeader::BI_BITFIELDS)
        return 12;
    return DibColorTableEntries(bitCount, clrUsed) * 4;
}

bool SaveDibToBmp(const std::string& fileName, const uint8_t* info, size_t infoBytes, const uint8_t* bits,
                  size_t bitsBytes, plat::file::Sync sync)
{
    // The size test must come before the header fields are read.
    if (!info || !bits || infoBytes < plat::DibHeader::Size || fileName.empty())
        return false;
    const uint32_t headerSize = GetU32(info);
    const int32_t width = int32_t(GetU32(info + 4));
    const int32_t height = int32_t(GetU32(info + 8));
    const uint16_t bitCount = GetU16(info + 14);
    const uint32_t compression = GetU32(info + 16);
    uint64_t imageSize = GetU32(info + 20);
    const uint32_t clrUsed = GetU32(info + 32);
    // The header's own size comes from the data, so it is held to both a minimum and the bytes
    // really supplied.
    if (headerSize < plat::DibHeader::Size || headerSize > infoBytes)
        return false;
    const uint64_t tableSize = DibColorTableBytes(bitCount, compression, clrUsed);
    if (headerSize + tableSize > infoBytes)
        return false;
    if (imageSize == 0) {
        // Only uncompressed rows have a size we can know.
        if (compression != plat::DibHeader::BI_RGB || width <= 0 || height == 0 || bitCount == 0)
            return false;
        // A negative height marks rows stored top-down. It is widened before the sign change,
        // since the smallest 32-bit value has no positive counterpart.
        const int64_t rows = height < 0 ? -int64_t(height) : int64_t(height);
        imageSize = plat::DibRowBytes(width, bitCount) * uint64_t(rows);
    }
    if (imageSize > bitsBytes)
        return false;
    // With a 40-byte header and 256 palette entries the pixels start at 14 + 40 + 1024 = 1078.
    const uint64_t offset = 14 + headerSize + tableSize;
    const uint64_t fileSize = offset + imageSize;
    // The BMP header stores the size in 32 bits, so anything larger must be refused before the
    // casts below.
    if (fileSize > 0xFFFFFFFFull)
        return false;

    uint8_t fileHeader[14] = {'B', 'M'};
    PutU32(fileHeader + 2, uint32_t(fileSize));
    PutU32(fileHeader + 10, uint32_t(offset));

    plat::file::ReplacingFile out;
    // Header and colour table lie next to each other in `info`, so one write covers both.
    if (out.Open(fileName).IsError() || plat::file::WriteAll(out.Fd(), fileHeader, sizeof fileHeader).IsError() ||
        plat::file::WriteAll(out.Fd(), info, size_t(headerSize + tableSize)).IsError())
        return false;
    // 150000 bytes go out as 65000, 65000 and 20000.
    for (uint64_t done = 0; done < imageSize;) {
        const size_t piece = size_t(std::min<uint64_t>(kBmpChunkBytes, imageSize - done));
        if (plat::file::WriteAll(out.Fd(), bits + done, piece).IsError())
            return false;
        done += piece;
    }
    return out.Commit(sync).Ok();
}

std::string JpegFileName(const std::string& fileName)
{
    std::string lower = fileName;
    // Only A to Z are lowered, and only for the test: "Shot.JPG" keeps its spelling, "Shot"
    // becomes "Shot.jpg".
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return lower.find(".jpg") == std::string::npos ? fileName + ".jpg" : fileName;
}

bool SaveBitmapToJpeg(const plat::TBitmap* bitmap, const std::string& fileName, int quality, plat::file::Sync sync)
{
    if (!bitmap || bitmap->Width() < 1 || bitmap->Height() < 1 || fileName.empty())
        return false;
    quality = std::clamp(quality, 1, 100);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    const bool encoded = EncodeJpeg(*bitmap, quality, &data, &size);
    bool ok = false;
    if (encoded && data && size > 0) {
        // The file is touched only after the whole picture has been encoded, so an encoder error
        // leaves an existing one as it was.
        ok = plat::file::ReplaceFile(JpegFileName(fileName), data, size_t(size), 0644, sync).Ok();
    }
    std::free(data);
    return ok;
}
