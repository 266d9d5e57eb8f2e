// The options window of the shipped program, driven as a user drives it:
// the main window's menu opens it, the frame rate and the time limit are
// changed on their pages, OK; a recording started with the hot key then
// has the new rate and stops at the new limit, and the store holds both
// after Quit. ORVANTA_SHOT_DIR collects a screenshot of every main page.
#include "ProgramRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace apptest;
using namespace std::chrono_literals;


// The main pages' tabs, in page order (the hidden DX page has none).
const std::pair<const char*, const char*> kTabs[] = {
    {"video", "TabVideo"},   {"audio", "TabAudio"},     {"asf", "TabASF"},         {"3d", "Tab3D"},
    {"4v", "Tab4V"},         {"image", "TabImage"},     {"hotkey", "TabHotKey"},   {"sound", "TabSound"},
    {"mouse", "TabMouse"},   {"author", "TabAuthor"},   {"size", "TabSize"},       {"time", "TabTime"},
    {"control", "TabControl"}, {"etc", "TabEtc"},       {"about", "TabAbout"},
};

class OptionsProgram : public ::testing::Test {
protected:
    ProgramRig rig;
    std::unique_ptr<ProgramProcess> app;

    // Controls are found by their layout names, where the program reports them.
    void Click(const std::string& control)
    {
        ASSERT_TRUE(rig.ClickControl(kOptionsTitle, control)) << control << " is not on the screen";
    }
    void Type(const std::string& field, const std::string& text)
    {
        Click(field);
        rig.Key("ctrl+a");
        for (char c : text)
            rig.Key(std::string(1, c));
        rig.Key("Tab");
    }
};

