#pragma once
// Bitmaps, pictures and their canvas over QImage and QPainter.
//
// Colours are TColor values 0x00BBGGRR (plain colours only: system colours
// are resolved by the caller before they reach a canvas). Bitmaps keep their pixel format:
//   pf8bit   one byte per pixel, an index into a palette of up to 256 colours
//   pf15bit  16-bit little-endian words 0RRRRRGG GGGBBBBB (masks 0x7C00 0x03E0 0x001F)
//   pf16bit  16-bit little-endian words RRRRRGGG GGGBBBBB (masks 0xF800 0x07E0 0x001F)
//   pf24bit  three bytes per pixel: blue, green, red
//   pf32bit  four bytes per pixel: blue, green, red, and a fourth byte that is
//            0xFF after loads and drawing and is otherwise left alone
// ScanLine(y) points at row y counted from the top (y = 0 is the top row);
// rows are BytesPerLine() = ((Width * bits + 31) / 32) * 4 bytes apart, so
// ScanLine(y + 1) == ScanLine(y) + BytesPerLine(). Code written for bottom-up
// device-independent bitmaps reads memory row r as ScanLine(Height - 1 - r).
//
// Threads: a bitmap and its canvas belong to one thread at a time. Text
// (TextOut, TextWidth, TextHeight) needs a QGuiApplication and the UI thread.
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFont;

namespace plat {

using TColor = std::int32_t; // as the controls hold colours
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;

constexpr TColor RGBColor(unsigned r, unsigned g, unsigned b)
{
    return TColor((r & 0xFFu) | (g & 0xFFu) << 8 | (b & 0xFFu) << 16);
}
constexpr unsigned ColorR(TColor c) { return unsigned(c) & 0xFF; }
constexpr unsigned ColorG(TColor c) { return (unsigned(c) >> 8) & 0xFF; }
constexpr unsigned ColorB(TColor c) { return (unsigned(c) >> 16) & 0xFF; }

struct TPoint {
    int X = 0;
    int Y = 0;
};

// Right and Bottom are exclusive, as in the class library: (0, 0, 10, 10)
// covers pixels 0..9 in both directions.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
};

enum class TPixelFormat { pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };
int BitsPerPixel(TPixelFormat format);

struct TFont {
    // Style flags, the values the settings store (fsBold... of the controls).
    enum : unsigned { Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8 };

    std::string Name = "DejaVu Sans";
    int Size = 9; // points, at 96 pixels per inch: 9 pt is 12 pixels
    TColor Color = clBlack;
    unsigned Style = 0; // Bold | Italic | Underline | StrikeOut

    int PixelHeight() const; // the em height in pixels for Size
    QFont ToQFont() const;
    // Face, size and style from `font`; the colour stays.
    void AssignFrom(const QFont& font);
    bool operator==(const TFont&) const = default;
};

enum class TPenStyle { psSolid, psDash, psDot, psClear };
// How a drawn pixel combines with the one under it.
enum class TPenMode {
    pmCopy,    // pen colour
    pmMask,    // screen AND pen
    pmMerge,   // screen OR pen
    pmXor,     // screen XOR pen
    pmNot,     // NOT screen
    pmNotCopy, // NOT pen
};
struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = TPenStyle::psSolid;
    TPenMode Mode = TPenMode::pmCopy;
};

enum class TBrushStyle { bsSolid, bsClear };
struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
};

// The block format of device-independent bitmaps: a 40-byte header, then the
// bit-field masks (16- or 32-bit with compression 3) or the colour table
// (B, G, R, 0 per entry), then the rows bottom-up, each padded to 4 bytes.
struct DibHeader {
    static constexpr std::size_t Size = 40;
    static constexpr std::uint32_t BI_RGB = 0;
    static constexpr std::uint32_t BI_BITFIELDS = 3;

    std::uint32_t biSize = Size;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0; // positive: bottom-up rows; negative: top-down
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = BI_RGB;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;

