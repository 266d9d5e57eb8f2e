// AVI captures from the start to the files on disk: the synthetic engine,
// a fake wave-in with the counting pattern and the manual clock record ten
// seconds with a pause and a split; the files are read back from outside
// (ffprobe) and chunk by chunk.
#include "capture/CapTypeAvi2Class.h"
#include "capture/CapTypeAviClass.h"
#include "capture/CaptureAudioInput.h"
#include "capture/CaptureStart.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "platform/acm/WaveFormat.h"
#include "platform/vfw/VideoCodecs.h"
#include "platform/wave/SamplePatterns.h"
#include "support/CaptureTypes.h"
#include "support/FfprobePackets.h"
#include "support/RiffWalker.h"
#include "support/TestSupport.h"

#include "CaptureRig.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using capturetest::CaptureRig;

namespace {

struct FileContents {
    double videoSeconds = 0, audioSeconds = 0;
    long videoFrames = 0;
    std::string audioCodec;
    std::vector<int32_t> serials; // of the frames that carry a picture, in order
    size_t emptyFrames = 0;
    std::vector<uint8_t> sound; // the PCM chunks, in order
    plat::PcmLayout layout;
};

using testsupport::EndOfLastPacket;
FileContents ReadBack(const std::string& path)
{
    FileContents c;
    c.videoSeconds = testsupport::ParseNumber(testsupport::FfprobeEntry(path, "v:0", "stream=duration"));
    c.audioSeconds = EndOfLastPacket(path, "a:0");
    c.videoFrames = long(testsupport::ParseNumber(testsupport::FfprobeEntry(path, "v:0", "stream=nb_frames")));
    c.audioCodec = testsupport::FfprobeEntry(path, "a:0", "stream=codec_name");

    const testsupport::AviLayout avi = testsupport::ReadAviLayout(path);
    EXPECT_TRUE(avi.errors.empty()) << (avi.errors.empty() ? std::string() : avi.errors.front()) << " " << path;
    testsupport::RiffWalker walker;
    walker.Walk(path);
    if (avi.stream.size() < 2)
        return c;
    const auto& video = avi.stream[0];
    const std::string& info = video.format;
    for (const auto& chunk : video.chunks) {
        if (chunk.size == 0) {
            ++c.emptyFrames;
            continue;
        }
        const std::string bits = walker.ReadAt(chunk.offset + 8, chunk.size);
        c.serials.push_back(plat::SyntheticEngine::ReadFrameSerial(reinterpret_cast<const uint8_t*>(info.data()),
                                                                    reinterpret_cast<const uint8_t*>(bits.data())));
    }
    const auto& audio = avi.stream[1];
    const auto wf = plat::riff::ReadWaveFormat(reinterpret_cast<const uint8_t*>(audio.format.data()),
                                               std::min<size_t>(audio.format.size(), 18));
    c.layout = {wf.nSamplesPerSec, wf.nChannels, wf.wBitsPerSample};
    for (const auto& chunk : audio.chunks) {
        const std::string bytes = walker.ReadAt(chunk.offset + 8, chunk.size);
        c.sound.insert(c.sound.end(), bytes.begin(), bytes.end());
    }
    return c;
}

// The counting pattern of 16-bit stereo: where it steps by other than one
// frame. Silent frames (both channels 0, which the pattern never has) are
// counted apart.
struct PatternSteps {
    std::vector<int64_t> jumps; // counter step minus one, at each break
    size_t silentFrames = 0;
    size_t swappedFrames = 0; // channels out of step
};

PatternSteps Steps(const std::vector<uint8_t>& sound)
{
    PatternSteps s;
    const plat::PcmLayout layout{22050, 2, 16};
    int64_t last = -1;
    for (size_t i = 0; i + 4 <= sound.size(); i += 4) {
        if (std::memcmp(sound.data() + i, "\0\0\0\0", 4) == 0) {
            ++s.silentFrames;
            continue;
        }
        const int64_t v = plat::CountingValue(layout, sound.data() + i);
        const int16_t right = int16_t(uint16_t(sound[i + 2] | sound[i + 3] << 8));
        s.swappedFrames += uint16_t(right - int16_t(v)) != 4096u;
        if (last >= 0 && ((v - last) & 0xFFFF) != 1)
            s.jumps.push_back(((v - last) & 0xFFFF) - 1);
        last = v;
    }
    return s;
}

// The frames the capture's account in `log` gives for `path` ("recorded
// <path>: <ms> ms, <n> frames", the last one), and its time; -1 for none.
struct Account {
    int ms = -1, frames = -1;
};
Account RecordedIn(const std::string& log, const std::string& path)
{
    Account a;
    const size_t at = log.rfind("recorded " + path + ": ");
    if (at == std::string::npos ||
        std::sscanf(log.c_str() + at + 9 + path.size() + 2, "%d ms, %d frames", &a.ms, &a.frames) != 2)
        return {};
    return a;
}

// The video chunks of a stream that carry a picture.
long ChunksWithData(const testsupport::AviLayout::Stream& video)
{
    return long(std::count_if(video.chunks.begin(), video.chunks.end(),
                              [](const testsupport::AviStreamChunk& c) { return c.size > 0; }));
}

class AviEndToEnd : public ::testing::Test {
protected:
    CaptureRig rig;
    std::unique_ptr<plat::IVideoCodecs> codecs = plat::CreateAvVideoCodecs();
    plat::ScopedPlatform withCodecs{plat::Platform{.videoCodecs = codecs.get()}};
    testsupport::TempDir tmp;
    int32_t elapsed[2] = {};

