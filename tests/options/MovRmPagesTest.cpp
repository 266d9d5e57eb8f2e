// The MOV and RM pages of the options window: each step over stored values,
// the conversions, the enabling chains, the live sound values and Cancel,
// the codec lists of what really encodes and an empty list.
#include "OptionWinRig.h"

#include "capture/AudioFormatUtil.h"
#include "media/AutoBitrateOptWin.h"
#include "media/QtEncoderClass.h"
#include "options/pages/MovRmPages.h"
#include "platform/vcl/ExtControls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using opttest::OptionWinRig;
using plat::qt::Fcc;

// System colours in the VCL form, where the top byte 0xFF marks an index into the system palette.
// They go through an unsigned literal because, as signed 32-bit values, they are negative.
constexpr int32_t kBtnFace = static_cast<int32_t>(0xFF00000Fu);
constexpr int32_t kWindow = static_cast<int32_t>(0xFF000005u);

// Writes a PCM format into a raw settings block, which must be at least kWaveFormatBlockBytes
// long. The two dependent fields are worked out here: 22050 Hz, 2 channels and 16 bits give a
// block of 4 bytes and 88200 bytes a second.
void SetPcm(uint8_t* block, uint32_t rate, uint16_t channels, uint16_t bits)
{
    plat::riff::WaveFormatEx f{};
    f.wFormatTag = plat::riff::kWaveFormatPcm;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = uint16_t(channels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    plat::riff::WriteWaveFormat(block, f, kWaveFormatBlockBytes);
}

// Returns a copy as the block stands now, so a check made after Default or Cancel has to read it
// again.
plat::riff::WaveFormatEx Format(const uint8_t* block) { return plat::riff::ReadWaveFormat(block, kWaveFormatBlockBytes); }

std::string Selected(plat::TComboBox* com)
{
    const int i = com->ItemIndex();
    return i >= 0 ? com->Item(i) : std::string("<none>");
}

// Keeps the order of the list, which some tests compare as well as its contents.
std::vector<std::string> Items(plat::TComboBox* com)
{
    std::vector<std::string> out;
    for (int i = 0; i < com->ItemCount(); ++i)
        out.push_back(com->Item(i));
    return out;
}

// One case: stored values, what the page shows, what the user does, what OK stores.
struct PageCase {
    // Shown in the trace when a check of this case fails.
    const char* name;
    // Must be set, since RunCases calls it without a test for null. It runs before the page opens,
    // so that loading sees its values.
    std::function<void()> store;
    // May be null when the case has nothing to check on the freshly loaded page.
    std::function<void(OptionWinRig&)> shown;
    // May be null; the case then checks what a plain load and save make of the stored values.
    std::function<void(OptionWinRig&)> act;
    // Must be set. It runs after OK and reads the settings, not the controls.
    std::function<void()> stored;
};

// Takes each case through the same steps: store, open, check what is shown, act, OK, check what is
// stored. It returns void because the fatal assertions inside need that; when one fails, the cases
// after it are not run.
void RunCases(const std::vector<PageCase>& cases, const char* sub)
{
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so that no window or control state is carried over from the one
        // before.
        OptionWinRig rig;
        // Fixed before `store` runs, because the default encoding speed depends on it: class 1
        // gives 60 for MOV and 50 for RM.
        ProcessorClass = 1;
        c.store();
        // Both the outer tab and the settings group are read from the sub-page's name, so
        // "TabAudioRm" opens under TabAudio and belongs to kGroupRm. A new sub-page must follow
        // the same naming to be used here.
        rig.Open(std::string(sub).find("Video") != std::string::npos ? "TabVideo" : "TabAudio", sub);
        ASSERT_TRUE(rig.win->Loaded(std::string(sub).find("Mov") != std::string::npos ? kGroupMov : kGroupRm));
        if (c.shown)
            c.shown(rig);
        if (c.act)
            c.act(rig);
        ASSERT_TRUE(rig.Ok());
        c.stored();
    }
}

} // namespace

