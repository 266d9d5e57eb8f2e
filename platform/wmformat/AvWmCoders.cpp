// The coders of the Windows Media writer: pictures to WMV or raw YUV,
// sound to WMA or PCM, and their packets into the muxer.
#include "platform/wmformat/AvWmWriter.h"

#include "platform/pixels/DibRows.h"
#include "platform/pixels/Yuv420.h"
#include "platform/riff/RiffFormats.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstdlib>

namespace plat::wm::av {

// Opens the coder set up in in.enc and gives it a stream in the muxer. The stream's parameters are
// copied after the open, so they include what the coder fills in then, such as its extra data.
HRESULT AvWmWriter::OpenEncoder(Input& in, const AVCodec* codec)
{
    int err = avcodec_open2(in.enc, codec, nullptr);
    if (err < 0)
        return Note(codec->name, err), E_INVALIDARG;
    in.stream = avformat_new_stream(m_oc, nullptr);
    if (!in.stream)
        return E_OUTOFMEMORY;
    if ((err = avcodec_parameters_from_context(in.stream->codecpar, in.enc)) < 0)
        return E_FAIL;
    // Receive stamps video packets in plain milliseconds and rescales only sound, so video relies
    // on this base.
    in.stream->time_base = kMs;
    return S_OK;
}

// Sets up the coder, the pacing and the colour conversion for one picture input. Only WMV1, WMV2,
// YUY2 and IYUV are taken as output; another subtype leaves the id at NONE and is refused.
HRESULT AvWmWriter::OpenVideo(Input& in)
{
    VideoInfo out, src;
    if (!ReadVideoInfoFormat(in.out.mediaType.format, out) || !ReadVideoInfoFormat(in.in.format, src))
        return E_INVALIDARG;
    const GUID& sub = in.out.mediaType.subtype;
    AVCodecID id = AV_CODEC_ID_NONE;
    AVPixelFormat pix = AV_PIX_FMT_YUV420P;
    uint32_t tag = 0;
    if (sub == WMMEDIASUBTYPE_WMV1)
        id = AV_CODEC_ID_WMV1;
    else if (sub == WMMEDIASUBTYPE_WMV2)
        id = AV_CODEC_ID_WMV2;
    else if (sub == WMMEDIASUBTYPE_YUY2)
        id = AV_CODEC_ID_RAWVIDEO, pix = AV_PIX_FMT_YUYV422, tag = Fcc("YUY2");
    else if (sub == WMMEDIASUBTYPE_IYUV)
        id = AV_CODEC_ID_RAWVIDEO, pix = AV_PIX_FMT_YUV420P, tag = Fcc("IYUV");
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
    if (!codec)
        return E_INVALIDARG;
    const int fps = std::max(in.out.framesPerSecond, 1);
    in.enc = avcodec_alloc_context3(codec);
    if (!in.enc)
        return E_OUTOFMEMORY;
    AVCodecContext* c = in.enc;
    // Both codecs and the YUV layouts take even sizes only: an odd
    // picture loses its last column or row.
    c->width = std::abs(out.width) & ~1;
    c->height = std::abs(out.height) & ~1;
    // A picture one pixel wide or high is rounded down to zero and refused here; 321x241 becomes
    // 320x240.
    if (c->width <= 0 || c->height <= 0)
        return E_INVALIDARG;
    c->pix_fmt = pix;
    c->time_base = {1, fps};
    c->framerate = {fps, 1};
    c->codec_tag = tag;
    if (id != AV_CODEC_ID_RAWVIDEO) {
        // Without B-frames, packets come out in the order the frames went in. The queue of times
        // in pendingMs and the equal pts and dts in Receive depend on that.
        c->max_b_frames = 0;
        // Key frames are forced by the frames' times and each picture's
        // quantiser is chosen from the bits its time allows (WriteVideo):
        // a game delivers fewer frames than the nominal rate, and the
        // coder's own counts of frames would space key frames too far and
        // give each picture a share of the rate meant for one slot.
        in.keyIntervalMs = int64_t(in.out.keyIntervalSeconds > 0 ? in.out.keyIntervalSeconds : 12) * 1000;
        // Ten times the frames that fit the interval at the nominal rate, so the coder's own count
        // stays out of the way: 12 s at 25 fps gives 3000.
        c->gop_size = int(std::min<int64_t>(in.keyIntervalMs / 1000 * fps * 10, 1 << 20));
        plat::coding::PaceRules pace;
        pace.keyIntervalMs = in.keyIntervalMs;
        pace.framesPerSecond = fps;
        pace.pixels = int64_t(c->width) * c->height;
        // Makes the coder use the quality set on each frame, which CodeVideo fills in from the
        // plan.
        c->flags |= AV_CODEC_FLAG_QSCALE;
        // Quality 100 gives quantiser 2, 50 gives 16 and 0 gives 31.
        if (in.out.vbr) {
            // Quality 100 is the finest quantiser, 0 the coarsest.
            c->global_quality = FF_QP2LAMBDA * (2 + (100 - in.out.vbrQuality) * 29 / 100);
            if (in.out.peakBitrate > 0) {
                c->rc_max_rate = in.out.peakBitrate;
                // Five seconds at the peak rate, held within an int: a peak of 2,000,000 bits per
                // second gives 10,000,000 bits.
                c->rc_buffer_size = int(std::min<int64_t>(int64_t(in.out.peakBitrate) * 5, INT32_MAX));
            }
        } else {
            // The rate goes to the coder and to the pacing alike. The payback time below runs from
            // 500 ms at smoothness 100, through 2750 ms at 50, to 5000 ms at 0.
            c->bit_rate = in.out.bitrate;
            pace.bitsPerSecond = in.out.bitrate;
            // Smoothness spends the rate evenly (100) or lets it follow the
            // picture (0): how long a surplus or a debt is paid back over.
            pace.paybackMs = 500 + (100 - std::clamp(int64_t(in.out.smoothness), int64_t(0), int64_t(100))) * 45;
        }
        // Raw YUV gets no pacing, so CodeVideo and Receive test in.pace before they use it.
        in.pace.emplace(pace);
        if (in.out.speed >= 70)
            c->mb_decision = FF_MB_DECISION_RD;
    }
    // Must be set before the coder is opened; the muxer wants the codec headers once in the file
    // header, not in the packets.
    if (m_oc->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (HRESULT r = OpenEncoder(in, codec); Failed(r))
        return r;
    // Raw YUV is known by its FourCC; WMV keeps the tag copied from the coder.
    in.stream->codecpar->codec_tag = tag ? tag : in.stream->codecpar->codec_tag;
    in.stream->avg_frame_rate = {fps, 1};

    in.srcWidth = src.width;
    in.srcHeight = std::abs(src.height);
    // Kept with its sign, which in a DIB tells whether the rows run bottom-up or top-down;
    // CodeVideo needs it to find the top row.
    in.srcBiHeight = src.height;
    in.srcBits = uint16_t(src.bitCount);
    // A source one pixel larger than the picture is cut, not scaled.
    const bool cut = in.srcWidth - c->width <= 1 && in.srcWidth >= c->width && in.srcHeight - c->height <= 1 &&
                     in.srcHeight >= c->height;
    // A 321x241 source for a 320x240 picture is read as 320x240 and loses its last column and row;
    // a 640x480 source is read whole and scaled.
    const int sw = cut ? c->width : in.srcWidth, sh = cut ? c->height : in.srcHeight;
    in.ownConversion = cut && src.bitCount == 32 && pix == AV_PIX_FMT_YUV420P;
    if (!in.ownConversion)
        in.sws = sws_getContext(sw, sh, RgbFormat(src.bitCount), c->width, c->height, pix, SWS_BILINEAR, nullptr,
                                nullptr, nullptr);
    in.frame = av_frame_alloc();
    // With its own conversion the input has no scaler, so a null in.sws is an error only without
    // it.
    if ((!in.ownConversion && !in.sws) || !in.frame)
        return E_OUTOFMEMORY;
    in.frame->format = pix;
    in.frame->width = c->width;
    in.frame->height = c->height;
    if (av_frame_get_buffer(in.frame, 0) < 0)
        return E_OUTOFMEMORY;
    // The number of rows CodeVideo passes to sws_scale; it must match the source height the scaler
    // was made for.
    in.cutHeight = sh;
    return S_OK;
}

// Sets up the coder, a resampler from the source format to the coder's, and a FIFO that cuts the
// converted sound into coder frames. Only the first 16 bytes of each format block are read.
HRESULT AvWmWriter::OpenAudio(Input& in)
{
    const std::vector<uint8_t>& of = in.out.mediaType.format;
    const std::vector<uint8_t>& inf = in.in.format;
    if (of.size() < 16 || inf.size() < 16)
        return E_INVALIDARG;
    const riff::WaveFormatEx out = riff::ReadWaveFormat(of.data(), 16);
    const riff::WaveFormatEx src = riff::ReadWaveFormat(inf.data(), 16);
    const bool pcm = in.out.mediaType.subtype == WMMEDIASUBTYPE_PCM;
    if (!pcm && !(in.out.mediaType.subtype == WMMEDIASUBTYPE_WMAudioV8))
        return E_INVALIDARG;
    const AVCodecID id = !pcm ? AV_CODEC_ID_WMAV2 : out.wBitsPerSample == 8 ? AV_CODEC_ID_PCM_U8
                                                                             : AV_CODEC_ID_PCM_S16LE;
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec || out.nChannels < 1 || out.nChannels > 2 || out.nSamplesPerSec == 0)
        return E_INVALIDARG;
    in.enc = avcodec_alloc_context3(codec);
    if (!in.enc)
        return E_OUTOFMEMORY;
    AVCodecContext* c = in.enc;
    c->sample_fmt = !pcm ? AV_SAMPLE_FMT_FLTP : out.wBitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
    c->sample_rate = int(out.nSamplesPerSec);
    av_channel_layout_default(&c->ch_layout, out.nChannels);
    c->time_base = {1, c->sample_rate};
    if (!pcm)
        c->bit_rate = in.out.bitrate;
    if (HRESULT r = OpenEncoder(in, codec); Failed(r))
        return r;
    // PCM coders set no frame size, so sound goes to them in blocks of 1024 samples.
    in.frameSamples = c->frame_size > 0 ? c->frame_size : 1024;
    in.inBlockAlign = uint16_t(src.nChannels * src.wBitsPerSample / 8);
    in.inRate = src.nSamplesPerSec;
    // WriteAudio divides by this value.
    if (in.inBlockAlign == 0)
        return E_INVALIDARG;
    AVChannelLayout srcLayout;
    av_channel_layout_default(&srcLayout, src.nChannels);
    const AVSampleFormat srcFmt = src.wBitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
    if (swr_alloc_set_opts2(&in.swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &srcLayout, srcFmt,
                            int(src.nSamplesPerSec), 0, nullptr) < 0 ||
        swr_init(in.swr) < 0)
        return E_INVALIDARG;
    // Four frames are only the starting size; the FIFO grows when more is written.
    in.fifo = av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, in.frameSamples * 4);
    in.frame = av_frame_alloc();
    if (!in.fifo || !in.frame)
        return E_OUTOFMEMORY;
    return S_OK;
}

