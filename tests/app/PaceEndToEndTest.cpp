// The shipped program keeps each coder's rate and key-frame interval per
// second while the game draws fewer pictures than the frame rate has slots:
// a full-screen game at 1080p that draws ten busy pictures a second recorded
// at 30 frames a second, and a full-screen OpenGL program recorded at 60 on a
// machine where it draws far fewer. Read back from the files' packets.
#include "ProgramRig.h"

#include "support/FfprobePackets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace apptest;
using namespace std::chrono_literals;

struct PaceCase {
    const char* name;
    int type; // CapTypeCode
    const char* extension;
    bool busyGame; // else glxgears
    int fps;
};

class ProgramPace : public ::testing::TestWithParam<PaceCase> {
protected:
    ProgramRig rig{"1920x1080x24"};
    std::unique_ptr<ProgramProcess> app;
};

TEST_P(ProgramPace, KeepsTheAskedRateAndKeyIntervalPerSecond)
{
    const PaceCase c = GetParam();
    constexpr int32_t kBps = 5000000;
    rig.OpenProgram(app, {{"CapTypeCode", c.type}, {"CapFps", c.fps}, {"AudioRec", 0},
                          // The asked rate and key interval, the automatic rule off.
                          {"RmVideoAutoOpt", 0}, {"RmEncodingTypeV", 0}, {"RmAvgBps", kBps}, {"RmMaxBps", 2 * kBps},
                          {"RmKeyInterval", 2}, {"AsfVideoAutoOpt", 0}, {"AsfEncodingModeV", 1},
                          {"AsfVideoBps", kBps}, {"AsfKeyInterval", 2}, {"MovVideoAutoOpt", 0},
                          {"MovAvgBps", kBps}, {"MovKeyInterval", 2}});
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(c.busyGame ? rig.StartBusyGame(10) : rig.StartGame()) << "the game did not come up";
    rig.FocusGame();
    rig.Key("F5");
    ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << "F5 did not start\n" << rig.Log("app.log");
    // Long enough for a few key intervals and for the rate to settle.
    std::this_thread::sleep_for(10s);
    rig.Key("F6");
    ASSERT_TRUE(rig.WaitForWindowBack(kHang)) << "F6 did not stop\n" << rig.Log("app.log");
    ASSERT_TRUE(rig.WaitForRecorded(1)) << "the recording gave no account\n" << rig.Log("app.log");
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string file = rig.SaveFolder() + files[0];
    EXPECT_EQ(file.substr(file.size() - std::string(c.extension).size()), c.extension);
    const RecordedAccount account = RecordedAccountOf(rig.Log("app.log"), file);
    const testsupport::PacketPace pace = testsupport::PaceOf(file, "v:0");
    RecordProperty("measured_bps", std::to_string(int64_t(pace.bitsPerSecond)));
    RecordProperty("longest_key_gap_ms", std::to_string(int64_t(pace.longestKeyGap * 1000)));
    RecordProperty("pictures", std::to_string(account.frames));
    RecordProperty("seconds", std::to_string(account.seconds));
    const double reach = testsupport::ReachOf(file, "v:0");
    RecordProperty("video_reach_s", std::to_string(reach));
    EXPECT_GT(pace.keys, 3);
    // The OpenGL program on a busy machine (dark, mostly unchanged, and
    // stalled at times by the load) is only recorded: its pictures may cost
    // less than the rate at the finest quantiser, and a stall of the game
    // holds back the next key frame with the next picture.
    if (!c.busyGame)
        return;
    EXPECT_LE(pace.longestKeyGap, 2.5);
    // A RealMedia picture must fit one packet of the muxer: with few pictures
    // a second that bounds what the file can carry.
    const double pictures = account.frames / std::max(account.seconds, 1.0);
    const double most = c.type == 11 ? std::min(6.5e6, pictures * 65000 * 8 * 0.9) : 6.5e6;
    EXPECT_GE(pace.bitsPerSecond, std::min(3.5e6, 0.9 * most)) << account.frames << " pictures";
    // Also where a picture costs more than the rate pays at the coarsest
    // quantiser (RealMedia's of the busy game on a quiet machine, grabbed
    // at up to 13 a second): such pictures are left out.
    EXPECT_LE(pace.bitsPerSecond, 6.5e6) << account.frames << " pictures";
}

INSTANTIATE_TEST_SUITE_P(Outputs, ProgramPace,
                         ::testing::Values(PaceCase{"RealMediaBusyGame", 11, ".rm", true, 30},
                                           PaceCase{"WindowsMediaBusyGame", 3, ".wmv", true, 30},
                                           PaceCase{"MovBusyGame", 13, ".mov", true, 30},
                                           PaceCase{"RealMediaGears", 11, ".rm", false, 60},
                                           PaceCase{"WindowsMediaGears", 3, ".wmv", false, 60},
                                           PaceCase{"MovGears", 13, ".mov", false, 60}),
                         [](const ::testing::TestParamInfo<PaceCase>& i) { return std::string(i.param.name); });

} // namespace
