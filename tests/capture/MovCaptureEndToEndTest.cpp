// MOV captures from the start to the files on disk: the synthetic engine,
// a fake wave-in with the counting pattern and the manual clock record ten
// seconds with a pause and a split; the files are read back with ffprobe and
// decoded by ffmpeg.
#include "capture/CapTypeMovClass.h"
#include "capture/CaptureAudioInput.h"
#include "capture/CaptureStart.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "media/QtEncoderClass.h"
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
using plat::qt::Fcc;

namespace {

constexpr int kWidth = 320, kHeight = 240;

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
        {"ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-vsync", "0", "-f", "rawvideo", "-pix_fmt", "bgr0", "-"});
    std::vector<int32_t> serials;
    const size_t frame = size_t(kWidth) * kHeight * 4;
    for (size_t at = 0; at + frame <= r.out.size(); at += frame)
        serials.push_back(plat::SyntheticEngine::ReadPictureSerial(
            reinterpret_cast<const uint32_t*>(r.out.data() + at), kWidth, kHeight));
    return serials;
}

// The sound decoded to 16-bit PCM.
std::vector<uint8_t> Sound(const std::string& path)
{
    const testsupport::ProcessResult r = testsupport::RunProgram(
        {"ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

// Where the counting pattern of 16-bit stereo steps by other than one frame.
struct PatternSteps {
    std::vector<int64_t> jumps;
    size_t silentFrames = 0;
};

PatternSteps Steps(const std::vector<uint8_t>& sound, uint32_t rate)
{
    PatternSteps s;
    const plat::PcmLayout layout{rate, 2, 16};
    int64_t last = -1;
    for (size_t i = 0; i + 4 <= sound.size(); i += 4) {
        if (std::memcmp(sound.data() + i, "\0\0\0\0", 4) == 0) {
            ++s.silentFrames;
            continue;
        }
        const int64_t v = plat::CountingValue(layout, sound.data() + i);
        if (last >= 0 && ((v - last) & 0xFFFF) != 1)
            s.jumps.push_back(((v - last) & 0xFFFF) - 1);
        last = v;
    }
    return s;
}

class MovEndToEnd : public ::testing::Test {
protected:
    CaptureRig rig;
    testsupport::TempDir tmp;
    int32_t elapsed[2] = {};

    void SetUp() override
    {
        if (!testsupport::HaveProgram("ffprobe") || !testsupport::HaveProgram("ffmpeg"))
            GTEST_SKIP() << "ffprobe or ffmpeg is not installed";
        InstallMovCaptureTypes();
        CapFps = 15;
        CapColorBits = 24;
        AudioRec = true;
        WaveInDeviceId = 0;
        AudioBufBlockType = 0;
        MovVideoAutoOpt = false;
        MovAvgBps = 1500000;
        MovKeyInterval = 2;
        std::memset(MovWaveFormat, 0, kWaveFormatBlockBytes);
        plat::riff::WriteWaveFormat(MovWaveFormat, plat::MakePcmFormat(22050, 2, 16), 18);
        std::memset(Mp3WaveFormat, 0, kWaveFormatBlockBytes);
        plat::riff::WriteWaveFormat(Mp3WaveFormat, plat::MakePcmFormat(44100, 2, 16), 18);
        Mp3Bitrate = 128;
        MediaTitle = "Lap record";
        MediaAuthor = "The player";
        MediaCopyright = "(c) the player";
        rig.nextFileName = [this] { return tmp.file("first.mov"); };
    }
    void TearDown() override { QtSdkShutdown(); }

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
        BeginCapture(rig.window, tmp.file("first.mov"), 13, true);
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
        BeginCapture(rig.window, tmp.file("second.mov"), 13, false);
        cap = CurrentCapType;
        ASSERT_TRUE(cap->Recording) << cap->StartError;
        Run(5500);
        elapsed[1] = cap->ElapsedMs;
        rig.Stop();
        EXPECT_FALSE(CaptureStopRequested);
        EXPECT_TRUE(rig.dialogs.MessageBoxes().empty());
    }

    void Check(const std::string& path, int32_t elapsedMs, const char* videoCodec, const char* audioCodec,
               double audioSlack)
    {
        EXPECT_EQ(testsupport::FfprobeEntry(path, "v:0", "stream=codec_name"), videoCodec);
        EXPECT_EQ(testsupport::FfprobeEntry(path, "a:0", "stream=codec_name"), audioCodec);
        EXPECT_EQ(Number(path, "v:0", "stream=width"), kWidth);
        EXPECT_EQ(Number(path, "v:0", "stream=height"), kHeight);
        EXPECT_NEAR(FrameRate(path), CapFps, 0.5);
        EXPECT_NEAR(Number(path, "v:0", "stream=nb_frames"), elapsedMs / 1000.0 * CapFps, 1.5);
        const double video = Number(path, "v:0", "stream=duration");
        EXPECT_NEAR(video, elapsedMs / 1000.0, 1.5 / CapFps);
        EXPECT_NEAR(testsupport::EndOfLastPacket(path, "a:0"), video, audioSlack);
        const std::vector<int32_t> serials = Serials(path);
        ASSERT_GE(serials.size(), size_t(elapsedMs / 1000.0 * CapFps - 1.5));
        for (size_t i = 1; i < serials.size(); ++i)
            EXPECT_GT(serials[i], serials[i - 1]) << "frame " << i;
        EXPECT_EQ(testsupport::FfprobeEntry(path, "", "format_tags=title"), "Lap record");
        EXPECT_EQ(testsupport::FfprobeEntry(path, "", "format_tags=artist"), "The player"); // ©aut
        EXPECT_EQ(testsupport::FfprobeEntry(path, "", "format_tags=copyright"), "(c) the player");
    }
};

TEST_F(MovEndToEnd, H264WithMp3ByDefault)
{
    MovVideoCodecType = int32_t(Fcc("avc1"));
    MovAudioCodecType = int32_t(kQtMp3Codec);
    Record();
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        const std::string path = tmp.file(f == 0 ? "first.mov" : "second.mov");
        // 44.1 kHz is recorded at 48 kHz, so every MP3 frame is whole.
        EXPECT_EQ(testsupport::FfprobeEntry(path, "a:0", "stream=sample_rate"), "48000");
        Check(path, elapsed[f], "h264", "mp3", 0.05);
    }
}

TEST_F(MovEndToEnd, PngWithPcmKeepsEverySample)
{
    MovVideoCodecType = int32_t(Fcc("png "));
    MovAudioCodecType = int32_t(Fcc("sowt"));
    Record();
    const double buffer = 14700.0 / 88200.0;
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        const std::string path = tmp.file(f == 0 ? "first.mov" : "second.mov");
        Check(path, elapsed[f], "png", "pcm_s16le", buffer);
        const PatternSteps steps = Steps(Sound(path), 22050);
        if (f == 1) {
            EXPECT_TRUE(steps.jumps.empty());
            EXPECT_EQ(steps.silentFrames, 0u);
            continue;
        }
        // The pause cuts the sound once, forward by the paused span.
        ASSERT_EQ(steps.jumps.size(), 1u);
        EXPECT_NEAR(steps.jumps[0] / 22050.0, 1.5, 2 * buffer);
        EXPECT_LT(steps.silentFrames, size_t(22050 * buffer));
    }
}

TEST_F(MovEndToEnd, DvAtAnotherSizeIsRefusedWithAMessage)
{
    MovVideoCodecType = int32_t(Fcc("dvc "));
    MovAudioCodecType = int32_t(kQtMp3Codec);
    rig.dialogs.QueueButton(1); // OK on the message
    BeginCapture(rig.window, tmp.file("dv.mov"), 13, true);
    rig.engine.GameAppears("Game", kWidth, kHeight);
    Run(20);
    TCapTypeRootClass* cap = CurrentCapType;
    ASSERT_NE(cap, nullptr);
    EXPECT_FALSE(cap->Recording);
    EXPECT_EQ(cap->StartError, "DV NTSC codes 720x480 frames only, not 320x240");
    ASSERT_EQ(rig.dialogs.MessageBoxes().size(), 1u);
    EXPECT_NE(rig.dialogs.MessageBoxes()[0].text.find("720x480"), std::string::npos);
    rig.Stop();
    EXPECT_FALSE(std::filesystem::exists(tmp.file("dv.mov")));
}

} // namespace
