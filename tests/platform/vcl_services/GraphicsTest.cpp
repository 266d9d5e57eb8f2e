/*
 * Checks how TBitmap stores pixels in five formats, how it exchanges them as BMP, PNG, JPEG and
 * in-memory DIB blocks, and how its canvas draws on them. Most format tests build the same small
 * picture, write it, and read it back both through TBitmap and through ffmpeg or python, so a
 * mistake shared by the writer and the reader still shows. Hand-made blocks and cut files then
 * probe what loading must refuse, and the canvas tests draw shapes and read single pixels at their
 * edges. Colours are written 0xBBGGRR, with red in the lowest byte. The outside programs must be
 * installed for the file tests to pass.
 */
#include "platform/vcl/Graphics.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

namespace {

using plat::TBitmap;
using plat::TColor;
using plat::TPixelFormat;

// One row per pixel format, shared by the parameterised tests and by the canvas tests that loop
// over all formats.
struct FormatCase {
    TPixelFormat format;
    // Bits per pixel as stored, which is 16 for the 15-bit format too.
    int bits;
    const char* ffmpegPixFmt; // what ffprobe calls the BMP we write
    int tolerance;            // per channel, after the format's quantisation
};

std::ostream& operator<<(std::ostream& os, const FormatCase& c)
{
    return os << c.ffmpegPixFmt;
}

// The tolerance of 8 is one step of a 5-bit channel. Grey 0x80 is stored as 16, and a reader may
// expand that to 128 or 132 depending on its method.
const FormatCase kFormats[] = {
    {TPixelFormat::pf8bit, 8, "pal8", 0},
    {TPixelFormat::pf15bit, 16, "rgb555le", 8},
    {TPixelFormat::pf16bit, 16, "rgb565le", 8},
    {TPixelFormat::pf24bit, 24, "bgr24", 0},
    {TPixelFormat::pf32bit, 32, "bgra", 0}, // the fourth byte is 0xFF, so readers that take it as alpha see opaque pixels
};

// A small picture whose colours every format holds (pf8bit gets them as its palette).
const TColor kColors[] = {0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x808080, 0x00FFFF};

// Colours run diagonally by (x + 2 * y) % 7. In a row of seven each colour occurs once, and each
// row starts two colours further on, so flipped, shifted or swapped rows change the picture.
TBitmap MakeFixture(TPixelFormat format, int w = 7, int h = 5)
{
    TBitmap b(w, h, format);
    // The palette comes before the pixels, because an 8-bit pixel stores an index into it.
    if (format == TPixelFormat::pf8bit)
        b.SetPalette(std::vector<TColor>(std::begin(kColors), std::end(kColors)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, kColors[(x + 2 * y) % 7]);
    return b;
}

// Compares channel by channel, since a tolerance on the packed number would let a small blue
// change count as a huge one.
bool Near(TColor a, TColor b, int tol)
{
    return std::abs(int(plat::ColorR(a)) - int(plat::ColorR(b))) <= tol && std::abs(int(plat::ColorG(a)) - int(plat::ColorG(b))) <= tol &&
           std::abs(int(plat::ColorB(a)) - int(plat::ColorB(b))) <= tol;
}

// A failed assertion leaves only this helper, so the calling test carries on after a mismatch.
void ExpectSamePixels(const TBitmap& a, const TBitmap& b)
{
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            ASSERT_EQ(a.GetPixel(x, y), b.GetPixel(x, y)) << "at " << x << "," << y;
}

// Decodes a picture file to top-down RGB triplets with ffmpeg.
std::string DecodeRgb(const std::string& file)
{
    // Raw video has no header, so a good result is exactly width * height * 3 bytes. A failed run
    // gives a shorter string, which callers catch by checking the size first.
    return testsupport::RunProgram({"ffmpeg", "-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"}).out;
}

// The BMP header fields as python's struct module reads them.
std::map<std::string, long> BmpHeader(const std::string& file)
{
    // The file header takes 14 bytes and the info header the next 40, so channel masks, present
    // when the compression field is 3, start at byte 54. The < in each format string selects
    // little-endian fields without padding.
    const char* script = R"(
import struct, sys
d = open(sys.argv[1], 'rb').read()
magic, size, r1, r2, off = struct.unpack_from('<2sIHHI', d, 0)
hs, w, h, planes, bits, comp, simg, xp, yp, used, imp = struct.unpack_from('<IiiHHIIiiII', d, 14)
masks = struct.unpack_from('<III', d, 54) if comp == 3 else (0, 0, 0)
print('magic_ok', int(magic == b'BM'))
for k, v in [('filesize', size), ('realsize', len(d)), ('offbits', off), ('hsize', hs), ('width', w), ('height', h),
             ('planes', planes), ('bits', bits), ('comp', comp), ('sizeimage', simg), ('clrused', used),
             ('rmask', masks[0]), ('gmask', masks[1]), ('bmask', masks[2])]:
    print(k, v)
# first pixel bytes of the first row in the file (the bottom row of the picture)
print('firstbyte', d[off])
)";
    const auto r = testsupport::RunProgram({"python3", "-c", script, file});
    std::map<std::string, long> out;
    std::istringstream in(r.out);
    std::string k;
    long v;
    // Reads name and number pairs until the output ends. If the script fails, the map lacks
    // entries and at() throws in the test instead of yielding a silent zero.
    while (in >> k >> v)
        out[k] = v;
    return out;
}

class BitmapFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(BitmapFormat, ScanLinesAreTopDownRowsPaddedToFourBytes)
{
    const FormatCase& c = GetParam();
    // Mostly odd widths, so the narrower formats need padding bytes at the end of a row.
    for (int w : {1, 2, 3, 5, 7}) {
        TBitmap b(w, 4, c.format);
        ASSERT_EQ(b.PixelFormat(), c.format);
        // Rounds the bits of a row up to whole 32-bit words: 3 pixels of 24 bits are 72, (72 + 31)
        // / 32 is 3 words, so 12 bytes.
        const int stride = ((w * c.bits + 31) / 32) * 4;
        EXPECT_EQ(b.BytesPerLine(), stride);
        for (int y = 0; y + 1 < 4; ++y)
            EXPECT_EQ(b.ScanLine(y + 1) - b.ScanLine(y), stride);
        // Rows just outside the picture give a null pointer, not an address beyond the buffer.
        EXPECT_EQ(b.ScanLine(-1), nullptr);
        EXPECT_EQ(b.ScanLine(4), nullptr);
    }
    // A pure red pixel written through the pointer, as the format lays it out.
    TBitmap b(3, 2, c.format);
    if (c.format == TPixelFormat::pf8bit)
        b.SetPalette({0x000000, 0x0000FF});
    // Pixel 2 of the lower row starts at byte 2, 4, 6 or 8, depending on whether a pixel takes
    // one, two, three or four bytes.
    std::uint8_t* row = b.ScanLine(1);
    switch (c.format) {
    case TPixelFormat::pf8bit: row[2] = 1; break;
    // Red fills bits 10 to 14, which is 0x7C00, stored low byte first. With 5-6-5 bits in the next
    // case it is 0xF800.
    case TPixelFormat::pf15bit: row[4] = 0x00, row[5] = 0x7C; break;
    case TPixelFormat::pf16bit: row[4] = 0x00, row[5] = 0xF8; break;
    case TPixelFormat::pf24bit: row[6] = 0, row[7] = 0, row[8] = 0xFF; break;
    // The fourth byte is written as 0, and GetPixel must still return plain red, so that byte has
    // no part in the colour.
    case TPixelFormat::pf32bit: row[8] = 0, row[9] = 0, row[10] = 0xFF, row[11] = 0; break;
    }
    EXPECT_EQ(b.GetPixel(2, 1), 0x0000FF);
    // The pixel above and the one to the left must stay black, which catches a wrong row or a
    // wrong offset.
    EXPECT_EQ(b.GetPixel(2, 0), 0x000000);
    EXPECT_EQ(b.GetPixel(1, 1), 0x000000);

