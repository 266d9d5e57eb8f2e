// The click sound of the shipped program, turned on as a user turns it on:
// the options window's mouse page, the click box, OK. A recording of the
// full-screen game then holds the click wherever the mouse was pressed, and
// silence elsewhere (nothing else is recorded). ORVANTA_SHOT_DIR collects
// screenshots of the mouse pages.
#include "ProgramRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace apptest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;


// The loudest sample of each 10 ms block.
std::vector<int> BlockPeaks(const std::vector<int16_t>& samples, int rate)
{
    const size_t block = size_t(std::max(1, rate / 100));
    std::vector<int> peaks;
    for (size_t i = 0; i < samples.size(); i += block) {
        int peak = 0;
        for (size_t j = i; j < std::min(samples.size(), i + block); ++j)
            peak = std::max(peak, std::abs(int(samples[j])));
        peaks.push_back(peak);
    }
    return peaks;
}

// The starts (seconds) of the loud runs: blocks above `level`, runs closer
// than 0.2 s joined.
std::vector<double> LoudRuns(const std::vector<int>& peaks, int level)
{
    std::vector<double> starts;
    int lastLoud = -1000;
    for (int i = 0; i < int(peaks.size()); ++i) {
        if (peaks[size_t(i)] < level)
            continue;
        if (i - lastLoud > 20)
            starts.push_back(i / 100.0);
        lastLoud = i;
    }
    return starts;
}

// What the program says of each click it wrote: the recording's ms at which
// it saw the press and where in the sound it put the click.
struct PlacedClick {
    int pressedMs;
    int placedMs;
};
std::vector<PlacedClick> PlacedClicks(const std::string& log)
{
    std::vector<PlacedClick> clicks;
    const std::string mark = "click sound: pressed at ";
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        PlacedClick c{};
        if (std::sscanf(log.c_str() + at, "click sound: pressed at %d ms, placed at %d ms", &c.pressedMs, &c.placedMs) == 2)
            clicks.push_back(c);
    }
    return clicks;
}

class MouseOptionsProgram : public ::testing::Test {
protected:
    ProgramRig rig;
    std::unique_ptr<ProgramProcess> app;

    // Controls are found by their layout names, where the program reports them.
    void Click(const std::string& control)
    {
        ASSERT_TRUE(rig.ClickControl(kOptionsTitle, control)) << control << " is not on the screen";
    }
    // The capture sees the buttons only when it writes a frame, so the
    // button is held until the program says it saw the press (on a busy
    // machine frames may come further apart than any fixed hold). The press
    // was seen between `down` (before the button went down) and `seen`.
    struct Press {
        Clock::time_point down, seen;
        bool told = false;
    };
    Press PressMouse(int x, int y)
    {
        const std::string display = "DISPLAY=" + rig.DisplayName();
        const size_t before = PlacedClicks(rig.Log("app.log")).size();
        testsupport::RunProgram({"env", display, "xdotool", "mousemove", std::to_string(x), std::to_string(y)});
        Press p;
        p.down = Clock::now();
        testsupport::RunProgram({"env", display, "xdotool", "mousedown", "1"});
        p.told = testsupport::WaitFor([&] { return PlacedClicks(rig.Log("app.log")).size() > before; }, kHang);
        p.seen = Clock::now();
        testsupport::RunProgram({"env", display, "xdotool", "mouseup", "1"});
        return p;
    }
};

