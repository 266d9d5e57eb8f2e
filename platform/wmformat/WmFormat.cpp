/*
 * Builds the stream descriptions a Windows Media writer is set up with, and holds the built-in
 * codec list and the editing of marker lists. The functions that make streams check the caller's
 * numbers, ask an IWMCodecInfo3 for a codec's format where one is needed, and hand back a
 * WmStreamConfig of their own. They clear the output first, so a failed call leaves it null, and
 * they use the profile for a null check alone: adding the stream is left to the caller. The choice
 * of variable rate is state inside the codec info object and changes which formats it lists.
 */
#include "platform/wmformat/WmFormat.h"

#include "platform/Platform.h"
#include "platform/riff/RiffBytes.h"
#include "platform/riff/RiffFormats.h"

#include <algorithm>
#include <map>
#include <utility>

namespace plat::wm {

using plat::riff::GetU16;
using plat::riff::GetU32;
using plat::riff::GetU64;
using plat::riff::PutU16;
using plat::riff::PutU32;
using plat::riff::PutU64;

// Lays out a VIDEOINFOHEADER followed by a bitmap header. When the caller passes a bitmap header,
// it is copied as it is and info supplies just the rectangles, bit rate and frame time; otherwise
// the bitmap header is built from info too.
std::vector<uint8_t> MakeVideoInfoFormat(const VideoInfo& info, const uint8_t* bitmapInfo, size_t bitmapInfoBytes)
{
    // Zero-filled and never shorter than a full bitmap header: a short bitmapInfo is padded, and a
    // longer one, such as one with a colour table, is kept whole. Fields not written below, like
    // the rectangles' left and top, stay 0.
    std::vector<uint8_t> block(kVideoInfoHeaderBytes + std::max(bitmapInfoBytes, riff::kBitmapInfoHeaderBytes), 0);
    uint8_t* p = block.data();
    // A negative height marks top-down rows and belongs in the bitmap header only. For -240 the
    // rectangles get 240 while the bitmap header keeps -240.
    const int32_t h = info.height < 0 ? -info.height : info.height;
    PutU32(p + 8, uint32_t(info.width)), PutU32(p + 12, uint32_t(h));  // source rectangle
    PutU32(p + 24, uint32_t(info.width)), PutU32(p + 28, uint32_t(h)); // target rectangle
    PutU32(p + 32, info.bitRate);
    PutU64(p + 40, uint64_t(info.avgTimePerFrame100ns));
    uint8_t* bi = p + kVideoInfoHeaderBytes;
    if (bitmapInfo && bitmapInfoBytes > 0) {
        std::copy(bitmapInfo, bitmapInfo + bitmapInfoBytes, bi);
    } else {
        PutU32(bi, uint32_t(riff::kBitmapInfoHeaderBytes));
        PutU32(bi + riff::kBiWidth, uint32_t(info.width));
        PutU32(bi + riff::kBiHeight, uint32_t(info.height));
        PutU16(bi + 12, 1);
        PutU16(bi + riff::kBiBitCount, info.bitCount);
        PutU32(bi + riff::kBiCompression, info.compression);
        PutU32(bi + riff::kBiSizeImage, info.sizeImage);
    }
    return block;
}

// Takes the size from the bitmap header and not from the rectangles, so the sign of the height
// survives a round trip through MakeVideoInfoFormat. A block too short for both headers returns
// false and leaves info untouched.
bool ReadVideoInfoFormat(const std::vector<uint8_t>& block, VideoInfo& info)
{
    if (block.size() < kVideoInfoHeaderBytes + riff::kBitmapInfoHeaderBytes)
        return false;
    const uint8_t* p = block.data();
    const uint8_t* bi = p + kVideoInfoHeaderBytes;
    info.bitRate = GetU32(p + 32);
    info.avgTimePerFrame100ns = int64_t(GetU64(p + 40));
    info.width = int32_t(GetU32(bi + riff::kBiWidth));
    info.height = int32_t(GetU32(bi + riff::kBiHeight));
    info.bitCount = GetU16(bi + riff::kBiBitCount);
    info.compression = GetU32(bi + riff::kBiCompression);
    info.sizeImage = GetU32(bi + riff::kBiSizeImage);
    return true;
}

HRESULT WmProfile::AddStream(const WmStreamConfig& config)
{
    // Stream numbers in an ASF file run from 1 to 127. A refused stream leaves the profile as it
    // was.
    if (config.streamNumber == 0 || config.streamNumber > 127)
        return E_INVALIDARG;
    for (const WmStreamConfig& s : m_streams)
        if (s.streamNumber == config.streamNumber)
            return E_INVALIDARG;
    m_streams.push_back(config);
    return S_OK;
}

std::unique_ptr<WmProfile> CreateEmptyProfile(uint32_t version) { return std::make_unique<WmProfile>(version); }

namespace {

// Fills the video header and the media type from the same numbers so that they agree. It checks
// nothing but fps; sizes must be positive already.
WM_MEDIA_TYPE VideoType(const GUID& subtype, uint32_t fourCC, uint16_t bitCount, int32_t width, int32_t height,
                        int32_t fps, uint32_t bitrate)
{
    VideoInfo v;
    v.width = width;
    v.height = height;
    v.bitCount = bitCount;
    v.compression = fourCC;
    // Multiplied in 64 bits before the division. 320 x 240 at 24 bits gives 230400 bytes; rows are
    // not padded to a multiple of four.
    v.sizeImage = uint32_t(int64_t(width) * height * bitCount / 8);
    v.bitRate = bitrate;
    // Whole 100 ns units, rounded down: 15 frames a second gives 666666. A rate of 0 or less gives
    // 0 instead of dividing by it.
    v.avgTimePerFrame100ns = fps > 0 ? 10000000 / fps : 0;
    WM_MEDIA_TYPE t;
    t.majortype = WMMEDIATYPE_Video;
    t.subtype = subtype;
    // Raw frames all have one size: RGB (a fourCC of 0), YUY2 and IYUV. Anything else counts as
    // coded, so it is marked as depending on other frames and its sample size is 0.
    t.bFixedSizeSamples = fourCC == 0 || subtype == WMMEDIASUBTYPE_YUY2 || subtype == WMMEDIASUBTYPE_IYUV;
    t.bTemporalCompression = !t.bFixedSizeSamples;
    t.lSampleSize = t.bFixedSizeSamples ? v.sizeImage : 0;
    t.formattype = WMFORMAT_VideoInfo;
    t.format = MakeVideoInfoFormat(v, nullptr, 0);
    return t;
}

WM_MEDIA_TYPE AudioType(const GUID& subtype, uint16_t tag, uint32_t rate, uint16_t channels, uint16_t bits,
                        uint32_t bitrate)
{
    riff::WaveFormatEx w;
    w.wFormatTag = tag;
    w.nChannels = channels;
    w.nSamplesPerSec = rate;
    w.wBitsPerSample = bits;
    // PCM rates follow from the sample layout: 44100 Hz, 2 channels and 16 bits give blocks of 4
    // bytes and 176400 bytes a second. The bitrate argument is used for coded sound alone, where
    // 32000 bit/s becomes 4000 bytes a second.
    if (tag == riff::kWaveFormatPcm) {
        w.nBlockAlign = uint16_t(channels * bits / 8);
        w.nAvgBytesPerSec = rate * w.nBlockAlign;
    } else {
        w.nAvgBytesPerSec = bitrate / 8;
        w.nBlockAlign = 1;
    }
    WM_MEDIA_TYPE t;
    t.majortype = WMMEDIATYPE_Audio;
    t.subtype = subtype;
    t.bFixedSizeSamples = tag == riff::kWaveFormatPcm;
    t.lSampleSize = t.bFixedSizeSamples ? w.nBlockAlign : 0;
    t.formattype = WMFORMAT_WaveFormatEx;
    // Just the plain header is stored, with no codec-specific bytes after it.
    t.format.assign(riff::kWaveFormatExBytes, 0);
    riff::WriteWaveFormat(t.format.data(), w, t.format.size());
    return t;
}

// An entry's place in kVideoCodecs is the codec index callers pass, so reordering the table
// changes what a given index means.
struct VideoCodecEntry {
    const char* name;
    GUID subtype;
    uint32_t fourCC;
};
// The default chooser prefers WMV2, then WMV1.
constexpr VideoCodecEntry kVideoCodecs[] = {
    {"Windows Media Video 7", WMMEDIASUBTYPE_WMV1, Fcc("WMV1")},
    {"Windows Media Video 8", WMMEDIASUBTYPE_WMV2, Fcc("WMV2")},
};

// An entry's place in kWma8Formats is the format index callers pass while variable rate is off.
struct AudioFormatEntry {
    uint32_t rate;
    uint16_t channels;
    uint32_t kbps;
};
// WMA 8's constant-bit-rate formats the encoder takes (it refuses less than
// 24 kbit/s), best first; the default chooser takes the first 22 kHz stereo
// one (32 kbit/s).
constexpr AudioFormatEntry kWma8Formats[] = {
    {48000, 2, 192}, {48000, 2, 160}, {48000, 2, 128}, {48000, 2, 96}, {48000, 2, 64},
    {44100, 2, 192}, {44100, 2, 160}, {44100, 2, 128}, {44100, 2, 96}, {44100, 2, 80},
    {44100, 2, 64},  {44100, 2, 48},  {44100, 2, 40},  {44100, 2, 32}, {32000, 2, 48},
    {32000, 2, 40},  {32000, 2, 32},  {22050, 2, 32},  {22050, 2, 24}, {44100, 1, 48},
    {44100, 1, 32},  {22050, 1, 32},  {22050, 1, 24},  {16000, 2, 24}, {16000, 1, 24},
    {11025, 1, 24},  {8000, 1, 24},
};

std::string AudioFormatDescription(const AudioFormatEntry& f)
{
    // Rounds to the nearest kHz, so 22050 reads as 22 and 44100 as 44. The 22050 Hz stereo entry
    // at 32 becomes "32 kbps, 22 kHz, stereo CBR".
    const uint32_t khz = (f.rate + 500) / 1000;
    return std::to_string(f.kbps) + " kbps, " + std::to_string(f.rate % 1000 == 0 ? f.rate / 1000 : khz) + " kHz, " +
           (f.channels == 2 ? "stereo" : "mono") + " CBR";
}

// Answers from the two constant tables; the one thing that changes is m_vbr, the variable-rate
// choice per codec. Callers sharing an object see each other's choice, so it has to be put back
// after use.
class InstalledCodecInfo final : public IWMCodecInfo3 {
public:
    HRESULT GetCodecInfoCount(const GUID& major, uint32_t& count) override
    {
        count = 0;
        if (major == WMMEDIATYPE_Video)
            count = uint32_t(std::size(kVideoCodecs));
        else if (major == WMMEDIATYPE_Audio)
            count = 1;
        else
            return E_INVALIDARG;
        return S_OK;
    }

