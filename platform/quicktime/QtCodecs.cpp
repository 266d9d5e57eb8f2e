// The layer's start, the lists of what encodes here, pixel buffers, sessions.
#include "platform/coding/CoderPace.h"
#include "platform/quicktime/QtInternal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

namespace plat::qt {

int H264FrameThreads() { return std::clamp(int(std::thread::hardware_concurrency()), 2, 8); }

namespace {

constexpr int32_t kLayerVersion = 0x07608000; // what the mov muxer stands for

// How a code is coded: its encoder, its input pixels, the tag it carries in
// the file (0: the muxer's own), and how quality or rate steer it.
enum class Steer { Rate, Quality, Lossless };
struct VideoRow {
    uint32_t code;
    const char* encoder;
    AVPixelFormat pixels;
    uint32_t tag;
    Steer steer;
};

const VideoRow kVideoRows[] = {
    {Fcc("avc1"), "libx264", AV_PIX_FMT_YUV420P, 0, Steer::Rate},
    {Fcc("h263"), "h263", AV_PIX_FMT_YUV420P, 0, Steer::Rate},
    {Fcc("mp4v"), "mpeg4", AV_PIX_FMT_YUV420P, 0, Steer::Rate},
    {Fcc("rle "), "qtrle", AV_PIX_FMT_RGB24, 0, Steer::Lossless},
    {Fcc("mjpa"), "mjpeg", AV_PIX_FMT_YUVJ420P, Fcc("mjpa"), Steer::Quality},
    {Fcc("jpeg"), "mjpeg", AV_PIX_FMT_YUVJ420P, 0, Steer::Quality},
    {Fcc("tga "), "targa", AV_PIX_FMT_BGR24, 0, Steer::Lossless},
    {Fcc("png "), "png", AV_PIX_FMT_RGB24, 0, Steer::Lossless},
    {Fcc("tiff"), "tiff", AV_PIX_FMT_RGB24, 0, Steer::Lossless},
    {Fcc("yuv2"), "rawvideo", AV_PIX_FMT_YUYV422, 0, Steer::Lossless},
    {Fcc("dvc "), "dvvideo", AV_PIX_FMT_YUV411P, 0, Steer::Lossless},
    {Fcc("dvcp"), "dvvideo", AV_PIX_FMT_YUV420P, 0, Steer::Lossless},
    {Fcc("dvpp"), "dvvideo", AV_PIX_FMT_YUV411P, 0, Steer::Lossless},
};

const VideoRow* FindVideoRow(uint32_t code)
{
    for (const VideoRow& row : kVideoRows)
        if (row.code == code)
            return &row;
    return nullptr;
}

AVPixelFormat SourcePixels(uint32_t format)
{
    switch (format) {
    case 16: return AV_PIX_FMT_RGB555BE;
    case 24: return AV_PIX_FMT_RGB24;
    case 32: return AV_PIX_FMT_ARGB;
    case k16LE555PixelFormat: return AV_PIX_FMT_RGB555LE;
    case k24BGRPixelFormat: return AV_PIX_FMT_BGR24;
    case k32BGRAPixelFormat: return AV_PIX_FMT_BGR0; // the fourth byte of a captured frame is unused
    default: return AV_PIX_FMT_NONE;
    }
}

} // namespace

std::string FccText(uint32_t code)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(code >> (24 - 8 * i) & 0xFF);
    return s;
}

OSErr InitializeLayer(int32_t) { return av_guess_format("mov", nullptr, nullptr) ? noErr : paramErr; }
OSErr EnterMovies() { return noErr; }
OSErr GetFeature(uint32_t selector, int32_t& value)
{
    if (selector != Fcc("qtim"))
        return paramErr;
    value = kLayerVersion;
    return noErr;
}
void ExitMovies() {}
void TerminateLayer() {}

std::vector<uint32_t> InstalledVideoCodecs()
{
    std::vector<uint32_t> codes;
    for (const VideoRow& row : kVideoRows)
        if (avcodec_find_encoder_by_name(row.encoder))
            codes.push_back(row.code);
    return codes;
}

