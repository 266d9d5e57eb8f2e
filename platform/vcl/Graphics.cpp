/*
 * Implements fonts, bitmaps and pictures on top of QFont and QImage. A bitmap pairs m_image with
 * m_format, and the pixel code relies on the image having the layout QtFormat gives for that
 * format; resizing, converting and assigning keep the two in step. A null image stands for an
 * empty bitmap, which still remembers its format for the next SetSize. Images from elsewhere pass
 * through NormalizeForeign before SetFromImage stores them. Pixel access checks its coordinates,
 * so positions outside the bitmap are harmless.
 */
#include "platform/vcl/Graphics.h"

#include "platform/vcl/Graphics_QtFormat.h"
#include "platform/vcl/QtColors.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace plat {

using namespace qtcolors;
using graphics::QtFormat;

QImage::Format graphics::QtFormat(TPixelFormat f)
{
    switch (f) {
    case TPixelFormat::pf8bit: return QImage::Format_Indexed8;
    case TPixelFormat::pf15bit: return QImage::Format_RGB555;
    case TPixelFormat::pf16bit: return QImage::Format_RGB16;
    // BGR888 stores blue first in memory, the byte order of a 24-bit DIB.
    case TPixelFormat::pf24bit: return QImage::Format_BGR888;
    case TPixelFormat::pf32bit: return QImage::Format_RGB32;
    }
    return QImage::Format_BGR888;
}

namespace {

// Fills all 256 entries: a 6 x 6 x 6 colour cube (216) and 40 greys. The cube entry for r, g, b is
// at 36r + 6g + b, and the greys run from 6 to 6 + 39 * 249 / 39 = 255.
QList<QRgb> DefaultPalette()
{
    QList<QRgb> table;
    table.reserve(256);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                table.push_back(qRgb(r * 51, g * 51, b * 51));
    for (int i = 0; i < 40; ++i) {
        const int v = 6 + i * 249 / 39;
        table.push_back(qRgb(v, v, v));
    }
    return table;
}

// Images of other sources: indexed ones stay indexed, alpha is composed over
// white, everything else becomes three bytes per pixel.
QImage NormalizeForeign(const QImage& in, TPixelFormat& format)
{
    if (in.format() == QImage::Format_Indexed8 || in.format() == QImage::Format_Mono || in.format() == QImage::Format_MonoLSB) {
        QImage idx = in.convertToFormat(QImage::Format_Indexed8);
        bool opaque = true;
        for (QRgb c : idx.colorTable())
            opaque = opaque && qAlpha(c) == 255;
        // A palette with a translucent entry cannot stay indexed; such an image falls through and
        // is flattened over white below.
        if (opaque) {
            format = TPixelFormat::pf8bit;
            return idx;
        }
    }
    format = TPixelFormat::pf24bit;
    if (in.hasAlphaChannel()) {
        QImage flat(in.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, in);
        // The painter must be finished with flat before the image is converted.
        p.end();
        return flat.convertToFormat(QImage::Format_BGR888);
    }
    return in.convertToFormat(QImage::Format_BGR888);
}

} // namespace

int BitsPerPixel(TPixelFormat format)
{
    switch (format) {
    case TPixelFormat::pf8bit: return 8;
    // 15-bit pixels still occupy two bytes, and callers divide this result by 8 to get the bytes
    // per pixel.
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit: return 16;
    case TPixelFormat::pf24bit: return 24;
    case TPixelFormat::pf32bit: return 32;
    }
    return 24;
}

// ---- font -------------------------------------------------------------------

int TFont::PixelHeight() const
{
    // Points to pixels at 96 dpi; adding 36, half of 72, rounds to nearest. Size 10 gives 996 / 72
    // = 13. The lower limit of 1 also covers a zero or negative Size, which setPixelSize would not
    // accept.
    return std::max(1, (Size * 96 + 36) / 72);
}

QFont TFont::ToQFont() const
{
    QFont f(QString::fromStdString(Name));
    f.setPixelSize(PixelHeight());
    f.setBold(Style & Bold);
    f.setItalic(Style & Italic);
    f.setUnderline(Style & Underline);
    f.setStrikeOut(Style & StrikeOut);
    return f;
}

