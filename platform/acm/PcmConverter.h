#pragma once
// Integer PCM to integer PCM, chunk by chunk: bits by our own code, channels
// 1 <-> 2 (a mono source is copied to both sides, stereo is averaged), and
// the rate through libswresample, whose filter state carries over between
// chunks so that a stream converted in pieces equals one converted whole.
#include "platform/acm/WaveFormat.h"

#include <cstdint>
#include <vector>

struct SwrContext;

namespace plat {

class PcmConverter {
public:
    PcmConverter() = default;
    ~PcmConverter();
    PcmConverter(const PcmConverter&) = delete;
    PcmConverter& operator=(const PcmConverter&) = delete;

    // Whether the pair converts at all.
    static bool Supports(const PcmLayout& src, const PcmLayout& dst);
    [[nodiscard]] bool Open(const PcmLayout& src, const PcmLayout& dst);
    // Forgets what the resampler holds (a new stream starts).
    [[nodiscard]] bool Reset();

    // Whole source blocks of `srcBytes` go in; at most `dstCapacity` bytes
    // come out. Without a rate change only the blocks that fit are consumed.
    // With `drain` the resampler's tail is flushed too.
    [[nodiscard]] bool Convert(const uint8_t* src, uint32_t srcBytes, uint8_t* dst, uint32_t dstCapacity, bool drain,
                 uint32_t& srcUsed, uint32_t& dstUsed);

    // Upper bound of the frames `inFrames` source frames produce in one call.
    uint64_t MaxOutputFrames(uint64_t inFrames) const;
    // Source frames whose output surely fits `outFrames`.
    uint64_t MaxInputFrames(uint64_t outFrames) const;

    const PcmLayout& Source() const { return m_src; }
    const PcmLayout& Destination() const { return m_dst; }

private:
    [[nodiscard]] bool OpenResampler();
    void Decode(const uint8_t* src, uint32_t frames); // into m_mid, destination channels

    PcmLayout m_src, m_dst;
    SwrContext* m_swr = nullptr;
    std::vector<int16_t> m_mid;
    std::vector<int16_t> m_out;
};

} // namespace plat
