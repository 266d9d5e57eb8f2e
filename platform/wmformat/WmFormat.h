#pragma once
// The Windows Media writer layer: profiles of stream configurations, the
// codec list with its formats, the writer with its inputs and header
// attributes, the marker editor, and the profile-building operations
// (Wex*) the capture types call.
//
// The real backend (CreateAvWmFormat) writes ASF files through libavformat's
// asf muxer. Only what really encodes here is listed: video WMV1 ("Windows
// Media Video 7") and WMV2 ("Windows Media Video 8"), in that order; audio
// WMA 8 (wmav2) with its constant-bit-rate formats of at least 24 kbit/s.
// PCM sound is WexMakePcmStream, not a listed codec. Uncompressed video is
// written as YUY2 or IYUV: the muxer takes no raw RGB, so an RGB choice
// becomes YUY2. Video codecs need even sizes; the writer drops the last
// column or row of an odd-sized picture rather than refusing it.
//
// Markers are not written while recording: the muxer writes its marker list
// in the header, so the editor is a pass after the file is closed that copies
// it with the markers into a private file beside it and renames that over it.
//
// Threads: one writer may be fed from two threads (video from the user
// interface, sound from an audio thread); each writer serialises its calls
// with its own lock. Codec lists, profiles and editors are used by one
// thread at a time.

#include "platform/ErrorOr.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::wm {

using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1; // not taken, and not a failure
inline constexpr HRESULT E_FAIL = int32_t(0x80004005);
inline constexpr HRESULT E_OUTOFMEMORY = int32_t(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = int32_t(0x80070057);
// A codec that has no such enumeration setting.
inline constexpr HRESULT NS_E_UNSUPPORTED_PROPERTY = int32_t(0xC00D0BCD);
// The file cannot be opened or written.
inline constexpr HRESULT NS_E_FILE_OPEN_FAILED = int32_t(0xC00D001D);
inline constexpr HRESULT NS_E_INVALID_REQUEST = int32_t(0xC00D002B);
inline bool Failed(HRESULT r) { return r < 0; }
// A writer's result as the error type: the system's error of the file when
// one is known (`errorNumber`), else the HRESULT.
inline plat::ErrorOr<void> WmResult(HRESULT r, int errorNumber, const char* step)
{
    if (!Failed(r))
        return {};
    if (errorNumber != 0)
        return plat::Error::FromErrno(errorNumber, step);
    return plat::Error::FromLayer("hresult", r, step);
}

inline constexpr uint32_t WMT_VER_9_0 = 0x00090000;

struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0, Data3 = 0;
    std::array<uint8_t, 8> Data4{};
    friend bool operator==(const GUID&, const GUID&) = default;
};

// The media subtypes named after a FourCC or format tag.
constexpr GUID FourCCGuid(uint32_t code) { return {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}; }
constexpr uint32_t Fcc(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}
constexpr GUID RgbGuid(uint32_t d1) { return {d1, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}; }

