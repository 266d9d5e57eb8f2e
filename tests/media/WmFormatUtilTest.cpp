// The default Windows Media codecs and format over the installed codec list
// and over scripted ones (two codecs of a kind, codecs without
// constant-bit-rate formats, a refused enumeration setting).
#include "media/WmFormatUtil.h"

#include "core/Settings.h"
#include "platform/Platform.h"
#include "platform/riff/RiffFormats.h"
#include "platform/wmformat/FakeWmFormat.h"

#include <gtest/gtest.h>

using namespace plat::wm;

namespace {

// What one scripted codec reports. The format counts and the audio list are independent, so a test
// that describes audio formats must set cbrFormats to match, as the audio test does with four.
// cbrSettingResult affects only the switch to constant rate.
struct ScriptedCodec {
    std::string name;
    GUID subtype;
    uint32_t cbrFormats = 1, vbrFormats = 1;
    HRESULT cbrSettingResult = S_OK;
    std::vector<std::pair<uint32_t, uint16_t>> audio{}; // rate, channels of each format
};

// Answers codec queries from the codecs vector, which a test may change between calls. vbr
// remembers each codec's enumeration mode, and GetCodecFormatCount picks its count by it.
// GetCodecInfoCount must run first, since it sizes vbr and the other methods index it unchecked.
class ScriptedCodecInfo final : public IWMCodecInfo3 {
public:
    GUID major;
    std::vector<ScriptedCodec> codecs;
    std::vector<bool> vbr;

