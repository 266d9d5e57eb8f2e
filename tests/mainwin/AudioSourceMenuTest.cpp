// The main window's audio-source menu over the in-memory mixer.
#include "audio/AudioSource4VWin.h"
#include "audio/TavoMixer.h"
#include "platform/mixer/FakeMixer.h"

#include "MainWinRig.h"

#include <gtest/gtest.h>

namespace {

using mainwintest::MainWinRig;

// Items behind the marker: (caption, tag, checked).
struct Built {
    std::string caption;
    int tag;
    bool checked;
    bool operator==(const Built&) const = default;
};

std::vector<Built> BuiltItems(TOrvantaWin& win)
{
    plat::TMenuItem* menu = win.Item("MpAudioSource");
    std::vector<Built> out;
    bool behind = false;
    for (int i = 0; i < menu->Count(); ++i) {
        plat::TMenuItem* item = menu->Items(i);
        if (behind)
            out.push_back({item->Caption(), item->Tag(), item->Checked()});
        behind = behind || item->Tag() == kAudioSourceMenuMarkerTag;
    }
    return out;
}

plat::TMenuItem* BuiltItem(TOrvantaWin& win, int tag)
{
    plat::TMenuItem* menu = win.Item("MpAudioSource");
    for (int i = menu->Count() - 1; i >= 0; --i)
        if (menu->Items(i)->Tag() == tag)
            return menu->Items(i);
    return nullptr;
}

// The cards go onto the rig's mixer before its window binds one.
struct MixerCards {
    uint32_t mux = 0, masterMute = 0;
    void Build(plat::FakeMixer& mixer)
    {
        mixer.AddMixer("Card").AddDestination(plat::MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Recording", 2);
        mixer.AddControl(plat::MIXERCONTROL_CONTROLTYPE_VOLUME);
        masterMute = mixer.AddControl(plat::MIXERCONTROL_CONTROLTYPE_MUTE, plat::MIXERCONTROL_CONTROLF_UNIFORM);
        mux = mixer.AddControl(plat::MIXERCONTROL_CONTROLTYPE_MUX);
        mixer.AddSource(plat::MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Microphone").InList(mux, true);
        mixer.AddSource(plat::MIXERLINE_COMPONENTTYPE_SRC_LINE, "Line In").InList(mux, false);
        mixer.AddSource(plat::MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED, "Stereo Mix").InList(mux, false);
        mixer.AddMixer("Stereo Mix (High Definition Audio)")
            .AddDestination(plat::MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Rec", 2);
        mixer.AddSource(plat::MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED, "Stereo Mix");
    }
};

struct MenuRig : MixerCards, MainWinRig {
    MenuRig() : MainWinRig({}, [this](plat::FakeMixer& m) { Build(m); })
    {
        wave.SetWaveInDevices({{.name = "Card"}, {.name = "Stereo Mix (High Definition Audio)"}, {.name = "Monitor"}});
        wave.SetPreferredWaveIn(0);
        VistaOrLater = true;
        win->RebuildAudioSourceMenu();
    }
    ~MenuRig() { VistaOrLater = true; }
};

TEST(AudioSourceMenu, ListsThePlaybackAndTheDevicesWithTheChoiceChecked)
{
    MenuRig rig;
    WaveInDeviceId = 1;
    rig.win->MpAudioSourceClick(nullptr); // the menu opens: rebuilt
    const std::vector<Built> expected = {{"System Playback Device", -1, false},
                                         {"Card", 0, false},
                                         {"Stereo Mix (High Definition Aud", 1, true},
                                         {"Monitor", 2, false}};
    EXPECT_EQ(BuiltItems(*rig.win), expected);
    std::string s, l;
    rig.win->DescribeAudioSource(s, l);
    EXPECT_EQ(s, "StereoMix");
    EXPECT_EQ(l, "Stereo Mix");

    rig.win->OnAudioSourceItemClick(BuiltItem(*rig.win, -1));
    EXPECT_EQ(WaveInDeviceId, -1);
    rig.win->DescribeAudioSource(s, l);
    EXPECT_EQ(s, "Playback");
    EXPECT_EQ(l, "Playback Device");
    rig.win->MpAudioSourceClick(nullptr);
    EXPECT_TRUE(BuiltItem(*rig.win, -1)->Checked());
    EXPECT_FALSE(BuiltItem(*rig.win, 1)->Checked());

    // A device without a mixer of its own is named by its product name.
    WaveInDeviceId = 2;
    rig.win->DescribeAudioSource(s, l);
    EXPECT_EQ(s, "Monitor");
    // The microphone line of a card names its type.
    WaveInDeviceId = 0;
    rig.win->DescribeAudioSource(s, l);
    EXPECT_EQ(s, "Mic");
    EXPECT_EQ(l, "Microphone");
}

TEST(AudioSourceMenu, TheWindowCommandTakesTheWindowsChoice)
{
    MenuRig rig;
    WaveInDeviceId = -1;
    rig.dialogs.QueueModal([](plat::ModalWindow&) {
        ASSERT_NE(AudioSource4VWin, nullptr);
        EXPECT_EQ(AudioSource4VWin->WaveInDevice->ItemIndex(), 0);
        AudioSource4VWin->WaveInDevice->SetItemIndex(2);
        AudioSource4VWin->WaveInDeviceChange(AudioSource4VWin->WaveInDevice);
    }); // closed with the close box
    rig.win->MpSetAudioSrcClick(nullptr);
    EXPECT_EQ(WaveInDeviceId, 1);
    EXPECT_EQ(AudioSource4VWin, nullptr);
    EXPECT_FALSE(ModalDialogOpen);
    EXPECT_TRUE(BuiltItem(*rig.win, 1)->Checked());
    // Not while a capture runs.
    CapStateCode = 2;
    rig.win->MpSetAudioSrcClick(nullptr);
    EXPECT_TRUE(rig.dialogs.AllAnswersUsed());
    CapStateCode = 1;
}

TEST(AudioSourceMenu, BeforeVistaTheMenuTogglesSourceLines)
{
    MenuRig rig;
    VistaOrLater = false;
    WaveInDeviceId = 0;
    rig.win->RebuildAudioSourceMenu();
    const std::vector<Built> expected = {{"---( v Check = Select )---", 99999, false},
                                         {"Recording (Master)", -1, false},
                                         {"Microphone (Microphone)", 0, false},
                                         {"Line In (Line)", 1, false},
                                         {"Stereo Mix", 2, false}};
    EXPECT_EQ(BuiltItems(*rig.win), expected);
    EXPECT_FALSE(BuiltItem(*rig.win, 99999)->Enabled());
    rig.win->OnAudioSourceItemClick(BuiltItem(*rig.win, 1)); // select Line In
    rig.win->MpAudioSourceClick(nullptr);
    EXPECT_FALSE(BuiltItem(*rig.win, 0)->Checked());
    EXPECT_TRUE(BuiltItem(*rig.win, 1)->Checked());
    EXPECT_TRUE(BuiltItem(*rig.win, -1)->Checked()); // the master is not muted
    std::string s, l;
    rig.win->DescribeAudioSource(s, l);
    EXPECT_EQ(s, "Line");
    // Muting the master empties the description.
    rig.win->OnAudioSourceItemClick(BuiltItem(*rig.win, -1));
    EXPECT_EQ(rig.mixer.Values(rig.masterMute), (std::vector<int32_t>{1}));
    rig.win->DescribeAudioSource(s, l);
    EXPECT_EQ(s, "");
    EXPECT_EQ(l, "");
}

} // namespace