inline constexpr GUID GUID_NULL{};
inline constexpr GUID WMMEDIATYPE_Video = FourCCGuid(Fcc("vids"));
inline constexpr GUID WMMEDIATYPE_Audio = FourCCGuid(Fcc("auds"));
inline constexpr GUID WMMEDIASUBTYPE_WMV1 = FourCCGuid(Fcc("WMV1"));
inline constexpr GUID WMMEDIASUBTYPE_WMV2 = FourCCGuid(Fcc("WMV2"));
inline constexpr GUID WMMEDIASUBTYPE_WMV3 = FourCCGuid(Fcc("WMV3"));
inline constexpr GUID WMMEDIASUBTYPE_WMVA = FourCCGuid(Fcc("WMVA"));
inline constexpr GUID WMMEDIASUBTYPE_WVC1 = FourCCGuid(Fcc("WVC1"));
inline constexpr GUID WMMEDIASUBTYPE_IYUV = FourCCGuid(Fcc("IYUV"));
inline constexpr GUID WMMEDIASUBTYPE_YUY2 = FourCCGuid(Fcc("YUY2"));
inline constexpr GUID WMMEDIASUBTYPE_PCM = FourCCGuid(0x0001);
inline constexpr GUID WMMEDIASUBTYPE_WMAudioV8 = FourCCGuid(0x0161);
inline constexpr GUID WMMEDIASUBTYPE_WMAudioV9 = FourCCGuid(0x0162);
inline constexpr GUID WMMEDIASUBTYPE_RGB1 = RgbGuid(0xE436EB78);
inline constexpr GUID WMMEDIASUBTYPE_RGB4 = RgbGuid(0xE436EB79);
inline constexpr GUID WMMEDIASUBTYPE_RGB8 = RgbGuid(0xE436EB7A);
inline constexpr GUID WMMEDIASUBTYPE_RGB555 = RgbGuid(0xE436EB7C);
inline constexpr GUID WMMEDIASUBTYPE_RGB24 = RgbGuid(0xE436EB7D);
inline constexpr GUID WMMEDIASUBTYPE_RGB32 = RgbGuid(0xE436EB7E);
inline constexpr GUID WMFORMAT_VideoInfo{0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID WMFORMAT_WaveFormatEx{0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// A media type with its format block (a WAVEFORMATEX, or a VIDEOINFOHEADER
// followed by the bitmap header and its colours), little-endian bytes.
struct WM_MEDIA_TYPE {
    GUID majortype, subtype;
    bool bFixedSizeSamples = false;
    bool bTemporalCompression = false;
    uint32_t lSampleSize = 0;
    GUID formattype;
    std::vector<uint8_t> format;
};

// VIDEOINFOHEADER: two rectangles, bit rate, error rate, time per frame;
// the bitmap header follows at this offset.
inline constexpr size_t kVideoInfoHeaderBytes = 48;
struct VideoInfo {
    int32_t width = 0, height = 0; // of the bitmap header (height < 0: top-down)
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    uint32_t bitRate = 0;
    int64_t avgTimePerFrame100ns = 0;
};
// The format block of a video media type; `bitmapInfo` is the bitmap header
// and its colours as the capture holds them.
std::vector<uint8_t> MakeVideoInfoFormat(const VideoInfo& info, const uint8_t* bitmapInfo, size_t bitmapInfoBytes);
// false when the block is too short for the two headers.
[[nodiscard]] bool ReadVideoInfoFormat(const std::vector<uint8_t>& block, VideoInfo& info);

// One stream of a profile: what it carries and how it is coded. The media
// type is the stream's output (its subtype names the codec, its format the
// picture size or the sound format); the rest drives the encoder.
struct WmStreamConfig {
    uint16_t streamNumber = 0;
    uint32_t bitrate = 0;          // bit/s
    uint32_t bufferWindowMs = 0;
    WM_MEDIA_TYPE mediaType;
    int32_t framesPerSecond = 0;   // video
    int32_t keyIntervalSeconds = 0;
    int32_t smoothness = 0;        // 0..100
    bool vbr = false;
    int32_t vbrQuality = 0;        // 0..100, with vbr
    uint32_t peakBitrate = 0;      // with vbr, 0 = none
    int32_t speed = 0;             // 0 fastest .. 100 best quality

    void SetStreamNumber(uint16_t n) { streamNumber = n; }
    uint32_t GetBitrate() const { return bitrate; }
    const WM_MEDIA_TYPE& GetMediaType() const { return mediaType; }
    void SetMediaType(const WM_MEDIA_TYPE& type) { mediaType = type; }
};

class WmProfile {
public:
    explicit WmProfile(uint32_t version) : m_version(version) {}
    [[nodiscard]] HRESULT AddStream(const WmStreamConfig& config);
    uint32_t GetStreamCount() const { return uint32_t(m_streams.size()); }
    const WmStreamConfig& GetStream(uint32_t i) const { return m_streams.at(i); }
    uint32_t Version() const { return m_version; }

private:
    uint32_t m_version;
    std::vector<WmStreamConfig> m_streams;
};

// CreateEmptyProfile of the profile manager.
std::unique_ptr<WmProfile> CreateEmptyProfile(uint32_t version);

// The codec list of one major type and each codec's formats, in the mode
// its "_VBRENABLED" setting chooses (false: constant bit rate, true:
// variable bit rate). Names are UTF-8.
class IWMCodecInfo3 {
public:
    virtual ~IWMCodecInfo3() = default;
    [[nodiscard]] virtual HRESULT GetCodecInfoCount(const GUID& majorType, uint32_t& count) = 0;
    [[nodiscard]] virtual HRESULT GetCodecName(const GUID& majorType, uint32_t codec, std::string& name) = 0;
    [[nodiscard]] virtual HRESULT SetCodecEnumerationSetting(const GUID& majorType, uint32_t codec, const std::string& setting,
                                               bool value) = 0;
    [[nodiscard]] virtual HRESULT GetCodecFormatCount(const GUID& majorType, uint32_t codec, uint32_t& count) = 0;
    // The format's stream configuration (media type and bit rate).
    [[nodiscard]] virtual HRESULT GetCodecFormat(const GUID& majorType, uint32_t codec, uint32_t format,
                                   std::unique_ptr<WmStreamConfig>& config) = 0;
    [[nodiscard]] virtual HRESULT GetCodecFormatDesc(const GUID& majorType, uint32_t codec, uint32_t format,
                                       std::unique_ptr<WmStreamConfig>& config, std::string& description) = 0;
};
inline constexpr const char* kVbrEnabledSetting = "_VBRENABLED";

// The codec list of what encodes here, in its fixed order.
std::unique_ptr<IWMCodecInfo3> CreateInstalledCodecInfo();

enum class WMT_ATTR_DATATYPE { WMT_TYPE_STRING = 1 };

// One output file. Inputs follow the profile's streams in order; each takes
// its format with SetInputProps before BeginWriting (video: uncompressed
// RGB 16 (5-5-5), 24 or 32 bits, bottom-up; audio: PCM). Samples carry
// their presentation time in 100-ns units. Calls of two threads are
// serialised inside.
class IWMWriter {
public:
    virtual ~IWMWriter() = default;
    [[nodiscard]] virtual HRESULT SetProfile(const WmProfile& profile) = 0;
    [[nodiscard]] virtual HRESULT SetOutputFilename(const std::string& path) = 0;
    [[nodiscard]] virtual HRESULT GetInputCount(uint32_t& count) = 0;
    // The input's media type: its major type, and its format once set.
    [[nodiscard]] virtual HRESULT GetInputProps(uint32_t input, WM_MEDIA_TYPE& type) = 0;
    [[nodiscard]] virtual HRESULT SetInputProps(uint32_t input, const WM_MEDIA_TYPE& type) = 0;
    // Header attributes (stream 0: the file), set before BeginWriting.
    [[nodiscard]] virtual HRESULT SetAttribute(uint16_t stream, const std::string& name, WMT_ATTR_DATATYPE type,
                                 const std::string& value) = 0;
    // How far one stream may run ahead of the other before the writer
    // stops waiting for it.
    [[nodiscard]] virtual HRESULT SetSyncTolerance(uint32_t ms) = 0;
    [[nodiscard]] virtual HRESULT BeginWriting() = 0;
    // S_FALSE: a video picture the stream's rate could not pay for, left
    // out of the file (the one before stays on until the next).
    [[nodiscard]] virtual HRESULT WriteSample(uint32_t input, uint64_t time100ns, uint32_t flags, const uint8_t* data,
                                size_t bytes) = 0;
    // Both fail with the file's system error when one is known.
    virtual plat::ErrorOr<void> Flush() = 0;
    // Finishes the file; a second call does nothing. After a failed write
    // it keeps what is whole and fails.
    virtual plat::ErrorOr<void> EndWriting() = 0;
    // Samples that went into the file, per input; after a failed write
    // ended the file, a video input's frames that are in what is left.
    virtual uint64_t SamplesWritten(uint32_t input) const = 0;
    // After a failed write ended the file: the time what is left covers, in
    // milliseconds (0 when it could not be read back); -1 while nothing of
    // the file was lost.
    virtual int64_t KeptMs() const = 0;
    // The system's error of the first write of the file that failed (0
    // while none failed, or when a failure has no such error).
    [[nodiscard]] virtual int WriteErrorNumber() const = 0;
};

// Opens a finished file, changes its marker list and writes it back at
// Flush (nothing is written when nothing changed). Times in 100-ns units.
class IWMMetadataEditor {
public:
    virtual ~IWMMetadataEditor() = default;
    [[nodiscard]] virtual HRESULT Open(const std::string& path) = 0;
    [[nodiscard]] virtual HRESULT GetMarkerCount(uint16_t& count) = 0;
    [[nodiscard]] virtual HRESULT GetMarker(uint16_t index, std::string& name, uint64_t& time100ns) = 0;
    [[nodiscard]] virtual HRESULT AddMarker(const std::string& name, uint64_t time100ns) = 0;
    [[nodiscard]] virtual HRESULT RemoveMarker(uint16_t index) = 0;
    [[nodiscard]] virtual HRESULT Flush() = 0;
    [[nodiscard]] virtual HRESULT Close() = 0;
};

struct WmMarker {
    std::string name;
    uint64_t time100ns = 0;
    friend bool operator==(const WmMarker&, const WmMarker&) = default;
};

// The marker list an editor works on once Open has read it: kept in time
// order, a new marker after those of the same time. Editors add Open and
// Flush.
class WmMarkerEditorBase : public IWMMetadataEditor {
public:
    [[nodiscard]] HRESULT GetMarkerCount(uint16_t& count) override;
    [[nodiscard]] HRESULT GetMarker(uint16_t index, std::string& name, uint64_t& time100ns) override;
    [[nodiscard]] HRESULT AddMarker(const std::string& name, uint64_t time100ns) override;
    [[nodiscard]] HRESULT RemoveMarker(uint16_t index) override;
    [[nodiscard]] HRESULT Close() override;

protected:
    std::string m_path; // of the open file; empty while none is open
    std::vector<WmMarker> m_markers;
    bool m_changed = false;
};

// The runtime: writers, editors and the codec list.
class IWmFormat {
public:
    virtual ~IWmFormat() = default;
    virtual std::unique_ptr<IWMCodecInfo3> CreateCodecInfo() { return CreateInstalledCodecInfo(); }
    virtual std::unique_ptr<IWMWriter> CreateWriter() = 0;
    virtual std::unique_ptr<IWMMetadataEditor> CreateEditor() = 0;
};

// libavformat's asf muxer.
std::unique_ptr<IWmFormat> CreateAvWmFormat();

// The runtime of the platform's wmFormat slot (app/main.cpp installs the
// real one); aborts when none is.
IWmFormat& InstalledWmFormat();

// ---- the profile library ----
[[nodiscard]] HRESULT WexCreateCodecInfo(std::unique_ptr<IWMCodecInfo3>& codecInfo);
[[nodiscard]] HRESULT WexMakeRawVideoStream(std::unique_ptr<WmStreamConfig>& config, WmProfile* profile, const GUID& subtype,
                              uint32_t fourCC, uint16_t bitCount, int32_t, int32_t, int32_t width, int32_t height,
                              int32_t fps);
[[nodiscard]] HRESULT WexMakeVideoStream(std::unique_ptr<WmStreamConfig>& config, IWMCodecInfo3* codecInfo, WmProfile* profile,
                           int32_t codecIndex, int32_t bitrate, int32_t bufferMs, int32_t width, int32_t height,
                           int32_t fps, int32_t smoothness, int32_t keyIntervalSeconds, bool vbr, int32_t vbrPasses,
                           int32_t vbrQuality, int32_t peakBitrate, int32_t peakBufferMs);
[[nodiscard]] HRESULT WexSetCodecSpeed(WmStreamConfig* config, IWMCodecInfo3* codecInfo, int32_t codecIndex, int32_t speed);
[[nodiscard]] HRESULT WexMakePcmStream(std::unique_ptr<WmStreamConfig>& config, WmProfile* profile, uint32_t samplesPerSec,
                         uint16_t channels, uint16_t bitsPerSample);
[[nodiscard]] HRESULT WexMakeAudioStream(std::unique_ptr<WmStreamConfig>& config, IWMCodecInfo3* codecInfo, WmProfile* profile,
                           int32_t bufferMs, int32_t codecIndex, int32_t formatIndex, bool vbr, int32_t vbrKind);

} // namespace plat::wm
