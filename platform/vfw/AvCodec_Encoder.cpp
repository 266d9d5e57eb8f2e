// Opening the encoder of an instance with the program's rules and the
// user's settings, and the probe that learns what its frames need
// (AvCodec.h).
#include "platform/vfw/AvCodec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/rational.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <string>

namespace plat::av {

std::atomic<int> g_coderOpens{0};

// What the frames of an opened coder need in their format.
void AvCodec::Describe(const AVCodecContext& c, ProbeResult& p)
{
    if (c.extradata && c.extradata_size > 0)
        p.extradata.assign(c.extradata, c.extradata + c.extradata_size);
    if (c.bits_per_coded_sample > 0)
        p.bitCount = uint16_t(c.bits_per_coded_sample);
    else
        p.bitCount = (c.pix_fmt == AV_PIX_FMT_0RGB32 || c.pix_fmt == AV_PIX_FMT_RGB32) ? 32 : 24;
}

bool AvCodec::ProbeFits(const InputFormat& f) const
{
    return m_probe.valid && m_probe.width == f.width && m_probe.height == f.height &&
           m_probe.bits == f.h.biBitCount && m_probe.settings == m_settings && SameFrames(m_probe.frames, m_frames);
}

AVPixelFormat AvCodec::EncoderPixFmt(const InputFormat& f) const
{
    switch (m_entry.kind) {
    case Kind::Mjpeg:
        return AV_PIX_FMT_YUVJ420P;
    case Kind::Huffyuv:
        return f.h.biBitCount == 32 ? AV_PIX_FMT_RGB32 : AV_PIX_FMT_RGB24;
    case Kind::Ffv1:
        return AV_PIX_FMT_0RGB32;
    case Kind::Tqmx:
        return m_settings.mode == kTqmxRgb ? AV_PIX_FMT_0RGB32 : AV_PIX_FMT_YUV420P;
    default:
        return AV_PIX_FMT_YUV420P;
    }
}

AVCodecContext* AvCodec::OpenEncoder(const InputFormat& f) const
{
    // x264 codes 4:2:0 at even sizes only; refused before it is opened, as a
    // failed open leaks inside the library.
    if (m_entry.kind == Kind::H264 && ((f.width | f.height) & 1))
        return nullptr;
    const AVCodec* codec = avcodec_find_encoder_by_name(m_entry.encoder);
    if (!codec)
        return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c)
        return nullptr;
    c->width = f.width;
    c->height = f.height;
    c->pix_fmt = EncoderPixFmt(f);
    int num = 1, den = 30;
    if (m_frames.rate > 0 && m_frames.scale > 0)
        av_reduce(&num, &den, m_frames.scale, m_frames.rate, 65535);
    c->time_base = AVRational{num, den};
    c->framerate = AVRational{den, num};
    c->max_b_frames = 0;
    c->thread_count = 1;
    // Key frames are forced by the frames' slots (Compress); the coder's
    // own count of coded frames comes later and is a backstop only.
    const uint32_t cap = KeyCap();
    c->gop_size = cap == 1 ? 1 : cap > 0 ? int(std::min<uint32_t>(cap, 600)) : 600;
    AVDictionary* opts = nullptr;

    switch (m_entry.kind) {
    case Kind::Mjpeg:
        c->color_range = AVCOL_RANGE_JPEG;
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = QualityToQscale(BaseQuality()) * FF_QP2LAMBDA;
        // Bands of one picture side by side: the frame still comes back
        // from the call that took it (frame threads would hold it back).
        c->thread_type = FF_THREAD_SLICE;
        c->thread_count = 0;
        break;
    case Kind::Xvid:
    case Kind::Divx:
    case Kind::MsMpeg4v2:
    case Kind::MsMpeg4v3:
        // A rate is kept by each frame's quantiser (Compress): the coder's
        // own rate control would give each coded frame one slot's share.
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = QualityToQscale(BaseQuality()) * FF_QP2LAMBDA;
        if (BudgetBitsPerSecond() > 0)
            c->bit_rate = BudgetBitsPerSecond();
        c->qmin = 2;
        c->qmax = 31;
        c->me_subpel_quality = Clamp(int(m_settings.motionSearch) + 2, 1, 8);
        c->mb_decision = (m_settings.tools & kCodecToolHighQuality) ? FF_MB_DECISION_RD : FF_MB_DECISION_SIMPLE;
        if (m_settings.tools & kCodecToolChromaMotion)
            c->me_cmp |= FF_CMP_CHROMA;
        if (m_settings.tools & kCodecToolTrellis)
            av_dict_set(&opts, "trellis", "1", 0);
        // MPEG-4 part 2 codes bands of one picture side by side (one frame
        // still out per call); the MS MPEG-4 coders have no threads.
        if (m_entry.kind == Kind::Xvid || m_entry.kind == Kind::Divx) {
            c->thread_type = FF_THREAD_SLICE;
            c->thread_count = 0;
        }
        break;
    case Kind::Huffyuv:
        break;
    case Kind::Ffv1:
    case Kind::Tqmx:
        c->level = 1; // version 1: no private data, every frame stands alone
        c->gop_size = 1;
        av_dict_set(&opts, "context", "0", 0);
        break;
    case Kind::H264: {
        const double crf = 18.0 + (10000.0 - std::min<uint32_t>(BaseQuality(), 10000)) * 33.0 / 10000.0;
        av_dict_set(&opts, "preset", "veryfast", 0);
        av_dict_set(&opts, "tune", "zerolatency", 0);
        av_dict_set(&opts, "forced-idr", "1", 0);
        av_dict_set(&opts, "crf", std::to_string(crf).c_str(), 0);
        c->thread_count = 0; // sliced threads only (zero latency)
        break;
    }
    case Kind::Dib:
        break;
    }
    // The user's own settings of the encoder; none of them is one the
    // program sets for its rules (those are never offered).
    for (const auto& [name, value] : m_settings.options)
        av_dict_set(&opts, name.c_str(), value.c_str(), 0);
    ++g_coderOpens;
    const int r = avcodec_open2(c, codec, &opts);
    av_dict_free(&opts);
    if (r < 0) {
        avcodec_free_context(&c);
        return nullptr;
    }
    return c;
}

// Opens the encoder once for a format to learn whether it takes it and what
// private data its frames need.
bool AvCodec::Probe(const InputFormat& f)
{
    if (ProbeFits(f))
        return m_probe.ok;
    FreeContext(m_probeEnc);
    ProbeResult p;
    p.valid = true;
    p.width = f.width;
    p.height = f.height;
    p.bits = f.h.biBitCount;
    p.settings = m_settings;
    p.frames = m_frames;
    if (m_entry.kind == Kind::Dib) {
        p.ok = true;
        p.bitCount = f.h.biBitCount;
    } else if (Kept().Look([&](const KeptCoder& c) { return KeptFits(c, f); },
                           [&](const AVCodecContext& c) { Describe(c, p); })) {
        p.ok = true; // the kept coder answers, and CompressBegin takes it
    } else if (AVCodecContext* c = OpenEncoder(f)) {
        p.ok = true;
        Describe(*c, p);
        m_probeEnc = c; // kept for the CompressBegin that usually follows
    }
    m_probe = std::move(p);
    return m_probe.ok;
}

} // namespace plat::av
