// The shipped program from outside: a private X display with a full-screen
// OpenGL program as the game, a private sound server playing a tone, the
// settings a user would have, and the buttons, hot keys and a second start
// as a user gives them. The recordings are read back with ffprobe.
#include "ProgramRig.h"

#include "support/FfprobePackets.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace apptest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kFps = 15.0; // the default frame rate
constexpr const char* kGame = "glxgears";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The names a file started between `from` and `to` may have: the date and
// time of any second in between, plain or with the first counter.
std::set<std::string> NamesBetween(std::time_t from, std::time_t to, int fileNameType)
{
    std::set<std::string> names;
    for (std::time_t t = from; t <= to; ++t) {
        const std::string base = DateTimeName(t, fileNameType, kGame);
        names.insert(base + ".avi");
        names.insert(base + "_1.avi");
    }
    return names;
}

class RealProgram : public ::testing::Test {
protected:
    ProgramRig rig;
    std::unique_ptr<ProgramProcess> app;

    // Servers, settings and the program with its window on the screen.
    void Open(const std::map<std::string, SettingValue>& settings, bool withGame)
    {
        if (const std::string missing = ProgramRig::MissingTools(withGame); !missing.empty())
            GTEST_SKIP() << "not installed: " << missing;
        if (!rig.StartServers())
            GTEST_SKIP() << "no private display or sound server: " << rig.Why();
        rig.WriteSettings(settings);
        app = rig.Launch("app.log");
        ASSERT_TRUE(app->Started());
        ASSERT_TRUE(rig.WaitForMainWindow(kHang)) << "no main window\n" << rig.Log("app.log");
    }

    // Quit from the window's own button: the program ends cleanly, at the
    // first click also right after the window came back from hiding.
    void QuitFromTheWindow()
    {
        rig.RaiseMainWindow();
        rig.Click(kQuitButton);
        const int exitCode = app->WaitExit(kHang);
        if (exitCode != 0)
            rig.Screenshot("quit-failed");
        EXPECT_EQ(exitCode, 0) << rig.Log("app.log");
    }

    std::string Saved(const std::string& name) const { return rig.SaveFolder() + name; }

    // The seconds the program says it recorded into a file (its capture
    // clock, paused spans left out): what the file is held to, since a busy
    // machine moves the test's own clock apart from the program's.
    double Recorded(const std::string& file)
    {
        const RecordedAccount account = RecordedAccountOf(rig.Log("app.log"), file);
        EXPECT_GE(account.seconds, 0) << "the program gave no account of " << file << "\n" << rig.Log("app.log");
        return account.seconds;
    }

    // Sound as long as the video, and the tone at its pitch.
    static void ExpectToneAlongTheVideo(const std::string& file)
    {
        const double video = StreamSeconds(file, "v:0");
        EXPECT_NEAR(StreamSeconds(file, "a:0"), video, 0.25) << file;
        ExpectToneInTheMiddle(file);
    }

    static void ExpectToneInTheMiddle(const std::string& file)
    {
        int rate = 0;
        const std::vector<int16_t> sound = DecodedSound(file, rate);
        ASSERT_GT(rate, 0) << file;
        ASSERT_GT(sound.size(), size_t(rate)) << file;
        // One second from the middle: the start may hold what the server
        // had before the tone.
        const auto from = sound.begin() + ptrdiff_t(sound.size() / 2 - size_t(rate) / 2);
        const std::vector<int16_t> middle(from, from + rate);
        EXPECT_GT(testsupport::PeakLevel(middle), 4000) << file;
        EXPECT_NEAR(testsupport::ToneHz(middle, rate), ProgramRig::kToneHz, 10.0) << file;
    }
};

