// The test WAV file and the waveform view.
#include "audio/AllWaveGrapView.h"
#include "audio/TestWavFile.h"
#include "platform/acm/WaveFormat.h"
#include "platform/riff/RiffBytes.h"
#include "platform/vcl/Timer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <filesystem>

namespace {

// Checks the WAV writer and reader on files in a temporary directory, and the wave view by the
// bars it holds after a buffer. The string helpers nest to build small files in memory:
// little-endian numbers go into a format chunk, and chunks go into a RIFF wrapper, so a case can
// state sizes that disagree with the bytes present. The view tests pass raw sample bytes straight
// in and fire the clear timer by hand, so they need no real waiting.
std::string Le32(uint32_t v)
{
    std::string s(4, '\0');
    plat::riff::PutU32(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
}

std::string Fmt(uint16_t tag, uint32_t bytes = 16)
{
    // The six fields take 16 bytes, so the buffer is at least that long while they are written.
    // The later resize cuts it to the size asked for: with 14, the bit depth at the end is lost.
    std::string f(std::max<uint32_t>(bytes, 16), '\0');
    plat::riff::FieldWriter(reinterpret_cast<uint8_t*>(f.data())).u16(tag).u16(1).u32(8000).u32(16000).u16(2).u16(16);
    f.resize(bytes);
    return "fmt " + Le32(bytes) + f;
}

std::string Riff(const std::string& body, uint32_t claimed = 0)
{
    // The RIFF size counts the four bytes of "WAVE" plus the body, but not the eight bytes before
    // them. A `claimed` of 0 means the true size.
    return "RIFF" + Le32(claimed ? claimed : uint32_t(body.size() + 4)) + "WAVE" + body;
}

TEST(TestWavFile, WriterWritesTheWholeFormatAndTheSizes)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("t.wav");
    TTestWavWriter w;
    ASSERT_TRUE(w.OpenTestWavWriter(path, plat::MakePcmFormat(22050, 2, 16)));
    const std::vector<uint8_t> pcm(400, 7);
    ASSERT_TRUE(w.Write(pcm.data(), uint32_t(pcm.size())));
    ASSERT_TRUE(w.CloseTestWav());
    const std::string bytes = testsupport::ReadFileBytes(path);
    // 46 is 12 bytes of RIFF header, 8 + 18 for the format chunk and 8 for the data chunk's
    // header. The offsets below follow from it: the extra size sits at 20 + 16 = 36, "data" at 38
    // and its length at 42.
    ASSERT_EQ(bytes.size(), 46u + 400u);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_EQ(plat::riff::GetU32(p + 4), bytes.size() - 8);
    EXPECT_EQ(plat::riff::GetU32(p + 16), 18u);
    EXPECT_EQ(plat::riff::GetU16(p + 36), 0u); // extra size
    EXPECT_EQ(bytes.substr(38, 4), "data");
    EXPECT_EQ(plat::riff::GetU32(p + 42), 400u);
    // Exclusive: an existing file is never replaced.
    TTestWavWriter again;
    EXPECT_FALSE(again.OpenTestWavWriter(path, plat::MakePcmFormat(22050, 2, 16)));
    // A record stopped at once is a valid file with an empty data chunk.
    TTestWavWriter empty;
    ASSERT_TRUE(empty.OpenTestWavWriter(dir.file("e.wav"), plat::MakePcmFormat(22050, 1, 16)));
    ASSERT_TRUE(empty.CloseTestWav());
    TTestWavReader r;
    ASSERT_TRUE(r.OpenTestWavReader(dir.file("e.wav")));
    EXPECT_EQ(r.DataSize(), 0u);
}

TEST(TestWavFile, ReaderTakesOnlyWhatTheFileHolds)
{
    const std::string samples(100, '\x11');
    // `dataSize` is compared only for files that open. The LIST chunk claims 3 bytes but holds 4,
    // because RIFF pads odd chunks to an even length. A frame here is 2 bytes, so 99 bytes of data
    // count as 98.
    struct Case {
        const char* what;
        std::string file;
        bool opens;
        uint32_t dataSize;
    } cases[] = {
        {"plain", Riff(Fmt(1) + "data" + Le32(100) + samples), true, 100},
        {"list chunk between", Riff(Fmt(1) + "LIST" + Le32(3) + std::string("abc\0", 4) + "data" + Le32(100) + samples), true, 100},
        {"data before fmt", Riff("data" + Le32(100) + samples + Fmt(1)), false, 0},
        {"compressed", Riff(Fmt(2) + "data" + Le32(100) + samples), false, 0},
        {"fmt under 16 bytes", Riff(Fmt(1, 14) + "data" + Le32(100) + samples), false, 0},
        {"huge fmt claim", Riff("fmt " + Le32(0x7FFFFFF0) + Fmt(1).substr(8)), false, 0},
        {"data claims past the end", Riff(Fmt(1) + "data" + Le32(0xFFFFFFF0) + samples), true, 100},
        {"odd data is cut to frames", Riff(Fmt(1) + "data" + Le32(99) + samples.substr(0, 99)), true, 98},
        {"not a wave", "RIFX" + std::string(40, '\0'), false, 0},
        {"empty file", std::string(), false, 0},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("c.wav");
        testsupport::WriteFileBytes(path, c.file);
        TTestWavReader r;
        EXPECT_EQ(r.OpenTestWavReader(path), c.opens) << c.what;
        if (c.opens) {
            EXPECT_EQ(r.DataSize(), c.dataSize) << c.what;
            EXPECT_EQ(r.Format().nSamplesPerSec, 8000u) << c.what;
            uint8_t first = 0;
            // The header holds other bytes at its start, so getting 0x11 shows that reading begins
            // at the first sample.
            EXPECT_EQ(r.Read(&first, 1), 1u) << c.what;
            EXPECT_EQ(first, 0x11) << c.what;
        }
        std::filesystem::remove(path);
    }
}

// One buffer and the bars expected from it; `first` may list fewer bars than `bars` counts.
struct ViewCase {
    const char* what;
    uint16_t channels, bits;
    std::vector<uint8_t> bytes;
    int width;
    std::vector<TAllWaveGrapView::Bar> first; // leading bars
    size_t bars;
};

TEST(WaveformView, BarsFromBuffers)
{
    // Lays samples out low byte first, as 16-bit PCM has them: -16384 is 0xC000 and becomes 00 C0.
    auto s16 = [](std::vector<int16_t> v) {
        std::vector<uint8_t> b;
        for (int16_t x : v) {
            b.push_back(uint8_t(x & 0xFF));
            b.push_back(uint8_t((x >> 8) & 0xFF));
        }
        return b;
    };
    const ViewCase cases[] = {
        {"silent 8-bit: one-pixel bars", 1, 8, std::vector<uint8_t>(10, 128), 10, {{0, 25, 26}, {1, 25, 26}}, 10},
        {"fewer frames than pixels spread out", 1, 16, s16({0, 32767}), 100, {{0, 25, 26}, {50, 49, 1}}, 2},
        {"more frames than pixels are sampled", 1, 16, s16(std::vector<int16_t>(400, 0)), 100, {{0, 25, 26}}, 100},
        {"stereo takes the louder channel", 2, 16, s16({100, -16384}), 10, {{0, 12, 38}}, 1},
        {"a buffer under one frame draws no bar", 2, 16, {1, 2}, 10, {}, 0},
    };
    for (const ViewCase& c : cases) {
        TAllWaveGrapView view(nullptr);
        // The height of 50 puts the middle at 25, which the expected bars are built around. 32767
        // gives 49 and 1, 24 to either side; -16384 gives 12 and 38, 13 to either side with the
        // ends swapped. Two frames across 100 pixels stand 50 apart.
        view.SetBounds(0, 0, c.width, 50);
        plat::riff::WaveFormatEx f = plat::MakePcmFormat(22050, c.channels, c.bits);
        view.SetWaveFormat(f);
        view.ReDrawSample(c.bytes.data(), uint32_t(c.bytes.size()));
        // Stops the test on a wrong count, since the loop below indexes the view's bars by the
        // length of `first`.
        ASSERT_EQ(view.Bars().size(), c.bars) << c.what;
        for (size_t i = 0; i < c.first.size(); ++i) {
            EXPECT_EQ(view.Bars()[i].x, c.first[i].x) << c.what << " bar " << i;
            EXPECT_EQ(view.Bars()[i].y, c.first[i].y) << c.what << " bar " << i;
            EXPECT_EQ(view.Bars()[i].y2, c.first[i].y2) << c.what << " bar " << i;
        }
        // Expected for the buffer without a whole frame too: the timer is armed even when no bar
        // is drawn.
        EXPECT_TRUE(view.ClearTimer()->Enabled()) << c.what;
    }
}

TEST(WaveformView, PeakHoldFallsByHalvesAboveThreeThousand)
{
    TAllWaveGrapView view(nullptr);
    view.SetWaveFormat(plat::MakePcmFormat(22050, 1, 16));
    // The order matters, as the view carries its peak from call to call. 10000 after 20000 comes
    // out halfway, at 15000. 2000 after 15000 comes out as itself, not as the halfway 8500.
    const int16_t samples[] = {20000, 10000, 2000};
    std::vector<int32_t> got;
    for (int16_t s : samples) {
        uint8_t b[2] = {uint8_t(s & 0xFF), uint8_t((s >> 8) & 0xFF)};
        got.push_back(view.GetIData(b, 0));
    }
    EXPECT_EQ(got, (std::vector<int32_t>{20000, 15000, 2000}));
}

TEST(WaveformView, ClearsHalfASecondAfterTheLastBufferAndIgnoresOtherDepths)
{
    TAllWaveGrapView view(nullptr);
    view.SetBounds(0, 0, 20, 20);
    view.SetWaveFormat(plat::MakePcmFormat(22050, 1, 16));
    const std::vector<uint8_t> buf(40, 0);
    view.ReDrawSample(buf.data(), 40);
    EXPECT_EQ(view.Showing(), TAllWaveGrapView::Shows::Bars);
    // Runs the timer's handler directly in place of the half second.
    view.ClearTimer()->Tick();
    EXPECT_EQ(view.Showing(), TAllWaveGrapView::Shows::FlatLine);
    EXPECT_FALSE(view.ClearTimer()->Enabled());
    view.SetWaveFormat(plat::MakePcmFormat(22050, 1, 24));
    // A 24-bit buffer must leave the flat line as it was, where the same bytes drew bars as
    // 16-bit.
    view.ReDrawSample(buf.data(), 40);
    EXPECT_EQ(view.Showing(), TAllWaveGrapView::Shows::FlatLine);
    view.DrawClose();
    EXPECT_EQ(view.Showing(), TAllWaveGrapView::Shows::Background);
}

} // namespace