std::vector<uint32_t> AvailableAudioFormats()
{
    std::vector<uint32_t> codes;
    for (const SoundCodecRow& row : SoundCodecRows())
        if (row.listed && (!row.encoder || avcodec_find_encoder_by_name(row.encoder)))
            codes.push_back(row.code);
    return codes;
}

VideoSizeProblem VideoSizeProblemOf(uint32_t codec, int32_t width, int32_t height)
{
    const VideoRow* row = FindVideoRow(codec);
    if (!row || !avcodec_find_encoder_by_name(row->encoder))
        return VideoSizeProblem::NoEncoder;
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192)
        return VideoSizeProblem::OutOfRange;
    switch (codec) {
    case Fcc("dvc "):
        return width == 720 && height == 480 ? VideoSizeProblem::Fits : VideoSizeProblem::DvNtscOnly;
    case Fcc("dvcp"):
    case Fcc("dvpp"):
        return width == 720 && height == 576 ? VideoSizeProblem::Fits : VideoSizeProblem::DvPalOnly;
    case Fcc("h263"): {
        static const int sizes[][2] = {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
        for (const auto& s : sizes)
            if (width == s[0] && height == s[1])
                return VideoSizeProblem::Fits;
        return VideoSizeProblem::H263SizesOnly;
    }
    case Fcc("avc1"):
    case Fcc("mp4v"):
    case Fcc("yuv2"):
        return width % 2 == 0 && height % 2 == 0 ? VideoSizeProblem::Fits : VideoSizeProblem::EvenSizeOnly;
    default: return VideoSizeProblem::Fits;
    }
}

// ---- pixel buffers ----

namespace {

int32_t PixelBytes(uint32_t format)
{
    switch (format) {
    case 16:
    case k16LE555PixelFormat: return 2;
    case 24:
    case k24BGRPixelFormat: return 3;
    default: return 4;
    }
}

} // namespace

PixelBuffer::PixelBuffer(int32_t width, int32_t height, uint32_t format, bool owned)
    : m_width(width), m_height(height), m_format(format),
      m_rowBytes(int32_t((int64_t(width) * PixelBytes(format) + 15) / 16 * 16)),
      m_bytes(owned ? size_t(m_rowBytes) * size_t(height) : 0)
{
}

OSErr PixelBufferCreate(int32_t width, int32_t height, uint32_t format, std::unique_ptr<PixelBuffer>& out)
{
    out.reset();
    if (width <= 0 || height <= 0 || SourcePixels(format) == AV_PIX_FMT_NONE)
        return paramErr;
    out = std::make_unique<PixelBuffer>(width, height, format);
    return noErr;
}
OSErr PixelBufferCreateView(int32_t width, int32_t height, uint32_t format, std::unique_ptr<PixelBuffer>& out)
{
    out.reset();
    if (width <= 0 || height <= 0 || SourcePixels(format) == AV_PIX_FMT_NONE)
        return paramErr;
    out = std::make_unique<PixelBuffer>(width, height, format, false);
    return noErr;
}
OSErr PixelBufferLock(PixelBuffer* buffer, uint64_t) { return buffer ? noErr : paramErr; }
OSErr PixelBufferUnlock(PixelBuffer* buffer, uint64_t) { return buffer ? noErr : paramErr; }

// ---- sessions ----

OSErr SessionOptionsSetProperty(SessionOptions& options, uint32_t propertyClass, uint32_t id, uint32_t size,
                                const void* value)
{
    if (propertyClass != Fcc("icso") || size != 4 || !value)
        return paramErr;
    uint32_t v;
    std::memcpy(&v, value, 4);
    if (id == Fcc("aver"))
        options.averageDataRate = v;
    else if (id == Fcc("qual"))
        options.quality = v;
    else if (id == Fcc("expr"))
        options.expectedFrameRate = v;
    else
        return paramErr;
    return noErr;
}

namespace {

class AvSession final : public CompressionSession {
public:
    AvSession(EncodedFrameCallback callback) : m_callback(std::move(callback)) {}
    ~AvSession() override
    {
        sws_freeContext(m_sws);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_context);
    }