TEST(MovPages, VideoLoadAndSaveConvert)
{
    // The page works in kbit/s and the store in bit/s: 1500000 is shown as 1500, while a typed 40
    // would be 40000 and is raised to 50000. Speed moves in tens, so 80 is position 8; 150 would
    // be position 15, which the track lacks, and it is replaced by 60.
    RunCases(
        {
            {"bit rate in kbit/s on the page; below the least stored as 50000",
             [] { MovAvgBps = 1500000, MovVideoAutoOpt = false; },
             [](OptionWinRig& r) { EXPECT_EQ(r.C<plat::TSpinEdit>("MovAvgBitrate")->Value(), 1500); },
             [](OptionWinRig& r) { r.C<plat::TSpinEdit>("MovAvgBitrate")->SetValue(40); },
             [] { EXPECT_EQ(MovAvgBps, 50000); }},
            {"a codec no longer installed loads as the default",
             [] { MovVideoCodecType = int32_t(Fcc("SVQ3")), MovVideoCodecName = "Sorenson Video 3"; },
             [](OptionWinRig& r) { EXPECT_EQ(Selected(r.C<plat::TComboBox>("MovVideoCodec")), "H.264"); }, nullptr,
             [] {
                 // The user touched nothing, yet OK replaces the stored codec, because it writes
                 // what the page selected when it loaded. Code and name change together.
                 EXPECT_EQ(uint32_t(MovVideoCodecType), Fcc("avc1"));
                 EXPECT_EQ(MovVideoCodecName, "H.264");
             }},
            {"a chosen codec is stored by code and name",
             [] {},
             nullptr,
             [](OptionWinRig& r) {
                 auto* com = r.C<plat::TComboBox>("MovVideoCodec");
                 // Found by name, because the position depends on which encoders this machine has.
                 com->SetItemIndex(com->IndexOf("PNG"));
             },
             [] {
                 // The code is four characters long, so "png " ends with a space.
                 EXPECT_EQ(uint32_t(MovVideoCodecType), Fcc("png "));
                 EXPECT_EQ(MovVideoCodecName, "PNG");
             }},
            {"speed in tens", [] { MovCodecSpeed = 80; },
             [](OptionWinRig& r) { EXPECT_EQ(r.C<plat::TTrackBar>("MovVCodecAutoSpeedTrack")->Position(), 8); },
             nullptr, [] { EXPECT_EQ(MovCodecSpeed, 80); }},
            {"a speed off the track falls back to the processor's default", [] { MovCodecSpeed = 150; },
             [](OptionWinRig& r) { EXPECT_EQ(r.C<plat::TTrackBar>("MovVCodecAutoSpeedTrack")->Position(), 6); },
             nullptr, [] { EXPECT_EQ(MovCodecSpeed, 60); }},
            {"key interval and the automatic bit rate", [] { MovKeyInterval = 12, MovVideoAutoOpt = true; },
             [](OptionWinRig& r) { EXPECT_EQ(r.C<plat::TSpinEdit>("MovVideoKeyInterval")->Value(), 12); },
             [](OptionWinRig& r) { r.C<plat::TCheckBox>("MovVideoAutoOptUseChk")->SetChecked(false); },
             [] {
                 // The interval is stored although nobody edited it: OK writes the whole page, not
                 // just the box that was changed.
                 EXPECT_EQ(MovKeyInterval, 12);
                 EXPECT_FALSE(MovVideoAutoOpt);
             }},
        },
        "TabVideoMov");
}

