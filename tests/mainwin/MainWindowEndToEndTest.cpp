// The whole road from the main window's Start button to a file on disk:
// the synthetic engine finds a game, delivers frames on the manual clock,
// the window writes them through the capture types, and Stop leaves the
// window idle with the file closed.
#include "MainWinRig.h"

#include "capture/CapAudioThrdClass.h"
#include "capture/CaptureAudioInput.h"
#include "capture/CapTypeWmvClass.h"
#include "media/AsfMarkerListClass.h"
#include "platform/wmformat/WmFormat.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/StdControls.h"
#include "platform/vcl/Timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using mainwintest::FilesIn;
using mainwintest::MainWinRig;
namespace fs = std::filesystem;

// Drives the real main window through complete captures and checks the files left in the save
// folder. Each test sets the global capture settings, lets one helper press Start and bring up a
// fake game, advances the manual clock, then presses Stop through the other helper. The window
// first holds a waiting capture type, which is replaced by a recording one when the game appears.
// Window, engine and save folder all come from the rig, built afresh for each test, so settings
// must be changed in the test body, after the rig has reset them.
class MainWindowEndToEnd : public ::testing::Test {
protected:
    MainWinRig rig;
    // Bound to the window the rig creates, so it must stay declared after the rig: members are
    // initialised in declaration order.
    TOrvantaWin& win = *rig.win;

    // A failed ASSERT here leaves only this helper; the calling test goes on with its next line.
    void StartAndFindGame(const char* game)
    {
        win.Show();
        win.FirstTimer->Tick(); // attaches the engine to the window
        win.ImageStart->Click();
        ASSERT_EQ(CapStateCode, 2);
        ASSERT_NE(CurrentCapType(), nullptr);
        EXPECT_EQ(CurrentCapType()->TypeCode, kTypeCode3D);
        EXPECT_EQ(win.Sta_FileName->Caption(), "Waiting for 3D ...");
        rig.engine.GameAppears(game, 320, 240);
        rig.Run(20);
        // Fetched again because the recording type has taken the place of the waiting one; a
        // pointer kept from before the game appeared would be out of date.
        ASSERT_NE(CurrentCapType(), nullptr);
        EXPECT_NE(CurrentCapType()->TypeCode, kTypeCode3D);
        EXPECT_TRUE(CurrentCapType()->Recording);
    }

    void StopAndCheckIdle()
    {
        win.ImageStop->Click();
        EXPECT_EQ(CapStateCode, 1);
        EXPECT_EQ(CurrentCapType(), nullptr);
        EXPECT_TRUE(win.ImageStart->Enabled());
        EXPECT_FALSE(win.ImageStop->Enabled());
        EXPECT_EQ(win.CaptureState->Caption(), "STOP");
        EXPECT_TRUE(win.NewCaptureRun);
    }
};