    // And back: SetPixel of blue lands in the first pixel's bytes.
    b.SetPixel(0, 0, 0xFF0000);
    const std::uint8_t* r0 = b.ScanLine(0);
    switch (c.format) {
    // The palette holds just black and red, so the pixel is expected to settle on black.
    case TPixelFormat::pf8bit: EXPECT_EQ(b.Palette()[r0[0]], 0x000000); break; // no blue in that palette
    case TPixelFormat::pf15bit:
    // Blue takes the lowest five bits in both 16-bit layouts, so one check serves the two.
    case TPixelFormat::pf16bit: EXPECT_EQ(r0[0] | r0[1] << 8, 0x001F); break;
    case TPixelFormat::pf24bit:
    // Bytes lie in the order blue, green, red, so a blue pixel begins with 0xFF.
    case TPixelFormat::pf32bit: EXPECT_EQ(r0[0] << 16 | r0[1] << 8 | r0[2], 0xFF0000); break;
    }
}

TEST_P(BitmapFormat, BmpFilesRoundTripAndReadBackFromOutside)
{
    const FormatCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.file("shot.bmp");
    const TBitmap b = MakeFixture(c.format);
    ASSERT_TRUE(b.SaveToFile(path));

    const auto h = BmpHeader(path);
    ASSERT_EQ(h.at("magic_ok"), 1);
    EXPECT_EQ(h.at("filesize"), h.at("realsize"));
    EXPECT_EQ(h.at("hsize"), 40);
    EXPECT_EQ(h.at("width"), 7);
    EXPECT_EQ(h.at("height"), 5); // bottom-up
    EXPECT_EQ(h.at("planes"), 1);
    EXPECT_EQ(h.at("bits"), c.bits);
    // For 7 pixels this gives 8, 16, 24 and 28 bytes at 8, 16, 24 and 32 bits.
    const long stride = ((7 * c.bits + 31) / 32) * 4;
    EXPECT_EQ(h.at("sizeimage"), stride * 5);
    // The pixels must be the last thing in the file, with nothing after them.
    EXPECT_EQ(h.at("offbits") + h.at("sizeimage"), h.at("realsize"));
    // An uncompressed 16-bit BMP is read as 5-5-5, so the 5-6-5 format has to declare its masks.
    // These three add 12 bytes in front of the pixels.
    if (c.format == TPixelFormat::pf16bit) {
        EXPECT_EQ(h.at("comp"), 3);
        EXPECT_EQ(h.at("offbits"), 14 + 40 + 12);
        EXPECT_EQ(h.at("rmask"), 0xF800);
        EXPECT_EQ(h.at("gmask"), 0x07E0);
        EXPECT_EQ(h.at("bmask"), 0x001F);
    } else if (c.format == TPixelFormat::pf8bit) {
        EXPECT_EQ(h.at("comp"), 0);
        // The palette is written with its 7 real entries of 4 bytes, not padded to 256, which puts
        // the pixels at byte 82.
        EXPECT_EQ(h.at("clrused"), 7);
        EXPECT_EQ(h.at("offbits"), 14 + 40 + 7 * 4);
        EXPECT_EQ(h.at("firstbyte"), 1); // bottom row, x 0: colour (0 + 2 * 4) % 7 = 1
    } else {
        EXPECT_EQ(h.at("comp"), 0);
        EXPECT_EQ(h.at("offbits"), 14 + 40);
    }

    EXPECT_EQ(testsupport::FfprobeEntry(path, "v:0", "stream=pix_fmt"), c.ffmpegPixFmt);
    const std::string rgb = DecodeRgb(path);
    // Must hold before the loop below indexes the buffer: 7 * 5 * 3 is 105 bytes.
    ASSERT_EQ(rgb.size(), 7u * 5u * 3u);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(rgb.data()) + (y * 7 + x) * 3;
            EXPECT_TRUE(Near(plat::RGBColor(p[0], p[1], p[2]), kColors[(x + 2 * y) % 7], c.tolerance)) << x << "," << y;
        }

