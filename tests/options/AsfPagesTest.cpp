// The WMV pages: lists from the Windows Media runtime (the installed one and
// small codec lists of the test's own), the four group steps, the mode and
// codec handlers, the automatic bit-rate button, and the faults: an empty
// format list keeps the stored format, Cancel puts the live sound format back.
#include "OptionWinRig.h"

#include "media/AutoBitrateOptWin.h"
#include "options/pages/AsfRules.h"
#include "platform/acm/WaveFormat.h"
#include "platform/riff/RiffFormats.h"
#include "platform/vcl/ExtControls.h"
#include "platform/wmformat/FakeWmFormat.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace opttest;
using namespace plat::wm;

// ---- a codec list of the test's own

struct FixtureFormat {
    uint32_t rate;
    uint16_t channels;
    uint32_t bitrate;
    // For a quality-based sound format this holds kVbrMark with the quality in the low byte.
    uint32_t avgBytes = 0; // 0: bitrate / 8
    bool fails = false;    // the runtime reports an error for it
};

// The two format lists are numbered separately from 0, and a query sees one of them at a time. A
// codec whose list for the chosen mode is empty is left out of the page's codec list.
struct FixtureCodec {
    std::string name;
    GUID subtype;
    std::vector<FixtureFormat> cbr, vbr;
};

// A codec list in memory that answers as the runtime would. Callers first switch a codec between
// constant and variable rate with SetCodecEnumerationSetting, then count and fetch its formats;
// the switch stays as set until the next call for that codec.
class FixtureCodecInfo final : public IWMCodecInfo3 {
public:
    // The switches are sized from the members, not from the parameters, which have been moved from
    // by then. This relies on m_vbr being declared after both lists, as members are initialised in
    // the order of their declaration. All codecs start at constant rate.
    FixtureCodecInfo(std::vector<FixtureCodec> video, std::vector<FixtureCodec> audio)
        : m_video(std::move(video)), m_audio(std::move(audio)), m_vbr(m_audio.size() + m_video.size(), false)
    {
    }
    HRESULT GetCodecInfoCount(const GUID& major, uint32_t& count) override
    {
        count = uint32_t(List(major).size());
        return S_OK;
    }
    HRESULT GetCodecName(const GUID& major, uint32_t codec, std::string& name) override
    {
        if (codec >= List(major).size())
            return E_INVALIDARG;
        name = List(major)[codec].name;
        return S_OK;
    }
    // The name of the setting is ignored: the value alone picks the list, true for variable rate.
    // A format number fetched before the switch therefore means another format after it.
    HRESULT SetCodecEnumerationSetting(const GUID& major, uint32_t codec, const std::string&, bool value) override
    {
        if (codec >= List(major).size())
            return E_INVALIDARG;
        m_vbr[Slot(major, codec)] = value;
        return S_OK;
    }
    HRESULT GetCodecFormatCount(const GUID& major, uint32_t codec, uint32_t& count) override
    {
        if (codec >= List(major).size())
            return E_INVALIDARG;
        count = uint32_t(Formats(major, codec).size());
        return S_OK;
    }
    // Shares the checks and the building of the format with the call below and drops the text.
    HRESULT GetCodecFormat(const GUID& major, uint32_t codec, uint32_t format,
                           std::unique_ptr<WmStreamConfig>& config) override
    {
        std::string d;
        return GetCodecFormatDesc(major, codec, format, config, d);
    }
    HRESULT GetCodecFormatDesc(const GUID& major, uint32_t codec, uint32_t format,
                               std::unique_ptr<WmStreamConfig>& config, std::string& description) override
    {
        if (codec >= List(major).size() || format >= Formats(major, codec).size())
            return E_INVALIDARG;
        const FixtureFormat& f = Formats(major, codec)[format];
        // The error comes before config and description are touched, so the caller's values stay
        // as they were. The index itself is valid and counted, which lets a case fail in the
        // middle of a list.
        if (f.fails)
            return E_OUTOFMEMORY;
        config = std::make_unique<WmStreamConfig>();
        config->bitrate = f.bitrate;
        config->mediaType.majortype = major;
        config->mediaType.subtype = List(major)[codec].subtype;
        // Sound formats alone carry a format block; a video format has just its subtype and bit
        // rate.
        if (major == WMMEDIATYPE_Audio) {
            plat::riff::WaveFormatEx w;
            w.wFormatTag = 0x161;
            w.nChannels = f.channels;
            w.nSamplesPerSec = f.rate;
            // The explicit value wins, so a quality mark reaches the page unchanged. Without one,
            // 32000 bit/s gives 4000 bytes per second.
            w.nAvgBytesPerSec = f.avgBytes ? f.avgBytes : f.bitrate / 8;
            w.wBitsPerSample = 16;
            config->mediaType.formattype = WMFORMAT_WaveFormatEx;
            config->mediaType.format.assign(18, 0);
            plat::riff::WriteWaveFormat(config->mediaType.format.data(), w, 18);
        }
        // The rate is written in full hertz, as in "32 kbps, 22050 Hz, stereo", while the
        // installed list says "22 kHz" and ends in "CBR". A bit rate of 0 reads "0 kbps", which
        // the quality-based cases expect.
        description = std::to_string(f.bitrate / 1000) + " kbps, " + std::to_string(f.rate) + " Hz, " +
                      (f.channels == 1 ? "mono" : "stereo");
        return S_OK;
    }

private:
    const std::vector<FixtureCodec>& List(const GUID& major) const
    {
        return major == WMMEDIATYPE_Video ? m_video : m_audio;
    }
    // One row of switches serves both kinds: the audio codecs come first and the video codecs
    // after them. With two audio codecs, video codec 0 has slot 2. Without the shift, switching a
    // video codec would also switch the audio codec of the same number.
    size_t Slot(const GUID& major, uint32_t codec) const
    {
        return major == WMMEDIATYPE_Video ? m_audio.size() + codec : codec;
    }
    // The caller must have checked the codec number against List, since nothing is checked here.
    const std::vector<FixtureFormat>& Formats(const GUID& major, uint32_t codec) const
    {
        const FixtureCodec& c = List(major)[codec];
        return m_vbr[Slot(major, codec)] ? c.vbr : c.cbr;
    }
    std::vector<FixtureCodec> m_video, m_audio;
    std::vector<bool> m_vbr;
};