void TFont::AssignFrom(const QFont& f)
{
    Name = f.family().toStdString();
    // Qt reports -1 for the unit a font was not set in. Fonts from ToQFont are set in pixels and
    // take the second branch: 13 pixels give (936 + 48) / 96 = 10 points, the size that
    // PixelHeight started from. With neither unit, Size keeps its value.
    if (f.pointSize() > 0)
        Size = f.pointSize();
    else if (f.pixelSize() > 0)
        Size = std::max(1, (f.pixelSize() * 72 + 48) / 96);
    Style = (f.bold() ? Bold : 0u) | (f.italic() ? Italic : 0u) | (f.underline() ? Underline : 0u) | (f.strikeOut() ? StrikeOut : 0u);
}

// ---- bitmap -----------------------------------------------------------------

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height, TPixelFormat format) : m_format(format)
{
    (void)SetSize(width, height); // a size it cannot take leaves it empty, which Empty() shows
}

// The canvas is left out on purpose of the list, as it belongs to one bitmap; the copy makes its
// own on demand. QImage shares its pixels until one side writes.
TBitmap::TBitmap(const TBitmap& o)
    : m_image(o.m_image), m_format(o.m_format), m_transparent(o.m_transparent), m_transparentMode(o.m_transparentMode),
      m_transparentColor(o.m_transparentColor)
{
}

TBitmap& TBitmap::operator=(const TBitmap& o)
{
    if (this != &o) {
        m_image = o.m_image;
        m_format = o.m_format;
        m_transparent = o.m_transparent;
        m_transparentMode = o.m_transparentMode;
        m_transparentColor = o.m_transparentColor;
    }
    return *this;
}

TBitmap::~TBitmap() = default;

// Keeps the overlapping top left part of the old pixels and zeroes the rest. A size out of range
// or a failed allocation empties the bitmap and returns false, so the old pixels are lost; a zero
// width or height also empties it but counts as success.
bool TBitmap::SetSize(int width, int height)
{
    if (width == Width() && height == Height())
        return true;
    if (width < 0 || height < 0 || width > MaxDimension || height > MaxDimension) {
        m_image = QImage();
        return false;
    }
    if (width == 0 || height == 0) {
        m_image = QImage();
        return true;
    }
    QImage img(width, height, QtFormat(m_format));
    if (img.isNull()) {
        m_image = QImage();
        return false;
    }
    img.fill(0);
    // A new 8-bit image has no colours of its own, so it takes over the old palette, or the
    // default one if there is none.
    if (m_format == TPixelFormat::pf8bit)
        img.setColorTable(m_image.isNull() || m_image.colorCount() == 0 ? DefaultPalette() : m_image.colorTable());
    if (!m_image.isNull()) {
        const int rows = std::min(height, m_image.height());
        // Only the bytes of the shared pixels are copied, row by row, because the padded row
        // length changes with the width. At 24 bits, going from 10 to 20 pixels copies 30 bytes
        // per row.
        const std::size_t bytes = std::size_t(std::min(width, m_image.width())) * std::size_t(BitsPerPixel(m_format) / 8);
        for (int y = 0; y < rows; ++y)
            std::memcpy(img.scanLine(y), m_image.constScanLine(y), bytes);
    }
    m_image = img;
    return true;
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format == m_format)
        return;
    // Stored even for an empty bitmap, so that a later SetSize creates the image in this format.
    m_format = format;
    if (m_image.isNull())
        return;
    // The flags ask for the closest colours instead of a dither pattern.
    m_image = m_image.convertToFormat(QtFormat(format), Qt::ThresholdDither | Qt::AvoidDither);
}

std::uint8_t* TBitmap::ScanLine(int y)
{
    if (y < 0 || y >= Height())
        return nullptr;
    // The non-const scanLine first detaches shared pixels, so writing through the pointer leaves
    // copies of the bitmap alone. Fetch the pointer again after anything that replaces the image.
    return m_image.scanLine(y);
}

const std::uint8_t* TBitmap::ScanLine(int y) const
{
    if (y < 0 || y >= Height())
        return nullptr;
    return m_image.constScanLine(y);
}

