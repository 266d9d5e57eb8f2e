// The AVI video and sound pages of the options window over a scripted set
// of compressors: what Load shows and Save stores, Differs and Default of
// each sub-page, the codec displays, the codec buttons (choose, recommend,
// defaults, configure) and how failing compressors, unfit state blocks and
// Cancel are handled.
#include "OptionWinRig.h"

#include "capture/AudioFormatUtil.h"
#include "core/CompConfig.h"
#include "core/LanguageFile.h"
#include "media/AutoBitrateOptWin.h"
#include "media/AviSelectVideoCodecWin.h"
#include "media/CompressOptions.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vfw/CodecState.h"
#include "platform/vfw/FakeVideoCodecs.h"

#include <gtest/gtest.h>

#include <fstream>

#include <cstring>
#include <functional>

namespace {

using opttest::OptionWinRig;
using plat::FakeCodecScript;
using plat::MakeFourCC;

// Bits of dwFlags in the compress options: key frames, data rate and a valid record. They are
// combined with or, so kKeys | kValid is 4 + 8 = 12.
constexpr uint32_t kKeys = 4, kRate = 2, kValid = 8;

// Builds a state block that names its compressor and carries a bit rate. The other settings stay
// at their defaults, so the tests tell two states of one compressor apart by the bit rate alone.
// The handler must have four characters.
std::vector<uint8_t> Vcst(const char* handler, uint32_t bitrate)
{
    plat::CodecSettings s;
    s.bitrate = bitrate;
    return plat::EncodeCodecState(MakeFourCC(handler[0], handler[1], handler[2], handler[3]), s);
}

// Replaces the whole compress record as if it had been stored earlier. It is called before the
// window opens, since the codec displays are filled from the record on load.
void SetRecord(const char* handler, uint32_t quality, uint32_t keys, uint32_t flags, std::vector<uint8_t> state = {})
{
    // The old parameter block has to be freed before the record is reset, or its only pointer
    // would be lost with the reset.
    FreeCompressParms(AviCompressOptions.lpParms);
    AviCompressOptions = AVICOMPRESSOPTIONS{};
    AviCompressOptions.fccType = MakeFourCC("vids");
    AviCompressOptions.fccHandler = MakeFourCC(handler[0], handler[1], handler[2], handler[3]);
    AviCompressOptions.dwQuality = quality;
    AviCompressOptions.dwKeyFrameEvery = keys;
    AviCompressOptions.dwFlags = flags;
    // A data rate and an interleave are set in every record, so the tests can see that the page
    // clears both to 0.
    AviCompressOptions.dwBytesPerSecond = 5000;
    AviCompressOptions.dwInterleaveEvery = 3;
    // Without a state the record keeps the null block from the reset. With one, the bytes are
    // copied into a block of their own, so the caller's vector may go away.
    if (!state.empty()) {
        AllocCompressParms(AviCodecState, uint32_t(state.size()));
        std::memcpy(AviCodecState, state.data(), state.size());
        AviCodecStateSize = uint32_t(state.size());
    }
}

// Returns a copy, and an empty vector when there is no block. The tests can therefore compare
// states by value and keep the result after the record has changed.
std::vector<uint8_t> RecordState()
{
    return AviCodecState ? std::vector<uint8_t>(AviCodecState, AviCodecState + AviCodecStateSize)
                         : std::vector<uint8_t>{};
}

// Writes a PCM format and then changes only the format tag, the first two bytes of the block.
// Rate, channels and bits stay those of PCM, which is enough for code that tells the formats apart
// by the tag.
void SetMp3Format(uint8_t* block, uint32_t rate)
{
    SetPcmFormat(block, kWaveFormatBlockBytes, rate);
    const uint16_t tag = kWaveFormatMpegLayer3;
    std::memcpy(block, &tag, 2);
}

// Scripts three compressors and sets the AVI settings to their defaults, so a page opened right
// away shows no difference. The order of the scripts matters: tests reach XviD as
// codecs.scripts[0] and change or remove it there.
class AviPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeCodecScript x;
        // Scripted in capitals, while the records and the checks use xvid; the lookup must not
        // depend on the case.
        x.handler = MakeFourCC("XVID");
        x.name = "XviD";
        x.description = "XviD MPEG-4 Codec";
        x.flags = plat::VIDCF_QUALITY | plat::VIDCF_TEMPORAL;
        x.defaultQuality = 7500;
        x.defaultKeyRate = 300;
        x.hasConfigure = true;
        // The size of a block made by Vcst. One byte more or less no longer fits this compressor.
        x.stateSize = uint32_t(plat::kCodecStateSize);
        // The state reported after the settings window. Its bit rate of 900000 is used nowhere
        // else as a starting value in a record, so finding it there means that the configuration
        // was taken over.
        x.stateAfterConfigure = Vcst("xvid", 900000);
        codecs.Add(x);

