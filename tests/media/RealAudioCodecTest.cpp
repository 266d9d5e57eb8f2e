// The RealAudio codec choice, cell by cell where it matters.
#include "media/RealAudioCodec.h"

#include <gtest/gtest.h>

namespace {

// Runs ChooseRealAudioCodec over one table of formats and settings. Each row gives the arguments,
// the codec name, flavour and bitrate expected back, and the wave format the call must leave
// behind. The format is both input and result, so the loop hands over a copy and compares that
// copy with the row's last column.
plat::riff::WaveFormatEx Pcm(uint32_t rate, uint16_t channels, uint16_t bits)
{
    // Mono 16-bit at 44100 Hz gives 88200 bytes a second and blocks of 2 bytes.
    return {1, channels, rate, rate * channels * bits / 8, uint16_t(channels * bits / 8), bits, 0};
}

struct Case {
    const char* label;
    int32_t codec, mode, level;
    plat::riff::WaveFormatEx in;
    // In the rows where this is false, the format must come back unchanged.
    bool adjust;
    const char* name;
    int32_t flavour, bitrate;
    plat::riff::WaveFormatEx out;
};

TEST(RealAudioCodec, Table)
{
    const Case cases[] = {
        {"voice 48k adjusts", 0, 1, 1, Pcm(48000, 2, 16), true, "cook", 14, 64000, Pcm(44100, 1, 16)},
        {"music 22k mono 8-bit adjusts", 0, 0, 1, Pcm(22050, 1, 8), true, "cook", 19, 20000, Pcm(22050, 2, 16)},
        {"music 22k mono level 0", 0, 0, 0, Pcm(22050, 1, 16), false, "cook", 2, 16000, Pcm(22050, 1, 16)},
        {"voice 11k level 2", 0, 1, 2, Pcm(11025, 1, 16), true, "sipr", 1, 8500, Pcm(8000, 1, 16)},
        {"other codec", 3, 0, 1, Pcm(22050, 1, 8), true, "cook", 0, -1, Pcm(22050, 2, 16)},
        {"stereo 16k adjusts", 0, 0, 1, Pcm(16000, 2, 16), true, "cook", 9, 20000, Pcm(11025, 2, 16)},
        {"mono 44k level 1 highest", 0, 2, 1, Pcm(44100, 1, 16), false, "cook", 6, 64000, Pcm(44100, 1, 16)},
        {"stereo 44k level 2", 0, 0, 2, Pcm(48000, 2, 32), false, "cook", 25, 96000, Pcm(48000, 2, 32)},
        {"other level", 0, 1, 7, Pcm(8000, 1, 16), false, "sipr", 0, 6500, Pcm(8000, 1, 16)},
        {"voice 16k", 0, 1, 0, Pcm(16000, 1, 16), false, "sipr", 3, 16000, Pcm(16000, 1, 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        plat::riff::WaveFormatEx f = c.in;
        const RealAudioChoice r = ChooseRealAudioCodec(c.codec, c.mode, c.level, f, c.adjust);
        EXPECT_EQ(r.codecName, c.name);
        EXPECT_EQ(r.flavour, c.flavour);
        EXPECT_EQ(r.bitrate, c.bitrate);
        EXPECT_EQ(f.nSamplesPerSec, c.out.nSamplesPerSec);
        EXPECT_EQ(f.nChannels, c.out.nChannels);
        EXPECT_EQ(f.wBitsPerSample, c.out.wBitsPerSample);
        // The derived fields must follow an adjustment: 48000 Hz stereo turned into 44100 Hz mono
        // takes the block from 4 bytes to 2.
        EXPECT_EQ(f.nBlockAlign, c.out.nBlockAlign);
        EXPECT_EQ(f.nAvgBytesPerSec, c.out.nAvgBytesPerSec);
    }
}

} // namespace
