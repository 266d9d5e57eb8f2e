// The capture statistics on their own: a capture object whose time runs on
// the manual clock, an owner of the test's own, and the window's side
// (posts, the shown rate, the state between files) recorded.
#include "capture/CapTypeRootClass.h"
#include "capture/CaptureOwner.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "mainwin/CaptureStatistics.h"
#include "platform/Platform.h"
#include "platform/messages/ManualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

class CaptureStatisticsTest : public ::testing::Test {
protected:
    plat::ManualClock clock{50000};
    plat::ScopedPlatform platform{plat::Platform{.clock = &clock}};
    TCaptureOwner captures;
    bool newCaptureRun = true;
    std::vector<plat::UINT> posts;
    std::vector<int32_t> shownFps;
    int betweenFiles = 0;
    CaptureStatistics stats{captures, newCaptureRun,
                            {.post = [this](plat::UINT msg, plat::WPARAM) { posts.push_back(msg); },
                             .showFps = [this](int32_t fps) { shownFps.push_back(fps); },
                             .betweenFiles = [this] { ++betweenFiles; }}};

    CaptureStatisticsTest()
    {
        ResetSettingsToDefaults();
        CaptureStopRequested = false;
        MainMsgCode = 0;
    }
    ~CaptureStatisticsTest() override
    {
        captures.DeleteCurrent();
        ResetSettingsToDefaults();
        CaptureStopRequested = false;
        MainMsgCode = 0;
    }

    // A recording whose time starts now, as its first frame starts it.
    TCapTypeRootClass* StartCapture()
    {
        auto* capture = new TCapTypeRootClass();
        capture->CaptureCookie = 77;
        capture->Recording = true;
        captures.Install(capture);
        capture->UpdateElapsedTime();
        stats.BeginFile();
        return capture;
    }

    int Posted(plat::UINT msg) const { return int(std::count(posts.begin(), posts.end(), msg)); }
};

// The rate is measured over the recording's own time: a pause is not part
// of it, the first second shows nothing, and nothing shows above CapFps.
TEST_F(CaptureStatisticsTest, TheRateFollowsTheRecordingsOwnTime)
{
    CapFps = 30;
    AutoBreakCheck = false;
    struct Step {
        const char* what;
        uint32_t advanceMs;
        int32_t frames;
        bool togglePause;           // before the clock moves
        std::optional<int32_t> fps; // the rate shown after the step, none when no step ran
        int32_t percent;
    };
    const Step steps[] = {
        {"the first second is not over", 999, 29, false, std::nullopt, 0},
        {"one second", 1, 1, false, 30, 100},
        {"more frames than CapFps", 1000, 40, false, 30, 100},
        {"paused ten seconds", 10000, 0, true, std::nullopt, 100},
        {"resumed: a second of recording", 1000, 15, true, 15, 50},
        {"two and a half seconds", 2500, 45, false, 18, 60},
        {"a slow second", 1000, 14, false, 14, 47},
    };
    TCapTypeRootClass* capture = StartCapture();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        shownFps.clear();
        if (s.togglePause)
            capture->TogglePause();
        clock.Advance(s.advanceMs);
        if (!capture->Paused)
            capture->UpdateElapsedTime();
        capture->FramesWritten += s.frames;
        stats.UpdateCaptureStatistics();
        if (s.fps)
            EXPECT_EQ(shownFps, std::vector<int32_t>{*s.fps});
        else
            EXPECT_TRUE(shownFps.empty());
        EXPECT_EQ(stats.CapturePercent, s.percent);
    }
    EXPECT_EQ(Posted(WM_CAPTURE_SHOWTIME), 5);
    EXPECT_EQ(Posted(WM_CAPTURE_STOPREQUEST), 0);
}

// What ends or splits a file at its limits, by the settings of the run.
TEST_F(CaptureStatisticsTest, LimitsEndOrSplitTheFileAsTheRunSays)
{
    enum class Outcome { Goes, Splits, Stops };
    struct Case {
        const char* what;
        bool timeLenLimit;
        int32_t timeLimitType;
        int32_t segmentLimitMs; // the capture type's own
        Outcome outcome;
    };
    const Case cases[] = {
        {"no time limit, below the segment length", false, 0, 0x7FFFFFFF, Outcome::Goes},
        {"no time limit, at the segment length", false, 0, 60000, Outcome::Splits},
        {"the time limit stops", true, 0, 0x7FFFFFFF, Outcome::Stops},
        {"the time limit splits without end", true, 2, 0x7FFFFFFF, Outcome::Splits},
        {"the time limit with a total splits", true, 1, 0x7FFFFFFF, Outcome::Splits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        posts.clear();
        betweenFiles = 0;
        newCaptureRun = true;
        TimeLenLimit = c.timeLenLimit;
        TimeLimitType = c.timeLimitType;
        TimeLengthLimit = 60000;
        TimeLimitTotal = 150000;
        stats.BeginRun();
        stats.LimitEnded = false;
        TCapTypeRootClass* capture = StartCapture();
        capture->SegmentLimitMs = c.segmentLimitMs;
        clock.Advance(60000);
        capture->UpdateElapsedTime();
        stats.UpdateCaptureStatistics();

        const bool split = c.outcome == Outcome::Splits;
        EXPECT_EQ(captures.Current() == nullptr, split);
        EXPECT_EQ(betweenFiles, split ? 1 : 0);
        EXPECT_EQ(Posted(WM_CAPTURE_STARTREQUEST), split ? 1 : 0);
        EXPECT_EQ(Posted(WM_CAPTURE_STOPREQUEST), c.outcome == Outcome::Stops ? 1 : 0);
        EXPECT_EQ(stats.LimitEnded, c.outcome == Outcome::Stops);
        EXPECT_EQ(newCaptureRun, !split);
        captures.DeleteCurrent();
    }
}

// A capture without video asks after each sound buffer: the limit acts
// once a second of recording has passed since the last step, and a stop
// the capture side asked for is taken up.
TEST_F(CaptureStatisticsTest, ACaptureWithoutVideoIsCheckedWhenItAsks)
{
    TimeLenLimit = true;
    TimeLimitType = 0;
    TimeLengthLimit = 500; // reached, but within the file's first second
    TimeLimitTotal = 100000;
    stats.BeginRun();
    TCapTypeRootClass* capture = StartCapture();
    capture->IsVideo = false;
    clock.Advance(999);
    capture->UpdateElapsedTime();
    stats.AfterAudioBuffer(*capture);
    EXPECT_TRUE(posts.empty());
    EXPECT_FALSE(stats.LimitEnded);

    clock.Advance(1);
    capture->UpdateElapsedTime();
    CaptureStopRequested = true;
    stats.AfterAudioBuffer(*capture);
    EXPECT_TRUE(stats.LimitEnded);
    EXPECT_EQ(posts, (std::vector<plat::UINT>{WM_CAPTURE_STOPREQUEST, WM_CAPTURE_STOPREQUEST}));
    EXPECT_EQ(stats.StopPercent, 3);
    EXPECT_EQ(captures.Current(), capture); // the Stop command, posted, ends it
}

} // namespace
