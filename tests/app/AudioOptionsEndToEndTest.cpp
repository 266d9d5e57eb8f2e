// The audio device page of the shipped program, driven as a user drives it:
// with the system playback stored, the options window's device list picks
// the second output's monitor, OK; the next recording holds that output's
// 500 Hz and not the default output's 1 kHz, and the store keeps the device
// after Quit. ORVANTA_SHOT_DIR collects the page before and after.
#include "ProgramRig.h"

#include "support/ChildProcess.h"
#include "support/SignalAnalysis.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace apptest;
using namespace std::chrono_literals;

constexpr const char* kOptionsTitle = "Orvanta ZQ : Options";
constexpr WindowPoint kAudioTab{93, 19};
constexpr WindowPoint kDeviceList{383, 123};
constexpr WindowPoint kThirdListItem{300, 163}; // in the open list (drawn items are 20 pixels high)
constexpr WindowPoint kOkButton{800, 434};

TEST(AudioOptionsProgram, DevicePageChoosesTheRecordingDevice)
{
    if (const std::string missing = ProgramRig::MissingTools(true); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    ProgramRig rig;
    if (!rig.StartServers())
        GTEST_SKIP() << "no private display or sound server: " << rig.Why();
    rig.WriteSettings({{"CapAutoHide", 1}, {"TimeLimitType", 0}, {"WaveInDeviceId", -1}});
    ASSERT_TRUE(rig.StartTone()); // 1 kHz on the default output
    testsupport::TempDir dir;
    const std::string low = dir.file("low.wav");
    ASSERT_EQ(testsupport::RunProgram({"pactl", "load-module", "module-null-sink", "sink_name=zq_other"}).exitCode, 0);
    ASSERT_EQ(testsupport::RunProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=500:duration=60",
                                       "-ac", "2", low})
                  .exitCode,
              0);
    testsupport::ChildProcess lowTone({"paplay", "-d", "zq_other", low}, testsupport::EnvironmentWith({}));
    ASSERT_TRUE(lowTone.Started());

    auto app = rig.Launch("app.log");
    ASSERT_TRUE(app->Started());
    ASSERT_TRUE(rig.WaitForMainWindow(kHang)) << rig.Log("app.log");
    ASSERT_TRUE(rig.OpenOptionsWindow()) << "no options window\n" << rig.Log("app.log");
    rig.ClickIn(kOptionsTitle, kAudioTab);
    ASSERT_TRUE(rig.WaitForPage(kOptionsTitle, "TabAudioDevice")) << "no audio device page";
    rig.Screenshot("options-audio-device");
    // The list: the system playback, the default output's monitor, then the
    // second output's monitor. It is opened from the keyboard: a press
    // opens it under Qt's press-and-hold rule, where a release that comes
    // late on a busy machine closes it again. The wheel upwards gives it the
    // focus and leaves the first line chosen.
    const std::vector<unsigned long> before = rig.ViewableWindows();
    rig.Wheel(kOptionsTitle, kDeviceList, -1);
    rig.Key("F4");
    ASSERT_TRUE(rig.WaitForAnotherWindow(before)) << "the device list did not open";
    rig.Screenshot("options-audio-device-list");
    rig.ClickIn(kOptionsTitle, kThirdListItem);
    ASSERT_TRUE(testsupport::WaitFor([&] { return rig.ViewableWindows().size() == before.size(); }, kHang))
        << "the device list stayed open";
    rig.Screenshot("options-audio-device-chosen");
    ASSERT_TRUE(rig.Window(kOptionsTitle).viewable) << "the list's choice closed the window";
    rig.ClickIn(kOptionsTitle, kOkButton);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !rig.Window(kOptionsTitle).viewable; }, kHang)) << "OK kept the window";
    ASSERT_TRUE(rig.WaitForWindowGone(kOptionsTitle)) << "the options window was not freed"; // the hot keys are back

    ASSERT_TRUE(rig.StartGame());
    rig.FocusGame();
    rig.Key("F5");
    ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << "F5 did not start\n" << rig.Log("app.log");
    std::this_thread::sleep_for(3s);
    rig.Key("F6");
    ASSERT_TRUE(rig.WaitForWindowBack(kHang)) << "F6 did not stop";
    ASSERT_TRUE(rig.WaitForRecorded(1)) << "the recording gave no account\n" << rig.Log("app.log");
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");
    lowTone.Terminate();

    EXPECT_EQ(rig.StoredDWord("WaveInDeviceId"), 1u);
    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 1u);
    int rate = 0;
    const std::vector<int16_t> sound = DecodedSound(rig.SaveFolder() + files[0], rate);
    ASSERT_GT(rate, 0);
    ASSERT_GT(sound.size(), size_t(rate));
    const auto from = sound.begin() + ptrdiff_t(sound.size() / 2 - size_t(rate) / 2);
    const std::vector<int16_t> middle(from, from + rate);
    EXPECT_GT(testsupport::PeakLevel(middle), 2000); // ffmpeg's sine is at an eighth of full scale
    EXPECT_NEAR(testsupport::ToneHz(middle, rate), 500.0, 10.0);
    std::printf("device chosen on the page: %.1f Hz in the file\n", testsupport::ToneHz(middle, rate));
}

} // namespace
