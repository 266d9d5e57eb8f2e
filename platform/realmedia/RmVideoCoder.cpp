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

JobFailure FileWriter::Impl::OpenVideo(const VideoPinFormat& f, const PropertyBag& stream, int64_t videoBps, int64_t /*maxBps*/)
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
    plat::coding::PaceRules pace;
    pace.keyIntervalMs = std::max<int64_t>(1, std::llround(stream.Double("maxKeyFrameInterval", 10) * 1000));
    pace.framesPerSecond = m_fps;
    pace.pixels = int64_t(w) * h;
    // No picture may pass one packet of the muxer.
    pace.maxPictureBits = int64_t(kMaxPictureBytes) * 8 * 9 / 10;
    // Each picture gets its quantiser: a fixed one for the asked quality,
    // or the one the time it stands for allows (the coder's own rate
    // control would count pictures, and a game that fills a third of the
    // slots would get a third of the rate).
    m_video->flags |= AV_CODEC_FLAG_QSCALE;
    if (stream.Text("encodingType") == "vbrQuality") {
        m_fixedQ = std::clamp(31 - int(stream.UInt("quality", 90)) * 29 / 100, 2, 31);
        m_video->global_quality = FF_QP2LAMBDA * m_fixedQ;
        m_video->bit_rate = std::max<int64_t>(videoBps, 0);
    } else if (videoBps > 0) {
        // The rate is what packets can carry.
        videoBps = std::min<int64_t>(videoBps, pace.maxPictureBits * m_fps);
        m_video->bit_rate = videoBps;
        pace.bitsPerSecond = videoBps;
    } else {
        pace.bitsPerSecond = m_video->bit_rate; // the coder's default rate
    }
    m_pace.emplace(pace);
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
    // Key frames are forced by time (CodePicture); the count is a backstop.
    c->gop_size = std::max(1, int(std::min(stream.Double("maxKeyFrameInterval", 10) * m_fps * 10, 600.0)));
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
    JobFailure e = CodePicture();
    av_frame_unref(m_picture);
    return e;
}

JobFailure FileWriter::Impl::WriteRepeat()
{
    AVPacket* p = av_packet_clone(m_repeat);
    if (!p)
        return {JobFault::NoMemory};
    p->pts = p->dts = m_nextIndex++;
    p->duration = 1;
    m_pace->Carried(p->size);
    JobFailure e = Write(m_video, m_videoStream, p);
    av_packet_free(&p);
    return e;
}

// Codes the current picture as the next frame, as a softened key frame
// again while it is too big for one packet. A picture the rate cannot pay
// for is left out: its frame repeats the one before, as a skipped one does.
JobFailure FileWriter::Impl::CodePicture()
{
    plat::coding::PicturePlan plan = m_pace->Plan(m_nextIndex * 1000 / m_fps);
    if (plan.leftOut) {
        m_job.NotePictureLeftOut();
        return WriteRepeat();
    }
    if (!m_pace->Budgeted())
        plan.quantiser = m_fixedQ;
    m_softenings = 0;
    for (;;) {
        m_picture->pts = m_codedCount++;
        m_picture->quality = plat::coding::CoderPace::Lambda(plan.quantiser);
        m_picture->pict_type = plan.key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        if (avcodec_send_frame(m_video, m_picture) < 0)
            return {JobFault::PictureRefused};
        const int r = avcodec_receive_packet(m_video, m_packet);
        if (r == AVERROR(EAGAIN))
            return {}; // no output for this one
        if (r < 0)
            return {JobFault::PictureCoderFailed};
        if (uint32_t(m_packet->size) > kMaxPictureBytes) {
            // Too big for the muxer: the picture is softened and coded
            // coarser until it fits, so the frame keeps its place.
            av_packet_unref(m_packet);
            if (!Soften())
                return {};
            plan.key = true;
            plan.quantiser = std::min(plan.quantiser * 1.5, 31.0);
            continue;
        }
        m_pace->Coded(m_packet->size, (m_packet->flags & AV_PKT_FLAG_KEY) != 0);
        m_packet->pts = m_packet->dts = m_nextIndex++;
        const int64_t before = m_videoCount.packets;
        JobFailure e = Write(m_video, m_videoStream, m_packet);
        av_packet_unref(m_packet);
        if (m_videoCount.packets > before)
            m_job.NotePictureInFile();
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
