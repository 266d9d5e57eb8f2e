#include "platform/realmedia/RmFileWriter.h"

#include "platform/realmedia/RmHeader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace plat::rm {

namespace {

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

AVPixelFormat PixelsOf(uint32_t colorFormat)
{
    switch (colorFormat) {
    case 4: return AV_PIX_FMT_RGB555LE;
    case 0: return AV_PIX_FMT_BGR24;
    case 2: return AV_PIX_FMT_BGR0;
    default: return AV_PIX_FMT_NONE;
    }
}

int BitsOf(uint32_t colorFormat) { return colorFormat == 4 ? 16 : colorFormat == 0 ? 24 : 32; }

} // namespace

// AC-3 codes 32, 44.1 and 48 kHz only; it gets 64 kbit/s a channel pair.
WrittenSound SoundAsWritten(uint32_t channels, uint32_t rate)
{
    WrittenSound s;
    if (rate == 0 || channels == 0)
        return s;
    s.sampleRate = (rate == 32000 || rate == 44100 || rate == 48000) ? rate : 44100 % rate == 0 ? 44100 : 48000;
    s.bitRate = channels == 1 ? 64000 : channels == 2 ? 128000 : 320000;
    return s;
}

namespace {

// The file, its coders, and the steps of the encode thread.
class Writer {
public:
    explicit Writer(Job& job) : m_job(job) {}
    ~Writer()
    {
        av_frame_free(&m_picture);
        av_frame_free(&m_audioFrame);
        av_packet_free(&m_packet);
        av_packet_free(&m_repeat);
        av_audio_fifo_free(m_fifo);
        swr_free(&m_swr);
        sws_freeContext(m_sws);
        avcodec_free_context(&m_video);
        avcodec_free_context(&m_audio);
        if (m_format) {
            if (m_format->pb)
                avio_closep(&m_format->pb);
            avformat_free_context(m_format);
        }
    }

    std::string Open(const Job& job, InputPin* videoPin, InputPin* audioPin)
    {
        std::shared_ptr<Output> output;
        if (Failed(job.GetOutput(0, output)) || output->Destinations().empty())
            return "The job has no file destination.";
        m_fileName = output->Destinations()[0]->Text("filename");
        std::shared_ptr<MediaProfile> profile;
        if (Failed(output->GetProfile(profile)) || profile->Audiences().empty())
            return "The job has no audience.";
        const Audience& audience = *profile->Audiences()[0];
        BagPtr videoStream, audioStream;
        for (const BagPtr& s : audience.Streams())
            (s->Text("pluginType") == "videoStream" ? videoStream : audioStream) = s;
        if (avformat_alloc_output_context2(&m_format, nullptr, "rm", nullptr) < 0 || !m_format)
            return "The RealMedia muxer is missing.";
        m_packet = av_packet_alloc();
        const uint32_t avg = audience.Bag()->UInt("avgBitrate");
        const uint32_t max = audience.Bag()->UInt("maxBitrate");
        int64_t audioBps = 0;
        if (audioPin && audioPin->Enabled() && audioStream) {
            if (std::string e = OpenAudio(audioPin->audio, audioBps); !e.empty())
                return e;
        }
        if (videoPin && videoPin->Enabled() && videoStream) {
            // The audience's rates hold the sound: the picture gets the rest.
            if (std::string e = OpenVideo(videoPin->video, *videoStream, int64_t(avg) - audioBps,
                                          int64_t(max) - audioBps);
                !e.empty())
                return e;
        }
        if (!m_video && !m_audio)
            return "The job has no stream to code.";
        BagPtr meta;
        if (Failed(job.GetMetadata(meta)))
            return "The job has no metadata.";
        for (const auto& [from, to] : {std::pair{"Title", "title"}, {"Author", "author"}, {"Copyright", "copyright"}})
            if (const std::string t = meta->Text(from); !t.empty())
                av_dict_set(&m_format->metadata, to, t.c_str(), 0);
        if (const int r = avio_open(&m_format->pb, m_fileName.c_str(), AVIO_FLAG_WRITE); r < 0) {
            m_job.NoteFileError(AVUNERROR(r));
            return "The file " + m_fileName + " cannot be written.";
        }
        if (avformat_write_header(m_format, nullptr) < 0 || !Flushed())
            return "The RealMedia muxer refused the streams.";
        m_goodEnd = avio_tell(m_format->pb);
        return "";
    }