    TBitmap back;
    ASSERT_TRUE(back.LoadFromFile(path));
    EXPECT_EQ(back.PixelFormat(), c.format);
    // No tolerance here: both sides hold values already reduced to the format, so they must agree
    // exactly.
    ExpectSamePixels(back, b);
    if (c.format == TPixelFormat::pf8bit) {
        EXPECT_EQ(back.Palette(), b.Palette());
    }
}

// PNG files come in two kinds, palette for 8-bit bitmaps and 24-bit RGB for the rest. The 15, 16
// and 32-bit formats therefore return as pf24bit, with the colours GetPixel reported before
// saving.
TEST_P(BitmapFormat, PngFilesReadBackFromOutside)
{
    const FormatCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.file("shot.png");
    const TBitmap b = MakeFixture(c.format);
    ASSERT_TRUE(b.SaveToPngFile(path));
    EXPECT_EQ(testsupport::FfprobeEntry(path, "v:0", "stream=codec_name"), "png");
    EXPECT_EQ(testsupport::FfprobeEntry(path, "v:0", "stream=pix_fmt"), c.format == TPixelFormat::pf8bit ? "pal8" : "rgb24");
    const std::string rgb = DecodeRgb(path);
    ASSERT_EQ(rgb.size(), 7u * 5u * 3u);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(rgb.data()) + (y * 7 + x) * 3;
            EXPECT_EQ(plat::RGBColor(p[0], p[1], p[2]), b.GetPixel(x, y)) << x << "," << y;
        }
    TBitmap back;
    ASSERT_TRUE(back.LoadFromFile(path));
    EXPECT_EQ(back.PixelFormat(), c.format == TPixelFormat::pf8bit ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
    ExpectSamePixels(back, b);
}

TEST_P(BitmapFormat, DibBlocksAreBottomUpAndRoundTrip)
{
    const FormatCase& c = GetParam();
    const TBitmap b = MakeFixture(c.format);
    const std::vector<std::uint8_t> dib = b.ToDib();
    const auto h = plat::DibHeader::Read(dib.data(), dib.size());
    ASSERT_TRUE(h);
    EXPECT_EQ(h->biSize, 40u);
    EXPECT_EQ(h->biWidth, 7);
    EXPECT_EQ(h->biHeight, 5);
    EXPECT_EQ(h->biBitCount, c.bits);
    const std::size_t stride = std::size_t(plat::DibRowBytes(7, unsigned(c.bits)));
    EXPECT_EQ(h->biSizeImage, stride * 5);
    // The pixels end the block, so their start is found from the back. This works whatever palette
    // or masks stand between header and pixels.
    const std::size_t bitsAt = dib.size() - h->biSizeImage;
    // The block's first row is the picture's bottom row.
    EXPECT_EQ(std::memcmp(dib.data() + bitsAt, b.ScanLine(4), std::size_t(7 * c.bits / 8)), 0);
    // Row padding is zero, so blocks of equal pictures are equal.
    for (int r = 0; r < 5; ++r)
        for (std::size_t i = std::size_t(7 * c.bits / 8); i < stride; ++i)
            EXPECT_EQ(dib[bitsAt + std::size_t(r) * stride + i], 0);

    // FromDib takes a block in one piece, or header and pixels from two separate buffers, and both
    // ways must give the same picture.
    TBitmap packed, split;
    ASSERT_TRUE(packed.FromDib(dib.data(), dib.size()));
    ASSERT_TRUE(split.FromDib(dib.data(), bitsAt, dib.data() + bitsAt, h->biSizeImage));
    EXPECT_EQ(packed.PixelFormat(), c.format);
    ExpectSamePixels(packed, b);
    ExpectSamePixels(split, b);
    EXPECT_EQ(packed.ToDib(), dib);
}

