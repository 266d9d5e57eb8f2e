#include "platform/pixels/Yuv420.h"

namespace plat::pixels {
namespace {

// Coefficients in 15 fractional bits, the precision libswscale uses.
constexpr int kShift = 15;
constexpr int Coef(double v) { return int(v * (1 << kShift) + (v < 0 ? -0.5 : 0.5)); }
constexpr int kRY = Coef(0.299 * 219 / 255), kGY = Coef(0.587 * 219 / 255), kBY = Coef(0.114 * 219 / 255);
constexpr int kRU = Coef(-0.168736 * 224 / 255), kGU = Coef(-0.331264 * 224 / 255), kBU = Coef(0.5 * 224 / 255);
constexpr int kRV = Coef(0.5 * 224 / 255), kGV = Coef(-0.418688 * 224 / 255), kBV = Coef(-0.081312 * 224 / 255);

// Plain loops the compiler turns into vector code; the AVX2 clone is taken
// where the processor has it.
__attribute__((target_clones("avx2", "default"))) void LumaRow(const uint8_t* __restrict p, int width,
                                                               uint8_t* __restrict y)
{
    for (int x = 0; x < width; ++x) {
        const int b = p[4 * x], g = p[4 * x + 1], r = p[4 * x + 2];
        y[x] = uint8_t((kRY * r + kGY * g + kBY * b + (16 << kShift) + (1 << (kShift - 1))) >> kShift);
    }
}

// The sums of four pixels carry two more bits.
__attribute__((target_clones("avx2", "default"))) void ChromaRow(const uint8_t* __restrict p0,
                                                                 const uint8_t* __restrict p1, int chromaWidth,
                                                                 uint8_t* __restrict u, uint8_t* __restrict v)
{
    constexpr int kSumShift = kShift + 2;
    for (int x = 0; x < chromaWidth; ++x) {
        const int b = p0[8 * x] + p0[8 * x + 4] + p1[8 * x] + p1[8 * x + 4];
        const int g = p0[8 * x + 1] + p0[8 * x + 5] + p1[8 * x + 1] + p1[8 * x + 5];
        const int r = p0[8 * x + 2] + p0[8 * x + 6] + p1[8 * x + 2] + p1[8 * x + 6];
        u[x] = uint8_t((kRU * r + kGU * g + kBU * b + (128 << kSumShift) + (1 << (kSumShift - 1))) >> kSumShift);
        v[x] = uint8_t((kRV * r + kGV * g + kBV * b + (128 << kSumShift) + (1 << (kSumShift - 1))) >> kSumShift);
    }
}

} // namespace

bool BgrxToYuv420(const uint8_t* top, ptrdiff_t stride, int width, int height, uint8_t* const planes[3],
                  const int planeStrides[3])
{
    if (!top || width <= 0 || height <= 0 || (width & 1) || (height & 1) || !planes[0] || !planes[1] || !planes[2])
        return false;
    for (int row = 0; row < height; row += 2) {
        const uint8_t* p0 = top + stride * row;
        const uint8_t* p1 = p0 + stride;
        LumaRow(p0, width, planes[0] + ptrdiff_t(planeStrides[0]) * row);
        LumaRow(p1, width, planes[0] + ptrdiff_t(planeStrides[0]) * (row + 1));
        ChromaRow(p0, p1, width / 2, planes[1] + ptrdiff_t(planeStrides[1]) * (row / 2),
                  planes[2] + ptrdiff_t(planeStrides[2]) * (row / 2));
    }
    return true;
}

} // namespace plat::pixels