    void SetUp() override
    {
        if (!testsupport::HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffprobe is not installed";
        testsupport::InstallAviCaptureTypes();
        CapFps = 15;
        CapColorBits = 24;
        AudioRec = true;
        WaveInDeviceId = 0;
        AviOpenDml = false;
        UseMp3InAvi = false;
        AudioBufBlockType = 0;
        std::memset(AviWaveFormat, 0, kWaveFormatBlockBytes);
        plat::riff::WriteWaveFormat(AviWaveFormat, plat::MakePcmFormat(22050, 2, 16), 18);
        std::memset(Mp3WaveFormat, 0, kWaveFormatBlockBytes);
        plat::riff::WriteWaveFormat(Mp3WaveFormat, plat::MakePcmFormat(44100, 2, 16), 18);
        Mp3Bitrate = 128;
        rig.nextFileName = [this] { return tmp.file("first.avi"); };
    }

    void Run(uint32_t ms) { rig.RunWithSound(ms); }

    // Start, 3 s, a pause of 1.5 s, 1.5 s, a split, 5.5 s, stop.
    void Record()
    {
        BeginCapture(rig.window, tmp.file("first.avi"), 1, true);
        rig.engine.GameAppears("Game", 320, 240);
        Run(20);
        TCapTypeRootClass* cap = CurrentCapType();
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

        // The split: the next file is started at once, without arming.
        DeleteCurrentCapType();
        BeginCapture(rig.window, tmp.file("second.avi"), 1, false);
        cap = CurrentCapType();
        ASSERT_TRUE(cap->Recording) << cap->StartError;
        Run(5500);
        elapsed[1] = cap->ElapsedMs;
        rig.Stop();
        EXPECT_FALSE(CaptureStopRequested);
    }

    void CheckTiming(const FileContents& c, int32_t elapsedMs, double audioSlackSeconds)
    {
        const double wantFrames = elapsedMs / 1000.0 * CapFps;
        EXPECT_NEAR(double(c.videoFrames), wantFrames, 1.5);
        EXPECT_NEAR(c.videoSeconds, elapsedMs / 1000.0, 1.5 / CapFps);
        EXPECT_NEAR(c.audioSeconds, c.videoSeconds, audioSlackSeconds);
    }

    void CheckSerials(const FileContents& c)
    {
        ASSERT_FALSE(c.serials.empty());
        for (size_t i = 1; i < c.serials.size(); ++i)
            EXPECT_GT(c.serials[i], c.serials[i - 1]) << "frame " << i;
    }
};

TEST_F(AviEndToEnd, UncompressedWithPcmThroughTheOwnWriter)
{
    AviCompressOptions.fccHandler = MakeFourCC('D', 'I', 'B', ' ');
    Record();
    const double buffer = 14700.0 / 88200.0;
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        const FileContents c = ReadBack(tmp.file(f == 0 ? "first.avi" : "second.avi"));
        EXPECT_EQ(c.audioCodec, "pcm_s16le");
        CheckTiming(c, elapsed[f], buffer);
        CheckSerials(c);
        const PatternSteps steps = Steps(c.sound);
        EXPECT_EQ(steps.swappedFrames, 0u);
        if (f == 1) {
            EXPECT_TRUE(steps.jumps.empty());
            EXPECT_EQ(steps.silentFrames, 0u);
            continue;
        }
        // The pause cuts the sound once, forward by the paused span give or
        // take the buffers at its edges; the time line may pad the cut with
        // less than a buffer of silence.
        ASSERT_EQ(steps.jumps.size(), 1u);
        EXPECT_NEAR(steps.jumps[0] / 22050.0, 1.5, 2 * buffer);
        EXPECT_LT(steps.silentFrames, size_t(22050 * buffer));
    }
}

TEST_F(AviEndToEnd, MjpgWithPcmThroughTheAviFileWriter)
{
    AviCompressOptions.fccHandler = MakeFourCC('M', 'J', 'P', 'G');
    AviCodecColorMask = 0x100;
    Record();
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        const std::string path = tmp.file(f == 0 ? "first.avi" : "second.avi");
        EXPECT_EQ(testsupport::FfprobeEntry(path, "v:0", "stream=codec_name"), "mjpeg");
        const FileContents c = ReadBack(path);
        CheckTiming(c, elapsed[f], 14700.0 / 88200.0);
        const PatternSteps steps = Steps(c.sound);
        EXPECT_LE(steps.jumps.size(), f == 0 ? 1u : 0u);
    }
}

