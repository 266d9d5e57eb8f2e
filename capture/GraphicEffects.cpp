/*
 * Computes grey, relief and overlay pictures pixel by pixel on rows counted from the bottom. Each
 * effect first passes its source through PrepareSource, which makes a 24-bit copy when the source
 * is also the destination or has a depth the effect does not read; this must come before the
 * destination is changed. ReadPixel and WritePixel then hide the depth behind 0..255 channels.
 * Grey and relief rebuild the destination as 24-bit, while the overlay blends into the pixels
 * already there.
 */
#include "capture/GraphicEffects.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

using plat::TBitmap;
using plat::TPixelFormat;

namespace {

constexpr uint32_t kMask16R = 0x7C00, kMask16G = 0x03E0, kMask16B = 0x001F;
constexpr uint32_t kMask32R = 0xFF0000, kMask32G = 0xFF00, kMask32B = 0xFF;

// 16, 24 or 32; everything else is worked on as 8 (and so as a 24-bit copy).
int DepthOf(const TBitmap& b)
{
    // Only 5-5-5 pixels count as 16, since the 16-bit masks above fit no other layout. The result
    // 8 means "convert first", whatever the real depth is.
    switch (b.PixelFormat()) {
    case TPixelFormat::pf15bit: return 16;
    case TPixelFormat::pf24bit: return 24;
    case TPixelFormat::pf32bit: return 32;
    default: return 8;
    }
}

bool Usable(const TBitmap* b) { return b && !b->Empty() && b->Width() >= 1 && b->Height() >= 1; }

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// Row r counted from the bottom.
uint8_t* MemRow(TBitmap& b, int r) { return b.ScanLine(b.Height() - 1 - r); }
const uint8_t* MemRow(const TBitmap& b, int r) { return b.ScanLine(b.Height() - 1 - r); }

// Put together byte by byte, low byte first, so neither the alignment of the row nor the byte
// order of the machine matters.
uint32_t Load16(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); }
uint32_t Load32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Store16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void Store32(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24); }

// Anything but 24 or 16 is read as four bytes, so a bitmap of depth 8 must have been converted
// before it gets here.
Rgb ReadPixel(const uint8_t* row, int x, int depth)
{
    if (depth == 24) {
        const uint8_t* p = row + size_t(x) * 3;
        return {p[2], p[1], p[0]};
    }
    if (depth == 16) {
        const uint32_t v = Load16(row + size_t(x) * 2);
        return {int(ReadMaskedChannel(v, kMask16R)), int(ReadMaskedChannel(v, kMask16G)),
                int(ReadMaskedChannel(v, kMask16B))};
    }
    const uint32_t v = Load32(row + size_t(x) * 4);
    return {int(ReadMaskedChannel(v, kMask32R)), int(ReadMaskedChannel(v, kMask32G)),
            int(ReadMaskedChannel(v, kMask32B))};
}

void WritePixel(uint8_t* row, int x, int depth, const Rgb& c)
{
    if (depth == 24) {
        uint8_t* p = row + size_t(x) * 3;
        p[0] = uint8_t(c.b);
        p[1] = uint8_t(c.g);
        p[2] = uint8_t(c.r);
    } else if (depth == 16) {
        uint8_t* p = row + size_t(x) * 2;
        // The top bit belongs to no channel and keeps its old value, as does the top byte of a
        // 32-bit pixel below.
        const uint32_t v = (Load16(p) & 0x8000) | WriteMaskedChannel(uint32_t(c.r), kMask16R)
                           | WriteMaskedChannel(uint32_t(c.g), kMask16G) | WriteMaskedChannel(uint32_t(c.b), kMask16B);
        Store16(p, v);
    } else {
        uint8_t* p = row + size_t(x) * 4;
        const uint32_t v = (Load32(p) & 0xFF000000u) | WriteMaskedChannel(uint32_t(c.r), kMask32R)
                           | WriteMaskedChannel(uint32_t(c.g), kMask32G) | WriteMaskedChannel(uint32_t(c.b), kMask32B);
        Store32(p, v);
    }
}

// A 24-bit copy; 16- and 32-bit pixels go through the channel rule.
TBitmap To24(const TBitmap& src)
{
    const int depth = DepthOf(src);
    // These depths are left to the bitmap's own conversion; the loop below could not read an 8-bit
    // row.
    if (depth == 8 || depth == 24) {
        TBitmap copy(src);
        copy.SetPixelFormat(TPixelFormat::pf24bit);
        return copy;
    }
    TBitmap copy(src.Width(), src.Height(), TPixelFormat::pf24bit);
    for (int r = 0; r < src.Height(); ++r) {
        const uint8_t* in = MemRow(src, r);
        uint8_t* out = MemRow(copy, r);
        for (int x = 0; x < src.Width(); ++x)
            WritePixel(out, x, 24, ReadPixel(in, x, depth));
    }
    return copy;
}

