// Palette reduction of 24-bit bitmaps over libimagequant.
#include "platform/image/DibInfo.h"
#include "platform/image/Image.h"

#include <libimagequant.h>

#include <cstring>
#include <memory>
#include <vector>

namespace plat {

namespace {

using image::DibInfo;

// One deleter with an overload per libimagequant type, so that each early return in QuantizeTo8Bit
// releases what was created so far.
struct LiqDeleter {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};
template <class T>
using LiqPtr = std::unique_ptr<T, LiqDeleter>;

// 6 red, 7 green and 6 blue levels (252 colours) and four greys between them.
std::vector<liq_color> FixedPalette()
{
    std::vector<liq_color> p;
    p.reserve(256);
    // Integer steps that reach both ends: red and blue take 0, 51, 102, 153, 204, 255, green 0,
    // 42, 85, 127, 170, 212, 255. Only black and white are true greys among these, which the four
    // greys below supplement; 252 + 4 fills the 256 entries exactly.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
            for (int b = 0; b < 6; ++b)
                p.push_back(liq_color{uint8_t(r * 255 / 5), uint8_t(g * 255 / 6), uint8_t(b * 255 / 5), 255});
    for (uint8_t v : {uint8_t(32), uint8_t(96), uint8_t(160), uint8_t(224)})
        p.push_back(liq_color{v, v, v, 255});
    return p;
}

} // namespace

bool QuantizeTo8Bit(const void* srcInfo, const void* srcBits, void* dstBlock, void* dstBits, bool optimizedPalette,
                    bool dither)
{
    DibInfo s, d;
    if (!srcBits || !dstBits || !image::ReadDibInfo(static_cast<const uint8_t*>(srcInfo), 40, kMaxImageSide, s) ||
        !image::ReadDibInfo(static_cast<const uint8_t*>(dstBlock), 40, kMaxImageSide, d))
        return false;
    // The destination was sized from its own header: it must describe this picture.
    if (s.bitCount != 24 || s.compression != 0 || d.width != s.width || d.height != s.height)
        return false;

    const size_t w = size_t(s.width), h = size_t(s.height);
    const auto* src = static_cast<const uint8_t*>(srcBits);
    std::vector<uint8_t> rgba(w * h * 4);
    std::vector<void*> inRows(h);
    for (size_t r = 0; r < h; ++r) {
        const uint8_t* in = src + r * s.rowBytes;
        uint8_t* out = rgba.data() + r * w * 4;
        for (size_t x = 0; x < w; ++x) {
            // Blue, green, red becomes red, green, blue, with full alpha so that every pixel
            // counts as opaque.
            out[x * 4] = in[x * 3 + 2];
            out[x * 4 + 1] = in[x * 3 + 1];
            out[x * 4 + 2] = in[x * 3];
            out[x * 4 + 3] = 255;
        }
        inRows[r] = out;
    }

    LiqPtr<liq_attr> attr(liq_attr_create());
    if (!attr || liq_set_max_colors(attr.get(), 256) != LIQ_OK)
        return false;
    liq_set_speed(attr.get(), 5);
    // Rows keep the source's memory order; the output rows follow it.
    LiqPtr<liq_image> img(liq_image_create_rgba_rows(attr.get(), inRows.data(), int(w), int(h), 0));
    if (!img)
        return false;
    // The fixed colours use up the whole limit of 256 set above, so none is left to be fitted to
    // the image.
    if (!optimizedPalette)
        for (const liq_color& c : FixedPalette())
            if (liq_image_add_fixed_color(img.get(), c) != LIQ_OK)
                return false;
    liq_result* raw = nullptr;
    if (liq_image_quantize(img.get(), attr.get(), &raw) != LIQ_OK || !raw)
        return false;
    LiqPtr<liq_result> result(raw);
    liq_set_dithering_level(result.get(), dither ? 1.0f : 0.0f);

    // One byte per pixel, rounded up to 4: a width of 5 gives (40 + 31) / 32 * 4 = 8, three of
    // them padding.
    const size_t dstRowBytes = (w * 8 + 31) / 32 * 4;
    auto* dst = static_cast<uint8_t*>(dstBits);
    std::vector<uint8_t> indexes(w * h);
    std::vector<unsigned char*> outRows(h);
    for (size_t r = 0; r < h; ++r)
        outRows[r] = indexes.data() + r * w;
    if (liq_write_remapped_image_rows(result.get(), img.get(), outRows.data()) != LIQ_OK)
        return false;
    // Fetched after the remapping, because libimagequant may still adjust the palette while it
    // remaps.
    const liq_palette* pal = liq_get_palette(result.get());
    if (!pal || pal->count == 0 || pal->count > 256)
        return false;

    // The caller's memory is first written here, after the last check that can fail. Clearing the
    // table leaves unused entries black and the fourth byte of each entry 0.
    uint8_t* table = static_cast<uint8_t*>(dstBlock) + d.headerSize;
    std::memset(table, 0, 256 * 4);
    for (unsigned i = 0; i < pal->count; ++i) {
        table[i * 4] = pal->entries[i].b;
        table[i * 4 + 1] = pal->entries[i].g;
        table[i * 4 + 2] = pal->entries[i].r;
    }
    for (size_t r = 0; r < h; ++r) {
        // A destination of the other row order gets the rows turned round.
        const size_t to = d.bottomUp == s.bottomUp ? r : h - 1 - r;
        // With three rows and opposite orders, source row 0 lands in row 2 and row 1 stays in
        // place.
        uint8_t* out = dst + to * dstRowBytes;
        std::memcpy(out, indexes.data() + r * w, w);
        std::memset(out + w, 0, dstRowBytes - w);
    }
    return true;
}

} // namespace plat