TEST_F(MainWindowEndToEnd, AviFromStartToStop)
{
    CapTypeCode = 1;
    CapFps = 15;
    AviOpenDml = true;
    FileNameType = 0;
    StartAndFindGame("Space Game");
    EXPECT_EQ(win.CaptureState->Caption(), "RECORD V");
    // With the 20 ms already run by the helper this makes about 3.1 seconds, shown as 00:03.
    rig.Run(3100); // the capture clock starts with the first frame
    EXPECT_EQ(win.Sta_FileName->Caption(), "00:03");
    EXPECT_EQ(win.Sta_Video1->Caption(), "32-bit  15 / 15 fps");
    EXPECT_EQ(CapAreaWidth, 320);
    // The screen saver and the idle timeout are held off while it records.
    EXPECT_EQ(rig.inhibit.HeldCount(plat::InhibitKind::ScreenSaver), 1);
    EXPECT_EQ(rig.inhibit.HeldCount(plat::InhibitKind::Idle), 1);
    StopAndCheckIdle();
    EXPECT_TRUE(rig.inhibit.Holds().empty());
    // An empty list of holds would not reveal a hold released twice, so surplus releases are
    // counted separately.
    EXPECT_EQ(rig.inhibit.StrayReleases(), 0);
    EXPECT_EQ(win.Sta_FileName->Caption(), "Space Game");

    const std::vector<std::string> files = FilesIn(rig.saveFolder);
    ASSERT_EQ(files.size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(files[0].rfind("Space Game ", 0), 0u) << files[0];
    EXPECT_EQ(fs::path(files[0]).extension(), ".avi");
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    const std::string file = rig.saveFolder + files[0];
    EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=width"), "320");
    const int frames = std::stoi(testsupport::FfprobeEntry(file, "v:0", "stream=nb_frames"));
    // About 3.1 s at 15 fps is 46 to 47 frames; the range leaves a frame or so for the start and
    // the end.
    EXPECT_GE(frames, 45);
    EXPECT_LE(frames, 48);
}

TEST_F(MainWindowEndToEnd, AviWithSoundFeedsTheLevelBars)
{
    CapTypeCode = 1;
    CapFps = 15;
    AudioRec = true;
    WaveInDeviceId = 0; // the fake's first recording device
    // The rig built the window before sound was switched on, so the selection is made again with
    // the new settings.
    win.SelectCaptureType();
    StartAndFindGame("Loud");
    ASSERT_TRUE(CurrentCapType()->AudioRecording);
    EXPECT_EQ(win.CaptureState->Caption(), "RECORD V:A");
    // Two seconds in 400 steps of 5 ms. After each step the test waits for the audio thread, which
    // works in real time and would otherwise fall behind the manual clock. The cast gives null for
    // another kind of audio input, and the wait is then left out.
    for (int i = 0; i < 400; ++i) {
        rig.Run(5);
        if (TCapTypeRootClass* cap = CurrentCapType())
            if (auto* in = dynamic_cast<TCaptureAudioInput*>(cap->AudioPath.get()); in && in->AudioThread())
                in->AudioThread()->WaitIdle();
    }
    EXPECT_TRUE(win.AudioProgressLeft->Visible());
    EXPECT_TRUE(win.AudioProgressRight->Visible()); // stereo: both bars
    EXPECT_FALSE(win.Sta_Audio2->Visible());
    // Read before the stop, which hides the bars. The sum is enough, as one channel may be at zero
    // at this moment.
    EXPECT_GT(win.AudioProgressLeft->Position() + win.AudioProgressRight->Position(), 0);
    StopAndCheckIdle();
    EXPECT_FALSE(win.AudioProgressLeft->Visible());
    EXPECT_TRUE(win.Sta_Audio2->Visible());

    const std::vector<std::string> files = FilesIn(rig.saveFolder);
    ASSERT_EQ(files.size(), 1u);
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    EXPECT_EQ(testsupport::FfprobeEntry(rig.saveFolder + files[0], "a:0", "stream=codec_type"), "audio");
}

TEST_F(MainWindowEndToEnd, WmvWithMarkersFromTheMarkerCommand)
{
    // Declared before the scoped platform that points to it, so it is destroyed after it.
    std::unique_ptr<plat::wm::IWmFormat> runtime = plat::wm::CreateAvWmFormat();
    plat::ScopedPlatform withRuntime{plat::Platform{.wmFormat = runtime.get()}};
    testsupport::InstallWmvCaptureType();
    CapTypeCode = 3;
    CapFps = 15;
    FileNameType = 0;
    AsfEncodingModeV = 1;
    AsfVideoCodecId = 1;
    AsfMarkerName = "%f %n";
    StartAndFindGame("Marked");
    TCapTypeRootClass* cap = CurrentCapType();
    ASSERT_TRUE(cap->UsesMarkers());
    rig.Run(1000);
    win.OnAsfMarkerClick(nullptr);
    // The preview holds a few frames and flashes white.
    EXPECT_EQ(cap->PreviewHoldFrames, CapFps / 3 + 1);
    EXPECT_EQ(win.LensPan->Color(), 0xFFFFFF);
    // Copied now because the capture type is no longer current after the stop, while the time is
    // needed for the chapter check below.
    const uint32_t firstMs = cap->MarkerList->TimeMs(0);
    rig.Run(1000);
    win.OnAsfMarkerClick(nullptr);
    rig.Run(500);
    StopAndCheckIdle();
    win.OnAsfMarkerClick(nullptr); // idle: nothing

    const std::vector<std::string> files = FilesIn(rig.saveFolder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::path(files[0]).extension(), ".wmv");
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    const std::string file = rig.saveFolder + files[0];
    EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=codec_name"), "wmv2");
    const std::string title = fs::path(files[0]).stem().string();
    // Prints one line per chapter, start time then title, without a section name in front.
    const auto chapters = testsupport::RunProgram(
        {"ffprobe", "-v", "error", "-show_entries", "chapter=start_time:chapter_tags=title", "-of", "csv=p=0", file});
    char first[32];
    // ffprobe writes seconds with six decimals, so a marker at 1000 ms has to read 1.000000.
    std::snprintf(first, sizeof first, "%.6f", firstMs / 1000.0);
    // The marker name "%f %n" becomes the file name without its extension and a number counted
    // from 1.
    EXPECT_EQ(chapters.out.substr(0, chapters.out.find('\n')), std::string(first) + "," + title + " 1");
    EXPECT_NE(chapters.out.find("," + title + " 2\n"), std::string::npos) << chapters.out;
}

TEST_F(MainWindowEndToEnd, ImageSequenceFromStartToStop)
{
    CapTypeCode = 6;
    CapFps = 10;
    ImgSaveFmt = 2;
    StartAndFindGame("Sky");
    rig.Run(1000);
    EXPECT_EQ(rig.inhibit.InhibitCalls(), 0); // pictures hold nothing off
    StopAndCheckIdle();
    const std::vector<std::string> files = FilesIn(rig.saveFolder);
    // One second at 10 fps gives about ten pictures; nine allows for one lost at the edges.
    ASSERT_GE(files.size(), 9u);
    for (const std::string& f : files)
        EXPECT_EQ(fs::path(f).extension(), ".png") << f;
    // The list is sorted, so the first entry carries the lowest number, and numbering starts at 1.
    EXPECT_NE(files[0].find("_0001.png"), std::string::npos) << files[0];
}

TEST_F(MainWindowEndToEnd, TimeLimitSplitsIntoFilesWithoutStopping)
{
    CapTypeCode = 1;
    CapFps = 10;
    TimeLenLimit = true;
    TimeLimitType = 2;
    TimeLengthLimit = 2000 - 100;
    FileNameType = 1; // with seconds, so the files of one minute differ by name
    StartAndFindGame("Loop");
    // Long enough to cross the limit at least once, which the check for two or more files relies
    // on.
    rig.Run(4500);
    EXPECT_EQ(CapStateCode, 2); // still recording, now in a later file
    // Going on in a later file belongs to the same run; the flag is true again only after the
    // stop.
    EXPECT_FALSE(win.NewCaptureRun);
    StopAndCheckIdle();
    const std::vector<std::string> files = FilesIn(rig.saveFolder);
    EXPECT_GE(files.size(), 2u);
    // The limit only split the recording; the button ended it.
    EXPECT_FALSE(win.LimitEnded);
}

TEST_F(MainWindowEndToEnd, GameLeavingReturnsToWaiting)
{
    CapTypeCode = 1;
    StartAndFindGame("Gone");
    rig.Run(500);
    // The game goes while the capture is still on, so the window falls back to the waiting type
    // and stays in state 2 instead of becoming idle.
    rig.engine.GameLeaves();
    rig.Run(20);
    ASSERT_NE(CurrentCapType(), nullptr);
    EXPECT_EQ(CurrentCapType()->TypeCode, kTypeCode3D);
    EXPECT_EQ(win.Sta_FileName->Caption(), "Waiting for 3D ...");
    EXPECT_EQ(CapStateCode, 2);
    StopAndCheckIdle();
    // The half second recorded stays as one file, and stopping while waiting adds no second one.
    EXPECT_EQ(FilesIn(rig.saveFolder).size(), 1u);
}

} // namespace
