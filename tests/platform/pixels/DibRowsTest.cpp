/*
 * Checks that a DIB block is described and copied the same way whichever row order it has in
 * memory. Frame builds a block with known bytes, DibRowsOf turns it into a row view, and
 * CopyStoredBytes reads that view back as a bottom-up byte stream, which is compared with
 * Frame::Stored. The parameter list covers both orders and padded rows; a plain test covers input
 * that must give no view.
 */
#include "platform/pixels/DibRows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using plat::pixels::CopyStoredBytes;
using plat::pixels::DibRowsOf;
using plat::pixels::RowOrder;

// A frame whose byte at (row shown from the top, byte in row) is known; the
// fourth byte of 32-bit pixels is 0xA5 to show that it is dropped.
struct Frame {
    int32_t width, height;
    uint16_t bits;
    RowOrder order;
    // Depends on width and bits being declared, and so initialised, before it; bytes below depends
    // on this in turn. Rows are padded to four bytes: three 24-bit pixels take 9 bytes, stored as
    // 12.
    uint32_t rowBytes = plat::pixels::DibRowBytesOf(width, bits);
    std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(rowBytes) * size_t(height));

    // The first bytes of the rows are 1, 17, 33 and so on, which is enough to tell rows apart. For
    // the sizes used here no value is 0, so a cleared fourth byte cannot pass for pixel data.
    static uint8_t Value(int32_t fromTop, uint32_t at) { return uint8_t(fromTop * 16 + at + 1); }
    Frame(int32_t w, int32_t h, uint16_t b, RowOrder o) : width(w), height(h), bits(b), order(o)
    {
        for (int32_t y = 0; y < height; ++y) {
            const int32_t inMemory = order == RowOrder::TopDown ? y : height - 1 - y;
            for (uint32_t i = 0; i < rowBytes; ++i)
                bytes[size_t(inMemory) * rowBytes + i] = bits == 32 && i % 4 == 3 ? 0xA5 : Value(y, i);
        }
    }
    // The DIB convention: a negative height means the top row comes first in memory.
    int32_t BiHeight() const { return order == RowOrder::TopDown ? -height : height; }
    // The stored frame: bottom-up, fourth byte 0; row padding as it is.
    std::vector<uint8_t> Stored() const
    {
        std::vector<uint8_t> out(bytes.size());
        for (int32_t k = 0; k < height; ++k)
            for (uint32_t i = 0; i < rowBytes; ++i) {
                // k counts from the bottom. With height 4, k = 0 is row 3 from the top: memory row
                // 3 in a top-down frame, memory row 0 in a bottom-up one.
                const int32_t fromTop = height - 1 - k;
                const int32_t inMemory = order == RowOrder::TopDown ? fromTop : k;
                out[size_t(k) * rowBytes + i] = bits == 32 && i % 4 == 3 ? 0 : bytes[size_t(inMemory) * rowBytes + i];
            }
        return out;
    }
};

struct Case {
    const char* name;
    int32_t width, height;
    uint16_t bits;
    RowOrder order;
};

class DibRowsTest : public ::testing::TestWithParam<Case> {};

TEST_P(DibRowsTest, TopRowAndStrideFollowTheSignOfTheHeight)
{
    const Case& c = GetParam();
    const Frame f(c.width, c.height, c.bits, c.order);
    const auto rows = DibRowsOf(f.bytes.data(), f.bytes.size(), c.width, f.BiHeight(), c.bits);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->height, c.height);
    EXPECT_EQ(rows->order, c.order);
    for (int32_t y = 0; y < c.height; ++y)
        EXPECT_EQ(rows->Row(y)[0], Frame::Value(y, 0)) << "row " << y << " from the top";
}

TEST_P(DibRowsTest, StoredCopyIsBottomUpWithTheFourthByteClearedInPiecesOfAnySize)
{
    const Case& c = GetParam();
    const Frame f(c.width, c.height, c.bits, c.order);
    const auto rows = DibRowsOf(f.bytes.data(), f.bytes.size(), c.width, f.BiHeight(), c.bits);
    ASSERT_TRUE(rows);
    const std::vector<uint8_t> want = f.Stored();
    // Sizes 1, 3 and 7 make pieces start inside a pixel and run across row ends, so the fourth
    // byte has to be found from the offset in the whole image, not from the start of the piece.
    for (size_t piece : {size_t(1), size_t(3), size_t(7), size_t(64), want.size()}) {
        // No expected byte is 0xEE, so one that the copy skips shows up.
        std::vector<uint8_t> got(want.size(), 0xEE);
        for (size_t at = 0; at < got.size(); at += piece)
            CopyStoredBytes(*rows, at, got.data() + at, std::min(piece, got.size() - at));
        EXPECT_EQ(got, want) << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, DibRowsTest,
                         ::testing::Values(Case{"TopDown32", 5, 4, 32, RowOrder::TopDown},
                                           Case{"BottomUp32", 5, 4, 32, RowOrder::BottomUp},
                                           Case{"TopDown24Padded", 3, 3, 24, RowOrder::TopDown},
                                           Case{"BottomUp16Padded", 3, 2, 16, RowOrder::BottomUp}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DibRows, ShortBlocksAndBadSizesHaveNoRows)
{
    // Exactly 64 bytes, what 4 x 4 pixels of 32 bits need; the first check offers one byte less.
    std::vector<uint8_t> bits(4 * 4 * 4);
    EXPECT_FALSE(DibRowsOf(bits.data(), bits.size() - 1, 4, -4, 32));
    EXPECT_FALSE(DibRowsOf(bits.data(), bits.size(), 4, 0, 32));
    EXPECT_FALSE(DibRowsOf(bits.data(), bits.size(), 0, 4, 32));
    EXPECT_FALSE(DibRowsOf(bits.data(), bits.size(), 4, 4, 12));
    EXPECT_FALSE(DibRowsOf(nullptr, bits.size(), 4, 4, 32));
}

} // namespace
