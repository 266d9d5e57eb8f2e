// The MOV pages of the shipped program's options window, driven as a user
// drives them: the main window's menu opens the window, the MOV video page
// gets H.264 in place of the stored PNG, OK; the next recording is H.264 in
// a QuickTime file, and the store holds the codec after Quit.
// ORVANTA_SHOT_DIR collects the four MOV and RM pages.
#include "ProgramRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace apptest;
using namespace std::chrono_literals;

constexpr const char* kOptionsTitle = "Orvanta ZQ : Options";
constexpr uint32_t kPng = 0x706E6720;  // "png "
constexpr uint32_t kAvc1 = 0x61766331; // "avc1"

// Points of the options window (its layout under the test display's font).
constexpr WindowPoint kVideoTab{35, 19};
constexpr WindowPoint kAudioTab{93, 19};
constexpr WindowPoint kOkButton{800, 434};
constexpr WindowPoint kVideoRmTab{265, 49};
constexpr WindowPoint kVideoMovTab{313, 49};
constexpr WindowPoint kAudioRmTab{198, 49};
constexpr WindowPoint kAudioMovTab{246, 49};
constexpr WindowPoint kMovVideoCodec{340, 89};

TEST(MovRmOptionsProgram, H264ChosenOnTheMovPageIsWhatTheNextRecordingUses)
{
    ProgramRig rig;
    if (const std::string missing = ProgramRig::MissingTools(true); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    if (!rig.StartServers())
        GTEST_SKIP() << "no private display or sound server: " << rig.Why();
    rig.WriteSettings({{"CapTypeCode", 13},
                       {"MovVideoCodecType", int32_t(kPng)},
                       {"MovVideoCodecName", std::string("PNG")},
                       {"CapAutoHide", 1},
                       {"TimeLimitType", 0},
                       {"TimeLenLimit", 1},
                       {"TimeLengthLimit", 2900}});
    std::unique_ptr<ProgramProcess> app = rig.Launch("app.log");
    ASSERT_TRUE(app->Started());
    ASSERT_TRUE(rig.WaitForMainWindow(kHang)) << rig.Log("app.log");

    ASSERT_TRUE(rig.OpenOptionsWindow()) << "no options window\n" << rig.Log("app.log");
    rig.ClickIn(kOptionsTitle, kVideoTab);
    ASSERT_TRUE(rig.WaitForPage(kOptionsTitle, "TabVideo"));
    rig.Screenshot("movrm-video-tabs");
    for (const auto& [main, mainSheet, sub, subSheet, name] :
         {std::tuple{kVideoTab, "TabVideo", kVideoRmTab, "TabVideoRm", "rm-video"},
          std::tuple{kAudioTab, "TabAudio", kAudioRmTab, "TabAudioRm", "rm-audio"},
          std::tuple{kAudioTab, "TabAudio", kAudioMovTab, "TabAudioMov", "mov-audio"},
          std::tuple{kVideoTab, "TabVideo", kVideoMovTab, "TabVideoMov", "mov-video"}}) {
        rig.ClickIn(kOptionsTitle, main);
        ASSERT_TRUE(rig.WaitForPage(kOptionsTitle, mainSheet)) << mainSheet;
        rig.ClickIn(kOptionsTitle, sub);
        ASSERT_TRUE(rig.WaitForPage(kOptionsTitle, subSheet)) << subSheet;
        rig.Screenshot(std::string("options-") + name);
    }

    // The codec list: the first entry is H.264. The wheel takes it without
    // opening the list (a list opened by a press closes again at a late
    // release); it stops at the first entry.
    rig.Wheel(kOptionsTitle, kMovVideoCodec, -40);
    rig.Screenshot("options-mov-video-h264");
    rig.ClickIn(kOptionsTitle, kOkButton);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !rig.Window(kOptionsTitle).viewable; }, kHang)) << "OK kept the window";
    ASSERT_TRUE(rig.WaitForWindowGone(kOptionsTitle)) << "the options window was not freed"; // the hot keys are back

    ASSERT_TRUE(rig.StartGame());
    rig.FocusGame();
    rig.Key("F5");
    ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << "F5 did not start\n" << rig.Log("app.log");
    ASSERT_TRUE(rig.WaitForWindowBack(kHang)) << "the limit did not end the capture\n" << rig.Log("app.log");
    ASSERT_TRUE(rig.WaitForRecorded(1)) << "the recording gave no account\n" << rig.Log("app.log");
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string file = rig.SaveFolder() + files[0];
    EXPECT_EQ(files[0].substr(files[0].size() - 4), ".mov") << files[0];
    EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=codec_name"), "h264");
    EXPECT_NE(testsupport::FfprobeEntry(file, "", "format=format_name").find("mov"), std::string::npos);
    EXPECT_GT(StreamFrames(file, "v:0"), 10);

    EXPECT_EQ(rig.StoredDWord("MovVideoCodecType"), kAvc1);
}

} // namespace