    HRESULT GetCodecName(const GUID& major, uint32_t codec, std::string& name) override
    {
        if (!Valid(major, codec))
            return E_INVALIDARG;
        name = major == WMMEDIATYPE_Video ? kVideoCodecs[codec].name : "Windows Media Audio 8";
        return S_OK;
    }

    HRESULT SetCodecEnumerationSetting(const GUID& major, uint32_t codec, const std::string& setting,
                                       bool value) override
    {
        if (!Valid(major, codec))
            return E_INVALIDARG;
        // One setting is known. WexMakeAudioStream does not take this error code for a failure, so
        // it must stay distinct from E_INVALIDARG.
        if (setting != kVbrEnabledSetting)
            return NS_E_UNSUPPORTED_PROPERTY;
        m_vbr[Key(major, codec)] = value;
        return S_OK;
    }

    HRESULT GetCodecFormatCount(const GUID& major, uint32_t codec, uint32_t& count) override
    {
        count = 0;
        if (!Valid(major, codec))
            return E_INVALIDARG;
        if (major == WMMEDIATYPE_Video)
            count = 1; // one format in either mode: size and rate come from the caller
        else
            count = Vbr(major, codec) ? 0 : uint32_t(std::size(kWma8Formats)); // no variable-rate WMA here
        return S_OK;
    }