    OSErr Open(int32_t width, int32_t height, const VideoRow& row, int32_t timeScale, const SessionOptions& o)
    {
        const AVCodec* codec = avcodec_find_encoder_by_name(row.encoder);
        if (!codec)
            return noCodecErr;
        m_context = avcodec_alloc_context3(codec);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_context || !m_frame || !m_packet)
            return memFullErr;
        AVCodecContext* c = m_context;
        c->width = width;
        c->height = height;
        c->pix_fmt = row.pixels;
        c->time_base = AVRational{1, timeScale};
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        c->codec_tag = __builtin_bswap32(row.tag); // libav keeps tags first character lowest
        const bool temporal = o.allowTemporal && row.steer == Steer::Rate;
        c->gop_size = temporal ? (o.maxKeyInterval > 0 ? o.maxKeyInterval : 250) : 0;
        // Only MPEG-4 reorders frames here: H.264 codes each frame as it
        // comes (below).
        const bool reorders = row.code == Fcc("mp4v");
        c->max_b_frames = temporal && o.allowReordering && reorders ? 2 : 0;
        if (row.steer == Steer::Rate && o.averageDataRate > 0)
            c->bit_rate = int64_t(o.averageDataRate) * 8;
        if (row.steer == Steer::Quality || (row.steer == Steer::Rate && o.averageDataRate == 0)) {
            // 1024 (lossless) ... 0 (least) onto the quantiser 2 ... 31
            const int q = std::clamp(31 - int(std::min<uint32_t>(o.quality, 1024)) * 29 / 1024, 2, 31);
            c->flags |= AV_CODEC_FLAG_QSCALE;
            c->global_quality = FF_QP2LAMBDA * q;
        }
        if (row.code == Fcc("dvc ")) {
            c->time_base = AVRational{1001, 30000};
            m_fixedRate = true;
        } else if (row.code == Fcc("dvcp") || row.code == Fcc("dvpp")) {
            c->time_base = AVRational{1, 25};
            m_fixedRate = true;
        }
        // The coder's level and first rate estimates go by the frame rate,
        // which it would otherwise take from the time scale (1000 frames a
        // second: level 6.1 for 1080p, which many players refuse).
        if (o.expectedFrameRate >= 0x10000)
            c->framerate = AVRational{int(o.expectedFrameRate >> 16), 1};
        m_timeScale = timeScale;
        // Key frames by the frames' times, and for libavcodec's own coders
        // each picture's quantiser from the bits its time allows: a game
        // fills only some of the slots, and counts of frames would space
        // key frames too far and give each picture one slot's share of the
        // rate. x264 keeps its own rate control, which reads the times.
        plat::coding::PaceRules pace;
        const int expectedFps = int(o.expectedFrameRate >> 16);
        if (temporal && o.maxKeyInterval > 0 && expectedFps > 0) {
            pace.keyIntervalMs = int64_t(o.maxKeyInterval) * 1000 / expectedFps;
            // The coder's count of frames is a backstop only.
            c->gop_size = int(std::min<int64_t>(int64_t(o.maxKeyInterval) * 10, 1 << 20));
        }
        pace.framesPerSecond = expectedFps > 0 ? expectedFps : 30;
        pace.pixels = int64_t(width) * height;
        m_x264 = row.code == Fcc("avc1");
        if (row.steer == Steer::Rate && o.averageDataRate > 0) {
            pace.bitsPerSecond = int64_t(o.averageDataRate) * 8;
            if (m_x264) {
                // x264's own rate control counts frames at the frame rate
                // too; its constant-rate factor, which it takes anew at each
                // frame, is steered instead (on its quantiser scale).
                pace.minQuantiser = X264Quantiser(1);
                pace.maxQuantiser = X264Quantiser(51);
            } else {
                c->flags |= AV_CODEC_FLAG_QSCALE;
            }
        }
        m_pace.emplace(pace);
        AVDictionary* opts = nullptr;
        if (row.code == Fcc("avc1")) {
            av_dict_set(&opts, "preset", "veryfast", 0);
            // No look-ahead and no reordering: a frame is coded as soon as
            // the next one's time is known (the recording's first frame is
            // in the file a few ticks after the start, and few coded frames
            // are held back when the program dies), and the look-ahead's
            // analysis is not paid for either. The rate control keeps reading
            // the frames' times (the low-latency tune would count frames at
            // the time scale's rate instead).
            av_dict_set(&opts, "x264-params", "rc-lookahead=0:sync-lookahead=0:mbtree=0", 0);
            if (pace.bitsPerSecond > 0)
                av_dict_set(&opts, "crf", "23", 0);
            // Frames side by side, each on a thread of its own, as the AVI
            // compressors' pool codes them: threads on slices of one frame
            // all wait for the slowest, and on a busy machine each waits to
            // be scheduled, so the coder kept only a quarter of the slots
            // there. The price is a few frames held in the coder: about a
            // tenth of a second at 60 fps, lost if the program dies.
            c->thread_count = H264FrameThreads();
            c->thread_type = FF_THREAD_FRAME;
        }
        const int r = avcodec_open2(c, codec, &opts);
        av_dict_free(&opts);
        if (r < 0)
            return badFormatErr;
        m_frame->format = c->pix_fmt;
        m_frame->width = width;
        m_frame->height = height;
        if (av_frame_get_buffer(m_frame, 0) < 0)
            return memFullErr;
        return noErr;
    }

    OSErr EncodeFrame(const PixelBuffer& buffer, int64_t displayTime, int64_t duration, uint32_t) override
    {
        if (m_flushed || buffer.Width() != m_context->width || buffer.Height() != m_context->height)
            return paramErr;
        if (av_frame_make_writable(m_frame) < 0)
            return memFullErr;
        if (!buffer.Pixels())
            return paramErr;
        // The muxer needs times that rise.
        if (m_haveLast && displayTime <= m_lastTime)
            displayTime = m_lastTime + 1;
        const plat::coding::PicturePlan plan = m_pace->Plan(displayTime * 1000 / m_timeScale);
        // The rate cannot pay for it: the picture before stays on until the
        // next, as over a skipped frame.
        if (plan.leftOut)
            return noErr;
        m_haveLast = true;
        m_lastTime = displayTime;
        // Rows are read in place from the top, in their own byte order
        // (bottom-up ones with a negative stride).
        if (m_context->pix_fmt != AV_PIX_FMT_YUV420P
            || !ConvertToYuv420(buffer.Pixels(), buffer.BytesPerRow(), buffer.Format(), buffer.Width(),
                                buffer.Height(), m_frame->data, m_frame->linesize)) {
            const AVPixelFormat src = SourcePixels(buffer.Format());
            m_sws = sws_getCachedContext(m_sws, buffer.Width(), buffer.Height(), src, m_context->width,
                                         m_context->height, m_context->pix_fmt, SWS_BILINEAR, nullptr, nullptr,
                                         nullptr);
            if (!m_sws)
                return memFullErr;
            const uint8_t* planes[1] = {buffer.Pixels()};
            const int strides[1] = {buffer.BytesPerRow()};
            sws_scale(m_sws, planes, strides, 0, buffer.Height(), m_frame->data, m_frame->linesize);
        }
        // Fixed-rate coders count frames; the time goes back on the packet.
        const int64_t pts = m_fixedRate ? m_frameCount : displayTime;
        m_times[pts] = {displayTime, std::max<int64_t>(duration, 1)};
        ++m_frameCount;
        m_frame->pts = pts;
        m_frame->pict_type = plan.key && m_pace->Rules().keyIntervalMs > 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        if (plan.quantiser > 0)
            m_frame->quality = plat::coding::CoderPace::Lambda(plan.quantiser);
        if (plan.quantiser > 0 && m_x264)
            av_opt_set_double(m_context->priv_data, "crf", X264RateFactor(plan.quantiser), 0);
        if (avcodec_send_frame(m_context, m_frame) < 0)
            return badFormatErr;
        return Drain();
    }

    OSErr CompleteFrames(bool, int64_t, int64_t) override
    {
        if (!m_flushed) {
            m_flushed = true;
            avcodec_send_frame(m_context, nullptr);
        }
        return Drain();
    }