// A disk that fills during the recording, for both AVI writers (the own one
// takes frames into its ring after the disk is full): the capture stops on
// the failure, and what it says it recorded, its time and its frames, is
// what the finished file holds.
TEST_F(AviEndToEnd, AFullDiskCountsWhatTheFileKept)
{
    struct Row {
        const char* name;
        uint32_t handler;
    };
    for (const Row row : {Row{"own writer", MakeFourCC('D', 'I', 'B', ' ')}, Row{"AVIFile-style writer", MakeFourCC('M', 'J', 'P', 'G')}}) {
        SCOPED_TRACE(row.name);
        const std::string mnt = tmp.file(std::string("small-") + char('a' + (row.handler & 1)));
        std::filesystem::create_directory(mnt);
        if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=2m") != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs here";
        struct Unmount {
            std::string at;
            ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
        } unmount{mnt};
        AviCompressOptions.fccHandler = row.handler;
        AviCodecColorMask = 0x100;
        const std::string path = mnt + "/full.avi";
        rig.nextFileName = [path] { return path; };
        testing::internal::CaptureStderr();
        BeginCapture(rig.window, path, 1, true);
        rig.engine.GameAppears("Game", 320, 240);
        Run(20);
        const bool began = CurrentCapType() && CurrentCapType()->Recording;
        for (int i = 0; i < 600 && CurrentCapType(); ++i)
            Run(50); // the stop the failure asks for ends the capture
        const bool stopped = !CurrentCapType();
        rig.Stop();
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(began) << log;
        ASSERT_TRUE(stopped) << "the full disk did not stop the capture\n" << log;
        // the last account: a capture begun before the game came is empty
        const auto [ms, frames] = RecordedIn(log, path);
        ASSERT_GE(frames, 0) << log;

        const testsupport::AviLayout avi = testsupport::ReadAviLayout(path);
        EXPECT_TRUE(avi.errors.empty()) << (avi.errors.empty() ? std::string() : avi.errors.front());
        ASSERT_FALSE(avi.stream.empty());
        const auto& video = avi.stream[0];
        const long withData = ChunksWithData(video);
        EXPECT_GT(withData, 3);
        EXPECT_EQ(video.length, video.chunks.size());
        EXPECT_LE(frames, withData) << "frames the file lost were counted";
        EXPECT_GE(frames, withData - 1) << log; // a real frame per tick, one tick may have written two
        EXPECT_NEAR(ms, video.chunks.size() * 1000.0 / CapFps, 1000.0 / CapFps) << "the time is not the file's";
    }
}

