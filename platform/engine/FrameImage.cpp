#include "platform/engine/FrameImage.h"

#include <sys/mman.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <new>

namespace plat::engine {

namespace {

void Put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

int32_t EvenDown(int64_t v)
{
    v = std::clamp<int64_t>(v, 2, 8192);
    return int32_t(v & ~int64_t(1));
}

} // namespace

size_t RowBytes(int32_t width, int32_t bits)
{
    return (size_t(width) * size_t(bits) + 31) / 32 * 4;
}

size_t InfoBytes(const FrameFormat& f)
{
    return 40 + (f.codecMode == 0 && f.bits == 8 ? 1024 : 0);
}

size_t ImageBytes(const FrameFormat& f)
{
    return RowBytes(f.width, f.codecMode ? 32 : f.bits) * size_t(f.height);
}

void* MapLargeBlock(size_t size)
{
    if (size == 0)
        return nullptr;
    // Mapped with a huge page's room to spare, so that the block can start on
    // a huge-page boundary; the spare ends are handed back at once.
    constexpr size_t kHuge = size_t(1) << 21;
    const size_t mapped = size + kHuge;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const auto base = reinterpret_cast<uintptr_t>(p);
    const uintptr_t start = (base + kHuge - 1) & ~uintptr_t(kHuge - 1);
    if (start > base)
        munmap(p, start - base);
    if (const size_t tail = base + mapped - (start + size))
        munmap(reinterpret_cast<void*>(start + size), tail);
    // Advice only: without huge pages the block is served in small ones.
    madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

void FreeLargeBlock(void* block, size_t size)
{
    if (block && size)
        munmap(block, size);
}

ZeroedBytes::ZeroedBytes(size_t size)
{
    if (size == 0)
        return;
    void* p = MapLargeBlock(size);
    if (!p)
        throw std::bad_alloc();
    m_data = static_cast<uint8_t*>(p);
    m_size = size;
}

ZeroedBytes::~ZeroedBytes()
{
    FreeLargeBlock(m_data, m_size);
}

size_t BitsCapacity(const FrameFormat& f)
{
    // A lossless frame that does not compress stays below twice its raw size.
    return f.codecMode ? ImageBytes(f) * 2 + 8192 : ImageBytes(f);
}

void WriteInfo(const FrameFormat& f, uint8_t* out)
{
    std::memset(out, 0, InfoBytes(f));
    Put32(out, 40);
    Put32(out + 4, uint32_t(f.width));
    Put32(out + 8, uint32_t(f.topDown && f.codecMode == 0 ? -f.height : f.height));
    out[12] = 1;
    out[14] = uint8_t(f.codecMode ? 32 : f.bits);
    Put32(out + 16, f.codecMode ? kTqmxFourCC : 0);
    Put32(out + 20, uint32_t(ImageBytes(f)));
    if (f.codecMode == 0 && f.bits == 8) {
        Put32(out + 32, 256);
        for (unsigned i = 0; i < 256; ++i)
            Put32(out + 40 + i * 4, PaletteColor(i));
    }
}

uint32_t PaletteColor(unsigned i)
{
    return Rgb(((i >> 5) & 7) * 255 / 7, ((i >> 2) & 7) * 255 / 7, (i & 3) * 255 / 3);
}

uint8_t PaletteIndex(uint32_t p)
{
    // Nearest level per channel, so that palette colours map onto themselves.
    const unsigned r = (R(p) * 7 + 127) / 255, g = (G(p) * 7 + 127) / 255, b = (B(p) * 3 + 127) / 255;
    return uint8_t(r << 5 | g << 2 | b);
}

namespace {

// The per-row steps of ConvertToDib, written so that the compiler turns them
// into wide loads and stores: a 1080p frame passes through one of them for
// every frame recorded.
void Row32(const uint32_t* in, int32_t width, uint8_t* o)
{
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t v = in[x] & 0xFFFFFF;
        std::memcpy(o + size_t(x) * 4, &v, 4);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen pixels at a time: each group of four loses its top bytes in one
// shuffle, and the four 12-byte results are stored overlapping, every store
// writing 4 bytes that the next one (or the scalar tail) writes again. The
// loop stops 4 pixels early so that no store passes the row's pixels.
__attribute__((target("ssse3"))) int32_t Row24Wide(const uint32_t* in, int32_t width, uint8_t* o)
{
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int32_t x = 0;
    for (; x + 20 <= width; x += 16, o += 48) {
        const __m128i* p = reinterpret_cast<const __m128i*>(in + x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(_mm_loadu_si128(p), pack));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), _mm_shuffle_epi8(_mm_loadu_si128(p + 1), pack));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 24), _mm_shuffle_epi8(_mm_loadu_si128(p + 2), pack));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 36), _mm_shuffle_epi8(_mm_loadu_si128(p + 3), pack));
    }
    return x;
}

const bool kHaveSsse3 = __builtin_cpu_supports("ssse3");
#endif