    HRESULT GetCodecInfoCount(const GUID& m, uint32_t& count) override
    {
        count = m == major ? uint32_t(codecs.size()) : 0;
        // resize keeps the modes already set and starts new entries at false, which is constant
        // rate.
        vbr.resize(codecs.size());
        return S_OK;
    }
    HRESULT GetCodecName(const GUID&, uint32_t i, std::string& name) override
    {
        name = codecs.at(i).name;
        return S_OK;
    }
    // The setting's name is ignored: value alone selects the mode, true for variable rate. A
    // refusal leaves the codec in whatever mode it had, so a following format count still answers
    // for that mode.
    HRESULT SetCodecEnumerationSetting(const GUID&, uint32_t i, const std::string&, bool value) override
    {
        if (!value && codecs[i].cbrSettingResult != S_OK)
            return codecs[i].cbrSettingResult;
        vbr[i] = value;
        return S_OK;
    }
    HRESULT GetCodecFormatCount(const GUID&, uint32_t i, uint32_t& count) override
    {
        count = vbr[i] ? codecs[i].vbrFormats : codecs[i].cbrFormats;
        return S_OK;
    }
    HRESULT GetCodecFormat(const GUID& m, uint32_t i, uint32_t f, std::unique_ptr<WmStreamConfig>& c) override
    {
        std::string d;
        return GetCodecFormatDesc(m, i, f, c, d);
    }
    HRESULT GetCodecFormatDesc(const GUID&, uint32_t i, uint32_t f, std::unique_ptr<WmStreamConfig>& c,
                               std::string& d) override
    {
        c = std::make_unique<WmStreamConfig>();
        c->mediaType.subtype = codecs[i].subtype;
        // A format beyond the audio list still succeeds, but carries only the subtype. This serves
        // the video codecs, which have no audio entries.
        if (f < codecs[i].audio.size()) {
            c->mediaType.formattype = WMFORMAT_WaveFormatEx;
            // The buffer must have its 18 bytes before WriteWaveFormat fills it through the raw
            // pointer. The audio pair holds rate first and channels second, so the two are swapped
            // when the structure is built.
            c->mediaType.format.assign(18, 0);
            plat::riff::WaveFormatEx w{0x161, codecs[i].audio[f].second, codecs[i].audio[f].first, 4000, 1, 16, 0};
            plat::riff::WriteWaveFormat(c->mediaType.format.data(), w, 18);
            // Each format gets its own bit rate, so a test can tell which one was read: format 2
            // gives 3000.
            c->bitrate = 1000 * (f + 1);
        }
        d = "format " + std::to_string(f);
        return S_OK;
    }
};

TEST(WmDefaults, TheInstalledListGivesWmv2Wma8And22kHzStereo)
{
    auto info = CreateInstalledCodecInfo();
    // -2 is neither a valid index nor the -1 that means nothing chosen, so a chooser that leaves
    // the output alone is noticed.
    int32_t index = -2;
    std::string name;
    ChooseDefaultWmVideoCodec(info.get(), &index, &name);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(name, "Windows Media Video 8");
    ChooseDefaultWmAudioCodec(info.get(), &index, &name);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(name, "Windows Media Audio 8");
    int32_t format = -2, bitrate = 0;
    std::string formatName;
    ChooseDefaultWmAudioFormat(info.get(), index, &format, &formatName, &bitrate);
    EXPECT_GE(format, 0);
    EXPECT_EQ(formatName, "32 kbps, 22 kHz, stereo CBR");
    EXPECT_EQ(bitrate, 32000);
}

// Walks down the order of preference by taking away the winner each time. WMV2 beats WVC1 wherever
// it stands in the list, the later of two equals wins, and a codec without constant-rate formats
// is passed over. The blanks around two names check that the result is trimmed.
TEST(WmDefaults, SlotsOrderAndSkips)
{
    ScriptedCodecInfo info;
    info.major = WMMEDIATYPE_Video;
    info.codecs = {{"  Screen ", WMMEDIASUBTYPE_WVC1},
                   {"First 8", WMMEDIASUBTYPE_WMV2},
                   {"No CBR 7", WMMEDIASUBTYPE_WMV1, 0, 1},
                   {" Second 8 ", WMMEDIASUBTYPE_WMV2, 1, 0, NS_E_UNSUPPORTED_PROPERTY}};
    int32_t index = -2;
    std::string name;
    ChooseDefaultWmVideoCodec(&info, &index, &name);
    EXPECT_EQ(index, 3); // the later WMV2, whose refused setting still counts
    EXPECT_EQ(name, "Second 8");
    info.codecs[3].cbrSettingResult = E_FAIL; // any other refusal: no constant-rate count
    ChooseDefaultWmVideoCodec(&info, &index, &name);
    EXPECT_EQ(index, 1);
    // Only the WVC1 codec at index 0 is left, and it is accepted once no WMV2 competes with it.
    info.codecs.erase(info.codecs.begin() + 1, info.codecs.end());
    ChooseDefaultWmVideoCodec(&info, &index, &name);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(name, "Screen");
    // With no candidate left the name must be cleared as well, not keep "Screen" from the call
    // before.
    info.codecs[0].cbrFormats = 0;
    ChooseDefaultWmVideoCodec(&info, &index, &name);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(name, "");
    // GetWmCodecInfo left the codec enumerating its variable-rate formats.
    EXPECT_TRUE(info.vbr[0]);
    // A null codec list counts as nothing found, and the name output may be null when the caller
    // doesn't want it.
    ChooseDefaultWmVideoCodec(nullptr, &index, nullptr);
    EXPECT_EQ(index, -1);
}

// Format 0 has the wrong rate and format 1 is mono; 2 and 3 both fit, so index 2 shows that the
// first match wins, unlike the video codecs, where the last does.
TEST(WmDefaults, AudioFormatIsTheFirstStereo22kHzOne)
{
    ScriptedCodecInfo info;
    info.major = WMMEDIATYPE_Audio;
    info.codecs = {{"WMA 9", WMMEDIASUBTYPE_WMAudioV9, 4, 0, S_OK, {{44100, 2}, {22050, 1}, {22050, 2}, {22050, 2}}}};
    int32_t codec = -2, format = -2, bitrate = 0;
    std::string name;
    ChooseDefaultWmAudioCodec(&info, &codec, nullptr);
    EXPECT_EQ(codec, 0);
    ChooseDefaultWmAudioFormat(&info, codec, &format, &name, &bitrate);
    EXPECT_EQ(format, 2);
    EXPECT_EQ(name, "format 2");
    EXPECT_EQ(bitrate, 3000);
    // No entry is both stereo and 22050 Hz. The outputs are then reset rather than left at the
    // earlier match, with the bit rate going from 3000 to the fall-back 32000.
    info.codecs[0].audio = {{44100, 2}, {22050, 1}, {48000, 2}, {8000, 2}};
    ChooseDefaultWmAudioFormat(&info, codec, &format, &name, &bitrate);
    EXPECT_EQ(format, -1);
    EXPECT_EQ(name, "");
    EXPECT_EQ(bitrate, 32000);
}

TEST(WmDefaults, EmptyAttributeIsOneBlank)
{
    FakeWmFormat runtime;
    auto writer = runtime.CreateWriter();
    WmProfile profile(WMT_VER_9_0);
    WmStreamConfig s;
    s.streamNumber = 1;
    s.mediaType.majortype = WMMEDIATYPE_Video;
    ASSERT_FALSE(Failed(profile.AddStream(s)));
    writer->SetProfile(profile);
    writer->SetOutputFilename("/a.wmv");
    // Attributes are set before BeginWriting, as the Windows Media writer expects, and read back
    // from the finished file after EndWriting.
    EXPECT_EQ(SetWmStringAttribute(writer.get(), "Title", 0, ""), S_OK);
    EXPECT_EQ(SetWmStringAttribute(writer.get(), "Author", 0, "Kim"), S_OK);
    EXPECT_EQ(SetWmStringAttribute(nullptr, "Title", 0, "x"), E_FAIL);
    ASSERT_EQ(writer->BeginWriting(), S_OK);
    ASSERT_TRUE(writer->EndWriting().Ok());
    const FakeWmFile f = runtime.File("/a.wmv");
    EXPECT_EQ(f.attributes.at("Title"), " ");
    EXPECT_EQ(f.attributes.at("Author"), "Kim");
}

} // namespace

