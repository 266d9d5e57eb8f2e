#include "platform/pixels/Yuv420.h"

namespace plat::pixels {
namespace {

// Coefficients in 15 fractional bits, the precision libswscale uses.
constexpr int kShift = 15;
constexpr int Coef(double v) { return int(v * (1 << kShift) + (v < 0 ? -0.5 : 0.5)); }
constexpr int kRY = Coef(0.299 * 219 / 255), kGY = Coef(0.587 * 219 / 255), kBY = Coef(0.114 * 219 / 255);
constexpr int kRU = Coef(-0.168736 * 224 / 255), kGU = Coef(-0.331264 * 224 / 255), kBU = Coef(0.5 * 224 / 255);
constexpr int kRV = Coef(0.5 * 224 / 255), kGV = Coef(-0.418688 * 224 / 255), kBV = Coef(-0.081312 * 224 / 255);

// Plain loops the compiler turns into vector code, built twice: for the
// base instruction set and for AVX2, taken where the processor has it. The
// choice is made by hand, not by the loader's ifunc resolvers, which run
// before a sanitizer's runtime is up and crash it.
// `B` is the bytes of a pixel: 4 (B, G, R, unused) or 3 (B, G, R).
template <int B, int kTag>
__attribute__((always_inline)) inline void LumaRowOf(const uint8_t* __restrict p, int width, uint8_t* __restrict y)
{
    for (int x = 0; x < width; ++x) {
        const int b = p[B * x], g = p[B * x + 1], r = p[B * x + 2];
        y[x] = uint8_t((kRY * r + kGY * g + kBY * b + (16 << kShift) + (1 << (kShift - 1))) >> kShift);
    }
}

// The sums of four pixels carry two more bits.
template <int B, int kTag>
__attribute__((always_inline)) inline void ChromaRowOf(const uint8_t* __restrict p0, const uint8_t* __restrict p1,
                                                       int chromaWidth, uint8_t* __restrict u, uint8_t* __restrict v)
{
    constexpr int kSumShift = kShift + 2;
    for (int x = 0; x < chromaWidth; ++x) {
        const uint8_t* a = p0 + 2 * B * x;
        const uint8_t* c = p1 + 2 * B * x;
        const int b = a[0] + a[B] + c[0] + c[B];
        const int g = a[1] + a[B + 1] + c[1] + c[B + 1];
        const int r = a[2] + a[B + 2] + c[2] + c[B + 2];
        u[x] = uint8_t((kRU * r + kGU * g + kBU * b + (128 << kSumShift) + (1 << (kSumShift - 1))) >> kSumShift);
        v[x] = uint8_t((kRV * r + kGV * g + kBV * b + (128 << kSumShift) + (1 << (kSumShift - 1))) >> kSumShift);
    }
}

struct Rows {
    void (*luma)(const uint8_t*, int, uint8_t*);
    void (*chroma)(const uint8_t*, const uint8_t*, int, uint8_t*, uint8_t*);
};

template <int B>
void LumaRowBase(const uint8_t* p, int width, uint8_t* y) { LumaRowOf<B, 0>(p, width, y); }
template <int B>
void ChromaRowBase(const uint8_t* p0, const uint8_t* p1, int chromaWidth, uint8_t* u, uint8_t* v)
{
    ChromaRowOf<B, 0>(p0, p1, chromaWidth, u, v);
}
template <int B>
__attribute__((target("avx2"))) void LumaRowAvx2(const uint8_t* p, int width, uint8_t* y)
{
    LumaRowOf<B, 1>(p, width, y);
}
template <int B>
__attribute__((target("avx2"))) void ChromaRowAvx2(const uint8_t* p0, const uint8_t* p1, int chromaWidth, uint8_t* u,
                                                   uint8_t* v)
{
    ChromaRowOf<B, 1>(p0, p1, chromaWidth, u, v);
}

template <int B>
const Rows& RowsForThisProcessor()
{
    static const Rows rows = __builtin_cpu_supports("avx2") ? Rows{LumaRowAvx2<B>, ChromaRowAvx2<B>}
                                                            : Rows{LumaRowBase<B>, ChromaRowBase<B>};
    return rows;
}

bool Convert(const Rows& rows, const uint8_t* top, ptrdiff_t stride, int width, int height, uint8_t* const planes[3],
             const int planeStrides[3])
{
    if (!top || width <= 0 || height <= 0 || (width & 1) || (height & 1) || !planes[0] || !planes[1] || !planes[2])
        return false;
    for (int row = 0; row < height; row += 2) {
        const uint8_t* p0 = top + stride * row;
        const uint8_t* p1 = p0 + stride;
        rows.luma(p0, width, planes[0] + ptrdiff_t(planeStrides[0]) * row);
        rows.luma(p1, width, planes[0] + ptrdiff_t(planeStrides[0]) * (row + 1));
        rows.chroma(p0, p1, width / 2, planes[1] + ptrdiff_t(planeStrides[1]) * (row / 2),
                    planes[2] + ptrdiff_t(planeStrides[2]) * (row / 2));
    }
    return true;
}

} // namespace

bool BgrxToYuv420(const uint8_t* top, ptrdiff_t stride, int width, int height, uint8_t* const planes[3],
                  const int planeStrides[3])
{
    return Convert(RowsForThisProcessor<4>(), top, stride, width, height, planes, planeStrides);
}

bool BgrToYuv420(const uint8_t* top, ptrdiff_t stride, int width, int height, uint8_t* const planes[3],
                 const int planeStrides[3])
{
    return Convert(RowsForThisProcessor<3>(), top, stride, width, height, planes, planeStrides);
}

} // namespace plat::pixels