    // Little-endian, field by field. Read needs `size` >= 40.
    [[nodiscard]] static std::optional<DibHeader> Read(const std::uint8_t* data, std::size_t size);
    void Write(std::uint8_t* out) const; // writes exactly 40 bytes
};

// ((width * bits + 31) / 32) * 4, computed without overflow.
std::uint64_t DibRowBytes(std::int64_t width, unsigned bits);

class TCanvas;

enum class TTransparentMode { tmAuto, tmFixed };

class TBitmap {
public:
    // Largest width or height accepted from files and blocks.
    static constexpr int MaxDimension = 32768;

    TBitmap();
    TBitmap(int width, int height, TPixelFormat format = TPixelFormat::pf24bit);
    TBitmap(const TBitmap& other);
    TBitmap& operator=(const TBitmap& other);
    ~TBitmap();

    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }
    bool Empty() const { return m_image.isNull(); }

    // Resizes, keeping the pixels that still fit at the top left; new pixels
    // are black (index 0 for pf8bit). 0 x 0 empties. False (and empty) when
    // the size is negative or cannot be allocated.
    [[nodiscard]] bool SetSize(int width, int height);
    [[nodiscard]] bool SetWidth(int width) { return SetSize(width, Height()); }
    [[nodiscard]] bool SetHeight(int height) { return SetSize(Width(), height); }

    TPixelFormat PixelFormat() const { return m_format; }
    // Converts the pixels; to pf8bit an exact palette is built when the image
    // has at most 256 colours, else a reduced one.
    void SetPixelFormat(TPixelFormat format);

    // Row y from the top; null when y is outside 0..Height-1.
    std::uint8_t* ScanLine(int y);
    const std::uint8_t* ScanLine(int y) const;
    int BytesPerLine() const;

    // pf8bit only: the colour table (up to 256 entries); set it once the
    // bitmap has its size.
    std::vector<TColor> Palette() const;
    void SetPalette(const std::vector<TColor>& colors);

    // The colour of a pixel (pf8bit through its palette); clBlack outside.
    TColor GetPixel(int x, int y) const;
    // Stores the nearest colour the format holds; ignored outside.
    void SetPixel(int x, int y, TColor color);

    void Assign(const TBitmap& other) { *this = other; }
    void Clear(); // empty, transparency off

    // Reads BMP (kept in its pixel format where it has one of the five), PNG,
    // JPEG and the other formats Qt reads (those become pf24bit, or pf8bit
    // when indexed; alpha is composed over white). False leaves it empty.
    static constexpr std::size_t MaxFileBytes = 512u * 1024u * 1024u;
    [[nodiscard]] bool LoadFromFile(const std::string& path);
    // Always writes a BMP in the bitmap's pixel format, whatever the name.
    // Files are replaced atomically. False on any failure.
    [[nodiscard]] bool SaveToFile(const std::string& path) const;
    [[nodiscard]] bool SaveToPngFile(const std::string& path) const;
    [[nodiscard]] bool SaveToJpegFile(const std::string& path, int quality) const; // quality clamped to 1..100

    // A packed block: DibHeader, masks or colour table, rows bottom-up.
    std::vector<std::uint8_t> ToDib() const;
    // From a packed block, length-checked; 1-, 4- and 8-bit blocks become
    // pf8bit, 16-bit ones pf15bit or pf16bit by their masks. False (bitmap
    // unchanged) for damaged or unsupported blocks.
    [[nodiscard]] bool FromDib(const std::uint8_t* data, std::size_t size);
    // The same with the header part (header, masks, colour table) and the
    // rows in separate buffers.
    [[nodiscard]] bool FromDib(const std::uint8_t* info, std::size_t infoSize, const std::uint8_t* bits, std::size_t bitsSize);

    // Transparent drawing: Draw and StretchDraw skip pixels of TransparentColor.
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool on) { m_transparent = on; }
    TTransparentMode TransparentMode() const { return m_transparentMode; }
    void SetTransparentMode(TTransparentMode mode) { m_transparentMode = mode; }
    // tmAuto: the colour of the bottom-left pixel; tmFixed: the colour set.
    TColor TransparentColor() const;
    void SetTransparentColor(TColor color); // also switches to tmFixed

    // Owned by the bitmap; valid while the bitmap lives.
    TCanvas& Canvas();

    // The pixels as Qt holds them (read-only; for showing the bitmap).
    const QImage& Image() const { return m_image; }
    // Takes an image, choosing the pixel format as LoadFromFile does.
    void AssignImage(const QImage& image);