TEST_F(MouseOptionsProgram, ClickSoundTurnedOnInTheWindowIsInTheRecordingWhereTheMouseWasPressed)
{
    if (const std::string missing = ProgramRig::MissingTools(true); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    if (!rig.StartServers())
        GTEST_SKIP() << "no private display or sound server: " << rig.Why();
    // No sound recorded but the click; the limit ends the capture.
    rig.WriteSettings({{"CapAutoHide", 1},
                       {"AudioRec", 0},
                       {"MouseCursorAdd", 1},
                       {"MouseSoundAdd", 0},
                       {"TimeLenLimit", 1},
                       {"TimeLengthLimit", 6900},
                       {"TimeLimitType", 0}});
    app = rig.Launch("app.log");
    ASSERT_TRUE(app->Started());
    ASSERT_TRUE(rig.WaitForMainWindow(kHang)) << rig.Log("app.log");

    ASSERT_TRUE(rig.OpenOptionsWindow()) << "no options window\n" << rig.Log("app.log");
    Click("tab:TabMouse");
    ASSERT_TRUE(rig.WaitForPage(kOptionsTitle, "TabMouse"));
    Click("tab:TabMouseHighlight");
    ASSERT_TRUE(rig.WaitForPage(kOptionsTitle, "TabMouseHighlight"));
    rig.Screenshot("mouse-highlight");
    Click("tab:TabMouseCurClick");
    ASSERT_TRUE(rig.WaitForPage(kOptionsTitle, "TabMouseCurClick"));
    rig.Screenshot("mouse-click");
    Click("MouseSoundAddChk");
    rig.Screenshot("mouse-click-sound-on");
    Click("Ok");
    ASSERT_TRUE(testsupport::WaitFor([&] { return !rig.Window(kOptionsTitle).viewable; }, kHang)) << "OK kept the window";
    ASSERT_TRUE(rig.WaitForWindowGone(kOptionsTitle)) << "the options window was not freed"; // the hot keys are back

    ASSERT_TRUE(rig.StartGame());
    rig.FocusGame();
    const auto beforeStart = Clock::now();
    rig.Key("F5");
    ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << "F5 did not start\n" << rig.Log("app.log");
    const auto started = Clock::now();
    std::this_thread::sleep_for(2500ms);
    const Press first = PressMouse(500, 380);
    ASSERT_TRUE(first.told) << "the program never saw the first press\n" << rig.Log("app.log");
    std::this_thread::sleep_for(2000ms);
    const Press second = PressMouse(520, 400);
    ASSERT_TRUE(second.told) << "the program never saw the second press\n" << rig.Log("app.log");
    ASSERT_TRUE(rig.WaitForWindowBack(kHang)) << "the limit did not end the capture\n" << rig.Log("app.log");
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");
    EXPECT_EQ(rig.StoredDWord("MouseSoundAdd"), 1u);

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string file = rig.SaveFolder() + files[0];
    ASSERT_EQ(testsupport::FfprobeEntry(file, "a:0", "stream=codec_name"), "pcm_s16le") << "no sound track";
    int rate = 0;
    const std::vector<int16_t> sound = DecodedSound(file, rate);
    ASSERT_GT(rate, 0);
    const std::vector<int> peaks = BlockPeaks(sound, rate);
    const int loudest = *std::max_element(peaks.begin(), peaks.end());
    const std::vector<double> runs = LoudRuns(peaks, 2000);
    std::string profile;
    for (size_t i = 0; i < peaks.size(); i += 10)
        profile += std::to_string(*std::max_element(peaks.begin() + long(i), peaks.begin() + long(std::min(peaks.size(), i + 10)))) + " ";
    RecordProperty("peaks_per_100ms", profile);
    std::printf("sound %.2f s at %d Hz, loudest %d; 100 ms peaks: %s\n", double(sound.size()) / rate, rate, loudest,
                profile.c_str());

    // One loud run per press, as far apart as the presses were.
    ASSERT_EQ(runs.size(), 2u) << profile << "\n" << rig.Log("app.log");
    // The clicks are as far apart as the moments the program saw the presses,
    // which lie between each press's start and the program's word of it.
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const double shortestGap = seconds(second.down - first.seen);
    const double longestGap = seconds(second.seen - first.down);
    std::printf("runs at %.2f and %.2f s, presses seen %.3f to %.3f s apart\n", runs[0], runs[1], shortestGap,
                longestGap);
    const std::vector<PlacedClick> placed = PlacedClicks(rig.Log("app.log"));
    for (const PlacedClick& c : placed)
        std::printf("program: pressed at %d ms, placed at %d ms\n", c.pressedMs, c.placedMs);
    // 20 ms: the peaks' 10 ms blocks and the whole ms of the program's clock.
    EXPECT_GE(runs[1] - runs[0], shortestGap - 0.02) << profile;
    EXPECT_LE(runs[1] - runs[0], longestGap + 0.02) << profile;
    // Each click is in the file where the program says it put it, and that
    // is where it saw the press (the peaks are 10 ms blocks; the written end
    // is counted in whole ms).
    ASSERT_EQ(placed.size(), 2u) << rig.Log("app.log");
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(runs[i] * 1000, placed[i].placedMs, 10) << "click " << i << "\n" << profile;
        EXPECT_NEAR(placed[i].placedMs, placed[i].pressedMs, 1) << "click " << i;
    }
    // The first where the press was seen, give or take the file's start
    // (after F5, by the time its file was there).
    EXPECT_GE(runs[0], seconds(first.down - started) - 1.0) << profile;
    EXPECT_LE(runs[0], seconds(first.seen - beforeStart) + 0.02) << profile;
    EXPECT_GT(loudest, 8000) << "the click is at its own level";
    // Silence everywhere else: before the first click and between the two.
    const int before = *std::max_element(peaks.begin(), peaks.begin() + long(runs[0] * 100) - 5);
    const int between = *std::max_element(peaks.begin() + long(runs[0] * 100) + 20, peaks.begin() + long(runs[1] * 100) - 5);
    EXPECT_LT(before, 100) << profile;
    EXPECT_LT(between, 100) << profile;
}