    HRESULT GetCodecFormat(const GUID& major, uint32_t codec, uint32_t format,
                           std::unique_ptr<WmStreamConfig>& config) override
    {
        std::string description;
        // The description is built and dropped, which keeps one path for both calls.
        return GetCodecFormatDesc(major, codec, format, config, description);
    }

    HRESULT GetCodecFormatDesc(const GUID& major, uint32_t codec, uint32_t format,
                               std::unique_ptr<WmStreamConfig>& config, std::string& description) override
    {
        // Cleared before any check, so a failure leaves no config or text from an earlier call.
        config.reset();
        description.clear();
        uint32_t count = 0;
        if (HRESULT r = GetCodecFormatCount(major, codec, count); Failed(r))
            return r;
        // With variable rate on, the count for audio is 0, so every audio format index ends here.
        if (format >= count)
            return E_INVALIDARG;
        auto c = std::make_unique<WmStreamConfig>();
        // For audio this is false by now, since a variable-rate request has already returned
        // above.
        c->vbr = Vbr(major, codec);
        if (major == WMMEDIATYPE_Video) {
            const VideoCodecEntry& v = kVideoCodecs[codec];
            // Starting values only: WexMakeVideoStream takes the subtype and fourCC from this
            // format and sets size, rates and buffer from its own arguments.
            c->bitrate = 250000;
            c->bufferWindowMs = 5000;
            c->framesPerSecond = 15;
            c->mediaType = VideoType(v.subtype, v.fourCC, 24, 320, 240, 15, c->bitrate);
            description = c->vbr ? "Quality-based VBR" : "CBR";
        } else {
            const AudioFormatEntry& f = kWma8Formats[format];
            c->bitrate = f.kbps * 1000;
            c->bufferWindowMs = 1500;
            c->mediaType = AudioType(WMMEDIASUBTYPE_WMAudioV8, 0x0161, f.rate, f.channels, 16, c->bitrate);
            description = AudioFormatDescription(f);
        }
        config = std::move(c);
        return S_OK;
    }

private:
    static bool Valid(const GUID& major, uint32_t codec)
    {
        return (major == WMMEDIATYPE_Video && codec < std::size(kVideoCodecs)) ||
               (major == WMMEDIATYPE_Audio && codec < 1);
    }
    // Valid lets through just video and audio, so one bool tells the major types apart and gives
    // the map a key it can order.
    static std::pair<bool, uint32_t> Key(const GUID& major, uint32_t codec)
    {
        return {major == WMMEDIATYPE_Video, codec};
    }
    bool Vbr(const GUID& major, uint32_t codec) const
    {
        const auto it = m_vbr.find(Key(major, codec));
        // A codec whose setting was never touched counts as constant rate.
        return it != m_vbr.end() && it->second;
    }

