// The audio pages offscreen: the PCM corrections per output type, the MP3
// mode conversions, the device list against stored ids, the page's load,
// save, differs and default, the format choosers with their dialog, and
// what Cancel puts back.
#include "options/pages/AudioPages.h"

#include "OptionWinRig.h"
#include "audio/AudioSource4VWin.h"
#include "capture/AudioFormatUtil.h"
#include "media/ML3FormatListWin.h"
#include "media/QtEncoderClass.h"
#include "platform/acm/WaveFormat.h"
#include "platform/mp3/Mp3Library.h"
#include "platform/vcl/Application.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace {

using namespace opt::audio;
using opttest::OptionWinRig;
using plat::riff::WaveFormatEx;

WaveFormatEx Pcm(uint32_t rate, uint16_t channels, uint16_t bits) { return plat::MakePcmFormat(rate, channels, bits); }

// Reads 18 bytes, the size of the wave format structure with its trailing extra-size field. That
// is also the length the tests write with WriteWaveFormat, so a block goes out and comes back
// whole.
WaveFormatEx Stored(const uint8_t* block) { return plat::riff::ReadWaveFormat(block, 18); }

// One row of the correction table: the chosen format first, then what CorrectPcmChoice must leave
// in it. There is no wanted rate, because the test expects the chosen rate to come through
// unchanged.
struct PcmCase {
    int kind;
    uint32_t rate;
    uint16_t channels, bits;
    uint16_t wantChannels, wantBits;
    uint16_t wantAlign;
    uint32_t wantBytes;
};

TEST(AudioRules, PcmChoiceIsCorrectedForTheWriter)
{
    // The last two columns follow from the corrected format, not from the chosen one: align is
    // channels times bytes per sample, and bytes per second is rate times align. 11025 Hz mono at
    // 16 bits becomes stereo, so align is 2 * 2 = 4 and the byte rate 11025 * 4 = 44100.
    const PcmCase cases[] = {
        {kPcmWmv, 11025, 1, 16, 2, 16, 4, 44100},  // mono -> stereo
        {kPcmWmv, 16000, 1, 16, 2, 16, 4, 64000},  // mono -> stereo
        {kPcmWmv, 8000, 2, 16, 2, 8, 2, 16000},    // 16 -> 8 bits
        {kPcmWmv, 32000, 2, 16, 2, 8, 2, 64000},   // 16 -> 8 bits
        {kPcmWmv, 22050, 1, 16, 1, 16, 2, 44100},  // taken as it is
        {kPcmWmv, 44100, 2, 16, 2, 16, 4, 176400}, // taken as it is
        {kPcmMov, 44100, 2, 24, 2, 16, 4, 176400}, // 24 -> 16 bits
        {kPcmMov, 48000, 1, 32, 1, 16, 2, 96000},  // 32 -> 16 bits
        {kPcmMov, 22050, 2, 8, 2, 8, 2, 44100},    // 8 bits stay
    };
    for (const PcmCase& c : cases) {
        WaveFormatEx f = Pcm(c.rate, c.channels, c.bits);
        // 1 and 7 cannot come out of any of these formats, so the row passes only if the
        // correction derives both fields again. For 44100 Hz stereo cut to 16 bits they must end
        // as 4 and 176400.
        if (c.bits == 24 || c.bits == 32) { // a wrong block from the chooser is recomputed too
            f.nBlockAlign = 1;
            f.nAvgBytesPerSec = 7;
        }
        CorrectPcmChoice(c.kind, f);
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " " << c.rate << " Hz " << c.channels << "ch "
                                        << c.bits << " bits");
        EXPECT_EQ(f.nChannels, c.wantChannels);
        EXPECT_EQ(f.wBitsPerSample, c.wantBits);
        EXPECT_EQ(f.nBlockAlign, c.wantAlign);
        EXPECT_EQ(f.nAvgBytesPerSec, c.wantBytes);
        EXPECT_EQ(f.nSamplesPerSec, c.rate);
    }
    // RM takes what was chosen, even an odd block.
    WaveFormatEx rm = Pcm(8000, 2, 16);
    // Pcm() gives align 4 for this format, so 3 survives only if nothing is recomputed. 8000 Hz
    // stereo is also a choice the WMV rule cuts to 8 bits; the 16 bits below show that the rule is
    // not applied to RM.
    rm.nBlockAlign = 3;
    CorrectPcmChoice(kPcmRm, rm);
    EXPECT_EQ(rm.nBlockAlign, 3);
    EXPECT_EQ(rm.wBitsPerSample, 16);
}

