// The WMV pages of the shipped program's options window, driven as a user
// drives them, and what the next recording does with the choice.
#include "ProgramRig.h"


#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Bits of all packets of a stream.
double PacketBits(const std::string& file, const std::string& stream)
{
    const auto r = testsupport::RunProgram(
        {"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "packet=size", "-of", "csv=p=0", file});
    double bytes = 0;
    for (size_t at = 0; at < r.out.size();) {
        const size_t eol = r.out.find('\n', at);
        bytes += std::atof(r.out.substr(at, eol - at).c_str());
        at = eol == std::string::npos ? r.out.size() : eol + 1;
    }
    return bytes * 8;
}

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
        EXPECT_TRUE(rig.WaitForMainWindow(kHang)) << rig.Log("app.log");
        return !HasFailure();
    }
};

constexpr const char* kOptionsTitle = "Orvanta ZQ : Options";
constexpr const char* kAutoTitle = "ASF Video Auto Options";

// Points of the options window (its layout under the test display's font).
constexpr WindowPoint kVideoTab{35, 19}, kAudioTab{93, 19}, kAsfTab{146, 19};
constexpr WindowPoint kVideoWmvTab{216, 49}, kAudioWmvTab{148, 49};
constexpr WindowPoint kAutoChk{593, 120}, kVideoBitrate{517, 120}, kAutoSetButton{755, 120};
constexpr WindowPoint kAudioFormat{644, 120};
constexpr WindowPoint kOkButton{800, 434};

