// The shipped program from outside: a private X display with a full-screen
// OpenGL program as the game, a private sound server playing a tone, the
// settings a user would have, and the buttons, hot keys and a second start
// as a user gives them. The recordings are read back with ffprobe.
#include "ProgramRig.h"

#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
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
        ASSERT_TRUE(rig.WaitForMainWindow(20s)) << "no main window\n" << rig.Log("app.log");
    }

    // Quit from the window's own button: the program ends cleanly, at the
    // first click also right after the window came back from hiding.
    void QuitFromTheWindow()
    {
        rig.RaiseMainWindow();
        rig.Click(kQuitButton);
        const int exitCode = app->WaitExit(20s);
        if (exitCode != 0)
            rig.Screenshot("quit-failed");
        EXPECT_EQ(exitCode, 0) << rig.Log("app.log");
    }

    std::string Saved(const std::string& name) const { return rig.SaveFolder() + name; }

    // Sound as long as the video, and the tone at its pitch.
    static void ExpectToneAlongTheVideo(const std::string& file)
    {
        const double video = StreamSeconds(file, "v:0");
        EXPECT_NEAR(StreamSeconds(file, "a:0"), video, 0.25) << file;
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
    ASSERT_TRUE(rig.WaitForFiles(1, 15s)) << "no recording began\n" << rig.Log("app.log");
    const auto recordFrom = Clock::now();
    std::this_thread::sleep_for(3s);
    rig.RaiseMainWindow();
    rig.Screenshot("recording");
    rig.Click(kStopButton);
    const double recorded = Seconds(Clock::now() - recordFrom);

    // Idle again: the same button starts the next file over the same game.
    ASSERT_TRUE(rig.MainWindowOnTop());
    rig.Click(kStartButton);
    ASSERT_TRUE(rig.WaitForFiles(2, 15s)) << "the second start did not record\n" << rig.Log("app.log");
    std::this_thread::sleep_for(1500ms);
    rig.RaiseMainWindow();
    rig.Click(kStopButton);
    ASSERT_TRUE(rig.WaitForWindowBack(5s));
    rig.Screenshot("idle-after-stop");
    QuitFromTheWindow();
    const std::time_t wallTo = std::time(nullptr);

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 2u);
    const std::set<std::string> names = NamesBetween(wallFrom, wallTo, 0);
    for (const std::string& name : files)
        EXPECT_TRUE(names.count(name)) << name;

    const std::string first = Saved(files[0]);
    // The new user's output type: AVI with the lossless codec.
    EXPECT_EQ(testsupport::FfprobeEntry(first, "v:0", "stream=codec_tag_string"), "TQMX");
    EXPECT_EQ(testsupport::FfprobeEntry(first, "v:0", "stream=width"), "1024");
    EXPECT_EQ(testsupport::FfprobeEntry(first, "v:0", "stream=height"), "768");
    EXPECT_EQ(testsupport::FfprobeEntry(first, "v:0", "stream=r_frame_rate"), "15/1");
    EXPECT_EQ(testsupport::FfprobeEntry(first, "a:0", "stream=codec_name"), "pcm_s16le");
    const double video = StreamSeconds(first, "v:0");
    EXPECT_NEAR(video, recorded, 0.5);
    EXPECT_NEAR(StreamFrames(first, "v:0"), video * kFps, 1.5);
    ExpectToneAlongTheVideo(first);
    EXPECT_NEAR(StreamSeconds(Saved(files[1]), "v:0"), 1.5, 0.5);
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
    ASSERT_TRUE(testsupport::WaitFor([&] { return !rig.MainWindowViewable(); }, 5000)) << "the window stayed";
    ASSERT_TRUE(rig.StartGame());
    ASSERT_TRUE(rig.WaitForFiles(1, 15s)) << rig.Log("app.log");
    // The stop shows the window again, over the game.
    ASSERT_TRUE(rig.WaitForWindowBack(15s)) << "the capture did not end\n" << rig.Log("app.log");
    const std::time_t wallTo = std::time(nullptr);
    QuitFromTheWindow();

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(NamesBetween(wallFrom, wallTo, 2).count(files[0])) << files[0];
    const double video = StreamSeconds(Saved(files[0]), "v:0");
    // Limits are looked at once per second of capture time, so the file may
    // run up to that step past the limit.
    EXPECT_GE(video, 2.9);
    EXPECT_LE(video, 4.1);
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
    ASSERT_TRUE(testsupport::WaitFor([&] { return !rig.MainWindowViewable(); }, 5000));
    ASSERT_TRUE(rig.StartGame());
    ASSERT_TRUE(rig.WaitForFiles(1, 15s)) << rig.Log("app.log");
    const auto recordFrom = Clock::now();
    ASSERT_TRUE(testsupport::WaitFor([&] { return rig.MainWindowViewable(); }, 20000))
        << "the capture did not end at the total\n" << rig.Log("app.log");
    const double recorded = Seconds(Clock::now() - recordFrom);
    ASSERT_TRUE(rig.WaitForWindowBack(5s));
    const std::time_t wallTo = std::time(nullptr);
    QuitFromTheWindow();

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 2u);
    const std::set<std::string> names = NamesBetween(wallFrom, wallTo, 0);
    double total = 0;
    for (const std::string& name : files) {
        EXPECT_TRUE(names.count(name)) << name;
        const std::string file = Saved(name);
        EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=codec_name"), "mpeg4") << name;
        EXPECT_EQ(testsupport::FfprobeEntry(file, "a:0", "stream=codec_name"), "mp3") << name;
        // Each file reaches its 2 s limit at the next once-a-second check.
        const double video = StreamSeconds(file, "v:0");
        EXPECT_GE(video, 1.9) << name;
        EXPECT_LE(video, 3.1) << name;
        total += video;
        ExpectToneAlongTheVideo(file);
    }
    // Nothing lost or doubled between the files.
    EXPECT_NEAR(total, recorded, 0.5);
}

