// Tracks and media: the video session's frames and the sound's samples,
// kept until the movie writes them.
#include "platform/quicktime/QtMovieParts.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstring>

namespace plat::qt::movie {

namespace {

// MPEG audio frame length from its header (0: not a frame start).
uint32_t Mp3FrameBytes(const uint8_t* h, uint32_t& samples)
{
    // Reads three bytes of h and sets samples only when it returns a length; a return of 0 leaves
    // samples as it was.
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || (h[1] & 0x06) != 0x02) // layer III only
        return 0;
    const int version = h[1] >> 3 & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int rateIndex = h[2] >> 2 & 3;
    const int bitIndex = h[2] >> 4;
    // These are the reserved version, the reserved rate, the free format and the forbidden bit
    // rate. Refusing them also keeps the indexes inside the tables below.
    if (version == 1 || rateIndex == 3 || bitIndex == 0 || bitIndex == 15)
        return 0;
    static const int v1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int v2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int rates[] = {44100, 48000, 32000};
    const int rate = rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const int kbps = version == 3 ? v1[bitIndex] : v2[bitIndex];
    const int padding = h[2] >> 1 & 1;
    samples = version == 3 ? 1152 : 576;
    // MPEG-1 at 128 kbit/s and 44100 Hz gives 144 * 128 * 1000 / 44100 = 417 bytes, or 418 with
    // padding. The factor is the frame's samples divided by 8, from 1152 or 576.
    return uint32_t((version == 3 ? 144 : 72) * kbps * 1000 / rate + padding);
}

AVCodecID SoundCodecId(uint32_t format, uint16_t sampleSize)
{
    switch (format) {
    case Fcc("sowt"): return AV_CODEC_ID_PCM_S16LE;
    case Fcc("raw "): return AV_CODEC_ID_PCM_U8;
    case Fcc("NONE"): return sampleSize == 8 ? AV_CODEC_ID_PCM_U8 : AV_CODEC_ID_PCM_S16LE;
    case Fcc("ima4"): return AV_CODEC_ID_ADPCM_IMA_QT;
    case Fcc("alaw"): return AV_CODEC_ID_PCM_ALAW;
    case Fcc("ulaw"): return AV_CODEC_ID_PCM_MULAW;
    case kMp3SoundFormat: return AV_CODEC_ID_MP3;
    default: return AV_CODEC_ID_NONE;
    }
}

} // namespace

// A track takes one medium and owns it; asking again returns null. The time scale must be positive
// because times are divided by it.
Media* AvTrack::NewTrackMedia(uint32_t mediaType, int32_t timeScale)
{
    const bool video = mediaType == Fcc("vide");
    if ((!video && mediaType != Fcc("soun")) || timeScale <= 0 || m_media)
        return nullptr;
    m_media = std::make_unique<AvMedia>(m_movie, video, timeScale);
    return m_media.get();
}

// Only the duration counts, in media units; the track start, the media time and the rate are not
// read. It may not exceed what has been added so far, so the samples must come first.
OSErr AvTrack::InsertMediaIntoTrack(int64_t, int64_t, int64_t duration, int32_t)
{
    if (!m_media || duration < 0)
        return paramErr;
    if (duration > m_media->m_duration)
        return invalidDurationErr;
    m_media->m_cut = duration;
    return noErr;
}

// Copies the bytes, so the caller's buffer need not outlive the call. The packet then belongs to
// m_pending, and the destructor frees those still there.
OSErr AvMedia::Queue(const uint8_t* data, uint32_t size, int64_t pts, int64_t dts, int64_t duration, bool key)
{
    AVPacket* p = av_packet_alloc();
    if (!p || av_new_packet(p, int(size)) < 0) {
        av_packet_free(&p);
        return memFullErr;
    }
    std::memcpy(p->data, data, size);
    p->pts = pts;
    p->dts = dts;
    p->duration = duration;
    if (key)
        p->flags |= AV_PKT_FLAG_KEY;
    m_pending.push_back(p);
    return noErr;
}

OSErr AvMedia::AddEncodedFrame(const EncodedFrame& frame)
{
    if (!m_video || !frame.packet || !frame.context)
        return paramErr;
    if (!m_haveFormat) {
        // The first frame's context fixes the format; the contexts of later frames are checked for
        // null but not read.
        if (avcodec_parameters_from_context(m_params, frame.context) < 0)
            return memFullErr;
        m_haveFormat = true;
    }
    const AVPacket* in = frame.packet;
    // Going from scale 30 to scale 600, a pts of 3 becomes 60.
    const AVRational from{1, frame.timeScale}, to{1, m_timeScale};
    const int64_t pts = av_rescale_q(in->pts, from, to);
    const int64_t dts = in->dts == AV_NOPTS_VALUE ? pts : av_rescale_q(in->dts, from, to);
    const int64_t duration = av_rescale_q(in->duration, from, to);
    if (const OSErr e = Queue(in->data, uint32_t(in->size), pts, dts, duration, in->flags & AV_PKT_FLAG_KEY);
        e != noErr)
        return e;
    // Packets come in decoding order, so a later one can end before an earlier one; the maximum
    // keeps the duration from shrinking.
    m_duration = std::max(m_duration, pts + duration);
    // Added only after Queue has succeeded, so that this list keeps step with m_pending.
    m_pendingCloses.push_back(frame.closesGroup);
    return m_movie.Pump();
}

