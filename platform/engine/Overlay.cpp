/*
 * Text gets into a frame in two stages: RenderText draws it in white on a bitmap and keeps the
 * brightness as coverage, and DrawText later tints that coverage with the shadow, outline and text
 * colours. RenderStampGlyphs does the first stage once per character, so it has to run before
 * DrawOverlays can spell out a time stamp from the stored masks. The drawing loops clip against
 * the frame, so a position may be negative or past an edge. No state is kept here between calls;
 * the masks live in the Overlays that the caller passes in.
 */
#include "platform/engine/Overlay.h"

#include "platform/vcl/Graphics.h"

#include <QGuiApplication>
#include <QThread>

#include <algorithm>

namespace plat::engine {

namespace {

// False before an application object exists, for a plain QCoreApplication, and on a thread other
// than the application's own. RenderText then returns an empty mask instead of touching a font.
bool OnFontThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && qobject_cast<const QGuiApplication*>(app) && QThread::currentThread() == app->thread();
}

// Mixes by weight a out of 255; adding 127 rounds to the nearest level. With src 100, dst 200 and
// a 64, a channel becomes (6400 + 38200 + 127) / 255 = 175. Full weight takes the short way out
// and also clears the top byte.
inline uint32_t Blend(uint32_t dst, uint32_t src, unsigned a)
{
    if (a >= 255)
        return src & 0xFFFFFF;
    const unsigned na = 255 - a;
    return Rgb((R(src) * a + R(dst) * na + 127) / 255, (G(src) * a + G(dst) * na + 127) / 255,
               (B(src) * a + B(dst) * na + 127) / 255);
}

void FillMask(WorkImage& frame, const CoverageMask& m, uint32_t color, int32_t x0, int32_t y0)
{
    // Starting at -y0 skips the rows above the frame: with y0 = -3 the first mask row used is 3,
    // and it lands on frame row 0. The columns are clipped the same way.
    for (int32_t y = std::max(0, -y0); y < m.height && y0 + y < frame.height; ++y) {
        uint32_t* out = frame.Row(y0 + y);
        const uint8_t* a = m.alpha.data() + size_t(y) * size_t(m.width);
        for (int32_t x = std::max(0, -x0); x < m.width && x0 + x < frame.width; ++x)
            if (a[x])
                out[x0 + x] = Blend(out[x0 + x], color, a[x]);
    }
}

// The mask grown by one pixel in every direction (kept the same size, so
// the outline of a glyph at the mask's edge is cut; masks have a margin).
CoverageMask Dilate(const CoverageMask& m)
{
    // The result goes into a copy while the neighbours are read from m. Done in place, a covered
    // pixel would spread on across the mask instead of growing by one.
    CoverageMask d = m;
    for (int32_t y = 0; y < m.height; ++y)
        for (int32_t x = 0; x < m.width; ++x) {
            uint8_t v = 0;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t sx = x + dx, sy = y + dy;
                    // Neighbours beyond the mask are skipped, which counts them as uncovered.
                    if (sx >= 0 && sy >= 0 && sx < m.width && sy < m.height)
                        v = std::max(v, m.alpha[size_t(sy) * size_t(m.width) + size_t(sx)]);
                }
            d.alpha[size_t(y) * size_t(m.width) + size_t(x)] = v;
        }
    return d;
}

// Start of a box of `size` placed within `extent` by `align` and `margin`.
int32_t Place(int32_t extent, int32_t size, int32_t align, int32_t margin)
{
    // In an extent of 640, a box of 100 with margin 8 starts at 270 when centred, where the margin
    // is ignored, at 532 for align 2, and at 8 for other values. A box larger than the extent can
    // start below zero, which the drawing loops clip.
    if (align == 1)
        return (extent - size) / 2;
    if (align == 2)
        return extent - size - margin;
    return margin;
}

