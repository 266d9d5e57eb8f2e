/*
 * Plays back scripted codec behaviour and records what callers asked for. Open finds a script by
 * handler and hands out an instance that keeps a reference to its owner and the script's index, so
 * answers come from the owner's current scripts and calls land in one shared list, in order across
 * instances. Compress builds frames that name their own number, Decompress copies that number into
 * the picture, and a later Compress given this picture as its reference logs it as prevFrameMark.
 * The owner must outlive its instances, since closing one still writes to it.
 */
#include "platform/vfw/FakeVideoCodecs.h"

#include <algorithm>
#include <cstring>

namespace plat {

namespace {

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool Contains(const std::vector<uint16_t>& v, uint16_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

class FakeCodec final : public IVideoCodec {
public:
    FakeCodec(FakeVideoCodecs& owner, size_t index) : m_owner(owner), m_index(index)
    {
        ++m_owner.openInstances;
        // The length is taken once, at opening; a later change of stateSize in the script doesn't
        // reach this instance. The first byte becomes the handler's first character, so a fresh
        // state differs from the all-zero one that SetState(null) leaves.
        m_state.assign(S().stateSize, 0);
        if (!m_state.empty())
            m_state[0] = uint8_t(S().handler);
        Log("open");
    }
    ~FakeCodec() override
    {
        Log("close");
        --m_owner.openInstances;
    }

    FourCC Handler() const override { return S().handler; }

    int32_t GetInfo(CodecInfo& out) override
    {
        if (S().infoFails)
            return ICERR_ERROR;
        out = CodecInfo{kVideoCodecType, S().handler, S().flags, S().name, S().description};
        return ICERR_OK;
    }

    uint32_t GetStateSize() override { return uint32_t(m_state.size()); }
    int32_t GetState(void* buffer, size_t size) override
    {
        // A larger buffer is accepted, and only the state's own length is written.
        if (!buffer || size < m_state.size())
            return ICERR_BADSIZE;
        if (!m_state.empty())
            std::memcpy(buffer, m_state.data(), m_state.size());
        return ICERR_OK;
    }
    int32_t SetState(const void* data, size_t size) override
    {
        // Logged before the length check, so refused blocks appear in the calls too. A null block
        // is logged with empty data.
        FakeCodecCall c = Call("setstate");
        if (data)
            c.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        m_owner.calls.push_back(c);
        if (!data) {
            std::fill(m_state.begin(), m_state.end(), 0);
            return ICERR_OK;
        }
        if (size != m_state.size())
            return ICERR_BADSIZE;
        std::memcpy(m_state.data(), data, size);
        return ICERR_OK;
    }

    int32_t CompressFramesInfo(const FramesInfo& info) override
    {
        FakeCodecCall c = Call("framesinfo");
        c.frames = info;
        c.quality = info.quality;
        m_owner.calls.push_back(c);
        return ICERR_OK;
    }

    int32_t CompressQuery(ConstBytes in, ConstBytes) override
    {
        BitmapInfoHeader h;
        // Only the input decides here: the output format is ignored, and the depth must be one of
        // compressBits.
        if (!ReadBitmapInfoHeader(in.data(), in.size(), h) || h.biCompression != BI_RGB ||
            !Contains(S().compressBits, h.biBitCount))
            return ICERR_BADFORMAT;
        return S().queryResult;
    }

    int32_t CompressGetFormatSize(ConstBytes in) override
    {
        BitmapInfoHeader h;
        if (!ReadBitmapInfoHeader(in.data(), in.size(), h))
            return ICERR_BADFORMAT;
        return S().formatSize;
    }

    int32_t CompressGetFormat(ConstBytes in, MutableBytes out) override
    {
        BitmapInfoHeader h;
        const size_t need = size_t(std::max<int32_t>(S().formatSize, 40));
        if (!ReadBitmapInfoHeader(in.data(), in.size(), h))
            return ICERR_BADFORMAT;
        if (out.size() < need)
            return ICERR_BADSIZE;
        // The scripted failure comes after the format and size checks, and leaves the output
        // untouched.
        if (S().getFormatResult != ICERR_OK)
            return S().getFormatResult;
        BitmapInfoHeader o;
        o.biSize = uint32_t(need);
        o.biWidth = h.biWidth;
        // A top-down input (negative height) gives a positive height in the compressed format.
        o.biHeight = h.biHeight < 0 ? -h.biHeight : h.biHeight;
        o.biBitCount = 24;
        o.biCompression = S().handler;
        o.biSizeImage = uint32_t(S().maxSize);
        WriteBitmapInfoHeader(o, out.data());
        std::fill(out.begin() + 40, out.begin() + need, uint8_t(0xEE));
        return ICERR_OK;
    }

    int32_t CompressGetSize(ConstBytes, ConstBytes) override { return S().maxSize; }

    int32_t CompressBegin(ConstBytes, ConstBytes) override
    {
        // Logged whatever the scripted result is, so a refused begin still counts as a call.
        Log("begin");
        m_compressing = S().beginResult == ICERR_OK;
        return S().beginResult;
    }

    int32_t Compress(const CompressRequest& rq, CompressResult& result) override
    {
        const FakeCodecScript& s = S();
        // Runs before the call is logged: while a test holds a frame here, that frame isn't in the
        // calls yet.
        if (s.onCompress)
            s.onCompress(rq.frameNumber);
        FakeCodecCall c = Call("compress");
        c.flags = rq.flags;
        c.frameNumber = rq.frameNumber;
        c.quality = rq.quality;
        c.withPrev = !rq.prev.empty() && !rq.prevFormat.empty();
        // A reference picture shorter than four bytes keeps the default mark, though withPrev is
        // still true.
        if (c.withPrev && rq.prev.size() >= 4)
            c.prevFrameMark = Get32(rq.prev.data());
        result = {};
        // A scripted failure is logged without data and doesn't use up an entry of frameSizes.
        if (s.failFrames.count(rq.frameNumber)) {
            m_owner.calls.push_back(c);
            return s.failResult;
        }
        // Sizes cycle by calls that get this far, not by frame number: with {64, 20} the calls
        // give 64, 20, 64. The list must not be empty. The floor of 13 is the fixed head, 4 + 1 +
        // 4 + 4 bytes. CompressBegin doesn't restart the cycle.
        const uint32_t size = std::max<uint32_t>(s.frameSizes[m_frames++ % s.frameSizes.size()], 13);
        if (rq.output.size() < size) {
            m_owner.calls.push_back(c);
            return ICERR_BADSIZE;
        }
        const bool temporal = (s.flags & VIDCF_TEMPORAL) != 0;
        // Without VIDCF_TEMPORAL every frame is a key frame; otherwise the request or the script
        // has to ask for one, the first frame included.
        const bool key = !temporal || (rq.flags & ICCOMPRESS_KEYFRAME) || s.keyFrames.count(rq.frameNumber);
        uint8_t* o = rq.output.data();
        // Fills the whole frame first, then the head goes over its start. Frame 300 leaves 44 (300
        // - 256) in the tail.
        std::fill(o, o + size, uint8_t(rq.frameNumber));
        Put32(o, rq.frameNumber);
        o[4] = key ? 1 : 0;
        Put32(o + 5, rq.quality);
        // Zeroed so that an input shorter than four bytes is padded with zeros.
        uint8_t head[4] = {0, 0, 0, 0};
        std::memcpy(head, rq.input.data(), std::min<size_t>(4, rq.input.size()));
        std::memcpy(o + 9, head, 4);
        result.size = size;
        result.flags = key ? AVIIF_KEYFRAME : 0;
        result.chunkId = MakeFourCC("00dc");
        // A copy, so the log keeps this frame when the caller reuses its output buffer.
        c.data.assign(o, o + size);
        m_owner.calls.push_back(c);
        return ICERR_OK;
    }

    int32_t CompressEnd() override
    {
        Log("end");
        m_compressing = false;
        return ICERR_OK;
    }

    int32_t DecompressQuery(ConstBytes in, ConstBytes out) override
    {
        BitmapInfoHeader hi, ho;
        if (!ReadBitmapInfoHeader(in.data(), in.size(), hi) || LowerFourCC(hi.biCompression) != LowerFourCC(S().handler))
            return ICERR_BADFORMAT;
        // An empty output format asks only whether the input can be decoded at all.
        if (out.empty())
            return ICERR_OK;
        if (!ReadBitmapInfoHeader(out.data(), out.size(), ho) || ho.biCompression != BI_RGB ||
            !Contains(S().decompressBits, ho.biBitCount))
            return ICERR_BADFORMAT;
        return ICERR_OK;
    }

    int32_t DecompressBegin(ConstBytes, ConstBytes) override
    {
        Log("dbegin");
        return S().decompressBeginResult;
    }

    int32_t Decompress(uint32_t, ConstBytes, ConstBytes input, ConstBytes, MutableBytes output) override
    {
        FakeCodecCall c = Call("decompress");
        if (input.size() < 4 || output.size() < 4) {
            m_owner.calls.push_back(c);
            return ICERR_BADSIZE;
        }
        c.frameNumber = Get32(input.data());
        m_owner.calls.push_back(c);
        // Only the first four bytes of the picture are written; the rest keeps what the caller had
        // there.
        std::memcpy(output.data(), input.data(), 4);
        return ICERR_OK;
    }

    int32_t DecompressEnd() override
    {
        Log("dend");
        return ICERR_OK;
    }

    int32_t GetDefaultQuality() override { return S().defaultQuality; }
    int32_t GetDefaultKeyFrameRate() override { return S().defaultKeyRate; }
    bool QueryConfigure() override { return S().hasConfigure; }
    int32_t Configure(void*) override
    {
        Log("configure");
        // Replaces the whole state, so its length may change, and GetStateSize and SetState follow
        // the new one.
        if (S().configureResult == ICERR_OK && !S().stateAfterConfigure.empty())
            m_state = S().stateAfterConfigure;
        return S().configureResult;
    }
    bool QueryAbout() override { return S().hasAbout; }
    int32_t About(void*) override
    {
        Log("about");
        return ICERR_OK;
    }

private:
    // Looked up by index at each use, because adding scripts may move the vector's elements.
    const FakeCodecScript& S() const { return m_owner.scripts[m_index]; }
    FakeCodecCall Call(const char* op) const
    {
        FakeCodecCall c;
        c.op = op;
        c.handler = S().handler;
        return c;
    }
    void Log(const char* op) { m_owner.calls.push_back(Call(op)); }

    FakeVideoCodecs& m_owner;
    size_t m_index;
    std::vector<uint8_t> m_state;
    bool m_compressing = false;
    uint32_t m_frames = 0;
};

} // namespace

std::vector<FakeCodecCall> FakeVideoCodecs::CallsOf(const std::string& op) const
{
    std::vector<FakeCodecCall> out;
    for (const FakeCodecCall& c : calls)
        if (c.op == op)
            out.push_back(c);
    return out;
}

bool FakeVideoCodecs::Info(FourCC type, uint32_t index, CodecInfo& out)
{
    if (LowerFourCC(type) != kVideoCodecType)
        return false;
    uint32_t n = 0;
    for (const FakeCodecScript& s : scripts) {
        if (!s.listed)
            continue;
        // Counts listed scripts only: with the second of three unlisted, index 1 gives the third.
        if (n++ == index) {
            out = CodecInfo{kVideoCodecType, s.handler, s.flags, s.name, s.description};
            return true;
        }
    }
    return false;
}

std::unique_ptr<IVideoCodec> FakeVideoCodecs::Open(FourCC type, FourCC handler, CodecMode)
{
    const FourCC t = LowerFourCC(type);
    if (t != kVideoCodecType && t != kVideoStreamType)
        return nullptr;
    // The first script with this handler decides: if it doesn't open, a later duplicate isn't
    // tried. Unlisted scripts can be opened as well.
    for (size_t i = 0; i < scripts.size(); ++i)
        if (LowerFourCC(scripts[i].handler) == LowerFourCC(handler))
            return scripts[i].opens ? std::make_unique<FakeCodec>(*this, i) : nullptr;
    return nullptr;
}

} // namespace plat
