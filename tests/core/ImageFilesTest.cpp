/*
 * Checks saving raw bitmap data as BMP files and bitmap objects as JPEG files. For BMP, MakeDib
 * builds a header, colour table and rows in memory, SaveDibToBmp writes them, and the file is
 * compared byte for byte with its input. JPEG is lossy, so those files are loaded again and their
 * colours compared within a tolerance. Where ffprobe is installed, it gives a second opinion on
 * both formats. Failure cases also check that no partial or temporary file stays in the folder.
 */
#include "core/ImageFiles.h"
#include "platform/vcl/Graphics.h"
#include "support/FileSizeLimit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// A header with its colour table, and rows, for SaveDibToBmp.
struct Dib {
    // The 40-byte header with the colour table or the bit masks directly behind it, in one block
    // as the writer expects.
    std::vector<uint8_t> info;
    std::vector<uint8_t> bits;
};

// Builds consistent input for the writer. With fillSizeImage false the header's image size stays
// 0, so the writer must work it out or refuse. A clrUsed of 0 at 8 bits means the full 256
// colours, a table of 1024 bytes.
Dib MakeDib(int width, int height, uint16_t bits, uint32_t compression, uint32_t clrUsed, bool fillSizeImage)
{
    plat::DibHeader h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = bits;
    h.biCompression = compression;
    h.biClrUsed = clrUsed;
    // Rows are padded to a multiple of four bytes: 33 pixels at 24 bits take 99 bytes and are
    // stored as 100.
    const uint64_t rowBytes = plat::DibRowBytes(width, bits);
    h.biSizeImage = fillSizeImage ? uint32_t(rowBytes * uint64_t(height)) : 0;
    Dib d;
    d.info.resize(plat::DibHeader::Size + DibColorTableBytes(bits, compression, clrUsed));
    h.Write(d.info.data());
    // A recognisable pattern in the table, so that a table left out or zeroed shows in the
    // comparison.
    for (size_t i = plat::DibHeader::Size; i < d.info.size(); ++i)
        d.info[i] = uint8_t(i * 7);
    if (compression == plat::DibHeader::BI_BITFIELDS) { // 5-6-5 masks
        // These replace the pattern with red, green and blue masks, each stored low byte first, 12
        // bytes together.
        const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
        for (int m = 0; m < 3; ++m)
            for (int b = 0; b < 4; ++b)
                d.info[plat::DibHeader::Size + size_t(m) * 4 + size_t(b)] = uint8_t(masks[m] >> (8 * b));
    }
    d.bits.resize(size_t(rowBytes) * size_t(height));
    // The pattern repeats every 251 bytes, which does not divide 65000, so a piece written twice
    // or out of place changes the bytes.
    for (size_t i = 0; i < d.bits.size(); ++i)
        d.bits[i] = uint8_t(i % 251);
    return d;
}

// Reads a little-endian number whatever the host's byte order. The cast to uint8_t comes first
// because a signed char of 0xFF would otherwise widen to all ones and spoil the upper bytes.
uint32_t Le32At(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

} // namespace

TEST(SaveDibToBmp, WritesHeaderTableAndRowsThatAnOutsideReaderOpens)
{
    // A table entry takes four bytes, so 16 colours make 64. The big case has 223 rows of 900
    // bytes, 200700 in all: three full pieces and a rest of 5700.
    struct Case {
        const char* name;
        int width, height;
        uint16_t bits;
        uint32_t compression, clrUsed;
        bool fillSize;
        uint32_t tableBytes;
        const char* pixFmt;
    } cases[] = {
        {"rgb24", 33, 17, 24, 0, 0, true, 0, "bgr24"},
        {"pal8-16colours", 20, 10, 8, 0, 16, true, 64, "pal8"},
        {"bitfields16", 16, 8, 16, 3, 0, true, 12, "rgb565le"},
        {"rgb32-size-computed", 7, 5, 32, 0, 0, false, 0, "bgra"},
        {"big", 300, 223, 24, 0, 0, true, 0, "bgr24"}, // more than three 65000-byte pieces
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Dib d = MakeDib(c.width, c.height, c.bits, c.compression, c.clrUsed, c.fillSize);
        const std::string file = dir.file(std::string(c.name) + ".bmp");
        ASSERT_TRUE(SaveDibToBmp(file, d.info.data(), d.info.size(), d.bits.data(), d.bits.size()));
        const std::string bytes = testsupport::ReadFileBytes(file);
        // Pixel data starts after the 14-byte file header, the 40-byte info header and the table:
        // 118 for the 16-colour case.
        const uint32_t offset = 14 + 40 + c.tableBytes;
        ASSERT_EQ(bytes.size(), offset + d.bits.size());
        EXPECT_EQ(bytes.substr(0, 2), "BM");
        // The file header holds the whole file's size at byte 2 and the start of the pixel data at
        // byte 10.
        EXPECT_EQ(Le32At(bytes, 2), bytes.size());
        EXPECT_EQ(Le32At(bytes, 10), offset);
        EXPECT_EQ(bytes.substr(14, d.info.size()), std::string(d.info.begin(), d.info.end()));
        EXPECT_EQ(bytes.substr(offset), std::string(d.bits.begin(), d.bits.end()));
        if (testsupport::HaveProgram("ffprobe")) {
            EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=width"), std::to_string(c.width));
            EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=height"), std::to_string(c.height));
            EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=pix_fmt"), c.pixFmt);
        }
    }
}

