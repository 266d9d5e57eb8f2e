/*
 * Fills interleaved PCM buffers with a counting pattern or a sine tone, and finds the first frame
 * where a counting pattern breaks. Writer and checker share the same per-channel formulas and
 * sample packing, so a captured buffer can be checked without a reference copy. Nothing is kept
 * between calls: the caller passes the starting frame number to continue a run.
 */
#include "platform/wave/SamplePatterns.h"

#include <cmath>

namespace plat {

namespace {

// Little-endian, with the value in the top two bytes and zeros below: 0x1234 at 24 bits becomes 00
// 34 12. Needs at least 16 bits, so callers handle 8-bit samples themselves.
void PutSample(uint8_t* p, uint16_t bits, int16_t v)
{
    const auto u = uint16_t(v);
    const unsigned bytes = bits / 8u;
    for (unsigned i = 0; i + 2 < bytes; ++i)
        p[i] = 0;
    p[bytes - 2] = uint8_t(u);
    p[bytes - 1] = uint8_t(u >> 8);
}

int16_t GetSample(const uint8_t* p, uint16_t bits)
{
    const unsigned bytes = bits / 8u;
    return int16_t(uint16_t(p[bytes - 2] | p[bytes - 1] << 8));
}

} // namespace

// Wraps at 65536: frame 65535 on channel 1 gives 4095.
int16_t CountingSample16(uint64_t frame, uint16_t channel)
{
    return int16_t(uint16_t(frame + uint64_t(channel) * 4096));
}

uint8_t CountingSample8(uint64_t frame, uint16_t channel)
{
    return uint8_t(frame + uint64_t(channel) * 32);
}

void WriteCountingFrames(const PcmLayout& layout, uint64_t first, size_t frames, uint8_t* out)
{
    const unsigned bytes = layout.bits / 8u;
    for (size_t f = 0; f < frames; ++f)
        for (uint16_t c = 0; c < layout.channels; ++c, out += bytes) {
            if (layout.bits == 8)
                *out = CountingSample8(first + f, c);
            else
                PutSample(out, layout.bits, CountingSample16(first + f, c));
        }
}

void WriteToneFrames(const PcmLayout& layout, double hz, double amplitude, uint64_t first, size_t frames, uint8_t* out)
{
    constexpr double kTwoPi = 6.283185307179586;
    const unsigned bytes = layout.bits / 8u;
    // Phase from the frame number modulo whole periods, so a long run keeps
    // its precision.
    for (size_t f = 0; f < frames; ++f) {
        // At 1000 Hz and a rate of 48000, frame 48 is back at phase 0.
        const double t = std::fmod(double(first + f) * hz, double(layout.rate)) / double(layout.rate);
        const double v = amplitude * std::sin(kTwoPi * t);
        for (uint16_t c = 0; c < layout.channels; ++c, out += bytes) {
            // 8-bit samples are unsigned around 128, so amplitude 1 spans 1 to 255; a larger one
            // would wrap.
            if (layout.bits == 8)
                *out = uint8_t(std::lround(128.0 + v * 127.0));
            else
                PutSample(out, layout.bits, int16_t(std::lround(v * 32767.0)));
        }
    }
}

uint32_t CountingValue(const PcmLayout& layout, const uint8_t* frame)
{
    return layout.bits == 8 ? frame[0] : uint16_t(GetSample(frame, layout.bits));
}

// Returns an index into `bytes`, not a pattern frame number. Passing kPatternOk as `expectFirst`
// accepts any first value. An incomplete last frame is ignored.
size_t FindCountingBreak(const PcmLayout& layout, const std::vector<uint8_t>& bytes, size_t expectFirst)
{
    const uint32_t block = layout.BlockAlign();
    if (block == 0)
        return 0;
    const unsigned sampleBytes = layout.bits / 8u;
    const uint32_t mask = layout.bits == 8 ? 0xFF : 0xFFFF;
    const size_t frames = bytes.size() / block;
    // The count is compared modulo the sample width: 300 becomes 44 at 8 bits.
    uint32_t expect = expectFirst == kPatternOk ? 0 : uint32_t(expectFirst) & mask;
    for (size_t f = 0; f < frames; ++f) {
        const uint8_t* p = bytes.data() + f * block;
        const uint32_t v = CountingValue(layout, p);
        if ((f > 0 || expectFirst != kPatternOk) && v != expect)
            return f;
        for (uint16_t c = 1; c < layout.channels; ++c) {
            const uint8_t* s = p + c * sampleBytes;
            const uint32_t want = layout.bits == 8 ? CountingSample8(v, c) : uint16_t(CountingSample16(v, c));
            const uint32_t got = layout.bits == 8 ? *s : uint16_t(GetSample(s, layout.bits));
            if (got != want)
                return f;
        }
        expect = (v + 1) & mask;
    }
    return kPatternOk;
}

} // namespace plat