int TBitmap::BytesPerLine() const
{
    return int(DibRowBytes(Width(), unsigned(BitsPerPixel(m_format))));
}

std::vector<TColor> TBitmap::Palette() const
{
    std::vector<TColor> out;
    if (m_format != TPixelFormat::pf8bit)
        return out;
    // An empty 8-bit bitmap reports the palette that SetSize would give it.
    const QList<QRgb> table = m_image.isNull() ? DefaultPalette() : m_image.colorTable();
    for (QRgb c : table)
        out.push_back(FromQRgb(c));
    return out;
}

// Changes the colours, not the pixel indexes, so the picture is recoloured. Entries past 256 are
// ignored.
void TBitmap::SetPalette(const std::vector<TColor>& colors)
{
    if (m_format != TPixelFormat::pf8bit || m_image.isNull())
        return;
    QList<QRgb> table;
    for (std::size_t i = 0; i < colors.size() && i < 256; ++i)
        table.push_back(ToQRgb(colors[i]));
    m_image.setColorTable(table);
}

TColor TBitmap::GetPixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= Width() || y >= Height())
        return clBlack;
    if (m_format == TPixelFormat::pf8bit) {
        const int index = m_image.constScanLine(y)[x];
        // The palette may be shorter than 256 entries, so an index beyond it reads as black.
        return index < m_image.colorCount() ? FromQRgb(m_image.color(index)) : clBlack;
    }
    return FromQRgb(m_image.pixel(x, y));
}

void TBitmap::SetPixel(int x, int y, TColor color)
{
    if (x < 0 || y < 0 || x >= Width() || y >= Height())
        return;
    // An 8-bit pixel holds an index, so the nearest palette colour is stored and GetPixel may
    // return a different colour from the one set.
    if (m_format == TPixelFormat::pf8bit)
        m_image.scanLine(y)[x] = std::uint8_t(NearestIndex(m_image.colorTable(), ToQRgb(color)));
    else
        m_image.setPixel(x, y, ToQRgb(color));
}

// The pixel format and the transparent colour and its mode survive; only the image and the
// transparent flag are reset.
void TBitmap::Clear()
{
    m_image = QImage();
    m_transparent = false;
}

TColor TBitmap::TransparentColor() const
{
    if (m_transparentMode == TTransparentMode::tmFixed)
        return m_transparentColor;
    // Unless the colour is fixed, the bottom left pixel decides. On an empty bitmap y is -1, and
    // GetPixel answers black.
    return GetPixel(0, Height() - 1);
}

void TBitmap::SetTransparentColor(TColor color)
{
    // Keeps the three colour bytes only: 0x02FF0000 becomes 0xFF0000.
    m_transparentColor = color & 0xFFFFFF;
    m_transparentMode = TTransparentMode::tmFixed;
}

// Created on first use and owned by the bitmap, so the reference must not outlive it.
TCanvas& TBitmap::Canvas()
{
    if (!m_canvas)
        m_canvas = std::make_unique<TCanvas>(*this);
    return *m_canvas;
}

// The image must already be in the layout that QtFormat gives for format, since nothing is
// converted here. A null image is refused and leaves the bitmap as it was.
bool TBitmap::SetFromImage(QImage image, TPixelFormat format)
{
    if (image.isNull())
        return false;
    m_image = image;
    m_format = format;
    return true;
}

void TBitmap::AssignImage(const QImage& image)
{
    if (image.isNull()) {
        m_image = QImage();
        return;
    }
    // Needs no initial value, as NormalizeForeign sets it on every path.
    TPixelFormat f;
    QImage n = NormalizeForeign(image, f);
    if (!SetFromImage(n, f))
        m_image = QImage(); // empty, which Empty() shows
}

// ---- picture ----------------------------------------------------------------

bool TPicture::LoadFromFile(const std::string& path)
{
    // Clearing first means that a failed load leaves an empty picture, not the previous one.
    Clear();
    if (!m_bitmap.LoadFromFile(path))
        return false;
    m_hasGraphic = true;
    return true;
}

void TPicture::Clear()
{
    m_bitmap = TBitmap();
    m_hasGraphic = false;
}

} // namespace plat