// Packets the encoder has ready go to the muxer; video packets carry the
// times their frames were written with.
HRESULT AvWmWriter::Drain(Input& in)
{
    Packets packets;
    // Packets received before an error are still muxed, and the first failure is the one returned.
    HRESULT result = Receive(in, packets);
    if (const HRESULT muxed = Mux(packets); !Failed(result))
        result = muxed;
    // Packets are freed whether or not they were written. The muxer takes over the data of those
    // it accepts, which leaves only an empty shell to free.
    for (AVPacket*& p : packets)
        av_packet_free(&p);
    return result;
}

// Collects packets until the coder wants more input or has ended; both count as success. On
// failure, the packets gathered so far stay in the list, and the caller must free them.
HRESULT AvWmWriter::Receive(Input& in, Packets& packets)
{
    for (;;) {
        AVPacket* pkt = av_packet_alloc();
        if (!pkt)
            return E_OUTOFMEMORY;
        const int err = avcodec_receive_packet(in.enc, pkt);
        if (err < 0) {
            av_packet_free(&pkt);
            return err == AVERROR(EAGAIN) || err == AVERROR_EOF ? S_OK : E_FAIL;
        }
        if (in.video) {
            // Times must keep rising: if the last packet had 40 and the next frame also says 40,
            // it gets 41. With no time waiting, the packet follows 1 ms after the last.
            int64_t ms = in.lastMs + 1;
            if (!in.pendingMs.empty()) {
                ms = std::max(in.pendingMs.front(), in.lastMs + 1);
                in.pendingMs.pop_front();
            }
            in.lastMs = ms;
            // The real size goes back to the pacing, which plans the next pictures from it.
            if (in.pace)
                in.pace->Coded(pkt->size, (pkt->flags & AV_PKT_FLAG_KEY) != 0);
            pkt->pts = pkt->dts = ms;
            pkt->duration = std::max<int64_t>(1000 / std::max(in.out.framesPerSecond, 1), 1);
        } else {
            // Sound is timed in samples: 22050 at 44100 Hz becomes 500 in a millisecond base.
            av_packet_rescale_ts(pkt, in.enc->time_base, in.stream->time_base);
        }
        pkt->stream_index = in.stream->index;
        packets.push_back(pkt);
    }
}

