// The canvas: drawing on bitmaps with the pen modes of the layer.
#include "platform/vcl/Graphics.h"
#include "platform/vcl/QtColors.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <algorithm>

namespace plat {

using namespace qtcolors;

namespace {

// Combines the colours bit by bit. The complement modes mask to 24 bits, as ~ would also set the
// top byte: pmNot on 0x0000FF gives 0xFFFF00.
TColor Rop(TPenMode mode, TColor dst, TColor src)
{
    switch (mode) {
    case TPenMode::pmCopy: return src;
    case TPenMode::pmMask: return dst & src;
    case TPenMode::pmMerge: return dst | src;
    case TPenMode::pmXor: return dst ^ src;
    case TPenMode::pmNot: return ~dst & 0xFFFFFF;
    case TPenMode::pmNotCopy: return ~src & 0xFFFFFF;
    }
    return src;
}

} // namespace

// ---- canvas -----------------------------------------------------------------

void TCanvas::SetupPainter(QPainter& p) const
{
    // Render hands each drawing a fresh painter, so pen and brush are set again every time.
    // Without antialiasing a shape pixel is either painted or not, as the layer in Render needs.
    p.setRenderHint(QPainter::Antialiasing, false);
    if (Pen.Style == TPenStyle::psClear) {
        p.setPen(Qt::NoPen);
    } else {
        QPen pen(ToQColor(Pen.Color));
        pen.setWidth(std::max(1, Pen.Width));
        pen.setStyle(Pen.Style == TPenStyle::psDash ? Qt::DashLine : Pen.Style == TPenStyle::psDot ? Qt::DotLine : Qt::SolidLine);
        // QPen's default square cap would lengthen each line end by half the pen width.
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
    }
    if (Brush.Style == TBrushStyle::bsClear)
        p.setBrush(Qt::NoBrush);
    else
        p.setBrush(ToQColor(Brush.Color));
}

// Copy mode on a format QPainter can paint paints directly. Other modes and
// palette bitmaps paint an opaque layer first, whose covered pixels are then
// combined one by one, so every mode works on every format.
template <class Paint>
void TCanvas::Render(TPenMode mode, bool textAntialias, Paint&& paint)
{
    QImage& img = m_target->m_image;
    if (img.isNull())
        return;
    if (mode == TPenMode::pmCopy && m_target->m_format != TPixelFormat::pf8bit) {
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing, textAntialias);
        paint(p, false);
        return;
    }
    // The layer starts fully transparent, so alpha alone tells which pixels the drawing touched.
    QImage layer(img.size(), QImage::Format_ARGB32);
    layer.fill(0);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        paint(p, true);
    }
    // Runs of one colour search the palette once. The start value -1 is no 24-bit colour, so the
    // first pixel always does the search.
    TColor lastIn = -1, lastOut = 0;
    for (int y = 0; y < layer.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        for (int x = 0; x < layer.width(); ++x) {
            // Coverage is all or nothing: alpha 127 leaves the target pixel alone, 128 counts as
            // fully painted.
            if (qAlpha(row[x]) < 128)
                continue;
            const TColor dst = m_target->GetPixel(x, y);
            const TColor out = Rop(mode, dst, FromQRgb(row[x]));
            if (m_target->m_format == TPixelFormat::pf8bit) {
                // The mode works on colours, not on palette indices; the result is then rounded to
                // the nearest entry. A second pmXor therefore restores a pixel only when the first
                // result was itself in the palette.
                if (out != lastIn) {
                    lastIn = out;
                    lastOut = TColor(NearestIndex(img.colorTable(), ToQRgb(out)));
                }
                img.scanLine(y)[x] = std::uint8_t(lastOut);
            } else {
                m_target->SetPixel(x, y, out);
            }
        }
    }
}

void TCanvas::FillRect(const TRect& r)
{
    if (Brush.Style == TBrushStyle::bsClear || r.Width() <= 0 || r.Height() <= 0)
        return;
    const QColor c = ToQColor(Brush.Color);
    // Copies whatever Pen.Mode says and draws no outline. Left 2 with width 3 fills columns 2 to
    // 4.
    Render(TPenMode::pmCopy, false, [&](QPainter& p, bool) { p.fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), c); });
}

void TCanvas::Rectangle(int l, int t, int r, int b)
{
    if (r - l < 1 || b - t < 1)
        return;
    Render(Pen.Mode, false, [&](QPainter& p, bool) {
        SetupPainter(p);
        // Qt's outline reaches one pixel beyond the given size, hence the -1. With l = 0, r = 10
        // and a pen of width 1, the rectangle is 9 wide and its outline covers columns 0 to 9;
        // with a clear pen the fill ends at column 8.
        p.drawRect(QRect(l, t, r - l - 1, b - t - 1));
    });
}

void TCanvas::Ellipse(int l, int t, int r, int b)
{
    if (r - l < 1 || b - t < 1)
        return;
    Render(Pen.Mode, false, [&](QPainter& p, bool) {
        SetupPainter(p);
        p.drawEllipse(QRect(l, t, r - l - 1, b - t - 1));
    });
}

