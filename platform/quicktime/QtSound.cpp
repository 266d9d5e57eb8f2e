// The standard sound compression's choice and the sound converters: PCM
// kept as it is, or coded to IMA 4:1, A-law or µ-law by libavcodec.
#include "platform/quicktime/QtInternal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstring>

namespace plat::qt {

// Decides which sound formats can be made from a PCM source and converts the samples. The table
// ties each format code to an FFmpeg encoder, or to null where PCM is copied unchanged.
// ChooseSoundTarget fills in the target description, and SoundConverterOpen builds a converter
// from source and target. Convert then either copies, when there is no codec context, or widens
// the input to 16 bits, adds it to a pending buffer and has Code encode the whole units. End must
// come last, because it pads and codes an IMA part packet still waiting.
const std::vector<SoundCodecRow>& SoundCodecRows()
{
    static const std::vector<SoundCodecRow> rows = {
        {Fcc("ima4"), "adpcm_ima_qt", true},
        {Fcc("alaw"), "pcm_alaw", true},
        {Fcc("ulaw"), "pcm_mulaw", true},
        {Fcc("sowt"), nullptr, false},
        {Fcc("raw "), nullptr, false},
        {Fcc("NONE"), nullptr, false},
    };
    return rows;
}

namespace {

const SoundCodecRow* FindSoundRow(uint32_t code)
{
    for (const SoundCodecRow& row : SoundCodecRows())
        if (row.code == code)
            return &row;
    return nullptr;
}

// Rates are 16.16 fixed point, so 0xAC440000 is 44100 Hz and a rate below 1 Hz is refused. The
// checks on channels and sample size also keep later divisions from meeting a zero.
bool IsPcmSource(const SoundComponentData& s)
{
    return s.channels >= 1 && s.channels <= 8 && (s.sampleRate >> 16) > 0
           && ((s.format == Fcc("raw ") && s.sampleSize == 8) || (s.format == Fcc("sowt") && s.sampleSize == 16));
}

class AvSoundConverter final : public SoundConverter {
public:
    AvSoundConverter(const SoundComponentData& source, const SoundComponentData& target)
        : m_source(source), m_target(target)
    {
    }
    ~AvSoundConverter() override
    {
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_context);
    }

    OSErr Open()
    {
        const SoundCodecRow* row = FindSoundRow(m_target.format);
        if (!row || !IsPcmSource(m_source))
            return badFormatErr;
        const int ch = m_source.channels;
        if (!row->encoder) {
            m_unitSamples = 1;
            m_unitBytes = uint32_t(ch) * (m_source.sampleSize / 8);
            return noErr;
        }
        const AVCodec* codec = avcodec_find_encoder_by_name(row->encoder);
        if (!codec)
            return badFormatErr;
        m_context = avcodec_alloc_context3(codec);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_context || !m_frame || !m_packet)
            return memFullErr;
        m_context->sample_rate = int(m_source.sampleRate >> 16);
        av_channel_layout_default(&m_context->ch_layout, ch);
        // FFmpeg's IMA encoder wants one plane per channel, the A-law and µ-law ones interleaved
        // samples. m_planar thus also marks coding in packets of a fixed size.
        m_planar = m_target.format == Fcc("ima4");
        m_context->sample_fmt = m_planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
        if (avcodec_open2(m_context, codec, nullptr) < 0)
            return badFormatErr;
        // The encoder sets frame_size when it is opened, so this must follow avcodec_open2. IMA
        // packs 64 samples of one channel into 34 bytes, which makes a stereo unit 68 bytes; A-law
        // and µ-law take one byte per sample.
        m_unitSamples = m_planar ? uint32_t(m_context->frame_size) : 1;
        m_unitBytes = m_planar ? uint32_t(m_context->block_align ? m_context->block_align : 34 * ch) : uint32_t(ch);
        return noErr;
    }

    OSErr Begin() override { return noErr; }

