#pragma once
// The installed video compressors. IVideoCodecs lists them and opens one by
// FourCC; an IVideoCodec is one open instance (compress or decompress), used by
// one thread at a time. Each Compress call takes one frame and gives back one
// compressed frame: no frame is held back (no B-frames, no encoder delay).
//
// Formats are byte blocks: a 40-byte bitmap header and what follows it (for
// compressed formats the codec's private data). Input frames are uncompressed
// bitmaps: BI_RGB with 16 (5-5-5), 24 (B,G,R) or 32 (B,G,R,x) bits per pixel,
// bottom-up for a positive height, top-down for a negative one.
//
// Results are ICERR codes (ICERR_OK or negative) unless said otherwise.

#include "platform/vfw/VfwTypes.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace plat {

class IRegistry;

using ConstBytes = std::span<const uint8_t>;
using MutableBytes = std::span<uint8_t>;

inline constexpr FourCC kVideoCodecType = MakeFourCC("vidc");
inline constexpr FourCC kVideoStreamType = MakeFourCC("vids");

struct CodecInfo {
    FourCC fccType = kVideoCodecType;
    FourCC fccHandler = 0; // as listed (lower case)
    uint32_t flags = 0;    // VIDCF_*
    std::string name;      // short name, at most 15 characters
    std::string description;
};

enum class CodecMode { Compress, Decompress };

// One of the encoder's own options, as its settings window offers it.
enum class CodecOptionKind { Integer, Real, Switch, Choice, Flags, Text };

struct CodecOptionChoice {
    std::string name;
    std::string help;
    int64_t value = 0;
};

struct CodecOption {
    std::string name;
    std::string help;
    CodecOptionKind kind = CodecOptionKind::Text;
    double minimum = 0, maximum = 0; // Integer, Real, Choice
    std::string defaultValue;        // as the encoder writes it
    std::string value;               // the instance's, the same way
    std::vector<CodecOptionChoice> choices; // Choice and Flags
};

// What the about box tells of a compressor's encoder.
struct CodecAboutInfo {
    std::string name;        // the compressor's short name
    std::string description;
    std::string encoder;     // the library's name of the encoder
    std::string encoderLongName;
    std::string version;     // of the coding library
    std::string licence;
};

// Announced before compression begins; the codec may use it to set up its rate.
struct FramesInfo {
    uint32_t flags = 0;
    int32_t startFrame = 0;
    int32_t frameCount = 0;
    uint32_t quality = 0;  // 0..10000, 0 = not given
    int32_t dataRate = 0;
    uint32_t keyRate = 0;  // frames between key frames, 0 = not given
    uint32_t rate = 0;     // frames per `scale` seconds
    uint32_t scale = 0;
};

struct CompressRequest {
    uint32_t flags = 0;       // ICCOMPRESS_KEYFRAME forces a key frame
    uint32_t frameNumber = 0;
    uint32_t quality = 0;     // 1..10000; 0 = the codec's quality
    ConstBytes inFormat;
    ConstBytes input;         // holds at least the input format's image bytes
    ConstBytes outFormat;
    MutableBytes output;      // at least CompressGetSize bytes
    ConstBytes prevFormat;    // previous frame, decompressed (optional)
    ConstBytes prev;
};

struct CompressResult {
    uint32_t size = 0;        // bytes written to output
    uint32_t flags = 0;       // AVIIF_KEYFRAME for a key frame
    uint32_t chunkId = 0;
};

class IVideoCodec {
public:
    virtual ~IVideoCodec() = default;

    virtual FourCC Handler() const = 0;
    [[nodiscard]] virtual int32_t GetInfo(CodecInfo& out) = 0;

    // State block: a versioned record of the codec's settings. A block of
    // another codec, another version or a wrong length is refused (ICERR_BADPARAM
    // / ICERR_BADSIZE) and the settings stay as they were; null resets them.
    virtual uint32_t GetStateSize() = 0;
    [[nodiscard]] virtual int32_t GetState(void* buffer, size_t size) = 0;
    [[nodiscard]] virtual int32_t SetState(const void* data, size_t size) = 0;

    [[nodiscard]] virtual int32_t CompressFramesInfo(const FramesInfo& info) = 0;
    // `out` may be empty: can the input be compressed at all?
    [[nodiscard]] virtual int32_t CompressQuery(ConstBytes in, ConstBytes out) = 0;
    // Size of the output format for this input, or a negative ICERR.
    [[nodiscard]] virtual int32_t CompressGetFormatSize(ConstBytes in) = 0;
    [[nodiscard]] virtual int32_t CompressGetFormat(ConstBytes in, MutableBytes out) = 0;
    // Largest compressed frame, or a negative ICERR.
    [[nodiscard]] virtual int32_t CompressGetSize(ConstBytes in, ConstBytes out) = 0;
    [[nodiscard]] virtual int32_t CompressBegin(ConstBytes in, ConstBytes out) = 0;
    [[nodiscard]] virtual int32_t Compress(const CompressRequest& request, CompressResult& result) = 0;
    virtual int32_t CompressEnd() = 0;
    // Ends the compression but keeps the opened coder (and what its frames
    // made ready) for the next CompressBegin of this compressor with the same
    // input format and settings, in any instance: a recording's start then
    // neither opens a coder nor pays for its first frame. One is kept at a
    // time. ICERR_UNSUPPORTED (and ended) where nothing can be kept.
    [[nodiscard]] virtual int32_t CompressKeep()
    {
        CompressEnd();
        return ICERR_UNSUPPORTED;
    }