HRESULT AvWmWriter::Mux(Packets& packets)
{
    for (AVPacket* pkt : packets) {
        if (const int w = av_interleaved_write_frame(m_oc, pkt); w < 0) {
            Note("write", w);
            m_failed = true;
            // The remaining packets are left unwritten for the caller to free.
            return E_FAIL;
        }
    }
    return S_OK;
}

// Converts and codes one picture. Packets are only added to the list, so muxing and freeing them
// is up to the caller. S_FALSE means that the picture was left out to save bits, which is not a
// failure.
HRESULT AvWmWriter::CodeVideo(Input& in, uint64_t time100ns, const uint8_t* data, size_t bytes, Packets& packets)
{
    const auto rows = plat::pixels::DibRowsOf(data, bytes, in.srcWidth, in.srcBiHeight, in.srcBits);
    if (!rows)
        return E_INVALIDARG;
    int64_t ms = int64_t(time100ns / 10000);
    // Frames go onto the stream's frame grid, each on its own place: one
    // taken a little late is neither shown twice nor overtaken.
    if (const int64_t fps = in.out.framesPerSecond; fps > 0) {
        // At 25 fps, a picture at 79 ms falls into slot 1 and gets 40 ms. If another comes at 79
        // ms, slot 1 is taken, so it moves to slot 2 and gets 80 ms.
        int64_t slot = std::max<int64_t>(ms, 0) * fps / 1000;
        if (slot <= in.lastSlot)
            slot = in.lastSlot + 1;
        in.lastSlot = slot;
        ms = slot * 1000 / fps;
    }
    plat::coding::PicturePlan plan;
    if (in.pace) {
        // Planned with the grid time, the same one the packet will carry. A picture left out keeps
        // its slot, so the next one goes to a later slot.
        plan = in.pace->Plan(ms);
        // The rate cannot pay for it: the picture before stays on until
        // the next, as over a skipped frame.
        if (plan.leftOut)
            return S_FALSE;
    }
    // The coder may still hold a reference to the last picture's buffer; in that case the frame
    // gets a new one before it is overwritten.
    if (av_frame_make_writable(in.frame) < 0)
        return E_OUTOFMEMORY;
    const uint8_t* top = rows->top;
    const int stride = int(rows->stride);
    if (in.ownConversion) {
        if (!plat::pixels::BgrxToYuv420(top, stride, in.frame->width, in.frame->height, in.frame->data,
                                        in.frame->linesize))
            return E_FAIL;
    } else {
        const uint8_t* planes[4] = {top, nullptr, nullptr, nullptr};
        const int strides[4] = {stride, 0, 0, 0};
        sws_scale(in.sws, planes, strides, 0, in.cutHeight, in.frame->data, in.frame->linesize);
    }
    // The coder only sees a running frame number. The real time waits in pendingMs, one entry for
    // each frame, until Receive takes it for the packet.
    in.frame->pts = in.framesSent++;
    in.pendingMs.push_back(ms);
    in.frame->pict_type = AV_PICTURE_TYPE_NONE;
    if (in.pace) {
        in.frame->pict_type = plan.key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        // A plan without a quantiser falls back to the coder's overall quality.
        in.frame->quality = plan.quantiser > 0 ? plat::coding::CoderPace::Lambda(plan.quantiser) : in.enc->global_quality;
    }
    if (avcodec_send_frame(in.enc, in.frame) < 0)
        return E_FAIL;
    return Receive(in, packets);
}

