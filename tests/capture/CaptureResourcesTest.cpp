/*
 * Checks that a click sound and a logo are read from disk as the settings ask, and that click
 * effects and cursors land on the right pixels. The sound tests build small WAVE files byte by
 * byte, name one in the global ClickSoundFile, load it and read the outcome from other globals and
 * the fake dialogs. The logo tests set global options and load one prepared bitmap. These globals
 * outlive a test, so they are put back at its end. The drawing tests paint on small bitmaps in
 * memory.
 */
#include "capture/CaptureResources.h"
#include "core/Settings.h"
#include "platform/Platform.h"
#include "platform/vcl/DialogsFake.h"
#include "platform/vcl/Graphics.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <QCursor>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <string>

namespace {

void Put16(std::string& s, uint16_t v) { s += char(v & 0xFF), s += char(v >> 8); }
void Put32(std::string& s, uint32_t v)
{
    // Lowest byte first, as RIFF stores its numbers: 22050 is 0x5622 and goes out as 22 56 00 00.
    for (int i = 0; i < 4; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

// A RIFF WAVE file with a format chunk of fmtBytes and `data` as its data
// chunk (left out when dataChunk is false); dataSize overrides the stated size.
std::string Wav(uint16_t tag, uint32_t fmtBytes, const std::string& data, bool dataChunk = true,
                int64_t dataSize = -1)
{
    std::string fmt;
    Put16(fmt, tag);
    Put16(fmt, 2);
    Put32(fmt, 22050);
    Put32(fmt, 88200);
    Put16(fmt, 4);
    Put16(fmt, 16);
    // After the 16 basic bytes comes a count of the extra ones: 18 gives 0, 30 gives 12 and 40
    // gives 22. A size of 17 would wrap round to 65535.
    if (fmtBytes > 16)
        Put16(fmt, uint16_t(fmtBytes - 18));
    fmt.resize(fmtBytes, '\0');
    std::string body = "WAVE";
    body += "fmt ";
    Put32(body, fmtBytes);
    body += fmt;
    if (dataChunk) {
        body += "data";
        Put32(body, dataSize < 0 ? uint32_t(data.size()) : uint32_t(dataSize));
        body += data;
    }
    std::string file = "RIFF";
    // The outer size counts the bytes really there, even when dataSize makes the data chunk claim
    // more.
    Put32(file, uint32_t(body.size()));
    return file + body;
}

class ClickSoundLoadTest : public ::testing::Test {
protected:
    // Declared before platform, which is given its address and so must be destroyed first.
    plat::FakeDialogs dialogs;
    plat::ScopedPlatform platform{plat::Platform{.dialogs = &dialogs}};
    testsupport::TempDir tmp;

    void TearDown() override
    {
        FreeClickSound();
        ClickSoundFile.clear();
    }
    void Load(const std::string& bytes)
    {
        // Named anew on each call, because a file in another format clears the setting.
        ClickSoundFile = tmp.file("click.wav");
        testsupport::WriteFileBytes(ClickSoundFile, bytes);
        LoadClickSound();
    }
};

TEST_F(ClickSoundLoadTest, PcmFilesLoad)
{
    const std::string samples(400, '\x11');
    for (uint32_t fmtBytes : {16u, 18u}) {
        Load(Wav(1, fmtBytes, samples));
        EXPECT_EQ(ClickSoundSize, 400) << fmtBytes;
        EXPECT_EQ(std::string(ClickSoundData.begin(), ClickSoundData.end()), samples);
        EXPECT_EQ(ClickSoundFormat.wFormatTag, 1);
        EXPECT_EQ(ClickSoundFormat.nChannels, 2);
        EXPECT_EQ(ClickSoundFormat.wBitsPerSample, 16);
    }
    EXPECT_TRUE(dialogs.MessageBoxes().empty());
    EXPECT_FALSE(ClickSoundFile.empty());
}

TEST_F(ClickSoundLoadTest, OtherFormatsAreReportedOnceAndForgotten)
{
    for (auto [tag, fmtBytes] : {std::pair<uint16_t, uint32_t>{0xFFFE, 40}, {0x55, 30}, {0x55, 18}}) {
        dialogs.QueueButton(1);
        Load(Wav(tag, fmtBytes, std::string(100, '\0')));
        EXPECT_EQ(ClickSoundSize, 0);
        EXPECT_TRUE(ClickSoundFile.empty());
    }
    const auto boxes = dialogs.MessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "This file is not PCM format.\r\n\r\nClick sound file : " + tmp.file("click.wav"));
    EXPECT_EQ(boxes[0].kind, 2);
}

TEST_F(ClickSoundLoadTest, DamagedFilesLeaveNoClickSilently)
{
    Load(Wav(1, 18, "", false)); // no data chunk
    EXPECT_EQ(ClickSoundSize, 0);
    Load("RIFF\x04\0\0\0WAVE"); // no format chunk
    EXPECT_EQ(ClickSoundSize, 0);
    Load("not a wave file at all");
    EXPECT_EQ(ClickSoundSize, 0);
    ClickSoundFile = tmp.file("missing.wav");
    LoadClickSound();
    EXPECT_EQ(ClickSoundSize, 0);
    // A data chunk that claims more than the file holds: only what is there.
    Load(Wav(1, 18, std::string(40, '\x22'), true, 100000));
    EXPECT_EQ(ClickSoundSize, 40);
    // Unlike a file in another format, a damaged one raises no message box and keeps its name in
    // the setting.
    EXPECT_TRUE(dialogs.MessageBoxes().empty());
    EXPECT_FALSE(ClickSoundFile.empty());
}

// A format chunk that is cut short or too short is damaged, not another
// format, so a start or stop sound like it is named at Start.
TEST_F(ClickSoundLoadTest, DamagedFormatChunksAreNamedNotTakenForOtherFormats)
{
    // Cut at 28 bytes, the file keeps the 20 bytes up to the format chunk's content and only 8 of
    // its 16 bytes.
    const std::string whole = Wav(1, 16, std::string(40, '\x22'));
    std::string tiny = Wav(1, 16, std::string(40, '\x22'));
    // Offset 16 is the low byte of the chunk's size: RIFF, the file size, WAVE and the chunk's
    // name take four bytes each.
    tiny[16] = 4; // the format chunk says it has 4 bytes
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"cut in its format", whole.substr(0, 28)}, {"a 4-byte format", tiny}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.file("stop.wav");
        testsupport::WriteFileBytes(path, c.bytes);
        plat::riff::WaveFormatEx format{};
        EXPECT_EQ(ReadClickSound(path, format, nullptr), ClickSoundRead::NotWave);
        UseStopSound = true;
        StopSoundFile = path;
        const std::vector<std::string> named = UnusableChosenFiles();
        EXPECT_NE(std::find(named.begin(), named.end(), path), named.end());
    }
    // The fixture's TearDown deals only with the click sound, so the stop sound settings are put
    // back here.
    UseStopSound = false;
    StopSoundFile.clear();
}