    [[nodiscard]] virtual int32_t DecompressQuery(ConstBytes in, ConstBytes out) = 0;
    [[nodiscard]] virtual int32_t DecompressBegin(ConstBytes in, ConstBytes out) = 0;
    // `input` is one compressed frame; `output` gets the out format's image.
    [[nodiscard]] virtual int32_t Decompress(uint32_t flags, ConstBytes inFormat, ConstBytes input, ConstBytes outFormat,
                               MutableBytes output) = 0;
    virtual int32_t DecompressEnd() = 0;

    // -1 when the codec has none.
    virtual int32_t GetDefaultQuality() = 0;
    virtual int32_t GetDefaultKeyFrameRate() = 0;

    [[nodiscard]] virtual bool QueryConfigure() = 0;
    // -1 (ICERR_UNSUPPORTED) when cancelled or not offered.
    [[nodiscard]] virtual int32_t Configure(void* parentWindow) = 0;
    [[nodiscard]] virtual bool QueryAbout() = 0;
    virtual int32_t About(void* parentWindow) = 0;

    // The encoder's own options that the settings window offers, with this
    // instance's values; they travel in the state block.
    virtual std::vector<CodecOption> Options() { return {}; }
    // ICERR_OK when the encoder takes `value` for `name`; ICERR_BADPARAM for
    // an option not offered or a value it refuses (nothing changes then).
    [[nodiscard]] virtual int32_t SetOption(const std::string& /*name*/, const std::string& /*value*/) { return ICERR_BADPARAM; }
    virtual CodecAboutInfo AboutInfo()
    {
        CodecInfo info;
        (void)GetInfo(info); // one that cannot answer shows blank names
        return {info.name, info.description, {}, {}, {}, {}};
    }
};

// The settings and about windows of the compressors, shown by the user
// interface over an open compressor. Configure: ICERR_OK after OK (the new
// values set on `codec`), ICERR_UNSUPPORTED when cancelled.
class ICodecDialogs {
public:
    virtual ~ICodecDialogs() = default;
    [[nodiscard]] virtual int32_t Configure(void* parentWindow, IVideoCodec& codec) = 0;
    virtual int32_t About(void* parentWindow, IVideoCodec& codec) = 0;
};

// The program installs them as the platform's `codecDialogs`. Without them
// our compressors answer Configure and About with ICERR_ERROR, which the
// callers report.

class IVideoCodecs {
public:
    virtual ~IVideoCodecs() = default;
    // The index-th installed compressor of `type` ("vidc"); false past the end.
    [[nodiscard]] virtual bool Info(FourCC type, uint32_t index, CodecInfo& out) = 0;
    // Opens the compressor of `handler` (any letter case); null when there is none.
    virtual std::unique_ptr<IVideoCodec> Open(FourCC type, FourCC handler, CodecMode mode) = 0;
};

// The installed set (CurrentPlatform().videoCodecs); aborts when none is.
IVideoCodecs& VideoCodecs();

// The libavcodec backend. Its XviD and DivX entries read their settings from
// `settings` (HKCU "Software\GNU\XviD\", "Software\DivXNetworks\DivX4Windows\")
// when they are opened; null means the installed registry, when there is one.
std::unique_ptr<IVideoCodecs> CreateAvVideoCodecs(IRegistry* settings = nullptr);

// Coders opened for compressing by the libavcodec backend in this process,
// probes included (tests).
int AvCoderOpens();

// The quantiser (2 best .. 31) the quality-driven entries use for a quality
// of 1..10000 (more is taken as 10000).
int QualityToQscale(uint32_t quality);

// State block of the TQMX codec for an encoding mode: 402 YUV 4:2:0, 102 RGB.
std::vector<uint8_t> TqmxStateBlock(uint32_t mode);

// TQMX frames are FFV1 frames. No codec can be installed for the players
// here, so files name them by FFV1's FourCC, which players decode; the
// program still calls the codec TQMX and reads either FourCC back.
inline constexpr FourCC kTqmxFileFourCC = MakeFourCC("FFV1");
// The handler a file's stream header names for a compressor's handler.
constexpr FourCC FileHandlerOf(FourCC handler)
{
    return (handler | 0x20202020u) == MakeFourCC("tqmx") ? kTqmxFileFourCC : handler;
}

} // namespace plat
