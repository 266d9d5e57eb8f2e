// Captured pixels into YUV 4:2:0: studio-range BT.601 values, the picture's
// top row first whatever the order in memory, chroma from each 2x2 block.
#include "platform/quicktime/QtInternal.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using plat::qt::ConvertToYuv420;

struct Planes {
    Planes(int w, int h) : y(size_t(w * h)), u(size_t(w * h / 4)), v(size_t(w * h / 4)), strides{w, w / 2, w / 2} {}
    std::vector<uint8_t> y, u, v;
    int strides[3];
    std::array<uint8_t*, 3> Data() { return {y.data(), u.data(), v.data()}; }
};

// A frame of one colour (B, G, R) in either layout.
std::vector<uint8_t> Solid(int w, int h, int bytes, uint8_t b, uint8_t g, uint8_t r)
{
    std::vector<uint8_t> px(size_t(w * h * bytes));
    for (size_t i = 0; i < px.size(); i += size_t(bytes))
        px[i] = b, px[i + 1] = g, px[i + 2] = r;
    return px;
}

TEST(QtColour, SolidColoursGiveStudioRangeValues)
{
    struct Case {
        uint8_t b, g, r;
        int y, u, v;
    };
    const Case cases[] = {
        {0, 0, 0, 16, 128, 128},       {255, 255, 255, 235, 128, 128}, {0, 0, 255, 82, 90, 240},
        {0, 255, 0, 145, 54, 34},      {255, 0, 0, 41, 240, 110},      {128, 128, 128, 126, 128, 128},
    };
    for (int bytes : {4, 3}) {
        const uint32_t format = bytes == 4 ? plat::qt::k32BGRAPixelFormat : plat::qt::k24BGRPixelFormat;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << bytes << " bytes, BGR " << int(c.b) << "," << int(c.g) << "," << int(c.r));
            const std::vector<uint8_t> px = Solid(8, 4, bytes, c.b, c.g, c.r);
            Planes out(8, 4);
            ASSERT_TRUE(ConvertToYuv420(px.data(), 8 * bytes, format, 8, 4, out.Data().data(), out.strides));
            for (uint8_t s : out.y)
                EXPECT_NEAR(s, c.y, 1);
            for (uint8_t s : out.u)
                EXPECT_NEAR(s, c.u, 1);
            for (uint8_t s : out.v)
                EXPECT_NEAR(s, c.v, 1);
        }
    }
}

// Bottom-up rows (a negative step from the last row in memory) come out top
// row first; each chroma sample is the mean of its 2x2 block.
TEST(QtColour, BottomUpRowsAndBlockMeans)
{
    const int w = 4, h = 4, bytes = 4;
    std::vector<uint8_t> px(size_t(w * h * bytes));
    // Memory row k holds grey 40 * k; in a bottom-up frame row 3 is the top.
    // The top row's left half has 80 more red.
    for (int k = 0; k < h; ++k)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                px[size_t((k * w + x) * bytes + c)] = uint8_t(40 * k + (c == 2 && k == 3 && x < 2 ? 80 : 0));
    Planes out(w, h);
    const int stride = w * bytes;
    ASSERT_TRUE(ConvertToYuv420(px.data() + (h - 1) * stride, -stride, plat::qt::k32BGRAPixelFormat, w, h,
                                out.Data().data(), out.strides));
    // Right half: grey, luma 16 + 219 * grey / 255, top row first.
    for (int row = 0; row < h; ++row)
        EXPECT_NEAR(out.y[size_t(row * w + 3)], 16 + 219 * (40 * (h - 1 - row)) / 255, 1) << row;
    // Top left block: two of its four pixels have 80 more red, so the mean
    // has 40 (one row alone would give 80 or none).
    EXPECT_NEAR(out.v[0], 146, 1);
    EXPECT_NEAR(out.u[0], 122, 1);
    for (size_t i : {1u, 2u, 3u}) {
        EXPECT_NEAR(out.v[i], 128, 1) << i;
        EXPECT_NEAR(out.u[i], 128, 1) << i;
    }
}

TEST(QtColour, OtherFormatsAndOddSizesAreLeftToTheScaler)
{
    const std::vector<uint8_t> px = Solid(8, 8, 4, 1, 2, 3);
    Planes out(8, 8);
    EXPECT_FALSE(ConvertToYuv420(px.data(), 32, plat::qt::k16LE555PixelFormat, 8, 8, out.Data().data(), out.strides));
    EXPECT_FALSE(ConvertToYuv420(px.data(), 32, 32, 8, 8, out.Data().data(), out.strides)); // ARGB
    EXPECT_FALSE(ConvertToYuv420(px.data(), 32, plat::qt::k32BGRAPixelFormat, 7, 8, out.Data().data(), out.strides));
    EXPECT_FALSE(ConvertToYuv420(px.data(), 32, plat::qt::k32BGRAPixelFormat, 8, 7, out.Data().data(), out.strides));
    EXPECT_FALSE(ConvertToYuv420(nullptr, 32, plat::qt::k32BGRAPixelFormat, 8, 8, out.Data().data(), out.strides));
}

} // namespace