// Cuts a valid block at each length from empty to one byte short, so the cut falls in the header,
// the palette or masks, and the pixels in turn.
TEST_P(BitmapFormat, DamagedBlocksAreRefusedAtEveryLength)
{
    const TBitmap b = MakeFixture(GetParam().format);
    const std::vector<std::uint8_t> dib = b.ToDib();
    for (std::size_t n = 0; n < dib.size(); ++n) {
        // An exact-size copy, so the sanitizer build sees any read past the end.
        std::vector<std::uint8_t> cut(dib.begin(), dib.begin() + std::ptrdiff_t(n));
        // A bitmap with a size of its own shows whether a refused block touched it. LoadFromFile
        // differs: after a failure it leaves the bitmap empty.
        TBitmap out(2, 2);
        EXPECT_FALSE(out.FromDib(cut.data(), cut.size())) << n;
        EXPECT_EQ(out.Width(), 2) << "a refused block leaves the bitmap alone";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, BitmapFormat, ::testing::ValuesIn(kFormats));

// Builds a 40-byte header followed by tail zero bytes, which stand for palette and pixels
// together. Nothing checks that the numbers fit each other, so a test can describe an impossible
// block.
std::vector<std::uint8_t> Block(int w, int h, int bits, std::uint32_t comp, std::uint32_t used, std::size_t tail)
{
    plat::DibHeader hd;
    hd.biWidth = w;
    hd.biHeight = h;
    hd.biBitCount = std::uint16_t(bits);
    hd.biCompression = comp;
    hd.biClrUsed = used;
    std::vector<std::uint8_t> out(40 + tail, 0);
    hd.Write(out.data());
    return out;
}

TEST(DibBlocks, RefuseWhatTheyCannotHoldAndReadTheOthers)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> block;
        bool ok;
    };
    // The tail sizes decide several cases. A 24-bit row of one pixel pads to 4 bytes, so 4 pass
    // and 3 fail. An 8-bit block with a colour count of 0 means 256 entries, 1024 bytes, which 100
    // cannot hold. Two colours take 8 bytes, plus one padded row of 4. Four bits can address 16
    // colours, so 17 are refused.
    const std::vector<Case> cases = {
        {"zero_width", Block(0, 1, 24, 0, 0, 64), false},
        {"negative_width", Block(-4, 1, 24, 0, 0, 64), false},
        {"zero_height", Block(1, 0, 24, 0, 0, 64), false},
        {"huge_width", Block(1 << 30, 1, 24, 0, 0, 64), false},
        {"huge_height_small_data", Block(4, 30000, 24, 0, 0, 64), false},
        {"odd_bit_count", Block(1, 1, 12, 0, 0, 64), false},
        {"rle8", Block(1, 1, 8, 1, 0, 2048), false},
        {"palette_larger_than_bits", Block(1, 1, 4, 0, 17, 2048), false},
        {"palette_past_the_end", Block(1, 1, 8, 0, 0, 100), false},
        {"bitfields_24", Block(1, 1, 24, 3, 0, 64), false},
        {"top_down_24", Block(1, -2, 24, 0, 0, 8), true},
        {"one_by_one_24", Block(1, 1, 24, 0, 0, 4), true},
        {"one_by_one_24_short", Block(1, 1, 24, 0, 0, 3), false},
        {"eight_bit_two_colours", Block(3, 1, 8, 0, 2, 8 + 4), true},
    };
    for (const Case& c : cases) {
        TBitmap b;
        EXPECT_EQ(b.FromDib(c.block.data(), c.block.size()), c.ok) << c.name;
    }
}