    bool WriteFailed() const { return m_writeError != 0; }

    std::string EndPictures(int64_t lastOfferedMs)
    {
        if (!m_video || lastOfferedMs < 0)
            return "";
        const int64_t index = std::llround(double(lastOfferedMs) * m_fps / 1000.0);
        const int64_t until = std::min(index, m_nextIndex + 10 * int64_t(m_fps));
        while (m_nextIndex > 0 && m_nextIndex < until)
            if (std::string e = WriteRepeat(); !e.empty())
                return e;
        return "";
    }

    std::string Take(InputPin* pin, const MediaSample& sample)
    {
        if (pin->IsAudio())
            return m_audio ? TakeSound(sample.Data(), sample.Size()) : "";
        return m_video ? TakePicture(pin->video, sample) : "";
    }

    std::string Finish()
    {
        std::string failure;
        if (!WriteFailed()) {
            if (m_audio) {
                // What the resampler holds, then the part frame padded with silence.
                failure = Resample(nullptr, 0);
                const int left = av_audio_fifo_size(m_fifo);
                if (failure.empty() && left > 0) {
                    std::vector<float> zeros(size_t(m_audio->frame_size - left % m_audio->frame_size), 0.f);
                    std::vector<void*> planes(size_t(m_audio->ch_layout.nb_channels), zeros.data());
                    av_audio_fifo_write(m_fifo, planes.data(), int(zeros.size()));
                    failure = CodeSound();
                }
                if (failure.empty())
                    failure = Drain(m_audio, m_audioStream, nullptr);
            }
            if (m_video && failure.empty())
                failure = Drain(m_video, m_videoStream, nullptr);
        }
        int64_t end = m_goodEnd;
        if (!WriteFailed()) {
            if (av_write_trailer(m_format) < 0 && failure.empty())
                failure = "The RealMedia file could not be finished.";
            if (Flushed())
                end = -1; // the trailer went in: the file ends where it ends
        }
        if (m_format->pb) {
            const int r = avio_closep(&m_format->pb);
            if (r < 0 && !WriteFailed())
                NoteWriteError(AVUNERROR(r));
        }
        // A failed write leaves a part packet, and a header written before
        // any data: the file goes back to its last whole packet and the
        // header is made to tell what is in it.
        if (WriteFailed() && ::truncate(m_fileName.c_str(), end) != 0)
            return "The RealMedia file could not be cut back.";
        const StreamCount video = Counted(m_video, m_videoCount), audio = Counted(m_audio, m_audioCount);
        if (const int e = PatchHeader(m_fileName, end, m_video ? &video : nullptr, m_audio ? &audio : nullptr);
            e != 0 && !WriteFailed())
            NoteWriteError(e);
        if (WriteFailed())
            return "The file stopped taking data.";
        return failure;
    }

private:
    void NoteWriteError(int e)
    {
        if (m_writeError == 0) {
            m_writeError = e ? e : EIO;
            m_job.NoteFileError(m_writeError);
        }
    }

    // Everything muxed so far is in the file.
    bool Flushed()
    {
        avio_flush(m_format->pb);
        if (m_format->pb->error < 0) {
            NoteWriteError(AVUNERROR(m_format->pb->error));
            return false;
        }
        return true;
    }

    StreamCount Counted(const AVCodecContext* c, StreamCount n) const
    {
        if (c == m_video && m_video)
            n.seconds = double(n.packets) / m_fps;
        else if (c == m_audio && m_audio)
            n.seconds = double(n.packets) * m_audio->frame_size / m_audio->sample_rate;
        return n;
    }