TEST_F(RealProgram, HotKeysWorkWhileTheGameHasTheFocus)
{
    Open({}, true);
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(rig.StartGame());
    rig.FocusGame();
    ASSERT_FALSE(rig.MainWindowOnTop());

    rig.Key("F5");
    ASSERT_TRUE(rig.WaitForFiles(1, 15s)) << "F5 did not start\n" << rig.Log("app.log");
    const auto recordFrom = Clock::now();
    std::this_thread::sleep_for(1500ms);
    rig.Key("F7");
    std::this_thread::sleep_for(1200ms);
    rig.Key("F7");
    std::this_thread::sleep_for(1500ms);
    rig.Key("F6");
    const double wall = Seconds(Clock::now() - recordFrom);
    // The stop brings the window up over the game.
    ASSERT_TRUE(rig.WaitForWindowBack(10s)) << "F6 did not stop";
    QuitFromTheWindow();

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 1u);
    // The paused span is cut out.
    const double video = StreamSeconds(Saved(files[0]), "v:0");
    EXPECT_NEAR(video, wall - 1.2, 0.5);
    EXPECT_NEAR(StreamFrames(Saved(files[0]), "v:0"), video * kFps, 1.5);
}

TEST_F(RealProgram, ASecondStartBringsTheFirstWindowBackAndEnds)
{
    Open({{"CapAutoHide", 1}}, false);
    if (IsSkipped() || HasFatalFailure())
        return;
    rig.Key("F5"); // waits for a game; the window hides
    ASSERT_TRUE(testsupport::WaitFor([&] { return !rig.MainWindowViewable(); }, 5000)) << "the window stayed";

    std::unique_ptr<ProgramProcess> second = rig.Launch("second.log");
    ASSERT_TRUE(second->Started());
    EXPECT_EQ(second->WaitExit(20s), 0) << "the second copy did not end by itself\n" << rig.Log("second.log");
    EXPECT_TRUE(rig.WaitForWindowBack(5s)) << "the first window did not come back";
    EXPECT_TRUE(app->Running());

    rig.Key("F6");
    ASSERT_TRUE(rig.WaitForWindowBack(5s));
    QuitFromTheWindow();
    EXPECT_TRUE(rig.SavedFiles().empty()); // no game came, so no file
}

// Start refused with the reason in the window's error box; Return closes
// it, no file is made and the window stays usable.
constexpr const char* kErrorBoxTitle = "Orvanta ZQ : Error";

TEST_F(RealProgram, AWindowsMediaChoiceSaysItIsNotAvailable)
{
    Open({{"CapTypeCode", 3}}, false);
    if (IsSkipped() || HasFatalFailure())
        return;
    rig.Click(kStartButton);
    ASSERT_TRUE(rig.WaitForWindow(kErrorBoxTitle, 10s)) << "no message at Start\n" << rig.Log("app.log");
    rig.Screenshot("not-available");
    rig.Key("Return");
    ASSERT_TRUE(testsupport::WaitFor([&] { return !rig.WaitForWindow(kErrorBoxTitle, 0ms); }, 5000));
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(rig.SavedFiles().empty());
    QuitFromTheWindow();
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
    ASSERT_TRUE(rig.WaitForFiles(1, 20s)) << rig.Log("app.log");
    const auto recordFrom = Clock::now();
    std::this_thread::sleep_for(4s);
    rig.RaiseMainWindow();
    rig.Click(kStopButton);
    const double recorded = Seconds(Clock::now() - recordFrom);
    ASSERT_TRUE(rig.WaitForWindowBack(10s));
    load.clear();
    QuitFromTheWindow();

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string file = Saved(files[0]);
    const double video = StreamSeconds(file, "v:0");
    const double audio = StreamSeconds(file, "a:0");
    std::printf("loaded: recorded %.3f s, picture %.3f s, sound %.3f s\n", recorded, video, audio);
    EXPECT_NEAR(video, audio, 0.1);
    // The test sees the file when it is opened; the recording's clock starts
    // with its first frame, which a loaded machine delivers up to a few
    // frames later.
    EXPECT_NEAR(video, recorded, 0.25);
}

} // namespace
