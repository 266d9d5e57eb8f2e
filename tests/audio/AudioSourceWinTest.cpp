// The audio-source window of the older systems, over the in-memory mixer.
#include "audio/AudioSourceWin.h"
#include "core/LanguageFile.h"
#include "core/Settings.h"
#include "platform/Platform.h"
#include "platform/mixer/FakeMixer.h"
#include "platform/system/RecordingSystem.h"
#include "platform/vcl/DialogsFake.h"
#include "platform/wave/FakeWave.h"
#include "support/LayoutFaults.h"
#include "support/LongTexts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>

namespace {

struct Rig {
    testsupport::TempDir dir;
    plat::FakeMixer mixer;
    plat::FakeWave wave;
    plat::RecordingSystem system;
    plat::FakeDialogs dialogs;
    uint32_t masterVol = 0, masterMute = 0, mux = 0, cLineMute = 0, cLineVol = 0;
    std::unique_ptr<plat::ScopedPlatform> scope;
    TAudioSourceWin* win = nullptr;

    // `texts`: the long texts instead of the shipped English.
    explicit Rig(const testsupport::LongTextsFolder* texts = nullptr)
    {
        plat::RecordingSystem::Folders folders;
        folders.exe = testsupport::BinDir() + "/";
        folders.temp = dir.str() + "/";
        system.SetFolders(folders);
        // Card B: a master and a single-select list.
        mixer.AddMixer("Card B").AddDestination(plat::MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Recording", 2);
        masterVol = mixer.AddControl(plat::MIXERCONTROL_CONTROLTYPE_VOLUME);
        masterMute = mixer.AddControl(plat::MIXERCONTROL_CONTROLTYPE_MUTE, plat::MIXERCONTROL_CONTROLF_UNIFORM);
        mux = mixer.AddControl(plat::MIXERCONTROL_CONTROLTYPE_MUX);
        mixer.AddSource(plat::MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Microphone").InList(mux, false);
        mixer.AddSource(plat::MIXERLINE_COMPONENTTYPE_SRC_LINE, "Line In").InList(mux, false);
        mixer.AddSource(plat::MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED, "Stereo Mix").InList(mux, true);
        // Card C: no master, sources with their own mutes, no microphone.
        mixer.AddMixer("Card C").AddDestination(plat::MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Rec C", 2);
        mixer.AddSource(plat::MIXERLINE_COMPONENTTYPE_SRC_LINE, "Line");
        cLineVol = mixer.AddControl(plat::MIXERCONTROL_CONTROLTYPE_VOLUME);
        cLineMute = mixer.AddControl(plat::MIXERCONTROL_CONTROLTYPE_MUTE);
        wave.SetWaveInDevices({{.name = "Card B"}, {.name = "Card C"}});
        wave.SetPreferredWaveIn(0);
        scope = std::make_unique<plat::ScopedPlatform>(
            plat::Platform{.system = &system, .dialogs = &dialogs, .wave = &wave, .mixer = &mixer});
        if (texts) {
            texts->Use(system, folders);
        } else {
            LanguageFile = LanguageDir() + "English.ini";
            LoadLanguageFile();
        }
        win = new TAudioSourceWin(nullptr);
    }
    ~Rig()
    {
        win->Free();
        CloseLanguageFile();
    }
    std::vector<bool> Checks() const
    {
        std::vector<bool> out;
        for (int r = 0; r < win->WaveInSrcList->ItemCount(); ++r)
            out.push_back(win->WaveInSrcList->Checked(r));
        return out;
    }
};

TEST(AudioSourceWin, TheTestSoundBoxReadsWhole)
{
    Rig rig;
    TAudioSourceWin& w = *rig.win;
    w.Show();
    EXPECT_EQ(w.TestDefaultPlayChk->Caption(), "Playback Test Audio");
    EXPECT_LE(w.TestDefaultPlayChk->Widget()->sizeHint().width(), w.TestDefaultPlayChk->Width());
    EXPECT_LE(w.TestDefaultPlayChk->Widget()->geometry().right(), w.AudioWaveGrap->Widget()->geometry().left());
    const char* out = std::getenv("ORVANTA_SCREENSHOT_DIR");
    if (out) {
        EXPECT_TRUE(w.Widget()->grab().save(QString::fromStdString(std::string(out) + "/audiosource-older.png")));
    }
}

// The shipped texts show as laid out; long texts get the room they need;
// either way nothing is cut and nothing overlaps.
TEST(AudioSourceWin, TextsFitTheWindow)
{
    for (const bool longTexts : {false, true}) {
        testsupport::LongTextsFolder texts;
        Rig rig(longTexts ? &texts : nullptr);
        testsupport::ExpectTextsFit(*rig.win, longTexts);
    }
}

TEST(AudioSourceWin, RowsAndChecksFollowTheMixer)
{
    Rig rig;
    TAudioSourceWin& w = *rig.win;
    w.SelectWaveInDevice(0);
    ASSERT_EQ(w.WaveInSrcList->ItemCount(), 4);
    EXPECT_EQ(w.WaveInSrcList->Item(0), "Recording (Master)");
    EXPECT_EQ(w.WaveInSrcList->Item(1), "Microphone (Microphone)");
    EXPECT_EQ(w.WaveInSrcList->Item(2), "Line In (Line)");
    EXPECT_EQ(w.WaveInSrcList->Item(3), "Stereo Mix");
    EXPECT_EQ(rig.Checks(), (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(w.WaveInSrcList->ItemIndex(), 3); // the last active row
    EXPECT_EQ(w.SrcLineNames->Caption(), "Stereo Mix");
    EXPECT_EQ(w.MixerDev->Caption(), "Card B");
    EXPECT_EQ(w.WaveInDevice->Item(0), "Card B"); // the mapper's name
    EXPECT_TRUE(w.MixedBut->Enabled());
    EXPECT_TRUE(w.MicrophoneBut->Enabled());

    // Checking Line In leaves only Line In checked (a single-select list).
    w.WaveInSrcList->SetItemIndex(2);
    w.WaveInSrcList->SetChecked(2, true); // as the user's click on the box
    w.WaveInSrcListClickCheck(w.WaveInSrcList);
    EXPECT_EQ(rig.Checks(), (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(rig.mixer.Values(rig.mux), (std::vector<int32_t>{0, 1, 0}));
    // A muted master empties the names while rows stay checked.
    rig.mixer.SetValues(rig.masterMute, {1});
    plat::DispatchThreadMessages();
    EXPECT_EQ(rig.Checks(), (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(w.SrcLineNames->Caption(), "");
}

TEST(AudioSourceWin, TheMasterRowIsWrittenByItsOwnReading)
{
    Rig rig;
    TAudioSourceWin& w = *rig.win;
    w.SelectWaveInDevice(0);
    // The checked master row on a destination with a select list: moving
    // its volume keeps it un-muted.
    w.WaveInSrcList->SetItemIndex(0);
    w.WaveInSrcListClick(w.WaveInSrcList);
    w.VolumeBar->SetPosition(65535 - 30000);
    EXPECT_EQ(rig.mixer.Values(rig.masterVol), (std::vector<int32_t>{30000, 30000}));
    EXPECT_EQ(rig.mixer.Values(rig.masterMute), (std::vector<int32_t>{0}));
    EXPECT_EQ(rig.Checks()[0], true);
}

TEST(AudioSourceWin, OwnMutesAndTheButtons)
{
    Rig rig;
    TAudioSourceWin& w = *rig.win;
    w.SelectWaveInDevice(1);
    EXPECT_FALSE(w.HasMasterRow());
    ASSERT_EQ(w.WaveInSrcList->ItemCount(), 1);
    EXPECT_FALSE(w.MicrophoneBut->Enabled()); // no microphone line
    EXPECT_FALSE(w.MixedBut->Enabled());
    // Moving the volume with the checked row selected writes it as not muted.
    w.WaveInSrcList->SetItemIndex(0);
    w.VolumeBar->SetPosition(65535 - 20000);
    EXPECT_EQ(rig.mixer.Values(rig.cLineVol), (std::vector<int32_t>{20000, 20000}));
    EXPECT_EQ(rig.mixer.Values(rig.cLineMute), (std::vector<int32_t>{0, 0}));

    // The microphone button on the card that has one: the only active line,
    // and the master checked.
    w.SelectWaveInDevice(0);
    rig.mixer.SetValues(rig.masterMute, {1});
    plat::DispatchThreadMessages();
    w.MicrophoneButClick(w.MicrophoneBut);
    EXPECT_EQ(rig.mixer.Values(rig.mux), (std::vector<int32_t>{1, 0, 0}));
    EXPECT_EQ(rig.mixer.Values(rig.masterMute), (std::vector<int32_t>{0}));
    EXPECT_EQ(rig.Checks(), (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(w.SrcLineNames->Caption(), "Microphone");
}

TEST(AudioSourceWin, ChangingTheDeviceDuringARecordGoesOnRecording)
{
    Rig rig;
    TAudioSourceWin& w = *rig.win;
    w.SelectWaveInDevice(0);
    w.TestButClick(w.RecordBut);
    ASSERT_EQ(w.TestState->Caption(), "Recording...");
    EXPECT_EQ(w.Engine().RecordingFormat().nChannels, 1);
    EXPECT_EQ(w.Engine().RecordingBufferSize(), 7350u);
    const std::string first = w.Engine().TestFilePath;
    w.WaveInDevice->SetItemIndex(2);
    w.WaveInDeviceChange(w.WaveInDevice);
    EXPECT_TRUE(w.Engine().WaveInOpen());
    EXPECT_EQ(w.TestState->Caption(), "Recording...");
    EXPECT_EQ(w.WaveInDeviceIndex, 1);
    EXPECT_EQ(w.Engine().TestFilePath, first); // the old one is replaced, it is ours
    w.StopButClick(w.StopBut);
}

} // namespace
