// What the engine draws into its frames: the logo image and its caption where
// the arming places them, the time stamp, and the cursor.
#include "EngineRig.h"

#include "platform/engine/Overlay.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <vector>

namespace {

using enginetest::Rig;

// A 24- or 32-bit frame read top-down.
struct Frame {
    int32_t width = 0, height = 0;
    bool topDown = false; // a negative height in the header
    bool spareBytesClear = true; // 32 bits: every pixel's fourth byte is zero
    std::vector<uint32_t> pixels; // 0x00RRGGBB

    uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // Pixels of `colour` inside the box.
    int Count(uint32_t colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const
    {
        int n = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x)
                n += At(x, y) == colour;
        return n;
    }
};

Frame Grab(Rig& rig)
{
    EXPECT_GT(rig.engine.DeliverFrame(), 0);
    int32_t buffer = -1, serial = -1, size = 0;
    rig.engine.EngineQueryFrame(buffer, serial, size);
    const uint8_t* info = nullptr;
    uint8_t* bits = nullptr;
    rig.engine.EngineGetFrameBits(buffer, info, bits);
    Frame f;
    auto i32 = [&](size_t o) { return int32_t(info[o] | info[o + 1] << 8 | info[o + 2] << 16 | uint32_t(info[o + 3]) << 24); };
    f.width = i32(4);
    f.height = i32(8);
    f.topDown = f.height < 0;
    f.height = f.topDown ? -f.height : f.height;
    const size_t step = info[14] / 8;
    EXPECT_TRUE(step == 3 || step == 4) << info[14] << " bits";
    const size_t row = (size_t(f.width) * step + 3) / 4 * 4;
    for (int32_t y = 0; y < f.height; ++y) {
        const uint8_t* r = bits + size_t(f.topDown ? y : f.height - 1 - y) * row;
        for (int32_t x = 0; x < f.width; ++x) {
            const uint8_t* p = r + size_t(x) * step;
            f.pixels.push_back(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
            if (step == 4 && p[3] != 0)
                f.spareBytesClear = false;
        }
    }
    rig.engine.EngineReleaseFrame(buffer);
    return f;
}

// A rig with a game of 320 x 240 delivered at that size, frames on demand.
struct OverlayRig : Rig {
    OverlayRig()
    {
        engine.SetAutoFrames(false);
        autoAck = true;
        Arm(10, 24);
        engine.GameAppears("G", 320, 240);
        Take();
    }
};

// A logo of w x h, bottom-up 32-bit, one colour, its bottom-left pixel `key`.
std::vector<uint8_t> Logo(int32_t w, int32_t h, uint32_t colour, uint32_t key)
{
    std::vector<uint8_t> p(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < p.size() / 4; ++i) {
        const uint32_t c = i == 0 ? key : colour;
        p[i * 4] = uint8_t(c);
        p[i * 4 + 1] = uint8_t(c >> 8);
        p[i * 4 + 2] = uint8_t(c >> 16);
    }
    return p;
}

void SetLogoText(Rig& r, bool add, const char* text, int32_t alignH, int32_t alignV, int32_t mx, int32_t my,
                 int32_t colour = 0x0000FF, bool outline = false, int32_t outlineColour = 0, int32_t vertPos = 2)
{
    r.engine.EngineSetLogoText(add, text, "DejaVu Sans", 16, 1, colour, outline, outlineColour, false, 0, 0, alignH,
                               alignV, mx, my, vertPos, 3);
}

TEST(EngineOverlayTest, LogoImageGoesWhereTheArmingPlacesIt)
{
    constexpr uint32_t kRed = 0xFF0000;
    struct Case {
        int32_t alignH, alignV, mx, my;
        int32_t x, y; // top-left corner expected
    } cases[] = {
        {0, 0, 5, 5, 5, 5},
        {2, 0, 10, 4, 320 - 40 - 10, 4},
        {0, 2, 0, 7, 0, 240 - 20 - 7},
        {1, 1, 9, 9, (320 - 40) / 2, (240 - 20) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "align " << c.alignH << "," << c.alignV);
        OverlayRig rig;
        const auto logo = Logo(40, 20, kRed, kRed);
        rig.engine.EngineSetLogo(32, 40, 20, logo.data(), 100, false, false, false);
        SetLogoText(rig, true, "", c.alignH, c.alignV, c.mx, c.my);
        const Frame f = Grab(rig);
        EXPECT_EQ(f.Count(kRed, c.x, c.y, c.x + 40, c.y + 20), 40 * 20);
        EXPECT_EQ(f.Count(kRed, 0, 0, 320, 240), 40 * 20) << "nothing outside the logo";
    }
}

TEST(EngineOverlayTest, LogoOpacityKeyAndInvert)
{
    constexpr uint32_t kBlue = 0x0000FF, kKey = 0x00FF00;
    OverlayRig rig;
    const auto logo = Logo(40, 20, kBlue, kKey);
    // Transparent: the bottom-left pixel's colour is not drawn.
    rig.engine.EngineSetLogo(32, 40, 20, logo.data(), 100, false, true, false);
    SetLogoText(rig, true, "", 0, 0, 0, 0);
    Frame f = Grab(rig);
    EXPECT_EQ(f.Count(kBlue, 0, 0, 40, 20), 40 * 20 - 1);
    EXPECT_NE(f.At(0, 19), kKey);
    // Outline (relief) draws keyed too.
    rig.engine.EngineSetLogo(32, 40, 20, logo.data(), 100, true, false, false);
    f = Grab(rig);
    EXPECT_EQ(f.Count(kBlue, 0, 0, 40, 20), 40 * 20 - 1);
    // Inverted: blue becomes yellow.
    rig.engine.EngineSetLogo(32, 40, 20, logo.data(), 100, false, true, true);
    f = Grab(rig);
    EXPECT_EQ(f.Count(0xFFFF00, 0, 0, 40, 20), 40 * 20 - 1);
    // Half opacity: half of blue over what was there.
    rig.engine.EngineSetLogo(32, 40, 20, logo.data(), 50, false, false, false);
    SetLogoText(rig, false, "", 0, 0, 0, 0);
    const Frame plain = Grab(rig);
    SetLogoText(rig, true, "", 0, 0, 0, 0);
    const Frame mixed = Grab(rig);
    const uint32_t p = mixed.At(10, 10);
    EXPECT_GE(p & 0xFF, 0x7Fu) << "blue half way or more";
    EXPECT_LE((p >> 16) & 0xFF, 0x80u);
    EXPECT_NE(plain.At(10, 10), mixed.At(10, 10));
    // add false: neither image nor caption.
    SetLogoText(rig, false, "Caption", 0, 0, 0, 0);
    f = Grab(rig);
    EXPECT_EQ(f.Count(kBlue, 0, 0, 320, 240), 0);
}

TEST(EngineOverlayTest, CaptionIsDrawnInItsColoursBesideTheImage)
{
    constexpr uint32_t kRed = 0xFF0000;
    OverlayRig rig;
    const auto logo = Logo(40, 20, kRed, kRed);
    rig.engine.EngineSetLogo(32, 40, 20, logo.data(), 100, false, false, false);
    // Text colour blue (0x00BBGGRR), white outline.
    SetLogoText(rig, true, "Orvanta", 0, 0, 5, 5, 0xFF0000, true, 0xFFFFFF, /*vertPos top*/ 0);
    const Frame f = Grab(rig);
    const int blue = f.Count(0x0000FF, 48, 0, 200, 60);
    const int white = f.Count(0xFFFFFF, 48, 0, 200, 60);
    EXPECT_GT(blue, 30) << "the text's own colour";
    EXPECT_GT(white, 30) << "its outline";
    EXPECT_EQ(f.Count(0x0000FF, 0, 0, 45, 240), 0) << "the caption starts after the image and the spacing";
    EXPECT_EQ(f.Count(kRed, 5, 5, 45, 25), 40 * 20);

    // Bottoms lined up: the taller caption moves the image down.
    SetLogoText(rig, true, "Orvanta", 0, 0, 5, 5, 0xFF0000, true, 0xFFFFFF, 2);
    const Frame g = Grab(rig);
    EXPECT_LT(g.Count(kRed, 5, 5, 45, 25), 40 * 20);
    EXPECT_EQ(g.Count(kRed, 0, 0, 320, 240), 40 * 20);
}

TEST(EngineOverlayTest, TimeStampShowsTheFrameTime)
{
    OverlayRig rig;
    // Right bottom, yellow, one line.
    rig.engine.EngineSetTimeStamp(true, 0, "DejaVu Sans Mono", 12, 0, 0x00FFFF, false, 0, true, 2, 0x000000, 2, 2, 4,
                                  4);
    std::time_t now = 1700000000;
    rig.engine.SetWallClock([&] { return now; });
    auto stamp = [](const Frame& f) {
        std::vector<uint32_t> yellow;
        for (int32_t y = 160; y < 240; ++y)
            for (int32_t x = 0; x < 320; ++x)
                yellow.push_back(f.At(x, y) == 0xFFFF00);
        return yellow;
    };
    const Frame a = Grab(rig);
    const Frame a2 = Grab(rig);
    now += 1;
    const Frame b = Grab(rig);
    EXPECT_GT(a.Count(0xFFFF00, 160, 200, 320, 240), 50);
    EXPECT_EQ(a.Count(0xFFFF00, 0, 0, 320, 160), 0) << "only in its corner";
    EXPECT_EQ(stamp(a), stamp(a2)) << "same second, same stamp";
    EXPECT_NE(stamp(a), stamp(b)) << "the seconds moved on";

    const std::vector<std::string> one = plat::engine::StampLines(0, now), two = plat::engine::StampLines(1, now);
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(one[0], two[0] + " " + two[1]);
    EXPECT_EQ(two[0].size(), 10u); // mm/dd/yyyy
    EXPECT_EQ(two[1].size(), 8u);  // hh:mm:ss
    EXPECT_EQ(plat::engine::StampLines(2, now), std::vector<std::string>{two[0]});
    EXPECT_EQ(plat::engine::StampLines(3, now), std::vector<std::string>{two[1]});
}

TEST(EngineOverlayTest, CursorKeepsItsHotSpotAndAlpha)
{
    using namespace plat::engine;
    WorkImage frame;
    frame.Resize(20, 20);
    std::fill(frame.pixels.begin(), frame.pixels.end(), 0x404040u);
    CursorImage c;
    c.width = 3;
    c.height = 3;
    c.hotX = 1;
    c.hotY = 1;
    // Opaque white centre, half-transparent black (premultiplied) around, clear corner.
    c.argb = {0x00000000, 0x80000000, 0x80000000, 0x80000000, 0xFFFFFFFF, 0x80000000,
              0x80000000, 0x80000000, 0x80000000};
    DrawCursor(frame, c, 5, 5);
    EXPECT_EQ(frame.Row(5)[5], 0xFFFFFFu);
    EXPECT_EQ(frame.Row(4)[4], 0x404040u);
    EXPECT_EQ(frame.Row(4)[5], 0x202020u);
    // Clipped at the edges without harm.
    DrawCursor(frame, c, 0, 19);
    EXPECT_EQ(frame.Row(19)[0], 0xFFFFFFu);
}

// A 32-bit frame is painted straight into the frame buffer, a 24-bit one
// converted into it: the same picture either way, overlays included, at the
// game's size and scaled.
// Full-depth frames hold the same picture, overlays included, whether the
// engine writes them bottom-up or has them top-down (drawn into the buffer
// in place); scaled ones stay bottom-up.
TEST(EngineOverlayTest, ThirtyTwoBitFramesHoldTheTwentyFourBitPicture)
{
    struct Variant {
        int32_t bits;
        bool topDown;
    } variants[] = {{24, false}, {32, false}, {32, true}};
    for (const int32_t percent : {100, 50}) {
        SCOPED_TRACE(testing::Message() << percent << " %");
        Frame frames[3];
        for (int v = 0; v < 3; ++v) {
            Rig rig;
            rig.engine.SetAutoFrames(false);
            rig.engine.SetTopDownFrames(variants[v].topDown);
            rig.autoAck = true;
            rig.Arm(10, variants[v].bits, 1, percent);
            rig.engine.GameAppears("G", 320, 240);
            rig.Take();
            const auto logo = Logo(40, 20, 0xFF0000, 0xFF0000);
            rig.engine.EngineSetLogo(32, 40, 20, logo.data(), 100, false, false, false);
            SetLogoText(rig, true, "Overlay", 2, 2, 6, 6);
            frames[v] = Grab(rig);
        }
        EXPECT_EQ(frames[0].width, 320 * percent / 100);
        EXPECT_TRUE(frames[1].spareBytesClear);
        EXPECT_GE(frames[0].Count(0xFF0000, 0, 0, frames[0].width, frames[0].height), 40 * 20) << "the logo is in";
        EXPECT_FALSE(frames[1].topDown);
        EXPECT_EQ(frames[2].topDown, percent == 100) << "only frames at the game's size are top-down";
        for (int v = 1; v < 3; ++v) {
            EXPECT_EQ(frames[v].width, frames[0].width);
            EXPECT_TRUE(frames[0].pixels == frames[v].pixels) << variants[v].bits << " bits, top-down " << variants[v].topDown;
        }
    }
}

} // namespace
