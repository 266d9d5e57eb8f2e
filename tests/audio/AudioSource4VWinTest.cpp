// The audio-source window offscreen over the in-memory mixer and the fake
// sound devices.
#include "audio/AudioSource4VWin.h"
#include "audio/TestWavFile.h"
#include "platform/acm/WaveFormat.h"
#include "core/LanguageFile.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "platform/Platform.h"
#include "platform/messages/ManualClock.h"
#include "platform/mixer/FakeMixer.h"
#include "platform/system/RecordingSystem.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/DialogsFake.h"
#include "platform/wave/FakeWave.h"
#include "support/SignalAnalysis.h"
#include "support/LayoutFaults.h"
#include "support/LongTexts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

// The window's timers and the fake devices run on the manual clock, so
// what a test records or plays depends on the time it advances, not on how
// busy the machine is.
struct WindowRig {
    testsupport::TempDir dir;
    plat::ManualClock clock;
    plat::FakeMixer mixer;
    plat::FakeWave wave;
    plat::RecordingSystem system;
    plat::FakeDialogs dialogs;
    uint32_t micVolume = 0, micMute = 0;
    std::unique_ptr<plat::ScopedPlatform> scope;
    TAudioSource4VWin* win = nullptr;

    // `texts`: the long texts instead of the shipped English.
    explicit WindowRig(const testsupport::LongTextsFolder* texts = nullptr)
    {
        plat::RecordingSystem::Folders folders;
        folders.exe = testsupport::BinDir() + "/";
        folders.temp = dir.str() + "/";
        system.SetFolders(folders);
        mixer.AddMixer("Desk Mic").AddDestination(plat::MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Desk Mic", 2);
        micVolume = mixer.AddControl(plat::MIXERCONTROL_CONTROLTYPE_VOLUME);
        micMute = mixer.AddControl(plat::MIXERCONTROL_CONTROLTYPE_MUTE, plat::MIXERCONTROL_CONTROLF_UNIFORM);
        mixer.AddSource(plat::MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Desk Mic");
        mixer.AddMixer("Speakers").AddDestination(plat::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, "Speakers", 2);
        plat::FakeWaveInDevice a{.name = "Broken"};
        plat::FakeWaveInDevice b{.name = "Desk Mic", .signal = plat::FakeSignal::Tone, .toneHz = 440.0};
        wave.SetWaveInDevices({a, b});
        wave.SetPreferredWaveIn(1);
        wave.SetWaveOutDevices({{.name = "Speakers"}});
        wave.SetPreferredWaveOut(0);
        scope = std::make_unique<plat::ScopedPlatform>(
            plat::Platform{.clock = &clock, .system = &system, .dialogs = &dialogs, .wave = &wave, .mixer = &mixer});
        VistaOrLater = true;
        if (texts) {
            texts->Use(system, folders);
        } else {
            LanguageFile = LanguageDir() + "English.ini";
            LoadLanguageFile();
        }
    }
    void Open(int32_t id)
    {
        win = new TAudioSource4VWin(nullptr);
        win->SelectWaveInDevice(id);
    }
    ~WindowRig()
    {
        if (win)
            win->Free();
        CloseLanguageFile();
    }
};

// Moves the clock on by `ms` in small steps, serving the window's messages
// and Qt's events after each.
void Pump(plat::ManualClock& clock, int ms)
{
    for (int done = 0; done < ms; done += 5) {
        clock.Advance(uint32_t(std::min(5, ms - done)));
        plat::RunUntilIdle();
        plat::DispatchThreadMessages();
        QApplication::processEvents();
    }
}

TEST(AudioSource4VWin, DeviceListKeepsIdsAndShowsTheChoice)
{
    WindowRig rig;
    rig.Open(1);
    TAudioSource4VWin& w = *rig.win;
    ASSERT_EQ(w.WaveInDevice->ItemCount(), 3);
    EXPECT_EQ(w.WaveInDevice->Item(0), "System Playback Device");
    EXPECT_EQ(w.WaveInDevice->Item(2), "Desk Mic");
    EXPECT_EQ(w.WaveInDevice->ItemIndex(), 2);
    EXPECT_EQ(w.SelectedDeviceId(), 1);
    EXPECT_FALSE(w.PanTestPlay->Visible());
    EXPECT_EQ(w.SysRecordingDev->Caption(), "Desk Mic");
    EXPECT_EQ(w.SysPlaybackDev->Caption(), "Speakers");
    EXPECT_EQ(w.TavoMixer->ProductName(), "Desk Mic");
    // An id without an item shows the first one and is kept until the user picks.
    w.SelectWaveInDevice(7);
    EXPECT_EQ(w.WaveInDevice->ItemIndex(), 0);
    EXPECT_EQ(w.WaveInDeviceIndex, 7);
    w.WaveInDevice->SetItemIndex(0);
    w.WaveInDeviceChange(w.WaveInDevice);
    EXPECT_EQ(w.WaveInDeviceIndex, -1);
    EXPECT_TRUE(w.PanTestPlay->Visible());
}

// The shipped texts show as laid out; long texts get the room they need;
// either way nothing is cut and nothing overlaps.
TEST(AudioSource4VWin, TextsFitTheWindow)
{
    for (const bool longTexts : {false, true}) {
        testsupport::LongTextsFolder texts;
        WindowRig rig(longTexts ? &texts : nullptr);
        rig.Open(1);
        testsupport::ExpectTextsFit(*rig.win, longTexts);
    }
}

TEST(AudioSource4VWin, VolumeBarWritesInStepsAndFollowsOutsideChanges)
{
    WindowRig rig;
    rig.Open(1);
    TAudioSource4VWin& w = *rig.win;
    ASSERT_EQ(w.RecordingDestination(), 0);
    ASSERT_TRUE(w.HasMaster());
    EXPECT_EQ(w.VolumeBar->Position(), 65535 - 65535 / 2);
    rig.mixer.ClearWrites();
    w.VolumeBar->SetPosition(65535 - 40000); // fires OnChange
    EXPECT_EQ(rig.mixer.Values(rig.micVolume), (std::vector<int32_t>{40000, 40000}));
    EXPECT_EQ(rig.mixer.Values(rig.micMute), (std::vector<int32_t>{0})); // active: not muted
    EXPECT_EQ(w.VolumeValue->Caption(), "610");
    const size_t writes = rig.mixer.Writes().size();
    w.VolumeBar->SetPosition(65535 - 40030); // within one step of 65
    EXPECT_EQ(rig.mixer.Writes().size(), writes);
    EXPECT_EQ(w.VolumeValue->Caption(), "610");
    // A change made elsewhere moves the bar.
    rig.mixer.SetValues(rig.micVolume, {6553, 6553});
    Pump(rig.clock, 20);
    EXPECT_EQ(w.VolumeBar->Position(), 65535 - 6553);
    EXPECT_EQ(w.VolumeValue->Caption(), "99");
}

// A source with no mixer of its own (a monitor here) is never given the
// volume of the source chosen before it.
TEST(AudioSource4VWin, ASourceWithoutItsOwnMixerShowsNoVolume)
{
    WindowRig rig;
    rig.wave.SetWaveInDevices({{.name = "Broken"},
                               {.name = "Desk Mic", .signal = plat::FakeSignal::Tone, .toneHz = 440.0},
                               {.name = "Monitor of Speakers", .isMonitor = true, .signal = plat::FakeSignal::Tone}});
    rig.Open(1);
    TAudioSource4VWin& w = *rig.win;
    w.VolumeBar->SetPosition(65535 - 40000);
    ASSERT_EQ(rig.mixer.Values(rig.micVolume), (std::vector<int32_t>{40000, 40000}));
    ASSERT_EQ(w.WaveInDevice->Item(3), "Monitor of Speakers");
    w.WaveInDevice->SetItemIndex(3);
    w.WaveInDeviceChange(w.WaveInDevice);
    EXPECT_EQ(w.WaveInDeviceIndex, 2);
    EXPECT_EQ(w.TavoMixer->MixerID(), -1);
    EXPECT_EQ(w.TavoMixer->ProductName(), "");
    EXPECT_EQ(w.RecordingDestination(), -1);
    EXPECT_FALSE(w.VolumeBar->Enabled());
    EXPECT_EQ(w.VolumeValue->Caption(), "");
    rig.mixer.ClearWrites();
    w.VolumeBar->SetPosition(65535 - 10000);
    EXPECT_TRUE(rig.mixer.Writes().empty());
    EXPECT_EQ(rig.mixer.Values(rig.micVolume), (std::vector<int32_t>{40000, 40000}));
    w.TestButClick(w.TestBut);
    EXPECT_EQ(w.TestState->Caption(), "Testing...");
    EXPECT_FALSE(w.PanVolume->Visible());
    w.StopButClick(w.StopBut);
    // Back on the microphone its own volume shows again.
    w.WaveInDevice->SetItemIndex(2);
    w.WaveInDeviceChange(w.WaveInDevice);
    EXPECT_TRUE(w.VolumeBar->Enabled());
    EXPECT_EQ(w.VolumeBar->Position(), 65535 - 40000);
    w.TestButClick(w.TestBut);
    EXPECT_TRUE(w.PanVolume->Visible());
    w.StopButClick(w.StopBut);
}

TEST(AudioSource4VWin, RecordWritesTheTestFileAndPlayReadsItBack)
{
    WindowRig rig;
    rig.Open(1);
    TAudioSource4VWin& w = *rig.win;
    w.TestButClick(w.RecordBut);
    EXPECT_EQ(w.TestState->Caption(), "Recording...");
    EXPECT_TRUE(w.PanVolume->Visible());
    EXPECT_FALSE(w.RecordBut->Enabled());
    EXPECT_TRUE(w.StopBut->Enabled());
    Pump(rig.clock, 1200);
    EXPECT_EQ(w.AudioWaveGrap->Showing(), TAllWaveGrapView::Shows::Bars);
    const std::string file = w.Engine().TestFilePath;
    // A private folder of its own, under the temp folder.
    EXPECT_EQ(file.rfind(rig.dir.str() + "/zqsound-", 0), 0u) << file;
    EXPECT_EQ(std::filesystem::status(std::filesystem::path(file).parent_path()).permissions()
                  & std::filesystem::perms::others_all,
              std::filesystem::perms::none);
    w.StopButClick(w.StopBut);
    EXPECT_FALSE(w.PanVolume->Visible());
    EXPECT_TRUE(w.PlayBut->Enabled());

    TTestWavReader reader;
    ASSERT_TRUE(reader.OpenTestWavReader(file));
    EXPECT_EQ(reader.Format().nSamplesPerSec, 22050u);
    EXPECT_EQ(reader.Format().nChannels, 2);
    // 1.2 s on the clock at 88200 bytes a second: all but the start's
    // first buffers, and never more than the time that passed.
    EXPECT_GE(reader.DataSize(), 88200u);
    EXPECT_LE(reader.DataSize(), 88200u * 12 / 10);
    std::vector<uint8_t> pcm(reader.DataSize());
    reader.Read(pcm.data(), reader.DataSize());
    EXPECT_NEAR(testsupport::ToneHz(testsupport::Channel16(pcm, 2, 0), 22050), 440.0, 10.0);

    w.PlayButClick(w.PlayBut);
    EXPECT_EQ(w.TestState->Caption(), "Playing...");
    Pump(rig.clock, 1300);
    w.StopButClick(w.StopBut);
    const auto played = rig.wave.PlayedStreams();
    ASSERT_FALSE(played.empty());
    // Played in a loop: more than the recording holds.
    EXPECT_GT(played.back().bytes.size(), size_t(reader.DataSize()));
    EXPECT_EQ(played.back().format.nSamplesPerSec, 22050u);

    // Destroying the window deletes what it made, and only that.
    const std::string other = rig.dir.file("mine.wav");
    testsupport::WriteFileBytes(other, "x");
    w.Free();
    rig.win = nullptr;
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(file).parent_path()));
    EXPECT_TRUE(std::filesystem::exists(other));
}

