// Wave format filling and texts, and the chunk converter with its drift
// compensation.
#include "capture/AudioFormatUtil.h"
#include "capture/WaveConvertClass.h"

#include "platform/acm/WaveFormat.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

std::vector<uint8_t> Block(uint16_t tag, uint32_t rate, uint16_t channels, uint16_t bits)
{
    plat::riff::WaveFormatEx f = plat::MakePcmFormat(rate, channels, bits);
    f.wFormatTag = tag;
    return plat::FormatBytes(f);
}

TEST(AudioFormat, SetPcmFormat)
{
    plat::riff::WaveFormatEx f{};
    SetPcmFormat(&f, 44100);
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(f.nBlockAlign, 4);
    EXPECT_EQ(f.cbSize, 0);
    SetPcmFormat(static_cast<plat::riff::WaveFormatEx*>(nullptr), 44100); // left alone

    std::vector<uint8_t> block(129, 0xEE);
    SetDefaultPcmFormat(block.data(), block.size());
    EXPECT_EQ(plat::riff::ReadWaveFormat(block.data(), 18).nSamplesPerSec, 22050u);
    EXPECT_EQ(block[18], 0xEE); // only the record itself is written
}

TEST(AudioFormat, Texts)
{
    const auto ext = [](const plat::Guid& sub) {
        return plat::MakeExtensibleFormat(48000, 6, 16, 16, plat::DefaultChannelMask(6), sub);
    };
    plat::Guid other = plat::kSubtypePcm;
    other[15] ^= 1;
    struct Case {
        std::vector<uint8_t> format;
        WithTagName name;
        const char* text;
        const char* shortName;
    } cases[] = {
        {Block(1, 22050, 2, 16), WithTagName::Yes, "PCM, 22,050 Hz, 16 Bit, Stereo", "PCM"},
        {Block(1, 22050, 2, 16), WithTagName::No, "22,050 Hz, 16 Bit, Stereo", "PCM"},
        {Block(0x0161, 44100, 2, 16), WithTagName::Yes, "0x0161, 44,100 Hz, 16 bits, Stereo", "0x0161"},
        {Block(0x0002, 22050, 1, 4), WithTagName::Yes, "Microsoft ADPCM, 22,050 Hz, 4 bits, Mono", "MSAD"},
        {Block(0x0011, 8000, 1, 4), WithTagName::No, "8,000 Hz, 4 bits, Mono", "IMA"},
        {ext(plat::kSubtypePcm), WithTagName::Yes, "PCM, 48,000 Hz, 16 bits, 6 Channels", "PCM"},
        {ext(plat::kSubtypeIeeeFloat), WithTagName::Yes, "IEEE FLOAT, 48,000 Hz, 16 bits, 6 Channels", "IEEE FLOAT"},
        {ext(other), WithTagName::Yes, "0xFFFE, 48,000 Hz, 16 bits, 6 Channels", "0xFFFE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GetAudioFormatText(c.format.data(), c.format.size(), c.name), c.text);
        EXPECT_EQ(GetFormatTagShortName(c.format.data(), c.format.size()), c.shortName);
    }
    EXPECT_EQ(GetAudioFormatText(nullptr, 0, WithTagName::Yes), "");
    EXPECT_EQ(GroupedNumber(1234567), "1,234,567");
    EXPECT_EQ(GroupedNumber(999), "999");
    // An extensible block cut short has no sub-format to name.
    const auto cut = ext(plat::kSubtypePcm);
    EXPECT_EQ(GetFormatTagShortName(cut.data(), 30), "0xFFFE");
}

TEST(WaveConvert, RateChangeKeepsTheOutputOnTheInputsTime)
{
    const auto src = Block(1, 48000, 2, 16);
    const auto dst = Block(1, 44100, 2, 16);
    TWaveConvertClass conv;
    ASSERT_TRUE(conv.OpenConversion(src.data(), src.size(), dst.data(), dst.size(), 2 * 192000));
    EXPECT_TRUE(conv.DriftCompensation());
    // 10 ms chunks: 1920 bytes in, ideally 1764 out.
    const auto tone = testsupport::ToneBytes(440, 48000, 480 * 300, 2, 16);
    uint64_t total = 0;
    int adjusted = 0;
    std::vector<uint8_t> out;
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(conv.ConvertChunk(1920, tone.data() + size_t(i) * 1920));
        const uint32_t n = conv.ConvertedSize();
        EXPECT_EQ(n % 4, 0u);
        total += n;
        adjusted += n != 1764;
        out.insert(out.end(), conv.ConvertedData(), conv.ConvertedData() + n);
        if (i >= 100) { // the resampler's delay has been paid off
            EXPECT_NEAR(double(total), 1764.0 * (i + 1), 4.0);
        }
    }
    EXPECT_LE(std::abs(conv.Drift()), 4.0);
    EXPECT_NEAR(testsupport::ZeroCrossingHz(testsupport::Channel16(out, 2, 0), 44100), 440.0, 1.0);
    (void)adjusted;
}

TEST(WaveConvert, SameRateHasNoDriftAndChunksAreChecked)
{
    const auto src = Block(1, 22050, 1, 8);
    const auto dst = Block(1, 22050, 2, 16);
    TWaveConvertClass conv;
    ASSERT_TRUE(conv.OpenConversion(src.data(), src.size(), dst.data(), dst.size(), 1000));
    EXPECT_FALSE(conv.DriftCompensation());
    std::vector<uint8_t> in(1000, 0x80 + 64);
    ASSERT_TRUE(conv.ConvertChunk(1000, in.data()));
    EXPECT_EQ(conv.ConvertedSize(), 4000u);
    EXPECT_FALSE(conv.ConvertChunk(1001, in.data()));
    EXPECT_EQ(conv.ConvertedSize(), 0u);

    TWaveConvertClass none;
    EXPECT_FALSE(none.ConvertChunk(10, in.data()));
    const auto mp3 = Block(0x55, 44100, 2, 16);
    EXPECT_FALSE(none.OpenConversion(mp3.data(), mp3.size(), dst.data(), dst.size(), 1000));
    const auto broken = Block(1, 0, 2, 16);
    EXPECT_FALSE(none.OpenConversion(broken.data(), broken.size(), dst.data(), dst.size(), 1000));
}

} // namespace