// The runtime of a test: the installed codec list, or one made by `make`
// (which may make none).
class TestWmFormat final : public IWmFormat {
public:
    // Left empty, it gives the installed list. A function that returns null stands for a runtime
    // without a codec list, which is a different case from a list with no codecs.
    std::function<std::unique_ptr<IWMCodecInfo3>()> make;
    std::unique_ptr<IWMCodecInfo3> CreateCodecInfo() override
    {
        return make ? make() : CreateInstalledCodecInfo();
    }
    std::unique_ptr<IWMWriter> CreateWriter() override { return m_fake.CreateWriter(); }
    std::unique_ptr<IWMMetadataEditor> CreateEditor() override { return m_fake.CreateEditor(); }

private:
    FakeWmFormat m_fake;
};

// A format is quality-based when its bytes per second carry this mark; the low byte is then the
// quality. kVbrMark | 75 is quality 75, while a plain 16000 is an ordinary rate.
constexpr uint32_t kVbrMark = 0x7FFFFF00u;
const GUID kMss2 = FourCCGuid(Fcc("MSS2"));
const GUID kWmaPro = WMMEDIASUBTYPE_WMAudioV9;
// A subtype the page does not list, used to show that the stored codec number is the runtime's and
// not the position in the combo box.
const GUID kNotOffered = FourCCGuid(Fcc("XVID"));

// One format in each mode keeps this codec listed whichever video mode is chosen. The numbers in
// the formats are mere fillers.
FixtureCodec Wmv2() { return {"Windows Media Video 9 Screen Profile (codec name long)", WMMEDIASUBTYPE_WMV2, {{0, 0, 1}}, {{0, 0, 1}}}; }

// The block must have room for 18 bytes, the full wave format with its trailing size field.
void WritePcm(uint8_t* block, uint32_t rate, uint16_t channels, uint16_t bits)
{
    plat::riff::WriteWaveFormat(block, plat::MakePcmFormat(rate, channels, bits), 18);
}

// Reads the live sound format, which the page may change while the window is open.
plat::riff::WaveFormatEx AsfWave() { return plat::riff::ReadWaveFormat(AsfWaveFormat, 18); }

std::vector<std::string> Items(plat::TComboBox* c)
{
    std::vector<std::string> out;
    for (int i = 0; i < c->ItemCount(); ++i)
        out.push_back(c->Item(i));
    return out;
}

class AsfPages : public ::testing::Test {
public: // the cases' steps reach the rig
    OptionWinRig rig;
    TestWmFormat runtime;
    // Declared last and so destroyed first: the scope ends while the runtime it points to and the
    // rig are still alive.
    std::unique_ptr<plat::ScopedPlatform> scope;

    void SetUp() override { Install(&runtime); }
    void Install(IWmFormat* wm)
    {
        // The old scope must end before the new one begins. With a plain assignment the new scope
        // would be built first and the old one's destructor would run after it. The reset also
        // makes the copy below start from the platform without the earlier runtime.
        scope.reset();
        plat::Platform p = plat::CurrentPlatform();
        p.wmFormat = wm;
        scope = std::make_unique<plat::ScopedPlatform>(p);
    }
    // Stored choices of a user of the installed list: WMV2, WMA 8 at 22 kHz stereo.
    void InstalledChoice()
    {
        // Stored modes are 0 for uncompressed, 1 for constant rate and 2 for quality-based. The
        // codec and format numbers are the runtime's own, so 17 is not a row of the combo box: it
        // shows up there as row 0.
        AsfEncodingModeV = 1;
        AsfVideoCodecId = 1;
        AsfEncodingModeA = 1;
        AsfAudioCodecId = 0;
        AsfAudioFormatIndex = 17;
        WritePcm(AsfWaveFormat, 22050, 2, 16);
    }
    void UseCodecs(std::vector<FixtureCodec> video, std::vector<FixtureCodec> audio)
    {
        // The lists are captured by value, so each call of make builds a fresh codec list with all
        // its switches at constant rate. The cases call this before they open the window, because
        // loading the group fills the combo boxes.
        runtime.make = [video, audio] { return std::make_unique<FixtureCodecInfo>(video, audio); };
    }
    TOptionWin& OpenVideo() { return rig.Open("TabVideo", "TabVideoAsf"); }
    TOptionWin& OpenAudio() { return rig.Open("TabAudio", "TabAudioAsf"); }
    plat::TComboBox* Combo(const char* n) { return rig.C<plat::TComboBox>(n); }
    plat::TRadioGroup* Radio(const char* n) { return rig.C<plat::TRadioGroup>(n); }
    plat::TSpinEdit* Spin(const char* n) { return rig.C<plat::TSpinEdit>(n); }
    std::string Total() { return rig.C<plat::TLabel>("AsfTotalBitrateV")->Caption(); }
    void ClickMode(const char* group, int item)
    {
        Radio(group)->SetItemIndex(item); // a change fires the click, as the user's does
    }
};