class LogoLoadTest : public ::testing::Test {
protected:
    testsupport::TempDir tmp;
    plat::TPicture picture;

    void SetUp() override
    {
        ResetSettingsToDefaults();
        LogoImagePath = tmp.file("logo.bmp");
        plat::TBitmap b(200, 100, plat::TPixelFormat::pf24bit);
        b.Canvas().Brush.Color = plat::RGBColor(0, 0, 255);
        b.Canvas().FillRect({0, 0, 200, 100});
        b.Canvas().Brush.Color = plat::RGBColor(30, 60, 90);
        b.Canvas().FillRect({50, 25, 150, 75});
        ASSERT_TRUE(b.SaveToFile(LogoImagePath));
    }
    void TearDown() override { ResetSettingsToDefaults(); }
};

TEST_F(LogoLoadTest, ScaleIsClampedAndStoredBack)
{
    // The scale is held between 10 and 200 percent and the held value is written back: 250 becomes
    // 200, so the 200 by 100 logo comes out as 400 by 200, and 5 becomes 10, which gives 20 by 10.
    struct Case {
        int32_t scale, stored, w, h;
    } cases[] = {{100, 100, 200, 100}, {50, 50, 100, 50}, {250, 200, 400, 200}, {5, 10, 20, 10}};
    for (const Case& c : cases) {
        LogoImageScale = c.scale;
        LoadLogoImageInto(picture);
        EXPECT_EQ(LogoImageScale, c.stored);
        EXPECT_EQ(picture.Width(), c.w) << c.scale;
        EXPECT_EQ(picture.Height(), c.h) << c.scale;
    }
}

