// Captured pixels into the coders' YUV 4:2:0, without the scaler: at 1080p
// its general path costs a frame's coding time several times over.
#include "platform/quicktime/QtInternal.h"

namespace plat::qt {

namespace {

// BT.601, studio range, as the scaler's default: luma per pixel, chroma
// from the mean of each 2x2 block (centred siting). `B` bytes per pixel,
// blue first.
template <int B>
void RowPair(const uint8_t* r0, const uint8_t* r1, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v, int32_t width)
{
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = r0 + x * B;
        const uint8_t* q = r1 + x * B;
        y0[x] = uint8_t((66 * p[2] + 129 * p[1] + 25 * p[0] + 128 + (16 << 8)) >> 8);
        y1[x] = uint8_t((66 * q[2] + 129 * q[1] + 25 * q[0] + 128 + (16 << 8)) >> 8);
    }
    for (int32_t x = 0; x < width / 2; ++x) {
        const uint8_t* p = r0 + 2 * x * B;
        const uint8_t* q = r1 + 2 * x * B;
        const int b = p[0] + p[B] + q[0] + q[B];
        const int g = p[1] + p[B + 1] + q[1] + q[B + 1];
        const int r = p[2] + p[B + 2] + q[2] + q[B + 2];
        u[x] = uint8_t((-38 * r - 74 * g + 112 * b + 512 + (128 << 10)) >> 10);
        v[x] = uint8_t((112 * r - 94 * g - 18 * b + 512 + (128 << 10)) >> 10);
    }
}

} // namespace

bool ConvertToYuv420(const uint8_t* firstRow, int32_t rowBytes, uint32_t format, int32_t width, int32_t height,
                     uint8_t* const planes[3], const int strides[3])
{
    if (!firstRow || width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0)
        return false;
    void (*row)(const uint8_t*, const uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, int32_t);
    switch (format) {
    case k32BGRAPixelFormat: row = RowPair<4>; break;
    case k24BGRPixelFormat: row = RowPair<3>; break;
    default: return false;
    }
    for (int32_t y = 0; y < height; y += 2) {
        const uint8_t* r0 = firstRow + int64_t(y) * rowBytes;
        row(r0, r0 + rowBytes, planes[0] + int64_t(y) * strides[0], planes[0] + int64_t(y + 1) * strides[0],
            planes[1] + int64_t(y / 2) * strides[1], planes[2] + int64_t(y / 2) * strides[2], width);
    }
    return true;
}

} // namespace plat::qt
