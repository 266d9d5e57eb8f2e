/*
 * Checks the pixel work of the capture effects and of the banded copy against results worked out
 * by hand. The effect tests build small bitmaps with Make, run one function and read single pixels
 * back, with y = 0 as the top row, although 24-bit rows lie in memory from the bottom up. The
 * functions report success as a bool, which is asserted before pixels are read. The band tests
 * share the global BandLines: one fills it through CalcBltBandLines, the other sets it directly,
 * so neither depends on which runs first.
 */
#include "capture/BandCopy.h"
#include "capture/GraphicEffects.h"
#include "platform/vcl/Graphics.h"

#include <gtest/gtest.h>

#include <vector>

using plat::RGBColor;
using plat::TBitmap;
using plat::TColor;
using plat::TPixelFormat;

namespace {

// A bitmap from rows of colours, top row first.
TBitmap Make(const std::vector<std::vector<TColor>>& rows, TPixelFormat format = TPixelFormat::pf24bit)
{
    // The first row sets the width, so there must be at least one row, and the others should be as
    // long.
    TBitmap b(int(rows[0].size()), int(rows.size()), format);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            b.SetPixel(int(x), int(y), rows[y][x]);
    return b;
}

TColor Grey(unsigned v) { return RGBColor(v, v, v); }
TColor Green(unsigned g) { return RGBColor(0, g, 0); }

// A channel is scaled between its mask's width and 0..255, rounding down. Reading 16 of 31 gives
// 16 * 255 / 31 = 131, and writing 128 into five bits gives 128 * 31 / 255 = 15. An eight-bit mask
// passes the value through unchanged.
TEST(MaskedChannel, SixteenBitRule)
{
    EXPECT_EQ(ReadMaskedChannel(0x7C00, 0x7C00), 255u);
    EXPECT_EQ(ReadMaskedChannel(0x001F, 0x001F), 255u);
    EXPECT_EQ(ReadMaskedChannel(16u << 5, 0x03E0), 131u);
    EXPECT_EQ(WriteMaskedChannel(255, 0x7C00), 0x7C00u);
    EXPECT_EQ(WriteMaskedChannel(128, 0x001F), 15u);
    EXPECT_EQ(WriteMaskedChannel(128, 0x03E0), 15u << 5);
    EXPECT_EQ(ReadMaskedChannel(0x00AB0000, 0xFF0000), 0xABu);
}

// Grey is the plain mean of the three channels: (30 + 60 + 90) / 3 = 60, and pure red gives 255 /
// 3 = 85. A weighted luminance would fail here.
TEST(MakeGrayBitmap, KeyColourTurnsWhiteTheRestGrey)
{
    const TColor blue = RGBColor(0, 0, 255);
    const TBitmap src = Make({{RGBColor(30, 60, 90), blue, RGBColor(255, 0, 0)},
                              {blue, RGBColor(10, 10, 10), blue}}); // bottom-left blue: the key
    TBitmap dst;
    // The destination starts at 1x1 because an empty one is refused; it must come out with the
    // size of the source.
    ASSERT_TRUE(dst.SetSize(1, 1));
    ASSERT_TRUE(MakeGrayBitmap(&dst, &src));
    EXPECT_EQ(dst.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(dst.GetPixel(0, 0), Grey(60));
    EXPECT_EQ(dst.GetPixel(1, 0), Grey(255));
    EXPECT_EQ(dst.GetPixel(2, 0), Grey(85));
    EXPECT_EQ(dst.GetPixel(0, 1), Grey(255));
    EXPECT_EQ(dst.GetPixel(1, 1), Grey(10));

    // In place, and a 16-bit source keys on its top-left pixel.
    TBitmap b16 = Make({{RGBColor(255, 0, 0), RGBColor(0, 255, 0)}, {RGBColor(255, 0, 0), RGBColor(0, 0, 255)}},
                       TPixelFormat::pf15bit);
    // Source and destination are one bitmap whose format changes from 15 to 24 bits, so the source
    // pixels have to be read before they are replaced.
    ASSERT_TRUE(MakeGrayBitmap(&b16, &b16));
    EXPECT_EQ(b16.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(b16.GetPixel(0, 0), Grey(255));
    EXPECT_EQ(b16.GetPixel(0, 1), Grey(255));
    EXPECT_EQ(b16.GetPixel(1, 0), Grey(85));

    // An empty bitmap on either side, or a null source, is reported as false.
    TBitmap empty;
    EXPECT_FALSE(MakeGrayBitmap(&empty, &src));
    EXPECT_FALSE(MakeGrayBitmap(&dst, &empty));
    EXPECT_FALSE(MakeGrayBitmap(&dst, nullptr));
}

// A pixel that differs from its neighbour by less than the threshold T is flat and turns white. A
// rise gives one and a half times the channel value, capped at 254 so that it stays apart from
// white: 102 becomes 153, 200 becomes 254. A fall gives half the value: 100 becomes 50. The three
// accuracies used fit T = (100 - accuracy) / 2 + 1, in whole numbers: 26, 1 and 50.
TEST(EmbossBitmap, ReliefAgainstTheNeighbour)
{
    struct Case {
        int32_t accuracy, direction, channel;
        std::vector<std::vector<TColor>> rows; // top first
        std::vector<unsigned> topRow;          // output of the top row
    } cases[] = {
        // West, T = 26: 200 by 100 rises, 100 by 200 falls, 100 by 110 stays flat, the last column flat.
        {50, 1, 1, {{Green(200), Green(100), Green(200), Green(100), Green(110)}, {0, 0, 0, 0, 0}},
         {254, 50, 254, 255, 255}},
        // Only the chosen channel counts.
        {50, 1, 0, {{Green(200), Green(100), Green(200), Green(100), Green(110)}, {0, 0, 0, 0, 0}},
         {255, 255, 255, 255, 255}},
        // North compares with the row below in the picture (the previous row in memory).
        {50, 0, 2, {{RGBColor(0, 0, 200), RGBColor(0, 0, 40)}, {RGBColor(0, 0, 100), RGBColor(0, 0, 100)}},
         {254, 20}},
        // North-west: the row below, one column right; the last column uses its own column.
        {50, 2, 0, {{RGBColor(200, 0, 0), RGBColor(100, 0, 0)}, {RGBColor(0, 0, 0), RGBColor(100, 0, 0)}},
         {254, 255}},
        // Accuracy 100: T = 1, a step of 2 counts.
        {100, 1, 0, {{RGBColor(102, 0, 0), RGBColor(100, 0, 0)}, {0, 0}}, {153, 255}},
        // Accuracy 1: T = 50, a step of 50 is flat, 51 is not.
        {1, 1, 0, {{RGBColor(150, 0, 0), RGBColor(100, 0, 0), RGBColor(49, 0, 0)}, {0, 0, 0}}, {255, 150, 255}},
    };
    for (const Case& c : cases) {
        const TBitmap src = Make(c.rows);
        TBitmap dst;
        ASSERT_TRUE(dst.SetSize(1, 1));
        ASSERT_TRUE(EmbossBitmap(&dst, &src, c.accuracy, c.direction, c.channel));
        ASSERT_EQ(dst.Width(), src.Width());
        for (size_t x = 0; x < c.topRow.size(); ++x)
            EXPECT_EQ(dst.GetPixel(int(x), 0), Grey(c.topRow[x])) << "case " << c.accuracy << "/" << c.direction << " x " << x;
        // The first pixel in memory (bottom-left) is always white.
        EXPECT_EQ(dst.GetPixel(0, dst.Height() - 1), Grey(255));
    }
}

// Each channel is mixed as source * opacity + destination * (100 - opacity), over 100. At 50, red
// is (200 + 0) / 2 = 100. Opacity is clamped to 0..100, so 150 acts as 100 and -5 as 0.
TEST(OverlayBitmap, BlendsWithOpacity)
{
    struct Case {
        int32_t opacity;
        TColor want;
    } cases[] = {{50, RGBColor(100, 100, 100)}, {0, RGBColor(0, 100, 200)}, {150, RGBColor(200, 100, 0)},
                 {-5, RGBColor(0, 100, 200)}};
    for (const Case& c : cases) {
        // Made anew for each case, since the blend writes into its destination.
        TBitmap dst = Make({{RGBColor(0, 100, 200)}});
        const TBitmap src = Make({{RGBColor(200, 100, 0)}});
        ASSERT_TRUE(OverlayBitmap(&dst, &src, 0, 0, c.opacity, false, false));
        EXPECT_EQ(dst.GetPixel(0, 0), c.want) << c.opacity;
    }
}

TEST(OverlayBitmap, PlacementClippingKeyAndInvert)
{
    // A 20-wide source at x = -10 draws only its right half.
    std::vector<TColor> srcRow;
    for (unsigned i = 0; i < 20; ++i)
        srcRow.push_back(RGBColor(i * 10, 0, 0));
    TBitmap dst(12, 3, TPixelFormat::pf24bit);
    dst.Canvas().Brush.Color = plat::clBlack;
    dst.Canvas().FillRect({0, 0, 12, 3});
    const TBitmap src = Make({srcRow});
    ASSERT_TRUE(OverlayBitmap(&dst, &src, -10, 1, 100, false, false));
    // Source column 10 lands on x = 0, giving 10 * 10 = 100, and column 19 lands on x = 9, giving
    // 190. From x = 10 on, and in the rows above and below, the black background must remain.
    EXPECT_EQ(dst.GetPixel(0, 1), RGBColor(100, 0, 0));
    EXPECT_EQ(dst.GetPixel(9, 1), RGBColor(190, 0, 0));
    EXPECT_EQ(dst.GetPixel(10, 1), plat::clBlack);
    EXPECT_EQ(dst.GetPixel(0, 0), plat::clBlack);
    EXPECT_EQ(dst.GetPixel(0, 2), plat::clBlack);

    // Transparent skips the key colour (bottom-left of a 24-bit source);
    // invert blends the inverse of what lies below.
    const TColor key = RGBColor(1, 2, 3);
    const TBitmap logo = Make({{RGBColor(50, 50, 50), key}, {key, RGBColor(50, 50, 50)}});
    TBitmap under = Make({{RGBColor(10, 20, 30), RGBColor(10, 20, 30)}, {RGBColor(10, 20, 30), RGBColor(10, 20, 30)}});
    ASSERT_TRUE(OverlayBitmap(&under, &logo, 0, 0, 100, true, false));
    EXPECT_EQ(under.GetPixel(0, 0), RGBColor(50, 50, 50));
    EXPECT_EQ(under.GetPixel(1, 0), RGBColor(10, 20, 30));
    EXPECT_EQ(under.GetPixel(0, 1), RGBColor(10, 20, 30));
    // This call works on the result of the one before: the pixel below is now 50, so its inverse
    // is 255 - 50 = 205. The key pixels are skipped with invert as well.
    ASSERT_TRUE(OverlayBitmap(&under, &logo, 0, 0, 100, true, true));
    EXPECT_EQ(under.GetPixel(0, 0), RGBColor(205, 205, 205));
    EXPECT_EQ(under.GetPixel(1, 0), RGBColor(10, 20, 30));
}

TEST(OverlayBitmap, SixteenAndThirtyTwoBitDestinations)
{
    TBitmap d16 = Make({{RGBColor(0, 0, 0)}}, TPixelFormat::pf15bit);
    const TBitmap src = Make({{RGBColor(255, 128, 0)}});
    ASSERT_TRUE(OverlayBitmap(&d16, &src, 0, 0, 100, false, false));
    EXPECT_EQ(d16.PixelFormat(), TPixelFormat::pf15bit);
    // The stored word is put together from its two bytes, low byte first, to check the bits
    // themselves. Green 128 is kept as 15 of 31, rounded down.
    const uint16_t px = uint16_t(d16.ScanLine(0)[0] | d16.ScanLine(0)[1] << 8);
    EXPECT_EQ(px, uint16_t(31 << 10 | 15 << 5 | 0));

    TBitmap d32 = Make({{RGBColor(0, 0, 0)}}, TPixelFormat::pf32bit);
    ASSERT_TRUE(OverlayBitmap(&d32, &src, 0, 0, 50, false, false));
    // Half of 255 over black is 127.5, which is cut to 127.
    EXPECT_EQ(d32.GetPixel(0, 0), RGBColor(127, 64, 0));

    // An 8-bit destination is worked on at 24 bits.
    TBitmap d8 = Make({{RGBColor(0, 0, 0)}});
    d8.SetPixelFormat(TPixelFormat::pf8bit);
    ASSERT_TRUE(OverlayBitmap(&d8, &src, 0, 0, 100, false, false));
    EXPECT_EQ(d8.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(d8.GetPixel(0, 0), RGBColor(255, 128, 0));
}

// With R as bytes per line, from the larger width and the larger depth, the height shrinks until R
// * lines is below 100000, but not under 10. For 1000 pixels at 32 bits R is 4000: 25 lines make
// exactly 100000, which is still too much, so 95 ends at 15.
TEST(BandCopy, BandHeightKeepsCopiesSmall)
{
    struct Case {
        int32_t bitsA, bitsB, widthA, start, widthB, want;
    } cases[] = {
        {32, 32, 1920, 1080, 1920, 10},
        {8, 8, 320, 240, 320, 240},
        {32, 32, 640, 480, 640, 30},   // 2560 * 39 < 100000: 480 -> ... 120, 90 -> 80 .. 30
        {24, 32, 100, 300, 320, 70},   // the larger width and depth count: R = 1280
        {32, 32, 1000, 95, 1000, 15},
        {32, 32, 4000, 95, 4000, 10}, // R = 16000: never small enough, kept at 10
    };
    for (const Case& c : cases) {
        CalcBltBandLines(c.bitsA, c.bitsB, c.widthA, c.start, c.widthB);
        EXPECT_EQ(BandLines, c.want) << c.widthA << "x" << c.start;
    }
    InitBltRop();
    // SRCCOPY (0x00CC0020) combined with CAPTUREBLT (0x40000000), which brings layered windows
    // into the copy.
    EXPECT_EQ(CaptureRop, 0x40CC0020u);
}

TEST(BandCopy, BandedAndWholeCopiesGiveTheSamePicture)
{
    // Every pixel gets its own colour, so a band that is shifted, repeated or left out shows up in
    // the comparison.
    TBitmap src(16, 23, TPixelFormat::pf24bit);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 16; ++x)
            src.SetPixel(x, y, RGBColor(unsigned(x * 15), unsigned(y * 11), unsigned((x + y) * 3)));
    TBitmap whole(20, 30, TPixelFormat::pf24bit), banded(20, 30, TPixelFormat::pf24bit);
    BandLines = 4; // 19 lines: four bands of 4 and one of 3
    // The first argument selects the way of copying: 0 copies in one go, 1 in bands of BandLines.
    ASSERT_TRUE(CaptureBitBlt(0, whole.Canvas(), 2, 3, 14, 19, src, 1, 2));
    ASSERT_TRUE(CaptureBitBlt(1, banded.Canvas(), 2, 3, 14, 19, src, 1, 2));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(banded.GetPixel(x, y), whole.GetPixel(x, y)) << x << "," << y;
    EXPECT_EQ(banded.GetPixel(2, 3), src.GetPixel(1, 2));
    EXPECT_EQ(banded.GetPixel(15, 21), src.GetPixel(14, 20));
    EXPECT_EQ(banded.GetPixel(2, 22), plat::clBlack);
    EXPECT_FALSE(CaptureBitBlt(1, banded.Canvas(), 0, 0, 0, 5, src, 0, 0));
}

} // namespace
