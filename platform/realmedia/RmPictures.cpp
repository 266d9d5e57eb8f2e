/*
 * Turns a pin's packed RGB frames into planar YUV 4:2:0 pictures, and works out their sizes and
 * how many may wait. CodedSize decides whether a format is usable and how large its picture is;
 * the queue limit and the converter both rest on it. The converter takes a buffer from the
 * allocator, finds the top row, and uses its own routine for 32 bit pixels or libswscale for the
 * others. It keeps a scaler between calls, so one converter must not be used by two threads at
 * once. RepeatPicture stands apart and builds the coded bits of an unchanged picture.
 */
#include "platform/realmedia/RmPictures.h"

#include "platform/pixels/DibRows.h"
#include "platform/pixels/Yuv420.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <iterator>

namespace plat::rm {

namespace {

AVPixelFormat PixelsOf(uint32_t colorFormat)
{
    switch (colorFormat) {
    case 4: return AV_PIX_FMT_RGB555LE;
    case 0: return AV_PIX_FMT_BGR24;
    case 2: return AV_PIX_FMT_BGR0;
    default: return AV_PIX_FMT_NONE;
    }
}

// An unknown format counts as 32 bits here; CodedSize is what refuses it.
int BitsOf(uint32_t colorFormat) { return colorFormat == 4 ? 16 : colorFormat == 0 ? 24 : 32; }

} // namespace

size_t FrameBytesOf(const VideoPinFormat& f)
{
    if (f.width <= 0 || f.height <= 0)
        return 0;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 15 bytes and take 16.
    return size_t((f.width * BitsOf(f.colorFormat) + 31) / 32) * 4 * size_t(f.height);
}

PictureSize CodedSize(const VideoPinFormat& f)
{
    // Sizes are rounded down to a multiple of 4, so 322x243 becomes 320x240. An empty size tells
    // callers that the format can't be coded.
    const int w = f.width & ~3, h = f.height & ~3;
    if (PixelsOf(f.colorFormat) == AV_PIX_FMT_NONE || w < 16 || h < 16 || w > 4096 || h > 4096)
        return {};
    return {w, h};
}

size_t MaxQueuedPicturesOf(const VideoPinFormat& f)
{
    const size_t bytes = PictureBytes(CodedSize(f));
    // At least one picture may wait, however large. An unusable format gets the full count and is
    // refused later, in Convert.
    return bytes == 0 ? kMaxQueuedPictures : std::clamp<size_t>(kMaxQueuedPictureBytes / bytes, 1, kMaxQueuedPictures);
}

// 320x240 has 300 blocks, and 299 falls in the third range, so the address takes 9 bits. With 17
// other header bits and one bit a block that makes 326 bits, or 41 bytes. A size out of range
// gives an empty result.
std::vector<uint8_t> RepeatPicture(PictureSize s)
{
    if (s.width < 16 || s.height < 16 || s.width > 4096 || s.height > 4096)
        return {};
    const uint32_t blocks = uint32_t((s.width + 15) / 16) * uint32_t((s.height + 15) / 16);
    // The first block's address takes as many bits as the count of blocks needs.
    constexpr uint32_t kMaxBlock[] = {47, 98, 395, 1583, 6335, 9215};
    constexpr int kAddressBits[] = {6, 7, 9, 11, 13, 14, 14};
    size_t size = 0;
    while (size < std::size(kMaxBlock) && blocks - 1 > kMaxBlock[size])
        ++size;
    std::vector<uint8_t> out;
    out.reserve(blocks / 8 + 6);
    uint32_t pending = 0;
    int bits = 0;
    // Bits go in highest first, so the value 8 in five bits is written as 01000.
    const auto put = [&](int count, uint32_t value) {
        for (int b = count - 1; b >= 0; --b) {
            pending = pending << 1 | ((value >> b) & 1);
            if (++bits == 8) {
                out.push_back(uint8_t(pending));
                pending = 0;
                bits = 0;
            }
        }
    };
    put(2, 2);                     // a P picture
    put(1, 0);
    put(5, 8);                     // its quantiser
    put(8, 1);                     // its number
    put(kAddressBits[size], 0);    // it starts at the first block
    put(1, 0);                     // no rounding switch
    for (uint32_t n = 0; n < blocks; ++n)
        put(1, 1);                 // the block is skipped
    // The last byte is filled with zeros at its low end: 6 bits left over move up by 2.
    if (bits > 0)
        out.push_back(uint8_t(pending << (8 - bits)));
    return out;
}

PictureConverter::~PictureConverter() { sws_freeContext(m_sws); }

// `out` is emptied first and set at the very end, so a false result comes with no picture. A frame
// may be longer than its format needs, but not shorter.
bool PictureConverter::Convert(const VideoPinFormat& f, const MediaSample& frame, SampleAllocator& pictures,
                               SamplePtr& out)
{
    out.reset();
    const PictureSize size = CodedSize(f);
    const size_t frameBytes = FrameBytesOf(f);
    if (size.width == 0 || frame.Size() < frameBytes)
        return false; // not a whole frame
    SamplePtr picture;
    if (Failed(pictures.GetSample(uint32_t(PictureBytes(size)), picture)) || !picture)
        return false;
    // A negative height marks rows stored from the top, as in a Windows DIB.
    const auto rows = pixels::DibRowsOf(frame.Data(), frame.Size(), f.width,
                                        f.rowOrder == pixels::RowOrder::TopDown ? -f.height : f.height,
                                        uint16_t(BitsOf(f.colorFormat)));
    if (!rows)
        return false;
    // The coded size keeps the top rows: the last ones go.
    const uint8_t* top = rows->top;
    const ptrdiff_t stride = rows->stride;
    // The planes lie one after the other: at 320x240 U begins at 76800 and V at 96000.
    uint8_t* const planes[3] = {picture->Data(), picture->Data() + size_t(size.width) * size_t(size.height),
                                picture->Data() + size_t(size.width) * size_t(size.height) * 5 / 4};
    const int strides[3] = {size.width, size.width / 2, size.width / 2};
    if (f.colorFormat == 2) {
        if (!pixels::BgrxToYuv420(top, stride, size.width, size.height, planes, strides))
            return false;
    } else {
        // The scaler is used again while size and format stay the same, and otherwise freed and
        // made anew, so the old pointer must be replaced. Both sizes are equal: just the pixel
        // format changes.
        m_sws = sws_getCachedContext(m_sws, size.width, size.height, PixelsOf(f.colorFormat), size.width,
                                     size.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_sws)
            return false;
        const uint8_t* src[1] = {top};
        const int srcStrides[1] = {int(stride)};
        sws_scale(m_sws, src, srcStrides, 0, size.height, planes, strides);
    }
    // The times and flags go along with the picture, as the queue and the coder see this copy and
    // not the frame.
    if (Failed(picture->SetTime(frame.StartMs(), frame.EndMs())) || Failed(picture->SetFlags(frame.Flags())))
        return false;
    out = std::move(picture);
    return true;
}

} // namespace plat::rm