    std::string OpenAudio(const AudioPinFormat& f, int64_t& bps)
    {
        const uint32_t channels = ChannelsOf(f.channelFormat);
        if (channels == 0 || f.sampleRate == 0 || (f.sampleFormat != 0x408 && f.sampleFormat != 0x810))
            return "The sound format cannot be coded.";
        const AVCodec* codec = avcodec_find_encoder_by_name("ac3");
        if (!codec)
            return "The AC-3 encoder is missing.";
        const WrittenSound written = SoundAsWritten(channels, f.sampleRate);
        m_audio = avcodec_alloc_context3(codec);
        m_audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_audio->sample_rate = int(written.sampleRate);
        av_channel_layout_default(&m_audio->ch_layout, int(channels));
        m_audio->bit_rate = written.bitRate;
        m_audio->time_base = AVRational{1, m_audio->sample_rate};
        if (avcodec_open2(m_audio, codec, nullptr) < 0)
            return "The AC-3 encoder refused the sound format.";
        bps = m_audio->bit_rate;
        AVChannelLayout in;
        av_channel_layout_default(&in, int(channels));
        const AVSampleFormat inFormat = f.sampleFormat == 0x408 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
        m_inBytes = channels * (f.sampleFormat == 0x408 ? 2 : 4);
        if (swr_alloc_set_opts2(&m_swr, &m_audio->ch_layout, AV_SAMPLE_FMT_FLTP, m_audio->sample_rate, &in, inFormat,
                                int(f.sampleRate), 0, nullptr) < 0
            || swr_init(m_swr) < 0)
            return "The sound cannot be resampled.";
        m_fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, int(channels), m_audio->frame_size * 4);
        m_audioFrame = av_frame_alloc();
        m_audioStream = NewStream(m_audio);
        return m_audioStream ? "" : "The sound stream cannot be added.";
    }

    std::string OpenVideo(const VideoPinFormat& f, const PropertyBag& stream, int64_t videoBps, int64_t maxBps)
    {
        if (PixelsOf(f.colorFormat) == AV_PIX_FMT_NONE)
            return "The picture format cannot be coded.";
        // RealVideo 2 codes sizes in multiples of 4: the last rows and columns go.
        const int w = f.width & ~3, h = f.height & ~3;
        if (w < 16 || h < 16 || w > 4096 || h > 4096)
            return "RealVideo cannot code frames of " + std::to_string(f.width) + "x" + std::to_string(f.height) + ".";
        const AVCodec* codec = avcodec_find_encoder_by_name("rv20");
        if (!codec)
            return "The RealVideo encoder is missing.";
        m_fps = std::max(1, int(std::lround(f.frameRate)));
        m_video = NewVideoCoder(codec, w, h, stream);
        if (stream.Text("encodingType") == "vbrQuality") {
            // A fixed quantiser for the asked quality.
            m_video->flags |= AV_CODEC_FLAG_QSCALE;
            m_fixedQ = std::clamp(31 - int(stream.UInt("quality", 90)) * 29 / 100, 2, 31);
            m_video->global_quality = FF_QP2LAMBDA * m_fixedQ;
            m_video->bit_rate = std::max<int64_t>(videoBps, 0);
        } else if (videoBps > 0) {
            // libavcodec's rate control keeps the stream on the asked rate;
            // its buffer also keeps a picture within one packet of the muxer.
            // No picture may pass one packet: the rate is what packets can carry.
            videoBps = std::min<int64_t>(videoBps, int64_t(kMaxPictureBytes) * 8 * 9 / 10 * m_fps);
            // The peak is the asked maximum, for a constant rate a little above
            // the average (the coder needs room to hold it).
            const int64_t least = videoBps * 5 / 4;
            const int64_t peak = stream.Text("encodingType") == "vbrBitrate" ? std::max(maxBps, least) : least;
            m_video->bit_rate = videoBps;
            m_video->rc_max_rate = peak;
            const int64_t packet = 8 * int64_t(kMaxPictureBytes);
            m_video->rc_buffer_size = int(std::min(packet, std::max(peak, 2 * videoBps / m_fps)));
            m_video->rc_initial_buffer_occupancy = m_video->rc_buffer_size * 3 / 4;
        }
        if (avcodec_open2(m_video, codec, nullptr) < 0)
            return "The RealVideo encoder refused the frame size.";
        m_width = w;
        m_height = h;
        m_picture = av_frame_alloc();
        m_picture->format = AV_PIX_FMT_YUV420P;
        m_picture->width = w;
        m_picture->height = h;
        if (av_frame_get_buffer(m_picture, 0) < 0)
            return "No memory for the pictures.";
        if (!MakeRepeat(codec, w, h, stream))
            return "The RealVideo encoder cannot code a repeated picture.";
        m_videoStream = NewStream(m_video);
        return m_videoStream ? "" : "The picture stream cannot be added.";
    }