TEST(AudioRules, Mp3ModeDeviceItemAndTexts)
{
    // Stored mode first, radio item second. 7 and 3 have items of their own; 6 and the unknown
    // values 0, 5 and 99 land on item 1, so an unknown mode is turned into 6 when the item is
    // converted back.
    const std::pair<int32_t, int> modes[] = {{7, 0}, {3, 2}, {6, 1}, {0, 1}, {5, 1}, {99, 1}};
    for (auto [mode, item] : modes)
        EXPECT_EQ(Mp3EncModeItem(mode), item) << mode;
    EXPECT_EQ(Mp3EncModeValue(0), 7);
    EXPECT_EQ(Mp3EncModeValue(1), 6);
    EXPECT_EQ(Mp3EncModeValue(2), 3);
    // -1 is the index of a radio group with nothing selected; it gives the same mode as item 1.
    EXPECT_EQ(Mp3EncModeValue(-1), 6);

    // The ids run parallel to the list items. The first is -1 for the system playback, which is
    // why device 1 is found at item 2.
    const int64_t ids[] = {-1, 0, 1, 2};
    EXPECT_EQ(DeviceItemOf(-1, ids, 4), 0);
    EXPECT_EQ(DeviceItemOf(1, ids, 4), 2);
    EXPECT_EQ(DeviceItemOf(5, ids, 4), 0) << "a device that is gone selects the first item";
    // With a count of 0 there is no first item to fall back on, so the answer is -1, no selection,
    // instead of 0.
    EXPECT_EQ(DeviceItemOf(0, ids, 0), -1);
    const int64_t gap[] = {-1, 0, 2}; // device 1 could not be read
    // The item is the position of the id in the array, not the id plus one: id 2 stands at
    // position 2 here, while 2 + 1 would point past the three items.
    EXPECT_EQ(DeviceItemOf(2, gap, 3), 2);

    // The block holds a plain PCM format. Rate and channel word of the text come from it, the
    // codec name belongs to the function, and the kbps figure is the last argument, since the
    // block has no such value.
    std::array<uint8_t, 129> block{};
    plat::riff::WriteWaveFormat(block.data(), Pcm(24000, 2, 16), 18);
    EXPECT_EQ(Mp3FormatInfo(block.data(), 18, 64), "MP3, 24000 Hz, 64 kbps, Stereo");
    plat::riff::WriteWaveFormat(block.data(), Pcm(44100, 1, 16), 18);
    EXPECT_EQ(OggFormatInfo(block.data(), 18, 112), "Ogg Vorbis, 44100 Hz, 112 kbps, Mono");
}

// The formats and the bit rate are settings outside the fixture, so SetUp writes them before each
// test; a value left by an earlier test would otherwise decide whether a page differs from its
// defaults.
class AudioPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The position in this list is the device id: Desk Mic is 0, Line In 1 and Webcam 2. In
        // the box they stand one item lower, after the system playback.
        rig.wave.SetWaveInDevices({{.name = "Desk Mic"}, {.name = "Line In"}, {.name = "Webcam"}});
        // The load-time formats.
        for (uint8_t* block : {AviWaveFormat, AsfWaveFormat, RmWaveFormat})
            SetPcmFormat(block, kWaveFormatBlockBytes, 22050);
        // 24000 Hz together with the 64 kbps below is the standard MP3 format, so the MP3 page
        // opens with its Default button disabled.
        for (uint8_t* block : {MovWaveFormat, Mp3WaveFormat})
            SetPcmFormat(block, kWaveFormatBlockBytes, 24000);
        SetPcmFormat(OggWaveFormat, kWaveFormatBlockBytes, 44100);
        Mp3Bitrate = 64;
    }
    std::vector<std::string> Items()
    {
        std::vector<std::string> out;
        // The box is looked up in the window that is open, so a test calls this after rig.Open.
        auto* list = rig.C<plat::TComboBox>("WaveInDevice");
        for (int i = 0; i < list->ItemCount(); ++i)
            out.push_back(list->Item(i));
        return out;
    }
    OptionWinRig rig;
};

