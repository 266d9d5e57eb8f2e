// RealMedia captures from the start to the files on disk: the synthetic
// engine at 1920x1080, a fake wave-in and the manual clock record ten seconds
// with a pause and a split; the files are read back with ffprobe and decoded
// by ffmpeg.
#include "capture/CapTypeRmClass.h"
#include "capture/CaptureAudioInput.h"
#include "capture/CaptureStart.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "platform/acm/WaveFormat.h"
#include "platform/wave/SamplePatterns.h"
#include "support/FfprobePackets.h"
#include "support/TestSupport.h"

#include "EncoderCaptureRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

using namespace capturetest;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
// Pictures are decoded at this size; the serial cells scale with them.
constexpr int kReadWidth = 320, kReadHeight = 180;

int PacketCount(const std::string& path, const std::string& stream)
{
    const testsupport::ProcessResult r = testsupport::RunProgram({"ffprobe", "-v", "error", "-count_packets",
                                                                  "-select_streams", stream, "-show_entries",
                                                                  "stream=nb_read_packets", "-of", "csv=p=0", path});
    return std::atoi(r.out.c_str());
}

class RmEndToEnd : public ::testing::Test {
protected:
    CaptureRig rig;
    testsupport::TempDir tmp;
    int32_t elapsed[2] = {};

    void SetUp() override
    {
        if (!testsupport::HaveProgram("ffprobe") || !testsupport::HaveProgram("ffmpeg"))
            GTEST_SKIP() << "ffprobe or ffmpeg is not installed";
        InstallRmCaptureTypes();
        UseRunSettings();
        RmVideoAutoOpt = false;
        RmEncodingTypeV = 0;
        RmAvgBps = 4000000;
        RmMaxBps = 8000000;
        RmKeyInterval = 2;
        std::memset(RmWaveFormat, 0, kWaveFormatBlockBytes);
        // AC-3 does not code 22050 Hz: the producer resamples.
        plat::riff::WriteWaveFormat(RmWaveFormat, plat::MakePcmFormat(22050, 2, 16), 18);
        rig.nextFileName = [this] { return tmp.file("first.rm"); };
    }

    void Record()
    {
        RecordWithPauseAndSplit(rig, 11, tmp.file("first.rm"), tmp.file("second.rm"), kWidth, kHeight, elapsed);
    }
};

TEST_F(RmEndToEnd, FullHdRealVideoWithAc3)
{
    Record();
    if (HasFatalFailure())
        return;
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        const std::string path = tmp.file(f == 0 ? "first.rm" : "second.rm");
        EXPECT_EQ(testsupport::FfprobeEntry(path, "v:0", "stream=codec_name"), "rv20");
        EXPECT_EQ(testsupport::FfprobeEntry(path, "a:0", "stream=codec_name"), "ac3");
        EXPECT_EQ(testsupport::FfprobeEntry(path, "a:0", "stream=sample_rate"), "44100");
        EXPECT_EQ(ProbeNumber(path, "v:0", "stream=width"), kWidth);
        EXPECT_EQ(ProbeNumber(path, "v:0", "stream=height"), kHeight);
        EXPECT_NEAR(AverageFrameRate(path), CapFps, 0.5);
        const double frames = PacketCount(path, "v:0");
        EXPECT_NEAR(frames, elapsed[f] / 1000.0 * CapFps, 1.5);
        // The muxer counts frames: the picture lasts frames / rate.
        const double video = frames / CapFps;
        // One AC-3 frame is 1536 samples; the sound buffers are 1/6 s.
        EXPECT_NEAR(testsupport::EndOfLastPacket(path, "a:0"), video, 14700.0 / 88200.0 + 1536.0 / 44100);
        const std::vector<int32_t> serials = DecodedSerials(path, kReadWidth, kReadHeight);
        EXPECT_NEAR(double(serials.size()), frames, 0.5);
        ExpectRisingSerials(serials);
        EXPECT_EQ(testsupport::FfprobeEntry(path, "", "format_tags=title"), "Lap record");
        EXPECT_EQ(testsupport::FfprobeEntry(path, "", "format_tags=author"), "The player");
        EXPECT_EQ(testsupport::FfprobeEntry(path, "", "format_tags=copyright"), "(c) the player");
    }
}

} // namespace

namespace {

// The producer codes 16- and 32-bit sound only: an 8-bit choice still gives
// a sound track, since sound is recorded as 16-bit stereo here.
TEST_F(RmEndToEnd, EightBitSoundIsRecordedAtSixteenBits)
{
    std::memset(RmWaveFormat, 0, kWaveFormatBlockBytes);
    plat::riff::WriteWaveFormat(RmWaveFormat, plat::MakePcmFormat(22050, 2, 8), 18);
    const std::string path = tmp.file("first.rm");
    BeginCapture(rig.window, path, 11, true);
    rig.engine.GameAppears("Game", 320, 240);
    RunWithAudio(rig, 20);
    TCapTypeRootClass* cap = CurrentCapType;
    ASSERT_NE(cap, nullptr);
    ASSERT_TRUE(cap->Recording) << cap->StartError;
    EXPECT_TRUE(cap->AudioRecording);
    RunWithAudio(rig, 2000);
    rig.Stop();
    EXPECT_TRUE(rig.dialogs.MessageBoxes().empty());
    EXPECT_EQ(testsupport::FfprobeEntry(path, "a:0", "stream=codec_name"), "ac3");
    EXPECT_NEAR(testsupport::EndOfLastPacket(path, "a:0"), 2.0, 0.3);
}

} // namespace
