// The installed compressors over libavcodec: an open instance (its state,
// probing, compressing and decompressing) and the installed set. Every entry
// encodes one frame per call (no B-frames, no look-ahead, no frame threads;
// slice threads at most) so that a compressed frame always comes back from
// the call that took its picture. The table of entries, the pixel
// conversion, the kept coder and the coder descriptions have files of their
// own (AvCodecTable, AvPixelConversion, AvKeptCoders, AvCoderDescription).

#include "platform/Platform.h"
#include "platform/registry/Registry.h"
#include "platform/vfw/AvCodecTable.h"
#include "platform/vfw/AvCoderDescription.h"
#include "platform/vfw/AvEncoderOptions.h"
#include "platform/vfw/AvKeptCoders.h"
#include "platform/vfw/AvPixelConversion.h"
#include "platform/vfw/CodecState.h"
#include "platform/vfw/VideoCodecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/rational.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <string>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

// libavcodec gives every coder a packet buffer for the worst case (FFV1 at
// 1920x1080: over 300 MB; HFYU and the MPEG-4 coders tens of MB) through
// av_fast_padded_malloc, which has libavutil clear it, and keeps it for the
// coder's life while a packet uses a few megabytes. Clearing wrote every
// page: seconds of page faults on a coder's first frame on this machine, and
// all of it resident, once per coder. The two definitions below take the
// place of libavutil's for the libraries that call them (a program's own
// symbols come first), with the same results: the memory comes from
// av_malloc (av_free frees it) and reads as zero, but the whole pages of a
// large block are handed back to the kernel, which gives zero pages on the
// next touch, instead of being written. Only the pages a coder writes
// become resident. They stay in this file: a static library's member is
// linked only for a symbol the program itself uses, and only the shared
// libraries call these.
namespace {

void ClearLazily(void* p, size_t size)
{
    constexpr size_t kLazyFrom = size_t(1) << 22;
    const auto begin = reinterpret_cast<uintptr_t>(p);
    const uintptr_t end = begin + size;
    const long pageSize = sysconf(_SC_PAGESIZE);
    const uintptr_t page = pageSize > 0 ? uintptr_t(pageSize) : 4096;
    const uintptr_t first = (begin + page - 1) & ~(page - 1);
    const uintptr_t last = end & ~(page - 1);
    if (size < kLazyFrom || last <= first ||
        madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) {
        std::memset(p, 0, size);
        return;
    }
    std::memset(p, 0, first - begin);
    std::memset(reinterpret_cast<void*>(last), 0, end - last);
}

} // namespace

extern "C" void* av_mallocz(size_t size)
{
    void* p = av_malloc(size);
    if (p)
        ClearLazily(p, size);
    return p;
}

// As libavutil's: a block of at least min_size (with some room to grow), kept
// when the one there is large enough, never above INT_MAX bytes.
extern "C" void av_fast_mallocz(void* ptr, unsigned int* size, size_t min_size)
{
    if (min_size <= *size)
        return;
    constexpr size_t kMax = size_t(INT32_MAX);
    av_freep(ptr);
    if (min_size > kMax) {
        *size = 0;
        return;
    }
    min_size = std::min(kMax, std::max(min_size + min_size / 16 + 32, min_size));
    void* block = av_mallocz(min_size);
    std::memcpy(ptr, &block, sizeof(block));
    *size = block ? unsigned(min_size) : 0;
}

namespace plat {

namespace {

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

std::atomic<int> g_coderOpens{0};
std::atomic<ICodecDialogs*> g_codecDialogs{nullptr};

using namespace av;

class AvCodec final : public IVideoCodec {
public:
    AvCodec(const Entry& entry, IRegistry* registry, CodecMode mode)
        : m_entry(entry), m_registry(registry), m_mode(mode), m_settings(DefaultSettings(entry.kind, registry))
    {
    }
    ~AvCodec() override
    {
        CompressEnd();
        DecompressEnd();
        FreeContext(m_probeEnc);
    }