TEST(MovPages, AudioLoadAndSaveConvert)
{
    // Builds a case from a stored mode, the radio item it must show and the value saved again. The
    // items stand for 7, 6 and 3 in that order. A stored 5 has no item of its own, so it shows
    // item 0 and is saved as 7. The captures are by value, since the functions run after this
    // lambda has returned.
    const auto mode = [](int32_t stored, int item, int32_t saved) {
        return PageCase{"MP3 mode",
                        [=] { MovAudioCodecType = int32_t(kQtMp3Codec), Mp3EncModeMov = uint16_t(stored); },
                        [=](OptionWinRig& r) { EXPECT_EQ(r.C<plat::TRadioGroup>("Mp3EncModeGpMOV")->ItemIndex(), item); },
                        nullptr, [=] { EXPECT_EQ(Mp3EncModeMov, saved) << stored; }};
    };
    RunCases(
        {
            mode(5, 0, 7), mode(3, 2, 3), mode(6, 1, 6), mode(7, 0, 7),
            {"MP3 shows its own bit rate", [] { MovAudioCodecType = int32_t(kQtMp3Codec), Mp3Bitrate = 128; },
             [](OptionWinRig& r) {
                 EXPECT_EQ(Selected(r.C<plat::TComboBox>("MovAudioCodec")), "MPEG Layer 3");
                 // For MP3 the rate comes from Mp3Bitrate and not from an estimate: 128 is shown
                 // as 128.0 kbps and saved as 128000.
                 EXPECT_EQ(r.C<plat::TPanel>("MovAudioBitrate")->Caption(), "128.0 kbps");
             },
             nullptr,
             [] {
                 EXPECT_EQ(MovAudioBps, 128000);
                 EXPECT_EQ(MovAudioCodecName, "MPEG Layer 3");
             }},
            {"another codec shows the encoder's estimate for the MOV format",
             [] {
                 MovAudioCodecType = int32_t(Fcc("ulaw"));
                 // The estimate is worked out from this format: 22050 × 2 × 16 is 705600 bit/s,
                 // and uLaw halves it to 352800.
                 SetPcm(MovWaveFormat, 22050, 2, 16);
             },
             [](OptionWinRig& r) {
                 EXPECT_EQ(Selected(r.C<plat::TComboBox>("MovAudioCodec")), "uLaw 2:1");
                 EXPECT_EQ(r.C<plat::TPanel>("MovAudioBitrate")->Caption(), "352.8 kbps");
             },
             nullptr,
             [] {
                 EXPECT_EQ(uint32_t(MovAudioCodecType), Fcc("ulaw"));
                 EXPECT_EQ(MovAudioBps, 352800);
             }},
            {"choosing a codec takes its code and estimate at once",
             [] { SetPcm(MovWaveFormat, 22050, 2, 16); },
             nullptr,
             [](OptionWinRig& r) {
                 // The index is set and then the change handler is called, the two things a user's
                 // choice brings about.
                 auto* com = r.C<plat::TComboBox>("MovAudioCodec");
                 com->SetItemIndex(com->IndexOf("IMA 4:1"));
                 r.win->Mov().MovAudioCodecChange(com);
                 // The window holds the chosen code at once; the setting itself follows on OK.
                 EXPECT_EQ(r.win->MovAudioCodecCode, Fcc("ima4"));
                 // A little more than a quarter of 705600, which would be 176.4. IMA4 packs 64
                 // samples, 128 bytes of 16-bit sound, into 34 bytes, so the rate is 705600 × 34 /
                 // 128 = 187425.
                 EXPECT_EQ(r.C<plat::TPanel>("MovAudioBitrate")->Caption(), "187.4 kbps");
             },
             [] { EXPECT_EQ(uint32_t(MovAudioCodecType), Fcc("ima4")); }},
        },
        "TabAudioMov");
}

TEST(MovPages, CodecListsHoldOnlyWhatEncodesHere)
{
    OptionWinRig rig;
    rig.Open("TabVideo", "TabVideoMov");
    // Asks the platform layer for its own list, so the test holds on machines with different
    // encoders.
    const std::vector<uint32_t> real = plat::qt::InstalledVideoCodecs();
    const MovRmPageState& state = *rig.win->MovRm;
    ASSERT_FALSE(state.video.empty());
    // The page's records and the combo box must stay in step, one item for each record, because an
    // index in one is used for the other.
    EXPECT_EQ(int(state.video.size()), rig.C<plat::TComboBox>("MovVideoCodec")->ItemCount());
    for (const QtCodecRecord& r : state.video)
        EXPECT_NE(std::find(real.begin(), real.end(), r.code), real.end()) << r.name;
    const std::vector<std::string> video = Items(rig.C<plat::TComboBox>("MovVideoCodec"));
    EXPECT_NE(std::find(video.begin(), video.end(), "H.264"), video.end());
    EXPECT_EQ(std::find(video.begin(), video.end(), "Sorenson Video 3"), video.end()) << "no encoder for it here";
    const std::vector<std::string> audio = Items(rig.C<plat::TComboBox>("MovAudioCodec"));
    EXPECT_EQ(std::find(audio.begin(), audio.end(), "MACE 3:1"), audio.end()) << "no encoder for it here";
    // MP3 has its own code and stands at the end of the audio list.
    EXPECT_EQ(audio.back(), "MPEG Layer 3");
}

TEST(MovPages, CodecsTheEncoderListsButCannotWriteAreLeftOut)
{
    // What the layer's list holds when its own query is not there: every name.
    OptionWinRig rig;
    // Opens on a page outside the MOV group first. The lists are filled when the MOV page loads,
    // so the two queries have to be replaced before that page is shown.
    rig.Open("TabVideo", "TabVideoCapture");
    rig.win->MovRm->installedVideo = [] { return std::vector<uint32_t>{Fcc("png "), Fcc("avc1")}; };
    rig.win->MovRm->availableAudio = [] { return std::vector<uint32_t>{Fcc("ulaw"), kQtMp3Codec}; };
    rig.Show("TabVideo", "TabVideoMov");
    // The queries name PNG before H.264, but the page shows H.264 first: they decide which codecs
    // appear, not in which order.
    EXPECT_EQ(Items(rig.C<plat::TComboBox>("MovVideoCodec")), (std::vector<std::string>{"H.264", "PNG"}));
    EXPECT_EQ(Items(rig.C<plat::TComboBox>("MovAudioCodec")), (std::vector<std::string>{"uLaw 2:1", "MPEG Layer 3"}));
}