// The first accepted call sets the format from its description, even when it brings no bytes;
// later descriptions are not looked at. Samples are placed end to end from m_duration, since the
// caller passes no time.
OSErr AvMedia::AddMediaSample(const uint8_t* data, uint32_t size, int32_t durationPerSample,
                              const SoundDescription& d, int32_t sampleCount, uint32_t)
{
    if (m_video || (!data && size > 0) || durationPerSample <= 0 || sampleCount < 0)
        return paramErr;
    if (!m_haveFormat) {
        const AVCodecID id = SoundCodecId(d.dataFormat, d.sampleSize);
        if (id == AV_CODEC_ID_NONE || d.channels == 0 || (d.sampleRate >> 16) == 0)
            return badFormatErr;
        m_params->codec_type = AVMEDIA_TYPE_AUDIO;
        m_params->codec_id = id;
        m_params->sample_rate = int(d.sampleRate >> 16);
        av_channel_layout_default(&m_params->ch_layout, d.channels);
        m_params->bits_per_coded_sample = av_get_bits_per_sample(id);
        m_splitMp3 = id == AV_CODEC_ID_MP3;
        // MPEG Layer 3 is described as a wave format ("ms" 0x0055), which the
        // muxer does not write.
        if (id == AV_CODEC_ID_MP3)
            m_soundEntry = SoundDescriptionEntry(d);
        if (id == AV_CODEC_ID_MP3) {
            m_params->frame_size = d.sampleRate >> 16 < 32000 ? 576 : 1152;
            // 417 bytes per packet at 44100 Hz give 417 * 8 * 44100 / 1152 = 127706 bit/s.
            m_params->bit_rate = int64_t(d.bytesPerPacket) * 8 * m_params->sample_rate / m_params->frame_size;
        } else if (id == AV_CODEC_ID_ADPCM_IMA_QT) {
            m_params->frame_size = 64;
            m_params->block_align = int(d.bytesPerFrame);
        } else {
            m_params->block_align = int(d.bytesPerFrame);
        }
        m_unitBytes = d.bytesPerFrame;
        m_unitSamples = d.samplesPerPacket;
        // Cutting needs a known unit of bytes and samples, so a zero in either rules it out. MP3
        // packets are kept whole.
        m_cuttable = id != AV_CODEC_ID_MP3 && m_unitBytes > 0 && m_unitSamples > 0;
        m_haveFormat = true;
    }
    if (size == 0)
        return m_movie.Pump();
    OSErr e = noErr;
    if (m_splitMp3) {
        // One packet per MPEG frame; a frame cut across adds waits for its end.
        m_mp3Carry.insert(m_mp3Carry.end(), data, data + size);
        size_t at = 0;
        while (e == noErr && m_mp3Carry.size() - at >= 4) {
            uint32_t samples = 0;
            const uint32_t n = Mp3FrameBytes(m_mp3Carry.data() + at, samples);
            if (n == 0) {
                ++at; // not a frame start: look for the next sync
                continue;
            }
            if (m_mp3Carry.size() - at < n)
                break;
            // The sample count from the frame header moves the time on, not the caller's duration.
            // pts and dts are equal because sound is not reordered.
            e = Queue(m_mp3Carry.data() + at, n, m_duration, m_duration, samples, true);
            m_duration += samples;
            at += n;
        }
        m_mp3Carry.erase(m_mp3Carry.begin(), m_mp3Carry.begin() + ptrdiff_t(at));
    } else if (m_params->codec_id == AV_CODEC_ID_ADPCM_IMA_QT && m_unitBytes > 0) {
        // With units of 68 bytes and 64 samples, an add of 136 bytes becomes two packets, the
        // second 64 later than the first.
        for (uint32_t at = 0; e == noErr && at + m_unitBytes <= size; at += m_unitBytes) {
            e = Queue(data + at, m_unitBytes, m_duration, m_duration, m_unitSamples, true);
            m_duration += m_unitSamples;
        }
    } else {
        // The whole add stays one packet here. The product is taken in 64 bits, so a long add does
        // not overflow it.
        const int64_t duration = int64_t(durationPerSample) * sampleCount;
        e = Queue(data, size, m_duration, m_duration, duration, true);
        m_duration += duration;
    }
    if (e != noErr)
        return e;
    return m_movie.Pump();
}

} // namespace plat::qt::movie
