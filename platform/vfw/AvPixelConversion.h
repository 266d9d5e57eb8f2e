#pragma once
// How uncompressed frames (DIBs) are read and turned into a coder's pixel
// format, and back.
#include "platform/vfw/VideoCodecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstddef>
#include <cstdint>
#include <memory>

namespace plat::av {

struct InputFormat {
    BitmapInfoHeader h;
    int32_t width = 0;
    int32_t height = 0; // rows, always positive
    bool bottomUp = true;
    uint64_t rowBytes = 0;
    uint64_t imageBytes = 0;
};

// An uncompressed frame format we can read: BI_RGB 16, 24 or 32 bits.
[[nodiscard]] bool ParseRgbFormat(ConstBytes block, InputFormat& out);
AVPixelFormat DibPixFmt(uint16_t bits);
// The same for frames a compressor reads: their fourth byte is unused (a
// grabbed top-down frame carries the server's junk there), never alpha.
AVPixelFormat DibInputPixFmt(uint16_t bits);

struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;

// How frames are turned into the coder's pixel format.
inline constexpr int kEncodeSwsFlags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;

// The conversion's threads for a coder (0: as many as there are cores).
int ScalerThreads(const AVCodecContext* c);
SwsContext* EncodeScaler(int width, int height, AVPixelFormat from, AVPixelFormat to, int threads);
// Converts one DIB (rows `stride` bytes apart from `first`, negative for a
// bottom-up one) into `out`; the DIB is lent to the scaler, not copied.
[[nodiscard]] bool ScaleInto(SwsContext* s, AVFrame* in, const uint8_t* first, int stride, size_t bytes, AVPixelFormat format,
               int width, int height, AVFrame* out);

// How a coder's input is made from the DIB: 24- and 32-bit frames of even
// sizes to YUV 4:2:0 (at video or JPEG levels) go through our own
// converter, the one the other writers use, at a quarter of the scaler's
// cost and as close to the source within rounding (`OwnConverts`); anything
// else through the scaler's precise path, which then must be given.
[[nodiscard]] bool OwnConverts(AVPixelFormat from, AVPixelFormat to, int width, int height);
[[nodiscard]] bool ConvertInto(SwsContext* s, AVFrame* in, const uint8_t* first, int stride, size_t bytes,
                               AVPixelFormat format, int width, int height, AVFrame* out);

} // namespace plat::av