TEST(MovPages, EmptyCodecListsKeepTheStoredCodecs)
{
    OptionWinRig rig;
    // Codecs that are not the defaults, so that a silent change to the default would be caught at
    // the end.
    MovVideoCodecType = int32_t(Fcc("mjpa"));
    MovVideoCodecName = "Motion JPEG A";
    MovAudioCodecType = int32_t(Fcc("ima4"));
    MovAudioCodecName = "IMA 4:1";
    // As above, the MOV page must not be loaded until the empty queries are in place.
    rig.Open("TabVideo", "TabVideoCapture");
    rig.win->MovRm->installedVideo = [] { return std::vector<uint32_t>{}; };
    rig.win->MovRm->availableAudio = [] { return std::vector<uint32_t>{}; };
    rig.Show("TabVideo", "TabVideoMov");
    ASSERT_TRUE(rig.win->Loaded(kGroupMov));
    EXPECT_EQ(rig.C<plat::TComboBox>("MovVideoCodec")->ItemCount(), 0);
    EXPECT_EQ(rig.C<plat::TComboBox>("MovVideoCodec")->ItemIndex(), -1);
    // Default has no codec to select here. It must cope with an index of -1 and leave the stored
    // codec alone, on the video page and then on the audio page.
    rig.win->DefaultButClick(rig.win->DefaultBut);
    rig.Show("TabAudio", "TabAudioMov");
    EXPECT_EQ(rig.C<plat::TComboBox>("MovAudioCodec")->ItemIndex(), -1);
    rig.win->DefaultButClick(rig.win->DefaultBut);
    // Fills the list again while it is empty, to show that a refill does not lose the stored codec
    // either.
    rig.win->Mov().FillMovVideoCodecs();
    ASSERT_TRUE(rig.Ok());
    // With nothing selected, OK has no record to take a code or name from, so the stored ones stay
    // as they were.
    EXPECT_EQ(uint32_t(MovVideoCodecType), Fcc("mjpa"));
    EXPECT_EQ(MovVideoCodecName, "Motion JPEG A");
    EXPECT_EQ(uint32_t(MovAudioCodecType), Fcc("ima4"));
}

TEST(MovPages, DefaultOnEachSubPageThenNothingDiffers)
{
    OptionWinRig rig;
    ProcessorClass = 1;
    // Most of these settings are off their defaults, so that Default has real work on both
    // sub-pages. The two sound formats differ from each other too, which tells a reset of one from
    // a reset of both.
    MovVideoCodecType = int32_t(Fcc("png "));
    MovKeyInterval = 9;
    MovVideoAutoOpt = false;
    MovCodecSpeed = 20;
    MovAudioCodecType = int32_t(Fcc("ulaw"));
    SetPcm(MovWaveFormat, 44100, 1, 8);
    SetPcm(Mp3WaveFormat, 44100, 2, 16);
    Mp3Bitrate = 192;
    rig.Open("TabVideo", "TabVideoMov");
    // Enabled straight after loading, because the stored values already differ from the defaults.
    EXPECT_TRUE(rig.win->DefaultBut->Enabled());
    rig.win->DefaultButClick(rig.win->DefaultBut);
    EXPECT_FALSE(rig.win->VisibleDiffers());
    EXPECT_EQ(Selected(rig.C<plat::TComboBox>("MovVideoCodec")), "H.264");
    EXPECT_EQ(rig.C<plat::TTrackBar>("MovVCodecAutoSpeedTrack")->Position(), 6);
    EXPECT_TRUE(rig.C<plat::TCheckBox>("MovVideoAutoOptUseChk")->Checked());
    EXPECT_TRUE(rig.C<plat::TButton>("SetMovVideoAutoOptBut")->Enabled()) << "its click handler ran";

    // Default on the video sub-page left the sound settings alone, so the audio sub-page still
    // differs here.
    rig.Show("TabAudio", "TabAudioMov");
    EXPECT_TRUE(rig.win->DefaultBut->Enabled());
    rig.win->DefaultButClick(rig.win->DefaultBut);
    EXPECT_FALSE(rig.win->VisibleDiffers());
    EXPECT_EQ(Selected(rig.C<plat::TComboBox>("MovAudioCodec")), "MPEG Layer 3");
    EXPECT_EQ(rig.win->MovAudioCodecCode, kQtMp3Codec);
    // Read from the settings before any OK: Default on this page writes the two formats and the
    // MP3 rate straight away.
    EXPECT_EQ(Format(MovWaveFormat).nSamplesPerSec, 24000u);
    EXPECT_EQ(Format(Mp3WaveFormat).nSamplesPerSec, 24000u);
    EXPECT_EQ(Mp3Bitrate, 64);
    EXPECT_EQ(rig.C<plat::TPanel>("MovAudioBitrate")->Caption(), "64.0 kbps");

    // The formats are live values: Cancel brings them back.
    rig.Close();
    // These are the values from before the window opened, not the defaults that were written in
    // between. What Cancel restores must therefore have been put aside earlier.
    EXPECT_EQ(Format(MovWaveFormat).nSamplesPerSec, 44100u);
    EXPECT_EQ(Format(Mp3WaveFormat).nSamplesPerSec, 44100u);
    EXPECT_EQ(Mp3Bitrate, 192);
}

