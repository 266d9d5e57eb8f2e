// The engine's notices on their own: an owner of the test's own with a
// capture object in it, the synthetic engine, and the window's start of the
// next file recorded.
#include "capture/CapTypeRootClass.h"
#include "capture/CaptureOwner.h"
#include "core/Settings.h"
#include "mainwin/CaptureStatistics.h"
#include "mainwin/EngineNotices.h"
#include "platform/Platform.h"
#include "platform/engine/Engine.h"
#include "platform/engine/SyntheticEngine.h"
#include "platform/messages/ManualClock.h"
#include "platform/vcl/Form.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class EngineNoticesTest : public ::testing::Test {
protected:
    plat::ManualClock clock{50000};
    plat::SyntheticEngine engine;
    plat::ScopedPlatform platform{plat::Platform{.clock = &clock, .engine = &engine}};
    testsupport::TempDir saveFolder;
    TCaptureOwner captures;
    bool newCaptureRun = true;
    CaptureStatistics stats{captures, newCaptureRun,
                            {.post = [](plat::UINT, plat::WPARAM) {}, .showFps = [](int32_t) {}, .betweenFiles = [] {}}};

    struct NextFile {
        std::string fileName;
        int32_t format;
        bool waitForGame;
        bool oldCaptureGone;
    };
    std::vector<NextFile> nextFiles;
    EngineNotices notices{captures, stats, [this](const std::string& fileName, int32_t format, bool waitForGame) {
                              nextFiles.push_back({fileName, format, waitForGame, captures.Current() == nullptr});
                          }};

    EngineNoticesTest()
    {
        ResetSettingsToDefaults();
        SaveFolder = saveFolder.str() + "/";
    }
    ~EngineNoticesTest() override
    {
        captures.DeleteCurrent();
        ResetSettingsToDefaults();
    }
};

TEST_F(EngineNoticesTest, WithoutACaptureTheEngineIsDisarmed)
{
    engine.ClearCallLog();
    plat::TMessage msg{plat::WM_ENGINE_NOTIFY, plat::ENGINE_NOTIFY_GAME_FOUND, 0, 0};
    notices.WMEngineNotify(msg);
    const std::vector<std::string> log = engine.CallLog();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [](const std::string& call) { return call.rfind("EngineSetCapture(0", 0) == 0; }))
        << testing::PrintToString(log);
    EXPECT_EQ(msg.Result, 0);
    EXPECT_TRUE(nextFiles.empty());
}

// A game found or left ends the file: the next one has the same capture
// type, waits for the game again only when it left, and only the time
// limit with a total counts the ended file against the run (which is then
// no new run any more).
TEST_F(EngineNoticesTest, AGameFoundOrLeftStartsTheNextFileOfTheSameType)
{
    struct Case {
        const char* what;
        plat::WPARAM code;
        int32_t timeLimitType;
        bool waitForGame;
        bool newRunAfter;
        uint32_t totalLeftAfter;
    };
    const Case cases[] = {
        {"found, the limit stops", plat::ENGINE_NOTIFY_GAME_FOUND, 0, false, true, 150000},
        {"left, the limit splits without end", plat::ENGINE_NOTIFY_GAME_LEFT, 2, true, true, 150000},
        {"found, the limit splits up to a total", plat::ENGINE_NOTIFY_GAME_FOUND, 1, false, false, 130000},
        {"left, the limit splits up to a total", plat::ENGINE_NOTIFY_GAME_LEFT, 1, true, false, 130000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nextFiles.clear();
        newCaptureRun = true;
        TimeLenLimit = true;
        TimeLimitType = c.timeLimitType;
        TimeLengthLimit = 60000;
        TimeLimitTotal = 150000;
        stats.BeginRun();
        auto* capture = new TCapTypeRootClass();
        capture->CaptureCookie = 91;
        capture->FormatCode = 8;
        capture->ElapsedMs = 20000;
        captures.Install(capture);

        plat::TMessage msg{plat::WM_ENGINE_NOTIFY, c.code, 0, 0};
        notices.WMEngineNotify(msg);
        EXPECT_EQ(msg.Result, 1);
        ASSERT_EQ(nextFiles.size(), 1u);
        EXPECT_FALSE(nextFiles[0].fileName.empty());
        EXPECT_EQ(nextFiles[0].format, 8);
        EXPECT_EQ(nextFiles[0].waitForGame, c.waitForGame);
        EXPECT_TRUE(nextFiles[0].oldCaptureGone);
        EXPECT_EQ(newCaptureRun, c.newRunAfter);
        EXPECT_EQ(stats.TotalTimeLeft, c.totalLeftAfter);
    }
}

} // namespace