TEST_F(AudioPages, DeviceListShowsSystemPlaybackFirstAndTheStoredDevice)
{
    struct Case {
        int32_t stored;
        int item;
        int32_t saved;
    };
    // An id from 0 to 2 is shown at item id + 1 and saved unchanged. 3 is the first id past the
    // last device and 5 lies further out; both show item 0, and OK then replaces the stored id
    // with -1.
    for (const Case c : {Case{-1, 0, -1}, Case{0, 1, 0}, Case{2, 3, 2}, Case{5, 0, -1}, Case{3, 0, -1}}) {
        SCOPED_TRACE(c.stored);
        WaveInDeviceId = c.stored;
        rig.Open("TabAudio", "TabAudioDevice");
        EXPECT_TRUE(rig.win->Loaded(kGroupAudio));
        EXPECT_EQ(Items(), (std::vector<std::string>{SystemPlaybackDeviceText(), "Desk Mic", "Line In", "Webcam"}));
        EXPECT_EQ(rig.C<plat::TComboBox>("WaveInDevice")->ItemIndex(), c.item);
        // The button goes by the item shown, not by the stored id. With 5 stored the box stands on
        // item 0, so nothing differs from the default.
        EXPECT_EQ(rig.win->DefaultBut->Enabled(), c.item != 0);
        ASSERT_TRUE(rig.Ok());
        EXPECT_EQ(WaveInDeviceId, c.saved);
        rig.Close();
    }
}

TEST_F(AudioPages, DevicePageLoadSaveDiffersDefault)
{
    // These settings must be in place before rig.Open, because the page copies them into its
    // controls while it loads. After that the controls count, and OK writes them back.
    AudioRec = false;
    AudioBufBlockType = 7; // damaged: falls back to "Small"
    Mp3EncModeMp3 = 3;
    OggVbrQualityMode = false;
    WaveInDeviceId = 1;
    rig.Open("TabAudio", "TabAudioDevice");
    EXPECT_FALSE(rig.C<plat::TCheckBox>("AudioRecChk")->Checked());
    EXPECT_FALSE(rig.C<plat::TControl>("AudioBufBlockTypeGp")->Visible()) << "hidden while sound is not recorded";
    EXPECT_EQ(rig.C<plat::TRadioGroup>("AudioBufBlockTypeGp")->ItemIndex(), 0);
    EXPECT_EQ(rig.C<plat::TRadioGroup>("Mp3EncModeGpMP3")->ItemIndex(), 2);
    // For the Ogg group item 0 stands for true and item 1 for false, so the order is the reverse
    // of the numeric value.
    EXPECT_EQ(rig.C<plat::TRadioGroup>("OggEncodingModeGp")->ItemIndex(), 1);
    EXPECT_TRUE(rig.win->DefaultBut->Enabled());
    EXPECT_FALSE(rig.C<plat::TControl>("AudioSource")->Visible());

    rig.win->DefaultButClick(rig.win->DefaultBut);
    EXPECT_TRUE(rig.C<plat::TCheckBox>("AudioRecChk")->Checked());
    EXPECT_TRUE(rig.C<plat::TControl>("AudioBufBlockTypeGp")->Visible());
    EXPECT_EQ(rig.C<plat::TComboBox>("WaveInDevice")->ItemIndex(), 0);
    EXPECT_FALSE(rig.win->DefaultBut->Enabled());
    // The MP3 mode belongs to the MP3 page: the device page's Default leaves it.
    EXPECT_EQ(rig.C<plat::TRadioGroup>("Mp3EncModeGpMP3")->ItemIndex(), 2);

    // Unchecking sound hides the interval group and enables Default.
    rig.C<plat::TCheckBox>("AudioRecChk")->SetChecked(false);
    EXPECT_FALSE(rig.C<plat::TControl>("AudioBufBlockTypeGp")->Visible());
    EXPECT_TRUE(rig.win->DefaultBut->Enabled());
    // The group is hidden at this point, yet its item is saved all the same: AudioBufBlockType
    // ends as 1. Hiding a control does not take it out of the save.
    rig.C<plat::TRadioGroup>("AudioBufBlockTypeGp")->SetItemIndex(1);
    rig.C<plat::TRadioGroup>("OggEncodingModeGp")->SetItemIndex(0);
    ASSERT_TRUE(rig.Ok());
    EXPECT_FALSE(AudioRec);
    EXPECT_EQ(AudioBufBlockType, 1);
    // The mode went 3 to item 2 on load and item 2 to 3 on save. Default on the device page did
    // not touch it, so the loaded value comes back.
    EXPECT_EQ(Mp3EncModeMp3, 3);
    EXPECT_TRUE(OggVbrQualityMode);
    // The stored id was 1; Default moved the box to item 0, which is saved as -1.
    EXPECT_EQ(WaveInDeviceId, -1);
}