private:
    friend class TCanvas;
    [[nodiscard]] bool SetFromImage(QImage image, TPixelFormat format);

    QImage m_image;
    TPixelFormat m_format = TPixelFormat::pf24bit;
    bool m_transparent = false;
    TTransparentMode m_transparentMode = TTransparentMode::tmAuto;
    TColor m_transparentColor = clBlack;
    std::unique_ptr<TCanvas> m_canvas;
};

// A picture that holds a bitmap or nothing; images of any readable format
// are held as bitmaps.
class TPicture {
public:
    [[nodiscard]] bool LoadFromFile(const std::string& path); // false leaves it empty
    void Assign(const TBitmap& bitmap) { m_bitmap = bitmap; m_hasGraphic = !bitmap.Empty(); }
    void Assign(const TPicture& other) { *this = other; }
    void Clear();
    bool Empty() const { return !m_hasGraphic || m_bitmap.Empty(); }
    int Width() const { return Empty() ? 0 : m_bitmap.Width(); }
    int Height() const { return Empty() ? 0 : m_bitmap.Height(); }
    // The picture's bitmap (an empty one when there is no graphic).
    TBitmap& Bitmap() { m_hasGraphic = true; return m_bitmap; }
    const TBitmap& Bitmap() const { return m_bitmap; }

private:
    TBitmap m_bitmap;
    bool m_hasGraphic = false;
};

// Draws on a bitmap. Coordinates are pixels from the top-left; shapes are not
// anti-aliased, so their pixels are exact. Pen.Mode applies to the outline and
// the fill of shapes and lines; Draw and StretchDraw always copy.
class TCanvas {
public:
    explicit TCanvas(TBitmap& target) : m_target(&target) {}

    TPen Pen;
    TBrush Brush;
    TFont Font;

    void FillRect(const TRect& rect); // Brush only (nothing with bsClear), never Pen.Mode
    void Rectangle(int left, int top, int right, int bottom);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    void Ellipse(int left, int top, int right, int bottom);
    void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
    void Polygon(const std::vector<TPoint>& points);
    void MoveTo(int x, int y) { m_penPos = {x, y}; }
    void LineTo(int x, int y); // the end point itself is not drawn
    TPoint PenPos() const { return m_penPos; }

    // Text in Font, its top-left cell corner at (x, y); with a solid brush the
    // text cell is filled with Brush.Color first.
    void TextOut(int x, int y, const std::string& text);
    int TextWidth(const std::string& text) const;
    int TextHeight(const std::string& text) const;

    void Draw(int x, int y, const TBitmap& source);
    void StretchDraw(const TRect& dest, const TBitmap& source); // nearest pixel
    void CopyRect(const TRect& dest, const TBitmap& source, const TRect& sourceRect);

    TColor Pixel(int x, int y) const { return m_target->GetPixel(x, y); }
    void SetPixel(int x, int y, TColor color) { m_target->SetPixel(x, y, color); }

private:
    friend class TBitmap;
    template <class Paint>
    void Render(TPenMode mode, bool textAntialias, Paint&& paint);
    void SetupPainter(class QPainter& painter) const;

    TBitmap* m_target;
    TPoint m_penPos;
};

} // namespace plat
