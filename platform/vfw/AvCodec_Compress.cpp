// Compressing: the format queries, the start (with a kept or probed coder),
// one frame in and one out per call, and keeping the coder (AvCodec.h).
#include "platform/vfw/AvCodec.h"
#include "platform/vfw/AvCoderDescription.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/rational.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace plat::av {

int32_t AvCodec::CompressFramesInfo(const FramesInfo& info)
{
    m_frames = info;
    return ICERR_OK;
}

int32_t AvCodec::CompressQuery(ConstBytes in, ConstBytes out)
{
    if (m_mode != CodecMode::Compress)
        return ICERR_UNSUPPORTED;
    InputFormat f;
    if (!ParseRgbFormat(in, f))
        return ICERR_BADFORMAT;
    if (!Probe(f))
        return ICERR_BADFORMAT;
    if (!out.empty() && !MatchesOutput(f, out))
        return ICERR_BADFORMAT;
    return ICERR_OK;
}

int32_t AvCodec::CompressGetFormatSize(ConstBytes in)
{
    InputFormat f;
    if (!ParseRgbFormat(in, f) || !Probe(f))
        return ICERR_BADFORMAT;
    return int32_t(kBitmapInfoHeaderSize + m_probe.extradata.size());
}

int32_t AvCodec::CompressGetFormat(ConstBytes in, MutableBytes out)
{
    InputFormat f;
    if (!ParseRgbFormat(in, f) || !Probe(f))
        return ICERR_BADFORMAT;
    const size_t need = kBitmapInfoHeaderSize + m_probe.extradata.size();
    if (out.size() < need)
        return ICERR_BADSIZE;
    BitmapInfoHeader h;
    h.biSize = uint32_t(need);
    h.biWidth = f.width;
    h.biHeight = f.height;
    h.biPlanes = 1;
    h.biBitCount = m_probe.bitCount;
    h.biCompression = m_entry.kind == Kind::Dib ? BI_RGB : m_entry.tag;
    h.biSizeImage = uint32_t(DibImageSize(f.width, f.height, m_entry.kind == Kind::Dib ? f.h.biBitCount : 24));
    if (m_entry.kind == Kind::Dib)
        h.biHeight = f.h.biHeight;
    WriteBitmapInfoHeader(h, out.data());
    if (!m_probe.extradata.empty())
        std::memcpy(out.data() + kBitmapInfoHeaderSize, m_probe.extradata.data(), m_probe.extradata.size());
    return ICERR_OK;
}

int32_t AvCodec::CompressGetSize(ConstBytes in, ConstBytes /*out*/)
{
    InputFormat f;
    if (!ParseRgbFormat(in, f))
        return ICERR_BADFORMAT;
    return int32_t(MaxCompressedSize(f));
}

int32_t AvCodec::CompressBegin(ConstBytes in, ConstBytes out)
{
    if (m_mode != CodecMode::Compress)
        return ICERR_UNSUPPORTED;
    CompressEnd();
    InputFormat f;
    if (!ParseRgbFormat(in, f))
        return ICERR_BADFORMAT;
    if (!out.empty() && !MatchesOutput(f, out))
        return ICERR_BADFORMAT;
    m_in = f;
    m_e.pts = 0;
    m_keyNext = true;
    StartPace();
    if (m_entry.kind != Kind::Dib) {
        if (std::unique_ptr<KeptCoder> k = Kept().Take([&](const KeptCoder& c) { return KeptFits(c, f); })) {
            std::swap(m_e, k->side); // the coder's time line goes on
            m_compressing = true;
            return ICERR_OK;
        }
        m_e.enc = TakeProbedEncoder(f);
        if (!m_e.enc)
            m_e.enc = OpenEncoder(f);
        if (!m_e.enc)
            return ICERR_BADFORMAT;
        m_e.frame = av_frame_alloc();
        m_e.packet = av_packet_alloc();
        if (!m_e.frame || !m_e.packet) {
            CompressEnd();
            return ICERR_MEMORY;
        }
        m_e.frame->format = m_e.enc->pix_fmt;
        m_e.frame->width = f.width;
        m_e.frame->height = f.height;
        if (av_frame_get_buffer(m_e.frame, 0) < 0) {
            CompressEnd();
            return ICERR_MEMORY;
        }
        // No scaler (and none of its threads) where our own converter does the work.
        const bool own = OwnConverts(DibInputPixFmt(f.h.biBitCount), m_e.enc->pix_fmt, f.width, f.height);
        if (!own)
            m_e.sws.reset(EncodeScaler(f.width, f.height, DibInputPixFmt(f.h.biBitCount), m_e.enc->pix_fmt,
                                       ScalerThreads(m_e.enc)));
        m_e.in = av_frame_alloc();
        if ((!own && !m_e.sws) || !m_e.in) {
            CompressEnd();
            return ICERR_BADFORMAT;
        }
    }
    m_compressing = true;
    return ICERR_OK;
}

