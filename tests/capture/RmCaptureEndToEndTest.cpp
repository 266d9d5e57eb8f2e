// RealMedia captures from the start to the files on disk: the synthetic
// engine at 1920x1080, a fake wave-in and the manual clock record ten seconds
// with a pause and a split; the files are read back with ffprobe and decoded
// by ffmpeg.
#include "capture/CapTypeRmClass.h"
#include "capture/CaptureAudioInput.h"
#include "capture/CaptureResources.h"
#include "capture/CaptureStart.h"
#include "core/ProgramServices.h"
#include "media/RmEncoderClass.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "platform/acm/WaveFormat.h"
#include "platform/wave/SamplePatterns.h"
#include "support/CaptureTypes.h"
#include "support/FfprobePackets.h"
#include "support/TestSupport.h"

#include "EncoderCaptureRun.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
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
        testsupport::InstallRmCaptureTypes();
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
        // The manual clock runs ahead of the coder: each step waits until the
        // coder took what was queued, so the file gets every frame.
        StepSettle() = [] {
            TCapTypeRootClass* current = CurrentCapType();
            auto* cap = dynamic_cast<TCapTypeRootRmClass*>(current);
            if (cap && cap->Encoder && cap->Encoder->job)
                testsupport::WaitFor([&] { return cap->Encoder->job->QueuedPictures() == 0; }, 60000);
        };
    }
    void TearDown() override { StepSettle() = nullptr; }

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
    TCapTypeRootClass* cap = CurrentCapType();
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