TEST(MovPages, AutomaticBitRateGreysTheRateAndKeyInterval)
{
    OptionWinRig rig;
    ProcessorClass = 1;
    MovCodecSpeed = 60; // the rest of the page at its defaults
    rig.Open("TabVideo", "TabVideoMov");
    // Runs through both states, so the enabling is checked as well as the greying.
    for (bool automatic : {false, true}) {
        SCOPED_TRACE(automatic);
        rig.C<plat::TCheckBox>("MovVideoAutoOptUseChk")->SetChecked(automatic);
        // The sender is null, so the handler must read the check box itself and not its argument.
        rig.win->Mov().MovVideoAutoOptUseChkClick(nullptr);
        EXPECT_EQ(rig.C<plat::TButton>("SetMovVideoAutoOptBut")->Enabled(), automatic);
        for (const char* name : {"MovAvgBitrate", "MovVideoKeyInterval"}) {
            EXPECT_EQ(rig.C<plat::TSpinEdit>(name)->Enabled(), !automatic) << name;
            // The background changes along with the enabled state, so a greyed field also looks
            // like part of the form.
            EXPECT_EQ(rig.C<plat::TSpinEdit>(name)->Color(), automatic ? kBtnFace : kWindow) << name;
        }
        // With the rest at its defaults, the check box decides alone: automatic is the default, so
        // clearing it is what enables the button.
        EXPECT_EQ(rig.win->DefaultBut->Enabled(), !automatic);
    }
}

TEST(MovRmPages, AutomaticBitRateButtonsOpenTheDialogForTheirFormat)
{
    const struct {
        const char* sub;
        const char* button;
        int format;
        // Points at the global for that format, so one loop can check that the dialog changes the
        // right one.
        int32_t* level;
    } cases[] = {
        {"TabVideoMov", "SetMovVideoAutoOptBut", kAutoBpsMov, &MovAutoBpsLevel},
        {"TabVideoRm", "SetRMVideoAutoOptBut", kAutoBpsRm, &RmAutoBpsLevel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sub);
        OptionWinRig rig;
        *c.level = 5;
        rig.Open("TabVideo", c.sub);
        // -1 is no format, so the check fails if the dialog never opened.
        int seen = -1;
        // Queued before the click, because the click does not return until the modal dialog has
        // ended; this function plays the user inside it. A failed assertion leaves just this
        // function.
        rig.dialogs.QueueModal([&](plat::ModalWindow&) {
            ASSERT_NE(AutoBitrateOptWin, nullptr);
            seen = AutoBitrateOptWin->Format();
            AutoBitrateOptWin->BpsTypeGp->SetItemIndex(7);
            AutoBitrateOptWin->Ok->Click();
        });
        rig.C<plat::TButton>(c.button)->Click();
        EXPECT_EQ(seen, c.format);
        // The level went from 5 to 7 without OK in the options window: the dialog's own Ok stores
        // it.
        EXPECT_EQ(*c.level, 7);
        EXPECT_EQ(AutoBitrateOptWin, nullptr) << "freed after use";
    }
}