TEST_F(RealProgram, ButtonsRecordTheGameWithItsSoundAndTheWindowStartsAgain)
{
    Open({}, true); // a new user's settings
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(rig.StartTone());
    const std::time_t wallFrom = std::time(nullptr);

    rig.Click(kStartButton);
    ASSERT_TRUE(rig.StartGame()) << "the game did not come up";
    ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << "no recording began\n" << rig.Log("app.log");
    std::this_thread::sleep_for(3s);
    rig.RaiseMainWindow();
    rig.Screenshot("recording");
    rig.Click(kStopButton);
    ASSERT_TRUE(rig.WaitForRecorded(1)) << "the recording gave no account\n" << rig.Log("app.log");

    // Idle again: the same button starts the next file over the same game.
    ASSERT_TRUE(rig.MainWindowOnTop());
    rig.Click(kStartButton);
    ASSERT_TRUE(rig.WaitForFiles(2, kHang)) << "the second start did not record\n" << rig.Log("app.log");
    std::this_thread::sleep_for(1500ms);
    rig.RaiseMainWindow();
    rig.Click(kStopButton);
    ASSERT_TRUE(rig.WaitForWindowBack(kHang));
    ASSERT_TRUE(rig.WaitForRecorded(2)) << "the recording gave no account\n" << rig.Log("app.log");
    rig.Screenshot("idle-after-stop");
    QuitFromTheWindow();
    const std::time_t wallTo = std::time(nullptr);

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 2u);
    const std::set<std::string> names = NamesBetween(wallFrom, wallTo, 0);
    for (const std::string& name : files)
        EXPECT_TRUE(names.count(name)) << name;

    const std::string first = Saved(files[0]);
    // The new user's output type: AVI with the lossless codec, under the
    // FourCC players decode.
    EXPECT_EQ(testsupport::FfprobeEntry(first, "v:0", "stream=codec_tag_string"), "FFV1");
    EXPECT_EQ(testsupport::FfprobeEntry(first, "v:0", "stream=codec_name"), "ffv1");
    EXPECT_EQ(testsupport::FfprobeEntry(first, "v:0", "stream=width"), "1024");
    EXPECT_EQ(testsupport::FfprobeEntry(first, "v:0", "stream=height"), "768");
    EXPECT_EQ(testsupport::FfprobeEntry(first, "v:0", "stream=r_frame_rate"), "15/1");
    EXPECT_EQ(testsupport::FfprobeEntry(first, "a:0", "stream=codec_name"), "pcm_s16le");
    const double video = StreamSeconds(first, "v:0");
    EXPECT_NEAR(video, Recorded(first), 0.2);
    EXPECT_NEAR(StreamFrames(first, "v:0"), video * kFps, 1.5);
    ExpectToneAlongTheVideo(first);
    EXPECT_NEAR(StreamSeconds(Saved(files[1]), "v:0"), Recorded(Saved(files[1])), 0.2);
}

TEST_F(RealProgram, TimeLimitEndsTheCaptureByItself)
{
    Open({{"CapAutoHide", 1}, {"TimeLenLimit", 1}, {"TimeLengthLimit", 3000}, {"TimeLimitType", 0},
          {"FileNameType", 2}},
         true);
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::time_t wallFrom = std::time(nullptr);
    rig.Click(kStartButton);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !rig.MainWindowViewable(); }, kHang)) << "the window stayed";
    ASSERT_TRUE(rig.StartGame());
    ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << rig.Log("app.log");
    // The stop shows the window again, over the game.
    ASSERT_TRUE(rig.WaitForWindowBack(kHang)) << "the capture did not end\n" << rig.Log("app.log");
    ASSERT_TRUE(rig.WaitForRecorded(1)) << "the recording gave no account\n" << rig.Log("app.log");
    const std::time_t wallTo = std::time(nullptr);
    QuitFromTheWindow();

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(NamesBetween(wallFrom, wallTo, 2).count(files[0])) << files[0];
    const double video = StreamSeconds(Saved(files[0]), "v:0");
    const double recorded = Recorded(Saved(files[0]));
    EXPECT_NEAR(video, recorded, 0.2);
    // Limits are looked at once per second of capture time, so the
    // recording may run up to that step past the limit.
    EXPECT_GE(recorded, 3.0);
    EXPECT_LE(recorded, 4.1);
}