TEST_F(OptionsProgram, MenuOpensTheWindowAndOkChangesWhatTheNextRecordingDoes)
{
    if (const std::string missing = ProgramRig::MissingTools(true); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    if (!rig.StartServers())
        GTEST_SKIP() << "no private display or sound server: " << rig.Why();
    rig.WriteSettings({{"CapAutoHide", 1}, {"TimeLimitType", 0}});
    app = rig.Launch("app.log");
    ASSERT_TRUE(app->Started());
    ASSERT_TRUE(rig.WaitForMainWindow(kHang)) << rig.Log("app.log");

    ASSERT_TRUE(rig.OpenOptionsWindow()) << "no options window\n" << rig.Log("app.log");
    for (const auto& [name, tab] : kTabs) {
        Click(std::string("tab:") + tab);
        ASSERT_TRUE(rig.WaitForPage(kOptionsTitle, tab)) << tab << " did not show";
        rig.Screenshot(std::string("options-") + name);
    }

    Click("tab:TabVideo");
    Click("CapFpsGp#6"); // 30
    Click("tab:TabTime");
    Click("TimeLenLimitChk");
    Type("TimeLengthLimitMin", "0");
    Type("TimeLengthLimitSec", "3");
    rig.Screenshot("options-time-changed");
    Click("Ok");
    ASSERT_TRUE(testsupport::WaitFor([&] { return !rig.Window(kOptionsTitle).viewable; }, kHang)) << "OK kept the window";
    ASSERT_TRUE(rig.WaitForWindowGone(kOptionsTitle)) << "the options window was not freed"; // the hot keys are back

    // The hot keys came back with the window's end: F5 over the game.
    ASSERT_TRUE(rig.StartGame());
    rig.FocusGame();
    rig.Key("F5");
    ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << "F5 did not start\n" << rig.Log("app.log");
    ASSERT_TRUE(rig.WaitForWindowBack(kHang)) << "the new limit did not end the capture\n" << rig.Log("app.log");
    ASSERT_TRUE(rig.WaitForRecorded(1)) << "the recording gave no account\n" << rig.Log("app.log");
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string file = rig.SaveFolder() + files[0];
    EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=r_frame_rate"), "30/1");
    const double video = StreamSeconds(file, "v:0");
    // The limit is looked at once per second of capture time.
    EXPECT_GE(video, 2.9);
    EXPECT_LE(video, 4.1);
    EXPECT_NEAR(StreamFrames(file, "v:0"), video * 30, 3);

    EXPECT_EQ(rig.StoredDWord("CapFps"), 30u);
    EXPECT_EQ(rig.StoredDWord("TimeLenLimit"), 1u);
    EXPECT_EQ(rig.StoredDWord("TimeLengthLimit"), 2900u);
}

// Enter in a numeric edit is swallowed by the edit: the window stays open
// with OK as its default button, and what was typed is not stored until OK.
// Escape then cancels, which also shows that the window kept the focus.
TEST_F(OptionsProgram, EnterInTheFrameRateEditNeitherClosesNorStores)
{
    if (const std::string missing = ProgramRig::MissingTools(false); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    if (!rig.StartServers())
        GTEST_SKIP() << "no private display or sound server: " << rig.Why();
    rig.WriteSettings({{"CapFps", 15}});
    app = rig.Launch("app.log");
    ASSERT_TRUE(app->Started());
    ASSERT_TRUE(rig.WaitForMainWindow(kHang)) << rig.Log("app.log");
    ASSERT_TRUE(rig.OpenOptionsWindow()) << "no options window\n" << rig.Log("app.log");

    Click("tab:TabVideo");
    Click("tab:TabVideoCapture");
    Click("CapFpsEdit");
    rig.Key("ctrl+a");
    rig.Key("2");
    rig.Key("5");
    rig.Key("Return");
    rig.Key("KP_Enter");
    // The window takes the next click once both keys are behind it: had
    // Enter pressed OK, the page would be gone by now.
    Click("tab:TabVideoAvi");
    EXPECT_TRUE(rig.WaitForPage(kOptionsTitle, "TabVideoAvi")) << "Enter closed the options window";
    EXPECT_TRUE(rig.Window(kOptionsTitle).viewable) << "Enter closed the options window";
    // Escape only works in the window that has the focus.
    rig.Key("Escape");
    ASSERT_TRUE(testsupport::WaitFor([&] { return !rig.Window(kOptionsTitle).viewable; }, kHang))
        << "Escape did not cancel the window";
    ASSERT_TRUE(rig.WaitForWindowBack(kHang));
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");
    EXPECT_EQ(rig.StoredDWord("CapFps"), 15u) << "Enter stored the typed rate";
}

// A child dialog of the options window gives the keyboard focus back when
// it closes: after the codec choice is dismissed with Escape, a second
// Escape reaches the options window and cancels it.
TEST_F(OptionsProgram, FocusComesBackFromTheCodecDialog)
{
    if (const std::string missing = ProgramRig::MissingTools(false); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    if (!rig.StartServers())
        GTEST_SKIP() << "no private display or sound server: " << rig.Why();
    app = rig.Launch("app.log");
    ASSERT_TRUE(app->Started());
    ASSERT_TRUE(rig.WaitForMainWindow(kHang)) << rig.Log("app.log");
    ASSERT_TRUE(rig.OpenOptionsWindow()) << "no options window\n" << rig.Log("app.log");

    Click("tab:TabVideo");
    Click("tab:TabVideoAvi");
    Click("CompOptSet");
    ASSERT_TRUE(rig.WaitForWindow("Select Video Compression", kHang)) << rig.Log("app.log");
    // The dialog has the keyboard once its controls are placed.
    ASSERT_TRUE(rig.FindControl("Select Video Compression", "OkBtn", kHang).has_value()) << rig.Log("app.log");
    rig.Key("Escape");
    ASSERT_TRUE(testsupport::WaitFor([&] { return !rig.Window("Select Video Compression").viewable; }, kHang))
        << "Escape did not close the codec dialog";
    ASSERT_TRUE(rig.Window(kOptionsTitle).viewable);
    rig.Key("Escape");
    EXPECT_TRUE(testsupport::WaitFor([&] { return !rig.Window(kOptionsTitle).viewable; }, kHang))
        << "the options window did not get the focus back";
    ASSERT_TRUE(rig.WaitForWindowBack(kHang));
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");
}

} // namespace