namespace {

// The choosers are installed once, before either platform is in place, yet the same env gives
// different answers under each. They must therefore look up the current platform when called, not
// when installed.
TEST(WmDefaults, TheSettingsLoaderAsksTheInstalledRuntime)
{
    SettingsEnv env;
    InstallWmDefaultChoosers(env);
    {
        // A runtime without a codec list: nothing chosen, the loader keeps
        // its fall-back values.
        struct NoCodecList final : IWmFormat {
            std::unique_ptr<IWMCodecInfo3> CreateCodecInfo() override { return nullptr; }
            std::unique_ptr<IWMWriter> CreateWriter() override { return nullptr; }
            std::unique_ptr<IWMMetadataEditor> CreateEditor() override { return nullptr; }
        } empty;
        // This platform ends with the block, before the one with the fake runtime is set up. empty
        // is declared first so that it outlives the platform pointing to it.
        plat::ScopedPlatform platform{plat::Platform{.wmFormat = &empty}};
        // Get returns the installed chooser and the second pair of parentheses calls it.
        EXPECT_EQ(env.chooseDefaultWmVideo.Get()().codecIndex, -1);
        EXPECT_EQ(env.chooseDefaultWmAudio.Get()().bitrate, 32000);
    }
    FakeWmFormat runtime;
    plat::ScopedPlatform platform{plat::Platform{.wmFormat = &runtime}};
    const SettingsEnv::WmVideoChoice video = env.chooseDefaultWmVideo.Get()();
    EXPECT_EQ(video.codecIndex, 1);
    EXPECT_EQ(video.codecName, "Windows Media Video 8");
    // The audio chooser combines both steps, codec and then format, and must agree with what the
    // direct calls find in the installed list.
    const SettingsEnv::WmAudioChoice audio = env.chooseDefaultWmAudio.Get()();
    EXPECT_EQ(audio.codecIndex, 0);
    EXPECT_EQ(audio.codecName, "Windows Media Audio 8");
    EXPECT_GE(audio.formatIndex, 0);
    EXPECT_EQ(audio.formatName, "32 kbps, 22 kHz, stereo CBR");
    EXPECT_EQ(audio.bitrate, 32000);
}

} // namespace