// The raw bytes of one pixel. For 32-bit pixels the fourth byte is compared too, so two pixels of
// the same colour with different top bytes do not match.
struct KeyColor {
    uint8_t bytes[4] = {};
    int size = 0;
    bool Matches(const uint8_t* row, int x) const { return std::memcmp(row + size_t(x) * size, bytes, size_t(size)) == 0; }
};

KeyColor KeyOf(const TBitmap& src, int depth)
{
    KeyColor k;
    k.size = depth / 8;
    // Memory row 0 is the bottom row of the image, the last one its top row.
    const uint8_t* row = depth == 24 ? MemRow(src, 0) : MemRow(src, src.Height() - 1);
    std::memcpy(k.bytes, row, size_t(k.size));
    return k;
}

// The source as the effects read it: the bitmap itself, or a 24-bit copy
// when it is the destination or its depth is not taken.
const TBitmap& PrepareSource(const TBitmap* dest, const TBitmap* source, bool need24, std::optional<TBitmap>& copy)
{
    const int depth = DepthOf(*source);
    // The copy lives in the caller's optional, so the returned reference holds as long as that
    // does. Without a copy the source itself is returned, and the caller must not write to it.
    if (source == dest || (need24 ? depth != 24 : depth < 16)) {
        copy.emplace(To24(*source));
        return *copy;
    }
    return *source;
}

// False when the picture cannot take that size (its rows are not there then).
[[nodiscard]] bool MakeDest24(TBitmap& dest, int w, int h)
{
    dest.SetPixelFormat(TPixelFormat::pf24bit);
    return dest.SetSize(w, h);
}

int Channel(const Rgb& c, int32_t channel) { return channel == 1 ? c.g : channel == 2 ? c.b : c.r; }

} // namespace

uint32_t ReadMaskedChannel(uint32_t pixel, uint32_t mask)
{
    // A zero mask would make the shift 32 bits wide and the divisor below 0.
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const uint32_t max = mask >> shift;
    // Stretches the channel to 0..255, rounding down: pixel 0x4000 under mask 0x7C00 holds 16 of
    // at most 31, and 16 * 255 / 31 gives 131.
    return ((pixel & mask) >> shift) * 255 / max;
}

uint32_t WriteMaskedChannel(uint32_t value, uint32_t mask)
{
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const uint32_t max = mask >> shift;
    // Values above 255 are cut first, so the result cannot spill out of the mask: 200 under mask
    // 0x03E0 gives 200 * 31 / 255 = 24, shifted by 5 to 0x0300.
    return ((std::min<uint32_t>(value, 255) * max) / 255) << shift;
}

bool MakeGrayBitmap(TBitmap* dest, const TBitmap* source)
{
    if (!Usable(dest) || !Usable(source))
        return false;
    std::optional<TBitmap> copy;
    const TBitmap& src = PrepareSource(dest, source, false, copy);
    const int depth = DepthOf(src);
    const KeyColor key = KeyOf(src, depth);
    const int w = src.Width(), h = src.Height();
    if (!MakeDest24(*dest, w, h))
        return false;
    for (int r = 0; r < h; ++r) {
        const uint8_t* in = MemRow(src, r);
        uint8_t* out = MemRow(*dest, r);
        for (int x = 0; x < w; ++x) {
            if (key.Matches(in, x)) {
                WritePixel(out, x, 24, {255, 255, 255});
                continue;
            }
            const Rgb c = ReadPixel(in, x, depth);
            // The plain mean without weights, rounded down: (90, 120, 30) gives 80.
            const int g = (c.r + c.g + c.b) / 3;
            WritePixel(out, x, 24, {g, g, g});
        }
    }
    return true;
}

