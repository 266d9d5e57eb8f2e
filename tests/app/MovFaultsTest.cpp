// MOV recordings of the shipped program that end without a finish: a kill
// leaves the movie's fragments written so far, and they play up to a moment
// before the kill.
#include "ProgramRig.h"

#include "support/FfprobePackets.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace apptest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(MovFaults, KilledRecordingPlaysUpToTheKill)
{
    ProgramRig rig;
    std::unique_ptr<ProgramProcess> app;
    rig.OpenProgram(app, {{"CapTypeCode", 13}});
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(rig.StartTone());
    rig.Click(kStartButton);
    ASSERT_TRUE(rig.StartGame());
    ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << "no recording began\n" << rig.Log("app.log");
    const auto from = Clock::now();
    std::this_thread::sleep_for(5s);
    ASSERT_TRUE(app->Signal(SIGKILL));
    const double recorded = std::chrono::duration<double>(Clock::now() - from).count();
    app->WaitExit(kHang);
    ASSERT_EQ(app->EndSignal(), SIGKILL);

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string file = rig.SaveFolder() + files[0];
    const testsupport::ProcessResult r = testsupport::RunProgram({"ffmpeg", "-v", "error", "-i", file, "-f", "null", "-"});
    EXPECT_EQ(r.exitCode, 0) << file << "\n" << r.err;
    EXPECT_EQ(r.err, "") << file;
    // The picture and the sound reach to within two seconds of the kill.
    EXPECT_GT(testsupport::ReachOf(file, "v:0"), recorded - 2.0) << file;
    EXPECT_GT(testsupport::ReachOf(file, "a:0"), recorded - 2.0) << file;
}

} // namespace