TEST(RmPages, VideoLoadAndSaveConvert)
{
    // Builds a case from the two rates as typed, in kbit/s, and as stored, in bit/s. Automatic bit
    // rate is turned off and the encoding type is 1, the combination in which both edits are shown
    // and enabled.
    const auto rates = [](int avg, int max, int32_t avgStored, int32_t maxStored) {
        return PageCase{"the bit-rate pair", [] { RmVideoAutoOpt = false, RmEncodingTypeV = 1; }, nullptr,
                        [=](OptionWinRig& r) {
                            // The average goes first, because changing it can push the maximum up.
                            // The maximum set afterwards then stands as typed, even when it is
                            // below the average, and that is left for saving to mend: 3000 and
                            // 2000 are stored as 3000000 and 6000000.
                            r.C<plat::TSpinEdit>("RmVideoAvgBps")->SetValue(avg);
                            r.C<plat::TSpinEdit>("RmVideoMaxBps")->SetValue(max);
                        },
                        [=] {
                            EXPECT_EQ(RmAvgBps, avgStored) << avg << "/" << max;
                            EXPECT_EQ(RmMaxBps, maxStored) << avg << "/" << max;
                        }};
    };
    RunCases(
        {
            rates(3000, 2000, 3000000, 6000000), // a maximum below the average becomes twice it
            rates(40, 60, 50000, 100000),        // the least the edits and the store take
            rates(1500, 2000, 1500000, 2000000),
            {"a codec id the list does not hold loads as the one codec written here",
             [] { RmVideoCodecId = 7, RmVideoCodecName = "Real Video 10"; },
             [](OptionWinRig& r) {
                 // The list holds a single codec, so an unknown id can load as nothing else.
                 EXPECT_EQ(Items(r.C<plat::TComboBox>("RmVideoCodec")), std::vector<std::string>{"RealVideo 2"});
                 EXPECT_EQ(r.C<plat::TComboBox>("RmVideoCodec")->ItemIndex(), 0);
             },
             nullptr,
             [] {
                 // OK replaces the unknown id and its name with those of the listed codec,
                 // although nothing was changed on the page.
                 EXPECT_EQ(RmVideoCodecId, 1);
                 EXPECT_EQ(RmVideoCodecName, "RealVideo 2");
             }},
            {"the rest of the page",
             [] {
                 RmEncodingTypeV = 2, RmVbrQuality = 55, RmKeyInterval = 3, RmVideoEncodingMode = 3,
                 RmCodecSpeed = 90;
             },
             [](OptionWinRig& r) {
                 // Values within range must come through unchanged. The speed is in tens here too,
                 // so 90 is position 9.
                 EXPECT_EQ(r.C<plat::TRadioGroup>("RmEncodingTypeVGp")->ItemIndex(), 2);
                 EXPECT_EQ(r.C<plat::TSpinEdit>("RmVBRQualityV")->Value(), 55);
                 EXPECT_EQ(r.C<plat::TTrackBar>("RMVCodecAutoSpeedTrack")->Position(), 9);
             },
             nullptr,
             [] {
                 EXPECT_EQ(RmEncodingTypeV, 2);
                 EXPECT_EQ(RmVbrQuality, 55);
                 EXPECT_EQ(RmKeyInterval, 3);
                 EXPECT_EQ(RmVideoEncodingMode, 3);
                 EXPECT_EQ(RmCodecSpeed, 90);
             }},
            {"values the groups do not have fall back", [] { RmEncodingTypeV = 9, RmVideoEncodingMode = -4, RmCodecSpeed = 400; },
             nullptr, nullptr,
             [] {
                 // Each bad value falls back by itself: 9 and -4 go to the first item of their
                 // groups, and a speed of 400 goes to 50, the default for class 1.
                 EXPECT_EQ(RmEncodingTypeV, 0);
                 EXPECT_EQ(RmVideoEncodingMode, 0);
                 EXPECT_EQ(RmCodecSpeed, 50);
             }},
        },
        "TabVideoRm");
}

TEST(RmPages, TypingTheAverageKeepsTheMaximumAboveIt)
{
    const struct {
        // The maximum moves only when the average passes it: with 3000 over 2000 it becomes 3500,
        // while an equal average leaves it alone. This differs from saving, where a maximum that
        // is too low becomes twice the average.
        int max, avg, expected;
    } cases[] = {{2000, 3000, 3500}, {2000, 1500, 2000}, {2000, 2000, 2000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.avg);
        OptionWinRig rig;
        rig.Open("TabVideo", "TabVideoRm");
        // The maximum has to be in place before the average, since it is the change of the average
        // that is tested.
        rig.C<plat::TSpinEdit>("RmVideoMaxBps")->SetValue(c.max);
        rig.C<plat::TSpinEdit>("RmVideoAvgBps")->SetValue(c.avg);
        EXPECT_EQ(rig.C<plat::TSpinEdit>("RmVideoMaxBps")->Value(), c.expected);
    }
}