TEST(DibBlocks, TopDownAndLowDepthBlocksLandRightSideUp)
{
    // 2 x 2, 24-bit, top-down: red on the top row, blue on the bottom.
    std::vector<std::uint8_t> top = Block(2, -2, 24, 0, 0, 16);
    // Two pixels take 6 bytes and are padded to 8, so the second row starts at byte 8. The
    // negative height in the header marks the first row as the top one.
    const std::uint8_t rows[16] = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};
    std::memcpy(top.data() + 40, rows, 16);
    TBitmap b;
    ASSERT_TRUE(b.FromDib(top.data(), top.size()));
    EXPECT_EQ(b.GetPixel(1, 0), 0x0000FF);
    EXPECT_EQ(b.GetPixel(0, 1), 0xFF0000);

    // 1-bit, bottom-up, 10 x 2 with a black/white palette.
    std::vector<std::uint8_t> mono = Block(10, 2, 1, 0, 0, 8 + 8);
    // A 1-bit block with a colour count of 0 has two palette entries of 4 bytes, so its pixels
    // start at byte 48. Ten bits pad to 4 bytes, which puts the next row at byte 52.
    const std::uint8_t table[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    std::memcpy(mono.data() + 40, table, 8);
    // The highest bit is the leftmost pixel: 0x80 in the first byte is x 0, and 0x40 in the second
    // is x 9.
    mono[48] = 0x80, mono[49] = 0x40; // bottom row: x 0 and x 9 white
    mono[52] = 0x7F, mono[53] = 0xC0; // top row: x 1..9 white
    ASSERT_TRUE(b.FromDib(mono.data(), mono.size()));
    // Depths below 8 bits have no format of their own and are widened to one index per byte.
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(b.GetPixel(0, 1), 0xFFFFFF);
    EXPECT_EQ(b.GetPixel(9, 1), 0xFFFFFF);
    EXPECT_EQ(b.GetPixel(5, 1), 0x000000);
    EXPECT_EQ(b.GetPixel(0, 0), 0x000000);
    EXPECT_EQ(b.GetPixel(1, 0), 0xFFFFFF);
    EXPECT_EQ(b.GetPixel(9, 0), 0xFFFFFF);

    // 4-bit: high nibble first.
    std::vector<std::uint8_t> nib = Block(3, 1, 4, 0, 3, 12 + 4);
    // Entries are stored blue, green, red, unused, so these are black, green and blue. Three of
    // them take 12 bytes, which puts the pixels at byte 52.
    const std::uint8_t t3[12] = {0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 0};
    std::memcpy(nib.data() + 40, t3, 12);
    // 0x12 holds index 1 and then index 2, so green comes first and blue second. The third pixel
    // takes the high half of the next byte, index 0.
    nib[52] = 0x12, nib[53] = 0x00;
    ASSERT_TRUE(b.FromDib(nib.data(), nib.size()));
    EXPECT_EQ(b.GetPixel(0, 0), 0x00FF00);
    EXPECT_EQ(b.GetPixel(1, 0), 0xFF0000);
    EXPECT_EQ(b.GetPixel(2, 0), 0x000000);
}

TEST(BitmapFiles, DamagedOrForeignFilesLoadOrFailCleanly)
{
    testsupport::TempDir dir;
    const TBitmap good = MakeFixture(TPixelFormat::pf24bit);
    const std::string path = dir.file("a.bmp");
    ASSERT_TRUE(good.SaveToFile(path));
    const std::string bytes = testsupport::ReadFileBytes(path);
    // The cuts leave nothing, the two magic letters, the file header alone, one byte less than
    // both headers, a few pixel bytes, and all but the last byte.
    for (std::size_t n : {std::size_t(0), std::size_t(2), std::size_t(14), std::size_t(53), std::size_t(60), bytes.size() - 1}) {
        testsupport::WriteFileBytes(dir.file("cut.bmp"), bytes.substr(0, n));
        TBitmap b(3, 3);
        EXPECT_FALSE(b.LoadFromFile(dir.file("cut.bmp"))) << n;
        EXPECT_TRUE(b.Empty());
    }
    // A fixed seed gives the same noise in every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string noise(4096, '\0');
    for (char& ch : noise)
        ch = char(rng());
    // With the right magic the noise is not turned away at the first check, and its random header
    // fields reach the parser.
    noise[0] = 'B', noise[1] = 'M';
    testsupport::WriteFileBytes(dir.file("noise.bmp"), noise);
    TBitmap b;
    (void)b.LoadFromFile(dir.file("noise.bmp")); // either answer, no crash
    EXPECT_FALSE(b.LoadFromFile(dir.file("missing.bmp")));
    // A folder is no picture file and must fail like a missing one.
    EXPECT_FALSE(b.LoadFromFile(dir.str()));

    // A BMP variant of another writer (ffmpeg's) still loads, through Qt.
    const std::string png = dir.file("src.png");
    ASSERT_TRUE(good.SaveToPngFile(png));
    const std::string other = dir.file("other.bmp");
    testsupport::RunProgram({"ffmpeg", "-v", "error", "-y", "-i", png, "-pix_fmt", "rgb24", other});
    ASSERT_TRUE(b.LoadFromFile(other));
    ExpectSamePixels(b, good);
}

TEST(BitmapFiles, JpegIsWrittenWithTheQualityClamped)
{
    testsupport::TempDir dir;
    TBitmap b(64, 32, TPixelFormat::pf24bit);
    b.Canvas().Brush.Color = 0x3060C0;
    b.Canvas().FillRect({0, 0, 64, 32});
    // 300 lies beyond the usual top quality of 100 and must still save. The size comparison below
    // shows that it was not treated as a low quality.
    for (int q : {0, 50, 300}) {
        const std::string path = dir.file("shot" + std::to_string(q) + ".jpg");
        ASSERT_TRUE(b.SaveToJpegFile(path, q));
        EXPECT_EQ(testsupport::FfprobeEntry(path, "v:0", "stream=codec_name"), "mjpeg");
        EXPECT_EQ(testsupport::FfprobeEntry(path, "v:0", "stream=width"), "64");
    }
    EXPECT_LT(testsupport::ReadFileBytes(dir.file("shot0.jpg")).size(), testsupport::ReadFileBytes(dir.file("shot300.jpg")).size());
    TBitmap back;
    ASSERT_TRUE(back.LoadFromFile(dir.file("shot300.jpg")));
    // JPEG is lossy even for a flat colour, so a small difference per channel is allowed.
    EXPECT_TRUE(Near(back.GetPixel(10, 10), 0x3060C0, 6));
}

