#include "platform/pixels/Yuv420.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using plat::pixels::BgrxToYuv420;

struct Picture {
    int width, height;
    std::vector<uint8_t> y, u, v;
    Picture(int w, int h) : width(w), height(h), y(size_t(w * h)), u(size_t(w * h / 4)), v(size_t(w * h / 4)) {}
    bool From(const std::vector<uint8_t>& bgrx, bool bottomUp)
    {
        const ptrdiff_t stride = ptrdiff_t(width) * 4;
        const uint8_t* top = bottomUp ? bgrx.data() + stride * (height - 1) : bgrx.data();
        uint8_t* const planes[3] = {y.data(), u.data(), v.data()};
        const int strides[3] = {width, width / 2, width / 2};
        return BgrxToYuv420(top, bottomUp ? -stride : stride, width, height, planes, strides);
    }
};

struct Colour {
    const char* name;
    uint8_t r, g, b;
    int y, u, v; // BT.601 video levels
};

// A frame of one colour gives that colour's levels everywhere; the ends of
// the scale are exact, the rest within one step of rounding.
TEST(Yuv420, OneColourGivesItsVideoLevels)
{
    const Colour colours[] = {
        {"black", 0, 0, 0, 16, 128, 128},     {"white", 255, 255, 255, 235, 128, 128},
        {"red", 255, 0, 0, 81, 90, 240},      {"green", 0, 255, 0, 145, 54, 34},
        {"blue", 0, 0, 255, 41, 240, 110},    {"grey", 128, 128, 128, 126, 128, 128},
    };
    // A width whose rows are not a multiple of any vector length.
    const int w = 38, h = 6;
    for (const Colour& c : colours) {
        std::vector<uint8_t> frame(size_t(w * h * 4));
        for (size_t i = 0; i < frame.size(); i += 4)
            frame[i] = c.b, frame[i + 1] = c.g, frame[i + 2] = c.r, frame[i + 3] = 0xA5; // the fourth byte is ignored
        Picture p(w, h);
        ASSERT_TRUE(p.From(frame, true)) << c.name;
        for (uint8_t s : p.y)
            ASSERT_NEAR(s, c.y, 1) << c.name;
        for (uint8_t s : p.u)
            ASSERT_NEAR(s, c.u, 1) << c.name;
        for (uint8_t s : p.v)
            ASSERT_NEAR(s, c.v, 1) << c.name;
    }
}

// The first row in memory of a bottom-up frame is the picture's last row;
// a chroma sample is the mean of its 2x2 block and of no other pixel.
TEST(Yuv420, BottomUpRowsAndChromaBlocks)
{
    const int w = 4, h = 4;
    std::vector<uint8_t> frame(size_t(w * h * 4), 0);
    auto set = [&](int memoryRow, int x, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = &frame[size_t((memoryRow * w + x) * 4)];
        p[0] = b, p[1] = g, p[2] = r;
    };
    // Memory row 0 (the picture's bottom row) white; the picture's top-left
    // block one blue pixel among three black ones.
    for (int x = 0; x < w; ++x)
        set(0, x, 255, 255, 255);
    set(3, 0, 0, 0, 255);
    Picture top(w, h);
    ASSERT_TRUE(top.From(frame, true));
    EXPECT_EQ(top.y[size_t(3 * w)], 235) << "the bottom row of the picture";
    EXPECT_EQ(top.y[0], 41) << "the blue pixel at the top left";
    EXPECT_EQ(top.y[1], 16);
    // U of the block: black (128) three times, blue (240) once.
    EXPECT_NEAR(top.u[0], (3 * 128 + 240) / 4, 1);
    EXPECT_EQ(top.u[1], 128) << "the block beside it is black";
    EXPECT_EQ(top.u[2], 128) << "the white row's block below";

    // Read top-down, the same memory is the picture upside down.
    Picture down(w, h);
    ASSERT_TRUE(down.From(frame, false));
    EXPECT_EQ(down.y[0], 235);
    EXPECT_EQ(down.y[size_t(3 * w)], 41);
}

TEST(Yuv420, RefusesOddOrEmptySizes)
{
    std::vector<uint8_t> frame(5 * 5 * 4, 0);
    uint8_t buffer[64] = {};
    uint8_t* const planes[3] = {buffer, buffer, buffer};
    const int strides[3] = {6, 3, 3};
    for (auto [w, h] : {std::pair{5, 4}, {4, 5}, {0, 4}, {4, 0}, {-2, 4}})
        EXPECT_FALSE(BgrxToYuv420(frame.data(), 20, w, h, planes, strides)) << w << "x" << h;
    EXPECT_EQ(buffer[0], 0) << "nothing written";
}

} // namespace
