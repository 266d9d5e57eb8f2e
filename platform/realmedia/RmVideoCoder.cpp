// The pictures of a job: RealVideo 2 on the frame-rate grid, repeats for
// skipped frames, and pictures softened until they fit one packet.
#include "platform/realmedia/RmFileWriterImpl.h"
#include "platform/realmedia/RmPictures.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace plat::rm {

namespace {

// The coder reads the queued picture in place; the sample goes back to its
// allocator when the coder lets go of the picture.
void GiveBack(void* opaque, uint8_t*) { delete static_cast<SamplePtr*>(opaque); }

} // namespace

JobFailure FileWriter::Impl::EndPictures(int64_t lastOfferedMs)
{
    if (!m_video || lastOfferedMs < 0)
        return {};
    const int64_t index = std::llround(double(lastOfferedMs) * m_fps / 1000.0);
    const int64_t until = std::min(index, m_nextIndex + 10 * int64_t(m_fps));
    while (m_nextIndex > 0 && m_nextIndex < until)
        if (JobFailure e = WriteRepeat())
            return e;
    return {};
}

JobFailure FileWriter::Impl::OpenVideo(const VideoPinFormat& f, const PropertyBag& stream, int64_t videoBps, int64_t maxBps)
{
    if (f.colorFormat != 4 && f.colorFormat != 0 && f.colorFormat != 2)
        return {JobFault::PictureFormat};
    // RealVideo 2 codes sizes in multiples of 4: the last rows and columns go.
    const int w = f.width & ~3, h = f.height & ~3;
    if (w < 16 || h < 16 || w > 4096 || h > 4096)
        return {JobFault::FrameSize, std::to_string(f.width) + "x" + std::to_string(f.height)};
    const AVCodec* codec = avcodec_find_encoder_by_name("rv20");
    if (!codec)
        return {JobFault::PictureCoderMissing};
    m_fps = std::max(1, int(std::lround(f.frameRate)));
    if (!MakeRepeat(w, h))
        return {JobFault::RepeatPicture};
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
        // The buffer starts full: the first picture, a key picture and the
        // largest, then fits at the first coding. From three quarters the
        // coder coded it again, coarser, before the first frame reached
        // the file (a 1080p key picture: one or two codings more).
        m_video->rc_initial_buffer_occupancy = m_video->rc_buffer_size;
    }
    if (avcodec_open2(m_video, codec, nullptr) < 0)
        return {JobFault::PictureCoderRefused};
    m_width = w;
    m_height = h;
    m_picture = av_frame_alloc();
    if (!m_picture)
        return {JobFault::NoMemory};
    m_videoStream = NewStream(m_video);
    return m_videoStream ? JobFailure{} : JobFailure{JobFault::PictureStream};
}

AVCodecContext* FileWriter::Impl::NewVideoCoder(const AVCodec* codec, int w, int h, const PropertyBag& stream)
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

// A picture with nothing changed (every block skipped), made once: it
// stands for a frame the capture skipped and repeats the last picture at
// no coding cost.
bool FileWriter::Impl::MakeRepeat(int w, int h)
{
    const std::vector<uint8_t> bytes = RepeatPicture({w, h});
    m_repeat = av_packet_alloc();
    if (bytes.empty() || !m_repeat || av_new_packet(m_repeat, int(bytes.size())) < 0)
        return false;
    std::memcpy(m_repeat->data, bytes.data(), bytes.size());
    return true;
}

JobFailure FileWriter::Impl::TakePicture(const SamplePtr& sample)
{
    if (sample->Size() < PictureBytes({m_width, m_height}))
        return {}; // not a whole picture: dropped

    // The muxer counts frames: the picture goes on the frame-rate grid.
    // Within a frame of its place it takes the next slot, so that the
    // jitter of the capture's ticks neither doubles nor drops a picture;
    // over a longer gap (frames the capture skipped) the last picture is
    // repeated, and one that comes more than a frame early is left out.
    const int64_t index = std::llround(double(sample->StartMs()) * m_fps / 1000.0);
    if (index < m_nextIndex - 1)
        return {};
    const int64_t gapEnd = std::min(index - 1, m_nextIndex + 10 * int64_t(m_fps));
    while (m_nextIndex > 0 && m_nextIndex < gapEnd)
        if (JobFailure e = WriteRepeat())
            return e;

    m_job.BeforeCoding();
    av_frame_unref(m_picture);
    auto* held = new SamplePtr(sample);
    m_picture->buf[0] = av_buffer_create(sample->Data(), int(sample->Size()), GiveBack, held, 0);
    if (!m_picture->buf[0]) {
        delete held;
        return {JobFault::NoMemory};
    }
    const size_t lumaBytes = size_t(m_width) * size_t(m_height);
    m_picture->format = AV_PIX_FMT_YUV420P;
    m_picture->width = m_width;
    m_picture->height = m_height;
    m_picture->data[0] = sample->Data();
    m_picture->data[1] = sample->Data() + lumaBytes;
    m_picture->data[2] = sample->Data() + lumaBytes * 5 / 4;
    m_picture->linesize[0] = m_width;
    m_picture->linesize[1] = m_picture->linesize[2] = m_width / 2;
    const int64_t before = m_videoCount.packets;
    JobFailure e = CodePicture();
    av_frame_unref(m_picture);
    if (m_videoCount.packets > before)
        m_job.NotePictureInFile();
    return e;
}

JobFailure FileWriter::Impl::WriteRepeat()
{
    AVPacket* p = av_packet_clone(m_repeat);
    if (!p)
        return {JobFault::NoMemory};
    p->pts = p->dts = m_nextIndex++;
    p->duration = 1;
    JobFailure e = Write(m_video, m_videoStream, p);
    av_packet_free(&p);
    return e;
}

// Codes the current picture as the next frame, as a softened key frame
// again while it is too big for one packet.
JobFailure FileWriter::Impl::CodePicture()
{
    bool key = false;
    m_softenings = 0;
    for (;;) {
        m_picture->pts = m_codedCount++;
        m_picture->quality = m_fixedQ > 0 ? FF_QP2LAMBDA * m_fixedQ : 0;
        m_picture->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        if (avcodec_send_frame(m_video, m_picture) < 0)
            return {JobFault::PictureRefused};
        const int r = avcodec_receive_packet(m_video, m_packet);
        if (r == AVERROR(EAGAIN))
            return {}; // no output for this one
        if (r < 0)
            return {JobFault::PictureCoderFailed};
        if (uint32_t(m_packet->size) > kMaxPictureBytes) {
            // Too big for the muxer even within the rate's buffer: the
            // picture is softened until it fits, so the frame keeps its place.
            av_packet_unref(m_packet);
            if (!Soften())
                return {};
            key = true;
            continue;
        }
        m_packet->pts = m_packet->dts = m_nextIndex++;
        JobFailure e = Write(m_video, m_videoStream, m_packet);
        av_packet_unref(m_packet);
        return e;
    }
}

// Halves the picture and scales it back: less detail to code.
bool FileWriter::Impl::Soften()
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

} // namespace plat::rm