// The frames a recording says it wrote ("recorded ...: N frames") are the
// video chunks with a picture in its file, for every AVI type, also when
// the game draws twice within one frame of the file or stalls for longer
// than a second (the picture is then written again).
TEST_F(AviEndToEnd, EveryAviTypeCountsTheFramesWithDataItsFileHolds)
{
    struct Row {
        const char* name;
        uint32_t handler;
        bool openDml;
    };
    const Row rows[] = {
        {"own writer, uncompressed", MakeFourCC('D', 'I', 'B', ' '), false},
        {"own writer, MJPG", MakeFourCC('M', 'J', 'P', 'G'), true},
        {"own writer, TQMX", MakeFourCC('T', 'Q', 'M', 'X'), false},
        {"AVIFile-style writer, MJPG", MakeFourCC('M', 'J', 'P', 'G'), false},
    };
    // Milliseconds before each drawn frame, 5 more for its tick (a file
    // frame is 66.7 ms long): bursts put frames in slots already written.
    const uint32_t gaps[] = {70, 0, 0, 0, 130, 5, 60, 1200, 0, 0, 0, 300, 67, 67, 0, 90};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CapTypeCode = 1;
        AviCompressOptions.fccHandler = row.handler;
        AviOpenDml = row.openDml;
        AviCodecColorMask = 0x100;
        const std::string path = tmp.file(std::string("count-") + char('a' + (&row - rows)) + ".avi");
        rig.nextFileName = [path] { return path; };
        testing::internal::CaptureStderr();
        BeginCapture(rig.window, path, 1, true);
        rig.engine.SetAutoFrames(false);
        rig.engine.GameAppears("Game", 320, 240);
        Run(20);
        TCapTypeRootClass* cap = CurrentCapType();
        const bool began = cap && cap->Recording;
        int drawn = 0;
        for (const uint32_t gap : gaps) {
            Run(gap);
            drawn += rig.engine.DeliverFrame() > 0;
            Run(5);
        }
        rig.Stop();
        rig.engine.SetAutoFrames(true);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(began) << log;
        EXPECT_EQ(drawn, int(std::size(gaps)));
        const int frames = RecordedIn(log, path).frames;
        ASSERT_GE(frames, 0) << log;

        const testsupport::AviLayout avi = testsupport::ReadAviLayout(path);
        EXPECT_TRUE(avi.errors.empty()) << (avi.errors.empty() ? std::string() : avi.errors.front());
        ASSERT_FALSE(avi.stream.empty());
        const long withData = ChunksWithData(avi.stream[0]);
        std::printf("%s: %d frames recorded, %ld chunks with data of %zu\n", row.name, frames, withData,
                    avi.stream[0].chunks.size());
        EXPECT_GE(withData, 8);
        EXPECT_EQ(frames, withData) << log;
    }
}

TEST_F(AviEndToEnd, UncompressedWithMp3)
{
    if (!plat::CurrentPlatform().wave)
        GTEST_SKIP();
    AviCompressOptions.fccHandler = MakeFourCC('D', 'I', 'B', ' ');
    UseMp3InAvi = true;
    Record();
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        const FileContents c = ReadBack(tmp.file(f == 0 ? "first.avi" : "second.avi"));
        EXPECT_EQ(c.audioCodec, "mp3");
        // The encoder's own delay and padding come on top of the sound fed.
        CheckTiming(c, elapsed[f], 0.1);
        CheckSerials(c);
    }
}

// The picture and the sound of a file end together at the stop, also when
// the window served no frame tick for the last part of the recording.
TEST_F(AviEndToEnd, PictureAndSoundEndAtTheStopWhenTheWindowLags)
{
    const uint32_t writers[] = {MakeFourCC('D', 'I', 'B', ' '), MakeFourCC('M', 'J', 'P', 'G')};
    for (const uint32_t fcc : writers) {
        SCOPED_TRACE(fcc);
        AviCompressOptions.fccHandler = fcc;
        const std::string path = tmp.file(fcc == writers[0] ? "own.avi" : "avifile.avi");
        rig.nextFileName = [path] { return path; };
        BeginCapture(rig.window, path, 1, true);
        rig.engine.GameAppears("Game", 320, 240);
        Run(20);
        TCapTypeRootClass* cap = CurrentCapType();
        ASSERT_NE(cap, nullptr);
        ASSERT_TRUE(cap->Recording) << cap->StartError;
        Run(2000);
        // The window lags: 700 ms without a tick; the sound goes on.
        for (uint32_t t = 0; t < 700; t += 5) {
            rig.clock.Advance(5);
            if (auto* in = dynamic_cast<TCaptureAudioInput*>(cap->AudioPath.get()); in && in->AudioThread())
                in->AudioThread()->WaitIdle();
        }
        cap->UpdateElapsedTime();
        const double recorded = cap->ElapsedMs / 1000.0;
        rig.Stop();
        rig.engine.GameLeaves();
        Run(20);
        rig.Stop();

        const FileContents c = ReadBack(path);
        const double frame = 1.0 / CapFps;
        EXPECT_NEAR(c.videoSeconds, recorded, frame);
        EXPECT_NEAR(c.audioSeconds, recorded, frame);
        EXPECT_NEAR(c.audioSeconds, c.videoSeconds, frame);
    }
}

} // namespace