TEST(RmPages, EncodingTypeAndAutomaticBitRateShowTheirControls)
{
    // `maximum` is about being visible, `keyInterval` and `average` about being enabled. The
    // maximum shows for type 1 alone. The average is enabled when automatic is off, and the key
    // interval also for type 2 with automatic on. So for type 1 with automatic the maximum is
    // visible but greyed.
    const struct {
        int type;
        bool automatic;
        const char* notebook;
        bool maximum, keyInterval, average;
    } cases[] = {
        {0, true, "CBR", false, false, false}, {1, true, "CBR", true, false, false},
        {2, true, "VBR_Q", false, true, false}, {0, false, "CBR", false, true, true},
        {1, false, "CBR", true, true, true},
    };
    // One window serves all rows, so each row also checks that what the row before showed or
    // enabled is undone.
    OptionWinRig rig;
    rig.Open("TabVideo", "TabVideoRm");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.automatic ? " auto" : ""));
        rig.C<plat::TCheckBox>("RMVideoAutoOptUseChk")->SetChecked(c.automatic);
        rig.win->Rm().RMVideoAutoOptUseChkClick(nullptr);
        rig.C<plat::TRadioGroup>("RmEncodingTypeVGp")->SetItemIndex(c.type); // a click
        // Run again after the type is set, because whether the key interval is enabled depends on
        // the type as well as on the box.
        rig.win->Rm().RMVideoAutoOptUseChkClick(nullptr);
        EXPECT_EQ(rig.C<plat::TNotebook>("NoteRmTypeV")->ActivePage(), c.notebook);
        for (const char* name : {"RmVideoMaxBps", "RmVideoMaxBpsCap", "RmVideoMaxBpsCap1"})
            EXPECT_EQ(rig.C<plat::TControl>(name)->Visible(), c.maximum) << name;
        EXPECT_EQ(rig.C<plat::TSpinEdit>("RmVideoKeyInterval")->Enabled(), c.keyInterval);
        EXPECT_EQ(rig.C<plat::TSpinEdit>("RmVideoAvgBps")->Enabled(), c.average);
        // The maximum's edit follows the average in being enabled; whether it is seen at all is
        // the separate question checked above.
        EXPECT_EQ(rig.C<plat::TSpinEdit>("RmVideoMaxBps")->Enabled(), c.average);
        EXPECT_EQ(rig.C<plat::TButton>("SetRMVideoAutoOptBut")->Enabled(), c.automatic);
    }
}

