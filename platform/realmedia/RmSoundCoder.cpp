// The sound of a job: AC-3 at a rate it codes, resampled where needed.
#include "platform/realmedia/RmFileWriterImpl.h"

#include <vector>

namespace plat::rm {

namespace {

// A result of 0 marks a channel format that is not taken; OpenAudio then stops with SoundFormat
// before it allocates anything.
uint32_t ChannelsOf(uint32_t channelFormat)
{
    switch (channelFormat) {
    case 4: return 1;
    case 3: return 2;
    case 0x107: return 4;
    case 0x37: return 5;
    case 0x3F: return 6;
    default: return 0;
    }
}

} // namespace

// AC-3 codes 32, 44.1 and 48 kHz only; it gets 64 kbit/s a channel pair.
WrittenSound SoundAsWritten(uint32_t channels, uint32_t rate)
{
    WrittenSound s;
    // This must come before the rate test below, which divides by the rate.
    if (rate == 0 || channels == 0)
        return s;
    // Rates that divide 44100 evenly go up to it, such as 11025 and 22050. The rest go to 48000:
    // 16000 does, and so does 96000.
    s.sampleRate = (rate == 32000 || rate == 44100 || rate == 48000) ? rate : 44100 % rate == 0 ? 44100 : 48000;
    s.bitRate = channels == 1 ? 64000 : channels == 2 ? 128000 : 320000;
    return s;
}

// The coder is opened before the resampler and the FIFO are made, because opening it settles the
// frame_size that the FIFO and CodeSound depend on. `bps` is set from the opened coder, so it
// stays untouched when an earlier step fails.
JobFailure FileWriter::Impl::OpenAudio(const AudioPinFormat& f, int64_t& bps)
{
    const uint32_t channels = ChannelsOf(f.channelFormat);
    if (channels == 0 || f.sampleRate == 0 || (f.sampleFormat != 0x408 && f.sampleFormat != 0x810))
        return {JobFault::SoundFormat};
    const AVCodec* codec = avcodec_find_encoder_by_name("ac3");
    if (!codec)
        return {JobFault::SoundCoderMissing};
    const WrittenSound written = SoundAsWritten(channels, f.sampleRate);
    m_audio = avcodec_alloc_context3(codec);
    m_audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_audio->sample_rate = int(written.sampleRate);
    av_channel_layout_default(&m_audio->ch_layout, int(channels));
    m_audio->bit_rate = written.bitRate;
    // One tick is one sample, so CodeSound can use its running sample count as the timestamp.
    m_audio->time_base = AVRational{1, m_audio->sample_rate};
    if (avcodec_open2(m_audio, codec, nullptr) < 0)
        return {JobFault::SoundCoderRefused};
    bps = m_audio->bit_rate;
    AVChannelLayout in;
    av_channel_layout_default(&in, int(channels));
    const AVSampleFormat inFormat = f.sampleFormat == 0x408 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
    // Bytes of one sample across the channels: 4 for 16-bit stereo, 24 for six channels at 32
    // bits. TakeSound divides by it.
    m_inBytes = channels * (f.sampleFormat == 0x408 ? 2 : 4);
    // Needed even when the rates agree, since it also turns the pin's interleaved integers into
    // the planar floats the coder takes.
    if (swr_alloc_set_opts2(&m_swr, &m_audio->ch_layout, AV_SAMPLE_FMT_FLTP, m_audio->sample_rate, &in, inFormat,
                            int(f.sampleRate), 0, nullptr) < 0
        || swr_init(m_swr) < 0)
        return {JobFault::SoundResampler};
    m_fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, int(channels), m_audio->frame_size * 4);
    m_audioFrame = av_frame_alloc();
    m_audioStream = NewStream(m_audio);
    return m_audioStream ? JobFailure{} : JobFailure{JobFault::SoundStream};
}

JobFailure FileWriter::Impl::TakeSound(const uint8_t* data, uint32_t bytes)
{
    // Only whole sample groups count: with 4 bytes each, 4099 bytes give 1024 and the last 3 are
    // dropped.
    const int frames = int(bytes / m_inBytes);
    if (frames <= 0)
        return {};
    return Resample(data, frames);
}

// Null `data` hands the resampler no input, which makes it give out the samples it still holds
// back from earlier calls.
JobFailure FileWriter::Impl::Resample(const uint8_t* data, int frames)
{
    // An upper bound that includes samples held back earlier; `got` below is the real count and
    // may be smaller.
    const int room = swr_get_out_samples(m_swr, frames);
    if (room <= 0)
        return {};
    std::vector<std::vector<float>> planes(size_t(m_audio->ch_layout.nb_channels), std::vector<float>(size_t(room)));
    std::vector<uint8_t*> out;
    for (auto& p : planes)
        out.push_back(reinterpret_cast<uint8_t*>(p.data()));
    const uint8_t* in[1] = {data};
    const int got = swr_convert(m_swr, out.data(), room, data ? in : nullptr, frames);
    if (got < 0)
        return {JobFault::SoundNotResampled};
    if (got > 0)
        av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(out.data()), got);
    return CodeSound();
}

// Codes only full frames. With a frame_size of 1536, 4000 waiting samples make two frames and
// leave 928 in the FIFO for the next call.
JobFailure FileWriter::Impl::CodeSound()
{
    const int n = m_audio->frame_size;
    while (av_audio_fifo_size(m_fifo) >= n) {
        // The coder may still hold the last frame's buffer, so each round lets go of it and gets a
        // new one.
        av_frame_unref(m_audioFrame);
        m_audioFrame->nb_samples = n;
        m_audioFrame->format = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_copy(&m_audioFrame->ch_layout, &m_audio->ch_layout);
        m_audioFrame->sample_rate = m_audio->sample_rate;
        if (av_frame_get_buffer(m_audioFrame, 0) < 0)
            return {JobFault::NoMemory};
        av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(m_audioFrame->data), n);
        // Counted in samples at the coder's rate, not the pin's: 0, 1536, 3072 and so on.
        m_audioFrame->pts = m_audioSamples;
        m_audioSamples += n;
        if (JobFailure e = Drain(m_audio, m_audioStream, m_audioFrame))
            return e;
    }
    return {};
}

} // namespace plat::rm