// The mouse pages with every panel showing, the Size page's pictures and
// the About page, for a person to look at (only with ORVANTA_SHOT_DIR).
TEST_F(MouseOptionsProgram, Screenshots)
{
    const char* shots = std::getenv("ORVANTA_SHOT_DIR");
    if (!shots || !*shots)
        GTEST_SKIP() << "no ORVANTA_SHOT_DIR";
    if (const std::string missing = ProgramRig::MissingTools(false); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    if (!rig.StartServers())
        GTEST_SKIP() << "no private display or sound server: " << rig.Why();
    rig.WriteSettings({{"MouseSoundAdd", 1}, {"MarkColorL", 0xFF0000}, {"MarkColorR", 0x00FFFF}});
    app = rig.Launch("app.log");
    ASSERT_TRUE(app->Started());
    ASSERT_TRUE(rig.WaitForMainWindow(kHang)) << rig.Log("app.log");
    ASSERT_TRUE(rig.OpenOptionsWindow()) << "no options window\n" << rig.Log("app.log");
    // A tab is waited for until its page shows; the pictures are for a
    // person and are taken once the click was sent.
    auto step = [&](const std::string& control, const char* shot) {
        Click(control);
        if (control.rfind("tab:", 0) == 0) {
            ASSERT_TRUE(rig.WaitForPage(kOptionsTitle, control.substr(4)));
        }
        if (shot)
            rig.Screenshot(shot);
    };
    step("tab:TabMouse", nullptr);
    step("tab:TabMouseCurClick", nullptr);
    step("MouseMarkAddChk", nullptr);
    step("MouseRingsAddChk", "shot-mouse-click-all");
    step("tab:TabMouseHighlight", nullptr);
    step("MouseHighlightChk", "shot-mouse-highlight-on");
    step("tab:TabSize", "shot-size");
    step("ResampleTypeGp#1", "shot-size-resize");
    step("ResampleTypeGp#2", "shot-size-fixed");
    step("tab:TabAbout", "shot-about");
    step("Cancel", nullptr);
    EXPECT_TRUE(testsupport::WaitFor([&] { return !rig.Window(kOptionsTitle).viewable; }, kHang));
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");
}

} // namespace
