#pragma once
// 32-bit frames (B, G, R, unused byte) and 24-bit ones (B, G, R) to planar YUV 4:2:0 with BT.601
// colours, at the levels of video (Y 16..235, U and V 16..240), as libswscale
// makes them by default, or at the full levels of JPEG (0..255). Each chroma
// sample is the mean of its 2x2 pixels. This is the hot step of every writer
// that codes 4:2:0: libswscale has no vector code for this input here and
// takes about three times as long (four times its precise path).
//
// Any thread; no state.
#include <cstddef>
#include <cstdint>

namespace plat::pixels {

enum class Levels { Video, Full };

// `top` is the first row of the picture as shown; `stride` steps to the row
// below it (negative for a bottom-up frame). Width and height must be even
// and positive; false (nothing written) otherwise.
[[nodiscard]] bool BgrxToYuv420(const uint8_t* top, ptrdiff_t stride, int width, int height, uint8_t* const planes[3],
                                const int planeStrides[3], Levels levels = Levels::Video);
[[nodiscard]] bool BgrToYuv420(const uint8_t* top, ptrdiff_t stride, int width, int height, uint8_t* const planes[3],
                               const int planeStrides[3], Levels levels = Levels::Video);

} // namespace plat::pixels