TEST(RmPages, AudioChoicesCorrectTheFormatAtOnceAndCancelPutsItBack)
{
    const struct {
        int content, level;
        uint16_t channels;
        int32_t bps;
        const char* shown;
    } cases[] = {
        // The page shows what the file carries: AC-3 at a rate it codes.
        {1, 1, 1, 32000, "AC-3 64.0 kbps, 44100 Hz"}, // voice: mono at once
        {0, 2, 2, 32000, "AC-3 128.0 kbps, 44100 Hz"}, // music: stereo
        {0, 0, 2, 16000, "AC-3 128.0 kbps, 44100 Hz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.content) + "/" + std::to_string(c.level));
        OptionWinRig rig;
        // The sound format is the one Default would set, so that just the two choices below decide
        // whether the Default button is enabled.
        SetPcm(RmWaveFormat, 22050, 2, 16);
        RmAudioBps = 20000;
        rig.Open("TabAudio", "TabAudioRm");
        // The caption tells what goes into the file, not the stored rate: 22050 Hz is written as
        // 44100 Hz, and the stored 20000 bit/s does not appear in it.
        EXPECT_EQ(rig.C<plat::TPanel>("RmAudioBitrate")->Caption(), "AC-3 128.0 kbps, 44100 Hz");
        rig.C<plat::TRadioGroup>("RmAudioBitrateTypeGp")->SetItemIndex(c.level);
        rig.C<plat::TRadioGroup>("RmAudioEncodingModeGp")->SetItemIndex(c.content);
        // One call after both groups are set, so the format is corrected from the two choices
        // together.
        rig.win->Rm().RmAudioBitrateTypeGpClick(nullptr);
        // Voice makes the format mono and music keeps it stereo, in the settings themselves and
        // before OK.
        EXPECT_EQ(Format(RmWaveFormat).nChannels, c.channels);
        // The stored rate follows the level and content, while the AC-3 rate in the caption is 64
        // for mono and 128 for stereo in these rows. The two numbers are not meant to match.
        EXPECT_EQ(RmAudioBps, c.bps);
        EXPECT_EQ(rig.C<plat::TPanel>("RmAudioBitrate")->Caption(), c.shown);
        // Music at level 1 is the default, so a change of either choice is enough to enable the
        // button.
        EXPECT_EQ(rig.win->DefaultBut->Enabled(), c.content != 0 || c.level != 1);
        rig.Close(); // Cancel
        EXPECT_EQ(Format(RmWaveFormat).nChannels, 2);
        EXPECT_EQ(RmAudioBps, 20000);
    }
}

TEST(RmPages, AudioSaveNamesTheContentAndDefaultResetsTheFormat)
{
    // Content 0 checks a plain save of music. Content 1 goes through Default and then saves voice.
    for (int content : {0, 1}) {
        OptionWinRig rig;
        // All three parts of the format are off the default, so the checks after Default see each
        // of them change.
        SetPcm(RmWaveFormat, 44100, 1, 8);
        RmAudioBitrateType = 0;
        RmAudioEncodingMode = content;
        rig.Open("TabAudio", "TabAudioRm");
        EXPECT_TRUE(rig.win->DefaultBut->Enabled());
        if (content == 0) {
            ASSERT_TRUE(rig.Ok());
            EXPECT_EQ(RmAudioCodecName, "Real Audio (Music)");
            EXPECT_EQ(RmAudioBitrateType, 0);
            // OK has already ended this window, so the steps below, which need it open, are
            // skipped.
            continue;
        }
        rig.win->DefaultButClick(rig.win->DefaultBut);
        EXPECT_FALSE(rig.win->VisibleDiffers());
        EXPECT_EQ(rig.C<plat::TRadioGroup>("RmAudioEncodingModeGp")->ItemIndex(), 0);
        EXPECT_EQ(rig.C<plat::TRadioGroup>("RmAudioBitrateTypeGp")->ItemIndex(), 1);
        const plat::riff::WaveFormatEx f = Format(RmWaveFormat);
        EXPECT_EQ(f.nSamplesPerSec, 22050u);
        EXPECT_EQ(f.nChannels, 2);
        EXPECT_EQ(f.wBitsPerSample, 16);
        EXPECT_EQ(RmAudioBps, 20000) << "stereo music at 22050 Hz, medium";
        // Voice is chosen again after Default had gone back to music, so the name saved below must
        // come from the group as it stands at OK.
        rig.C<plat::TRadioGroup>("RmAudioEncodingModeGp")->SetItemIndex(1);
        ASSERT_TRUE(rig.Ok());
        EXPECT_EQ(RmAudioCodecName, "Real Audio (Voice)");
        EXPECT_EQ(RmAudioEncodingMode, 1);
    }
}

TEST(RmPages, VideoDefaultThenNothingDiffers)
{
    // Default picks the speed by processor class: 20 for class 0 and 50 for class 1, which are
    // positions 2 and 5 on the track.
    for (int cls : {0, 1}) {
        SCOPED_TRACE(cls);
        OptionWinRig rig;
        ProcessorClass = cls;
        // Type 2 puts the notebook on its VBR_Q page when the page loads, so finding CBR after
        // Default proves that the notebook was switched back.
        RmEncodingTypeV = 2, RmVbrQuality = 40, RmKeyInterval = 11, RmVideoEncodingMode = 2, RmVideoAutoOpt = false;
        // Off the default of both classes, so the track has to move in either round.
        RmCodecSpeed = 100;
        rig.Open("TabVideo", "TabVideoRm");
        EXPECT_TRUE(rig.win->DefaultBut->Enabled());
        rig.win->DefaultButClick(rig.win->DefaultBut);
        EXPECT_FALSE(rig.win->VisibleDiffers());
        EXPECT_EQ(rig.C<plat::TTrackBar>("RMVCodecAutoSpeedTrack")->Position(), cls ? 5 : 2);
        EXPECT_EQ(rig.C<plat::TNotebook>("NoteRmTypeV")->ActivePage(), "CBR") << "the type's click ran";
        EXPECT_TRUE(rig.C<plat::TButton>("SetRMVideoAutoOptBut")->Enabled()) << "the check's click ran";
    }
}