void DrawLogoImage(WorkImage& frame, const LogoOverlay& logo, int32_t x0, int32_t y0)
{
    const WorkImage& img = *logo.image;
    // Percent becomes a weight for Blend: 50 gives 127, and 100 gives 255, which copies the pixel
    // outright.
    const unsigned a = unsigned(std::clamp(logo.opacity, 0, 100)) * 255 / 100;
    for (int32_t y = std::max(0, -y0); y < img.height && y0 + y < frame.height; ++y) {
        const uint32_t* in = img.Row(y);
        uint32_t* out = frame.Row(y0 + y);
        for (int32_t x = std::max(0, -x0); x < img.width && x0 + x < frame.width; ++x) {
            const uint32_t p = in[x] & 0xFFFFFF;
            // The key is compared with the image's own colour, before any inversion, and must
            // match exactly in all 24 bits.
            if (logo.keyed && p == logo.key)
                continue;
            out[x0 + x] = Blend(out[x0 + x], logo.invert ? (~p & 0xFFFFFF) : p, a);
        }
    }
}

char Two(int v, int i)
{
    return char('0' + (i == 0 ? v / 10 % 10 : v % 10));
}

std::string Date(const std::tm& t)
{
    // std::tm counts years from 1900 and months from 0, hence the two corrections. The order is
    // month, day, year.
    const int year = t.tm_year + 1900;
    std::string s = {Two(t.tm_mon + 1, 0), Two(t.tm_mon + 1, 1), '/', Two(t.tm_mday, 0), Two(t.tm_mday, 1), '/'};
    s += std::to_string(year);
    return s;
}

std::string Time(const std::tm& t)
{
    return {Two(t.tm_hour, 0), Two(t.tm_hour, 1), ':', Two(t.tm_min, 0), Two(t.tm_min, 1), ':', Two(t.tm_sec, 0),
            Two(t.tm_sec, 1)};
}

// The line as one mask, glyph after glyph.
CoverageMask Compose(const StampOverlay& stamp, const std::string& line)
{
    CoverageMask m;
    // The widths are summed first so that the mask is allocated once. A character without a glyph
    // has width 0 and adds nothing; the & 127 keeps the index inside the 128 entries.
    for (char c : line)
        m.width += stamp.glyphs[size_t(uint8_t(c) & 127)].width;
    m.height = stamp.lineHeight;
    if (m.width <= 0 || m.height <= 0)
        return {};
    m.alpha.assign(size_t(m.width) * size_t(m.height), 0);
    int32_t x = 0;
    for (char c : line) {
        const CoverageMask& g = stamp.glyphs[size_t(uint8_t(c) & 127)];
        // Rows are aligned at the top. A glyph lower than the line leaves the rest of its column
        // at zero coverage.
        for (int32_t y = 0; y < std::min(g.height, m.height); ++y)
            std::copy_n(g.alpha.data() + size_t(y) * size_t(g.width), g.width,
                        m.alpha.data() + size_t(y) * size_t(m.width) + size_t(x));
        x += g.width;
    }
    return m;
}

} // namespace

CoverageMask RenderText(std::string_view text, std::string_view fontName, int32_t fontSize, int32_t fontStyle)
{
    if (text.empty() || !OnFontThread())
        return {};
    TFont font;
    if (!fontName.empty())
        font.Name = std::string(fontName);
    // A size of zero or less means 10 points.
    font.Size = std::clamp(fontSize > 0 ? fontSize : 10, 1, 200);
    font.Style = unsigned(fontStyle) & 15u;
    font.Color = clWhite;
    const std::string s(text);
    // This bitmap exists only to measure with; the real one can be sized once the text's extent is
    // known.
    TBitmap probe(1, 1);
    probe.Canvas().Font = font;
    // A margin of two pixels keeps outline and italic overhang inside the mask.
    const int32_t w = std::min(probe.Canvas().TextWidth(s) + 4, 8192);
    const int32_t h = std::min(probe.Canvas().TextHeight(s) + 4, 1024);
    // The margins alone make 4, so a value of 4 or less means that the text measured nothing.
    if (w <= 4 || h <= 4)
        return {};
    TBitmap bmp(w, h, TPixelFormat::pf24bit);
    TCanvas& c = bmp.Canvas();
    c.Font = font;
    // With a clear brush TextOut paints only the glyphs. A filled text background would be read
    // below as coverage.
    c.Brush.Style = TBrushStyle::bsClear;
    c.TextOut(2, 2, s);
    CoverageMask m;
    m.width = w;
    m.height = h;
    m.alpha.resize(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y) {
        // The text is white, so the brightest of a pixel's three channels serves as its coverage,
        // even where smoothing gives the channels different values. This relies on the fresh
        // bitmap being black.
        const uint8_t* row = bmp.ScanLine(y);
        for (int32_t x = 0; x < w; ++x)
            m.alpha[size_t(y) * size_t(w) + size_t(x)] = std::max({row[x * 3], row[x * 3 + 1], row[x * 3 + 2]});
    }
    return m;
}