// The user picks WMV2 at 800 kbit/s without the automatic bit rate and WMA 8
// at 24 kbit/s on the WMV pages; the next recording has them, and so has the
// store after Quit. ORVANTA_SHOT_DIR collects the three pages and the
// automatic bit-rate dialog.
TEST_F(AsfProgram, TheWmvPagesChooseWhatTheNextRecordingUses)
{
    if (!Open({{"CapTypeCode", 3}, {"CapAutoHide", 1}, {"AudioRec", 1}}))
        return;
    ASSERT_TRUE(rig.OpenOptionsWindow()) << "no options window\n" << rig.Log("app.log");
    // A click on a tab is followed once its page shows.
    const auto tab = [&](WindowPoint p, const char* sheet) {
        rig.ClickIn(kOptionsTitle, p);
        ASSERT_TRUE(rig.WaitForPage(kOptionsTitle, sheet)) << sheet << " did not show";
    };

    tab(kVideoTab, "TabVideo");
    tab(kVideoWmvTab, "TabVideoAsf");
    rig.Screenshot("wmv-video-page");
    rig.ClickIn(kOptionsTitle, kAutoSetButton);
    ASSERT_TRUE(testsupport::WaitFor([&] { return rig.Window(kAutoTitle).viewable; }, kHang))
        << "no automatic bit-rate dialog\n" << rig.Log("app.log");
    // Escape reaches the dialog once it has the focus, and the typing
    // below the window once it has it back.
    ASSERT_TRUE(rig.WaitForFocus(kAutoTitle)) << "the dialog did not get the focus";
    rig.Screenshot("auto-bitrate-dialog");
    rig.Key("Escape");
    ASSERT_TRUE(testsupport::WaitFor([&] { return !rig.Window(kAutoTitle).viewable; }, kHang)) << "the dialog stayed";
    ASSERT_TRUE(rig.WaitForFocus(kOptionsTitle)) << "the options window did not get the focus back";

    rig.ClickIn(kOptionsTitle, kAutoChk); // off: the bit rate below counts
    rig.ClickIn(kOptionsTitle, kVideoBitrate);
    rig.Key("ctrl+a");
    for (char c : std::string("800"))
        rig.Key(std::string(1, c));
    rig.Key("Tab");
    rig.Screenshot("wmv-video-page-changed");

    tab(kAudioTab, "TabAudio");
    tab(kAudioWmvTab, "TabAudioAsf");
    // The list shows 32 kbit/s; the next one is 24 kbit/s. The wheel takes
    // it without opening the list, whose press-and-hold rule would let a
    // late release on a busy machine close it again.
    rig.Wheel(kOptionsTitle, kAudioFormat, 1);
    rig.Screenshot("wmv-audio-page");
    tab(kAsfTab, "TabASF");
    rig.Screenshot("wmv-marker-page");
    ASSERT_TRUE(rig.Window(kOptionsTitle).viewable);
    rig.ClickIn(kOptionsTitle, kOkButton);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !rig.Window(kOptionsTitle).viewable; }, kHang)) << "OK kept the window";
    ASSERT_TRUE(rig.WaitForWindowGone(kOptionsTitle)) << "the options window was not freed"; // the hot keys are back

    ASSERT_TRUE(rig.StartTone());
    ASSERT_TRUE(rig.StartGame());
    rig.FocusGame();
    rig.Key("F5");
    ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << "F5 did not start\n" << rig.Log("app.log");
    std::this_thread::sleep_for(3s);
    rig.Key("F6");
    ASSERT_TRUE(rig.WaitForWindowBack(kHang)) << "F6 did not stop\n" << rig.Log("app.log");
    ASSERT_TRUE(rig.WaitForRecorded(1)) << "the recording gave no account\n" << rig.Log("app.log");
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string file = rig.SaveFolder() + files[0];
    // The rate is over the time the program says it recorded.
    const double recorded = RecordedAccountOf(rig.Log("app.log"), file).seconds;
    ASSERT_GT(recorded, 0) << "no account of " << file << "\n" << rig.Log("app.log");
    EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=codec_name"), "wmv2");
    // The header has no video bit rate; the packets tell what the coder spent.
    const double videoKbps = PacketBits(file, "v:0") / recorded / 1000;
    // 800 kbit/s with the coder's 5 s buffer over 3 s came out at 230 to 1100
    // (the gears are easy to code); the automatic rate (5300 kbit/s at
    // 1024 x 768) came out at 4600.
    EXPECT_GT(videoKbps, 10);
    EXPECT_LT(videoKbps, 1600);
    EXPECT_EQ(testsupport::FfprobeEntry(file, "a:0", "stream=codec_name"), "wmav2");
    EXPECT_EQ(testsupport::FfprobeEntry(file, "a:0", "stream=bit_rate"), "24000");
    EXPECT_EQ(testsupport::FfprobeEntry(file, "a:0", "stream=sample_rate"), "22050");

    EXPECT_EQ(rig.StoredDWord("AsfEncodingModeV"), 1u);
    EXPECT_EQ(rig.StoredDWord("AsfVideoCodecId"), 1u);
    EXPECT_EQ(rig.StoredDWord("AsfVideoAutoOpt"), 0u);
    EXPECT_EQ(rig.StoredDWord("AsfVideoBps"), 800000u);
    EXPECT_EQ(rig.StoredDWord("AsfEncodingModeA"), 1u);
    EXPECT_EQ(rig.StoredDWord("AsfAudioFormatIndex"), 18u);
    EXPECT_EQ(rig.StoredDWord("AsfAudioBps"), 24000u);
}

// Variable-rate WMA cannot be written here: Start says why in the window's
// error box at once, before any game comes (the writer would only fail once
// the game's first frame came), and no file is made.
TEST_F(AsfProgram, AStartWithVariableRateWmaSaysWhyAtOnce)
{
    if (!Open({{"CapTypeCode", 3}, {"AudioRec", 1}, {"AsfEncodingModeA", 2}, {"AsfAudioCodecId", 0},
               {"AsfAudioFormatIndex", 5003}}))
        return;
    ASSERT_TRUE(rig.WaitForMainWindowAlone()) << "the splash stayed\n" << rig.Log("app.log");
    rig.Click(kStartButton);
    ASSERT_TRUE(rig.WaitForWindow("Orvanta ZQ : Error", kHang)) << "no message at Start\n" << rig.Log("app.log");
    // Every box's text also goes to the log.
    EXPECT_NE(rig.Log("app.log").find("variable bit rate is not available"), std::string::npos) << rig.Log("app.log");
    rig.Screenshot("wmv-vbr-audio-start");
    rig.Key("Return");
    EXPECT_TRUE(testsupport::WaitFor([&] { return !rig.WaitForWindow("Orvanta ZQ : Error", 0ms); }, kHang));
    // Once the program has ended no file can come.
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");
    EXPECT_TRUE(rig.SavedFiles().empty());
}

} // namespace