TEST_F(LogoLoadTest, EffectsAndTransparency)
{
    LogoImageGrayscale = true;
    LogoImageTransparent = false;
    LoadLogoImageInto(picture);
    // Grey is the plain mean of the channels: (30 + 60 + 90) / 3 = 60.
    EXPECT_EQ(picture.Bitmap().GetPixel(100, 50), plat::RGBColor(60, 60, 60));
    // The mean of the blue border would be 85, so white shows that the border was not simply
    // greyed.
    EXPECT_EQ(picture.Bitmap().GetPixel(0, 99), plat::clWhite); // the key colour
    EXPECT_FALSE(picture.Bitmap().Transparent());

    LogoImageGrayscale = false;
    LogoImageOutline = true; // the relief is always drawn keyed
    LoadLogoImageInto(picture);
    EXPECT_TRUE(picture.Bitmap().Transparent());
    EXPECT_EQ(picture.Bitmap().TransparentMode(), plat::TTransparentMode::tmAuto);

    // The picture still holds the logo loaded above, so this also shows that a failed load empties
    // it.
    LogoImagePath = tmp.file("missing.png");
    LoadLogoImageInto(picture);
    EXPECT_TRUE(picture.Empty());
}

int CountColor(const plat::TBitmap& b, plat::TColor c)
{
    int n = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            n += b.GetPixel(x, y) == c;
    return n;
}

TEST(PreviewDrawing, ClickBurstWithAndWithoutRing)
{
    const plat::TColor red = plat::RGBColor(255, 0, 0);
    plat::TBitmap star(60, 60), ring(60, 60);
    for (plat::TBitmap* b : {&star, &ring}) {
        b->Canvas().Brush.Color = plat::clWhite;
        b->Canvas().FillRect({0, 0, 60, 60});
        b->Canvas().Pen.Color = plat::clBlack;
    }
    DrawClickBurst(star.Canvas(), 30, 30, red, 20, -1);
    DrawClickBurst(ring.Canvas(), 30, 30, red, 20, 95); // 95 + 10 is held at 100 %
    EXPECT_EQ(star.GetPixel(30, 30), red);
    // This pixel is 20 above the centre: the star alone leaves it white, while the ring at full
    // size colours it.
    EXPECT_EQ(star.GetPixel(30, 10), plat::clWhite);
    EXPECT_EQ(ring.GetPixel(30, 10), red); // the full 20-pixel ring
    EXPECT_EQ(ring.GetPixel(30, 20), plat::clWhite);
    EXPECT_GT(CountColor(ring, red), CountColor(star, red));
    // Pen and brush come back as they were.
    EXPECT_EQ(star.Canvas().Pen.Color, plat::clBlack);
    EXPECT_EQ(star.Canvas().Brush.Color, plat::clWhite);
}

TEST(PreviewDrawing, HighlightMasksWhatIsBelow)
{
    plat::TBitmap b(40, 40);
    b.Canvas().Brush.Color = plat::RGBColor(255, 255, 0);
    b.Canvas().FillRect({0, 0, 40, 40});
    // The pixel at (2, 2) is 18 columns and 18 rows from the centre, so it must keep its yellow.
    DrawClickHighlight(b.Canvas(), 20, 20, plat::RGBColor(0, 255, 255), 10);
    EXPECT_EQ(b.GetPixel(20, 20), plat::RGBColor(0, 255, 0)); // yellow AND cyan
    EXPECT_EQ(b.GetPixel(2, 2), plat::RGBColor(255, 255, 0));
    EXPECT_EQ(b.Canvas().Pen.Mode, plat::TPenMode::pmCopy);
}

TEST(PreviewDrawing, CursorHotSpotLandsOnThePoint)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    image.setPixel(3, 2, qRgb(255, 0, 0)); // the hot spot's pixel
    // With the hot spot (3, 2) put at (15, 15), the image's top-left corner falls at (12, 13), and
    // its one opaque pixel is all that may change the bitmap.
    const QCursor cursor(QPixmap::fromImage(image), 3, 2);
    plat::TBitmap b(30, 30);
    b.Canvas().Brush.Color = plat::clWhite;
    b.Canvas().FillRect({0, 0, 30, 30});
    DrawCursorIcon(b.Canvas(), 15, 15, cursor);
    EXPECT_EQ(b.GetPixel(15, 15), plat::RGBColor(255, 0, 0));
    EXPECT_EQ(CountColor(b, plat::clWhite), 30 * 30 - 1); // transparent pixels left alone
}

} // namespace