TEST_F(RealProgram, SplitLimitContinuesInASecondFileUpToTheTotal)
{
    // Plain AVI: a new user's compressor choice and MP3 sound.
    Open({{"CapTypeCode", 1}, {"CapAutoHide", 1}, {"TimeLenLimit", 1}, {"TimeLengthLimit", 2000},
          {"TimeLimitTotal", 4000}, {"TimeLimitType", 1}},
         true);
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(rig.StartTone());
    const std::time_t wallFrom = std::time(nullptr);
    rig.Click(kStartButton);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !rig.MainWindowViewable(); }, kHang));
    ASSERT_TRUE(rig.StartGame());
    ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << rig.Log("app.log");
    ASSERT_TRUE(testsupport::WaitFor([&] { return rig.MainWindowViewable(); }, kHang))
        << "the capture did not end at the total\n" << rig.Log("app.log");
    ASSERT_TRUE(rig.WaitForWindowBack(kHang));
    ASSERT_TRUE(rig.WaitForRecorded(2)) << "the recording gave no account\n" << rig.Log("app.log");
    const std::time_t wallTo = std::time(nullptr);
    QuitFromTheWindow();

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 2u);
    const std::set<std::string> names = NamesBetween(wallFrom, wallTo, 0);
    double total = 0, recorded = 0;
    for (const std::string& name : files) {
        EXPECT_TRUE(names.count(name)) << name;
        const std::string file = Saved(name);
        EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=codec_name"), "mpeg4") << name;
        EXPECT_EQ(testsupport::FfprobeEntry(file, "a:0", "stream=codec_name"), "mp3") << name;
        // Each file reaches its 2 s limit at the next once-a-second check.
        const double video = StreamSeconds(file, "v:0");
        const double inFile = Recorded(file);
        EXPECT_NEAR(video, inFile, 0.2) << name;
        EXPECT_GE(inFile, 2.0) << name;
        EXPECT_LE(inFile, 3.1) << name;
        total += video;
        recorded += inFile;
        ExpectToneAlongTheVideo(file);
    }
    // Nothing lost or doubled between the files.
    EXPECT_NEAR(total, recorded, 0.3);
}

TEST_F(RealProgram, HotKeysWorkWhileTheGameHasTheFocus)
{
    Open({}, true);
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(rig.StartGame());
    rig.FocusGame();
    ASSERT_FALSE(rig.MainWindowOnTop());

    const auto pressed = Clock::now();
    rig.Key("F5");
    ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << "F5 did not start\n" << rig.Log("app.log");
    std::this_thread::sleep_for(1500ms);
    rig.Key("F7");
    std::this_thread::sleep_for(1200ms);
    rig.Key("F7");
    std::this_thread::sleep_for(1500ms);
    rig.Key("F6");
    // The stop brings the window up over the game.
    ASSERT_TRUE(rig.WaitForWindowBack(kHang)) << "F6 did not stop";
    ASSERT_TRUE(rig.WaitForRecorded(1)) << "the recording gave no account\n" << rig.Log("app.log");
    // The program's whole run, pauses in, lies within this span.
    const double outer = Seconds(Clock::now() - pressed);
    QuitFromTheWindow();

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string file = Saved(files[0]);
    const double video = StreamSeconds(file, "v:0");
    const double paused = PausedSecondsOf(rig.Log("app.log"), file);
    std::printf("video %.3f s, paused %.3f s, F5 to the window back %.3f s\n", video, paused, outer);
    EXPECT_NEAR(video, Recorded(file), 0.2);
    // The program says it paused, and the paused span is not in the file:
    // the file and the pause together fit into the run. A pause left in
    // would make them the run and the pause once more.
    EXPECT_GT(paused, 0.0) << rig.Log("app.log");
    EXPECT_LE(video + paused, outer + 1.0 / kFps) << rig.Log("app.log");
    EXPECT_NEAR(StreamFrames(file, "v:0"), video * kFps, 1.5);
}

