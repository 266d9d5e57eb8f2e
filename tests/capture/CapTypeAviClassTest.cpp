// The AVI capture types on their own: frame placement by elapsed time, the
// stop when the capture cannot keep up, the coder's thread of a compressing
// stream, colour depths, sound formats and the writer's failure texts.
#include "capture/CapTypeAvi2Class.h"
#include "capture/CapTypeAviClass.h"

#include "core/LanguageFile.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "media/AVIOutStm.h"
#include "media/AVIFileWriterClass.h"
#include "platform/acm/WaveFormat.h"
#include "platform/riff/RiffBytes.h"
#include "platform/vfw/FakeVideoCodecs.h"
#include "support/RiffWalker.h"
#include "support/TestSupport.h"

#include "CaptureRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

namespace {

// A video stream that counts what it is given.
struct CountingStream : TAVIOutStmBase {
    uint32_t length = 0;
    int real = 0, empty = 0;
    int Write(uint32_t flags, const void* data, uint32_t size, uint32_t samples) override
    {
        (flags & 0x10) && data && size ? ++real : ++empty;
        length += samples;
        return 0;
    }
    uint32_t GetLength() override { return length; }
};

class Placement : public ::testing::Test {
protected:
    TCapTypeAvi2Class capture;
    CountingStream stream;
    uint8_t frame[16] = {};

