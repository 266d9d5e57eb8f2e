// The engine's picture to the frame the capture side reads: a bottom-up DIB
// of 8, 16, 24 or 32 bits, rows padded to whole words, byte for byte what a
// plain per-pixel conversion gives (the fast row steps must not change it).
#include "platform/engine/FrameImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace plat::engine;

// The DIB's pixel bytes as the format defines them, one pixel at a time.
std::vector<uint8_t> ReferenceDib(const WorkImage& src, int32_t bits)
{
    const size_t row = RowBytes(src.width, bits);
    std::vector<uint8_t> out(row * size_t(src.height), 0);
    for (int32_t y = 0; y < src.height; ++y) {
        const uint32_t* in = src.Row(src.height - 1 - y);
        uint8_t* o = out.data() + size_t(y) * row;
        for (int32_t x = 0; x < src.width; ++x) {
            const uint32_t p = in[x];
            switch (bits) {
            case 8:
                o[x] = PaletteIndex(p);
                break;
            case 16: {
                const unsigned v = (R(p) >> 3) << 10 | (G(p) >> 3) << 5 | (B(p) >> 3);
                o[x * 2] = uint8_t(v);
                o[x * 2 + 1] = uint8_t(v >> 8);
                break;
            }
            case 24:
                o[x * 3] = uint8_t(B(p)), o[x * 3 + 1] = uint8_t(G(p)), o[x * 3 + 2] = uint8_t(R(p));
                break;
            default:
                o[x * 4] = uint8_t(B(p)), o[x * 4 + 1] = uint8_t(G(p)), o[x * 4 + 2] = uint8_t(R(p)), o[x * 4 + 3] = 0;
                break;
            }
        }
    }
    return out;
}

TEST(FrameImage, ConvertToDibMatchesThePlainConversionAtEveryDepthAndWidth)
{
    // Widths around the four- and sixteen-pixel steps and the row padding;
    // pixels with their top byte set, which no frame may carry.
    for (const int32_t width : {1, 2, 3, 4, 5, 7, 8, 13, 16, 19, 20, 21, 36, 37, 1920}) {
        WorkImage src;
        src.Resize(width, 5);
        uint32_t seed = 12345;
        for (uint32_t& p : src.pixels) {
            seed = seed * 1664525u + 1013904223u;
            p = seed;
        }
        for (const int32_t bits : {8, 16, 24, 32}) {
            SCOPED_TRACE(testing::Message() << width << " wide, " << bits << " bits");
            const std::vector<uint8_t> want = ReferenceDib(src, bits);
            std::vector<uint8_t> got(want.size(), 0xAB); // padding must be written, not left
            ConvertToDib(src, bits, got.data());
            EXPECT_EQ(got, want);
        }
    }
}

} // namespace
