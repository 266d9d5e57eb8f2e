// MOV captures from the start to the files on disk: the synthetic engine,
// a fake wave-in with the counting pattern and the manual clock record ten
// seconds with a pause and a split; the files are read back with ffprobe and
// decoded by ffmpeg.
#include "capture/CapTypeMovClass.h"
#include "capture/CaptureAudioInput.h"
#include "capture/CaptureResources.h"
#include "capture/CaptureStart.h"
#include "core/LanguageFile.h"
#include "core/ProgramServices.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "media/QtEncoderClass.h"
#include "platform/acm/WaveFormat.h"
#include "platform/wave/SamplePatterns.h"
#include "support/CaptureTypes.h"
#include "support/FfprobePackets.h"
#include "support/TestSupport.h"

#include "EncoderCaptureRun.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

using namespace capturetest;
using plat::qt::Fcc;

namespace {

// Fake picture serials and counted audio go through a MOV recording, and outside tools then show
// whether frames or samples were lost, repeated or shifted. The fixture sets the global recording
// settings, each test picks its codecs on top of them, and the lengths a recording reports become
// the yardstick for its files. Two tests record through the shared pause-and-split run and compare
// both files, one expects the start to be refused, and one locates mouse clicks in the decoded
// sound. Codec settings must be in place before the capture begins.
constexpr int kWidth = 320, kHeight = 240;

// The sound decoded to 16-bit PCM.
std::vector<uint8_t> Sound(const std::string& path)
{
    // The s16le output has no header, so byte 0 is the first sample. No rate or channel count is
    // requested, so the track's own values apply and callers must step through the bytes
    // accordingly.
    const testsupport::ProcessResult r = testsupport::RunProgram(
        {"ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

// The packets of a stream, counted by reading them (a fragmented movie's
// header holds no sample count).
double PacketCount(const std::string& file, const std::string& stream)
{
    std::string out = testsupport::RunProgram({"ffprobe", "-v", "error", "-count_packets", "-select_streams", stream,
                                               "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", file})
                          .out;
    // ffprobe ends its output with a newline, which is trimmed so that only the number is parsed.
    // The cast matters because isspace is undefined for negative char values.
    while (!out.empty() && std::isspace(uint8_t(out.back())))
        out.pop_back();
    return testsupport::ParseNumber(out);
}

// Where the counting pattern of 16-bit stereo steps by other than one frame.
struct PatternSteps {
    // Frames left out at each step: 0 is never stored, and a repeated frame gives -1.
    std::vector<int64_t> jumps;
    size_t silentFrames = 0;
};

// Compares each non-silent frame with the previous non-silent one, modulo 65536 so that a wrap of
// the counter is no jump. From 100 to 33176 the step is 33076, stored as 33075 missing frames, or
// 1.5 s at 22050 Hz. From 65535 to 2 the masked step is 3, stored as 2. Gaps of 65536 frames or
// more, about 3 s, can't be told from shorter ones.
PatternSteps Steps(const std::vector<uint8_t>& sound, uint32_t rate)
{
    PatternSteps s;
    const plat::PcmLayout layout{rate, 2, 16};
    // No previous value yet, so the first sounding frame can't count as a jump.
    int64_t last = -1;
    for (size_t i = 0; i + 4 <= sound.size(); i += 4) {
        if (std::memcmp(sound.data() + i, "\0\0\0\0", 4) == 0) {
            ++s.silentFrames;
            // Silence leaves the last value alone, so the next sounding frame is measured across
            // the gap.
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
    // Recorded milliseconds, index 0 for first.mov and 1 for second.mov.
    int32_t elapsed[2] = {};

    void SetUp() override
    {
        // A skip here keeps the test body from running, but gtest still calls TearDown.
        if (!testsupport::HaveProgram("ffprobe") || !testsupport::HaveProgram("ffmpeg"))
            GTEST_SKIP() << "ffprobe or ffmpeg is not installed";
        testsupport::InstallMovCaptureTypes();
        UseRunSettings();
        MovVideoAutoOpt = false;
        MovAvgBps = 1500000;
        MovKeyInterval = 2;
        // The whole block is cleared first so that nothing of an earlier, longer format stays
        // behind the bytes written.
        std::memset(MovWaveFormat, 0, kWaveFormatBlockBytes);
        plat::riff::WriteWaveFormat(MovWaveFormat, plat::MakePcmFormat(22050, 2, 16), 18);
        std::memset(Mp3WaveFormat, 0, kWaveFormatBlockBytes);
        plat::riff::WriteWaveFormat(Mp3WaveFormat, plat::MakePcmFormat(44100, 2, 16), 18);
        Mp3Bitrate = 128;
        rig.nextFileName = [this] { return tmp.file("first.mov"); };
    }
    void TearDown() override { QtSdkShutdown(); }

    // A fatal assertion inside the helper only leaves the helper, so tests check HasFatalFailure
    // before they read the files.
    void Record()
    {
        RecordWithPauseAndSplit(rig, 13, tmp.file("first.mov"), tmp.file("second.mov"), kWidth, kHeight, elapsed);
    }

    // Derives the expected counts from the recorded time: 4000 ms at 15 frames a second means 60
    // packets, give or take 1.5. The sound's end is held against the picture's length rather than
    // the clock, within audioSlack seconds.
    void Check(const std::string& path, int32_t elapsedMs, const char* videoCodec, const char* audioCodec,
               double audioSlack)
    {
        EXPECT_EQ(testsupport::FfprobeEntry(path, "v:0", "stream=codec_name"), videoCodec);
        EXPECT_EQ(testsupport::FfprobeEntry(path, "a:0", "stream=codec_name"), audioCodec);
        EXPECT_EQ(ProbeNumber(path, "v:0", "stream=width"), kWidth);
        EXPECT_EQ(ProbeNumber(path, "v:0", "stream=height"), kHeight);
        EXPECT_NEAR(AverageFrameRate(path), CapFps, 0.5);
        EXPECT_NEAR(PacketCount(path, "v:0"), elapsedMs / 1000.0 * CapFps, 1.5);
        const double video = ProbeNumber(path, "v:0", "stream=duration");
        EXPECT_NEAR(video, elapsedMs / 1000.0, 1.5 / CapFps);
        EXPECT_NEAR(testsupport::EndOfLastPacket(path, "a:0"), video, audioSlack);
        const std::vector<int32_t> serials = DecodedSerials(path, kWidth, kHeight);
        // Only a lower bound, truncated to a whole number: 58.5 becomes 58 pictures.
        EXPECT_GE(serials.size(), size_t(elapsedMs / 1000.0 * CapFps - 1.5));
        ExpectRisingSerials(serials);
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
    if (HasFatalFailure())
        return;
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        const std::string path = tmp.file(f == 0 ? "first.mov" : "second.mov");
        // 44.1 kHz is recorded at 48 kHz, so every MP3 frame is whole.
        EXPECT_EQ(testsupport::FfprobeEntry(path, "a:0", "stream=sample_rate"), "48000");
        // An MP3 frame of 1152 samples lasts 24 ms at 48 kHz, so the slack is about two frames.
        Check(path, elapsed[f], "h264", "mp3", 0.05);
    }
}

TEST_F(MovEndToEnd, PngWithPcmKeepsEverySample)
{
    MovVideoCodecType = int32_t(Fcc("png "));
    MovAudioCodecType = int32_t(Fcc("sowt"));
    Record();
    if (HasFatalFailure())
        return;
    // One sound buffer in seconds: 14700 bytes at 22050 x 2 channels x 2 bytes = 88200 bytes a
    // second, about 0.167 s.
    const double buffer = 14700.0 / 88200.0;
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        const std::string path = tmp.file(f == 0 ? "first.mov" : "second.mov");
        Check(path, elapsed[f], "png", "pcm_s16le", buffer);
        const PatternSteps steps = Steps(Sound(path), 22050);
        if (f == 1) {
            // The pause falls in the first file, so the pattern must run unbroken through the
            // second.
            EXPECT_TRUE(steps.jumps.empty());
            // Only the stop's fill, up to the recorded time, is silent.
            EXPECT_LT(steps.silentFrames, size_t(22050 * 0.01));
            continue;
        }
        // The pause cuts the sound once, forward by the paused span.
        ASSERT_EQ(steps.jumps.size(), 1u);
        // The cut may be off by a buffer at either end, so 1.17 s to 1.83 s passes.
        EXPECT_NEAR(steps.jumps[0] / 22050.0, 1.5, 2 * buffer);
        EXPECT_LT(steps.silentFrames, size_t(22050 * buffer));
    }
}

TEST_F(MovEndToEnd, DvAtAnotherSizeIsRefusedWithAMessage)
{
    // The words come from the language file.
    SelectDefaultLanguageFile();
    // Must precede the start, because the exact wording of StartError is compared below.
    LoadLanguageFile();
    MovVideoCodecType = int32_t(Fcc("dvc "));
    MovAudioCodecType = int32_t(kQtMp3Codec);
    rig.dialogs.QueueButton(1); // OK on the message
    BeginCapture(rig.window, tmp.file("dv.mov"), 13, true);
    rig.engine.GameAppears("Game", kWidth, kHeight);
    RunWithAudio(rig, 20);
    TCapTypeRootClass* cap = CurrentCapType();
    // A refused start leaves the capture object in place, which is why its error can be read and
    // Stop is still called.
    ASSERT_NE(cap, nullptr);
    EXPECT_FALSE(cap->Recording);
    EXPECT_EQ(cap->StartError, "DV NTSC codes 720x480 frames only, not 320x240");
    ASSERT_EQ(rig.dialogs.MessageBoxes().size(), 1u);
    EXPECT_NE(rig.dialogs.MessageBoxes()[0].text.find("720x480"), std::string::npos);
    rig.Stop();
    EXPECT_FALSE(std::filesystem::exists(tmp.file("dv.mov")));
    CloseLanguageFile();
}

// The click sound alone as the movie's sound: one of 8 and one of 24 bits
// (which the movie takes only as 16) is heard where the button went down.
TEST_F(MovEndToEnd, ClickSoundOfAnyDepthIsHeardAtItsTimes)
{
    MovVideoCodecType = int32_t(Fcc("png "));
    MovAudioCodecType = int32_t(Fcc("sowt"));
    // With recording off, the clicks are the only source of sound.
    AudioRec = false;
    MouseCursorAdd = true;
    MouseSoundAdd = true;
    bool down = false;
    // The callback refers to a local variable, so it has to be cleared before the test returns.
    ProgramServicesBundle().mouseButtons = [&] { return down; };
    for (const uint16_t bits : {uint16_t(8), uint16_t(24)}) {
        SCOPED_TRACE(bits);
        // 50 ms of a loud square wave.
        constexpr uint32_t kRate = 22050;
        ClickSoundFormat = plat::MakePcmFormat(kRate, 1, bits);
        ClickSoundData.clear();
        for (uint32_t i = 0; i < kRate / 20; ++i) {
            // Twenty samples high, twenty low: about 551 Hz. 8-bit PCM is unsigned around 128, so
            // 0xF0 and 0x10 are +112 and -112; the 24-bit values are little-endian +0x700000 and
            // -0x700000, the same share of full scale.
            const bool high = (i / 20) % 2 == 0;
            if (bits == 8)
                ClickSoundData.push_back(high ? 0xF0 : 0x10);
            else
                for (uint8_t b : high ? std::array<uint8_t, 3>{0x00, 0x00, 0x70} : std::array<uint8_t, 3>{0x00, 0x00, 0x90})
                    ClickSoundData.push_back(b);
        }
        // Size in bytes, not samples: 1102 for 8 bits, 3306 for 24.
        ClickSoundSize = int32_t(ClickSoundData.size());
        const std::string path = tmp.file("click" + std::to_string(bits) + ".mov");
        rig.nextFileName = [path] { return path; };
        BeginCapture(rig.window, path, 13, true);
        rig.engine.GameAppears("Game", kWidth, kHeight);
        RunWithAudio(rig, 20);
        TCapTypeRootClass* cap = CurrentCapType();
        ASSERT_NE(cap, nullptr);
        ASSERT_TRUE(cap->Recording) << cap->StartError;
        ASSERT_TRUE(cap->Click.ClickReady);
        std::vector<int32_t> clicks;
        for (int n = 0; n < 2; ++n) {
            RunWithAudio(rig, 1000);
            down = true;
            // Read before the clock moves on, so it is the moment the button went down.
            clicks.push_back(cap->ElapsedMs);
            RunWithAudio(rig, 100);
            down = false;
        }
        RunWithAudio(rig, 1000);
        rig.Stop();
        EXPECT_TRUE(rig.dialogs.MessageBoxes().empty());

        // PCM of the click's own depth, 8 or 16 bits.
        const std::string codec = testsupport::FfprobeEntry(path, "a:0", "stream=codec_name");
        ASSERT_TRUE(codec == "pcm_u8" || codec == "pcm_s16le") << codec;
        const std::vector<uint8_t> sound = Sound(path);
        const uint32_t rate = uint32_t(ProbeNumber(path, "a:0", "stream=sample_rate"));
        const uint32_t channels = uint32_t(ProbeNumber(path, "a:0", "stream=channels"));
        ASSERT_GT(rate, 0u);
        // Zero channels would keep the loop below from advancing, and the rate is a divisor.
        ASSERT_GT(channels, 0u);
        // Where the loud runs begin, in ms.
        std::vector<int32_t> heard;
        // Far enough back that a loud frame at position 0 still starts a run.
        int64_t lastLoud = -1000000;
        // Steps by whole frames and looks at the first channel only.
        for (size_t i = 0; i + 2 <= sound.size(); i += 2 * channels) {
            const int16_t v = int16_t(uint16_t(sound[i] | sound[i + 1] << 8));
            const int64_t frame = int64_t(i / (2 * channels));
            if (std::abs(v) < 8000)
                continue;
            // A new run needs more than 200 ms since the last loud frame, 4410 frames at 22050 Hz.
            // Dips within a 50 ms click don't split it, while clicks 1.1 s apart stay separate.
            if (frame - lastLoud > rate / 5)
                heard.push_back(int32_t(frame * 1000 / rate));
            lastLoud = frame;
        }
        // Equal counts also keep heard[i] within range below.
        ASSERT_EQ(heard.size(), clicks.size());
        for (size_t i = 0; i < clicks.size(); ++i)
            EXPECT_NEAR(heard[i], clicks[i], 1000.0 / CapFps + 10) << i;
    }
    ProgramServicesBundle().mouseButtons.Clear();
    FreeClickSound();
}

} // namespace