// `count` frames of a TQMX file from `from` seconds on, decoded to RGB by
// ffmpeg (which knows the codec as FFV1).
std::vector<std::vector<uint8_t>> DecodedFrames(const std::string& file, double from, int count)
{
    const testsupport::ProcessResult r =
        testsupport::RunProgram({"ffmpeg", "-v", "error", "-c:v", "ffv1", "-ss", std::to_string(from), "-i", file, "-frames:v",
                                 std::to_string(count), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    std::vector<std::vector<uint8_t>> frames;
    const size_t size = 1024 * 768 * 3;
    for (size_t at = 0; r.exitCode == 0 && at + size <= r.out.size(); at += size)
        frames.emplace_back(r.out.begin() + ptrdiff_t(at), r.out.begin() + ptrdiff_t(at + size));
    return frames;
}

TEST_F(RealProgram, AWindowAboveTheGameIsNotRecorded)
{
    Open({}, true);
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(rig.StartGame());
    // A window of one colour over the middle of the game, where the gears
    // turn (a notification, another program's window).
    Display* display = XOpenDisplay(rig.DisplayName().c_str());
    ASSERT_NE(display, nullptr);
    const Window above = XCreateSimpleWindow(display, DefaultRootWindow(display), 312, 234, 400, 300, 0, 0, 0xFF00FF);
    XStoreName(display, above, "Above");
    XMapRaised(display, above);
    XSync(display, False);
    ASSERT_TRUE(testsupport::WaitFor([&] { return rig.TopmostAt(512, 384).name == "Above"; }, kHang));
    rig.FocusGame();

    rig.Key("F5");
    ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << "F5 did not start\n" << rig.Log("app.log");
    std::this_thread::sleep_for(3s);
    XRaiseWindow(display, above);
    XSync(display, False);
    EXPECT_EQ(rig.TopmostAt(512, 384).name, "Above") << "the window stayed above the game";
    rig.Key("F6");
    ASSERT_TRUE(rig.WaitForWindowBack(kHang)) << "F6 did not stop";
    ASSERT_TRUE(rig.WaitForRecorded(1)) << "the recording gave no account\n" << rig.Log("app.log");
    XCloseDisplay(display);
    QuitFromTheWindow();

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::vector<std::vector<uint8_t>> frames = DecodedFrames(Saved(files[0]), 0.5, 40);
    ASSERT_GE(frames.size(), 10u);
    long gearsUnder = 0; // in the frame that shows most of them
    for (const std::vector<uint8_t>& f : frames) {
        long magenta = 0, lit = 0;
        for (int y = 234; y < 534; ++y)
            for (int x = 312; x < 712; ++x) {
                const uint8_t* p = &f[(size_t(y) * 1024 + size_t(x)) * 3];
                magenta += p[0] > 180 && p[1] < 80 && p[2] > 180;
                lit += p[0] + p[1] + p[2] > 90;
            }
        EXPECT_EQ(magenta, 0) << "pixels of the window above the game are in the video";
        gearsUnder = std::max(gearsUnder, lit);
    }
    // A game starved of time may draw itself again only late after the
    // capture began; one frame with its picture there will do.
    EXPECT_GT(gearsUnder, 5000) << "the game's own picture is there under the window";
}

TEST_F(RealProgram, AWindowedGameWithTheFocusIsRecordedAtItsOwnSize)
{
    Open({}, true);
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(rig.StartWindowedGame(300, 200, 400, 300));
    rig.FocusGame();
    rig.Key("F5");
    ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << "F5 did not start with a windowed game\n" << rig.Log("app.log");
    std::this_thread::sleep_for(2s);
    rig.Key("F6");
    ASSERT_TRUE(rig.WaitForWindowBack(kHang)) << "F6 did not stop";
    ASSERT_TRUE(rig.WaitForRecorded(1)) << "the recording gave no account\n" << rig.Log("app.log");
    QuitFromTheWindow();

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(testsupport::FfprobeEntry(Saved(files[0]), "v:0", "stream=width"), "400");
    EXPECT_EQ(testsupport::FfprobeEntry(Saved(files[0]), "v:0", "stream=height"), "300");
    EXPECT_GT(StreamFrames(Saved(files[0]), "v:0"), 15);
}

TEST_F(RealProgram, WmvWithSoundAndMarkersFromTheHotKeys)
{
    // A new user's WMV settings: the default codecs are chosen at load.
    Open({{"CapTypeCode", 3}}, true);
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(rig.StartTone());
    ASSERT_TRUE(rig.StartGame());
    rig.FocusGame();
    // From before F5 to after the stop: no recording can outlast it.
    const auto recordFrom = Clock::now();
    rig.Key("F5");
    ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << "F5 did not start\n" << rig.Log("app.log");
    std::this_thread::sleep_for(1500ms);
    rig.Key("F10");
    std::this_thread::sleep_for(1500ms);
    rig.Key("F10");
    std::this_thread::sleep_for(1500ms);
    rig.Key("F6");
    ASSERT_TRUE(rig.WaitForWindowBack(kHang)) << "F6 did not stop";
    ASSERT_TRUE(rig.WaitForRecorded(1)) << "the recording gave no account\n" << rig.Log("app.log");
    const double wall = Seconds(Clock::now() - recordFrom);
    QuitFromTheWindow();

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string file = Saved(files[0]);
    EXPECT_EQ(std::filesystem::path(file).extension(), ".wmv");
    EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=codec_name"), "wmv2");
    EXPECT_EQ(testsupport::FfprobeEntry(file, "a:0", "stream=codec_name"), "wmav2");
    EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=width"), "1024");
    // The header gives the file's length for every stream: the packets tell.
    const double video = testsupport::EndOfLastPacket(file, "v:0");
    EXPECT_NEAR(video, Recorded(file), 0.2);
    EXPECT_LT(video, wall + 2.0 / kFps);
    // The sound is filled up to the stop: the two end within a frame of
    // picture and one of sound.
    EXPECT_NEAR(testsupport::EndOfLastPacket(file, "a:0"), video, 0.12);
    ExpectToneInTheMiddle(file);
    // Two markers, named "Marker", about 1.5 s apart.
    const auto chapters = testsupport::RunProgram({"ffprobe", "-v", "error", "-show_entries",
                                                   "chapter=start_time:chapter_tags=title", "-of", "csv=p=0", file});
    std::vector<double> times;
    for (size_t at = 0; at < chapters.out.size();) {
        const size_t eol = chapters.out.find('\n', at);
        const std::string line = chapters.out.substr(at, eol - at);
        at = eol == std::string::npos ? chapters.out.size() : eol + 1;
        EXPECT_EQ(line.substr(line.find(',') + 1), "Marker");
        times.push_back(std::stod(line));
    }
    ASSERT_EQ(times.size(), 2u) << chapters.out;
    EXPECT_NEAR(times[1] - times[0], 1.5, 0.4);
    EXPECT_NEAR(times[0], 1.5, 0.75);
}

TEST_F(RealProgram, ASecondStartBringsTheFirstWindowBackAndEnds)
{
    Open({{"CapAutoHide", 1}}, false);
    if (IsSkipped() || HasFatalFailure())
        return;
    rig.Key("F5"); // waits for a game; the window hides
    ASSERT_TRUE(testsupport::WaitFor([&] { return !rig.MainWindowViewable(); }, kHang)) << "the window stayed";

    std::unique_ptr<ProgramProcess> second = rig.Launch("second.log");
    ASSERT_TRUE(second->Started());
    EXPECT_EQ(second->WaitExit(kHang), 0) << "the second copy did not end by itself\n" << rig.Log("second.log");
    EXPECT_TRUE(rig.WaitForWindowBack(kHang)) << "the first window did not come back";
    EXPECT_TRUE(app->Running());

    rig.Key("F6");
    ASSERT_TRUE(rig.WaitForWindowBack(kHang));
    QuitFromTheWindow();
    EXPECT_TRUE(rig.SavedFiles().empty()); // no game came, so no file
}

// The audio-source menu as a user works it: the main window's popup, its
// audio-source submenu and one of the sources behind the fixed items.
// `item` 0 is the system playback, 1 the first recording device.
void ChooseAudioSource(ProgramRig& rig, int item, const std::string& shot)
{
    rig.RaiseMainWindow();
    // Keys go once each menu is on the screen; before, they would reach the window.
    const std::vector<unsigned long> before = rig.ViewableWindows();
    rig.ContextClick({118, 200});
    ASSERT_TRUE(rig.WaitForAnotherWindow(before)) << "no popup menu";
    // Start, then the capture type, rate, size and codec submenus (pause and
    // stop are disabled while idle), then the audio-source submenu.
    for (int i = 0; i < 6; ++i)
        rig.Key("Down");
    const std::vector<unsigned long> withPopup = rig.ViewableWindows();
    rig.Key("Right");
    ASSERT_TRUE(rig.WaitForAnotherWindow(withPopup)) << "no audio-source submenu";
    // Its options and window commands, then the sources.
    for (int i = 0; i < 2 + item; ++i)
        rig.Key("Down");
    std::this_thread::sleep_for(200ms);
    rig.Screenshot(shot);
    rig.Key("Return");
    std::this_thread::sleep_for(400ms);
    rig.Screenshot(shot + "-chosen");
}

TEST_F(RealProgram, TheAudioSourceMenuChoosesWhatIsRecorded)
{
    Open({{"WaveInDeviceId", 0}}, true);
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(rig.StartTone()); // 1 kHz on the default output
    // A second output with a 500 Hz tone of its own: its monitor is the
    // second recording device (after the default output's monitor).
    testsupport::TempDir dir;
    const std::string low = dir.file("low.wav");
    ASSERT_EQ(testsupport::RunProgram({"pactl", "load-module", "module-null-sink", "sink_name=zq_other"}).exitCode, 0);
    ASSERT_EQ(testsupport::RunProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=500:duration=60",
                                       "-ac", "2", low})
                  .exitCode,
              0);
    testsupport::ChildProcess lowTone({"paplay", "-d", "zq_other", low}, testsupport::EnvironmentWith({}));
    ASSERT_TRUE(lowTone.Started());
    ASSERT_TRUE(rig.StartGame());

    auto recordWithHotKeys = [&](size_t files) {
        rig.FocusGame();
        rig.Key("F5");
        ASSERT_TRUE(rig.WaitForFiles(files, kHang)) << "F5 did not start\n" << rig.Log("app.log");
        std::this_thread::sleep_for(3s);
        rig.Key("F6");
        ASSERT_TRUE(rig.WaitForWindowBack(kHang)) << "F6 did not stop";
        ASSERT_TRUE(rig.WaitForRecorded(files)) << "the recording gave no account\n" << rig.Log("app.log");
    };

    ChooseAudioSource(rig, 0, "audio-source-menu-playback");
    recordWithHotKeys(1);
    if (HasFatalFailure())
        return;
    ChooseAudioSource(rig, 2, "audio-source-menu-device");
    recordWithHotKeys(2);
    if (HasFatalFailure())
        return;
    QuitFromTheWindow();
    lowTone.Terminate();

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 2u);
    // The system playback: the default output's 1 kHz.
    ExpectToneAlongTheVideo(Saved(files[0]));
    // The chosen device: the other output's 500 Hz.
    int rate = 0;
    const std::vector<int16_t> sound = DecodedSound(Saved(files[1]), rate);
    ASSERT_GT(rate, 0);
    ASSERT_GT(sound.size(), size_t(rate));
    const auto from = sound.begin() + ptrdiff_t(sound.size() / 2 - size_t(rate) / 2);
    const std::vector<int16_t> middle(from, from + rate);
    EXPECT_GT(testsupport::PeakLevel(middle), 2000); // ffmpeg's sine is at an eighth of full scale
    EXPECT_NEAR(testsupport::ToneHz(middle, rate), 500.0, 10.0);
    std::printf("system playback file: %.2f s video, %.2f s sound; device file: %.1f Hz\n",
                StreamSeconds(Saved(files[0]), "v:0"), StreamSeconds(Saved(files[0]), "a:0"),
                testsupport::ToneHz(middle, rate));
}