// Four pixels (0x00RRGGBB) make three little-endian words of B G R bytes.
void Row24(const uint32_t* in, int32_t width, uint8_t* o)
{
    int32_t x = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (kHaveSsse3) {
        x = Row24Wide(in, width, o);
        o += size_t(x) * 3;
    }
#endif
    for (; x + 4 <= width; x += 4, o += 12) {
        const uint32_t p0 = in[x] & 0xFFFFFF, p1 = in[x + 1] & 0xFFFFFF, p2 = in[x + 2] & 0xFFFFFF,
                       p3 = in[x + 3] & 0xFFFFFF;
        const uint32_t w[3] = {p0 | p1 << 24, p1 >> 8 | p2 << 16, p2 >> 16 | p3 << 8};
        std::memcpy(o, w, 12);
    }
    for (; x < width; ++x, o += 3) {
        o[0] = uint8_t(B(in[x]));
        o[1] = uint8_t(G(in[x]));
        o[2] = uint8_t(R(in[x]));
    }
}

} // namespace

void ConvertToDib(const WorkImage& src, int32_t bits, uint8_t* out, bool topDown)
{
    const size_t row = RowBytes(src.width, bits);
    for (int32_t y = 0; y < src.height; ++y) {
        const uint32_t* in = src.Row(topDown ? y : src.height - 1 - y);
        uint8_t* o = out + size_t(y) * row;
        switch (bits) {
        case 8:
            for (int32_t x = 0; x < src.width; ++x)
                o[x] = PaletteIndex(in[x]);
            std::memset(o + src.width, 0, row - size_t(src.width));
            break;
        case 16:
            for (int32_t x = 0; x < src.width; ++x) {
                const uint32_t p = in[x];
                const uint16_t v = uint16_t((R(p) >> 3) << 10 | (G(p) >> 3) << 5 | (B(p) >> 3));
                o[x * 2] = uint8_t(v);
                o[x * 2 + 1] = uint8_t(v >> 8);
            }
            std::memset(o + size_t(src.width) * 2, 0, row - size_t(src.width) * 2);
            break;
        case 32:
            Row32(in, src.width, o);
            break;
        default:
            Row24(in, src.width, o);
            std::memset(o + size_t(src.width) * 3, 0, row - size_t(src.width) * 3);
            break;
        }
    }
}

void Scale(const WorkImage& src, WorkImage& dst)
{
    if (src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0)
        return;
    if (src.width == dst.width && src.height == dst.height) {
        if (!src.Viewing() && !dst.Viewing()) {
            dst.pixels = src.pixels;
            return;
        }
        for (int32_t y = 0; y < src.height; ++y)
            std::memcpy(dst.Row(y), src.Row(y), size_t(src.width) * 4);
        return;
    }
    // Source span [x0, x1) of each destination column; at least one pixel.
    std::vector<int32_t> xs(size_t(dst.width) + 1);
    for (int32_t x = 0; x <= dst.width; ++x)
        xs[size_t(x)] = int32_t(int64_t(x) * src.width / dst.width);
    std::vector<uint32_t> sum(size_t(dst.width) * 3);
    for (int32_t y = 0; y < dst.height; ++y) {
        const int32_t y0 = int32_t(int64_t(y) * src.height / dst.height);
        const int32_t y1 = std::max(y0 + 1, int32_t(int64_t(y + 1) * src.height / dst.height));
        std::fill(sum.begin(), sum.end(), 0);
        for (int32_t sy = y0; sy < y1; ++sy) {
            const uint32_t* in = src.Row(sy);
            for (int32_t x = 0; x < dst.width; ++x) {
                const int32_t x0 = xs[size_t(x)];
                const int32_t x1 = std::max(x0 + 1, xs[size_t(x) + 1]);
                uint32_t r = 0, g = 0, b = 0;
                for (int32_t sx = x0; sx < x1; ++sx) {
                    r += R(in[sx]);
                    g += G(in[sx]);
                    b += B(in[sx]);
                }
                sum[size_t(x) * 3] += r;
                sum[size_t(x) * 3 + 1] += g;
                sum[size_t(x) * 3 + 2] += b;
            }
        }
        uint32_t* out = dst.Row(y);
        for (int32_t x = 0; x < dst.width; ++x) {
            const uint32_t n = uint32_t(std::max(xs[size_t(x)] + 1, xs[size_t(x) + 1]) - xs[size_t(x)]) *
                               uint32_t(y1 - y0);
            out[x] = Rgb((sum[size_t(x) * 3] + n / 2) / n, (sum[size_t(x) * 3 + 1] + n / 2) / n,
                         (sum[size_t(x) * 3 + 2] + n / 2) / n);
        }
    }
}

void ScaledSize(int32_t gameWidth, int32_t gameHeight, bool scaleByPercent, int32_t percent, int32_t width,
                int32_t& outWidth, int32_t& outHeight)
{
    const int64_t gw = std::max(gameWidth, 1), gh = std::max(gameHeight, 1);
    if (scaleByPercent) {
        const int64_t p = percent > 0 ? std::min(percent, 400) : 100;
        outWidth = EvenDown(gw * p / 100);
        outHeight = EvenDown(gh * p / 100);
    } else {
        const int64_t w = width > 0 ? width : gw;
        outWidth = EvenDown(w);
        outHeight = EvenDown(gh * w / gw);
    }
}

} // namespace plat::engine