TEST_F(AudioPages, AllSoundsAndMicrophoneButtonsPickTheirSources)
{
    // Device 2 puts the box on item 3, so item 0 after the click is the work of the button.
    WaveInDeviceId = 2;
    rig.Open("TabAudio", "TabAudioDevice");
    EXPECT_TRUE(rig.C<plat::TControl>("MixedBut")->Enabled());
    EXPECT_TRUE(rig.C<plat::TControl>("MicrophoneBut")->Enabled());
    rig.C<plat::TButton>("MixedBut")->Click();
    EXPECT_EQ(rig.C<plat::TComboBox>("WaveInDevice")->ItemIndex(), 0);
    EXPECT_FALSE(rig.win->DefaultBut->Enabled());
    // No mixer reports a microphone here: the system playback stays chosen.
    rig.C<plat::TComboBox>("WaveInDevice")->SetItemIndex(3);
    // The box was moved to item 3 just before, so item 0 afterwards comes from this click and is
    // not left over from the other button.
    rig.C<plat::TButton>("MicrophoneBut")->Click();
    EXPECT_EQ(rig.C<plat::TComboBox>("WaveInDevice")->ItemIndex(), 0);
}

TEST_F(AudioPages, AudioSourceWindowsChoiceIsShownAfterwards)
{
    rig.Open("TabAudio", "TabAudioDevice");
    // The queued function plays the user when the next modal window opens, so it has to be queued
    // before the click. A failing ASSERT in it leaves only the function; the checks after the
    // click still run.
    rig.dialogs.QueueModal([](plat::ModalWindow& w) {
        auto* win = dynamic_cast<TAudioSourceWinBase*>(&w);
        ASSERT_NE(win, nullptr);
        EXPECT_EQ(win->WaveInDeviceIndex, -1);
        win->WaveInDeviceIndex = 1; // closed with the box; the choice still counts
    });
    rig.C<plat::TButton>("AudioSourceBut")->Click();
    // The window counts capture devices from 0 with -1 for the system playback, the box counts
    // from the system playback on. Index 1 is therefore item 2, and it is saved as id 1.
    EXPECT_EQ(rig.C<plat::TComboBox>("WaveInDevice")->ItemIndex(), 2);
    EXPECT_TRUE(rig.win->DefaultBut->Enabled());
    ASSERT_TRUE(rig.Ok());
    EXPECT_EQ(WaveInDeviceId, 1);
}