// ---- the pure rules

TEST(AsfRules, TotalBitrateText)
{
    using K = AsfRateKind;
    struct Case {
        AsfRatePart video, audio;
        const char* text;
    };
    // Only parts with a known bit rate are added, and a tilde marks a sum that lacks one. With no
    // known part the number is left out. The last case shows that the sum is taken in bit/s before
    // dividing: 999 + 1 is 1 kbps, though each part alone rounds down to 0.
    const Case cases[] = {
        {{K::BitRate, 850000}, {K::BitRate, 128000}, "978 kbps (850kbps + 128kbps)"},
        {{K::BitRate, 850000}, {K::Quality, 75}, "850~ kbps (850kbps + Q75)"},
        {{K::Automatic, 5}, {K::BitRate, 32000}, "32~ kbps (Auto(5) + 32kbps)"},
        {{K::Uncompressed}, {K::Uncompressed}, "~ kbps (UnC + UnC)"},
        {{K::Quality, 90}, {K::Missing}, "~ kbps (Q90 + x)"},
        {{K::BitRate, 50000}, {K::Missing}, "50~ kbps (50kbps + x)"},
        {{K::BitRate, 999}, {K::BitRate, 1}, "1 kbps (0kbps + 0kbps)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AsfTotalBitrateText(c.video, c.audio), c.text);
}

// Positions count from 1 and the search ignores case. A match at 11 or later cuts the name there
// and the blanks left at the end go too; a match at 10 or earlier leaves the name whole, so that a
// name beginning with the word does not vanish.
TEST(AsfRules, ProfileIsCutOnlyPastTheTenthCharacter)
{
    const std::string name29 = "Windows Media Video 9 Screen "; // 29 characters, "profile" at 30
    ASSERT_EQ(name29.size(), 29u);
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {name29 + "Profile (x)", "Windows Media Video 9 Screen"},
        {"  Profile Codec Name  ", "Profile Codec Name"},
        {"ABCprofile and more", "ABCprofile and more"},     // at 4
        {"123456789profile", "123456789profile"},           // at 10
        {"1234567890PROFILE x", "1234567890"},              // at 11
        {"Windows Media Audio 8", "Windows Media Audio 8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AsfCodecNameToSave(c.in), c.out) << c.in;
}

// ---- the installed list

TEST_F(AsfPages, TheInstalledListShowsWhatEncodesAndOkStoresTheChoice)
{
    InstalledChoice();
    // Codec 0 is stored in place of the 1 set above, so that choosing row 1 later is a real
    // change.
    AsfVideoCodecId = 0;
    AsfVideoBps = 850000;
    AsfVideoAutoOpt = false;
    OpenVideo();
    EXPECT_EQ(Items(Combo("AsfVideoCodec")), (std::vector<std::string>{"Windows Media Video 7", "Windows Media Video 8"}));
    EXPECT_EQ(Combo("AsfVideoCodec")->ItemIndex(), 0) << "the stored codec";
    EXPECT_EQ(Items(Combo("AsfAudioCodec")), std::vector<std::string>{"Windows Media Audio 8"});
    // 22050 Hz stereo: the two formats of that rate.
    EXPECT_EQ(Items(Combo("AsfAudioFormat")),
              (std::vector<std::string>{"32 kbps, 22 kHz, stereo CBR", "24 kbps, 22 kHz, stereo CBR"}));
    EXPECT_EQ(Combo("AsfAudioFormat")->ItemIndex(), 0);
    // 850000 + 32000 bit/s; the 32 comes from the sound format in row 0.
    EXPECT_EQ(Total(), "882 kbps (850kbps + 32kbps)");
    EXPECT_EQ(rig.C<plat::TLabel>("AsfTotalBitrateA")->Caption(), Total());
    EXPECT_FALSE(rig.C<plat::TControl>("NeedChgAsfAudio")->Visible());

    Combo("AsfVideoCodec")->SetItemIndex(1);
    Combo("AsfAudioFormat")->SetItemIndex(1);
    Spin("AsfVideoBitrate")->SetValue(1200);
    ASSERT_TRUE(rig.Ok());
    // From here on the stored values are checked. Row 1 of the format list is the runtime's format
    // 18, the bit rate goes from 1200 kbps to 1200000 bit/s, and the total is 1200000 + 24000.
    EXPECT_EQ(AsfVideoCodecId, 1);
    EXPECT_EQ(AsfVideoCodecName, "Windows Media Video 8");
    EXPECT_FALSE(AsfScreenCodec);
    EXPECT_EQ(AsfAudioCodecId, 0);
    EXPECT_EQ(AsfAudioCodecName, "Windows Media Audio 8");
    EXPECT_EQ(AsfAudioFormatIndex, 18);
    EXPECT_EQ(AsfAudioBps, 24000);
    EXPECT_EQ(AsfAudioFmtQuality, 0);
    EXPECT_EQ(AsfAudioFormatName, "24 kbps, 22 kHz, stereo CBR");
    EXPECT_EQ(AsfVideoBps, 1200000);
    EXPECT_EQ(AsfTotalBps, 1224000);
}

TEST_F(AsfPages, SaveConvertsEachControl)
{
    struct Case {
        const char* what;
        std::function<void(AsfPages&)> change;
        std::function<void()> expect;
    };
    const Case cases[] = {
        {"a bit rate of 50 is 50000 bit/s", [](AsfPages& t) { t.Spin("AsfVideoBitrate")->SetValue(50); },
         [] { EXPECT_EQ(AsfVideoBps, 50000); }},
        {"blanks are the marker name Marker", [](AsfPages& t) { t.rig.C<plat::TEdit>("AsfMarkerScript")->SetText("   "); },
         [] { EXPECT_EQ(AsfMarkerName, "Marker"); }},
        {"a marker name is trimmed", [](AsfPages& t) { t.rig.C<plat::TEdit>("AsfMarkerScript")->SetText(" Kill %N "); },
         [] { EXPECT_EQ(AsfMarkerName, "Kill %N"); }},
        {"speed is ten times the track",
         [](AsfPages& t) { t.rig.C<plat::TTrackBar>("ASFVCodecAutoSpeedTrack")->SetPosition(7); },
         [] { EXPECT_EQ(AsfCodecSpeed, 70); }},
        {"uncompressed video and PCM sound have their names",
         [](AsfPages& t) {
             t.ClickMode("AsfEncodingModeVGp", 0);
             t.ClickMode("AsfEncodingModeAGp", 0);
             // The sound format has no control to set here, so the live block is written directly.
             // The name is made from it when saving: 11025 Hz, 8 bits and mono give
             // "PCM-11025,8,M".
             WritePcm(AsfWaveFormat, 11025, 1, 8);
         },
         [] {
             EXPECT_EQ(AsfEncodingModeV, 0);
             EXPECT_EQ(AsfVideoCodecName, "Uncompress");
             EXPECT_EQ(AsfEncodingModeA, 0);
             EXPECT_EQ(AsfAudioCodecName, "None (PCM)");
             EXPECT_EQ(AsfAudioFormatName, "PCM-11025,8,M");
         }},
        {"the rest as they are",
         [](AsfPages& t) {
             t.Spin("AsfVideoVBRQuality")->SetValue(55);
             t.Spin("AsfVideoSmoothness")->SetValue(35);
             t.Spin("AsfVideoKeyInterval")->SetValue(12);
             t.Radio("AsfVideoUncFmtGp")->SetItemIndex(2);
             t.rig.C<plat::TCheckBox>("ASFVideoAutoOptUseChk")->SetChecked(false);
         },
         [] {
             EXPECT_EQ(AsfVbrQuality, 55);
             EXPECT_EQ(AsfSmoothness, 35);
             EXPECT_EQ(AsfKeyInterval, 12);
             EXPECT_EQ(AsfUncFormat, 2);
             EXPECT_FALSE(AsfVideoAutoOpt);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The modes and codecs are put back for each case, as the case before has stored its own.
        // Without this the uncompressed case would leave both modes at 0 for the next one.
        InstalledChoice();
        OpenVideo();
        rig.Show("TabAudio", "TabAudioAsf");
        rig.Show("TabASF", "TabAsfMarker");
        c.change(*this);
        ASSERT_TRUE(rig.Ok());
        c.expect();
        rig.Close();
    }
}

TEST_F(AsfPages, LoadTakesTheStoredValuesAndFallsBackOnOnesTheControlsLack)
{
    InstalledChoice();
    AsfEncodingModeV = 7;  // no such mode: CBR
    AsfEncodingModeA = -3; // likewise
    AsfUncFormat = 9;      // item 1
    AsfCodecSpeed = 400;   // track 5 (or 2 on a slow processor)
    // 90000 kbps is over the control's limit, so it shows its maximum of 7000.
    AsfVideoBps = 90000000;
    AsfMarkerName = "  Frag  ";
    OpenVideo();
    EXPECT_EQ(Radio("AsfEncodingModeVGp")->ItemIndex(), 1);
    EXPECT_EQ(Radio("AsfEncodingModeAGp")->ItemIndex(), 1);
    EXPECT_EQ(Radio("AsfVideoUncFmtGp")->ItemIndex(), 1);
    // 400 would be track position 40, which the track does not have, so the default for the
    // processor is taken.
    EXPECT_EQ(rig.C<plat::TTrackBar>("ASFVCodecAutoSpeedTrack")->Position(), ProcessorClass >= 1 ? 5 : 2);
    EXPECT_EQ(Spin("AsfVideoBitrate")->Value(), 7000);
    EXPECT_EQ(rig.C<plat::TEdit>("AsfMarkerScript")->Text(), "Frag");
    EXPECT_EQ(rig.C<plat::TNotebook>("NoteAsfTypeV")->ActivePage(), "Compress");
    EXPECT_EQ(rig.C<plat::TNotebook>("NoteAsfTypeV2")->ActivePage(), "CBR");
}

// ---- the test's own codec lists

TEST_F(AsfPages, OnlyOfferedCodecsOfTheModeAreListedAndTheDefaultsPreferred)
{
    // "Other" has formats but is of a subtype the page does not offer. "Screen 9" and "WMA" have
    // no variable-rate formats, so they drop out of the quality-based lists.
    UseCodecs({{"Other", kNotOffered, {{0, 0, 1}}, {}},
               {"Screen 9", kMss2, {{0, 0, 1}}, {}},
               {"WMV 8", WMMEDIASUBTYPE_WMV2, {{0, 0, 1}}, {{0, 0, 1}}}},
              {{"Pro", kWmaPro, {{44100, 2, 128000}}, {{44100, 2, 0, kVbrMark | 75}}},
               {"WMA", WMMEDIASUBTYPE_WMAudioV8, {{22050, 2, 32000}}, {}}});
    AsfVideoCodecId = 99; // not listed: the fill's choice stays
    AsfAudioCodecId = 99;
    AsfEncodingModeV = AsfEncodingModeA = 1;
    WritePcm(AsfWaveFormat, 22050, 2, 16);
    OpenVideo();
    EXPECT_EQ(Items(Combo("AsfVideoCodec")), (std::vector<std::string>{"Screen 9", "WMV 8"}));
    EXPECT_EQ(Combo("AsfVideoCodec")->ItemIndex(), 1) << "WMV2 preferred";
    EXPECT_EQ(Items(Combo("AsfAudioCodec")), (std::vector<std::string>{"Pro", "WMA"}));
    EXPECT_EQ(Combo("AsfAudioCodec")->ItemIndex(), 1) << "WMA 8 preferred";

    // The mode's list: only WMV 8 has quality-based formats; it stays chosen.
    ClickMode("AsfEncodingModeVGp", 2);
    EXPECT_EQ(Items(Combo("AsfVideoCodec")), std::vector<std::string>{"WMV 8"});
    EXPECT_EQ(Combo("AsfVideoCodec")->ItemIndex(), 0);
    EXPECT_EQ(rig.C<plat::TNotebook>("NoteAsfTypeV2")->ActivePage(), "VBR_Q");
    // The video part has no bit rate in this mode, so the total counts the sound alone and carries
    // the tilde.
    EXPECT_EQ(Total(), "32~ kbps (Q90 + 32kbps)");
    // Back to CBR with the screen codec chosen: it is kept (same subtype).
    ClickMode("AsfEncodingModeVGp", 1);
    Combo("AsfVideoCodec")->SetItemIndex(0);
    ClickMode("AsfEncodingModeVGp", 0);
    EXPECT_EQ(Combo("AsfVideoCodec")->Item(Combo("AsfVideoCodec")->ItemIndex()), "Screen 9");
    EXPECT_EQ(rig.C<plat::TNotebook>("NoteAsfTypeV")->ActivePage(), "Uncompress");
    ClickMode("AsfEncodingModeVGp", 1);
    ASSERT_TRUE(rig.Ok());
    // "Screen 9" is row 0 of the combo box but codec 1 of the runtime, because the codec before it
    // was skipped. The runtime's number is the one stored.
    EXPECT_EQ(AsfVideoCodecId, 1);
    EXPECT_TRUE(AsfScreenCodec);
}

TEST_F(AsfPages, FormatsByChannelsRateWindowAndQualityMark)
{
    struct Case {
        const char* what;
        uint32_t rate;
        uint16_t channels;
        int mode;
        std::vector<std::string> items;
        // The runtime's format number, with 5000 added when the format is quality-based. This
        // keeps the numbers of the two lists apart in one stored value.
        int32_t storedIndex;
        int32_t quality;
    };
    const std::vector<FixtureFormat> cbr = {{44100, 2, 128000}, {22050, 1, 32000}, {22050, 2, 48000}, {11025, 1, 16000}};
    // The first entry fits 44100 Hz stereo but is not marked, so it must be passed over; the
    // marked one at position 3 is the match.
    const std::vector<FixtureFormat> vbr = {{44100, 2, 0, 16000},                // not marked: not quality-based
                                            {44100, 1, 0, kVbrMark | 50},
                                            {48000, 2, 0, kVbrMark | 90},
                                            {44100, 2, 0, kVbrMark | 75}};
    UseCodecs({Wmv2()}, {{"WMA", WMMEDIASUBTYPE_WMAudioV8, cbr, vbr}});
    // An exact match of rate and channels comes first. In the second case nothing has 16000 Hz
    // mono, so the mono formats from 11025 to 22050 Hz are taken, and the stereo one at 22050 Hz
    // is not.
    const Case cases[] = {
        {"exact rate and channels", 22050, 2, 1, {"48 kbps, 22050 Hz, stereo"}, 2, 0},
        {"16 kHz mono searches 11025..22050", 16000, 1, 1, {"32 kbps, 22050 Hz, mono", "16 kbps, 11025 Hz, mono"}, 1, 0},
        {"quality-based at position 3 is 5003", 44100, 2, 2, {"0 kbps, 44100 Hz, stereo"}, 5003, 75},
        {"quality-based, wide window from 32 kHz", 32000, 2, 2,
         {"0 kbps, 48000 Hz, stereo", "0 kbps, 44100 Hz, stereo"}, 5002, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AsfEncodingModeV = 1;
        AsfEncodingModeA = c.mode;
        AsfAudioCodecId = 0;
        // No format has this number, so the first row is chosen and OK stores that one. In the
        // last case it is format 2 with quality 90: 5002.
        AsfAudioFormatIndex = -1;
        WritePcm(AsfWaveFormat, c.rate, c.channels, 16);
        OpenAudio();
        EXPECT_EQ(Items(Combo("AsfAudioFormat")), c.items);
        ASSERT_TRUE(rig.Ok());
        EXPECT_EQ(AsfAudioFormatIndex, c.storedIndex);
        EXPECT_EQ(AsfAudioFmtQuality, c.quality);
        rig.Close();
    }
}

TEST_F(AsfPages, ARuntimeErrorKeepsTheFormatsFoundBeforeIt)
{
    // The third format fits the input as well as the first. Its absence shows that the fill ends
    // at the error and does not skip over it.
    UseCodecs({Wmv2()},
              {{"WMA", WMMEDIASUBTYPE_WMAudioV8, {{22050, 2, 32000}, {22050, 2, 24000, 0, true}, {22050, 2, 20000}}, {}}});
    InstalledChoice();
    AsfAudioFormatIndex = 0;
    OpenAudio();
    EXPECT_EQ(Items(Combo("AsfAudioFormat")), std::vector<std::string>{"32 kbps, 22050 Hz, stereo"});
}

// ---- faults

TEST_F(AsfPages, AnEmptyFormatListKeepsTheStoredFormat)
{
    struct Case {
        const char* what;
        std::function<void(AsfPages&)> runtime;
        bool codecsEmpty;
    };
    const Case cases[] = {
        {"a runtime without a codec list", [](AsfPages& t) { t.runtime.make = [] { return nullptr; }; }, true},
        {"a codec without formats for any input",
         [](AsfPages& t) { t.UseCodecs({Wmv2()}, {{"WMA", WMMEDIASUBTYPE_WMAudioV8, {{8000, 1, 0, 0, false}}, {}}}); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes back the codec list of the case before, so that each case sets its own from the
        // same start.
        runtime.make = nullptr;
        Install(&runtime);
        c.runtime(*this);
        InstalledChoice();
        // The name and rate that belong to format 17 are stored by hand, so that OK can be seen to
        // leave the whole set alone.
        AsfAudioFormatName = "32 kbps, 22 kHz, stereo CBR";
        AsfAudioBps = 32000;
        AsfAudioFmtQuality = 0;
        OpenAudio();
        EXPECT_EQ(Combo("AsfAudioFormat")->ItemCount(), 0);
        EXPECT_EQ(Combo("AsfAudioFormat")->ItemIndex(), -1);
        EXPECT_TRUE(rig.C<plat::TControl>("NeedChgAsfAudio")->Visible());
        EXPECT_EQ(Combo("AsfAudioCodec")->ItemCount() == 0, c.codecsEmpty);
        // The missing sound format shows as x, and automatic video has no rate to add, so no
        // number is left.
        EXPECT_EQ(Total(), "~ kbps (Auto(5) + x)");
        // Choosing the codec again, the page's own retry, finds nothing either.
        rig.win->Asf().AsfAudioCodecChange(Combo("AsfAudioCodec"));
        EXPECT_EQ(Combo("AsfAudioFormat")->ItemCount(), 0);
        ASSERT_TRUE(rig.Ok());
        EXPECT_EQ(AsfAudioFormatIndex, 17);
        EXPECT_EQ(AsfAudioFormatName, "32 kbps, 22 kHz, stereo CBR");
        EXPECT_EQ(AsfAudioBps, 32000);
        EXPECT_EQ(AsfAudioCodecId, 0);
        // With no codecs at all the stored video codec 1 stays. With the one-codec list there is
        // no codec 1, so the fill's choice, 0, is stored.
        EXPECT_EQ(AsfVideoCodecId, c.codecsEmpty ? 1 : 0);
        rig.Close();
    }
}

TEST_F(AsfPages, AnInputTheCodecLacksIsAdaptedLiveAndCancelPutsItBack)
{
    struct Case {
        const char* what;
        GUID subtype;
        int mode;
        uint32_t rate;
        uint16_t channels;
    };
    const Case cases[] = {
        {"CBR WMA: 22050 Hz stereo", WMMEDIASUBTYPE_WMAudioV8, 1, 22050, 2},
        {"CBR WMA Professional: 44100 Hz stereo", kWmaPro, 1, 44100, 2},
        {"ACELP.net: 22050 Hz stereo from Vista on", FourCCGuid(0x000A), 1, 22050, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both rates are on offer for each subtype, so the rate that comes out is the page's
        // choice for that codec and not the only one possible.
        UseCodecs({Wmv2()}, {{"Sound", c.subtype, {{22050, 2, 32000}, {44100, 2, 64000}}, {}}});
        InstalledChoice();
        // This must follow InstalledChoice, which writes 22050 Hz stereo to the same block and
        // would leave nothing to adapt.
        WritePcm(AsfWaveFormat, 48000, 1, 16); // nothing fits
        OpenAudio();
        // Loading fills without retry: the list is empty.
        EXPECT_EQ(Combo("AsfAudioFormat")->ItemCount(), 0);
        // The codec's change handler is what adapts the input and fills again; loading leaves the
        // live block alone.
        rig.win->Asf().AsfAudioCodecChange(Combo("AsfAudioCodec"));
        EXPECT_EQ(AsfWave().nSamplesPerSec, c.rate);
        EXPECT_EQ(AsfWave().nChannels, c.channels);
        // Two channels of 16 bits make 4 bytes a block, so 22050 Hz gives 88200 bytes per second.
        // The derived fields must follow the new rate and channels.
        EXPECT_EQ(AsfWave().nBlockAlign, 4);
        EXPECT_EQ(AsfWave().nAvgBytesPerSec, c.rate * 4);
        EXPECT_EQ(Combo("AsfAudioFormat")->ItemCount(), 1);
        EXPECT_FALSE(rig.C<plat::TControl>("NeedChgAsfAudio")->Visible());
        rig.Close(); // Cancel
        // The handler had already written to the live block, so Cancel has to restore it and not
        // merely skip the save.
        EXPECT_EQ(AsfWave().nSamplesPerSec, 48000u);
        EXPECT_EQ(AsfWave().nChannels, 1);
        EXPECT_EQ(AsfAudioFormatIndex, 17) << "nothing stored";
    }
    // OK keeps the adapted input.
    UseCodecs({Wmv2()}, {{"WMA", WMMEDIASUBTYPE_WMAudioV8, {{22050, 2, 32000}}, {}}});
    WritePcm(AsfWaveFormat, 48000, 1, 16);
    OpenAudio();
    rig.win->Asf().AsfAudioCodecChange(Combo("AsfAudioCodec"));
    ASSERT_TRUE(rig.Ok());
    rig.Close();
    EXPECT_EQ(AsfWave().nSamplesPerSec, 22050u);
    EXPECT_EQ(AsfAudioFormatIndex, 0);
}

TEST_F(AsfPages, VariableRateWmaIsNotHereTheListSaysSo)
{
    // The installed WMA 8 has no quality-based formats.
    InstalledChoice();
    OpenAudio();
    ClickMode("AsfEncodingModeAGp", 2);
    EXPECT_EQ(Combo("AsfAudioCodec")->ItemCount(), 0);
    EXPECT_EQ(Combo("AsfAudioFormat")->ItemCount(), 0);
    EXPECT_TRUE(rig.C<plat::TControl>("NeedChgAsfAudio")->Visible());
    // The mode alone makes the page differ from its defaults, so Default stays usable with both
    // lists empty.
    EXPECT_TRUE(rig.win->DefaultBut->Enabled());
    ClickMode("AsfEncodingModeAGp", 1);
    EXPECT_EQ(Combo("AsfAudioCodec")->ItemCount(), 1);
    EXPECT_GT(Combo("AsfAudioFormat")->ItemCount(), 0);
    EXPECT_FALSE(rig.C<plat::TControl>("NeedChgAsfAudio")->Visible());
    rig.Close();
    EXPECT_EQ(AsfWave().nSamplesPerSec, 22050u) << "Cancel: the input as it was";
}

// ---- Differs and Default per sub-page

TEST_F(AsfPages, DiffersAndDefaultLookAtTheVisibleSubPageOnly)
{
    struct Case {
        const char* what;
        const char* main;
        const char* sub;
        std::function<void(AsfPages&)> change;
    };
    const Case cases[] = {
        {"video: codec WMV1", "TabVideo", "TabVideoAsf", [](AsfPages& t) { t.Combo("AsfVideoCodec")->SetItemIndex(0); }},
        {"video: VBR", "TabVideo", "TabVideoAsf", [](AsfPages& t) { t.ClickMode("AsfEncodingModeVGp", 2); }},
        {"video: bit rate below 500", "TabVideo", "TabVideoAsf", [](AsfPages& t) { t.Spin("AsfVideoBitrate")->SetValue(400); }},
        {"video: key interval", "TabVideo", "TabVideoAsf", [](AsfPages& t) { t.Spin("AsfVideoKeyInterval")->SetValue(9); }},
        {"video: no auto", "TabVideo", "TabVideoAsf",
         [](AsfPages& t) { t.rig.C<plat::TCheckBox>("ASFVideoAutoOptUseChk")->SetChecked(false); }},
        {"audio: PCM", "TabAudio", "TabAudioAsf", [](AsfPages& t) { t.ClickMode("AsfEncodingModeAGp", 0); }},
        {"audio: 44 kHz input", "TabAudio", "TabAudioAsf", [](AsfPages&) { WritePcm(AsfWaveFormat, 44100, 2, 16); }},
        {"marker: another name", "TabASF", "TabAsfMarker",
         [](AsfPages& t) { t.rig.C<plat::TEdit>("AsfMarkerScript")->SetText("Kill"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstalledChoice();
        // Together with InstalledChoice these are the default values, so that the one change of
        // the case is the only difference. Speed 50 or 20 is track position 5 or 2.
        AsfVideoBps = 2000000;
        AsfVideoAutoOpt = true;
        AsfVbrQuality = 90, AsfSmoothness = 80, AsfKeyInterval = 4, AsfUncFormat = 1;
        AsfCodecSpeed = ProcessorClass >= 1 ? 50 : 20;
        AsfMarkerName = "Marker";
        rig.Open(c.main, c.sub);
        EXPECT_FALSE(rig.win->VisibleDiffers()) << "the defaults";
        c.change(*this);
        EXPECT_TRUE(rig.win->VisibleDiffers());
        // The three sub-pages belong to one group, so the question is asked for each by name. A
        // change on one must not light the Default button on another.
        for (const char* other : {"TabVideoAsf", "TabAudioAsf", "TabAsfMarker"}) {
            if (std::string(other) != c.sub) {
                EXPECT_FALSE(opt::GroupDiffers(rig.win->Group(kGroupAsf), *rig.win, other)) << other;
            }
        }
        // Default acts on the visible sub-page; the button then goes grey because nothing differs
        // any more.
        rig.win->DefaultButClick(rig.win->DefaultBut);
        EXPECT_FALSE(rig.win->VisibleDiffers());
        EXPECT_FALSE(rig.win->DefaultBut->Enabled());
        rig.Close();
    }
}

TEST_F(AsfPages, DefaultKeepsABitRateOf500AndRaisesALowerOne)
{
    // 500 kbps is the lowest rate that counts as a user's own choice and stays. 499 goes to the
    // default of 2000. The stored value is in bit/s, hence the factor of 1000.
    for (const auto& [given, after] : {std::pair{499, 2000}, std::pair{500, 500}, std::pair{3000, 3000}}) {
        InstalledChoice();
        AsfVideoBps = given * 1000;
        OpenVideo();
        rig.win->DefaultButClick(rig.win->DefaultBut);
        EXPECT_EQ(Spin("AsfVideoBitrate")->Value(), after) << given;
        rig.Close();
    }
}

// ---- the automatic options

TEST_F(AsfPages, AutoOptionsGreyTheFieldsTheyReplace)
{
    InstalledChoice();
    AsfVideoAutoOpt = false;
    OpenVideo();
    auto* chk = rig.C<plat::TCheckBox>("ASFVideoAutoOptUseChk");
    auto* bitrate = rig.C<plat::TControl>("AsfVideoBitrate");
    auto* smooth = rig.C<plat::TControl>("AsfVideoSmoothness");
    auto* key = rig.C<plat::TControl>("AsfVideoKeyInterval");
    auto* set = rig.C<plat::TControl>("SetASFVideoAutoOptBut");
    EXPECT_TRUE(bitrate->Enabled());
    EXPECT_FALSE(set->Enabled());
    // Setting the box by code runs its handler at once, so the fields can be checked without
    // saving.
    chk->SetChecked(true);
    EXPECT_TRUE(set->Enabled());
    EXPECT_FALSE(bitrate->Enabled());
    EXPECT_FALSE(smooth->Enabled());
    EXPECT_FALSE(key->Enabled());
    EXPECT_EQ(bitrate->Color(), int32_t(0xFF00000Fu)) << "the button face";
    // Quality-based VBR sets them itself.
    ClickMode("AsfEncodingModeVGp", 2);
    EXPECT_TRUE(smooth->Enabled());
    EXPECT_TRUE(key->Enabled());
    // The bit rate stays grey here: this mode frees the other two fields only.
    EXPECT_FALSE(bitrate->Enabled());
    ClickMode("AsfEncodingModeVGp", 1);
    EXPECT_FALSE(smooth->Enabled());
}

TEST_F(AsfPages, TheSetButtonOpensTheAutomaticBitRateDialogForWmv)
{
    InstalledChoice();
    AsfVideoAutoOpt = true;
    AsfAutoBpsLevel = 5;
    OpenVideo();
    EXPECT_EQ(Total(), "32~ kbps (Auto(5) + 32kbps)");
    std::string caption;
    // The answer is queued before the click, because the dialog runs inside it. A failed ASSERT in
    // here leaves the lambda and not the whole case; the caption then stays empty and the checks
    // after the click fail too.
    rig.dialogs.QueueModal([&](plat::ModalWindow& window) {
        auto* w = dynamic_cast<TAutoBitrateOptWin*>(&window);
        ASSERT_NE(w, nullptr);
        caption = w->Caption();
        EXPECT_EQ(w->Format(), kAutoBpsAsf);
        w->BpsTypeGp->SetItemIndex(8);
        w->Ok->Click();
    });
    rig.C<plat::TButton>("SetASFVideoAutoOptBut")->Click();
    EXPECT_EQ(caption, "ASF Video Auto Options");
    // The level is stored by the dialog's own OK, while the option window is still open, and the
    // total is written again from it.
    EXPECT_EQ(AsfAutoBpsLevel, 8);
    EXPECT_EQ(Total(), "32~ kbps (Auto(8) + 32kbps)");
    // Shows that the click really opened a dialog and used the queued answer.
    EXPECT_TRUE(rig.dialogs.AllAnswersUsed());
}

TEST_F(AsfPages, TheMarkerButtonGoesToTheHotKeyPage)
{
    rig.Open("TabASF", "TabAsfMarker");
    // A group is loaded when its page is first needed; the hot keys are not loaded until the
    // button leads there.
    EXPECT_FALSE(rig.win->Loaded(kGroupHotKey));
    rig.C<plat::TButton>("AddMarkerHotkeyBut")->Click();
    EXPECT_EQ(rig.win->PageCtl->ActivePage()->Name(), "TabHotKey");
    EXPECT_TRUE(rig.win->Loaded(kGroupHotKey));
}

TEST_F(AsfPages, ThePresetsPageLoadsTheGroup)
{
    InstalledChoice();
    rig.Open("TabVideo", "TabVideoPresets");
    // The presets page is not one of the group's own pages, yet its opening fills the codec lists
    // from the installed runtime.
    EXPECT_TRUE(rig.win->Loaded(kGroupAsf));
    EXPECT_EQ(Combo("AsfVideoCodec")->ItemCount(), 2);
}

} // namespace

namespace {

TEST_F(AsfPages, TheWindowsEndEmptiesTheThreeLists)
{
    InstalledChoice();
    OpenAudio();
    rig.Show("TabVideo", "TabVideoAsf");
    // The lists must have something in them first, or the check for empty ones would prove
    // nothing.
    ASSERT_GT(Combo("AsfVideoCodec")->ItemCount(), 0);
    ASSERT_GT(Combo("AsfAudioFormat")->ItemCount(), 0);
    // The handler is called directly so that the controls still exist and their lists can be read
    // afterwards.
    rig.win->FormDestroy(rig.win);
    for (const char* list : {"AsfVideoCodec", "AsfAudioCodec", "AsfAudioFormat"})
        EXPECT_EQ(Combo(list)->ItemCount(), 0) << list;
}

} // namespace