void RenderStampGlyphs(StampOverlay& stamp, std::string_view fontName, int32_t fontSize, int32_t fontStyle)
{
    // Emptied first, so that glyphs of two fonts never mix. If no glyph can be rendered,
    // lineHeight stays 0 and DrawOverlays leaves the stamp out.
    stamp.glyphs = {};
    stamp.lineHeight = 0;
    for (char c : std::string_view("0123456789/: ")) {
        // A glyph's mask is its advance wide: drawn without the two-pixel
        // side margins, so that glyphs set side by side keep their spacing.
        CoverageMask m = RenderText(c == ' ' ? std::string_view("0") : std::string_view(&c, 1), fontName,
                                    fontSize, fontStyle);
        if (m.Empty())
            continue;
        // The space was rendered as "0" and is blanked here, which gives it the width of that
        // digit.
        if (c == ' ')
            std::fill(m.alpha.begin(), m.alpha.end(), 0);
        CoverageMask g;
        // Undoes RenderText's side margins: a mask 14 wide gives a glyph of 10, copied from
        // columns 2 to 11. The margins above and below stay, so they are part of the line height.
        g.width = std::max(1, m.width - 4);
        g.height = m.height;
        g.alpha.assign(size_t(g.width) * size_t(g.height), 0);
        for (int32_t y = 0; y < g.height; ++y)
            for (int32_t x = 0; x < g.width; ++x)
                g.alpha[size_t(y) * size_t(g.width) + size_t(x)] = m.alpha[size_t(y) * size_t(m.width) + size_t(x + 2)];
        stamp.glyphs[size_t(uint8_t(c))] = std::move(g);
        stamp.lineHeight = std::max(stamp.lineHeight, m.height);
    }
}

std::vector<std::string> StampLines(int32_t type, std::time_t when)
{
    std::tm t{};
    // localtime_r fills the caller's own struct, where localtime would share one buffer between
    // threads.
    localtime_r(&when, &t);
    switch (type) {
    case 0:
        return {Date(t) + " " + Time(t)};
    case 2:
        return {Date(t)};
    case 3:
        return {Time(t)};
    default:
        return {Date(t), Time(t)};
    }
}

void DrawText(WorkImage& frame, const CoverageMask& mask, const TextStyle& style, int32_t x, int32_t y)
{
    if (mask.Empty())
        return;
    // With an outline, the shadow is cast by the grown shape, so it matches the outlined text
    // rather than the thinner letters.
    const CoverageMask grown = style.outline ? Dilate(mask) : CoverageMask{};
    const CoverageMask& outer = style.outline ? grown : mask;
    if (style.shadow && style.shadowSize > 0) {
        const int32_t s = std::min(style.shadowSize, 50);
        FillMask(frame, outer, style.shadowColor, x + s, y + s);
    }
    // The outline colour fills the whole grown shape, the letters included, so the text has to be
    // drawn after it. The text's soft edges then blend into the outline instead of the picture
    // behind.
    if (style.outline)
        FillMask(frame, grown, style.outlineColor, x, y);
    FillMask(frame, mask, style.color, x, y);
}