    std::map<std::pair<bool, uint32_t>, bool> m_vbr;
};

} // namespace

std::unique_ptr<IWMCodecInfo3> CreateInstalledCodecInfo() { return std::make_unique<InstalledCodecInfo>(); }

HRESULT WmMarkerEditorBase::GetMarkerCount(uint16_t& count)
{
    // The count is filled in even when the call fails for want of an open file.
    count = uint16_t(m_markers.size());
    return m_path.empty() ? NS_E_INVALID_REQUEST : S_OK;
}

HRESULT WmMarkerEditorBase::GetMarker(uint16_t index, std::string& name, uint64_t& time100ns)
{
    if (index >= m_markers.size())
        return E_INVALIDARG;
    name = m_markers[index].name;
    time100ns = m_markers[index].time100ns;
    return S_OK;
}

// Keeps the list in time order, which the search below relies on. Markers behind the new one move
// up, so indexes read earlier may name a different marker afterwards.
HRESULT WmMarkerEditorBase::AddMarker(const std::string& name, uint64_t time100ns)
{
    if (m_path.empty())
        return NS_E_INVALID_REQUEST;
    // 65535 markers are the most that a 16-bit count can report.
    if (m_markers.size() >= 0xFFFF)
        return E_INVALIDARG;
    // Finds the first marker later than the new time, so equal times keep the order they were
    // added in: adding 2000 to 1000, 2000, 3000 puts it at index 2.
    const auto at = std::upper_bound(m_markers.begin(), m_markers.end(), time100ns,
                                     [](uint64_t t, const WmMarker& m) { return t < m.time100ns; });
    m_markers.insert(at, {name, time100ns});
    m_changed = true;
    return S_OK;
}

HRESULT WmMarkerEditorBase::RemoveMarker(uint16_t index)
{
    if (m_path.empty() || index >= m_markers.size())
        return E_INVALIDARG;
    // Later markers move down by one; to remove several by index, start from the highest.
    m_markers.erase(m_markers.begin() + index);
    m_changed = true;
    return S_OK;
}

// Drops changes that were not flushed. The empty path is what makes the other calls refuse until a
// file is opened again.
HRESULT WmMarkerEditorBase::Close()
{
    m_path.clear();
    m_markers.clear();
    m_changed = false;
    return S_OK;
}

IWmFormat& InstalledWmFormat() { return InstalledBackend(&Platform::wmFormat, "Windows Media"); }

// ---- the profile library ----

HRESULT WexCreateCodecInfo(std::unique_ptr<IWMCodecInfo3>& codecInfo)
{
    codecInfo.reset();
    codecInfo = InstalledWmFormat().CreateCodecInfo();
    return codecInfo ? S_OK : E_FAIL;
}

HRESULT WexMakeRawVideoStream(std::unique_ptr<WmStreamConfig>& config, WmProfile* profile, const GUID& subtype,
                              uint32_t fourCC, uint16_t bitCount, int32_t, int32_t, int32_t width, int32_t height,
                              int32_t fps)
{
    config.reset();
    if (!profile || width <= 0 || height <= 0 || fps <= 0)
        return E_INVALIDARG;
    GUID written = subtype;
    // IYUV and YUY2 keep the caller's fourCC and bit count. For anything else both are replaced
    // along with the subtype, because the sizes and bit rate below are worked out from them.
    if (!(subtype == WMMEDIASUBTYPE_IYUV || subtype == WMMEDIASUBTYPE_YUY2)) {
        // The muxer takes no raw RGB: RGB is stored as YUY2.
        written = WMMEDIASUBTYPE_YUY2;
        fourCC = Fcc("YUY2");
        bitCount = 16;
    }
    auto c = std::make_unique<WmStreamConfig>();
    c->framesPerSecond = fps;
    // The product is formed in 64 bits and capped to what a signed 32-bit reader can hold: 320 x
    // 240 x 16 x 15 is 18432000, while 3840 x 2160 x 16 x 30 would be 3981312000 and becomes
    // 2147483647.
    c->bitrate = uint32_t(std::min<int64_t>(int64_t(width) * height * bitCount * fps, INT32_MAX));
    c->mediaType = VideoType(written, fourCC, bitCount, width, height, fps, c->bitrate);
    config = std::move(c);
    return S_OK;
}

// Size, frame rate, bit rate and codec index are refused when out of range, whereas buffer,
// smoothness, key interval, quality and peak rate are pulled into range. The variable-rate choice
// goes straight into the config and leaves the codec info's setting alone.
HRESULT WexMakeVideoStream(std::unique_ptr<WmStreamConfig>& config, IWMCodecInfo3* codecInfo, WmProfile* profile,
                           int32_t codecIndex, int32_t bitrate, int32_t bufferMs, int32_t width, int32_t height,
                           int32_t fps, int32_t smoothness, int32_t keyIntervalSeconds, bool vbr, int32_t,
                           int32_t vbrQuality, int32_t peakBitrate, int32_t)
{
    config.reset();
    if (!codecInfo || !profile)
        return E_FAIL;
    uint32_t count = 0;
    if (HRESULT r = codecInfo->GetCodecInfoCount(WMMEDIATYPE_Video, count); Failed(r))
        return r;
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (codecIndex < 0 || uint32_t(codecIndex) >= count || width <= 0 || height <= 0 || fps <= 0 || bitrate <= 0)
        return E_INVALIDARG;
    std::unique_ptr<WmStreamConfig> format;
    // Format 0 is asked for because its subtype and fourCC are all that is used;
    // InstalledCodecInfo lists a single format per video codec.
    if (HRESULT r = codecInfo->GetCodecFormat(WMMEDIATYPE_Video, uint32_t(codecIndex), 0, format); Failed(r))
        return r;
    if (!format)
        return E_FAIL;
    VideoInfo v;
    if (!ReadVideoInfoFormat(format->mediaType.format, v))
        return E_FAIL;
    auto c = std::make_unique<WmStreamConfig>();
    c->bitrate = uint32_t(bitrate);
    c->bufferWindowMs = uint32_t(std::max(bufferMs, 0));
    c->framesPerSecond = fps;
    c->smoothness = std::clamp(smoothness, 0, 100);
    c->keyIntervalSeconds = std::max(keyIntervalSeconds, 0);
    c->vbr = vbr;
    c->vbrQuality = std::clamp(vbrQuality, 0, 100);
    c->peakBitrate = uint32_t(std::max(peakBitrate, 0));
    c->mediaType = VideoType(format->mediaType.subtype, v.compression, 24, width, height, fps, c->bitrate);
    config = std::move(c);
    return S_OK;
}

// Changes an existing config in place, so it comes after the call that made it. The codec info
// must be given but is not asked; a speed of 150 is stored as 100.
HRESULT WexSetCodecSpeed(WmStreamConfig* config, IWMCodecInfo3* codecInfo, int32_t, int32_t speed)
{
    if (!config || !codecInfo)
        return E_FAIL;
    config->speed = std::clamp(speed, 0, 100);
    return S_OK;
}

HRESULT WexMakePcmStream(std::unique_ptr<WmStreamConfig>& config, WmProfile* profile, uint32_t samplesPerSec,
                         uint16_t channels, uint16_t bitsPerSample)
{
    config.reset();
    if (!profile || samplesPerSec == 0 || channels == 0 || channels > 2 ||
        (bitsPerSample != 8 && bitsPerSample != 16))
        return E_INVALIDARG;
    auto c = std::make_unique<WmStreamConfig>();
    // Uncompressed bits a second: 44100 x 2 x 16 is 1411200. AudioType gets 0 for its bitrate
    // because its PCM branch does not read it.
    c->bitrate = samplesPerSec * channels * bitsPerSample;
    c->mediaType = AudioType(WMMEDIASUBTYPE_PCM, riff::kWaveFormatPcm, samplesPerSec, channels, bitsPerSample, 0);
    config = std::move(c);
    return S_OK;
}

HRESULT WexMakeAudioStream(std::unique_ptr<WmStreamConfig>& config, IWMCodecInfo3* codecInfo, WmProfile* profile,
                           int32_t bufferMs, int32_t codecIndex, int32_t formatIndex, bool vbr, int32_t)
{
    config.reset();
    if (!codecInfo || !profile)
        return E_FAIL;
    uint32_t count = 0;
    if (HRESULT r = codecInfo->GetCodecInfoCount(WMMEDIATYPE_Audio, count); Failed(r))
        return r;
    // The upper limit of formatIndex is left to GetCodecFormat, since it depends on the
    // variable-rate setting made next.
    if (codecIndex < 0 || uint32_t(codecIndex) >= count || formatIndex < 0)
        return E_INVALIDARG;
    const uint32_t codec = uint32_t(codecIndex);
    // A codec info without this setting is accepted and its only list is used. With
    // InstalledCodecInfo, vbr empties the audio list, so the format request fails with
    // E_INVALIDARG.
    if (HRESULT r = codecInfo->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, codec, kVbrEnabledSetting, vbr);
        Failed(r) && r != NS_E_UNSUPPORTED_PROPERTY)
        return r;
    std::unique_ptr<WmStreamConfig> format;
    const HRESULT r = codecInfo->GetCodecFormat(WMMEDIATYPE_Audio, codec, uint32_t(formatIndex), format);
    // back to the constant-rate list for the next reader; the format is already read
    (void)codecInfo->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, codec, kVbrEnabledSetting, false);
    // Looked at only after the setting is back, so a failed request also leaves the codec info at
    // constant rate.
    if (Failed(r))
        return r;
    if (!format)
        return E_FAIL;
    // The caller's buffer replaces the format's own, with negative values taken as 0; rate,
    // channels and bit rate stay as listed.
    format->bufferWindowMs = uint32_t(std::max(bufferMs, 0));
    config = std::move(format);
    return S_OK;
}

} // namespace plat::wm