int32_t AvCodec::Compress(const CompressRequest& rq, CompressResult& result)
{
    result = {};
    if (!m_compressing)
        return ICERR_ERROR;
    InputFormat f;
    if (!ParseRgbFormat(rq.inFormat, f) || f.width != m_in.width || f.height != m_in.height ||
        f.h.biBitCount != m_in.h.biBitCount || f.bottomUp != m_in.bottomUp)
        return ICERR_BADFORMAT;
    if (rq.input.size() < f.imageBytes)
        return ICERR_BADSIZE;
    if (m_entry.kind == Kind::Dib) {
        if (rq.output.size() < f.imageBytes)
            return ICERR_BADSIZE;
        std::memcpy(rq.output.data(), rq.input.data(), size_t(f.imageBytes));
        result.size = uint32_t(f.imageBytes);
        result.flags = AVIIF_KEYFRAME;
        result.chunkId = MakeFourCC("00db");
        return ICERR_OK;
    }

    bool forceKey = (rq.flags & ICCOMPRESS_KEYFRAME) || m_keyNext || KeyCap() == 1;
    int qscale = QualityToQscale(rq.quality ? rq.quality : BaseQuality());
    int lambda = qscale * FF_QP2LAMBDA;
    if (m_pace) {
        const coding::PicturePlan plan = m_pace->Plan(FrameMs(rq.frameNumber), forceKey);
        if (plan.leftOut) {
            // The rate cannot pay for it: an empty frame, which repeats the
            // picture before, as a skipped frame's place does.
            result.chunkId = MakeFourCC("00dc");
            return ICERR_OK;
        }
        forceKey = plan.key;
        if (plan.quantiser > 0) {
            lambda = coding::CoderPace::Lambda(plan.quantiser);
            qscale = int(std::lround(plan.quantiser));
        }
    }
    m_keyNext = false;

    if (!WritableEncodeFrame())
        return ICERR_MEMORY;
    const uint8_t* src = rq.input.data();
    int srcStride = int(f.rowBytes);
    if (f.bottomUp) {
        src += (f.height - 1) * f.rowBytes;
        srcStride = -srcStride;
    }
    if (!ConvertInto(m_e.sws.get(), m_e.in, src, srcStride, size_t(f.imageBytes), DibInputPixFmt(f.h.biBitCount),
                     f.width, f.height, m_e.frame))
        return ICERR_ERROR;

    m_e.frame->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    m_e.frame->key_frame = forceKey ? 1 : 0;
    if (m_e.enc->flags & AV_CODEC_FLAG_QSCALE)
        m_e.frame->quality = lambda;
    if (m_e.pts == 0)
        NoteCoderSettings(m_entry.handler, DescribeCoder(m_e.enc, DibInputPixFmt(f.h.biBitCount), qscale));
    m_e.frame->pts = m_e.pts++;

    if (avcodec_send_frame(m_e.enc, m_e.frame) < 0)
        return ICERR_ERROR;
    const int r = avcodec_receive_packet(m_e.enc, m_e.packet);
    if (r < 0)
        return ICERR_ERROR; // a held-back frame would break the one-in, one-out rule
    const size_t size = size_t(m_e.packet->size);
    const bool key = (m_e.packet->flags & AV_PKT_FLAG_KEY) != 0;
    int32_t rc = ICERR_OK;
    if (size > rq.output.size()) {
        rc = ICERR_BADSIZE;
    } else {
        std::memcpy(rq.output.data(), m_e.packet->data, size);
        result.size = uint32_t(size);
        result.flags = key ? AVIIF_KEYFRAME : 0;
        result.chunkId = MakeFourCC("00dc");
        if (m_pace)
            m_pace->Coded(int64_t(size), key);
    }
    av_packet_unref(m_e.packet);
    return rc;
}

int32_t AvCodec::CompressKeep()
{
    if (!m_compressing || !m_e.enc) {
        CompressEnd();
        return ICERR_UNSUPPORTED;
    }
    auto k = std::make_unique<KeptCoder>();
    k->entry = &m_entry;
    k->width = m_in.width;
    k->height = m_in.height;
    k->bits = m_in.h.biBitCount;
    k->settings = m_settings;
    k->frames = m_frames;
    std::swap(k->side, m_e);
    m_compressing = false;
    Kept().Keep(std::move(k));
    return ICERR_OK;
}

bool AvCodec::SameFrames(const FramesInfo& a, const FramesInfo& b)
{
    return a.flags == b.flags && a.startFrame == b.startFrame && a.frameCount == b.frameCount &&
           a.quality == b.quality && a.dataRate == b.dataRate && a.keyRate == b.keyRate && a.rate == b.rate &&
           a.scale == b.scale;
}