TEST(AudioSource4VWin, AnEmptyRecordingPlaysAsSilenceAtItsPace)
{
    WindowRig rig;
    rig.Open(1);
    TAudioSource4VWin& w = *rig.win;
    const std::string path = rig.dir.file("empty.wav");
    TTestWavWriter writer;
    ASSERT_TRUE(writer.OpenTestWavWriter(path, plat::MakePcmFormat(22050, 2, 16)));
    ASSERT_TRUE(writer.CloseTestWav());
    w.Engine().TestFilePath = path;
    w.PlayButClick(w.PlayBut);
    ASSERT_EQ(w.TestState->Caption(), "Playing...");
    Pump(rig.clock, 1000);
    w.StopButClick(w.StopBut);
    const auto played = rig.wave.PlayedStreams();
    ASSERT_FALSE(played.empty());
    const std::vector<uint8_t>& bytes = played.back().bytes;
    // Half-second buffers of silence, at the pace of the device: no flood
    // of empty buffers (a second on the clock, and one buffer ahead at most).
    EXPECT_GE(bytes.size(), 88200u / 2);
    EXPECT_LE(bytes.size(), 88200u + 88200u / 2);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }));
}

TEST(AudioSource4VWin, SixChannelSystemPlaybackIsFoldedAndConverted)
{
    WindowRig rig;
    plat::FakeLoopbackScript script;
    script.rate = 48000;
    script.channels = 6;
    script.signal = plat::FakeSignal::Tone;
    script.toneHz = 1000.0;
    script.packetFrames = 4800; // 100 ms packets, bigger than what is left of a round's buffer
    rig.wave.SetLoopback(script);
    rig.Open(-1);
    TAudioSource4VWin& w = *rig.win;
    w.TestButClick(w.RecordBut);
    ASSERT_EQ(w.TestState->Caption(), "Recording...");
    ASSERT_NE(w.Engine().Converter(), nullptr);
    EXPECT_TRUE(w.PanTestPlay->Visible());
    EXPECT_FALSE(w.PanVolume->Visible()); // no volume bar for the system playback
    Pump(rig.clock, 1500);
    w.StopButClick(w.StopBut);
    TTestWavReader reader;
    ASSERT_TRUE(reader.OpenTestWavReader(w.Engine().TestFilePath));
    std::vector<uint8_t> pcm(reader.DataSize());
    reader.Read(pcm.data(), reader.DataSize());
    const auto left = testsupport::Channel16(pcm, 2, 0);
    EXPECT_GT(left.size(), 22050u);
    EXPECT_NEAR(testsupport::ToneHz(left, 22050), 1000.0, 10.0);
}

