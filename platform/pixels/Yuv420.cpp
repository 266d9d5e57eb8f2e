#include "platform/pixels/Yuv420.h"

namespace plat::pixels {
namespace {

// Coefficients in 15 fractional bits, the precision libswscale uses.
constexpr int kShift = 15;
constexpr int Coef(double v) { return int(v * (1 << kShift) + (v < 0 ? -0.5 : 0.5)); }

struct Coefs {
    int ry, gy, by, yOffset;
    int ru, gu, bu, rv, gv, bv;
};
// Y on 219 of 255 levels from 16, U and V on 224 (video); or all 255 (JPEG).
constexpr Coefs Of(double yScale, double cScale, int yOffset)
{
    return {Coef(0.299 * yScale),    Coef(0.587 * yScale),    Coef(0.114 * yScale),     yOffset,
            Coef(-0.168736 * cScale), Coef(-0.331264 * cScale), Coef(0.5 * cScale),
            Coef(0.5 * cScale),       Coef(-0.418688 * cScale), Coef(-0.081312 * cScale)};
}
constexpr Coefs kCoefs[2] = {Of(219.0 / 255, 224.0 / 255, 16), Of(1.0, 1.0, 0)};

// Plain loops the compiler turns into vector code, built twice: for the
// base instruction set and for AVX2, taken where the processor has it. The
// choice is made by hand, not by the loader's ifunc resolvers, which run
// before a sanitizer's runtime is up and crash it.
// `B` is the bytes of a pixel: 4 (B, G, R, unused) or 3 (B, G, R); `L` the
// levels (0 video, 1 full). At full levels a pure blue or red rounds to
// 256 in U or V: held at 255.
template <int B, int L, int kTag>
__attribute__((always_inline)) inline void LumaRowOf(const uint8_t* __restrict p, int width, uint8_t* __restrict y)
{
    constexpr Coefs c = kCoefs[L];
    for (int x = 0; x < width; ++x) {
        const int b = p[B * x], g = p[B * x + 1], r = p[B * x + 2];
        y[x] = uint8_t((c.ry * r + c.gy * g + c.by * b + (c.yOffset << kShift) + (1 << (kShift - 1))) >> kShift);
    }
}

// The sums of four pixels carry two more bits.
template <int B, int L, int kTag>
__attribute__((always_inline)) inline void ChromaRowOf(const uint8_t* __restrict p0, const uint8_t* __restrict p1,
                                                       int chromaWidth, uint8_t* __restrict u, uint8_t* __restrict v)
{
    constexpr Coefs c = kCoefs[L];
    constexpr int kSumShift = kShift + 2;
    for (int x = 0; x < chromaWidth; ++x) {
        const uint8_t* a = p0 + 2 * B * x;
        const uint8_t* d = p1 + 2 * B * x;
        const int b = a[0] + a[B] + d[0] + d[B];
        const int g = a[1] + a[B + 1] + d[1] + d[B + 1];
        const int r = a[2] + a[B + 2] + d[2] + d[B + 2];
        const int cu = (c.ru * r + c.gu * g + c.bu * b + (128 << kSumShift) + (1 << (kSumShift - 1))) >> kSumShift;
        const int cv = (c.rv * r + c.gv * g + c.bv * b + (128 << kSumShift) + (1 << (kSumShift - 1))) >> kSumShift;
        u[x] = uint8_t(cu < 255 ? cu : 255);
        v[x] = uint8_t(cv < 255 ? cv : 255);
    }
}

struct Rows {
    void (*luma)(const uint8_t*, int, uint8_t*);
    void (*chroma)(const uint8_t*, const uint8_t*, int, uint8_t*, uint8_t*);
};

template <int B, int L>
void LumaRowBase(const uint8_t* p, int width, uint8_t* y) { LumaRowOf<B, L, 0>(p, width, y); }
template <int B, int L>
void ChromaRowBase(const uint8_t* p0, const uint8_t* p1, int chromaWidth, uint8_t* u, uint8_t* v)
{
    ChromaRowOf<B, L, 0>(p0, p1, chromaWidth, u, v);
}
template <int B, int L>
__attribute__((target("avx2"))) void LumaRowAvx2(const uint8_t* p, int width, uint8_t* y)
{
    LumaRowOf<B, L, 1>(p, width, y);
}
template <int B, int L>
__attribute__((target("avx2"))) void ChromaRowAvx2(const uint8_t* p0, const uint8_t* p1, int chromaWidth, uint8_t* u,
                                                   uint8_t* v)
{
    ChromaRowOf<B, L, 1>(p0, p1, chromaWidth, u, v);
}

template <int B, int L>
const Rows& RowsForThisProcessorAt()
{
    static const Rows rows = __builtin_cpu_supports("avx2") ? Rows{LumaRowAvx2<B, L>, ChromaRowAvx2<B, L>}
                                                            : Rows{LumaRowBase<B, L>, ChromaRowBase<B, L>};
    return rows;
}

template <int B>
const Rows& RowsForThisProcessor(Levels levels)
{
    return levels == Levels::Full ? RowsForThisProcessorAt<B, 1>() : RowsForThisProcessorAt<B, 0>();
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
                  const int planeStrides[3], Levels levels)
{
    return Convert(RowsForThisProcessor<4>(levels), top, stride, width, height, planes, planeStrides);
}

bool BgrToYuv420(const uint8_t* top, ptrdiff_t stride, int width, int height, uint8_t* const planes[3],
                 const int planeStrides[3], Levels levels)
{
    return Convert(RowsForThisProcessor<3>(levels), top, stride, width, height, planes, planeStrides);
}

} // namespace plat::pixels
