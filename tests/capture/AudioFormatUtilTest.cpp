// Wave format filling and texts, and the chunk converter with its drift
// compensation.
#include "capture/AudioFormatUtil.h"
#include "capture/WaveConvertClass.h"

#include "platform/acm/WaveFormat.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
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

// A tone of `frames` stereo frames at `from` Hz converted to `to` Hz in
// packets of 1 to `maxFrames` frames (irregular, a fixed sequence); 0
// converts it in one piece.
std::vector<uint8_t> Converted(uint32_t from, uint32_t to, const std::vector<uint8_t>& tone, uint32_t maxFrames)
{
    const auto src = Block(1, from, 2, 16);
    const auto dst = Block(1, to, 2, 16);
    TWaveConvertClass conv;
    EXPECT_TRUE(conv.OpenConversion(src.data(), src.size(), dst.data(), dst.size(), uint32_t(tone.size())));
    EXPECT_TRUE(conv.DriftCompensation());
    std::vector<uint8_t> out;
    const size_t frames = tone.size() / 4;
    uint32_t seed = 29;
    for (size_t pos = 0; pos < frames;) {
        seed = seed * 1103515245u + 12345u;
        const auto n = uint32_t(std::min<size_t>(maxFrames ? 1 + (seed >> 16) % maxFrames : frames, frames - pos));
        EXPECT_TRUE(conv.ConvertChunk(n * 4, tone.data() + pos * 4));
        out.insert(out.end(), conv.ConvertedData(), conv.ConvertedData() + conv.ConvertedSize());
        pos += n;
    }
    return out;
}

// The resampler carries its state from packet to packet, so however the
// loopback cuts the sound, it comes out as it does in one piece: no block
// repeated or dropped, the pitch and the length unchanged.
TEST(WaveConvert, PacketsOfAnySizeGiveTheSoundOfOnePiece)
{
    struct Case {
        uint32_t from, to;
    } rates[] = {{48000, 22050}, {48000, 44100}, {44100, 22050}};
    for (const Case& r : rates) {
        const auto tone = testsupport::ToneBytes(880, r.from, r.from, 2, 16, 0.4); // one second
        const auto whole = Converted(r.from, r.to, tone, 0);
        EXPECT_NEAR(testsupport::ToneHz(testsupport::Channel16(whole, 2, 0), r.to), 880.0, 1.0);
        EXPECT_NEAR(double(whole.size() / 4), double(r.to), 70.0); // less what the filter holds back
        for (uint32_t maxFrames : {1u, 2u, 7u, 64u, 480u, 1500u}) {
            SCOPED_TRACE(std::to_string(r.from) + " to " + std::to_string(r.to) + " Hz, packets up to "
                         + std::to_string(maxFrames) + " frames");
            const auto cut = Converted(r.from, r.to, tone, maxFrames);
            ASSERT_EQ(cut.size(), whole.size());
            EXPECT_TRUE(cut == whole);
        }
    }
}

// Sound that is really lost (here half a frame of every 10 ms chunk, which
// the stream does not carry over) is paid off a block at a time: the output
// stays on the input's time and the tone keeps its pitch.
TEST(WaveConvert, ALostShareIsPaidOffInBlocks)
{
    const auto src = Block(1, 48000, 2, 16);
    const auto dst = Block(1, 44100, 2, 16);
    TWaveConvertClass conv;
    ASSERT_TRUE(conv.OpenConversion(src.data(), src.size(), dst.data(), dst.size(), 2 * 192000));
    const auto tone = testsupport::ToneBytes(440, 48000, 480 * 300 + 1, 2, 16);
    constexpr uint32_t kChunk = 1922; // 480.5 frames
    uint64_t total = 0;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < 300; ++i) {
        ASSERT_TRUE(conv.ConvertChunk(kChunk, tone.data() + i * 1920));
        const uint32_t n = conv.ConvertedSize();
        EXPECT_EQ(n % 4, 0u);
        total += n;
        out.insert(out.end(), conv.ConvertedData(), conv.ConvertedData() + n);
        // Ideal: 1765.8 bytes per chunk; behind by no more than the held-back filter and one block.
        EXPECT_LE(double(kChunk) * 0.91875 * double(i + 1) - double(total), conv.HoldBack() + 4.0) << i;
    }
    EXPECT_GE(conv.Drift(), 0.0);
    EXPECT_NEAR(testsupport::ZeroCrossingHz(testsupport::Channel16(out, 2, 0), 44100), 440.0, 1.0);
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