// For a person to look at: with ORVANTA_SCREENSHOT_DIR set (and a real
// display), the window is shown idle and during a test and saved as PNG.
// The box that plays the test sound reads its own text whole, and the
// panel holding it leaves the test frame's border in sight.
TEST(AudioSource4VWin, TheTestSoundBoxReadsWholeInsideItsFrame)
{
    WindowRig rig;
    rig.Open(-1);
    TAudioSource4VWin& w = *rig.win;
    w.Show();
    Pump(rig.clock, 50);
    EXPECT_EQ(w.TestDefaultPlayChk->Caption(), "Playback Test Audio");
    EXPECT_LE(w.TestDefaultPlayChk->Widget()->sizeHint().width(), w.TestDefaultPlayChk->Width());
    const QRect box = w.TestDefaultPlayChk->Widget()->geometry();
    EXPECT_LE(box.right(), w.PanTestPlay->Widget()->rect().right());
    const QRect pan = w.PanTestPlay->Widget()->geometry();
    const QRect frame = w.TestPan->Widget()->rect();
    EXPECT_GE(pan.left(), frame.left() + 2);
    EXPECT_GE(pan.top(), frame.top() + 2);
    EXPECT_LE(pan.bottom(), frame.bottom() - 2);
    EXPECT_LE(pan.right(), w.AudioWaveGrap->Widget()->geometry().left());
    // The frame's bottom edge looks the same below the panel as beside it.
    const QImage look = w.TestPan->Widget()->grab().toImage();
    const int under = pan.center().x(), beside = frame.right() - 10;
    for (int y = frame.bottom() - 3; y <= frame.bottom(); ++y)
        EXPECT_EQ(look.pixel(under, y), look.pixel(beside, y)) << "row " << y;
}

