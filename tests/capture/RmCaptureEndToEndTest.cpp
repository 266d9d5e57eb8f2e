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

#include "CaptureRig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

using capturetest::CaptureRig;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
// Pictures are decoded at this size; the serial cells scale with them.
constexpr int kReadWidth = 320, kReadHeight = 180;

double Number(const std::string& path, const std::string& stream, const std::string& entry)
{
    return testsupport::ParseNumber(testsupport::FfprobeEntry(path, stream, entry));
}

double FrameRate(const std::string& path)
{
    const std::string r = testsupport::FfprobeEntry(path, "v:0", "stream=avg_frame_rate");
    const size_t slash = r.find('/');
    const double d = slash == std::string::npos ? 1 : std::atof(r.c_str() + slash + 1);
    return d > 0 ? std::atof(r.c_str()) / d : -1;
}

// The serial of every decoded picture, in order.
std::vector<int32_t> Serials(const std::string& path)
{
    const testsupport::ProcessResult r = testsupport::RunProgram(
        {"ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-vsync", "0", "-vf", "scale=320:180", "-f", "rawvideo", "-pix_fmt", "bgr0", "-"});
    std::vector<int32_t> serials;
    const size_t frame = size_t(kReadWidth) * kReadHeight * 4;
    for (size_t at = 0; at + frame <= r.out.size(); at += frame)
        serials.push_back(plat::SyntheticEngine::ReadPictureSerial(
            reinterpret_cast<const uint32_t*>(r.out.data() + at), kReadWidth, kReadHeight));
    return serials;
}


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
        CapFps = 15;
        CapColorBits = 24;
        AudioRec = true;
        WaveInDeviceId = 0;
        AudioBufBlockType = 0;
        RmVideoAutoOpt = false;
        RmEncodingTypeV = 0;
        RmAvgBps = 4000000;
        RmMaxBps = 8000000;
        RmKeyInterval = 2;
        std::memset(RmWaveFormat, 0, kWaveFormatBlockBytes);
        // AC-3 does not code 22050 Hz: the producer resamples.
        plat::riff::WriteWaveFormat(RmWaveFormat, plat::MakePcmFormat(22050, 2, 16), 18);
        MediaTitle = "Lap record";
        MediaAuthor = "The player";
        MediaCopyright = "(c) the player";
        rig.nextFileName = [this] { return tmp.file("first.rm"); };
    }

    void Run(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += 5) {
            rig.clock.Advance(5);
            plat::RunUntilIdle();
            TCapTypeRootClass* cap = CurrentCapType;
            if (auto* in = cap ? dynamic_cast<TCaptureAudioInput*>(cap->AudioPath.get()) : nullptr)
                if (in->AudioThread())
                    in->AudioThread()->WaitIdle();
        }
    }

    // Start, 3 s, a pause of 1.5 s, 1.5 s, a split, 5.5 s, stop.
    void Record()
    {
        BeginCapture(rig.window, tmp.file("first.rm"), 11, true);
        rig.engine.GameAppears("Game", kWidth, kHeight);
        Run(20);
        TCapTypeRootClass* cap = CurrentCapType;
        ASSERT_NE(cap, nullptr);
        ASSERT_TRUE(cap->Recording) << cap->StartError;
        ASSERT_TRUE(cap->AudioRecording);
        Run(3000);
        cap->TogglePause();
        rig.engine.EngineSetPaused(1);
        Run(1500);
        cap->TogglePause();
        rig.engine.EngineSetPaused(0);
        Run(1500);
        elapsed[0] = cap->ElapsedMs;
        DeleteCurrentCapType();
        BeginCapture(rig.window, tmp.file("second.rm"), 11, false);
        cap = CurrentCapType;
        ASSERT_TRUE(cap->Recording) << cap->StartError;
        Run(5500);
        elapsed[1] = cap->ElapsedMs;
        rig.Stop();
        EXPECT_FALSE(CaptureStopRequested);
        EXPECT_TRUE(rig.dialogs.MessageBoxes().empty());
    }
};

TEST_F(RmEndToEnd, FullHdRealVideoWithAc3)
{
    Record();
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        const std::string path = tmp.file(f == 0 ? "first.rm" : "second.rm");
        EXPECT_EQ(testsupport::FfprobeEntry(path, "v:0", "stream=codec_name"), "rv20");
        EXPECT_EQ(testsupport::FfprobeEntry(path, "a:0", "stream=codec_name"), "ac3");
        EXPECT_EQ(testsupport::FfprobeEntry(path, "a:0", "stream=sample_rate"), "44100");
        EXPECT_EQ(Number(path, "v:0", "stream=width"), kWidth);
        EXPECT_EQ(Number(path, "v:0", "stream=height"), kHeight);
        EXPECT_NEAR(FrameRate(path), CapFps, 0.5);
        const double frames = PacketCount(path, "v:0");
        EXPECT_NEAR(frames, elapsed[f] / 1000.0 * CapFps, 1.5);
        // The muxer counts frames: the picture lasts frames / rate.
        const double video = frames / CapFps;
        // One AC-3 frame is 1536 samples; the sound buffers are 1/6 s.
        EXPECT_NEAR(testsupport::EndOfLastPacket(path, "a:0"), video, 14700.0 / 88200.0 + 1536.0 / 44100);
        const std::vector<int32_t> serials = Serials(path);
        ASSERT_NEAR(double(serials.size()), frames, 0.5);
        for (size_t i = 1; i < serials.size(); ++i)
            EXPECT_GT(serials[i], serials[i - 1]) << "frame " << i;
        EXPECT_EQ(testsupport::FfprobeEntry(path, "", "format_tags=title"), "Lap record");
        EXPECT_EQ(testsupport::FfprobeEntry(path, "", "format_tags=author"), "The player");
        EXPECT_EQ(testsupport::FfprobeEntry(path, "", "format_tags=copyright"), "(c) the player");
    }
}

} // namespace