TEST_F(AudioPages, Mp3PageChoosesAFormatAndDefaultPutsBackTheStandardOne)
{
    rig.Open("TabAudio", "TabAudioMp3");
    // The page puts a blank in front of the text; Mp3FormatInfo itself returns it without one.
    EXPECT_EQ(rig.C<plat::TEdit>("MP3AudioSetInfo2")->Text(), " MP3, 24000 Hz, 64 kbps, Stereo");
    EXPECT_FALSE(rig.win->DefaultBut->Enabled());
    rig.dialogs.QueueModal([](plat::ModalWindow& w) {
        auto* d = dynamic_cast<TML3FormatListWin*>(&w);
        ASSERT_NE(d, nullptr);
        // Stays -1 if the wanted line is not offered, and the ASSERT then stops before a wrong
        // item is selected. The loop has no early exit, as it also checks that no line is a mono
        // format.
        int want = -1;
        for (int i = 0; i < d->FormatList->ItemCount(); ++i) {
            EXPECT_EQ(d->FormatList->Item(i).find("Mono"), std::string::npos) << "no mono formats here";
            if (d->FormatList->Item(i) == "44100 Hz, 128 kbps, Stereo")
                want = i;
        }
        ASSERT_GE(want, 0);
        d->FormatList->SetItemIndex(want);
        d->Ok->Click();
    });
    rig.C<plat::TButton>("MP3AudioSetBut3")->Click();
    // The choice reaches the live settings as soon as the dialog is closed with Ok, before the
    // options window itself is confirmed. Default below works on the same live settings.
    EXPECT_EQ(Mp3Bitrate, 128);
    EXPECT_EQ(Stored(Mp3WaveFormat).nSamplesPerSec, 44100u);
    EXPECT_EQ(rig.C<plat::TEdit>("MP3AudioSetInfo2")->Text(), " MP3, 44100 Hz, 128 kbps, Stereo");
    EXPECT_TRUE(rig.win->DefaultBut->Enabled());

    rig.win->DefaultButClick(rig.win->DefaultBut);
    EXPECT_EQ(Mp3Bitrate, 64);
    EXPECT_EQ(Stored(Mp3WaveFormat).nSamplesPerSec, 24000u);
    EXPECT_EQ(rig.C<plat::TEdit>("MP3AudioSetInfo2")->Text(), " MP3, 24000 Hz, 64 kbps, Stereo");
    EXPECT_FALSE(rig.win->DefaultBut->Enabled());
}

TEST_F(AudioPages, AnEmptyFormatListKeepsTheStoredFormat)
{
    // 96 kbps and 32000 Hz are not the standard format, so falling back to the standard one would
    // be noticed as well as storing garbage.
    Mp3Bitrate = 96;
    plat::riff::WriteWaveFormat(Mp3WaveFormat, Pcm(32000, 2, 16), 18);
    rig.Open("TabAudio", "TabAudioMp3");
    std::array<uint8_t, kWaveFormatBlockBytes> before{};
    std::memcpy(before.data(), Mp3WaveFormat, before.size());
    // No encoder library: nothing could be recorded as MP3.
    plat::mp3::SetLibraryFileName(rig.home.str() + "/no-such-libmp3lame.so");
    rig.dialogs.QueueModal([](plat::ModalWindow& w) {
        auto* d = dynamic_cast<TML3FormatListWin*>(&w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->FormatList->ItemCount(), 0);
        EXPECT_EQ(d->FormatList->ItemIndex(), -1);
        // Ok is pressed with no item selected. The caller must take index -1 as no choice and
        // leave both the block and the bit rate alone.
        d->Ok->Click();
    });
    rig.win->Audio().MP3AudioSetButClick(nullptr);
    EXPECT_EQ(std::memcmp(before.data(), Mp3WaveFormat, before.size()), 0);
    EXPECT_EQ(Mp3Bitrate, 96);
    plat::mp3::SetLibraryFileName("");
}