    FourCC Handler() const override { return m_entry.handler; }

    int32_t GetInfo(CodecInfo& out) override
    {
        out.fccType = kVideoCodecType;
        out.fccHandler = m_entry.handler;
        out.flags = m_entry.flags;
        out.name = m_entry.name;
        out.description = m_entry.description;
        return ICERR_OK;
    }

    uint32_t GetStateSize() override
    {
        return m_entry.kind == Kind::Dib ? 0 : uint32_t(CodecStateSizeFor(m_settings.options));
    }

    int32_t GetState(void* buffer, size_t size) override
    {
        if (m_entry.kind == Kind::Dib)
            return ICERR_UNSUPPORTED;
        const std::vector<uint8_t> block = EncodeCodecState(m_entry.handler, m_settings);
        if (block.empty())
            return ICERR_ERROR;
        if (!buffer || size < block.size())
            return ICERR_BADSIZE;
        std::memcpy(buffer, block.data(), block.size());
        return ICERR_OK;
    }

    int32_t SetState(const void* data, size_t size) override
    {
        if (m_entry.kind == Kind::Dib)
            return ICERR_UNSUPPORTED;
        if (!data) {
            m_settings = DefaultSettings(m_entry.kind, m_registry);
            return ICERR_OK;
        }
        CodecSettings s;
        const int32_t r = DecodeCodecState(m_entry.handler, data, size, s);
        if (r != ICERR_OK)
            return r;
        if (m_entry.kind == Kind::Tqmx && ((s.mode != kTqmxYuv && s.mode != kTqmxRgb) || !s.options.empty()))
            return ICERR_BADPARAM;
        // Every option must still be one the encoder offers and takes.
        for (auto& [name, value] : s.options) {
            std::string normal;
            bool isDefault = false;
            if (!av::CheckOptionValue(m_entry.encoder, name, value, normal, isDefault))
                return ICERR_BADPARAM;
            value = normal;
        }
        m_settings = s;
        return ICERR_OK;
    }

    int32_t CompressFramesInfo(const FramesInfo& info) override
    {
        m_frames = info;
        return ICERR_OK;
    }

    int32_t CompressQuery(ConstBytes in, ConstBytes out) override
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

    int32_t CompressGetFormatSize(ConstBytes in) override
    {
        InputFormat f;
        if (!ParseRgbFormat(in, f) || !Probe(f))
            return ICERR_BADFORMAT;
        return int32_t(kBitmapInfoHeaderSize + m_probe.extradata.size());
    }

    int32_t CompressGetFormat(ConstBytes in, MutableBytes out) override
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

    int32_t CompressGetSize(ConstBytes in, ConstBytes /*out*/) override
    {
        InputFormat f;
        if (!ParseRgbFormat(in, f))
            return ICERR_BADFORMAT;
        return int32_t(MaxCompressedSize(f));
    }

    int32_t CompressBegin(ConstBytes in, ConstBytes out) override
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
        m_framesSinceKey = 0;
        m_e.pts = 0;
        m_keyNext = true;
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
            m_e.sws.reset(
                EncodeScaler(f.width, f.height, DibPixFmt(f.h.biBitCount), m_e.enc->pix_fmt, ScalerThreads(m_e.enc)));
            m_e.in = av_frame_alloc();
            if (!m_e.sws || !m_e.in) {
                CompressEnd();
                return ICERR_BADFORMAT;
            }
        }
        m_compressing = true;
        return ICERR_OK;
    }

    int32_t Compress(const CompressRequest& rq, CompressResult& result) override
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

        if (!WritableEncodeFrame())
            return ICERR_MEMORY;
        const uint8_t* src = rq.input.data();
        int srcStride = int(f.rowBytes);
        if (f.bottomUp) {
            src += (f.height - 1) * f.rowBytes;
            srcStride = -srcStride;
        }
        if (!ScaleInto(m_e.sws.get(), m_e.in, src, srcStride, size_t(f.imageBytes), DibPixFmt(f.h.biBitCount), f.width,
                       f.height, m_e.frame))
            return ICERR_ERROR;