        FakeCodecScript m;
        m.handler = MakeFourCC("MJPG");
        m.name = "MJPG";
        m.description = "Motion JPEG";
        // Offers quality but no key frames, so the key frame display shows a dash and the stored
        // interval is cut to 0.
        m.flags = plat::VIDCF_QUALITY;
        m.defaultQuality = 8500;
        m.compressBits = {24, 32};
        codecs.Add(m);

        FakeCodecScript gone;
        // Listed as a compressor, but opening it fails. It serves the cases where nothing can be
        // asked.
        gone.handler = MakeFourCC("GONE");
        gone.opens = false;
        codecs.Add(gone);

        SetPcmFormat(AviWaveFormat, kWaveFormatBlockBytes, 24000);
        SetPcmFormat(Mp3WaveFormat, kWaveFormatBlockBytes, 24000);
        UseMp3InAvi = true;
        Mp3EncModeAvi = 7;
        AviOpenDml = true;
        AviVideoAutoOpt = true;
        AviCodecSpeed = 3;
        // The default speed depends on this class: 1 gives speed 3, the value set above. Another
        // class could make the video page differ from its defaults on opening.
        ProcessorClass = 1;
    }
    // The class is a global and would otherwise reach tests outside this fixture.
    void TearDown() override { ProcessorClass = 0; }

    TOptionWin& OpenVideo() { return rig.Open("TabVideo", "TabVideoAvi"); }
    TOptionWin& OpenAudio() { return rig.Open("TabAudio", "TabAudioAvi"); }
    std::string Caption(const std::string& control) { return rig.C<plat::TControl>(control)->Caption(); }
    bool Enabled(const std::string& control) { return rig.C<plat::TControl>(control)->Enabled(); }
    size_t Messages() { return rig.dialogs.MessageBoxes().size(); }

    OptionWinRig rig;
    plat::FakeVideoCodecs codecs;
    // Declared after codecs because it takes its address. Members are destroyed in reverse order,
    // so the override ends before the compressors it points to are gone.
    plat::ScopedPlatform withCodecs{plat::Platform{.videoCodecs = &codecs}};
};

} // namespace

TEST_F(AviPages, LoadShowsAndSaveStoresTheStoredValues)
{
    struct Case {
        bool useMp3;
        uint16_t mode;
        int modeItem;
        uint16_t modeSaved;
        int32_t speed;
        int speedItem;
        bool openDml, autoOpt;
    };
    // Modes 7, 6 and 3 are items 0, 1 and 2. Others show item 0 and are saved as 7, unlike on the
    // MP3 page, where an unknown mode takes item 1. A speed outside 0 to 4, here 9 and -1, becomes
    // 3.
    const Case cases[] = {
        {true, 7, 0, 7, 0, 0, true, true},   {false, 6, 1, 6, 1, 1, false, true},
        {true, 3, 2, 3, 4, 4, true, false},  {false, 5, 0, 7, 2, 2, false, false},
        {true, 0, 0, 7, 9, 3, true, true},   {true, 7, 0, 7, -1, 3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " speed " << c.speed);
        UseMp3InAvi = c.useMp3;
        Mp3EncModeAvi = c.mode;
        AviCodecSpeed = c.speed;
        AviOpenDml = c.openDml;
        AviVideoAutoOpt = c.autoOpt;
        OpenAudio();
        EXPECT_EQ(rig.C<plat::TCheckBox>("UseMP3InAviChk")->Checked(), c.useMp3);
        EXPECT_EQ(rig.C<plat::TRadioGroup>("Mp3EncModeGpAVI")->ItemIndex(), c.modeItem);
        EXPECT_EQ(rig.C<plat::TRadioGroup>("AVIVCodecAutoSpeedGp")->ItemIndex(), c.speedItem);
        EXPECT_EQ(rig.C<plat::TCheckBox>("AviApplyOpenDMLChk")->Checked(), c.openDml);
        EXPECT_EQ(rig.C<plat::TCheckBox>("AVIVideoAutoOptUseChk")->Checked(), c.autoOpt);
        // The marker shows which of the two formats an AVI capture uses.
        EXPECT_EQ(Caption("MP3AudioApplyCap"), c.useMp3 ? "* AVI" : "");
        EXPECT_EQ(Caption("AviAudioApplyCap"), c.useMp3 ? "" : "* AVI");
        // With the window loaded, the settings are overwritten with the opposite or with 99. What
        // stands in them after OK can then only have come from the controls.
        UseMp3InAvi = !c.useMp3;
        Mp3EncModeAvi = 99;
        AviCodecSpeed = 99;
        AviOpenDml = !c.openDml;
        AviVideoAutoOpt = !c.autoOpt;
        ASSERT_TRUE(rig.Ok());
        EXPECT_EQ(UseMp3InAvi, c.useMp3);
        EXPECT_EQ(Mp3EncModeAvi, c.modeSaved);
        EXPECT_EQ(AviCodecSpeed, c.speedItem);
        EXPECT_EQ(AviOpenDml, c.openDml);
        EXPECT_EQ(AviVideoAutoOpt, c.autoOpt);
        rig.Close();
    }
}

