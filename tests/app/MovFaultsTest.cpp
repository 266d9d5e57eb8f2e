// MOV recordings of the shipped program that end without a finish: a kill
// leaves the movie's fragments written so far, and they play up to a moment
// before the kill.
#include "ProgramRig.h"

#include "support/FfprobePackets.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace {

using namespace apptest;
using namespace std::chrono_literals;

TEST(MovFaults, KilledRecordingPlaysUpToTheKill)
{
    ProgramRig rig;
    std::unique_ptr<ProgramProcess> app;
    // The window stays up beside the game, so that its time is read out.
    rig.OpenProgram(app, {{"CapTypeCode", 13}, {"CapAutoHide", 0}});
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(rig.StartTone());
    rig.Click(kStartButton);
    ASSERT_TRUE(rig.StartGame());
    ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << "no recording began\n" << rig.Log("app.log");
    // The kill comes once the program counts 5 s recorded, by its own clock:
    // a busy machine delays it, never makes the file shorter than that.
    int shown = -1;
    ASSERT_TRUE(testsupport::WaitFor([&] { return (shown = rig.ShownSeconds()) >= 5; }, kHang))
        << "the window never showed 5 s recorded\n" << rig.Log("app.log");
    ASSERT_TRUE(app->Signal(SIGKILL));
    app->WaitExit(kHang);
    ASSERT_EQ(app->EndSignal(), SIGKILL);

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string file = rig.SaveFolder() + files[0];
    const testsupport::ProcessResult r = testsupport::RunProgram({"ffmpeg", "-v", "error", "-i", file, "-f", "null", "-"});
    EXPECT_EQ(r.exitCode, 0) << file << "\n" << r.err;
    EXPECT_EQ(r.err, "") << file;
    // The picture and the sound reach to within two seconds of the kill,
    // which came as the window turned to 5 s (a fragment, the frames in the
    // coder and what a busy machine keeps back at the end).
    std::printf("shown %d s before the kill; video to %.2f s, sound to %.2f s\n", shown,
                testsupport::ReachOf(file, "v:0"), testsupport::ReachOf(file, "a:0"));
    EXPECT_GT(testsupport::ReachOf(file, "v:0"), shown - 2.0) << file;
    EXPECT_GT(testsupport::ReachOf(file, "a:0"), shown - 2.0) << file;
}

} // namespace