    OSErr GetInfo(uint32_t selector, void* result) override
    {
        if (!result)
            return paramErr;
        if (selector == Fcc("cort")) {
            const uint32_t rate = m_source.sampleRate;
            std::memcpy(result, &rate, 4);
        } else if (selector == Fcc("cmxp")) {
            std::memcpy(result, &m_unitBytes, 4);
        } else if (selector == Fcc("cmfa")) {
            CompressionInfo info;
            info.format = m_target.format;
            info.compressionId = m_context ? int16_t(-1) : int16_t(0);
            info.samplesPerPacket = uint16_t(m_unitSamples);
            // This size is for one channel, while bytesPerFrame covers them all: stereo IMA gives
            // 34 and 68.
            info.bytesPerPacket = uint16_t(m_unitBytes / m_source.channels);
            info.bytesPerFrame = uint16_t(m_unitBytes);
            info.bytesPerSample = m_context ? 2 : uint16_t(m_source.sampleSize / 8);
            *static_cast<CompressionInfo*>(result) = info;
        } else {
            return paramErr;
        }
        return noErr;
    }

    // Leaves room for samples held from earlier calls and for a padded last packet. For 4096 bytes
    // of 16-bit mono into IMA that is 2048 + 64 = 2112 frames, 2112 / 64 + 1 = 34 packets and 34 *
    // 34 = 1156 bytes.
    OSErr BufferSizes(uint32_t inputBytes, uint32_t& outputBytes) override
    {
        const uint32_t inFrame = uint32_t(m_source.channels) * (m_source.sampleSize / 8);
        const uint64_t frames = inputBytes / inFrame + m_unitSamples;
        outputBytes = uint32_t((frames / m_unitSamples + 1) * m_unitBytes);
        return noErr;
    }

    OSErr Convert(const void* input, uint32_t inputFrames, void* output, uint32_t capacity, uint32_t& outFrames,
                  uint32_t& outBytes) override
    {
        outFrames = outBytes = 0;
        if (!input && inputFrames > 0)
            return paramErr;
        const int ch = m_source.channels;
        if (!m_context) {
            // Computed in 64 bits so that a large frame count cannot wrap and pass the capacity
            // check. Input that does not fit is refused whole.
            const uint64_t n = uint64_t(inputFrames) * m_unitBytes;
            if (n > capacity)
                return paramErr;
            std::memcpy(output, input, size_t(n));
            outFrames = inputFrames;
            outBytes = uint32_t(n);
            return noErr;
        }
        const uint8_t* in = static_cast<const uint8_t*>(input);
        for (uint32_t i = 0; i < inputFrames * uint32_t(ch); ++i) {
            int16_t v;
            // Unsigned 8-bit samples are centred on 128: 128 becomes 0, 0 becomes -32768 and 255
            // becomes 32512. The 16-bit ones are put together low byte first, whatever the
            // machine's own order.
            if (m_source.sampleSize == 8)
                v = int16_t((int(in[i]) - 128) << 8);
            else
                v = int16_t(uint16_t(in[2 * i] | in[2 * i + 1] << 8));
            m_pending.push_back(v);
        }
        return Code(false, static_cast<uint8_t*>(output), capacity, outFrames, outBytes);
    }