void TCanvas::Polygon(const std::vector<TPoint>& points)
{
    if (points.size() < 2)
        return;
    QPolygon poly;
    for (const TPoint& pt : points)
        poly << QPoint(pt.X, pt.Y);
    Render(Pen.Mode, false, [&](QPainter& p, bool) {
        SetupPainter(p);
        // The last point is joined to the first. Areas the outline encloses an even number of
        // times stay unfilled.
        p.drawPolygon(poly, Qt::OddEvenFill);
    });
}

void TCanvas::LineTo(int x, int y)
{
    const TPoint from = m_penPos;
    // The position moves before the clear-pen check, so a chain of calls continues from the right
    // point even when nothing is drawn.
    m_penPos = {x, y};
    if (Pen.Style == TPenStyle::psClear)
        return;
    Render(Pen.Mode, false, [&](QPainter& p, bool) {
        SetupPainter(p);
        p.drawLine(QPoint(from.X, from.Y), QPoint(x, y));
    });
}

void TCanvas::TextOut(int x, int y, const std::string& text)
{
    if (text.empty())
        return;
    const QString s = QString::fromStdString(text);
    // Any brush style other than bsSolid leaves the background behind the text as it was.
    const bool opaque = Brush.Style == TBrushStyle::bsSolid;
    Render(TPenMode::pmCopy, true, [&](QPainter& p, bool layered) {
        QFont f = Font.ToQFont();
        // Smoothed glyph edges over the filled background would be opaque mixed colours, which
        // pass the alpha test in Render and would land in the palette as stray shades.
        if (layered)
            f.setStyleStrategy(QFont::NoAntialias);
        const QFontMetrics fm(f);
        if (opaque)
            p.fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), ToQColor(Brush.Color));
        p.setFont(f);
        p.setPen(ToQColor(Font.Color));
        // Qt places text by its baseline, while y is the top of the line: with y = 10 and an
        // ascent of 12 the baseline is at 22.
        p.drawText(QPoint(x, y + fm.ascent()), s);
    });
}

int TCanvas::TextWidth(const std::string& text) const
{
    return QFontMetrics(Font.ToQFont()).horizontalAdvance(QString::fromStdString(text));
}

int TCanvas::TextHeight(const std::string&) const
{
    // The height of one line in the current font, whatever the text, even an empty one; TextOut
    // fills its background to the same height.
    return QFontMetrics(Font.ToQFont()).height();
}

namespace {

// The source as Qt draws it: opaque, or with the transparent colour cut out.
QImage DrawableImage(const TBitmap& src)
{
    if (!src.Transparent())
        return src.Image();
    // The key as the source's own format stores it, so a fixed colour that a
    // 16-bit or palette bitmap cannot hold still matches its nearest pixel.
    TBitmap probe(1, 1, src.PixelFormat());
    // The palette must be in place before the pixel is set, as the colour is matched against its
    // entries.
    if (src.PixelFormat() == TPixelFormat::pf8bit)
        probe.SetPalette(src.Palette());
    probe.SetPixel(0, 0, src.TransparentColor());
    // Alpha is dropped here and in the loop below, so only the 24 colour bits decide a match. With
    // key 0xFF00FF, pixel 0xFFFF00FF becomes 0; every other pixel is made fully opaque.
    const QRgb key = ToQRgb(probe.GetPixel(0, 0)) & 0xFFFFFFu;
    QImage img = src.Image().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            row[x] = (row[x] & 0xFFFFFFu) == key ? 0u : (row[x] | 0xFF000000u);
    }
    return img;
}

} // namespace

void TCanvas::Draw(int x, int y, const TBitmap& source)
{
    if (source.Empty())
        return;
    const QImage img = DrawableImage(source);
    Render(TPenMode::pmCopy, false, [&](QPainter& p, bool) { p.drawImage(QPoint(x, y), img); });
}

void TCanvas::StretchDraw(const TRect& dest, const TBitmap& source)
{
    if (source.Empty() || dest.Width() <= 0 || dest.Height() <= 0)
        return;
    const QImage img = DrawableImage(source);
    Render(TPenMode::pmCopy, false, [&](QPainter& p, bool) {
        // Smoothing would mix cut-out pixels with their neighbours and leave half-transparent
        // edges.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(QRect(dest.Left, dest.Top, dest.Width(), dest.Height()), img);
    });
}

void TCanvas::CopyRect(const TRect& dest, const TBitmap& source, const TRect& sr)
{
    if (source.Empty() || dest.Width() <= 0 || dest.Height() <= 0 || sr.Width() <= 0 || sr.Height() <= 0)
        return;
    // Takes the plain image, so a transparent colour is copied like any other. The QImage shares
    // its pixels until one side is written, so a bitmap can be copied onto itself and is still
    // read as it was before.
    const QImage img = source.Image();
    Render(TPenMode::pmCopy, false, [&](QPainter& p, bool) {
        // The source part is scaled when the sizes differ: 10 by 10 into 20 by 20 doubles each
        // pixel both ways.
        p.drawImage(QRect(dest.Left, dest.Top, dest.Width(), dest.Height()), img, QRect(sr.Left, sr.Top, sr.Width(), sr.Height()));
    });
}

} // namespace plat
