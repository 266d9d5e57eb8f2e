// The audio-source window on a private sound server: its volume bar and
// the server's volume follow each other, and a Record of a tone played
// into the virtual input's output comes back from the test file and, when
// played, from the default output's monitor.
#include "audio/AudioSource4VWin.h"
#include "audio/TestWavFile.h"
#include "core/LanguageFile.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "platform/system/RecordingSystem.h"
#include "platform/vcl/DialogsFake.h"
#include "platform/acm/WaveFormat.h"
#include "support/ChildProcess.h"
#include "support/FfprobePackets.h"
#include "support/SignalAnalysis.h"
#include "support/TestSupport.h"

#include "PulseRig.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <thread>

namespace {

using audiotest::PulseRig;

// Runs in real time, because the sound server and the helper programs live in other processes that
// no test clock can move. Qt's events and the thread's own messages are both served in each round,
// then the thread sleeps 5 ms to leave the processor to the others. The wait can overshoot `ms` by
// about one round, so callers allow for some tolerance in lengths.
void Pump(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        QApplication::processEvents();
        plat::DispatchThreadMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A stereo 16-bit tone file of `seconds`.
std::string ToneFile(const testsupport::TempDir& dir, double hz, uint32_t rate, uint32_t seconds)
{
    const std::string path = dir.file("tone.wav");
    // The frame count is widened to size_t before multiplying. For 44100 Hz and 6 seconds that is
    // 264600 frames, or 1058400 bytes at 4 bytes a frame.
    const auto pcm = testsupport::ToneBytes(hz, rate, size_t(rate) * seconds, 2, 16, 0.4);
    TTestWavWriter writer;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns a string.
    EXPECT_TRUE(writer.OpenTestWavWriter(path, plat::MakePcmFormat(rate, 2, 16)));
    EXPECT_TRUE(writer.Write(pcm.data(), uint32_t(pcm.size())));
    EXPECT_TRUE(writer.CloseTestWav());
    return path;
}

// Holds what a window needs around it. Members are destroyed in reverse order, so `scope` goes
// before the `system` and `dialogs` it points to, and the server goes last. A test calls Start()
// first and creates `win` after it.
struct WindowOnServer {
    PulseRig pulse;
    plat::RecordingSystem system;
    plat::FakeDialogs dialogs;
    testsupport::TempDir dir;
    std::unique_ptr<plat::ScopedPlatform> scope;
    TAudioSource4VWin* win = nullptr;

    // False means the private server did not come up; the tests then skip with the reason from
    // `pulse.Why()` instead of failing.
    bool Start()
    {
        if (!pulse.Start())
            return false;
        plat::RecordingSystem::Folders folders;
        folders.exe = testsupport::BinDir() + "/";
        folders.temp = dir.str() + "/";
        system.SetFolders(folders);
        // The platform keeps the addresses of these members, so the rig has to stay where it is
        // while `scope` lives.
        scope = std::make_unique<plat::ScopedPlatform>(plat::Platform{.system = &system, .dialogs = &dialogs});
        VistaOrLater = true;
        LanguageFile = LanguageDir() + "English.ini";
        LoadLanguageFile();
        return true;
    }
    // The item of the device named `name`, -2 when there is none.
    int32_t DeviceId(const std::string& name) const
    {
        // Item 0 is the system playback, whose id is -1, so the search for real devices starts at
        // 1.
        for (int i = 1; i < win->WaveInDevice->ItemCount(); ++i)
            if (win->WaveInDevice->Item(i) == name)
                return int32_t(win->WaveInDevice->ItemData(i));
        // Kept apart from -1, which is a valid choice. The callers' check for an id of at least 0
        // turns down both.
        return -2;
    }
    ~WindowOnServer()
    {
        // The window is freed here, in the destructor's body, while the server, the platform and
        // the language file are still there for it.
        if (win)
            win->Free();
        CloseLanguageFile();
    }
};

TEST(AudioSourcePulse, VolumeBarAndServerFollowEachOther)
{
    WindowOnServer rig;
    if (!rig.Start())
        GTEST_SKIP() << rig.pulse.Why();
    rig.win = new TAudioSource4VWin(nullptr);
    TAudioSource4VWin& w = *rig.win;
    EXPECT_EQ(w.SysRecordingDev->Caption(), "Zq Virtual Mic");
    EXPECT_EQ(w.SysPlaybackDev->Caption(), "Zq Sink B");
    const int32_t mic = rig.DeviceId("Zq Virtual Mic");
    ASSERT_GE(mic, 0);
    w.SelectWaveInDevice(mic);
    EXPECT_EQ(w.TavoMixer->ProductName(), "Zq Virtual Mic");
    // The bar runs upside down: its position is 65535 minus the volume, so 0 is the loudest. 30 %
    // of 65535 is 19660.5, rounded up to 19661, which puts the bar at 45874.
    w.VolumeBar->SetPosition(65535 - 19661); // 30 %
    EXPECT_EQ(PulseRig::SourceVolumePercent("zq_mic"), 30);
    ASSERT_EQ(testsupport::RunProgram({"pactl", "set-source-volume", "zq_mic", "75%"}).exitCode, 0);
    // The change comes from another process, so the window learns of it only while its events are
    // served. Each try pumps for 10 ms, for up to 5 seconds, until the bar stands at 16384, which
    // is 75 %.
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
            Pump(10);
            return w.VolumeBar->Position() == 65535 - 49151;
        },
        5000))
        << w.VolumeBar->Position();
    // 49151 * 1000 / 65535 is 749.996, shown as 749.
    EXPECT_EQ(w.VolumeValue->Caption(), "749"); // the fraction is cut off
}

