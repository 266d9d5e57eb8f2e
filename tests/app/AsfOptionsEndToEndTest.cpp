// The WMV pages of the shipped program's options window, driven as a user
// drives them, and what the next recording does with the choice.
#include "ProgramRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace apptest;
using namespace std::chrono_literals;

class AsfProgram : public ::testing::Test {
protected:
    ProgramRig rig;
    std::unique_ptr<ProgramProcess> app;

    bool Open(const std::map<std::string, SettingValue>& settings)
    {
        if (const std::string missing = ProgramRig::MissingTools(true); !missing.empty()) {
            ADD_FAILURE() << "not installed: " << missing;
            return false;
        }
        if (!rig.StartServers()) {
            ADD_FAILURE() << "no private display or sound server: " << rig.Why();
            return false;
        }
        rig.WriteSettings(settings);
        app = rig.Launch("app.log");
        EXPECT_TRUE(app->Started());
        EXPECT_TRUE(rig.WaitForMainWindow(20s)) << rig.Log("app.log");
        return !HasFailure();
    }
};

// Variable-rate WMA cannot be written here: a start with it says why in a
// box on the screen and leaves no file.
TEST_F(AsfProgram, AStartWithVariableRateWmaSaysWhyOnTheScreen)
{
    if (!Open({{"CapTypeCode", 3}, {"AudioRec", 1}, {"AsfEncodingModeA", 2}, {"AsfAudioCodecId", 0},
               {"AsfAudioFormatIndex", 5003}}))
        return;
    ASSERT_TRUE(rig.StartGame());
    rig.FocusGame();
    rig.Key("F5");
    // Every box's text also goes to the log; the box itself is on the screen
    // (the screenshot shows it over the game).
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return rig.Log("app.log").find("variable bit rate is not available") != std::string::npos; }, 15000))
        << rig.Log("app.log");
    std::this_thread::sleep_for(500ms);
    rig.Screenshot("wmv-vbr-audio-start");
    rig.Key("Return"); // the box's OK
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(rig.SavedFiles().empty());
    rig.RaiseMainWindow();
    rig.Click(kQuitButton);
    EXPECT_EQ(app->WaitExit(20s), 0) << rig.Log("app.log");
}

} // namespace