namespace {

// A click file of any sample width, in a recording without recorded sound:
// the encoder takes 16 or 32 bits only, so the click is converted to what it
// takes, and the file's sound holds the clicks where they were made.
class RmClickSound : public RmEndToEnd, public ::testing::WithParamInterface<uint16_t> {};

// One click of 60 ms: a loud square wave at 22050 Hz mono, `bits` wide.
void LoadClick(uint16_t bits)
{
    ClickSoundFormat = plat::MakePcmFormat(22050, 1, bits);
    ClickSoundData.clear();
    for (int i = 0; i < 1323; ++i) {
        const bool high = (i / 20) % 2 == 0;
        if (bits == 8) {
            ClickSoundData.push_back(high ? 230 : 26);
        } else {
            // 24 bits little-endian: a 16-bit level with a low byte below it.
            const int32_t v = (high ? 26000 : -26000) * 256;
            for (int b = 0; b < 3; ++b)
                ClickSoundData.push_back(uint8_t(uint32_t(v) >> (8 * b)));
        }
    }
    ClickSoundSize = int32_t(ClickSoundData.size());
}

TEST_P(RmClickSound, ClicksAreHeardAtTheirTimes)
{
    const uint16_t bits = GetParam();
    LoadClick(bits);
    AudioRec = false;
    MouseCursorAdd = true;
    MouseSoundAdd = true;
    bool down = false;
    ProgramServicesBundle().mouseButtons = [&] { return down; };
    const std::string path = tmp.file("first.rm");
    BeginCapture(rig.window, path, 11, true);
    rig.engine.GameAppears("Game", 320, 240);
    RunWithAudio(rig, 20);
    TCapTypeRootClass* cap = CurrentCapType();
    ASSERT_NE(cap, nullptr);
    ASSERT_TRUE(cap->Recording) << cap->StartError;
    EXPECT_FALSE(cap->AudioRecording);
    ASSERT_TRUE(cap->Click.ClickReady);
    EXPECT_EQ(cap->Click.ClickFormat.wBitsPerSample, 16);
    const int32_t start = cap->ElapsedMs;
    const int32_t clicks[] = {1000, 2500};
    for (int32_t at : clicks) {
        RunWithAudio(rig, uint32_t(at - (cap->ElapsedMs - start)));
        down = true;
        RunWithAudio(rig, 100);
        down = false;
    }
    RunWithAudio(rig, 1500);
    rig.Stop();
    ProgramServicesBundle().mouseButtons.Clear();
    FreeClickSound();
    EXPECT_TRUE(rig.dialogs.MessageBoxes().empty());
    ASSERT_EQ(testsupport::FfprobeEntry(path, "a:0", "stream=codec_name"), "ac3");
    // The sound as 1 kHz mono 16-bit: loud stretches are the clicks.
    const testsupport::ProcessResult r = testsupport::RunProgram(
        {"ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-ar", "1000", "-f", "s16le", "-"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<int32_t> loud; // ms of the starts of loud stretches
    bool inLoud = false;
    int quiet = 0;
    for (size_t i = 0; i + 1 < r.out.size(); i += 2) {
        const int16_t v = int16_t(uint16_t(uint8_t(r.out[i]) | uint8_t(r.out[i + 1]) << 8));
        if (std::abs(v) > 4000) {
            if (!inLoud)
                loud.push_back(int32_t(i / 2));
            inLoud = true, quiet = 0;
        } else if (inLoud && ++quiet > 100) {
            inLoud = false;
        }
    }
    ASSERT_EQ(loud.size(), 2u) << "bits " << bits;
    for (size_t k = 0; k < 2; ++k)
        EXPECT_NEAR(loud[k], clicks[k], 200) << "bits " << bits;
}

INSTANTIATE_TEST_SUITE_P(Widths, RmClickSound, ::testing::Values(uint16_t(8), uint16_t(24)),
                         [](const ::testing::TestParamInfo<uint16_t>& i) { return std::to_string(i.param) + "Bit"; });

} // namespace

namespace {

// A coder far slower than the capture, on the manual clock: the capture
// never waits for it, the job never holds more than its bound, the frames
// it had no room for are skipped frames (not counted), and the file still
// lasts as long as the recording.
TEST_F(RmEndToEnd, SlowCoderSkipsFramesInsteadOfHoldingThem)
{
    StepSettle() = nullptr;
    AudioRec = false;
    MouseSoundAdd = false;
    const std::string path = tmp.file("first.rm");
    BeginCapture(rig.window, path, 11, true);
    rig.engine.GameAppears("Game", 320, 240);
    RunWithAudio(rig, 20);
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    {
        TCapTypeRootClass* current = CurrentCapType();
        auto* cap = dynamic_cast<TCapTypeRootRmClass*>(current);
        ASSERT_NE(cap, nullptr);
        ASSERT_TRUE(cap->Encoder && cap->Encoder->job) << cap->StartError;
        cap->Encoder->job->SetBeforeCoding([&] {
            std::unique_lock l(lock);
            changed.wait(l, [&] { return open; });
        });
    }
    RunWithAudio(rig, 2000);
    TCapTypeRootClass* current = CurrentCapType();
    auto* cap = dynamic_cast<TCapTypeRootRmClass*>(current);
    ASSERT_NE(cap, nullptr);
    ASSERT_TRUE(cap->Recording) << cap->StartError;
    const plat::rm::Job& job = *cap->Encoder->job;
    EXPECT_EQ(job.MostQueuedPictures(), plat::rm::kMaxQueuedPictures);
    EXPECT_GT(job.PicturesSkipped(), 2 * CapFps - 10);
    // The few taken before the coder slowed down, the one in it, the queue.
    EXPECT_LE(cap->FramesWritten, 3 + int32_t(plat::rm::kMaxQueuedPictures));
    const int32_t elapsed = cap->ElapsedMs;
    {
        std::lock_guard l(lock);
        open = true;
    }
    changed.notify_all();
    rig.Stop();
    EXPECT_TRUE(rig.dialogs.MessageBoxes().empty());
    // Every slot of the grid has a frame: the skipped ones repeat the last picture.
    EXPECT_NEAR(PacketCount(path, "v:0"), elapsed / 1000.0 * CapFps, 1.5);
    const testsupport::ProcessResult decode =
        testsupport::RunProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0) << decode.err;
    EXPECT_EQ(decode.err, "");
}

} // namespace

namespace {

// The audience's rates hold the sound as the file carries it (AC-3 at 128
// kbit/s for stereo), so the picture gets the rate the rule or the user asked.
TEST_F(RmEndToEnd, AudienceRatesHoldTheSoundAsWritten)
{
    const struct {
        bool automatic, sound;
        int32_t average, maximum;
    } cases[] = {
        {false, false, 4000000, 8000000},
        {false, true, 4128000, 8128000},
        {true, true, 2100000 + 128000, 4200000 + 128000}, // 640 x 480 at level 5: 2100 kbit/s
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.automatic) + "/" + std::to_string(c.sound));
        RmVideoAutoOpt = c.automatic;
        RmAutoBpsLevel = 5;
        AudioRec = c.sound;
        MouseSoundAdd = false;
        TCapTypeRmClass cap;
        cap.OutWidth = 640;
        cap.OutHeight = 480;
        cap.ApplyAutoBitrate();
        EXPECT_EQ(cap.AvgBitrate, c.average);
        EXPECT_EQ(cap.MaxBitrate, c.maximum);
        cap.Shutdown();
    }
}

} // namespace