TEST(AudioSource4VWin, Screenshots)
{
    const char* out = std::getenv("ORVANTA_SCREENSHOT_DIR");
    if (!out)
        GTEST_SKIP() << "ORVANTA_SCREENSHOT_DIR is not set";
    WindowRig rig;
    rig.Open(1);
    TAudioSource4VWin& w = *rig.win;
    w.Show();
    Pump(rig.clock, 300);
    EXPECT_TRUE(w.Widget()->grab().save(QString::fromStdString(std::string(out) + "/audiosource-idle.png")));
    w.TestButClick(w.RecordBut);
    Pump(rig.clock, 700);
    EXPECT_TRUE(w.Widget()->grab().save(QString::fromStdString(std::string(out) + "/audiosource-recording.png")));
    w.StopButClick(w.StopBut);
    w.WaveInDevice->SetItemIndex(0);
    w.WaveInDeviceChange(w.WaveInDevice);
    Pump(rig.clock, 200);
    EXPECT_TRUE(w.Widget()->grab().save(QString::fromStdString(std::string(out) + "/audiosource-playback.png")));
}

TEST(AudioSource4VWin, FailuresShowTheirTexts)
{
    WindowRig rig;
    plat::FakeWaveInDevice broken{.name = "Desk Mic", .opens = false};
    rig.wave.SetWaveInDevices({broken});
    rig.Open(0);
    TAudioSource4VWin& w = *rig.win;
    w.TestButClick(w.TestBut);
    // The mapper is tried as well; it is the same device here.
    EXPECT_EQ(w.TestState->Caption(), "Fail : WaveIn");
    EXPECT_TRUE(w.TestBut->Enabled());
    EXPECT_FALSE(w.StopBut->Enabled());

    // No sound settings program: the user is told so.
    rig.system.FailStartsOf("pavucontrol");
    rig.dialogs.QueueButton(1);
    w.SetSysDeviceClick(nullptr);
    ASSERT_EQ(rig.dialogs.Calls().size(), 1u);
    rig.dialogs.ClearCalls();
    // With one, it is started with an argv list.
    plat::RecordingSystem ok;
    plat::ScopedPlatform withProgram({.system = &ok});
    w.SetPlaybackVolumeClick(nullptr);
    ASSERT_EQ(ok.Started().size(), 1u);
    EXPECT_EQ(ok.Started()[0].argv, (std::vector<std::string>{"pavucontrol", "--tab=1"}));
    EXPECT_TRUE(rig.dialogs.Calls().empty());
}

} // namespace