private:
    OSErr Drain()
    {
        OSErr status = noErr;
        for (;;) {
            const int r = avcodec_receive_packet(m_context, m_packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return status;
            if (r < 0)
                return badFormatErr;
            NotePaced(*m_packet);
            Retime(*m_packet);
            m_shownEnd = std::max(m_shownEnd, m_packet->pts);
            const bool closes = m_times.empty() || m_times.begin()->second.first > m_shownEnd;
            EncodedFrame frame{m_packet, m_context, m_timeScale, closes};
            const OSErr s = m_callback ? m_callback(noErr, frame) : noErr;
            if (status == noErr)
                status = s;
            av_packet_unref(m_packet);
        }
    }

    // x264's quantiser scale: 0.85 at 12, doubling every 6 steps.
    static double X264Quantiser(double factor) { return 0.85 * std::exp2((factor - 12) / 6); }
    static double X264RateFactor(double quantiser) { return 12 + 6 * std::log2(quantiser / 0.85); }

    // A reordering coder's packets come later and in coding order: each
    // tells its own quantiser and picture type.
    void NotePaced(const AVPacket& p)
    {
        size_t size = 0;
        const uint8_t* stats = av_packet_get_side_data(&p, AV_PKT_DATA_QUALITY_STATS, &size);
        double q = 0;
        bool bidirectional = false;
        if (stats && size >= 5) {
            q = double(uint32_t(stats[0]) | uint32_t(stats[1]) << 8 | uint32_t(stats[2]) << 16 |
                       uint32_t(stats[3]) << 24) / FF_QP2LAMBDA;
            bidirectional = stats[4] == AV_PICTURE_TYPE_B;
            if (m_x264)
                q = 0; // its frame's own quantiser is not the factor it was given
        }
        m_pace->Coded(p.size, (p.flags & AV_PKT_FLAG_KEY) != 0, q, bidirectional);
    }

    // Packets in the session's time scale, with their display durations.
    void Retime(AVPacket& p)
    {
        const auto it = m_times.find(p.pts);
        if (it == m_times.end())
            return;
        const int64_t shift = it->second.first - p.pts;
        if (m_fixedRate) {
            // dts of the fixed-rate coders run on the frame count too; they code
            // without reordering, so dts = pts.
            p.dts = it->second.first;
        } else {
            p.dts = p.dts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : p.dts + shift;
        }
        p.pts = it->second.first;
        p.duration = it->second.second;
        m_times.erase(it);
    }

    EncodedFrameCallback m_callback;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_sws = nullptr;
    int32_t m_timeScale = 1000;
    bool m_fixedRate = false;
    bool m_flushed = false;
    bool m_haveLast = false;
    int64_t m_lastTime = 0;
    int64_t m_frameCount = 0;
    int64_t m_shownEnd = INT64_MIN; // the latest display time emitted
    std::map<int64_t, std::pair<int64_t, int64_t>> m_times; // pts -> display time, duration
    std::optional<plat::coding::CoderPace> m_pace;
    bool m_x264 = false;
};

} // namespace

OSErr SessionCreate(int32_t width, int32_t height, uint32_t codec, int32_t timeScale, const SessionOptions& options,
                    EncodedFrameCallback callback, std::unique_ptr<CompressionSession>& out)
{
    out.reset();
    const VideoRow* row = FindVideoRow(codec);
    if (!row)
        return noCodecErr;
    if (timeScale <= 0)
        return paramErr;
    if (VideoSizeProblemOf(codec, width, height) != VideoSizeProblem::Fits)
        return codecSizeErr;
    auto session = std::make_unique<AvSession>(std::move(callback));
    if (const OSErr e = session->Open(width, height, *row, timeScale, options); e != noErr)
        return e;
    out = std::move(session);
    return noErr;
}

} // namespace plat::qt