    OSErr End(void* output, uint32_t capacity, uint32_t& outFrames, uint32_t& outBytes) override
    {
        outFrames = outBytes = 0;
        if (!m_context)
            return noErr;
        return Code(true, static_cast<uint8_t*>(output), capacity, outFrames, outBytes);
    }

private:
    // Codes every whole packet of what is pending; at the end the part packet
    // is padded with silence.
    OSErr Code(bool end, uint8_t* out, uint32_t capacity, uint32_t& outFrames, uint32_t& outBytes)
    {
        const size_t ch = m_source.channels;
        size_t have = m_pending.size() / ch;
        // With 40 frames left and units of 64, the buffer grows to (0 + 1) * 64 = 64 frames. An
        // exact multiple gets no padding, so no packet of pure silence is added.
        if (end && m_planar && have % m_unitSamples != 0) {
            m_pending.resize((have / m_unitSamples + 1) * m_unitSamples * ch, 0);
            have = m_pending.size() / ch;
        }
        // A-law and µ-law have no packet size, so what is pending goes out as one unit. The
        // minimum of 1 keeps the unit from being zero when nothing is pending.
        const size_t unit = m_planar ? m_unitSamples : std::max<size_t>(have, 1);
        size_t done = 0;
        while (have - done >= unit && have > done) {
            // The encoder may still hold a reference to the last frame's data, so each round takes
            // a fresh buffer instead of writing over the old one.
            av_frame_unref(m_frame);
            m_frame->nb_samples = int(unit);
            m_frame->format = m_context->sample_fmt;
            av_channel_layout_copy(&m_frame->ch_layout, &m_context->ch_layout);
            if (av_frame_get_buffer(m_frame, 0) < 0)
                return memFullErr;
            const int16_t* src = m_pending.data() + done * ch;
            if (m_planar) {
                for (size_t c = 0; c < ch; ++c) {
                    auto* plane = reinterpret_cast<int16_t*>(m_frame->data[c]);
                    for (size_t s = 0; s < unit; ++s)
                        plane[s] = src[s * ch + c];
                }
            } else {
                std::memcpy(m_frame->data[0], src, unit * ch * 2);
            }
            if (avcodec_send_frame(m_context, m_frame) < 0)
                return badFormatErr;
            while (avcodec_receive_packet(m_context, m_packet) == 0) {
                if (outBytes + uint32_t(m_packet->size) > capacity) {
                    av_packet_unref(m_packet);
                    return paramErr;
                }
                std::memcpy(out + outBytes, m_packet->data, size_t(m_packet->size));
                outBytes += uint32_t(m_packet->size);
                // IMA counts packets and the others count sample frames, so 128 frames of input
                // add 2 or 128.
                outFrames += m_planar ? 1 : uint32_t(unit);
                av_packet_unref(m_packet);
            }
            done += unit;
        }
        // Only coded samples go. For IMA, fewer than one unit of frames stays behind for the next
        // Convert or for End.
        m_pending.erase(m_pending.begin(), m_pending.begin() + ptrdiff_t(done * ch));
        return noErr;
    }

    SoundComponentData m_source, m_target;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    bool m_planar = false;
    uint32_t m_unitSamples = 1;
    uint32_t m_unitBytes = 0;
    std::vector<int16_t> m_pending; // interleaved, of a part packet
};

} // namespace

OSErr ChooseSoundTarget(const SoundComponentData& source, uint32_t codec, SoundComponentData& target)
{
    if (!IsPcmSource(source))
        return badFormatErr;
    const SoundCodecRow* row = FindSoundRow(codec);
    if (!row || (row->encoder && !avcodec_find_encoder_by_name(row->encoder)))
        return badFormatErr;
    // A PCM choice keeps the source's own format and sample size, even when the code asked for
    // names another PCM layout; only a coded choice replaces them.
    target = source;
    target.flags = 0;
    target.sampleCount = 0;
    if (row->encoder) {
        target.format = codec;
        target.sampleSize = 16;
    }
    return noErr;
}

OSErr SoundConverterOpen(const SoundComponentData& source, const SoundComponentData& target,
                         std::unique_ptr<SoundConverter>& out)
{
    out.reset();
    // The caller gets a converter only once Open has succeeded. One that fails is destroyed here,
    // and the FFmpeg free functions accept the pointers it never filled.
    auto converter = std::make_unique<AvSoundConverter>(source, target);
    if (const OSErr e = converter->Open(); e != noErr)
        return e;
    out = std::move(converter);
    return noErr;
}

} // namespace plat::qt
