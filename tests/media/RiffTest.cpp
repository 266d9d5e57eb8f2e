/*
 * Checks RIFF output built in memory and on disk, and the copying of format blocks. Both writers
 * open a list or chunk before its length is known and fill in the size when it is ended, so inner
 * chunks are ended before the list around them. The file tests also cover errors that persist, and
 * the format tests check that a copy respects the stated size.
 */
#include "platform/riff/RiffBuffer.h"
#include "platform/riff/RiffBytes.h"
#include "platform/riff/RiffFile.h"
#include "platform/riff/RiffFormats.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace plat::riff;

TEST(RiffBuffer, ListsChunksAndRewrites)
{
    RiffBuffer b;
    const uint32_t list = b.BeginList(FourCC("hdrl"));
    const uint8_t odd[3] = {1, 2, 3};
    // The returned 12 is the chunk's offset, just past the list's id, size and type.
    EXPECT_EQ(b.WriteChunk(FourCC("strf"), odd, 3), 12u);
    b.EndList(list);
    ASSERT_EQ(b.Size(), 12u + 8 + 4);
    EXPECT_EQ(GetU32(b.Data() + 4), 4u + 8 + 4); // type + chunk + pad
    // The chunk's own size leaves out the pad byte at offset 23, while the list's size counts it.
    EXPECT_EQ(GetU32(b.Data() + 16), 3u);
    EXPECT_EQ(b.Data()[23], 0);
    b.SetCursor(20);
    b.Write("\x09", 1); // overwrite in place, size unchanged
    EXPECT_EQ(b.Size(), 24u);
    EXPECT_EQ(b.Data()[20], 9);
}

TEST(RiffFileWriter, PatchesSizesAndPads)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("t.wav");
    RiffFileWriter w;
    ASSERT_TRUE(w.Create(path));
    const uint64_t riff = w.BeginList(FourCC("RIFF"), FourCC("WAVE"));
    const uint8_t fmt[16] = {1, 0, 1, 0};
    ASSERT_TRUE(w.WriteChunk(FourCC("fmt "), fmt, 16));
    const uint64_t data = w.BeginChunk(FourCC("data"));
    // more than the writer's buffer, so that the size patch is a positioned write
    std::string samples((1 << 20) + 3, '\x11');
    ASSERT_TRUE(w.Write(samples.data(), samples.size()));
    ASSERT_TRUE(w.EndChunk(data));
    ASSERT_TRUE(w.EndChunk(riff));
    ASSERT_TRUE(w.Close());
    const std::string f = testsupport::ReadFileBytes(path);
    const auto* p = reinterpret_cast<const uint8_t*>(f.data());
    // RIFF header 12, fmt chunk 8 + 16, data header 8, the samples, then one pad byte because
    // 1048579 is odd.
    ASSERT_EQ(f.size(), 12 + 24 + 8 + samples.size() + 1);
    EXPECT_EQ(GetU32(p + 4), f.size() - 8);
    EXPECT_EQ(GetU32(p + 40), samples.size());
    EXPECT_EQ(f.back(), '\0');
}

TEST(RiffFileWriter, FailuresStick)
{
    RiffFileWriter w;
    EXPECT_FALSE(w.Create("/nonexistent-folder/x.wav"));
    EXPECT_FALSE(w.Write("x", 1));
    EXPECT_NE(w.Error(), 0);
    RiffFileWriter full;
    // This Linux device opens normally and fails each write with ENOSPC, so the error appears only
    // once data leaves the buffer.
    ASSERT_TRUE(full.Create("/dev/full"));
    std::string big(3 << 20, 'x');
    EXPECT_FALSE(full.Write(big.data(), big.size())); // the buffer spills: fails on the way
    EXPECT_FALSE(full.Close());
    EXPECT_EQ(full.Error(), ENOSPC);
}

TEST(RiffFormats, CopiesAreCheckedAgainstTheGivenSize)
{
    struct Case {
        const char* what;
        uint16_t tag;
        uint16_t cbSize;
        // The size the caller claims; the block itself is 64 bytes in each case.
        size_t given;
        bool ok;
        size_t stored;
    };
    // PCM needs 16 bytes whatever cbSize says. Other tags need 18 plus cbSize, so 12 extra bytes
    // take 30 and 29 is refused.
    const Case cases[] = {
        {"PCM takes 16 bytes", 1, 0, 16, true, 16},
        {"PCM with a longer block still 16", 1, 22, 40, true, 16},
        {"PCM in 15 bytes", 1, 0, 15, false, 0},
        {"MP3 with its 12 extra bytes", 0x55, 12, 30, true, 30},
        {"MP3 cut short", 0x55, 12, 29, false, 0},
        {"non-PCM without cbSize", 0x55, 0, 16, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> block(64, 0xAB);
        FieldWriter(block.data()).u16(c.tag).u16(2).u32(44100).u32(176400).u16(4).u16(16).u16(c.cbSize);
        std::vector<uint8_t> out;
        EXPECT_EQ(CopyWaveFormat(block.data(), c.given, out), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(out.size(), c.stored) << c.what;
        }
    }
    std::vector<uint8_t> out;
    EXPECT_FALSE(CopyWaveFormat(nullptr, 16, out));
    EXPECT_FALSE(CopyBitmapFormat(nullptr, 40, out));
}
