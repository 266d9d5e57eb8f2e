// The shipped program records MOV and RealMedia from outside: a private X
// display with a full-screen OpenGL program as the game, a private sound
// server playing a tone, the hot keys pressed while the game has the focus.
// The recordings are read back with ffprobe and decoded by ffmpeg.
#include "ProgramRig.h"

#include "support/FfprobePackets.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace apptest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kFps = 15.0;

int VideoPackets(const std::string& file)
{
    const testsupport::ProcessResult r = testsupport::RunProgram({"ffprobe", "-v", "error", "-count_packets",
                                                                  "-select_streams", "v:0", "-show_entries",
                                                                  "stream=nb_read_packets", "-of", "csv=p=0", file});
    return std::atoi(r.out.c_str());
}

class RealProgramOutputs : public ::testing::Test {
protected:
    ProgramRig rig;
    std::unique_ptr<ProgramProcess> app;
    // From before F5 to after the stop: no recording can outlast it.
    double wall = 0;

    // A new user's settings with this output type; F5, four seconds, F6.
    void RecordByHotKeys(int type)
    {
        rig.OpenProgram(app, {{"CapTypeCode", type}});
        if (::testing::Test::IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(rig.StartTone());
        ASSERT_TRUE(rig.StartGame()) << "the game did not come up";
        rig.FocusGame();
        const auto from = Clock::now();
        rig.Key("F5");
        ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << "F5 did not start\n" << rig.Log("app.log");
        std::this_thread::sleep_for(4s);
        rig.Key("F6");
        ASSERT_TRUE(rig.WaitForWindowBack(kHang)) << "F6 did not stop\n" << rig.Log("app.log");
        ASSERT_TRUE(rig.WaitForRecorded(1)) << "the recording gave no account\n" << rig.Log("app.log");
        wall = std::chrono::duration<double>(Clock::now() - from).count();
        EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");
    }

    std::string OnlyFile(const std::string& extension)
    {
        const std::vector<std::string> files = rig.SavedFiles();
        EXPECT_EQ(files.size(), 1u);
        if (files.empty())
            return "";
        EXPECT_EQ(files[0].substr(files[0].size() - extension.size()), extension) << files[0];
        return rig.SaveFolder() + files[0];
    }

    static void ExpectTone(const std::string& file, double video)
    {
        // The sound is filled up to the stop: the two end within a frame of
        // picture and one of sound.
        EXPECT_NEAR(testsupport::EndOfLastPacket(file, "a:0"), video, 0.12) << file;
        int rate = 0;
        const std::vector<int16_t> sound = DecodedSound(file, rate);
        ASSERT_GT(rate, 0) << file;
        ASSERT_GT(sound.size(), size_t(rate)) << file;
        const auto from = sound.begin() + ptrdiff_t(sound.size() / 2 - size_t(rate) / 2);
        const std::vector<int16_t> middle(from, from + rate);
        EXPECT_GT(testsupport::PeakLevel(middle), 4000) << file;
        EXPECT_NEAR(testsupport::ToneHz(middle, rate), ProgramRig::kToneHz, 10.0) << file;
    }
};

TEST_F(RealProgramOutputs, MovRecordsTheGameWithTheTone)
{
    RecordByHotKeys(13);
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::string file = OnlyFile(".mov");
    // A new user's codecs: the encoder's defaults.
    EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=codec_name"), "h264");
    EXPECT_EQ(testsupport::FfprobeEntry(file, "a:0", "stream=codec_name"), "mp3");
    EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=width"), "1024");
    EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=height"), "768");
    const double video = StreamSeconds(file, "v:0");
    const RecordedAccount account = RecordedAccountOf(rig.Log("app.log"), file);
    ASSERT_GE(account.seconds, 0) << "the program gave no account of the file\n" << rig.Log("app.log");
    // Frames carry their own times: a busy machine gives fewer of them, never
    // more than the rate over the recorded time, and the picture still lasts
    // as long as the recording (its last frame is placed where it came).
    EXPECT_NEAR(video, account.seconds, 0.2);
    EXPECT_LT(video, wall + 2 / kFps);
    const int frames = StreamFrames(file, "v:0");
    EXPECT_EQ(frames, account.frames) << "the frames in the file are not the frames the program counted";
    EXPECT_LE(frames, account.seconds * kFps + 2);
    ExpectTone(file, video);
}

TEST_F(RealProgramOutputs, RealMediaRecordsTheGameWithTheTone)
{
    RecordByHotKeys(11);
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::string file = OnlyFile(".rm");
    EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=codec_name"), "rv20");
    EXPECT_EQ(testsupport::FfprobeEntry(file, "a:0", "stream=codec_name"), "ac3");
    EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=width"), "1024");
    EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=height"), "768");
    // The muxer counts frames: the picture lasts frames / rate.
    const double video = VideoPackets(file) / kFps;
    const RecordedAccount account = RecordedAccountOf(rig.Log("app.log"), file);
    ASSERT_GE(account.seconds, 0) << "the program gave no account of the file\n" << rig.Log("app.log");
    // The stream keeps its rate: a frame the game did not draw in time is
    // there as a repeat, which the program does not count as taken.
    EXPECT_GE(VideoPackets(file), account.frames) << "frames the program counted are not in the file";
    EXPECT_NEAR(video, account.seconds, 0.2);
    EXPECT_LT(video, wall + 2 / kFps);
    ExpectTone(file, video);
}

} // namespace