TEST_F(AviPages, EachSubPageDiffersFromItsOwnDefaultsAndDefaultResetsThem)
{
    struct Case {
        const char* what;
        const char* sub;
        // Runs while the window is open. Some changes go through a control and others straight
        // into a live format, and the page must notice both kinds.
        std::function<void(OptionWinRig&)> change;
    };
    const Case cases[] = {
        {"MP3 off", "TabAudioAvi", [](OptionWinRig& r) { r.C<plat::TCheckBox>("UseMP3InAviChk")->SetChecked(false); }},
        {"AVI format 44100", "TabAudioAvi", [](OptionWinRig&) { SetPcmFormat(AviWaveFormat, kWaveFormatBlockBytes, 44100); }},
        {"MP3 format 48000", "TabAudioAvi", [](OptionWinRig&) { SetPcmFormat(Mp3WaveFormat, kWaveFormatBlockBytes, 48000); }},
        {"MP3 mode Quality", "TabAudioAvi", [](OptionWinRig& r) { r.C<plat::TRadioGroup>("Mp3EncModeGpAVI")->SetItemIndex(2); }},
        {"auto off", "TabVideoAvi", [](OptionWinRig& r) { r.C<plat::TCheckBox>("AVIVideoAutoOptUseChk")->SetChecked(false); }},
        {"speed Fastest", "TabVideoAvi", [](OptionWinRig& r) { r.C<plat::TRadioGroup>("AVIVCodecAutoSpeedGp")->SetItemIndex(1); }},
        {"OpenDML off", "TabVideoAvi", [](OptionWinRig& r) { r.C<plat::TCheckBox>("AviApplyOpenDMLChk")->SetChecked(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TOptionWin& w = std::string(c.sub) == "TabAudioAvi" ? OpenAudio() : OpenVideo();
        EXPECT_FALSE(w.Avi().AviPageChanged()) << "the defaults do not differ";
        // Left changed on purpose: the bit rate does not make the page differ, but Default on the
        // sound page has to bring it back to 64.
        Mp3Bitrate = 160;
        EXPECT_FALSE(w.Avi().AviPageChanged()) << "the MP3 bit rate is not compared";
        c.change(rig);
        EXPECT_TRUE(w.Avi().AviPageChanged());
        // The other sub-page does not see it.
        if (std::string(c.sub) == "TabAudioAvi")
            rig.Show("TabVideo", "TabVideoAvi");
        else
            rig.Show("TabAudio", "TabAudioAvi");
        EXPECT_FALSE(w.Avi().AviPageChanged());
        // Back to the sub-page that was changed, since Default resets only the page being shown.
        rig.Show(std::string(c.sub) == "TabAudioAvi" ? "TabAudio" : "TabVideo", c.sub);
        w.DefaultButClick(w.DefaultBut);
        EXPECT_FALSE(w.Avi().AviPageChanged());
        EXPECT_FALSE(w.DefaultBut->Enabled());
        if (std::string(c.sub) == "TabAudioAvi") {
            EXPECT_EQ(Mp3Bitrate, 64) << "Default resets the bit rate too";
        }
        rig.Close();
    }
    // Off the AVI pages nothing differs.
    rig.Open("TabVideo", "TabVideoCapture");
    // The sound page is changed first and then left. The comparison goes by the page shown, so the
    // unchecked MP3 box no longer counts on the capture page.
    rig.Show("TabAudio", "TabAudioAvi");
    rig.C<plat::TCheckBox>("UseMP3InAviChk")->SetChecked(false);
    rig.Show("TabVideo", "TabVideoCapture");
    EXPECT_FALSE(rig.win->Avi().AviPageChanged());
}

TEST_F(AviPages, TheDefaultSpeedFollowsTheProcessorClass)
{
    for (int cls : {0, 1, 2}) {
        SCOPED_TRACE(cls);
        ProcessorClass = cls;
        // 4 is not the default of any class, so the page differs in all three rounds before
        // Default is pressed.
        AviCodecSpeed = 4;
        TOptionWin& w = OpenVideo();
        EXPECT_TRUE(w.Avi().AviPageChanged());
        w.DefaultButClick(w.DefaultBut);
        // Class 0 gets speed 2; classes 1 and 2 both get 3.
        EXPECT_EQ(rig.C<plat::TRadioGroup>("AVIVCodecAutoSpeedGp")->ItemIndex(), cls >= 1 ? 3 : 2);
        rig.Close();
    }
}

TEST_F(AviPages, TheCodecDisplaysTrimTheRecordToWhatTheCompressorOffers)
{
    struct Case {
        const char* handler;
        const char* shortName;
        const char* quality;
        const char* keys;
        uint32_t storedQuality, storedKeys, storedFlags;
        const char* colors;
        int32_t mask;
        bool defaults, configure, recommend, automatic;
    };
    // The mask adds up from the depths: comparing the rows, 8 bits count 0x001, 16 bits 0x010, and
    // 24 and 32 bits together 0x300. XviD with 16, 24 and 32 bits thus has 0x310, and the
    // uncompressed format with 8 bits as well 0x311.
    const Case cases[] = {
        {"xvid", " XviD", "60", "30", 6000, 30, kKeys | kValid, "16, 24, 32-bit color", 0x310, true, true, false, true},
        {"mjpg", " MJPG", "60", "-", 6000, 0, kValid, "24, 32-bit color", 0x300, true, false, true, false},
        {"DIB ", " Full frames (Uncompressed)", "-", "-", 0, 0, kValid, "8, 16, 24, 32-bit color", 0x311, false, false,
         true, false},
        // A compressor that does not open: its values stay as chosen.
        {"GONE", " GONE", "60", "30", 6000, 30, kKeys | kValid, "None", 0, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        // Starts with all four low flags set, 15 in total, so the flags left over show what was
        // trimmed: 12 for xvid, 8 for mjpg. The quality is stored in hundredths of what is
        // displayed, 6000 being shown as 60.
        SetRecord(c.handler, 6000, 30, kKeys | kRate | kValid | 1);
        OpenVideo();
        EXPECT_EQ(Caption("CompressNameShort"), c.shortName);
        EXPECT_EQ(Caption("CompressQualityPan"), c.quality);
        EXPECT_EQ(Caption("CompressKeysPan"), c.keys);
        EXPECT_EQ(Caption("CompressDataRatePan"), "-") << "the data rate is never offered";
        EXPECT_EQ(Caption("SupportedColors"), c.colors);
        EXPECT_EQ(AviCodecColorMask, c.mask);
        EXPECT_EQ(AviCompressOptions.dwQuality, c.storedQuality);
        EXPECT_EQ(AviCompressOptions.dwKeyFrameEvery, c.storedKeys);
        EXPECT_EQ(AviCompressOptions.dwFlags, c.storedFlags);
        // SetRecord had put 5000 and 3 here. Both are cleared even for the compressor that does
        // not open, although its quality and key frames are kept.
        EXPECT_EQ(AviCompressOptions.dwBytesPerSecond, 0u);
        EXPECT_EQ(AviCompressOptions.dwInterleaveEvery, 0u);
        EXPECT_EQ(Enabled("CompDefaultSet"), c.defaults);
        EXPECT_EQ(Enabled("CompConfigureSet"), c.configure);
        EXPECT_EQ(Enabled("BtnAVIVideoCodecDefault"), c.recommend) << "disabled while an MPEG-4 codec is chosen";
        // The three automatic bit rate controls go together and are enabled for the MPEG-4
        // compressor alone, the opposite of the recommend button.
        EXPECT_EQ(Enabled("AVIVideoAutoOptUseChk"), c.automatic);
        EXPECT_EQ(Enabled("AVIVCodecAutoSpeedGp"), c.automatic);
        EXPECT_EQ(Enabled("SetAVIVideoAutoOptBut"), c.automatic);
        rig.Close();
    }
}

TEST_F(AviPages, TheCodecDialogsChoiceIsKeptAsTheUserSetIt)
{
    SetRecord("mjpg", 8500, 0, kValid);
    OpenVideo();
    rig.dialogs.QueueModal([](plat::ModalWindow& window) {
        auto* d = dynamic_cast<TAviSelectVideoCodecWin*>(&window);
        ASSERT_NE(d, nullptr);
        // The dialog's list must begin with XviD, because the functions below select by position.
        ASSERT_EQ(d->Item(0)->handler, MakeFourCC("xvid"));
        d->CodecList->SetItemIndex(0);
        d->CodecListClick(d->CodecList);
        // Quality and key frames are set after the codec was clicked, so they are the last values
        // entered. The bar runs in percent: 55 is stored as 5500.
        d->QualityBar->SetPosition(55);
        d->KeyframeChk->SetChecked(true);
        d->KeyframeValue->SetCaption("30");
        d->OkBtn->Click();
    });
    rig.C<plat::TButton>("CompOptSet")->Click();
    EXPECT_EQ(AviCompressOptions.fccHandler, MakeFourCC("xvid"));
    EXPECT_EQ(AviCompressOptions.dwQuality, 5500u) << "not the codec's default 7500";
    EXPECT_EQ(AviCompressOptions.dwKeyFrameEvery, 30u) << "not the codec's default 300";
    EXPECT_EQ(Caption("CompressQualityPan"), "55");
    EXPECT_EQ(Caption("CompressKeysPan"), "30");
    EXPECT_TRUE(Enabled("SetAVIVideoAutoOptBut"));

    // Cancel leaves the record alone.
    rig.dialogs.QueueModal([](plat::ModalWindow& window) {
        auto* d = dynamic_cast<TAviSelectVideoCodecWin*>(&window);
        // The selection is moved to the other codec before Cancel, so an unchanged record proves
        // that the dialog does not write while the user is choosing.
        d->CodecList->SetItemIndex(1);
        d->CodecListClick(d->CodecList);
        d->CancelBtn->Click();
    });
    rig.C<plat::TButton>("CompOptSet")->Click();
    EXPECT_EQ(AviCompressOptions.fccHandler, MakeFourCC("xvid"));
    EXPECT_EQ(AviCompressOptions.dwQuality, 5500u);

    // The choice outlives a Cancel of the window; the live sound format does not.
    const std::vector<uint8_t> before(AviWaveFormat, AviWaveFormat + kWaveFormatBlockBytes);
    rig.Show("TabAudio", "TabAudioAvi");
    // Written straight into the live format while the window is open, so that closing it has
    // something to undo.
    SetMp3Format(AviWaveFormat, 44100);
    rig.Close();
    EXPECT_EQ(AviCompressOptions.fccHandler, MakeFourCC("xvid"));
    EXPECT_EQ(AviCompressOptions.dwQuality, 5500u);
    EXPECT_EQ(std::vector<uint8_t>(AviWaveFormat, AviWaveFormat + kWaveFormatBlockBytes), before);
}

TEST_F(AviPages, RecommendAndDefaultsGiveTheCompressorsOwnValues)
{
    // The quality of 6000 matches no scripted default, so 7500 after the click must come from
    // XviD.
    SetRecord("mjpg", 6000, 0, kValid);
    OpenVideo();
    rig.C<plat::TButton>("BtnAVIVideoCodecDefault")->Click();
    // XviD is the only MPEG-4 compressor here; it starts from its defaults.
    EXPECT_EQ(AviCompressOptions.fccHandler, MakeFourCC("xvid"));
    EXPECT_EQ(AviCompressOptions.dwQuality, 7500u);
    EXPECT_EQ(AviCompressOptions.dwKeyFrameEvery, 300u);
    EXPECT_EQ(AviCompressOptions.dwFlags, kKeys | kValid);
    EXPECT_FALSE(Enabled("BtnAVIVideoCodecDefault"));
    rig.Close();

    // Defaults of the chosen codec: its answers, the state dropped.
    SetRecord("xvid", 3000, 12, kValid | kRate, Vcst("xvid", 500000));
    // The record starts without the key frame flag but with a data rate and a state. Default has
    // to set the first and drop the other two. The state is also put into the store, so that
    // forgetting it there can be checked.
    OpenVideo();
    (void)rig.win->CompConfig()->StoreState(MakeFourCC("xvid"), AviCodecStateSize, AviCodecState);
    rig.C<plat::TButton>("CompDefaultSet")->Click();
    EXPECT_EQ(AviCompressOptions.dwQuality, 7500u);
    EXPECT_EQ(AviCompressOptions.dwKeyFrameEvery, 300u);
    EXPECT_EQ(AviCompressOptions.dwFlags, kKeys | kValid);
    // Size and pointer must be cleared together; a size without a block would make later readers
    // run into a null pointer.
    EXPECT_EQ(AviCodecStateSize, 0u);
    EXPECT_EQ(AviCodecState, nullptr);
    for (const TCompConfig::Entry& e : rig.win->CompConfig()->Entries())
        EXPECT_NE(e.FourCC, MakeFourCC("xvid")) << "its remembered state is forgotten";
    rig.Close();

    // A compressor that answers nothing keeps its values.
    codecs.scripts[0].defaultQuality = -1;
    // With -1 for both values the scripted compressor gives no default, so the 3000 and 12 of the
    // record are the only values left to use.
    codecs.scripts[0].defaultKeyRate = -1;
    SetRecord("xvid", 3000, 12, kKeys | kValid);
    OpenVideo();
    rig.C<plat::TButton>("CompDefaultSet")->Click();
    EXPECT_EQ(AviCompressOptions.dwQuality, 3000u);
    EXPECT_EQ(AviCompressOptions.dwKeyFrameEvery, 12u);
    rig.Close();

    // With no MPEG-4 compressor installed the recommendation changes nothing.
    codecs.scripts.erase(codecs.scripts.begin());
    // XviD was the first script and has just been removed. What is left is Motion JPEG and the
    // compressor that does not open, and neither can be recommended.
    SetRecord("mjpg", 6000, 0, kValid);
    OpenVideo();
    rig.C<plat::TButton>("BtnAVIVideoCodecDefault")->Click();
    EXPECT_EQ(AviCompressOptions.fccHandler, MakeFourCC("mjpg"));
    EXPECT_EQ(AviCompressOptions.dwQuality, 6000u);
}

TEST_F(AviPages, ConfigureKeepsThePreviousStateWhenTheCompressorFails)
{
    struct Case {
        const char* what;
        // Changes the XviD script before the window opens. The two flags below say whether a
        // message box is expected and whether the 900000 state replaces the 600000 one.
        std::function<void(FakeCodecScript&)> script;
        bool message;
        bool changed;
    };
    // An unsupported result counts as the user's cancel and stays silent, while an error result or
    // a missing state is reported. In these three cases the record keeps its old state.
    const Case cases[] = {
        {"configured", [](FakeCodecScript&) {}, false, true},
        {"cancelled", [](FakeCodecScript& s) { s.configureResult = plat::ICERR_UNSUPPORTED; }, false, false},
        {"settings window fails", [](FakeCodecScript& s) { s.configureResult = plat::ICERR_ERROR; }, true, false},
        {"reports no state", [](FakeCodecScript& s) { s.stateSize = 0; s.stateAfterConfigure.clear(); }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Copied so that each case starts from the same compressor; the script is put back at the
        // end of the round.
        FakeCodecScript saved = codecs.scripts[0];
        c.script(codecs.scripts[0]);
        SetRecord("xvid", 7500, 300, kKeys | kValid, Vcst("xvid", 600000));
        OpenVideo();
        // Emptied after the window has loaded, so a state found in the store later was put there
        // by this click.
        rig.win->CompConfig()->Clear();
        const size_t messagesBefore = Messages();
        if (c.message)
            rig.dialogs.QueueButton(1);
        rig.C<plat::TButton>("CompConfigureSet")->Click();
        EXPECT_EQ(Messages() > messagesBefore, c.message);
        EXPECT_EQ(RecordState(), c.changed ? Vcst("xvid", 900000) : Vcst("xvid", 600000));
        bool stored = false;
        for (const TCompConfig::Entry& e : rig.win->CompConfig()->Entries())
            stored = stored || (e.FourCC == MakeFourCC("xvid") && e.Data == Vcst("xvid", 900000));
        EXPECT_EQ(stored, c.changed) << "a configured state is remembered for the compressor";
        // The compressor must be closed again on every path, also when its settings window failed
        // or it reported no state.
        EXPECT_EQ(codecs.openInstances, 0);
        rig.Close();
        codecs.scripts[0] = saved;
    }

    // A compressor that does not open says so; the record stays.
    SetRecord("GONE", 6000, 30, kKeys | kValid);
    OpenVideo();
    const size_t before = Messages();
    // One answer for each of the two calls below, which report the failure separately.
    rig.dialogs.QueueButton(1);
    rig.dialogs.QueueButton(1);
    // Called directly, because the configure and defaults buttons are disabled for a compressor
    // that does not open.
    rig.win->Avi().ConfigureAviCodec();
    rig.win->Avi().ApplyAviCodecDefaults();
    EXPECT_EQ(Messages(), before + 2);
    EXPECT_TRUE(rig.dialogs.AllAnswersUsed());
    EXPECT_EQ(AviCompressOptions.dwQuality, 6000u);
    EXPECT_EQ(AviCompressOptions.dwKeyFrameEvery, 30u);
}

TEST_F(AviPages, AStateBlockThatDoesNotFitIsNeverHandedToTheCompressor)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> state;
    };
    // The first two blocks miss the expected size by a single byte each way. The third has the
    // right size but names another compressor, so a check of the size alone would let it through.
    std::vector<uint8_t> longer = Vcst("xvid", 600000);
    longer.push_back(0);
    std::vector<uint8_t> shorter = Vcst("xvid", 600000);
    shorter.pop_back();
    const Case cases[] = {{"too long", longer}, {"too short", shorter}, {"another compressor's", Vcst("divx", 600000)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log of calls is emptied per round, so a setstate found below belongs to this state
        // block.
        codecs.calls.clear();
        SetRecord("xvid", 7500, 300, kKeys | kValid, c.state);
        OpenVideo();
        rig.C<plat::TButton>("CompConfigureSet")->Click();
        EXPECT_TRUE(codecs.CallsOf("setstate").empty());
        // Dropping the block does not stop the configuration: the window still opens, and its
        // result takes the place of the unfit block.
        EXPECT_EQ(RecordState(), Vcst("xvid", 900000)) << "the compressor's own state after its window";
        rig.Close();
    }
    // A fitting one is.
    codecs.calls.clear();
    SetRecord("xvid", 7500, 300, kKeys | kValid, Vcst("xvid", 600000));
    OpenVideo();
    rig.C<plat::TButton>("CompConfigureSet")->Click();
    // The counterpart to the cases above: handed over once, with the bytes unchanged.
    ASSERT_EQ(codecs.CallsOf("setstate").size(), 1u);
    EXPECT_EQ(codecs.CallsOf("setstate")[0].data, Vcst("xvid", 600000));
}

TEST_F(AviPages, ARememberedStateIsRecalledOnlyWhenItFitsTheCompressor)
{
    // A compressor without defaults keeps its state: the store's block of
    // the same size comes back when it is chosen.
    codecs.scripts[0].flags = 0;
    codecs.scripts[0].defaultQuality = codecs.scripts[0].defaultKeyRate = -1;
    // Each pair is the state in the store and the state expected in the record. The second one has
    // the right size but carries the divx code, so it is not used and the record keeps its own
    // state with bit rate 1.
    for (const auto& [remembered, expected] :
         {std::pair{Vcst("xvid", 700000), Vcst("xvid", 700000)}, std::pair{Vcst("divx", 700000), Vcst("xvid", 1)}}) {
        SetRecord("xvid", 0, 0, kValid, Vcst("xvid", 1));
        OpenVideo();
        TCompConfig& store = *rig.win->CompConfig();
        (void)store.StoreState(MakeFourCC("xvid"), uint32_t(remembered.size()), remembered.data());
        // The record is written again after opening, so it holds the state with bit rate 1 at the
        // moment the change is announced, whatever loading did to it.
        SetRecord("xvid", 0, 0, kValid, Vcst("xvid", 1));
        // The record already names xvid, and the argument is a different code, so the page treats
        // this as a switch to xvid and looks in the store for its state.
        rig.win->Avi().AviCodecChanged(MakeFourCC("mjpg"));
        EXPECT_EQ(RecordState(), expected);
        rig.Close();
    }
}

TEST_F(AviPages, UncheckingMp3TurnsAnMp3FormatIntoPcmUntilCancel)
{
    SetMp3Format(AviWaveFormat, 44100);
    const std::vector<uint8_t> mp3(AviWaveFormat, AviWaveFormat + kWaveFormatBlockBytes);
    OpenAudio();
    // The two colours are the system window colour for the format in use and the button face
    // colour for the other one. They change places when MP3 is unchecked.
    EXPECT_EQ(rig.C<plat::TEdit>("MP3AudioSetInfo")->Color(), static_cast<int32_t>(0xFF000005u));
    // The MP3 block cannot serve as a PCM format, so it is replaced by 24000 Hz stereo at 16 bits
    // instead of keeping its 44100 Hz. Align is 2 * 2 = 4 and the byte rate 24000 * 4 = 96000.
    rig.C<plat::TCheckBox>("UseMP3InAviChk")->SetChecked(false);
    const plat::riff::WaveFormatEx f = plat::riff::ReadWaveFormat(AviWaveFormat, kWaveFormatBlockBytes);
    EXPECT_EQ(f.wFormatTag, kWaveFormatPcm);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nSamplesPerSec, 24000u);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.nBlockAlign, 4);
    EXPECT_EQ(f.nAvgBytesPerSec, 96000u);
    EXPECT_EQ(rig.C<plat::TEdit>("AviAudioSetInfo")->Color(), static_cast<int32_t>(0xFF000005u));
    EXPECT_EQ(rig.C<plat::TEdit>("MP3AudioSetInfo")->Color(), static_cast<int32_t>(0xFF00000Fu));
    EXPECT_EQ(Caption("AviAudioApplyCap"), "* AVI");
    EXPECT_TRUE(rig.win->DefaultBut->Enabled());
    rig.Close();
    // Compares the whole block, tag included: closing without OK undoes the conversion to PCM too.
    EXPECT_EQ(std::vector<uint8_t>(AviWaveFormat, AviWaveFormat + kWaveFormatBlockBytes), mp3);

    // A PCM format stays as it is.
    SetPcmFormat(AviWaveFormat, kWaveFormatBlockBytes, 44100);
    OpenAudio();
    rig.C<plat::TCheckBox>("UseMP3InAviChk")->SetChecked(false);
    // The conversion looks at the format tag. With PCM already there the 44100 Hz must not be
    // replaced by 24000.
    EXPECT_EQ(plat::riff::ReadWaveFormat(AviWaveFormat, kWaveFormatBlockBytes).nSamplesPerSec, 44100u);
}

TEST_F(AviPages, ThePresetsPageLoadsTheAviGroup)
{
    SetRecord("xvid", 6000, 30, kKeys | kValid);
    // The presets page is not an AVI page itself, but opening it must fill the AVI controls as
    // well. The quality of 60 shows that the record was really read and the group not merely
    // marked as loaded.
    rig.Open("TabVideo", "TabVideoPresets");
    EXPECT_TRUE(rig.win->Loaded(kGroupAvi));
    EXPECT_EQ(Caption("CompressQualityPan"), "60");
}

TEST_F(AviPages, TheBitRateButtonOpensTheAutomaticBitRateDialogForAvi)
{
    SetRecord("xvid", 6000, 30, kKeys | kValid);
    OpenVideo();
    int format = -1;
    rig.dialogs.QueueModal([&](plat::ModalWindow& window) {
        auto* d = dynamic_cast<TAutoBitrateOptWin*>(&window);
        ASSERT_NE(d, nullptr);
        // Copied out while the dialog is open, because the window must not be used after the click
        // has returned.
        format = d->Format();
        d->Cancel->Click();
    });
    rig.C<plat::TButton>("SetAVIVideoAutoOptBut")->Click();
    EXPECT_EQ(format, kAutoBpsAvi);
    // The button follows the box at once, and the changed box makes the page differ from its
    // defaults.
    rig.C<plat::TCheckBox>("AVIVideoAutoOptUseChk")->SetChecked(false);
    EXPECT_FALSE(Enabled("SetAVIVideoAutoOptBut"));
    EXPECT_TRUE(rig.win->DefaultBut->Enabled());
}

// A compressor chosen again gets the state it was configured with back,
// whether it comes from the codec dialog or from the default-codec button;
// the new compressor's defaults step does not forget it.
TEST_F(AviPages, AChosenAgainCompressorGetsItsRememberedStateBack)
{
    const std::vector<uint8_t> configured = Vcst("xvid", 900000);
    // The two ways share the same checks. The functions are only stored here and run later in the
    // loop, when the window they click in is open.
    const struct {
        const char* how;
        std::function<void()> chooseXvid;
    } ways[] = {
        {"codec dialog, OK on XviD",
         [this] {
             rig.dialogs.QueueModal([](plat::ModalWindow& window) {
                 auto* d = dynamic_cast<TAviSelectVideoCodecWin*>(&window);
                 ASSERT_NE(d, nullptr);
                 d->CodecList->SetItemIndex(0);
                 d->CodecListClick(d->CodecList);
                 d->OkBtn->Click();
             });
             rig.C<plat::TButton>("CompOptSet")->Click();
         }},
        {"recommended codec", [this] { rig.C<plat::TButton>("BtnAVIVideoCodecDefault")->Click(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        // XviD configured earlier, then Motion JPEG chosen; the store holds XviD's state.
        SetRecord("mjpg", 8500, 0, kValid);
        OpenVideo();
        TCompConfig& store = *rig.win->CompConfig();
        // Checked at once, so a state that was never remembered is not mistaken for one that was
        // not recalled.
        ASSERT_EQ(store.StoreState(MakeFourCC("xvid"), uint32_t(configured.size()), configured.data()),
                  TCompConfig::StoreResult::Done);
        way.chooseXvid();
        EXPECT_EQ(AviCompressOptions.fccHandler, MakeFourCC("xvid"));
        EXPECT_EQ(RecordState(), configured);
        // Being recalled does not use the entry up; another switch away and back would find it
        // again.
        ASSERT_NE(store.Remembered(MakeFourCC("xvid")), nullptr) << "still remembered";
        EXPECT_EQ(store.Remembered(MakeFourCC("xvid"))->Data, configured);
        EXPECT_EQ(Messages(), 0u);
        rig.Close();
    }
}

// The store refuses a state its load would drop: the page says so, and the
// state still goes with the record. What a later choice of the compressor
// gets is told as it will be: an older state kept for it, or its own settings.
TEST_F(AviPages, AStateTooLargeToRememberIsSaidWithWhatALaterChoiceGets)
{
    // The shipped texts: the two messages differ only there.
    std::ofstream(rig.home.file("app/Language/English.ini")) << opttest::EnglishTexts();
    LanguageFile = rig.home.file("app/Language/English.ini");
    LoadLanguageFile();
    const std::vector<uint8_t> older(16, 3);
    for (const bool olderKept : {false, true}) {
        SCOPED_TRACE(olderKept ? "an older state kept" : "none kept");
        // One byte more than the store accepts for an entry, the smallest size that has to be
        // refused. The block filled below has the same length, so the compressor itself treats it
        // as fitting.
        codecs.scripts[0].stateSize = TCompConfig::kMaxLoadedEntryBytes + 1;
        codecs.scripts[0].stateAfterConfigure.assign(TCompConfig::kMaxLoadedEntryBytes + 1, 7);
        SetRecord("xvid", 7500, 300, kValid | kKeys);
        OpenVideo();
        TCompConfig& store = *rig.win->CompConfig();
        // Storing an empty state leaves no entry for the compressor, so both rounds begin alike
        // and only the second adds the older state.
        ASSERT_EQ(store.StoreState(MakeFourCC("xvid"), 0, nullptr), TCompConfig::StoreResult::Done);
        if (olderKept) {
            ASSERT_EQ(store.StoreState(MakeFourCC("xvid"), uint32_t(older.size()), older.data()),
                      TCompConfig::StoreResult::Done);
        }
        // Drops the calls recorded so far, so the single message expected below is the one from
        // this click.
        rig.dialogs.ClearCalls();
        rig.dialogs.QueueButton(plat::IDOK);
        rig.C<plat::TButton>("CompConfigureSet")->Click();
        // Refused by the store, but still taken into the record: the configured state applies to
        // the current choice.
        EXPECT_EQ(AviCodecStateSize, TCompConfig::kMaxLoadedEntryBytes + 1);
        const TCompConfig::Entry* kept = store.Remembered(MakeFourCC("xvid"));
        if (olderKept) {
            ASSERT_NE(kept, nullptr);
            // The refused state must neither overwrite nor remove the older entry, because the
            // message promises that this one is kept.
            EXPECT_EQ(kept->Data, older);
        } else {
            EXPECT_EQ(kept, nullptr);
        }
        ASSERT_EQ(Messages(), 1u);
        const std::string said = rig.dialogs.MessageBoxes()[0].text;
        const std::string expected = LangStr("CodecDialog", olderKept ? "StateNotRememberedOlderKept" : "StateNotRemembered");
        // The other message must be absent as well; a box that showed both texts would pass the
        // first check.
        const std::string wrong = LangStr("CodecDialog", olderKept ? "StateNotRemembered" : "StateNotRememberedOlderKept");
        EXPECT_NE(said.find(expected), std::string::npos) << said;
        EXPECT_EQ(said.find(wrong), std::string::npos) << said;
        rig.Close();
    }
}
