/*
 * Converts PCM in up to three steps: Decode turns source blocks into 16-bit samples with the
 * destination's channel count in m_mid, the resampler turns those into m_out if the rates differ,
 * and WriteSample stores the result in the destination's width. Since the middle format is 16
 * bits, wider samples keep their top 16 bits. Open must succeed before Convert. The buffers and
 * the resampler are reused between calls without a lock, so the caller has to let one call run at
 * a time.
 */
#include "platform/acm/PcmConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

namespace plat {

namespace {

// Room for what the resampler's filter holds back and releases later.
constexpr uint64_t kResamplerSlackFrames = 64;

// Eight-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
// 32512. For 24 and 32 bits the two highest bytes are taken and the lower ones dropped. The
// default case stands for 32 bits, which ValidLayout ensures.
int16_t ReadSample(const uint8_t* p, uint16_t bits)
{
    switch (bits) {
    case 8: return int16_t((int(p[0]) - 128) * 256);
    case 16: return int16_t(uint16_t(p[0] | p[1] << 8));
    case 24: return int16_t(uint16_t(p[1] | p[2] << 8));
    default: return int16_t(uint16_t(p[2] | p[3] << 8));
    }
}

// Mirrors ReadSample: 8-bit 200 is read as 18432 and written as (18432 + 32768) >> 8 = 200 again.
// Wider samples get zeros in their low bytes.
void WriteSample(uint8_t* p, uint16_t bits, int16_t v)
{
    const auto u = uint16_t(v);
    switch (bits) {
    case 8: p[0] = uint8_t((int(v) + 32768) >> 8); break;
    case 16: p[0] = uint8_t(u); p[1] = uint8_t(u >> 8); break;
    case 24: p[0] = 0; p[1] = uint8_t(u); p[2] = uint8_t(u >> 8); break;
    default: p[0] = 0; p[1] = 0; p[2] = uint8_t(u); p[3] = uint8_t(u >> 8); break;
    }
}

bool ValidLayout(const PcmLayout& s)
{
    return s.rate > 0 && s.channels >= 1 && s.channels <= 32 &&
           (s.bits == 8 || s.bits == 16 || s.bits == 24 || s.bits == 32);
}

} // namespace

PcmConverter::~PcmConverter()
{
    swr_free(&m_swr);
}

bool PcmConverter::Supports(const PcmLayout& src, const PcmLayout& dst)
{
    if (!ValidLayout(src) || !ValidLayout(dst))
        return false;
    // Equal counts pass up to 32 channels; unequal ones only as mono to stereo or back, the two
    // cases Decode can map.
    return src.channels == dst.channels || (src.channels <= 2 && dst.channels <= 2);
}

bool PcmConverter::Open(const PcmLayout& src, const PcmLayout& dst)
{
    swr_free(&m_swr);
    if (!Supports(src, dst))
        return false;
    // Both layouts must be set before OpenResampler, which reads them.
    m_src = src;
    m_dst = dst;
    return m_src.rate == m_dst.rate || OpenResampler();
}

bool PcmConverter::OpenResampler()
{
    // Building a new context also drops the samples the old one held, which is how Reset works.
    // Input and output share the destination's channel layout because Decode has already mapped
    // the channels, leaving only the rate to change.
    swr_free(&m_swr);
    AVChannelLayout layout;
    av_channel_layout_default(&layout, m_dst.channels);
    const int rc = swr_alloc_set_opts2(&m_swr, &layout, AV_SAMPLE_FMT_S16, int(m_dst.rate), &layout,
                                       AV_SAMPLE_FMT_S16, int(m_src.rate), 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (rc < 0 || !m_swr || swr_init(m_swr) < 0) {
        swr_free(&m_swr);
        return false;
    }
    return true;
}

bool PcmConverter::Reset()
{
    return m_src.rate == m_dst.rate || OpenResampler();
}

void PcmConverter::Decode(const uint8_t* src, uint32_t frames)
{
    const uint32_t srcBlock = m_src.BlockAlign();
    const uint32_t bytesPer = m_src.bits / 8u;
    // Sized to exactly the decoded samples; the direct path in Convert loops over m_mid.size().
    m_mid.resize(size_t(frames) * m_dst.channels);
    int16_t* out = m_mid.data();
    for (uint32_t f = 0; f < frames; ++f) {
        const uint8_t* p = src + size_t(f) * srcBlock;
        if (m_src.channels == m_dst.channels) {
            for (uint16_t c = 0; c < m_src.channels; ++c)
                *out++ = ReadSample(p + c * bytesPer, m_src.bits);
        } else if (m_src.channels == 1) {
            const int16_t v = ReadSample(p, m_src.bits);
            *out++ = v;
            *out++ = v;
        } else {
            // The sum is an int, so two loud samples cannot overflow; the shift rounds down, so 3
            // and 4 give 3, and -3 and -4 give -4.
            const int sum = ReadSample(p, m_src.bits) + ReadSample(p + bytesPer, m_src.bits);
            *out++ = int16_t(sum >> 1);
        }
    }
}

bool PcmConverter::Convert(const uint8_t* src, uint32_t srcBytes, uint8_t* dst, uint32_t dstCapacity, bool drain,
                           uint32_t& srcUsed, uint32_t& dstUsed)
{
    srcUsed = 0;
    dstUsed = 0;
    const uint32_t srcBlock = m_src.BlockAlign();
    const uint32_t dstBlock = m_dst.BlockAlign();
    if (srcBlock == 0 || dstBlock == 0 || (srcBytes > 0 && !src) || (dstCapacity > 0 && !dst))
        return false;
    // A partial block at the end is left out here and so not counted in srcUsed.
    uint32_t frames = srcBytes / srcBlock;
    const uint32_t outCap = dstCapacity / dstBlock;
    const uint16_t dstBytesPer = m_dst.bits / 8u;

    if (!m_swr) {
        // 1024 source frames with room for 1000 convert 1000, and srcUsed tells the caller where
        // to go on.
        frames = std::min(frames, outCap);
        Decode(src, frames);
        for (size_t i = 0; i < m_mid.size(); ++i)
            WriteSample(dst + i * dstBytesPer, m_dst.bits, m_mid[i]);
        srcUsed = frames * srcBlock;
        dstUsed = frames * dstBlock;
        return true;
    }

    Decode(src, frames);
    // At least one element, so that the output pointer is not null when there is no room.
    m_out.resize(std::max<size_t>(1, size_t(outCap) * m_dst.channels));
    auto* outPtr = reinterpret_cast<uint8_t*>(m_out.data());
    const auto* inPtr = reinterpret_cast<const uint8_t*>(m_mid.data());
    int produced = 0;
    if (outCap > 0 || frames > 0) {
        produced = swr_convert(m_swr, &outPtr, int(outCap), frames ? &inPtr : nullptr, int(frames));
        if (produced < 0)
            return false;
    }
    // A null input makes swresample release its tail, which goes behind the samples just produced
    // and into the room left.
    if (drain && uint32_t(produced) < outCap) {
        uint8_t* rest = outPtr + size_t(produced) * m_dst.channels * sizeof(int16_t);
        const int more = swr_convert(m_swr, &rest, int(outCap) - produced, nullptr, 0);
        if (more < 0)
            return false;
        produced += more;
    }
    const size_t samples = size_t(produced) * m_dst.channels;
    for (size_t i = 0; i < samples; ++i)
        WriteSample(dst + i * dstBytesPer, m_dst.bits, m_out[i]);
    srcUsed = frames * srcBlock;
    dstUsed = uint32_t(produced) * dstBlock;
    return true;
}

uint64_t PcmConverter::MaxOutputFrames(uint64_t inFrames) const
{
    if (m_src.rate == m_dst.rate || m_src.rate == 0)
        return inFrames;
    // Rounds up and adds the reserve: 441 frames from 44,100 to 22,050 Hz give 221 + 64 = 285.
    return (inFrames * m_dst.rate + m_src.rate - 1) / m_src.rate + kResamplerSlackFrames;
}

uint64_t PcmConverter::MaxInputFrames(uint64_t outFrames) const
{
    if (m_src.rate == m_dst.rate || m_dst.rate == 0)
        return outFrames;
    // The reserve comes off first, so 64 frames or fewer leave no room for input.
    if (outFrames <= kResamplerSlackFrames)
        return 0;
    return (outFrames - kResamplerSlackFrames) * m_src.rate / m_dst.rate;
}

} // namespace plat