bool EmbossBitmap(TBitmap* dest, const TBitmap* source, int32_t accuracy, int32_t direction, int32_t channel)
{
    if (!Usable(dest) || !Usable(source))
        return false;
    std::optional<TBitmap> copy;
    const TBitmap& src = PrepareSource(dest, source, true, copy);
    const int w = src.Width(), h = src.Height();
    // Accuracy 80 gives 20 / 2 + 1 = 11. Accuracy 0 would give 51 and is cut to 50; values above
    // 100 end at 1.
    const int threshold = std::clamp((100 - accuracy) / 2 + 1, 1, 50);
    // Read the whole channel first: the destination may share nothing with
    // the source, but it is resized before the loop.
    std::vector<int> values(size_t(w) * size_t(h));
    for (int r = 0; r < h; ++r) {
        const uint8_t* in = MemRow(src, r);
        for (int x = 0; x < w; ++x)
            values[size_t(r) * size_t(w) + size_t(x)] = Channel(ReadPixel(in, x, 24), channel);
    }
    auto at = [&](int r, int x) { return values[size_t(r) * size_t(w) + size_t(x)]; };
    if (!MakeDest24(*dest, w, h))
        return false;
    for (int r = 0; r < h; ++r) {
        uint8_t* out = MemRow(*dest, r);
        for (int x = 0; x < w; ++x) {
            const int v = at(r, x);
            int n;
            // The neighbour is the next pixel to the right, the one in the row below in the image,
            // or the two combined. At an edge the missing step is left out; a pixel without a
            // neighbour is compared with itself and so comes out white.
            if (direction == 1) {
                n = x + 1 < w ? at(r, x + 1) : v;
            } else if (direction == 2) {
                const int nr = r > 0 ? r - 1 : r;
                n = x + 1 < w ? at(nr, x + 1) : at(nr, x);
            } else {
                n = r > 0 ? at(r - 1, x) : v;
            }
            int o;
            // Differences within the tolerance give 255, and the brighter side stops at 254 so
            // that pure white marks flat areas only. With a tolerance of 11, 100 beside 60 becomes
            // 150, 60 beside 100 becomes 30, and 100 beside 95 becomes 255.
            if (v - n > threshold)
                o = std::min(int(std::trunc(v * 1.5)), 254);
            else if (n - v > threshold)
                o = std::max(int(std::trunc(v * 0.5)), 0);
            else
                o = 255;
            WritePixel(out, x, 24, {o, o, o});
        }
    }
    // The bottom-left pixel is the key colour of a 24-bit bitmap, so a transparent overlay of the
    // relief leaves out its white flat areas.
    WritePixel(MemRow(*dest, 0), 0, 24, {255, 255, 255});
    return true;
}

bool OverlayBitmap(TBitmap* dest, const TBitmap* source, int32_t x, int32_t y, int32_t opacity, bool transparent,
                   bool invert)
{
    if (!Usable(dest) || !Usable(source))
        return false;
    std::optional<TBitmap> copy;
    const TBitmap& src = PrepareSource(dest, source, false, copy);
    // Comes after PrepareSource, and both depths are read after it, since this may change the
    // destination's format.
    if (DepthOf(*dest) < 16) {
        TBitmap converted = To24(*dest);
        *dest = converted;
    }
    opacity = std::clamp(opacity, 0, 100);
    const int sDepth = DepthOf(src), dDepth = DepthOf(*dest);
    const KeyColor key = KeyOf(src, sDepth);
    const int sw = src.Width(), sh = src.Height();
    const int dw = dest->Width(), dh = dest->Height();
    for (int r = 0; r < sh; ++r) {
        // Turns the image position into a memory row. With dh 100, y 10 and sh 20, the source's
        // bottom row goes to 70 and its top row, r = 19, to 89, which is image row 10. The 64-bit
        // sum keeps far-off positions from overflowing before the clipping.
        const int64_t dr = int64_t(dh) - y - sh + r;
        if (dr < 0 || dr >= dh)
            continue;
        const uint8_t* in = MemRow(src, r);
        uint8_t* out = MemRow(*dest, int(dr));
        for (int c = 0; c < sw; ++c) {
            const int64_t dx = int64_t(x) + c;
            if (dx < 0 || dx >= dw)
                continue;
            if (transparent && key.Matches(in, c))
                continue;
            const Rgb d = ReadPixel(out, int(dx), dDepth);
            Rgb s = ReadPixel(in, c, sDepth);
            if (invert)
                s = {255 - d.r, 255 - d.g, 255 - d.b};
            // The difference is signed and its share is cut towards zero: from 200 towards 100 at
            // opacity 33 gives 200 - 33 = 167, and from 10 towards 13 at 50 gives 11.
            const Rgb m{d.r + (s.r - d.r) * opacity / 100, d.g + (s.g - d.g) * opacity / 100,
                        d.b + (s.b - d.b) * opacity / 100};
            WritePixel(out, int(dx), dDepth, m);
        }
    }
    return true;
}