TEST_F(AudioPages, PcmChoosersStoreTheChoiceAndCancelPutsItBack)
{
    SetPcmFormat(AsfWaveFormat, kWaveFormatBlockBytes, 22050);
    SetPcmFormat(MovWaveFormat, kWaveFormatBlockBytes, 24000);
    // Queues the answer for one chooser: check the title, select the line with the given text,
    // press Ok. Title and text are captured by value because the function runs later, when the
    // arguments of this call are gone.
    const auto pick = [&](const std::string& title, const std::string& text) {
        rig.dialogs.QueueModal([title, text](plat::ModalWindow& w) {
            auto* d = dynamic_cast<TML3FormatListWin*>(&w);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->Caption(), title);
            for (int i = 0; i < d->FormatList->ItemCount(); ++i)
                if (d->FormatList->Item(i) == text)
                    d->FormatList->SetItemIndex(i);
            d->Ok->Click();
        });
    };
    rig.Open("TabAudio", "TabAudioDevice");
    // The AVI rate is read from the open window's settings rather than assumed, and must not be
    // 32000 already, or the change made below could not be seen.
    const uint32_t aviRate = Stored(AviWaveFormat).nSamplesPerSec;
    ASSERT_NE(aviRate, 32000u);
    pick("Sound Selection : WMV", "PCM, 11025 Hz, 16bit, Stereo");
    rig.win->Audio().ChoosePcmAudioFormat(kPcmWmv);
    // The expected block is static, so the pointer returned by the lambda stays valid while memcmp
    // reads it. 11025 Hz stereo at 16 bits needs no correction for WMV and is stored as chosen.
    EXPECT_EQ(std::memcmp(AsfWaveFormat, [] {
        static std::array<uint8_t, 18> b{};
        plat::riff::WriteWaveFormat(b.data(), Pcm(11025, 2, 16), 18);
        return b.data();
    }(), 18), 0);
    EXPECT_EQ(Stored(AsfWaveFormat).nAvgBytesPerSec, 44100u);
    EXPECT_EQ(Stored(AsfWaveFormat).nBlockAlign, 4);
    pick("Sound Selection : MOV", "PCM, 48000 Hz, 16bit, Stereo");
    rig.win->Audio().ChoosePcmAudioFormat(kPcmMov);
    EXPECT_EQ(Stored(MovWaveFormat).nSamplesPerSec, 48000u);
    pick("Sound Selection : AVI", "PCM, 32000 Hz, 16bit, Stereo");
    rig.win->Audio().ChooseAviAudioFormat();
    EXPECT_EQ(Stored(AviWaveFormat).nSamplesPerSec, 32000u);
    // A cancelled chooser changes nothing.
    rig.dialogs.QueueModal([](plat::ModalWindow& w) { dynamic_cast<TML3FormatListWin&>(w).Cancel->Click(); });
    rig.win->Audio().ChoosePcmAudioFormat(kPcmRm);
    EXPECT_EQ(Stored(RmWaveFormat).nSamplesPerSec, 22050u);
    rig.win->Audio().ChoosePcmAudioFormat(9); // no such kind: no dialog

    // The choosers wrote to the live formats at once, so closing without OK has to restore them
    // from what was there when the window was opened.
    rig.Close(); // Cancel
    EXPECT_EQ(Stored(AsfWaveFormat).nSamplesPerSec, 22050u);
    EXPECT_EQ(Stored(MovWaveFormat).nSamplesPerSec, 24000u);
    EXPECT_EQ(Stored(AviWaveFormat).nSamplesPerSec, aviRate);
    EXPECT_TRUE(rig.dialogs.AllAnswersUsed());
}

