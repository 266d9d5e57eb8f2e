// The shipped program's sound begins with its picture: a tone plays on the
// system playback from before the start key, and each of ten recordings
// holds it from its first tenth of a second on, and as long as the program
// says it recorded.
#include "ProgramRig.h"

#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace apptest;
using namespace std::chrono_literals;

TEST(SoundStart, EveryRecordingHoldsThePlayingToneFromItsFirstFrame)
{
    ProgramRig rig;
    if (const std::string missing = ProgramRig::MissingTools(true); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    if (!rig.StartServers())
        GTEST_SKIP() << "no private display or sound server: " << rig.Why();
    rig.WriteSettings({}); // a new user's: AVI, sound from the system playback
    auto app = rig.Launch("app.log");
    ASSERT_TRUE(app->Started());
    ASSERT_TRUE(rig.WaitForMainWindow(kHang)) << "no main window\n" << rig.Log("app.log");
    ASSERT_TRUE(rig.StartTone());
    // The tone is on its way once the server mixes it.
    ASSERT_TRUE(testsupport::WaitFor(
        [] { return !testsupport::RunProgram({"pactl", "list", "short", "sink-inputs"}).out.empty(); }, 10000));
    std::this_thread::sleep_for(300ms); // paplay's own start
    // Before the start key the program already records the system playback.
    EXPECT_TRUE(testsupport::WaitFor(
        [] { return !testsupport::RunProgram({"pactl", "list", "short", "source-outputs"}).out.empty(); }, 10000))
        << "no sound stream was prepared";
    ASSERT_TRUE(rig.StartGame());
    constexpr int kRecordings = 10;
    for (int i = 0; i < kRecordings; ++i) {
        rig.FocusGame();
        rig.Key("F5");
        ASSERT_TRUE(rig.WaitForFiles(size_t(i + 1), kHang)) << "recording " << i << " did not start\n"
                                                         << rig.Log("app.log");
        std::this_thread::sleep_for(1200ms);
        rig.Key("F6");
        ASSERT_TRUE(rig.WaitForWindowBack(kHang)) << "recording " << i << " did not stop";
        ASSERT_TRUE(rig.WaitForRecorded(size_t(i + 1))) << "the recording gave no account\n" << rig.Log("app.log");
    }
    rig.RaiseMainWindow();
    rig.Click(kQuitButton);
    EXPECT_EQ(app->WaitExit(kHang), 0) << rig.Log("app.log");

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), size_t(kRecordings));
    const std::string log = rig.Log("app.log");
    int holding = 0;
    for (const std::string& name : files) {
        // Held to what the program says it recorded: a busy machine moves
        // the test's clock apart from the program's.
        const double recorded = RecordedAccountOf(log, rig.SaveFolder() + name).seconds;
        ASSERT_GT(recorded, 0.2) << name << ": the program gave no account of it\n" << log;
        int rate = 0;
        const std::vector<int16_t> sound = DecodedSound(rig.SaveFolder() + name, rate);
        ASSERT_GT(rate, 0) << name;
        EXPECT_NEAR(double(sound.size()) / rate, recorded, 0.25) << name;
        ASSERT_GT(sound.size(), size_t(rate / 10)) << name;
        const std::vector<int16_t> first(sound.begin(), sound.begin() + rate / 10);
        size_t start = 0;
        while (start < sound.size() && std::abs(sound[start]) < 4000)
            ++start;
        std::printf("%s: the tone from %.0f ms, first 0.1 s peak %d\n", name.c_str(), double(start) * 1000.0 / rate,
                    testsupport::PeakLevel(first));
        EXPECT_GT(testsupport::PeakLevel(first), 4000) << name << ": the first 0.1 s is silent";
        holding += testsupport::PeakLevel(first) > 4000;
    }
    std::printf("%d of %d recordings hold the tone in their first 0.1 s\n", holding, kRecordings);
}

} // namespace
