#pragma once
// One open instance of an installed compressor over libavcodec. Every entry
// encodes one frame per call (no B-frames, no look-ahead, no frame threads;
// slice threads at most) so that a compressed frame always comes back from
// the call that took its picture. The code is split by job: AvCodec.cpp
// (state, settings, dialogs), AvCodec_Encoder.cpp (opening and probing the
// encoder), AvCodec_Compress.cpp and AvCodec_Decompress.cpp.
#include "platform/coding/CoderPace.h"
#include "platform/registry/Registry.h"
#include "platform/vfw/AvCodecTable.h"
#include "platform/vfw/AvKeptCoders.h"
#include "platform/vfw/AvPixelConversion.h"
#include "platform/vfw/CodecState.h"
#include "platform/vfw/VideoCodecs.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat::av {

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Every encoder open counts (AvCoderOpens); the dialogs InstallCodecDialogs
// installed.
extern std::atomic<int> g_coderOpens;
extern std::atomic<ICodecDialogs*> g_codecDialogs;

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

    int32_t GetInfo(CodecInfo& out) override;
    uint32_t GetStateSize() override;
    int32_t GetState(void* buffer, size_t size) override;
    int32_t SetState(const void* data, size_t size) override;
    int32_t CompressFramesInfo(const FramesInfo& info) override;
    int32_t CompressQuery(ConstBytes in, ConstBytes out) override;
    int32_t CompressGetFormatSize(ConstBytes in) override;
    int32_t CompressGetFormat(ConstBytes in, MutableBytes out) override;
    int32_t CompressGetSize(ConstBytes in, ConstBytes /*out*/) override;
    int32_t CompressBegin(ConstBytes in, ConstBytes out) override;
    int32_t Compress(const CompressRequest& rq, CompressResult& result) override;
    int32_t CompressEnd() override { return EndEncodeSide(m_compressing, m_e); }

    int32_t CompressKeep() override;
    int32_t DecompressQuery(ConstBytes in, ConstBytes out) override;
    int32_t DecompressBegin(ConstBytes in, ConstBytes out) override;
    int32_t Decompress(uint32_t /*flags*/, ConstBytes inFormat, ConstBytes input, ConstBytes outFormat,
                       MutableBytes output) override;
    int32_t DecompressEnd() override { return EndSide(m_decompressing, m_dec, m_decFrame, m_decPacket, m_decSws); }

    int32_t GetDefaultQuality() override { return (m_entry.flags & VIDCF_QUALITY) ? int32_t(kDefaultQuality) : -1; }
    int32_t GetDefaultKeyFrameRate() override;

    // The settings window offers the encoder's own options; the TQMX mode
    // is the engine's, not the user's.
    bool QueryConfigure() override { return Configurable() && !Options().empty(); }
    int32_t Configure(void* parentWindow) override;
    bool QueryAbout() override { return m_entry.kind != Kind::Dib; }
    int32_t About(void* parentWindow) override;
    std::vector<CodecOption> Options() override;
    int32_t SetOption(const std::string& name, const std::string& value) override;
    CodecAboutInfo AboutInfo() override;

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

    bool OpensWith(const CodecSettings& s);
    static bool SameFrames(const FramesInfo& a, const FramesInfo& b);
    bool KeptFits(const KeptCoder& c, const InputFormat& f) const;
    static void Describe(const AVCodecContext& c, ProbeResult& p);
    bool ProbeFits(const InputFormat& f) const;
    AVCodecContext* TakeProbedEncoder(const InputFormat& f);
    bool WritableEncodeFrame();
    bool RateControlled() const;
    int64_t BudgetBitsPerSecond() const;
    int64_t FrameMs(uint32_t frameNumber) const;
    void StartPace();
    uint32_t BaseQuality() const { return m_frames.quality ? m_frames.quality : kDefaultQuality; }

    uint32_t KeyCap() const;
    uint64_t MaxCompressedSize(const InputFormat& f) const;
    AVPixelFormat EncoderPixFmt(const InputFormat& f) const;
    AVCodecContext* OpenEncoder(const InputFormat& f) const;
    bool Probe(const InputFormat& f);
    bool MatchesOutput(const InputFormat& f, ConstBytes out) const;
    bool ParseCompressed(ConstBytes in, BitmapInfoHeader& h) const;
    int32_t ToDib(const AVFrame* frame, const InputFormat& o, MutableBytes output);
    int32_t ConvertDib(const BitmapInfoHeader& inH, ConstBytes input, const InputFormat& o, MutableBytes output);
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
    bool m_keyNext = true; // the first frame after CompressBegin is a key frame
    // Key frames and the rate by the frames' numbers (their slots), not by
    // the count of frames coded: skipped slots take time too.
    std::optional<coding::CoderPace> m_pace;

    bool m_decompressing = false;
    InputFormat m_decOut;
    AVCodecContext* m_dec = nullptr;
    AVFrame* m_decFrame = nullptr;
    AVPacket* m_decPacket = nullptr;
    SwsPtr m_decSws;
    std::vector<uint8_t> m_decBuffer;
};

} // namespace plat::av
