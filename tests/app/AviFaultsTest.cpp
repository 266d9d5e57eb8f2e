// Own-writer AVI recordings of the shipped program, slow streams: at any
// data rate the writer hands what it holds to the file at least once a
// second, so the file follows the recording and, once the program is
// killed, plays up to about a second before the kill, as a killed MOV does.
#include "FileFaults.h"
#include "ProgramRig.h"

#include "support/FfprobePackets.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>

namespace {

using namespace apptest;
using namespace std::chrono_literals;

struct KillCase {
    const char* name;
    std::map<std::string, SettingValue> settings;
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class AviKilled : public ::testing::TestWithParam<KillCase> {};

TEST_P(AviKilled, FollowsTheRecordingAndPlaysToWithinASecondAndAHalfOfTheKill)
{
    ProgramRig rig("1280x720x24");
    std::unique_ptr<ProgramProcess> app;
    std::map<std::string, SettingValue> settings = GetParam().settings;
    // The window stays up beside the game, so that its time is read out.
    // Two frames a second and no sound (nor a click track): a slow stream,
    // which fills the writer's buffers only after seconds.
    settings["CapAutoHide"] = 0;
    settings["CapFps"] = 2;
    settings["AudioRec"] = 0;
    settings["MouseSoundAdd"] = 0;
    rig.OpenProgram(app, settings);
    if (IsSkipped() || HasFatalFailure())
        return;
    rig.Click(kStartButton);
    ASSERT_TRUE(rig.StartGame());
    ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << "no recording began\n" << rig.Log("app.log");
    const std::string file = rig.SaveFolder() + rig.SavedFiles().front();
    // Every second from 3 s on, by the program's own clock (a busy machine
    // delays the looks, never makes the file shorter), what the file holds
    // already plays to within a second and a half of it; the kill comes at 8 s.
    int shown = -1;
    for (int second = 3; second <= 8; ++second) {
        ASSERT_TRUE(testsupport::WaitFor([&] { return (shown = rig.ShownSeconds()) >= second; }, kHang))
            << "the window never showed " << second << " s recorded\n" << rig.Log("app.log");
        if (second < 8) {
            EXPECT_GT(testsupport::ReachOf(file, "v:0"), shown - 1.5) << "at " << shown << " s: " << file;
        }
    }
    ASSERT_TRUE(app->Signal(SIGKILL));
    app->WaitExit(kHang);
    ASSERT_EQ(app->EndSignal(), SIGKILL);

    ASSERT_EQ(rig.SavedFiles().size(), 1u);
    EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=width"), "1280") << file;
    // Decodes with no decoder named, to where the data ends.
    const testsupport::ProcessResult r = testsupport::RunProgram({"ffmpeg", "-v", "error", "-i", file, "-f", "null", "-"});
    EXPECT_EQ(r.exitCode, 0) << file << "\n" << r.err;
    const double video = testsupport::ReachOf(file, "v:0");
    std::printf("%s: shown %d s before the kill; video to %.2f s, %.0f KB a second\n", GetParam().name, shown, video,
                FileBytes(file) / 1000.0 / std::max(video, 1.0));
    EXPECT_GT(video, shown - 1.5) << file;
}

INSTANTIATE_TEST_SUITE_P(
    OwnWriter, AviKilled,
    ::testing::Values(KillCase{"MJPG", {{"CapTypeCode", 1}, {"AviOpenDml", 1}, {"AviCompressOptions", MjpgOptions()}}},
                      KillCase{"TQMX", {{"CapTypeCode", 8}}}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

} // namespace