        const uint32_t cap = KeyCap();
        const bool forceKey = (rq.flags & ICCOMPRESS_KEYFRAME) || m_keyNext || (cap > 0 && m_framesSinceKey >= cap);
        m_keyNext = false;
        m_e.frame->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        m_e.frame->key_frame = forceKey ? 1 : 0;
        const int qscale = QualityToQscale(rq.quality ? rq.quality : BaseQuality());
        if (m_e.enc->flags & AV_CODEC_FLAG_QSCALE)
            m_e.frame->quality = qscale * FF_QP2LAMBDA;
        if (m_e.pts == 0)
            NoteCoderSettings(m_entry.handler, DescribeCoder(m_e.enc, DibPixFmt(f.h.biBitCount), qscale));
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
            m_framesSinceKey = key ? 1 : m_framesSinceKey + 1;
        }
        av_packet_unref(m_e.packet);
        return rc;
    }

    int32_t CompressEnd() override { return EndEncodeSide(m_compressing, m_e); }

    int32_t CompressKeep() override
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
        k->bottomUp = m_in.bottomUp;
        k->settings = m_settings;
        k->frames = m_frames;
        std::swap(k->side, m_e);
        m_compressing = false;
        Kept().Keep(std::move(k));
        return ICERR_OK;
    }

    int32_t DecompressQuery(ConstBytes in, ConstBytes out) override
    {
        BitmapInfoHeader h;
        if (!ParseCompressed(in, h))
            return ICERR_BADFORMAT;
        if (out.empty())
            return ICERR_OK;
        InputFormat o;
        if (!ParseRgbFormat(out, o) || o.width != h.biWidth || o.height != std::abs(h.biHeight))
            return ICERR_BADFORMAT;
        return ICERR_OK;
    }

    int32_t DecompressBegin(ConstBytes in, ConstBytes out) override
    {
        DecompressEnd();
        BitmapInfoHeader h;
        InputFormat o;
        if (!ParseCompressed(in, h) || !ParseRgbFormat(out, o) || o.width != h.biWidth ||
            o.height != std::abs(h.biHeight))
            return ICERR_BADFORMAT;
        m_decOut = o;
        if (m_entry.kind != Kind::Dib) {
            const AVCodec* codec = avcodec_find_decoder(m_entry.decoder);
            if (!codec)
                return ICERR_UNSUPPORTED;
            m_dec = avcodec_alloc_context3(codec);
            m_decFrame = av_frame_alloc();
            m_decPacket = av_packet_alloc();
            if (!m_dec || !m_decFrame || !m_decPacket) {
                DecompressEnd();
                return ICERR_MEMORY;
            }
            m_dec->width = h.biWidth;
            m_dec->height = std::abs(h.biHeight);
            m_dec->codec_tag = h.biCompression;
            m_dec->bits_per_coded_sample = h.biBitCount;
            m_dec->thread_count = 1;
            m_dec->flags |= AV_CODEC_FLAG_LOW_DELAY;
            const size_t extra = h.biSize - kBitmapInfoHeaderSize;
            if (extra > 0) {
                m_dec->extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
                if (!m_dec->extradata) {
                    DecompressEnd();
                    return ICERR_MEMORY;
                }
                std::memcpy(m_dec->extradata, in.data() + kBitmapInfoHeaderSize, extra);
                m_dec->extradata_size = int(extra);
            }
            if (avcodec_open2(m_dec, codec, nullptr) < 0) {
                DecompressEnd();
                return ICERR_BADFORMAT;
            }
        }
        m_decompressing = true;
        return ICERR_OK;
    }

    int32_t Decompress(uint32_t /*flags*/, ConstBytes inFormat, ConstBytes input, ConstBytes outFormat,
                       MutableBytes output) override
    {
        if (!m_decompressing)
            return ICERR_ERROR;
        InputFormat o;
        BitmapInfoHeader h;
        if (!ParseCompressed(inFormat, h) || !ParseRgbFormat(outFormat, o) || o.width != m_decOut.width ||
            o.height != m_decOut.height || o.h.biBitCount != m_decOut.h.biBitCount ||
            o.bottomUp != m_decOut.bottomUp)
            return ICERR_BADFORMAT;
        if (output.size() < o.imageBytes)
            return ICERR_BADSIZE;
        if (m_entry.kind == Kind::Dib)
            return ConvertDib(h, input, o, output);

        // The packet needs zeroed padding behind its data.
        m_decBuffer.assign(input.begin(), input.end());
        m_decBuffer.resize(input.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        av_packet_unref(m_decPacket);
        m_decPacket->data = m_decBuffer.data();
        m_decPacket->size = int(input.size());
        if (avcodec_send_packet(m_dec, m_decPacket) < 0)
            return ICERR_ERROR;
        m_decPacket->data = nullptr;
        m_decPacket->size = 0;
        if (avcodec_receive_frame(m_dec, m_decFrame) < 0)
            return ICERR_ERROR;
        const int32_t rc = ToDib(m_decFrame, o, output);
        av_frame_unref(m_decFrame);
        return rc;
    }

    int32_t DecompressEnd() override { return EndSide(m_decompressing, m_dec, m_decFrame, m_decPacket, m_decSws); }

    int32_t GetDefaultQuality() override { return (m_entry.flags & VIDCF_QUALITY) ? int32_t(kDefaultQuality) : -1; }
    int32_t GetDefaultKeyFrameRate() override
    {
        return (m_entry.flags & VIDCF_TEMPORAL) ? int32_t(kDefaultKeyRate) : -1;
    }

    // The settings window offers the encoder's own options; the TQMX mode
    // is the engine's, not the user's.
    bool QueryConfigure() override { return Configurable() && !Options().empty(); }
    int32_t Configure(void* parentWindow) override
    {
        if (!QueryConfigure())
            return ICERR_UNSUPPORTED;
        ICodecDialogs* dialogs = g_codecDialogs.load();
        return dialogs ? dialogs->Configure(parentWindow, *this) : ICERR_ERROR;
    }
    bool QueryAbout() override { return m_entry.kind != Kind::Dib; }
    int32_t About(void* parentWindow) override
    {
        if (!QueryAbout())
            return ICERR_UNSUPPORTED;
        ICodecDialogs* dialogs = g_codecDialogs.load();
        return dialogs ? dialogs->About(parentWindow, *this) : ICERR_ERROR;
    }

    std::vector<CodecOption> Options() override
    {
        if (!Configurable())
            return {};
        return av::OfferedOptions(m_entry.encoder, m_settings.options);
    }

    int32_t SetOption(const std::string& name, const std::string& value) override
    {
        if (!Configurable())
            return ICERR_BADPARAM;
        std::string normal;
        bool isDefault = false;
        if (!av::CheckOptionValue(m_entry.encoder, name, value, normal, isDefault))
            return ICERR_BADPARAM;
        CodecSettings s = m_settings;
        std::erase_if(s.options, [&](const auto& o) { return o.first == name; });
        if (!isDefault)
            s.options.emplace_back(name, normal);
        if (!CodecOptionsFit(s.options))
            return ICERR_BADSIZE;
        // Some values are only judged when the encoder opens (a profile by
        // name): one that would not open is refused here, not at the start.
        if (!OpensWith(s))
            return ICERR_BADPARAM;
        m_settings = std::move(s);
        return ICERR_OK;
    }

    CodecAboutInfo AboutInfo() override
    {
        CodecAboutInfo a{m_entry.name, m_entry.description, {}, {}, {}, {}};
        av::DescribeEncoder(m_entry.encoder, a);
        return a;
    }

private:
    struct ProbeResult {
        bool valid = false;
        bool ok = false;
        int32_t width = 0, height = 0;
        uint16_t bits = 0;
        CodecSettings settings;
        FramesInfo frames;
        std::vector<uint8_t> extradata;
        uint16_t bitCount = 24;
    };

    bool Configurable() const { return m_entry.kind != Kind::Dib && m_entry.kind != Kind::Tqmx && m_entry.encoder; }

    // Whether the encoder opens with these settings (a small frame).
    bool OpensWith(const CodecSettings& s)
    {
        InputFormat f;
        f.width = 64;
        f.height = 64;
        f.h.biBitCount = 32;
        f.rowBytes = DibRowBytes(64, 32);
        f.imageBytes = f.rowBytes * 64;
        CodecSettings saved = std::exchange(m_settings, s);
        AVCodecContext* c = OpenEncoder(f);
        m_settings = std::move(saved);
        const bool opened = c != nullptr;
        FreeContext(c);
        return opened;
    }

    static bool SameFrames(const FramesInfo& a, const FramesInfo& b)
    {
        return a.flags == b.flags && a.startFrame == b.startFrame && a.frameCount == b.frameCount &&
               a.quality == b.quality && a.dataRate == b.dataRate && a.keyRate == b.keyRate && a.rate == b.rate &&
               a.scale == b.scale;
    }

    bool KeptFits(const KeptCoder& c, const InputFormat& f) const
    {
        return c.entry == &m_entry && c.width == f.width && c.height == f.height && c.bits == f.h.biBitCount &&
               c.bottomUp == f.bottomUp && c.settings == m_settings && SameFrames(c.frames, m_frames);
    }

    // What the frames of an opened coder need in their format.
    static void Describe(const AVCodecContext& c, ProbeResult& p)
    {
        if (c.extradata && c.extradata_size > 0)
            p.extradata.assign(c.extradata, c.extradata + c.extradata_size);
        if (c.bits_per_coded_sample > 0)
            p.bitCount = uint16_t(c.bits_per_coded_sample);
        else
            p.bitCount = (c.pix_fmt == AV_PIX_FMT_0RGB32 || c.pix_fmt == AV_PIX_FMT_RGB32) ? 32 : 24;
    }

    bool ProbeFits(const InputFormat& f) const
    {
        return m_probe.valid && m_probe.width == f.width && m_probe.height == f.height &&
               m_probe.bits == f.h.biBitCount && m_probe.settings == m_settings && SameFrames(m_probe.frames, m_frames);
    }

    // The coder the probe opened for this very format and these settings,
    // handed over once: a start then opens one coder, not two (each open
    // costs tens of milliseconds at full size).
    AVCodecContext* TakeProbedEncoder(const InputFormat& f)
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
    bool WritableEncodeFrame()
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

    bool RateControlled() const
    {
        return (m_entry.kind == Kind::Xvid || m_entry.kind == Kind::Divx) && m_settings.mode == 0 &&
               m_settings.bitrate > 0;
    }

    uint32_t BaseQuality() const { return m_frames.quality ? m_frames.quality : kDefaultQuality; }

    uint32_t KeyCap() const
    {
        if (!(m_entry.flags & VIDCF_TEMPORAL))
            return 1;
        uint32_t cap = m_frames.keyRate;
        if ((m_entry.kind == Kind::Xvid || m_entry.kind == Kind::Divx) && m_settings.maxKeyInterval > 0)
            cap = cap ? std::min(cap, m_settings.maxKeyInterval) : m_settings.maxKeyInterval;
        return cap;
    }

    uint64_t MaxCompressedSize(const InputFormat& f) const
    {
        if (m_entry.kind == Kind::Dib)
            return f.imageBytes;
        const uint64_t raw = DibImageSize(f.width, f.height, 32);
        const bool lossless = m_entry.kind == Kind::Huffyuv || m_entry.kind == Kind::Ffv1 || m_entry.kind == Kind::Tqmx;
        return (lossless ? raw * 2 : raw) + 8192;
    }

    AVPixelFormat EncoderPixFmt(const InputFormat& f) const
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

    AVCodecContext* OpenEncoder(const InputFormat& f) const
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
        const uint32_t cap = KeyCap();
        c->gop_size = cap > 0 ? int(std::min<uint32_t>(cap, 600)) : 600;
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
            if (RateControlled()) {
                c->bit_rate = m_settings.bitrate;
            } else {
                c->flags |= AV_CODEC_FLAG_QSCALE;
                c->global_quality = QualityToQscale(BaseQuality()) * FF_QP2LAMBDA;
            }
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
    bool Probe(const InputFormat& f)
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

    bool MatchesOutput(const InputFormat& f, ConstBytes out) const
    {
        BitmapInfoHeader h;
        if (!ReadBitmapInfoHeader(out.data(), out.size(), h))
            return false;
        const FourCC want = m_entry.kind == Kind::Dib ? BI_RGB : m_entry.tag;
        return LowerFourCC(h.biCompression) == LowerFourCC(want) && h.biWidth == f.width &&
               std::abs(h.biHeight) == f.height;
    }

    bool ParseCompressed(ConstBytes in, BitmapInfoHeader& h) const
    {
        if (!ReadBitmapInfoHeader(in.data(), in.size(), h))
            return false;
        if (h.biWidth < 1 || h.biWidth > kMaxSide || h.biHeight == 0 || std::abs(h.biHeight) > kMaxSide)
            return false;
        if (m_entry.kind == Kind::Dib) {
            InputFormat f;
            return ParseRgbFormat(in, f);
        }
        const FourCC c = LowerFourCC(h.biCompression);
        return c == m_entry.handler || c == LowerFourCC(m_entry.tag);
    }

    int32_t ToDib(const AVFrame* frame, const InputFormat& o, MutableBytes output)
    {
        if (frame->width != o.width || frame->height != o.height)
            return ICERR_BADFORMAT;
        // Kept between frames; made anew only when the decoded format changes.
        m_decSws.reset(sws_getCachedContext(m_decSws.release(), frame->width, frame->height,
                                            AVPixelFormat(frame->format), o.width, o.height, DibPixFmt(o.h.biBitCount),
                                            SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                            nullptr));
        if (!m_decSws)
            return ICERR_BADFORMAT;
        uint8_t* dst = output.data();
        int dstStride = int(o.rowBytes);
        if (o.bottomUp) {
            dst += (o.height - 1) * o.rowBytes;
            dstStride = -dstStride;
        }
        sws_scale(m_decSws.get(), frame->data, frame->linesize, 0, frame->height, &dst, &dstStride);
        return ICERR_OK;
    }

    int32_t ConvertDib(const BitmapInfoHeader& inH, ConstBytes input, const InputFormat& o, MutableBytes output)
    {
        InputFormat i;
        uint8_t hdr[kBitmapInfoHeaderSize];
        WriteBitmapInfoHeader(inH, hdr);
        if (!ParseRgbFormat(ConstBytes(hdr, sizeof hdr), i) || input.size() < i.imageBytes)
            return ICERR_BADSIZE;
        m_decSws.reset(sws_getCachedContext(m_decSws.release(), i.width, i.height, DibPixFmt(i.h.biBitCount), o.width,
                                            o.height, DibPixFmt(o.h.biBitCount), SWS_POINT, nullptr, nullptr, nullptr));
        if (!m_decSws)
            return ICERR_BADFORMAT;
        const uint8_t* src = input.data();
        int srcStride = int(i.rowBytes);
        if (i.bottomUp) {
            src += (i.height - 1) * i.rowBytes;
            srcStride = -srcStride;
        }
        uint8_t* dst = output.data();
        int dstStride = int(o.rowBytes);
        if (o.bottomUp) {
            dst += (o.height - 1) * o.rowBytes;
            dstStride = -dstStride;
        }
        sws_scale(m_decSws.get(), &src, &srcStride, 0, i.height, &dst, &dstStride);
        return ICERR_OK;
    }

    const Entry& m_entry;
    IRegistry* m_registry;
    CodecMode m_mode;
    CodecSettings m_settings;
    FramesInfo m_frames;
    ProbeResult m_probe;
    AVCodecContext* m_probeEnc = nullptr; // opened by the probe, not used yet

    bool m_compressing = false;
    InputFormat m_in;
    EncodeSide m_e;
    uint32_t m_framesSinceKey = 0;
    bool m_keyNext = true; // the first frame after CompressBegin is a key frame

    bool m_decompressing = false;
    InputFormat m_decOut;
    AVCodecContext* m_dec = nullptr;
    AVFrame* m_decFrame = nullptr;
    AVPacket* m_decPacket = nullptr;
    SwsPtr m_decSws;
    std::vector<uint8_t> m_decBuffer;
};

