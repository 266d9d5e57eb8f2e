#pragma once
// 32-bit frames (B, G, R, unused byte) and 24-bit ones (B, G, R) to planar YUV 4:2:0 with the BT.601
// levels of video (Y 16..235, U and V 16..240), as libswscale makes them by
// default. Each chroma sample is the mean of its 2x2 pixels. This is the
// hot step of the Windows Media, RealMedia and QuickTime writers: libswscale has no
// vector code for this input here and takes about three times as long.
//
// Any thread; no state.
#include <cstddef>
#include <cstdint>

namespace plat::pixels {

// `top` is the first row of the picture as shown; `stride` steps to the row
// below it (negative for a bottom-up frame). Width and height must be even
// and positive; false (nothing written) otherwise.
[[nodiscard]] bool BgrxToYuv420(const uint8_t* top, ptrdiff_t stride, int width, int height, uint8_t* const planes[3],
                                const int planeStrides[3]);
[[nodiscard]] bool BgrToYuv420(const uint8_t* top, ptrdiff_t stride, int width, int height, uint8_t* const planes[3],
                               const int planeStrides[3]);

} // namespace plat::pixels