TEST(SaveDibToBmp, RefusesWhatItCannotWriteWhole)
{
    TempDir dir;
    const Dib good = MakeDib(8, 8, 24, 0, 0, true);
    // A computed size is accepted for plain uncompressed rows, but with bit masks a size of 0 is
    // refused.
    const Dib bitfieldsNoSize = MakeDib(8, 8, 16, 3, 0, false);
    const Dib pal = MakeDib(8, 8, 8, 0, 0, true); // 1024-byte table
    const std::string file = dir.file("x.bmp");
    EXPECT_FALSE(SaveDibToBmp(file, nullptr, 40, good.bits.data(), good.bits.size()));
    EXPECT_FALSE(SaveDibToBmp(file, good.info.data(), good.info.size(), nullptr, 0));
    // One byte short of the 40-byte header; the next call is one byte short of the 192 bytes of
    // pixels that the header announces.
    EXPECT_FALSE(SaveDibToBmp(file, good.info.data(), 39, good.bits.data(), good.bits.size()));
    EXPECT_FALSE(SaveDibToBmp(file, good.info.data(), good.info.size(), good.bits.data(), good.bits.size() - 1));
    EXPECT_FALSE(SaveDibToBmp(file, bitfieldsNoSize.info.data(), bitfieldsNoSize.info.size(),
                              bitfieldsNoSize.bits.data(), bitfieldsNoSize.bits.size()));
    // The header promises 1064 bytes of header and table, but only 140 are passed.
    EXPECT_FALSE(SaveDibToBmp(file, pal.info.data(), 40 + 100, pal.bits.data(), pal.bits.size())); // table cut off
    EXPECT_FALSE(fs::exists(file));
    // A folder that does not exist: failure, and nothing left behind.
    EXPECT_FALSE(SaveDibToBmp(dir.file("none/x.bmp"), good.info.data(), good.info.size(), good.bits.data(),
                              good.bits.size()));
    // An existing file is replaced.
    testsupport::WriteFileBytes(file, "old");
    EXPECT_TRUE(SaveDibToBmp(file, good.info.data(), good.info.size(), good.bits.data(), good.bits.size()));
    EXPECT_EQ(testsupport::ReadFileBytes(file).substr(0, 2), "BM");
    // Just x.bmp remains: neither the failed calls nor the replacement left another entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(SaveDibToBmp, AWriteThatRunsOutOfRoomIsAFailure)
{
    // A file-size limit makes the write fail part way, as a full disk would.
    TempDir dir;
    const Dib d = MakeDib(300, 223, 24, 0, 0, true);
    bool ok = true;
    {
        // The limit lies beyond the first 65000-byte piece but well below the full 200754 bytes,
        // so the failure comes after data has already been written. The block ends the limit
        // before the results are checked.
        const testsupport::ScopedFileSizeLimit limit(70000);
        ASSERT_TRUE(limit.Set());
        ok = SaveDibToBmp(dir.file("full.bmp"), d.info.data(), d.info.size(), d.bits.data(), d.bits.size());
    }
    EXPECT_FALSE(ok);
    EXPECT_TRUE(fs::is_empty(dir.path())); // no half file, no temporary left
}

TEST(JpegFileName, AppendsJpgUnlessContained)
{
    EXPECT_EQ(JpegFileName("shot.JPG"), "shot.JPG");
    EXPECT_EQ(JpegFileName("shot.png"), "shot.png.jpg");
    // The name is searched as a whole and without regard to case, so ".jpg" in the middle is
    // enough, while ".jpeg" does not contain it.
    EXPECT_EQ(JpegFileName("a.jpg.old"), "a.jpg.old");
    EXPECT_EQ(JpegFileName("shot.jpeg"), "shot.jpeg.jpg");
}

TEST(SaveBitmapToJpeg, WritesJpegFilesInEveryPixelFormat)
{
    TempDir dir;
    for (plat::TPixelFormat format : {plat::TPixelFormat::pf24bit, plat::TPixelFormat::pf32bit,
                                      plat::TPixelFormat::pf16bit, plat::TPixelFormat::pf8bit}) {
        SCOPED_TRACE(plat::BitsPerPixel(format));
        // Drawn in 24 bits and converted afterwards, so every format starts from the same red left
        // half and blue right half.
        plat::TBitmap bmp(64, 40, plat::TPixelFormat::pf24bit);
        bmp.Canvas().Brush.Color = plat::RGBColor(200, 30, 40);
        bmp.Canvas().FillRect({0, 0, 32, 40});
        bmp.Canvas().Brush.Color = plat::RGBColor(20, 40, 220);
        bmp.Canvas().FillRect({32, 0, 64, 40});
        bmp.SetPixelFormat(format);
        // The name has no extension, so the file must appear with one added: shot24 becomes
        // shot24.jpg.
        const std::string name = dir.file("shot" + std::to_string(plat::BitsPerPixel(format)));
        ASSERT_TRUE(SaveBitmapToJpeg(&bmp, name, 90));
        const std::string file = name + ".jpg";
        ASSERT_TRUE(fs::exists(file));
        if (testsupport::HaveProgram("ffprobe")) {
            EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=codec_name"), "mjpeg");
            EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=width"), "64");
            EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=height"), "40");
        }
        plat::TBitmap back;
        ASSERT_TRUE(back.LoadFromFile(file));
        // Both points lie 24 pixels from the colour border, where JPEG blocks do not mix the
        // halves. Checking red and blue on each side would expose swapped channels; the tolerance
        // covers compression and the coarser colours of the 16-bit and 8-bit formats.
        const plat::TColor left = back.GetPixel(8, 20), right = back.GetPixel(56, 20);
        EXPECT_NEAR(int(plat::ColorR(left)), 200, 24);
        EXPECT_NEAR(int(plat::ColorB(left)), 40, 24);
        EXPECT_NEAR(int(plat::ColorB(right)), 220, 24);
        EXPECT_NEAR(int(plat::ColorR(right)), 20, 24);
    }
}

TEST(SaveBitmapToJpeg, QualityIsClampedAndFailuresAreReported)
{
    TempDir dir;
    plat::TBitmap bmp(96, 96);
    // A busy pattern, since a flat picture would compress to nearly the same size at any quality.
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            bmp.SetPixel(x, y, plat::RGBColor(unsigned(x * 37 + y), unsigned(y * 11), unsigned(x ^ y)));
    ASSERT_TRUE(SaveBitmapToJpeg(&bmp, dir.file("q0.jpg"), 0));
    ASSERT_TRUE(SaveBitmapToJpeg(&bmp, dir.file("q1.jpg"), 1));
    ASSERT_TRUE(SaveBitmapToJpeg(&bmp, dir.file("q100.jpg"), 100));
    ASSERT_TRUE(SaveBitmapToJpeg(&bmp, dir.file("q300.jpg"), 300));
    // 0 is written as 1, 300 as 100 (not wrapped to a low quality).
    EXPECT_EQ(testsupport::ReadFileBytes(dir.file("q0.jpg")), testsupport::ReadFileBytes(dir.file("q1.jpg")));
    EXPECT_EQ(testsupport::ReadFileBytes(dir.file("q300.jpg")), testsupport::ReadFileBytes(dir.file("q100.jpg")));
    // The equal pairs above would also pass if quality were ignored; the size difference shows
    // that it takes effect.
    EXPECT_GT(fs::file_size(dir.file("q100.jpg")), fs::file_size(dir.file("q1.jpg")));

    // A bitmap without dimensions has nothing to encode and is refused like a null pointer.
    plat::TBitmap empty;
    EXPECT_FALSE(SaveBitmapToJpeg(nullptr, dir.file("n.jpg"), 80));
    EXPECT_FALSE(SaveBitmapToJpeg(&empty, dir.file("e.jpg"), 80));
    EXPECT_FALSE(SaveBitmapToJpeg(&bmp, dir.file("missing/x.jpg"), 80));
}
