#pragma once
// Small checks on recorded sound: frequency by zero crossings or by typical
// period, peak level,
// and making test signals.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

// Frequency of a tone in `samples` (one channel), from the first to the last
// rising zero crossing, interpolated between samples; 0 without two crossings.
inline double ZeroCrossingHz(const std::vector<int16_t>& samples, double rate)
{
    double first = -1, last = -1;
    size_t count = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        const int a = samples[i - 1], b = samples[i];
        if (a < 0 && b >= 0) {
            const double t = double(i - 1) + double(-a) / double(b - a);
            if (first < 0)
                first = t;
            last = t;
            ++count;
        }
    }
    if (count < 2 || last <= first)
        return 0;
    return double(count - 1) * rate / (last - first);
}

// Pitch of a tone that may hold gaps or splices (a live recording under
// load): the typical period between rising swings through +threshold after
// -threshold, so near-silent noise and the odd cut period do not count; 0
// without enough periods.
inline double ToneHz(const std::vector<int16_t>& samples, double rate, int threshold = 2000)
{
    std::vector<double> periods;
    bool low = false;
    double lastRise = -1;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i] <= -threshold)
            low = true;
        if (low && samples[i - 1] < threshold && samples[i] >= threshold) {
            const double t = double(i - 1) + double(threshold - samples[i - 1]) / double(samples[i] - samples[i - 1]);
            if (lastRise >= 0)
                periods.push_back(t - lastRise);
            lastRise = t;
            low = false;
        }
    }
    if (periods.size() < 8)
        return 0;
    std::vector<double> sorted = periods;
    std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    double sum = 0;
    size_t used = 0;
    for (double p : periods)
        if (p > 0.75 * median && p < 1.25 * median) {
            sum += p;
            ++used;
        }
    return used ? rate * double(used) / sum : 0;
}

inline int PeakLevel(const std::vector<int16_t>& samples)
{
    int peak = 0;
    for (int16_t s : samples)
        peak = std::max(peak, std::abs(int(s)));
    return peak;
}

// One channel of interleaved 16-bit little-endian bytes.
inline std::vector<int16_t> Channel16(const std::vector<uint8_t>& bytes, unsigned channels, unsigned channel)
{
    std::vector<int16_t> out;
    const size_t frame = 2 * size_t(channels);
    for (size_t i = 2 * size_t(channel); i + 1 < bytes.size() && frame; i += frame)
        out.push_back(int16_t(uint16_t(bytes[i] | bytes[i + 1] << 8)));
    return out;
}

// One channel of interleaved 8-bit unsigned bytes, scaled to 16 bits.
inline std::vector<int16_t> Channel8(const std::vector<uint8_t>& bytes, unsigned channels, unsigned channel)
{
    std::vector<int16_t> out;
    for (size_t i = channel; i < bytes.size() && channels; i += channels)
        out.push_back(int16_t((int(bytes[i]) - 128) * 256));
    return out;
}

// A sine tone as interleaved PCM bytes (8 bit unsigned or 16 bit signed).
inline std::vector<uint8_t> ToneBytes(double hz, double rate, size_t frames, unsigned channels, unsigned bits,
                                      double amplitude = 0.5)
{
    std::vector<uint8_t> out;
    out.reserve(frames * channels * (bits / 8));
    const double kPi = 3.14159265358979323846;
    for (size_t f = 0; f < frames; ++f) {
        const double v = amplitude * std::sin(2 * kPi * hz * double(f) / rate);
        for (unsigned c = 0; c < channels; ++c) {
            if (bits == 8) {
                out.push_back(uint8_t(std::lround(128 + v * 127)));
            } else {
                const auto s = uint16_t(int16_t(std::lround(v * 32767)));
                out.push_back(uint8_t(s));
                out.push_back(uint8_t(s >> 8));
            }
        }
    }
    return out;
}

} // namespace testsupport