void DrawOverlays(WorkImage& frame, const Overlays& o, std::time_t now)
{
    const LogoOverlay& logo = o.logo;
    if (logo.add) {
        const bool image = logo.image && logo.image->width > 0 && logo.image->height > 0;
        const bool text = !logo.caption.Empty();
        // A missing part counts as 0, and the gap applies only between two parts. An image of 40 x
        // 30 with a caption of 60 x 12 and spacing 3 makes a group of 103 x 30, and a
        // bottom-aligned caption starts 18 rows down.
        const int32_t iw = image ? logo.image->width : 0, ih = image ? logo.image->height : 0;
        const int32_t gap = image && text ? logo.spacing : 0;
        const int32_t gw = iw + gap + logo.caption.width;
        const int32_t gh = std::max(ih, logo.caption.height);
        const int32_t gx = Place(frame.width, gw, logo.place.alignH, logo.place.marginX);
        const int32_t gy = Place(frame.height, gh, logo.place.alignV, logo.place.marginY);
        // Image and caption line up at their tops, centres or bottoms.
        auto within = [&](int32_t h) {
            return logo.vertPos == 0 ? 0 : logo.vertPos == 1 ? (gh - h) / 2 : gh - h;
        };
        if (image)
            DrawLogoImage(frame, logo, gx, gy + within(ih));
        if (text)
            DrawText(frame, logo.caption, logo.style, gx + iw + gap, gy + within(logo.caption.height));
    }
    const StampOverlay& stamp = o.stamp;
    if (stamp.add && stamp.lineHeight > 0) {
        std::vector<CoverageMask> lines;
        int32_t w = 0, h = 0;
        // The lines are composed before any is drawn, because the box needs the width of the
        // widest one before it can be placed.
        for (const std::string& line : StampLines(stamp.type, now)) {
            lines.push_back(Compose(stamp, line));
            w = std::max(w, lines.back().width);
            h += stamp.lineHeight;
        }
        const int32_t x = Place(frame.width, w, stamp.place.alignH, stamp.place.marginX);
        int32_t y = Place(frame.height, h, stamp.place.alignV, stamp.place.marginY);
        for (const CoverageMask& m : lines) {
            // Lines follow the horizontal alignment within the stamp's box.
            const int32_t lx = x + (stamp.place.alignH == 1 ? (w - m.width) / 2 : stamp.place.alignH == 2 ? w - m.width : 0);
            DrawText(frame, m, stamp.style, lx, y);
            y += stamp.lineHeight;
        }
    }
}

void DrawCursor(WorkImage& frame, const CursorImage& c, int32_t x, int32_t y)
{
    // Moves from the hot spot to the picture's top left corner: x = 2 with hotX = 5 gives -3, and
    // the loop below then starts at cursor column 3.
    const int32_t x0 = x - c.hotX, y0 = y - c.hotY;
    for (int32_t cy = std::max(0, -y0); cy < c.height && y0 + cy < frame.height; ++cy) {
        uint32_t* out = frame.Row(y0 + cy);
        const uint32_t* in = c.argb.data() + size_t(cy) * size_t(c.width);
        for (int32_t cx = std::max(0, -x0); cx < c.width && x0 + cx < frame.width; ++cx) {
            const uint32_t p = in[cx];
            const unsigned a = p >> 24;
            if (a == 0)
                continue;
            const uint32_t d = out[x0 + cx];
            // With alpha 128, a cursor channel of 128 over 200 gives 128 + (200 * 127 + 127) / 255
            // = 228. The cap at 255 matters because Rgb keeps only the low 8 bits, so a sum of 256
            // would turn to 0.
            const unsigned na = 255 - a;
            // Premultiplied: colour plus what shows through.
            out[x0 + cx] = Rgb(std::min(255u, R(p) + (R(d) * na + 127) / 255),
                               std::min(255u, G(p) + (G(d) * na + 127) / 255),
                               std::min(255u, B(p) + (B(d) * na + 127) / 255));
        }
    }
}

} // namespace plat::engine