// Sends whole frames from the FIFO and, with `last`, the remainder too. With 5000 samples and
// frames of 2048, two frames go out and 904 samples wait for more sound or the end.
HRESULT AvWmWriter::SendAudioFrames(Input& in, bool last)
{
    AVCodecContext* c = in.enc;
    for (;;) {
        int n = av_audio_fifo_size(in.fifo);
        if (n <= 0 || (n < in.frameSamples && !last))
            return S_OK;
        n = std::min(n, in.frameSamples);
        // Only a coder that cannot take a short frame has its last one filled up.
        const bool pad = n < in.frameSamples && !(c->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME |
                                                                             AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
        // The coder may still hold the old buffer, so each turn takes a new one. Unref also resets
        // the fields, so all of them are set again.
        av_frame_unref(in.frame);
        in.frame->format = c->sample_fmt;
        in.frame->sample_rate = c->sample_rate;
        in.frame->nb_samples = pad ? in.frameSamples : n;
        av_channel_layout_copy(&in.frame->ch_layout, &c->ch_layout);
        if (av_frame_get_buffer(in.frame, 0) < 0)
            return E_OUTOFMEMORY;
        // Silence goes in first, and the read below then overwrites the first n samples.
        if (pad)
            av_samples_set_silence(in.frame->data, 0, in.frameSamples, c->ch_layout.nb_channels, c->sample_fmt);
        av_audio_fifo_read(in.fifo, reinterpret_cast<void**>(in.frame->data), n);
        // Times follow from the count of samples sent, padding included, so frames join without
        // gaps.
        in.frame->pts = in.startSample + in.samplesSent;
        in.samplesSent += in.frame->nb_samples;
        if (avcodec_send_frame(c, in.frame) < 0)
            return E_FAIL;
        // Emptied after each frame, so that the coder does not refuse the next one because its
        // output is full.
        if (HRESULT r = Drain(in); Failed(r))
            return r;
    }
}

HRESULT AvWmWriter::WriteAudio(Input& in, uint64_t time100ns, const uint8_t* data, size_t bytes)
{
    // Bytes that do not make a whole block at the end are left out.
    const int samples = int(bytes / in.inBlockAlign);
    if (samples <= 0)
        return S_OK;
    // The start is counted in samples of the output rate: 5,000,000 units of 100 ns at 44100 Hz
    // give 22050.
    if (!in.timed) {
        // The track starts where its first sample says; later samples
        // follow on without gaps (the caller fills gaps with silence).
        in.startSample = av_rescale_q(int64_t(time100ns), k100ns, {1, in.enc->sample_rate});
        in.timed = true;
    }
    // An upper bound that includes samples the resampler still holds from earlier calls; the
    // conversion may return fewer.
    const int room = swr_get_out_samples(in.swr, samples);
    uint8_t** converted = nullptr;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, in.enc->ch_layout.nb_channels, room,
                                           in.enc->sample_fmt, 0) < 0)
        return E_OUTOFMEMORY;
    const uint8_t* src[1] = {data};
    const int got = swr_convert(in.swr, converted, room, src, samples);
    HRESULT r = got < 0 ? E_FAIL : S_OK;
    if (got > 0 && av_audio_fifo_write(in.fifo, reinterpret_cast<void**>(converted), got) < got)
        r = E_OUTOFMEMORY;
    // The first pointer owns the sample memory of all channels, so it is freed before the pointer
    // array.
    av_freep(&converted[0]);
    av_freep(&converted);
    if (Failed(r))
        return r;
    return SendAudioFrames(in, false);
}

} // namespace plat::wm::av