TEST(BitmapFiles, SavingReplacesTheFileAndFailsLoudly)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("x.bmp");
    testsupport::WriteFileBytes(path, "old contents");
    ASSERT_TRUE(MakeFixture(TPixelFormat::pf24bit).SaveToFile(path));
    EXPECT_EQ(testsupport::ReadFileBytes(path).substr(0, 2), "BM");
    // The missing folders are not created; the save reports failure instead.
    EXPECT_FALSE(MakeFixture(TPixelFormat::pf24bit).SaveToFile(dir.file("no/such/folder/x.bmp")));
    // An empty bitmap has no pixels to write, so it is refused and leaves no file behind, as the
    // count below confirms.
    EXPECT_FALSE(TBitmap().SaveToFile(dir.file("empty.bmp")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file is left";
}

TEST(BitmapFormats, ConversionsKeepColoursTheTargetHolds)
{
    TBitmap b = MakeFixture(TPixelFormat::pf24bit);
    TBitmap to8 = b;
    to8.SetPixelFormat(TPixelFormat::pf8bit);
    EXPECT_LE(to8.Palette().size(), 256u);
    ExpectSamePixels(to8, b); // seven colours fit a palette exactly

    TBitmap to16 = b;
    to16.SetPixelFormat(TPixelFormat::pf16bit);
    // The low bits are dropped: 0x84 >> 3 is 16 and 0x82 >> 2 is 32, which packs to 0x8410.
    to16.SetPixel(0, 0, plat::RGBColor(0x84, 0x82, 0x84));
    EXPECT_EQ(to16.ScanLine(0)[0] | to16.ScanLine(0)[1] << 8, (0x84 >> 3) << 11 | (0x82 >> 2) << 5 | (0x84 >> 3));
    to16.SetPixelFormat(TPixelFormat::pf24bit);
    // Pixel (1, 0) is white, so full 5 and 6-bit channels have to expand back to 0xFF, not to 0xF8
    // or 0xFC.
    EXPECT_EQ(to16.GetPixel(1, 0), b.GetPixel(1, 0));

    TBitmap grown = b;
    // Growing keeps old pixels at their coordinates and makes the new area black. A negative size
    // fails and also empties the bitmap.
    ASSERT_TRUE(grown.SetSize(9, 6));
    EXPECT_EQ(grown.GetPixel(6, 4), b.GetPixel(6, 4));
    EXPECT_EQ(grown.GetPixel(8, 5), 0x000000);
    EXPECT_FALSE(grown.SetSize(-1, 3));
    EXPECT_TRUE(grown.Empty());
}

TEST(BitmapTransparency, AutoModeTakesTheBottomLeftPixel)
{
    TBitmap b = MakeFixture(TPixelFormat::pf24bit);
    EXPECT_EQ(b.TransparentMode(), plat::TTransparentMode::tmAuto);
    // In the fixture this is the pixel at (0, 4), which is white. Setting a colour by hand below
    // switches the mode to fixed, so the pixels no longer decide.
    EXPECT_EQ(b.TransparentColor(), b.GetPixel(0, b.Height() - 1));
    b.SetTransparentColor(0x123456);
    EXPECT_EQ(b.TransparentMode(), plat::TTransparentMode::tmFixed);
    EXPECT_EQ(b.TransparentColor(), 0x123456);
}

TEST(Pictures, HoldABitmapOrNothing)
{
    testsupport::TempDir dir;
    plat::TPicture pic;
    EXPECT_TRUE(pic.Empty());
    EXPECT_FALSE(pic.LoadFromFile(dir.file("none.bmp")));
    EXPECT_TRUE(pic.Empty());
    ASSERT_TRUE(MakeFixture(TPixelFormat::pf24bit).SaveToFile(dir.file("logo.bmp")));
    ASSERT_TRUE(pic.LoadFromFile(dir.file("logo.bmp")));
    EXPECT_EQ(pic.Width(), 7);
    EXPECT_EQ(pic.Height(), 5);
    // The copy must hold its own picture, since the original is cleared before the copy is
    // checked.
    plat::TPicture copy;
    copy.Assign(pic);
    pic.Clear();
    EXPECT_TRUE(pic.Empty());
    EXPECT_EQ(copy.Width(), 7);
}

// ---- canvas -------------------------------------------------------------------

TBitmap Filled(TPixelFormat f, int w, int h, TColor c)
{
    TBitmap b(w, h, f);
    b.Canvas().Brush.Color = c;
    b.Canvas().FillRect({0, 0, w, h});
    return b;
}

TEST(Canvas, FillRectAndRectangleCoverRightAndBottomExclusive)
{
    TBitmap b = Filled(TPixelFormat::pf24bit, 12, 12, 0xFFFFFF);
    auto& c = b.Canvas();
    c.Brush.Color = 0x0000FF;
    // Covers x 2 to 4 and y 3 to 6; column 5 and row 7 are the first ones left alone.
    c.FillRect({2, 3, 5, 7});
    EXPECT_EQ(b.GetPixel(2, 3), 0x0000FF);
    EXPECT_EQ(b.GetPixel(4, 6), 0x0000FF);
    EXPECT_EQ(b.GetPixel(5, 6), 0xFFFFFF);
    EXPECT_EQ(b.GetPixel(4, 7), 0xFFFFFF);

    c.Pen.Color = 0x000000;
    c.Brush.Color = 0x00FF00;
    // The outline lies inside the same half-open area, so its far corner is (11, 4), and row 5
    // keeps the background.
    c.Rectangle(6, 0, 12, 5);
    EXPECT_EQ(b.GetPixel(6, 0), 0x000000);
    EXPECT_EQ(b.GetPixel(11, 4), 0x000000);
    EXPECT_EQ(b.GetPixel(8, 2), 0x00FF00);
    EXPECT_EQ(b.GetPixel(8, 5), 0xFFFFFF);

    c.Brush.Style = plat::TBrushStyle::bsClear;
    c.Rectangle(0, 8, 4, 12);
    EXPECT_EQ(b.GetPixel(1, 9), 0xFFFFFF) << "a clear brush leaves the inside";
    EXPECT_EQ(b.GetPixel(0, 8), 0x000000);
}

TEST(Canvas, MaskPenKeepsOnlyTheSharedBitsOnEveryFormat)
{
    for (const FormatCase& f : kFormats) {
        TBitmap b = Filled(f.format, 20, 20, 0x00FFFF); // yellow
        // A new palette changes what the stored indices mean, so the area is filled again after
        // this. The indices of yellow and green are 1 and 2, whose AND is 0, black: the green
        // expected below needs the colours combined, not the indices.
        if (f.format == TPixelFormat::pf8bit)
            b.SetPalette({0x000000, 0x00FFFF, 0x00FF00, 0xFFFFFF, 0x0000FF});
        auto& c = b.Canvas();
        c.Brush.Color = 0x00FFFF;
        c.FillRect({0, 0, 20, 20});
        c.Pen.Mode = plat::TPenMode::pmMask;
        c.Pen.Color = 0x00FF00;
        c.Brush.Color = 0x00FF00;
        c.Ellipse(2, 2, 18, 18);
        EXPECT_EQ(b.GetPixel(10, 10), 0x00FF00) << f.ffmpegPixFmt; // yellow AND green
        EXPECT_EQ(b.GetPixel(0, 0), 0x00FFFF) << f.ffmpegPixFmt;
        EXPECT_EQ(b.GetPixel(19, 10), 0x00FFFF) << f.ffmpegPixFmt;

        // Copy mode replaces what is there. The point (6, 6) lies inside the ellipse but beyond
        // the triangle's slanted edge, so it keeps the masked green.
        c.Pen.Mode = plat::TPenMode::pmCopy;
        c.Pen.Color = 0x0000FF;
        c.Brush.Color = 0x0000FF;
        c.Polygon({{0, 0}, {6, 0}, {0, 6}});
        EXPECT_EQ(b.GetPixel(1, 1), 0x0000FF) << f.ffmpegPixFmt;
        EXPECT_EQ(b.GetPixel(6, 6), 0x00FF00) << f.ffmpegPixFmt;
        EXPECT_EQ(b.GetPixel(19, 0), 0x00FFFF) << f.ffmpegPixFmt;
    }
}

TEST(Canvas, LineToLeavesItsEndPoint)
{
    TBitmap b = Filled(TPixelFormat::pf24bit, 10, 3, 0xFFFFFF);
    auto& c = b.Canvas();
    c.MoveTo(1, 1);
    // Draws x 1 to 5 and moves the pen to 6, so a following line starts on the pixel this one left
    // out.
    c.LineTo(6, 1);
    EXPECT_EQ(b.GetPixel(1, 1), 0x000000);
    EXPECT_EQ(b.GetPixel(5, 1), 0x000000);
    EXPECT_EQ(b.GetPixel(6, 1), 0xFFFFFF);
    EXPECT_EQ(c.PenPos().X, 6);
}

TEST(Canvas, TextIsMeasuredAndDrawnInTheFontColour)
{
    TBitmap b = Filled(TPixelFormat::pf24bit, 200, 40, 0xFFFFFF);
    auto& c = b.Canvas();
    c.Font.Size = 12;
    c.Font.Color = 0x0000FF;
    const int w1 = c.TextWidth("W"), w3 = c.TextWidth("WWW");
    EXPECT_GT(w1, 0);
    // One pixel less is accepted, because widths are rounded to whole pixels.
    EXPECT_GE(w3, 3 * w1 - 1);
    EXPECT_GE(c.TextHeight("W"), c.Font.PixelHeight());
    c.Font.Style = plat::TFont::Bold;
    EXPECT_GT(c.TextWidth("WWWWWWWW"), c.TextWidth("W") * 7);

    c.Brush.Style = plat::TBrushStyle::bsClear;
    // With a clear brush only the glyphs are drawn. The count takes pure red pixels alone, so
    // softened glyph edges do not matter.
    c.TextOut(5, 5, "Orvanta");
    int red = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            red += b.GetPixel(x, y) == 0x0000FF;
    EXPECT_GT(red, 10);
    EXPECT_EQ(b.GetPixel(4, 5), 0xFFFFFF);

    c.Brush.Style = plat::TBrushStyle::bsSolid;
    c.Brush.Color = 0x00FF00;
    c.TextOut(100, 5, "i");
    EXPECT_EQ(b.GetPixel(100, 5), 0x00FF00) << "a solid brush fills the text cell";
    // The filled cell is as wide as TextWidth says, so the first column after it still shows the
    // background.
    EXPECT_EQ(b.GetPixel(100 + c.TextWidth("i"), 5), 0xFFFFFF);
}

TEST(Canvas, DrawSkipsTheTransparentColour)
{
    // Source: a blue frame (bottom-left pixel blue) around a red centre.
    TBitmap src = Filled(TPixelFormat::pf24bit, 4, 4, 0xFF0000);
    src.SetPixel(1, 1, 0x0000FF);
    src.SetPixel(2, 2, 0x0000FF);
    for (const FormatCase& f : kFormats) {
        TBitmap dst = Filled(f.format, 8, 8, 0x00FF00);
        if (f.format == TPixelFormat::pf8bit) {
            // The palette holds the three colours in use, so the 8-bit target can be compared
            // exactly. The refill puts its pixels back on green.
            dst.SetPalette({0x00FF00, 0x0000FF, 0xFF0000});
            dst.Canvas().Brush.Color = 0x00FF00;
            dst.Canvas().FillRect({0, 0, 8, 8});
        }
        // The opaque copy goes to the lower right quarter and the transparent one to the upper
        // left, so neither can hide a fault of the other.
        src.SetTransparent(false);
        dst.Canvas().Draw(4, 4, src);
        EXPECT_EQ(dst.GetPixel(4, 4), 0xFF0000) << f.ffmpegPixFmt;
        EXPECT_EQ(dst.GetPixel(5, 5), 0x0000FF) << f.ffmpegPixFmt;

        src.SetTransparent(true);
        dst.Canvas().Draw(0, 0, src);
        EXPECT_EQ(dst.GetPixel(0, 0), 0x00FF00) << f.ffmpegPixFmt;
        EXPECT_EQ(dst.GetPixel(1, 1), 0x0000FF) << f.ffmpegPixFmt;
        EXPECT_EQ(dst.GetPixel(2, 2), 0x0000FF) << f.ffmpegPixFmt;
        EXPECT_EQ(dst.GetPixel(3, 3), 0x00FF00) << f.ffmpegPixFmt;
    }
}

TEST(Canvas, StretchDrawScalesByNearestPixel)
{
    // 200 x 100, left half red, right half blue, into 100 x 50.
    TBitmap src = Filled(TPixelFormat::pf24bit, 200, 100, 0x0000FF);
    src.Canvas().Brush.Color = 0xFF0000;
    src.Canvas().FillRect({100, 0, 200, 100});
    TBitmap dst(100, 50, TPixelFormat::pf24bit);
    // At half size, target column 49 reads source column 98 or 99, still red, and column 50 reads
    // 100 or 101, already blue. The border stays sharp between them.
    dst.Canvas().StretchDraw({0, 0, 100, 50}, src);
    EXPECT_EQ(dst.GetPixel(0, 0), 0x0000FF);
    EXPECT_EQ(dst.GetPixel(49, 49), 0x0000FF);
    EXPECT_EQ(dst.GetPixel(50, 0), 0xFF0000);
    EXPECT_EQ(dst.GetPixel(99, 49), 0xFF0000);
    std::set<TColor> seen;
    for (int x = 0; x < 100; ++x)
        seen.insert(dst.GetPixel(x, 25));
    EXPECT_EQ(seen.size(), 2u) << "no blended colours";
}

TEST(Canvas, CopyRectCopiesTheSourceRectangle)
{
    const TBitmap src = MakeFixture(TPixelFormat::pf24bit);
    TBitmap dst = Filled(TPixelFormat::pf32bit, 10, 10, 0xFFFFFF);
    // Both rectangles are 3 by 2, so nothing is scaled: target (7, 6) comes from source (4, 2),
    // and column 8 is outside.
    dst.Canvas().CopyRect({5, 5, 8, 7}, src, {2, 1, 5, 3});
    EXPECT_EQ(dst.GetPixel(5, 5), src.GetPixel(2, 1));
    EXPECT_EQ(dst.GetPixel(7, 6), src.GetPixel(4, 2));
    EXPECT_EQ(dst.GetPixel(8, 6), 0xFFFFFF);
}

TEST(Canvas, CopiedBitmapsGetTheirOwnCanvas)
{
    TBitmap a = Filled(TPixelFormat::pf24bit, 4, 4, 0xFFFFFF);
    // The source's canvas was already used by Filled. If the copy shared it, the black fill below
    // would land in the first bitmap.
    TBitmap b = a;
    b.Canvas().Brush.Color = 0x000000;
    b.Canvas().FillRect({0, 0, 4, 4});
    EXPECT_EQ(a.GetPixel(0, 0), 0xFFFFFF);
    EXPECT_EQ(b.GetPixel(0, 0), 0x000000);
}

} // namespace