    Placement()
    {
        ResetSettingsToDefaults();
        CaptureStopRequested = false;
        MainMsgCode = 0;
        capture.OwnCodec = true;
        capture.VideoStream = &stream;
        capture.FrameBits = frame;
        capture.FrameDataSize = sizeof frame;
    }
    ~Placement() override
    {
        capture.VideoStream = nullptr;
        CaptureStopRequested = false;
        MainMsgCode = 0;
        ResetSettingsToDefaults();
    }
    // One frame write at `elapsedMs` with `inStream` frames already there.
    void Tick(int32_t fps, int32_t elapsedMs, uint32_t inStream)
    {
        capture.VideoFps = fps;
        capture.ElapsedMs = elapsedMs;
        capture.PlaceMs = elapsedMs;
        stream.length = inStream;
        stream.real = stream.empty = 0;
        capture.WriteVideoFrame();
    }
};

TEST_F(Placement, FramesFollowTheElapsedTime)
{
    struct Case {
        const char* what;
        int32_t fps, elapsedMs;
        uint32_t inStream;
        int real, empty;
    } cases[] = {
        {"on time: one frame", 30, 1000, 30, 1, 0},
        {"20 ms later: nothing", 30, 1020, 31, 0, 0},
        {"three behind: one real, two empty", 30, 1000, 27, 1, 2},
        {"2 fps keeps its count of 2", 2, 1000, 1, 1, 1},
        {"998 ms is frame 29", 30, 998, 28, 1, 0},
        {"999 ms is frame 30", 30, 999, 28, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t before = capture.FramesWritten;
        Tick(c.fps, c.elapsedMs, c.inStream);
        EXPECT_EQ(stream.real, c.real);
        EXPECT_EQ(stream.empty, c.empty);
        EXPECT_EQ(capture.FramesWritten, before + c.real); // a slot written already counts nothing
        EXPECT_FALSE(CaptureStopRequested);
    }
}

TEST_F(Placement, AStallIsCutOnceThenTheCaptureAsksToStop)
{
    // 6 s without frames at 30 fps: 181 due, cut to 90, less one.
    const int32_t before = capture.FramesWritten;
    Tick(30, 6000, 0);
    EXPECT_EQ(stream.real + stream.empty, 89);
    EXPECT_EQ(stream.real, 3); // frames 0, 30 and 60 are real
    EXPECT_EQ(capture.FramesWritten, before + 3);
    EXPECT_TRUE(capture.Lagging);
    EXPECT_FALSE(CaptureStopRequested);

    // Still more than 10 s behind at the next frame: stop, nothing written.
    Tick(30, 16000, 89);
    EXPECT_EQ(stream.real + stream.empty, 0);
    EXPECT_TRUE(CaptureStopRequested);
    EXPECT_EQ(MainMsgCode, kMainMsgCannotKeepUp);
}

TEST_F(Placement, CatchingUpClearsTheLag)
{
    Tick(30, 6000, 0);
    ASSERT_TRUE(capture.Lagging);
    Tick(30, 6100, 180);
    EXPECT_FALSE(capture.Lagging);
    Tick(30, 12000, 183); // behind again, but only once
    EXPECT_FALSE(CaptureStopRequested);
}

TEST_F(Placement, AnEmptyCodecFrameIsAFailedWrite)
{
    capture.FrameDataSize = 0;
    const int32_t before = capture.FramesWritten;
    Tick(30, 1000, 27);
    EXPECT_EQ(stream.real, 0);
    EXPECT_EQ(stream.empty, 2); // the empty frames of the call still go in
    EXPECT_EQ(capture.FramesWritten, before);
}

// A compressing stream of either writer is coded on the type's own thread.
// With the coder held on the first frame the ticks go on: frames beyond the
// queue's room are skipped and counted, their places repeat the picture
// before them. Each picture is coded as the frame of its place in the file
// (what key frames and the data rate go by), the file has every place the
// recording's time asks for, and the recording counts its chunks with data.
TEST(AviCoderThread, AHeldCoderNeverHoldsTheTick)
{
    struct Row {
        const char* name;
        bool ownWriter;
    };
    for (const Row row : {Row{"own writer", true}, Row{"AVIFile-style writer", false}}) {
        SCOPED_TRACE(row.name);
        capturetest::CaptureRig rig;
        testsupport::TempDir tmp;
        rig.passive = true;
        CapFps = 10;
        AudioRec = false;
        MouseSoundAdd = false;
        AviCompressOptions = {};
        AviCompressOptions.fccType = plat::MakeFourCC("vids");
        AviCompressOptions.fccHandler = plat::MakeFourCC("fake");

        std::promise<void> entered, opener;
        const std::shared_future<void> open = opener.get_future().share();
        bool held = false; // coder thread only
        plat::FakeVideoCodecs codecs;
        plat::FakeCodecScript script;
        script.handler = plat::MakeFourCC("fake");
        script.onCompress = [&](uint32_t) {
            if (held)
                return;
            held = true;
            entered.set_value();
            // Bounded, so that a coder on the tick fails the test instead
            // of hanging it; long enough for a busy machine.
            (void)open.wait_for(std::chrono::seconds(30));
        };
        codecs.Add(script);
        plat::ScopedPlatform withCodecs{plat::Platform{.videoCodecs = &codecs}};

        rig.engine.SetAutoFrames(false);
        rig.engine.EngineSetCapture(1, 10, 24, 1, 100, 320, 6, 1);
        rig.engine.GameAppears("Game", 64, 48);
        plat::RunUntilIdle();

        std::unique_ptr<TCapTypeAviClass> cap;
        if (row.ownWriter)
            cap = std::make_unique<TCapTypeAvi2Class>();
        else
            cap = std::make_unique<TCapTypeAviClass>();
        cap->FormatCode = 1;
        cap->ColorBits = 24;
        cap->OutWidth = 64;
        cap->OutHeight = 48;
        cap->SetFileName(tmp.file("held"));
        cap->StartRecording();
        ASSERT_TRUE(cap->Recording) << cap->StartError;
        const auto tick = [&] {
            rig.clock.Advance(100);
            rig.engine.DeliverFrame();
            cap->OnFrameTick(plat::timeGetTime());
        };
        tick();
        ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const int32_t beyond = 3;
        for (size_t i = 1; i < TCapTypeAviClass::kQueuedFrames + beyond; ++i)
            tick(); // returns although the coder does not
        EXPECT_EQ(cap->FramesSkipped, beyond);
        EXPECT_EQ(cap->FramesWritten, 0);

        opener.set_value();
        cap->WaitFramesWritten();
        EXPECT_EQ(cap->FramesWritten, int32_t(TCapTypeAviClass::kQueuedFrames));
        tick();
        cap->Shutdown(); // writes what waits before the file is closed
        const int32_t written = int32_t(TCapTypeAviClass::kQueuedFrames) + 1;
        EXPECT_EQ(cap->FramesWritten, written);
        EXPECT_EQ(cap->FramesSkipped, beyond);

        const testsupport::AviLayout avi = testsupport::ReadAviLayout(cap->FileName);
        ASSERT_TRUE(avi.errors.empty()) << avi.errors.front();
        ASSERT_FALSE(avi.stream.empty());
        const auto& video = avi.stream[0];
        EXPECT_EQ(video.length, video.chunks.size());
        EXPECT_NEAR(double(video.chunks.size()), cap->ElapsedMs / 100.0, 1.0) << "places lost or added";
        testsupport::RiffWalker walker;
        walker.Walk(cap->FileName);
        std::vector<size_t> pictures; // places of the chunks with data
        for (size_t place = 0; place < video.chunks.size(); ++place) {
            if (video.chunks[place].size == 0)
                continue;
            pictures.push_back(place);
            const std::string bytes = walker.ReadAt(video.chunks[place].offset + 8, 4);
            EXPECT_EQ(plat::riff::GetU32(reinterpret_cast<const uint8_t*>(bytes.data())), place)
                << "a picture coded as another place's frame";
        }
        ASSERT_EQ(pictures.size(), size_t(written)) << "the count is not the file's";
        // The skipped frames' places hold the picture before them.
        EXPECT_EQ(pictures[written - 1] - pictures[written - 2], size_t(beyond) + 1);
    }
}

TEST(AviColorDepth, CompressorMaskAndDivx)
{
    struct Case {
        int32_t mask, requested;
        uint32_t fcc;
        int32_t want;
    } cases[] = {
        {0x100, 32, MakeFourCC('M', 'J', 'P', 'G'), 24},
        {0x311, 16, MakeFourCC('M', 'J', 'P', 'G'), 16},
        {0x011, 24, MakeFourCC('M', 'J', 'P', 'G'), 16},
        {0x000, 32, MakeFourCC('M', 'J', 'P', 'G'), 32},
        {0x311, 16, MakeFourCC('D', 'I', 'V', 'X'), 24},
        {0x311, 8, MakeFourCC('d', 'i', 'v', 'x'), 24},
    };
    for (const Case& c : cases) {
        ResetSettingsToDefaults();
        AviCodecColorMask = c.mask;
        AviCompressOptions.fccHandler = c.fcc;
        TCapTypeAviClass avi;
        avi.ColorBits = c.requested;
        avi.AdjustColorDepth();
        EXPECT_EQ(avi.ColorBits, c.want) << c.mask << " " << c.requested;
    }
    TCapTypeAvi2Class own;
    own.OwnCodec = true;
    own.ColorBits = 16;
    own.AdjustColorDepth();
    EXPECT_EQ(own.ColorBits, 32);
    ResetSettingsToDefaults();
}

TEST(AviFrameRate, DivxRecordsAtFourAtLeast)
{
    ResetSettingsToDefaults();
    CapFps = 2;
    TCapTypeAviClass avi;
    avi.SetVideoFps();
    EXPECT_EQ(avi.VideoFps, 2);
    AviCompressOptions.fccHandler = MakeFourCC('D', 'I', 'V', 'X');
    avi.SetVideoFps();
    EXPECT_EQ(avi.VideoFps, 4);
    ResetSettingsToDefaults();
}

TEST(AviSoundFormat, TqmxTypeRecordsCdQualityPcm)
{
    ResetSettingsToDefaults();
    UseMp3InAvi = true;
    TCapTypeAvi2Class tqmx;
    tqmx.FormatCode = 8;
    tqmx.SelectAudioFormat();
    const auto f = plat::riff::ReadWaveFormat(tqmx.RecFormat.data(), 18);
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.nSamplesPerSec, 44100u);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
    EXPECT_FALSE(tqmx.UseMp3);

    TCapTypeAvi2Class plain;
    plain.SelectAudioFormat();
    EXPECT_TRUE(plain.UseMp3);
    EXPECT_EQ(std::vector<uint8_t>(plain.RecFormat.begin(), plain.RecFormat.end()),
              std::vector<uint8_t>(Mp3WaveFormat, Mp3WaveFormat + kRecFormatBytes));
    ResetSettingsToDefaults();
}

TEST(AviFileName, GetsTheAviExtension)
{
    TCapTypeAviClass avi;
    avi.SetFileName("/v/Game 2024.01.02.wmv");
    EXPECT_EQ(avi.FileName, "/v/Game 2024.01.02.avi");
}

TEST(AviErrors, MessagesByStageAndResult)
{
    TCapTypeAviClass avi;
    avi.FileName = "/v/a.avi";
    const std::string nl = "\r\n\r\n";
    EXPECT_EQ(avi.AviErrorText(kAviStageCreateStream, plat::avi::AVIERR_BADFORMAT, AviStreamKind::Audio),
              LangStr("AVIFile", "StreamCreateFail") + " (Audio)" + nl + LangStr("AVIFile", "OpenFail_BADFORMAT"));
    EXPECT_EQ(avi.AviErrorText(kAviStageCreateFile, plat::avi::AVIERR_FILEOPEN, AviStreamKind::Video),
              "/v/a.avi " + LangStr("AVIFile", "FileCreateFail") + nl + LangStr("AVIFile", "OpenFail_FILEOPEN"));
    EXPECT_EQ(avi.AviErrorText(kAviStageOpenCompressor, plat::avi::E_FAIL, AviStreamKind::Video),
              LangStr("AVIFile", "CompressStreamFail") + " (Video)");
    EXPECT_EQ(avi.AviErrorText(kAviStageNone, plat::avi::E_FAIL, AviStreamKind::Video), "");
    EXPECT_EQ(avi.AviErrorText(kAviStageSetFormat, 0, AviStreamKind::Video), "");
    // A failure that has no text still abandons the start.
    EXPECT_TRUE(avi.ReportAviError(kAviStageNone, plat::avi::E_FAIL, AviStreamKind::Video));
    EXPECT_FALSE(avi.ReportAviError(kAviStageSetFormat, 0, AviStreamKind::Video));
}

} // namespace
