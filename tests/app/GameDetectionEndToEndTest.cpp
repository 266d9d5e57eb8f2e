// How the shipped program finds the game: a windowed OpenGL program is the
// window that keeps drawing, wherever the focus is; and the Start key does
// something at whatever moment it is pressed once the window shows, with the
// game full screen before or after it.
#include "ProgramRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

namespace {

using namespace apptest;
using namespace std::chrono_literals;

size_t MessagesIn(const std::string& log)
{
    size_t n = 0;
    for (size_t at = log.find("message: "); at != std::string::npos; at = log.find("message: ", at + 1))
        ++n;
    return n;
}

// Servers, a new user's settings and the program with its window up.
::testing::AssertionResult OpenProgram(ProgramRig& rig, std::unique_ptr<ProgramProcess>& app)
{
    rig.WriteSettings({});
    app = rig.Launch("app.log");
    if (!app->Started())
        return ::testing::AssertionFailure() << "the program did not start";
    if (!rig.WaitForMainWindow(kHang))
        return ::testing::AssertionFailure() << "no main window\n" << rig.Log("app.log");
    return ::testing::AssertionSuccess();
}

// The game in a window beside the recorder, Start clicked on the recorder,
// which then holds the focus: the game is found by its drawing.
TEST(GameDetection, AWindowedGameIsRecordedAfterAClickOnTheRecordersStart)
{
    if (const std::string missing = ProgramRig::MissingTools(true); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    ProgramRig rig;
    if (!rig.StartServers())
        GTEST_SKIP() << "no private display or sound server: " << rig.Why();
    std::unique_ptr<ProgramProcess> app;
    ASSERT_TRUE(OpenProgram(rig, app));
    const testsupport::XWindowInfo main = rig.MainWindow();
    // Clear of the recorder's window.
    const int x = main.x + main.width + 20 + 400 <= 1024 ? main.x + main.width + 20 : 0;
    ASSERT_TRUE(rig.StartWindowedGame(x, 300, 400, 300));
    rig.RaiseMainWindow();
    rig.Click(kStartButton); // the pointer, and with it the focus, stays on the recorder
    ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << "the windowed game was not found\n" << rig.Log("app.log");
    std::this_thread::sleep_for(2s);
    rig.RaiseMainWindow();
    rig.Click(kStopButton);
    ASSERT_TRUE(rig.WaitForWindowBack(kHang)) << "Stop did not stop";
    ASSERT_TRUE(rig.WaitForRecorded(1)) << "the recording gave no account\n" << rig.Log("app.log");
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string file = rig.SaveFolder() + files[0];
    EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=width"), "400");
    EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=height"), "300");
    EXPECT_GT(StreamFrames(file, "v:0"), 5);
}

// How many runs the Start-key case makes: six unless ORVANTA_START_RUNS says.
int StartRuns()
{
    const char* v = std::getenv("ORVANTA_START_RUNS");
    return v && std::atoi(v) > 0 ? std::atoi(v) : 6;
}

// F5 at a random moment from half a second after the main window shows,
// the game coming full screen before or after it: every press starts a
// recording (at once, or once the game is there), or the program says why
// it does not.
TEST(GameDetection, TheStartKeyActsAtAnyMomentAfterTheWindowShows)
{
    if (const std::string missing = ProgramRig::MissingTools(true); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    std::mt19937 random(std::random_device{}());
    int started = 0, told = 0;
    for (int run = 0; run < StartRuns() && !HasFailure(); ++run) {
        const int pressAfterMs = std::uniform_int_distribution<int>(500, 4000)(random);
        const bool gameFirst = std::uniform_int_distribution<int>(0, 1)(random) == 1;
        const int gameAfterMs = std::uniform_int_distribution<int>(0, 3000)(random);
        SCOPED_TRACE("run " + std::to_string(run) + ": F5 " + std::to_string(pressAfterMs) + " ms after the window, " +
                     (gameFirst ? "the game before it" : "the game " + std::to_string(gameAfterMs) + " ms after it"));
        ProgramRig rig;
        if (!rig.StartServers())
            GTEST_SKIP() << "no private display or sound server: " << rig.Why();
        std::unique_ptr<ProgramProcess> app;
        ASSERT_TRUE(OpenProgram(rig, app));
        const auto shown = std::chrono::steady_clock::now();
        if (gameFirst) {
            ASSERT_TRUE(rig.StartGame());
            rig.FocusGame();
        }
        std::this_thread::sleep_until(shown + std::chrono::milliseconds(pressAfterMs));
        const size_t messagesBefore = MessagesIn(rig.Log("app.log"));
        rig.Key("F5");
        if (!gameFirst) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gameAfterMs));
            ASSERT_TRUE(rig.StartGame());
            rig.FocusGame();
        }
        const bool acted = testsupport::WaitFor(
            [&] { return !rig.SavedFiles().empty() || MessagesIn(rig.Log("app.log")) > messagesBefore; }, 20000);
        ASSERT_TRUE(acted) << "F5 did nothing\n" << rig.Log("app.log");
        if (!rig.SavedFiles().empty()) {
            ++started;
            rig.Key("F6");
            EXPECT_TRUE(rig.WaitForWindowBack(kHang)) << "F6 did not stop";
        } else {
            ++told;
            EXPECT_TRUE(rig.CloseMessageBox());
        }
        EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");
    }
    std::printf("Start key: %d presses started a recording, %d were told why not\n", started, told);
}

} // namespace