    AVCodecContext* NewVideoCoder(const AVCodec* codec, int w, int h, const PropertyBag& stream)
    {
        AVCodecContext* c = avcodec_alloc_context3(codec);
        c->width = w;
        c->height = h;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = AVRational{1, m_fps};
        c->framerate = AVRational{m_fps, 1};
        c->gop_size = std::max(1, int(stream.Double("maxKeyFrameInterval", 10) * m_fps));
        c->max_b_frames = 0;
        return c;
    }

    // A picture with nothing changed (every block skipped), coded once: it
    // stands for a frame the capture skipped and repeats the last picture
    // at no coding cost.
    bool MakeRepeat(const AVCodec* codec, int w, int h, const PropertyBag& stream)
    {
        AVCodecContext* c = NewVideoCoder(codec, w, h, stream);
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * 8;
        AVFrame* grey = av_frame_alloc();
        grey->format = AV_PIX_FMT_YUV420P;
        grey->width = w;
        grey->height = h;
        bool ok = avcodec_open2(c, codec, nullptr) >= 0 && av_frame_get_buffer(grey, 0) >= 0;
        if (ok) {
            for (int p = 0; p < 3; ++p)
                for (int y = 0; y < (p ? h / 2 : h); ++y)
                    std::memset(grey->data[p] + size_t(y) * grey->linesize[p], 128, size_t(p ? w / 2 : w));
            m_repeat = av_packet_alloc();
            for (int n = 0; n < 2 && ok; ++n) {
                grey->pts = n;
                grey->quality = c->global_quality;
                av_packet_unref(m_repeat);
                ok = avcodec_send_frame(c, grey) >= 0 && avcodec_receive_packet(c, m_repeat) >= 0;
            }
            ok = ok && !(m_repeat->flags & AV_PKT_FLAG_KEY);
        }
        av_frame_free(&grey);
        avcodec_free_context(&c);
        return ok;
    }

    AVStream* NewStream(AVCodecContext* c)
    {
        AVStream* st = avformat_new_stream(m_format, nullptr);
        if (!st || avcodec_parameters_from_context(st->codecpar, c) < 0)
            return nullptr;
        st->time_base = c->time_base;
        return st;
    }

    // One packet into the file, straight through (the streams come in time
    // order from the queue), so that what was written is known at once.
    std::string Write(AVCodecContext* c, AVStream* st, AVPacket* p)
    {
        if (WriteFailed())
            return "";
        av_packet_rescale_ts(p, c->time_base, st->time_base);
        p->stream_index = st->index;
        const int bytes = p->size;
        if (av_write_frame(m_format, p) < 0 && m_format->pb->error >= 0)
            return "The RealMedia muxer refused a packet.";
        if (!Flushed())
            return "";
        m_goodEnd = avio_tell(m_format->pb);
        StreamCount& n = c == m_video ? m_videoCount : m_audioCount;
        n.packets += 1;
        n.bytes += bytes;
        return "";
    }