// Eight busy loops beside the program: the picture and the sound of the
// recording still end together, at the time between Start and Stop.
TEST_F(RealProgram, OnALoadedMachinePictureAndSoundLastTheRecordedTime)
{
    Open({}, true);
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(rig.StartTone());
    std::vector<std::unique_ptr<ProgramProcess>> load;
    for (int i = 0; i < 8; ++i)
        load.push_back(std::make_unique<ProgramProcess>(std::vector<std::string>{"/bin/sh", "-c", "while :; do :; done"},
                                                        std::vector<std::string>{}));
    rig.Click(kStartButton);
    ASSERT_TRUE(rig.StartGame());
    ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << rig.Log("app.log");
    std::this_thread::sleep_for(4s);
    rig.RaiseMainWindow();
    rig.Click(kStopButton);
    ASSERT_TRUE(rig.WaitForWindowBack(kHang));
    ASSERT_TRUE(rig.WaitForRecorded(1)) << "the recording gave no account\n" << rig.Log("app.log");
    load.clear();
    QuitFromTheWindow();

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string file = Saved(files[0]);
    const double video = StreamSeconds(file, "v:0");
    const double audio = StreamSeconds(file, "a:0");
    const double recorded = Recorded(file);
    std::printf("loaded: recorded %.3f s, picture %.3f s, sound %.3f s\n", recorded, video, audio);
    EXPECT_NEAR(video, audio, 0.1);
    EXPECT_NEAR(video, recorded, 0.2);
}

} // namespace