TEST_F(AudioPages, FormatTextsOfTheOtherPagesFollowTheSettings)
{
    rig.Open("TabAudio", "TabAudioDevice");
    // Stand-ins for the codec pages' controls when the layout lacks them.
    const auto make = [&](auto* kind, const char* name) {
        using T = std::remove_pointer_t<decltype(kind)>;
        T* c = dynamic_cast<T*>(rig.win->FindComponent(name));
        if (!c) {
            c = new T(rig.win);
            c->SetName(name);
        }
        return c;
    };
    auto* aviInfo = make((plat::TEdit*)nullptr, "AviAudioSetInfo");
    auto* movInfo = make((plat::TEdit*)nullptr, "MovAudioSetInfo");
    auto* movMode = make((plat::TRadioGroup*)nullptr, "Mp3EncModeGpMOV");
    auto* movCodec = make((plat::TComboBox*)nullptr, "MovAudioCodec");
    auto* mp3InAvi = make((plat::TCheckBox*)nullptr, "UseMP3InAviChk");
    // The box is refilled so that the item numbers are known: 0 is IMA 4:1 and 1 is MPEG Layer 3.
    // The info text and the mode group are expected to follow the selected codec.
    movCodec->ClearItems();
    movCodec->AddItem("IMA 4:1", plat::qt::Fcc("ima4"));
    movCodec->AddItem("MPEG Layer 3", plat::qt::Fcc("tam3"));

    movCodec->SetItemIndex(1);
    rig.win->Audio().ShowAudioSetInfo();
    EXPECT_EQ(aviInfo->Text(), " " + GetAudioFormatText(AviWaveFormat, kWaveFormatBlockBytes, WithTagName::Yes));
    // The MOV text has no leading blank when the codec is MP3, but has one when it describes the
    // PCM format, as checked further down.
    EXPECT_EQ(movInfo->Text(), "MP3, 24000 Hz, 64 kbps, Stereo");
    EXPECT_TRUE(movMode->Visible());
    movCodec->SetItemIndex(0);
    rig.win->Audio().ShowAudioSetInfo();
    EXPECT_EQ(movInfo->Text(), " " + GetAudioFormatText(MovWaveFormat, kWaveFormatBlockBytes, WithTagName::Yes));
    EXPECT_FALSE(movMode->Visible());

    // While AVI takes its sound as MP3 the AVI format button opens the MP3
    // format, the one that applies; the AVI format stays.
    mp3InAvi->SetChecked(true);
    std::array<uint8_t, kWaveFormatBlockBytes> before{};
    std::memcpy(before.data(), AviWaveFormat, before.size());
    bool mp3List = false;
    rig.dialogs.QueueModal([&](plat::ModalWindow& w) {
        mp3List = dynamic_cast<TML3FormatListWin*>(&w) != nullptr;
        // Ends the dialog without a choice; the test only wants to know which dialog was opened.
        w.SetModalResult(plat::mrCancel);
    });
    rig.win->Audio().ChooseAviAudioFormat();
    EXPECT_EQ(std::memcmp(before.data(), AviWaveFormat, before.size()), 0);
    // Exactly one dialog: the MP3 list replaces the AVI list and does not come in addition to it.
    ASSERT_EQ(rig.dialogs.Calls().size(), 1u);
    EXPECT_EQ(rig.dialogs.Calls()[0].what, plat::FakeDialogs::CallKind::ShowModal);
    EXPECT_TRUE(mp3List) << "the MP3 format list";
}

// For a person to look at: with ORVANTA_SCREENSHOT_DIR set (and a real
// display), the device page and the MP3 page as PNG.
TEST(AudioPagesShots, Screenshots)
{
    const char* out = std::getenv("ORVANTA_SCREENSHOT_DIR");
    if (!out)
        GTEST_SKIP() << "ORVANTA_SCREENSHOT_DIR is not set";
    // Built only after the skip check, so a normal run opens no window here. This test has no
    // fixture and therefore sets devices, formats and bit rate itself.
    OptionWinRig rig(opttest::EnglishTexts());
    rig.wave.SetWaveInDevices({{.name = "Built-in Audio Analog Stereo"}, {.name = "USB Headset Microphone"}});
    SetPcmFormat(Mp3WaveFormat, kWaveFormatBlockBytes, 24000);
    Mp3Bitrate = 64;
    // Id 1 is the second device, shown as item 2 below the system playback.
    WaveInDeviceId = 1;
    rig.Open("TabAudio", "TabAudioDevice");
    rig.win->Show();
    opttest::PumpFor(400);
    EXPECT_TRUE(rig.win->Widget()->grab().save(QString::fromStdString(std::string(out) + "/audio-device.png")));
    rig.win->ChoosePage("TabAudio", "TabAudioMp3");
    rig.C<plat::TTabSheet>("TabAudioMp3")->SetTabVisible(true);
    rig.Show("TabAudio", "TabAudioMp3");
    opttest::PumpFor(300);
    EXPECT_TRUE(rig.win->Widget()->grab().save(QString::fromStdString(std::string(out) + "/audio-mp3.png")));
}

} // namespace