// A monitor chosen after the microphone gets its own volume: moving the
// bar changes the monitor and leaves the microphone alone.
TEST(AudioSourcePulse, AMonitorChosenAfterTheMicrophoneHasItsOwnVolume)
{
    WindowOnServer rig;
    if (!rig.Start())
        GTEST_SKIP() << rig.pulse.Why();
    // The two sources start at different volumes, so a bar still showing the microphone's value
    // could not pass for the monitor's.
    ASSERT_EQ(testsupport::RunProgram({"pactl", "set-source-volume", "zq_mic", "80%"}).exitCode, 0);
    ASSERT_EQ(testsupport::RunProgram({"pactl", "set-source-volume", "zq_b.monitor", "100%"}).exitCode, 0);
    rig.win = new TAudioSource4VWin(nullptr);
    TAudioSource4VWin& w = *rig.win;
    const int32_t mic = rig.DeviceId("Zq Virtual Mic");
    const int32_t monitor = rig.DeviceId("Monitor of Zq Sink B");
    ASSERT_GE(mic, 0);
    ASSERT_GE(monitor, 0);
    w.SelectWaveInDevice(mic);
    ASSERT_NEAR(w.VolumeBar->Position(), 65535 - 52428, 2); // 80 %
    // Picks the item and then calls the change handler, the path a user's choice takes, where the
    // microphone was set through SelectWaveInDevice.
    for (int i = 0; i < w.WaveInDevice->ItemCount(); ++i)
        if (w.WaveInDevice->ItemData(i) == monitor)
            w.WaveInDevice->SetItemIndex(i);
    w.WaveInDeviceChange(w.WaveInDevice);
    EXPECT_EQ(w.WaveInDeviceIndex, monitor);
    EXPECT_EQ(w.TavoMixer->ProductName(), "Monitor of Zq Sink B");
    ASSERT_GE(w.RecordingDestination(), 0);
    EXPECT_TRUE(w.VolumeBar->Enabled());
    EXPECT_EQ(w.VolumeBar->Position(), 0); // the monitor's 100 %, not the microphone's 80 %
    EXPECT_EQ(w.VolumeValue->Caption(), "1000");
    w.VolumeBar->SetPosition(65535 - 28836); // 44 %
    EXPECT_EQ(PulseRig::SourceVolumePercent("zq_b.monitor"), 44);
    EXPECT_EQ(PulseRig::SourceVolumePercent("zq_mic"), 80);
}