class AvVideoCodecs final : public IVideoCodecs {
public:
    explicit AvVideoCodecs(IRegistry* settings) : m_settings(settings)
    {
        for (const Entry& e : kEntries)
            if (avcodec_find_encoder_by_name(e.encoder) && avcodec_find_decoder(e.decoder))
                m_listed.push_back(&e);
    }

    bool Info(FourCC type, uint32_t index, CodecInfo& out) override
    {
        if (LowerFourCC(type) != kVideoCodecType || index >= m_listed.size())
            return false;
        const Entry& e = *m_listed[index];
        out = CodecInfo{kVideoCodecType, e.handler, e.flags, e.name, e.description};
        return true;
    }

    std::unique_ptr<IVideoCodec> Open(FourCC type, FourCC handler, CodecMode mode) override
    {
        const FourCC t = LowerFourCC(type);
        if (t != kVideoCodecType && t != kVideoStreamType)
            return nullptr;
        const FourCC h = LowerFourCC(handler);
        IRegistry* reg = m_settings ? m_settings : CurrentPlatform().registry;
        // Uncompressed frames carry compression 0 in their format.
        if (h == kDibEntry.handler || (h == BI_RGB && mode == CodecMode::Decompress))
            return std::make_unique<AvCodec>(kDibEntry, reg, mode);
        for (const Entry* e : m_listed)
            if (e->handler == h || (mode == CodecMode::Decompress && LowerFourCC(e->tag) == h))
                return std::make_unique<AvCodec>(*e, reg, mode);
        return nullptr;
    }

private:
    IRegistry* m_settings;
    std::vector<const Entry*> m_listed;
};

} // namespace

IVideoCodecs& VideoCodecs() { return InstalledBackend(&Platform::videoCodecs, "video-codec"); }

std::unique_ptr<IVideoCodecs> CreateAvVideoCodecs(IRegistry* settings)
{
    // libavcodec's informational lines (encoder banners) would go to stderr on every open.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        if (av_log_get_level() == AV_LOG_INFO)
            av_log_set_level(AV_LOG_ERROR);
    });
    return std::make_unique<AvVideoCodecs>(settings);
}

int AvCoderOpens() { return g_coderOpens.load(); }

void InstallCodecDialogs(ICodecDialogs* dialogs) { g_codecDialogs.store(dialogs); }
ICodecDialogs* InstalledCodecDialogs() { return g_codecDialogs.load(); }

int QualityToQscale(uint32_t quality)
{
    quality = std::min<uint32_t>(quality, 10000);
    return Clamp(2 + int((10000 - quality) * 29 / 10000), 2, 31);
}

std::vector<uint8_t> TqmxStateBlock(uint32_t mode)
{
    CodecSettings s;
    s.mode = mode;
    return EncodeCodecState(MakeFourCC("tqmx"), s);
}

} // namespace plat