    std::string Drain(AVCodecContext* c, AVStream* st, const AVFrame* frame)
    {
        if (avcodec_send_frame(c, frame) < 0 && frame)
            return "A coder refused its input.";
        for (;;) {
            const int r = avcodec_receive_packet(c, m_packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return "";
            if (r < 0)
                return "A coder failed.";
            if (c == m_video)
                m_packet->pts = m_packet->dts = m_nextIndex++;
            const std::string e = Write(c, st, m_packet);
            av_packet_unref(m_packet);
            if (!e.empty())
                return e;
        }
    }

    std::string TakePicture(const VideoPinFormat& f, const MediaSample& sample)
    {
        const int bits = BitsOf(f.colorFormat);
        const size_t stride = size_t((f.width * bits + 31) / 32) * 4;
        if (sample.Size() < stride * size_t(f.height))
            return ""; // not a whole picture: dropped

        // The muxer counts frames: the picture goes on the frame-rate grid.
        // Within a frame of its place it takes the next slot, so that the
        // jitter of the capture's ticks neither doubles nor drops a picture;
        // over a longer gap (frames the capture skipped) the last picture is
        // repeated, and one that comes more than a frame early is left out.
        const int64_t index = std::llround(double(sample.StartMs()) * m_fps / 1000.0);
        if (index < m_nextIndex - 1)
            return "";
        const int64_t gapEnd = std::min(index - 1, m_nextIndex + 10 * int64_t(m_fps));
        while (m_nextIndex > 0 && m_nextIndex < gapEnd)
            if (std::string e = WriteRepeat(); !e.empty())
                return e;

        m_job.BeforeCoding();
        // Bottom-up rows: the top kept row is the last in memory.
        m_sws = sws_getCachedContext(m_sws, m_width, m_height, PixelsOf(f.colorFormat), m_width, m_height,
                                     AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_sws || av_frame_make_writable(m_picture) < 0)
            return "No memory for the pictures.";
        const uint8_t* top = sample.Data() + stride * size_t(f.height - 1);
        const uint8_t* planes[1] = {top};
        const int strides[1] = {-int(stride)};
        sws_scale(m_sws, planes, strides, 0, m_height, m_picture->data, m_picture->linesize);
        const int64_t before = m_videoCount.packets;
        const std::string e = CodePicture();
        if (m_videoCount.packets > before)
            m_job.NotePictureInFile();
        return e;
    }

    std::string WriteRepeat()
    {
        AVPacket* p = av_packet_clone(m_repeat);
        if (!p)
            return "No memory for the pictures.";
        p->pts = p->dts = m_nextIndex++;
        p->duration = 1;
        const std::string e = Write(m_video, m_videoStream, p);
        av_packet_free(&p);
        return e;
    }

    // Codes the current picture as the next frame, as a softened key frame
    // again while it is too big for one packet.
    std::string CodePicture()
    {
        bool key = false;
        m_softenings = 0;
        for (;;) {
            m_picture->pts = m_codedCount++;
            m_picture->quality = m_fixedQ > 0 ? FF_QP2LAMBDA * m_fixedQ : 0;
            m_picture->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
            if (avcodec_send_frame(m_video, m_picture) < 0)
                return "The RealVideo encoder refused a picture.";
            const int r = avcodec_receive_packet(m_video, m_packet);
            if (r == AVERROR(EAGAIN))
                return ""; // no output for this one
            if (r < 0)
                return "The RealVideo encoder failed.";
            if (uint32_t(m_packet->size) > kMaxPictureBytes) {
                // Too big for the muxer even within the rate's buffer: the
                // picture is softened until it fits, so the frame keeps its place.
                av_packet_unref(m_packet);
                if (!Soften())
                    return "";
                key = true;
                continue;
            }
            m_packet->pts = m_packet->dts = m_nextIndex++;
            const std::string e = Write(m_video, m_videoStream, m_packet);
            av_packet_unref(m_packet);
            return e;
        }
    }

    // Halves the picture and scales it back: less detail to code.
    bool Soften()
    {
        if (++m_softenings > 4)
            return false;
        const int w = m_width / 2 & ~1, h = m_height / 2 & ~1;
        AVFrame* half = av_frame_alloc();
        half->format = AV_PIX_FMT_YUV420P;
        half->width = w;
        half->height = h;
        bool ok = av_frame_get_buffer(half, 0) >= 0 && av_frame_make_writable(m_picture) >= 0;
        SwsContext* down = ok ? sws_getContext(m_width, m_height, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_YUV420P,
                                               SWS_AREA, nullptr, nullptr, nullptr)
                              : nullptr;
        SwsContext* up = ok ? sws_getContext(w, h, AV_PIX_FMT_YUV420P, m_width, m_height, AV_PIX_FMT_YUV420P,
                                             SWS_BILINEAR, nullptr, nullptr, nullptr)
                            : nullptr;
        ok = down && up;
        if (ok) {
            sws_scale(down, m_picture->data, m_picture->linesize, 0, m_height, half->data, half->linesize);
            sws_scale(up, half->data, half->linesize, 0, h, m_picture->data, m_picture->linesize);
        }
        sws_freeContext(down);
        sws_freeContext(up);
        av_frame_free(&half);
        return ok;
    }

    std::string TakeSound(const uint8_t* data, uint32_t bytes)
    {
        const int frames = int(bytes / m_inBytes);
        if (frames <= 0)
            return "";
        return Resample(data, frames);
    }

    std::string Resample(const uint8_t* data, int frames)
    {
        const int room = swr_get_out_samples(m_swr, frames);
        if (room <= 0)
            return "";
        std::vector<std::vector<float>> planes(size_t(m_audio->ch_layout.nb_channels), std::vector<float>(size_t(room)));
        std::vector<uint8_t*> out;
        for (auto& p : planes)
            out.push_back(reinterpret_cast<uint8_t*>(p.data()));
        const uint8_t* in[1] = {data};
        const int got = swr_convert(m_swr, out.data(), room, data ? in : nullptr, frames);
        if (got < 0)
            return "The sound could not be resampled.";
        if (got > 0)
            av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(out.data()), got);
        return CodeSound();
    }