TEST(AudioSourcePulse, RecordsATonePlaysItBackAndTheOutputHearsIt)
{
    WindowOnServer rig;
    if (!rig.Start())
        GTEST_SKIP() << rig.pulse.Why();
    if (!testsupport::HaveProgram("paplay") || !testsupport::HaveProgram("parecord") || !testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "paplay, parecord or ffprobe is not installed";
    rig.win = new TAudioSource4VWin(nullptr);
    TAudioSource4VWin& w = *rig.win;
    const int32_t mic = rig.DeviceId("Zq Virtual Mic");
    ASSERT_GE(mic, 0);
    w.SelectWaveInDevice(mic);
    // Full volume keeps the recorded tone well above the peak level checked below.
    ASSERT_EQ(testsupport::RunProgram({"pactl", "set-source-volume", "zq_mic", "100%"}).exitCode, 0);

    // The tone plays into zq_a, whose monitor the virtual input records.
    const std::string tone = ToneFile(rig.dir, 660.0, 44100, 6);
    // The tone lasts 6 seconds, longer than the 0.6 s given to paplay to get going plus the 2 s
    // recording.
    testsupport::ChildProcess player({"paplay", "-d", "zq_a", tone}, testsupport::EnvironmentWith({}));
    ASSERT_TRUE(player.Started());
    Pump(600);
    w.TestButClick(w.RecordBut);
    ASSERT_EQ(w.TestState->Caption(), "Recording...");
    Pump(2000);
    w.StopButClick(w.StopBut);
    // Stopped before the playback half, so what the output's monitor hears later comes from the
    // window and not from this player.
    player.Terminate();
    const std::string file = w.Engine().TestFilePath;

    // ffprobe and our reader agree: 22050 Hz stereo, about 2 s, the pitch.
    EXPECT_EQ(testsupport::FfprobeEntry(file, "a:0", "stream=sample_rate"), "22050");
    EXPECT_EQ(testsupport::FfprobeEntry(file, "a:0", "stream=channels"), "2");
    const double seconds = testsupport::ParseNumber(testsupport::FfprobeEntry(file, "a:0", "stream=duration"));
    EXPECT_NEAR(seconds, 2.0, 0.35);
    TTestWavReader reader;
    ASSERT_TRUE(reader.OpenTestWavReader(file));
    EXPECT_EQ(reader.Format().nSamplesPerSec, 22050u);
    std::vector<uint8_t> pcm(reader.DataSize());
    reader.Read(pcm.data(), reader.DataSize());
    const auto left = testsupport::Channel16(pcm, 2, 0);
    // Channel16 takes one channel out of the stereo data, so its size is the number of frames: 2 s
    // give 44100.
    EXPECT_NEAR(double(left.size()) / 22050.0, seconds, 0.01);
    EXPECT_GT(testsupport::PeakLevel(left), 5000);
    // The source tone is at 44100 Hz. Stored unconverted under a 22050 Hz header it would measure
    // 330 Hz, so the pitch also proves the rate.
    EXPECT_NEAR(testsupport::ToneHz(left, 22050), 660.0, 10.0);
    std::printf("test file: ffprobe %.3f s, reader %.3f s, %.1f Hz\n", seconds, double(left.size()) / 22050.0,
                testsupport::ToneHz(left, 22050));

    // Played back on the default output; its monitor hears the tone.
    const std::string heard = rig.dir.file("heard.wav");
    // Recording starts before Play, with 300 ms to settle, so the start of the playback is not
    // missed.
    testsupport::ChildProcess recorder({"parecord", "-d", "zq_b.monitor", "--file-format=wav", "--rate=22050",
                                        "--channels=1", heard},
                                       testsupport::EnvironmentWith({}));
    ASSERT_TRUE(recorder.Started());
    Pump(300);
    w.PlayButClick(w.PlayBut);
    ASSERT_EQ(w.TestState->Caption(), "Playing...");
    // Longer than the 2 s recording, so playback also passes the point where the file starts over.
    Pump(2500);
    EXPECT_EQ(w.AudioWaveGrap->Showing(), TAllWaveGrapView::Shows::Bars);
    w.StopButClick(w.StopBut);
    recorder.Terminate();
    TTestWavReader back;
    ASSERT_TRUE(back.OpenTestWavReader(heard));
    std::vector<uint8_t> got(back.DataSize());
    back.Read(got.data(), back.DataSize());
    const auto mono = testsupport::Channel16(got, 1, 0);
    // More than a second of sound is required before its level and pitch are measured.
    ASSERT_GT(mono.size(), 22050u);
    EXPECT_GT(testsupport::PeakLevel(mono), 5000);
    EXPECT_NEAR(testsupport::ToneHz(mono, 22050), 660.0, 10.0);
    std::printf("output monitor: %.3f s, peak %d, %.1f Hz\n", double(mono.size()) / 22050.0,
                testsupport::PeakLevel(mono), testsupport::ToneHz(mono, 22050));
}

TEST(AudioSourcePulse, TheSystemPlaybackIsRecordedThroughTheLoopback)
{
    WindowOnServer rig;
    if (!rig.Start())
        GTEST_SKIP() << rig.pulse.Why();
    if (!testsupport::HaveProgram("paplay"))
        GTEST_SKIP() << "paplay is not installed";
    rig.win = new TAudioSource4VWin(nullptr);
    TAudioSource4VWin& w = *rig.win;
    w.SelectWaveInDevice(-1);
    const std::string tone = ToneFile(rig.dir, 880.0, 48000, 5);
    // zq_b is the default output, the one the system playback choice listens to; the microphone
    // test played into zq_a instead.
    testsupport::ChildProcess player({"paplay", "-d", "zq_b", tone}, testsupport::EnvironmentWith({}));
    Pump(500);
    w.TestButClick(w.RecordBut);
    ASSERT_EQ(w.TestState->Caption(), "Recording...");
    EXPECT_TRUE(w.Engine().LoopbackRunning());
    EXPECT_NE(w.Engine().Converter(), nullptr); // 48 kHz to 22050 Hz
    Pump(2000);
    w.StopButClick(w.StopBut);
    player.Terminate();
    TTestWavReader reader;
    ASSERT_TRUE(reader.OpenTestWavReader(w.Engine().TestFilePath));
    std::vector<uint8_t> pcm(reader.DataSize());
    reader.Read(pcm.data(), reader.DataSize());
    const auto left = testsupport::Channel16(pcm, 2, 0);
    EXPECT_NEAR(double(left.size()) / 22050.0, 2.0, 0.4);
    // Without the conversion from 48000 Hz, 880 Hz would read as 880 * 22050 / 48000, about 404
    // Hz.
    EXPECT_NEAR(testsupport::ToneHz(left, 22050), 880.0, 10.0);
    std::printf("loopback test file: %.3f s, %.1f Hz\n", double(left.size()) / 22050.0,
                testsupport::ToneHz(left, 22050));
}

} // namespace