bool AvCodec::KeptFits(const KeptCoder& c, const InputFormat& f) const
{
    // The row order is not part of it: each frame's rows are read from the
    // format the start gives, so a coder primed on bottom-up frames serves
    // a start whose frames come top-down.
    return c.entry == &m_entry && c.width == f.width && c.height == f.height && c.bits == f.h.biBitCount &&
           c.settings == m_settings && SameFrames(c.frames, m_frames);
}

// The coder the probe opened for this very format and these settings,
// handed over once: a start then opens one coder, not two (each open
// costs tens of milliseconds at full size).
AVCodecContext* AvCodec::TakeProbedEncoder(const InputFormat& f)
{
    if (!m_probeEnc || !ProbeFits(f))
        return nullptr;
    AVCodecContext* c = m_probeEnc;
    m_probeEnc = nullptr;
    return c;
}

// The picture the next frame is converted into. A coder keeps the last
// pictures it was given (as references): rather than have a copy of the
// one it holds made only to be overwritten, the next of a few pictures
// that the coder let go of is taken, as ffmpeg's frame pool does.
bool AvCodec::WritableEncodeFrame()
{
    if (av_frame_is_writable(m_e.frame))
        return true;
    for (AVFrame*& spare : m_e.spare) {
        if (!spare)
            spare = av_frame_alloc();
        if (!spare)
            break;
        if (!spare->buf[0]) {
            spare->format = m_e.frame->format;
            spare->width = m_e.frame->width;
            spare->height = m_e.frame->height;
            if (av_frame_get_buffer(spare, 0) < 0)
                break;
        }
        if (av_frame_is_writable(spare)) {
            std::swap(spare, m_e.frame);
            return true;
        }
    }
    return av_frame_make_writable(m_e.frame) >= 0;
}

bool AvCodec::RateControlled() const
{
    return (m_entry.kind == Kind::Xvid || m_entry.kind == Kind::Divx) && m_settings.mode == 0 &&
           m_settings.bitrate > 0;
}

// The rate a frame's quantiser is chosen for: the compressor's own setting,
// or the data rate the caller gives (bytes a second) to an MPEG-4 coder.
int64_t AvCodec::BudgetBitsPerSecond() const
{
    if (RateControlled())
        return m_settings.bitrate;
    const bool mpeg4 = m_entry.kind == Kind::Xvid || m_entry.kind == Kind::Divx || m_entry.kind == Kind::MsMpeg4v2 ||
                       m_entry.kind == Kind::MsMpeg4v3;
    return mpeg4 && m_frames.dataRate > 0 ? int64_t(m_frames.dataRate) * 8 : 0;
}

int64_t AvCodec::FrameMs(uint32_t frameNumber) const
{
    if (m_frames.rate == 0 || m_frames.scale == 0)
        return int64_t(frameNumber) * 1000 / 30;
    return int64_t(frameNumber) * 1000 * m_frames.scale / m_frames.rate;
}

void AvCodec::StartPace()
{
    m_pace.reset();
    const uint32_t cap = KeyCap();
    if (m_entry.kind == Kind::Dib || cap == 1)
        return; // every frame stands alone
    coding::PaceRules rules;
    rules.keyIntervalMs = cap > 0 ? std::max<int64_t>(FrameMs(cap), 1) : 0;
    rules.framesPerSecond =
        m_frames.rate && m_frames.scale ? std::max(1, int(m_frames.rate / m_frames.scale)) : 30;
    rules.pixels = int64_t(m_in.width) * m_in.height;
    rules.bitsPerSecond = BudgetBitsPerSecond();
    m_pace.emplace(rules);
}

uint32_t AvCodec::KeyCap() const
{
    if (!(m_entry.flags & VIDCF_TEMPORAL))
        return 1;
    uint32_t cap = m_frames.keyRate;
    if ((m_entry.kind == Kind::Xvid || m_entry.kind == Kind::Divx) && m_settings.maxKeyInterval > 0)
        cap = cap ? std::min(cap, m_settings.maxKeyInterval) : m_settings.maxKeyInterval;
    return cap;
}

uint64_t AvCodec::MaxCompressedSize(const InputFormat& f) const
{
    if (m_entry.kind == Kind::Dib)
        return f.imageBytes;
    const uint64_t raw = DibImageSize(f.width, f.height, 32);
    const bool lossless = m_entry.kind == Kind::Huffyuv || m_entry.kind == Kind::Ffv1 || m_entry.kind == Kind::Tqmx;
    return (lossless ? raw * 2 : raw) + 8192;
}

bool AvCodec::MatchesOutput(const InputFormat& f, ConstBytes out) const
{
    BitmapInfoHeader h;
    if (!ReadBitmapInfoHeader(out.data(), out.size(), h))
        return false;
    const FourCC want = m_entry.kind == Kind::Dib ? BI_RGB : m_entry.tag;
    return LowerFourCC(h.biCompression) == LowerFourCC(want) && h.biWidth == f.width &&
           std::abs(h.biHeight) == f.height;
}

} // namespace plat::av