    std::string CodeSound()
    {
        const int n = m_audio->frame_size;
        while (av_audio_fifo_size(m_fifo) >= n) {
            av_frame_unref(m_audioFrame);
            m_audioFrame->nb_samples = n;
            m_audioFrame->format = AV_SAMPLE_FMT_FLTP;
            av_channel_layout_copy(&m_audioFrame->ch_layout, &m_audio->ch_layout);
            m_audioFrame->sample_rate = m_audio->sample_rate;
            if (av_frame_get_buffer(m_audioFrame, 0) < 0)
                return "No memory for the sound.";
            av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(m_audioFrame->data), n);
            m_audioFrame->pts = m_audioSamples;
            m_audioSamples += n;
            if (std::string e = Drain(m_audio, m_audioStream, m_audioFrame); !e.empty())
                return e;
        }
        return "";
    }

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_audio = nullptr;
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_picture = nullptr;
    AVFrame* m_audioFrame = nullptr;
    SwsContext* m_sws = nullptr;
    SwrContext* m_swr = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    Job& m_job;
    std::string m_fileName;
    AVPacket* m_repeat = nullptr; // the picture with nothing changed
    int m_width = 0, m_height = 0, m_fps = 15;
    int m_fixedQ = 0;
    int m_softenings = 0; // of the picture being coded
    int m_writeError = 0; // errno of the failed write
    int64_t m_goodEnd = 0; // the end of the last whole packet in the file
    StreamCount m_videoCount, m_audioCount;
    int64_t m_nextIndex = 0;  // frames in the file
    int64_t m_codedCount = 0; // pictures handed to the coder, retries included
    int64_t m_audioSamples = 0;
    uint32_t m_inBytes = 4;
};

} // namespace

class FileWriter::Impl : public Writer {
public:
    using Writer::Writer;
};

FileWriter::FileWriter(Job& job) : m_impl(std::make_unique<Impl>(job)) {}
FileWriter::~FileWriter() = default;
std::string FileWriter::Open(const Job& job, InputPin* videoPin, InputPin* audioPin)
{
    return m_impl->Open(job, videoPin, audioPin);
}
bool FileWriter::WriteFailed() const { return m_impl->WriteFailed(); }
std::string FileWriter::Take(InputPin* pin, const MediaSample& sample) { return m_impl->Take(pin, sample); }
std::string FileWriter::EndPictures(int64_t lastOfferedMs) { return m_impl->EndPictures(lastOfferedMs); }
std::string FileWriter::Finish() { return m_impl->Finish(); }

} // namespace plat::rm
