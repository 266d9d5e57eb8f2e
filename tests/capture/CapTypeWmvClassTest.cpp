// The WMV type over the layer's in-memory runtime: the profile the settings
// make, the samples and their times, the header texts, and the markers in
// the finished file.
#include "capture/CapTypeWmvClass.h"
#include "support/CaptureTypes.h"
#include "core/Settings.h"
#include "media/AsfMarkerListClass.h"
#include "platform/acm/WaveFormat.h"
#include "platform/messages/Clock.h"
#include "platform/wmformat/FakeWmFormat.h"

#include "CaptureRig.h"

#include <gtest/gtest.h>

#include "capture/FileStop.h"

#include <algorithm>
#include <cerrno>
#include <future>

using capturetest::CaptureRig;
using namespace plat::wm;

namespace {

// Settings are globals, so each test starts from the values in SetUp and changes only what it is
// about. The rate of 15 frames a second set there is behind the frame counts the tests expect.
class WmvType : public ::testing::Test {
protected:
    CaptureRig rig;
    FakeWmFormat runtime;
    CaptureStopReason stopped; // what the last capture handed over with its stop
    // Keeps the receiver in the rig and returns a copy for BeginCapture. The lambda writes into
    // the fixture, so the reason can still be read after the capture itself is gone.
    StopReasonReceiver Taker()
    {
        rig.onStopped = [this](CaptureStopReason reason) { stopped = std::move(reason); };
        return rig.onStopped;
    }
    // Members are destroyed in reverse order, so this scope ends while the runtime it points to
    // still exists. Keep it declared after the runtime.
    plat::ScopedPlatform withRuntime{plat::Platform{.wmFormat = &runtime}};

    // Sound and click are both off here. A test that expects a second stream or a refusal has to
    // switch one of them on itself.
    void SetUp() override
    {
        testsupport::InstallWmvCaptureType();
        CapFps = 15;
        CapColorBits = 24;
        AudioRec = false;
        MouseSoundAdd = false;
        AsfEncodingModeV = 1;
        AsfVideoCodecId = 1;
        AsfEncodingModeA = 0;
        rig.nextFileName = [] { return std::string("/fake/run.wmv"); };
    }
};

// Builds the profile straight from the settings, without a capture. AudioRec stays false
// throughout, so a second stream can only come from the click sound: rows with click false expect
// one stream, and the rows with it that succeed expect two.
TEST_F(WmvType, ProfileFollowsTheSettings)
{
    struct Case {
        const char* what;
        int32_t modeV, unc, colorBits, modeA, audioFormat;
        bool click;
        HRESULT result;
        GUID videoSubtype;
        bool vbr;
        size_t streams;
        GUID audioSubtype;
    };
    // The last row is the failing one: it asks for a sound mode the runtime has no formats for,
    // and expects an error instead of a profile that lacks its sound.
    const Case cases[] = {
        {"RGB stored as YUY2", 0, 0, 32, 0, 0, false, S_OK, WMMEDIASUBTYPE_YUY2, false, 1, GUID_NULL},
        {"IYUV", 0, 1, 24, 0, 0, false, S_OK, WMMEDIASUBTYPE_IYUV, false, 1, GUID_NULL},
        {"constant rate WMV2", 1, 0, 24, 0, 0, false, S_OK, WMMEDIASUBTYPE_WMV2, false, 1, GUID_NULL},
        {"quality WMV2 with the click as PCM", 2, 0, 24, 0, 0, true, S_OK, WMMEDIASUBTYPE_WMV2, true, 2,
         WMMEDIASUBTYPE_PCM},
        {"click as WMA 8 format 3", 1, 0, 24, 1, 3, true, S_OK, WMMEDIASUBTYPE_WMV2, false, 2,
         WMMEDIASUBTYPE_WMAudioV8},
        {"variable-rate WMA is not here", 1, 0, 24, 2, 5003, true, E_FAIL, GUID_NULL, false, 0, GUID_NULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh object for each row, so nothing a former row built or set carries over. The Asf
        // settings are globals and do carry over, which is why the loop writes each one it depends
        // on.
        TCapTypeWmvClass wmv;
        AsfEncodingModeV = c.modeV;
        AsfUncFormat = c.unc;
        AsfEncodingModeA = c.modeA;
        AsfAudioCodecId = 0;
        AsfAudioFormatIndex = c.audioFormat;
        wmv.ColorBits = c.colorBits;
        wmv.OutWidth = 320;
        wmv.OutHeight = 240;
        wmv.VideoBitrate = 700000;
        wmv.Click.ClickReady = c.click;
        // An unusual format on purpose: finding 11025 Hz in the sound stream later shows that the
        // PCM case took the click's own format and not a default.
        wmv.Click.ClickFormat = plat::MakePcmFormat(11025, 1, 8);
        std::unique_ptr<WmProfile> profile;
        ASSERT_EQ(wmv.BuildAsfProfile(profile), c.result);
        // A failed build must leave the pointer empty. The row ends here because the checks below
        // go through the profile.
        if (c.result != S_OK) {
            EXPECT_FALSE(profile);
            continue;
        }
        ASSERT_EQ(profile->GetStreamCount(), c.streams);
        const WmStreamConfig& v = profile->GetStream(0);
        EXPECT_EQ(v.streamNumber, 1);
        EXPECT_TRUE(v.GetMediaType().subtype == c.videoSubtype);
        EXPECT_EQ(v.vbr, c.vbr);
        // The uncompressed rows, with mode 0, have no set bit rate to compare. In the coded modes
        // the peak is three times the average: 700000 gives 2100000.
        if (c.modeV != 0) {
            EXPECT_EQ(v.GetBitrate(), 700000u);
            EXPECT_EQ(v.peakBitrate, 2100000u);
        }
        if (c.streams == 2) {
            const WmStreamConfig& a = profile->GetStream(1);
            EXPECT_EQ(a.streamNumber, 2);
            EXPECT_TRUE(a.GetMediaType().subtype == c.audioSubtype);
            // Reads the 18 bytes of the wave format out of the media type's format block, so the
            // rate checked is the one stored in the profile.
            const auto wf = plat::riff::ReadWaveFormat(a.GetMediaType().format.data(), 18);
            if (c.modeA == 0)
                EXPECT_EQ(wf.nSamplesPerSec, 11025u);
            else
                EXPECT_EQ(a.GetBitrate(), 96000u); // the list's fourth format: 48 kHz stereo
        }
    }
}

// Refusal needs both halves: the variable-rate sound mode and some sound to record. The click
// counts as sound, as the second row shows, while the third has the cursor without the click and
// may start.
TEST_F(WmvType, StartIsRefusedAtOnceOnlyForSoundInAModeWithoutFormats)
{
    struct Case {
        const char* what;
        bool audio, cursor, click;
        int32_t modeA;
        bool refused;
    };
    const Case cases[] = {
        {"variable-rate WMA with sound", true, false, false, 2, true},
        {"variable-rate WMA with the click sound only", false, true, true, 2, true},
        {"variable-rate WMA without any sound", false, true, false, 2, false},
        {"constant-rate WMA", true, false, false, 1, false},
        {"PCM", true, false, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioRec = c.audio;
        MouseCursorAdd = c.cursor;
        MouseSoundAdd = c.click;
        AsfEncodingModeA = c.modeA;
        AsfAudioCodecId = 0;
        // An empty string means that the start may go on, and any other text is the refusal
        // itself. Comparing with the type's own text keeps the test independent of the wording.
        EXPECT_EQ(WmvStartRefusal(), c.refused ? TCapTypeWmvClass::VbrAudioMissingText() : std::string());
    }
    // Without a runtime nothing has formats: the refusal stands.
    plat::ScopedPlatform none{plat::Platform{}};
    // The last row left recording off and PCM chosen, so both have to be set again for a refusal
    // to be possible.
    AudioRec = true;
    AsfEncodingModeA = 2;
    EXPECT_EQ(WmvStartRefusal(), TCapTypeWmvClass::VbrAudioMissingText());
}

// Mode 0 raises 8-bit colour to 16 bits, while mode 1 leaves the depth at 8.
TEST_F(WmvType, AdjustsDepthAndPicksTheSoundFormat)
{
    TCapTypeWmvClass wmv;
    AsfEncodingModeV = 0;
    wmv.ColorBits = 8;
    wmv.AdjustColorDepth();
    EXPECT_EQ(wmv.ColorBits, 16);
    AsfEncodingModeV = 1;
    wmv.ColorBits = 8;
    wmv.AdjustColorDepth();
    EXPECT_EQ(wmv.ColorBits, 8);
    plat::riff::WriteWaveFormat(AsfWaveFormat, plat::MakePcmFormat(44100, 1, 16), 18);
    wmv.SelectAudioFormat();
    EXPECT_EQ(wmv.RecFormatFields().nSamplesPerSec, 44100u);
    // A format of zeros stands for no choice made. The type then falls back to 22050 Hz stereo,
    // and does not keep the 44100 Hz mono it took a moment ago.
    std::memset(AsfWaveFormat, 0, 18);
    wmv.SelectAudioFormat();
    EXPECT_EQ(wmv.RecFormatFields().nSamplesPerSec, 22050u);
    EXPECT_EQ(wmv.RecFormatFields().nChannels, 2);
    // The folder has a dot in its name as well, so this also checks that only the file's extension
    // is replaced.
    wmv.SetFileName("/a/b.c/name.avi");
    EXPECT_EQ(wmv.FileName, "/a/b.c/name.wmv");
}

TEST_F(WmvType, FramesCarryTheElapsedTimeAndTheFileGetsItsTextsAndMarkers)
{
    MediaTitle = "";
    MediaAuthor = "";
    MediaCopyright = "(c) me";
    BeginCapture(rig.window, "/fake/run.wmv", 3, true);
    rig.engine.GameAppears("Game", 160, 120);
    // A short run gets the capture going before its type is looked up. The assertion prints
    // StartError, so a failed start tells its cause.
    rig.Run(20);
    TCapTypeRootClass* cap = CurrentCapType();
    ASSERT_TRUE(cap && cap->Recording) << (cap ? cap->StartError : "");
    ASSERT_TRUE(cap->UsesMarkers());
    // With %n as the template the first marker is called by its number, which is why the finished
    // file is expected to hold the name 1.
    cap->MarkerList->SetNameTemplate("%n", "run");
    rig.Run(2500);
    cap->MarkerList->AddMarker(uint32_t(cap->ElapsedMs.load()));
    rig.Run(500);
    // Copied before the stop, while the capture is current. The sample count must equal it
    // exactly, so the stop may neither add a frame nor lose one that was counted.
    const int32_t frames = cap->FramesWritten;
    rig.Stop();

    const FakeWmFile file = runtime.File("/fake/run.wmv");
    EXPECT_TRUE(file.ended);
    EXPECT_EQ(file.syncToleranceMs, 500u);
    EXPECT_EQ(file.attributes, (std::map<std::string, std::string>{{"Copyright", "(c) me"}}));
    ASSERT_EQ(file.streams.size(), 1u);
    ASSERT_EQ(int32_t(file.samples.size()), frames);
    // About 3 s at 15 frames a second gives 45 frames, with one either way for where the ticks
    // fall.
    EXPECT_NEAR(double(frames), 3.0 * CapFps, 1.0);
    uint64_t last = 0;
    for (size_t i = 0; i < file.samples.size(); ++i) {
        const FakeWmSample& s = file.samples[i];
        // 24-bit rows of 160 pixels take 480 bytes, already a multiple of four, so there is no row
        // padding in the 57600 bytes.
        EXPECT_EQ(s.bytes.size(), size_t(160 * 3 * 120));
        EXPECT_EQ(s.time100ns % 10000, 0u); // whole ms of the recording clock
        if (i > 0) {
            EXPECT_GT(s.time100ns, last);
        }
        last = s.time100ns;
    }
    EXPECT_NEAR(double(last) / 1e7, 3.0, 0.1);
    ASSERT_EQ(file.markers.size(), 1u);
    EXPECT_EQ(file.markers[0].name, "1");
    // File times count in units of 100 ns, so 1e7 of them make a second. The marker was set after
    // 20 ms and then 2500 ms of running, hence 2.5 s within 0.05.
    EXPECT_NEAR(double(file.markers[0].time100ns) / 1e7, 2.5, 0.05);
}

// A frame that reaches the tick later than the engine took it (coded on
// another thread, a late timer) carries the time it was taken, so that the
// picture stays in step with the sound.
TEST_F(WmvType, AFrameCarriesTheTimeTheEngineTookIt)
{
    BeginCapture(rig.window, "/fake/run.wmv", 3, true);
    rig.engine.GameAppears("Game", 160, 120);
    rig.Run(20);
    TCapTypeRootClass* cap = CurrentCapType();
    ASSERT_TRUE(cap && cap->Recording) << (cap ? cap->StartError : "");
    // From here on the only new frames are those delivered by hand, so the moment each one is
    // taken is known exactly.
    rig.engine.SetAutoFrames(false);
    rig.Run(300);
    std::vector<uint64_t> taken;
    for (int i = 0; i < 3; ++i) {
        ASSERT_GT(rig.engine.DeliverFrame(), 0);
        // The manual clock stands still between the delivery and this line, so this is the time
        // the engine took the frame. Milliseconds times 10000 give the file's 100 ns units; the
        // cast comes first so that the product is made in 64 bits.
        taken.push_back(uint64_t(plat::timeGetTime() - cap->StartTime.load()) * 10000);
        // At 15 frames a second a tick comes about every 67 ms, so 150 ms leaves room for each
        // delivered frame to be written before the next replaces it.
        rig.Run(150); // the next tick is 5 to 67 ms later
    }
    rig.Stop();

    // The file may hold other frames too, from before the automatic ones were switched off, so the
    // taken times are searched for and not compared by index. The match must be exact: a frame
    // stamped by its tick would miss.
    const FakeWmFile file = runtime.File("/fake/run.wmv");
    std::vector<uint64_t> times;
    for (const FakeWmSample& s : file.samples)
        times.push_back(s.time100ns);
    for (const uint64_t t : taken)
        EXPECT_NE(std::find(times.begin(), times.end(), t), times.end()) << "no frame at " << t / 10000 << " ms";
}

// The first write the file does not take stops the capture with the
// system's reason, naming the file; the file is still finished, and no
// frame was counted that is not in it.
TEST_F(WmvType, AFailedWriteStopsTheCaptureWithItsReason)
{
    struct Case {
        int errorNumber;
        FileStopReason reason;
    } cases[] = {
        {ENOSPC, FileStopReason::DiskFull},
        {EFBIG, FileStopReason::FileSystemLimit},
        {EIO, FileStopReason::WriteError},
        {0, FileStopReason::WriteError}, // a failure without the system's word
    };
    constexpr size_t kTaken = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errorNumber);
        // The reason and the request count live in the fixture, so they are cleared for each row.
        // Otherwise a row that stopped nothing could pass on the former row's values.
        stopped = {};
        rig.stopRequests = 0;
        runtime.FailWritesAfter(kTaken, c.errorNumber);
        BeginCapture(rig.window, "/fake/run.wmv", 3, true, Taker());
        rig.engine.GameAppears("Game", 160, 120);
        // Holds the last count seen while the capture existed, since it can no longer be asked
        // once it has stopped. The value -1 would show that no capture was ever seen.
        int32_t counted = -1;
        // Bounded at 600 steps of 5 ms, 3 s of clock time. Twelve frames need about 0.8 s at 15 a
        // second, so a capture still there at the end has missed the failure.
        for (int i = 0; i < 600 && CurrentCapType(); ++i) {
            rig.Run(5);
            if (TCapTypeRootClass* cap = CurrentCapType())
                counted = cap->FramesWritten;
        }
        EXPECT_EQ(CurrentCapType(), nullptr) << "the capture ran on";
        // One failed write leads to exactly one stop request.
        EXPECT_EQ(rig.stopRequests, 1);
        EXPECT_EQ(counted, int32_t(kTaken));
        const FileStopNote note = stopped.file;
        EXPECT_EQ(note.reason, c.reason);
        EXPECT_EQ(note.errorNumber, c.errorNumber);
        EXPECT_EQ(note.path, "/fake/run.wmv");
        const FakeWmFile file = runtime.File("/fake/run.wmv");
        EXPECT_TRUE(file.ended);
        EXPECT_EQ(file.samples.size(), kTaken);
    }
}

// The end of the file failing is a file that stopped taking data too.
TEST_F(WmvType, AFailedEndOfTheFileIsReported)
{
    // Only the end fails here, so the capture must still be recording up to the stop. The error
    // then takes the same route as a failed write and arrives as the same kind of note.
    runtime.FailEnd(ENOSPC);
    BeginCapture(rig.window, "/fake/run.wmv", 3, true, Taker());
    rig.engine.GameAppears("Game", 160, 120);
    rig.Run(500);
    ASSERT_TRUE(CurrentCapType() && CurrentCapType()->Recording);
    rig.Stop();
    const FileStopNote note = stopped.file;
    EXPECT_EQ(note.reason, FileStopReason::DiskFull);
    EXPECT_EQ(note.path, "/fake/run.wmv");
}

// A runtime whose writers keep the first video sample in the coder until
// the test lets it go; everything else goes to the in-memory runtime.
class HeldWmFormat final : public IWmFormat {
public:
    explicit HeldWmFormat(FakeWmFormat& inner) : m_inner(inner) {}
    // Set by a writer at its first sample. A promise can be set only once and each writer has its
    // own m_held, so one object of this class serves one writing writer.
    std::promise<void> entered;
    // Must be given a valid future before the first sample arrives, because waiting on an empty
    // one is undefined.
    std::shared_future<void> open;

    std::unique_ptr<IWMWriter> CreateWriter() override
    {
        return std::make_unique<Writer>(*this, m_inner.CreateWriter());
    }
    std::unique_ptr<IWMMetadataEditor> CreateEditor() override { return m_inner.CreateEditor(); }

private:
    class Writer final : public IWMWriter {
    public:
        Writer(HeldWmFormat& owner, std::unique_ptr<IWMWriter> inner) : m_owner(owner), m_inner(std::move(inner)) {}
        HRESULT SetProfile(const WmProfile& p) override { return m_inner->SetProfile(p); }
        HRESULT SetOutputFilename(const std::string& path) override { return m_inner->SetOutputFilename(path); }
        HRESULT GetInputCount(uint32_t& count) override { return m_inner->GetInputCount(count); }
        HRESULT GetInputProps(uint32_t input, WM_MEDIA_TYPE& type) override
        {
            return m_inner->GetInputProps(input, type);
        }
        HRESULT SetInputProps(uint32_t input, const WM_MEDIA_TYPE& type) override
        {
            return m_inner->SetInputProps(input, type);
        }
        HRESULT SetAttribute(uint16_t stream, const std::string& name, WMT_ATTR_DATATYPE type,
                             const std::string& value) override
        {
            return m_inner->SetAttribute(stream, name, type, value);
        }
        HRESULT SetSyncTolerance(uint32_t ms) override { return m_inner->SetSyncTolerance(ms); }
        HRESULT BeginWriting() override { return m_inner->BeginWriting(); }
        HRESULT WriteSample(uint32_t input, uint64_t time100ns, uint32_t flags, const uint8_t* data,
                            size_t bytes) override
        {
            // The flag is set before the wait, so later samples pass straight through. The held
            // sample is written as well once the wait ends, whether the test opened it or the time
            // ran out.
            if (!m_held) {
                m_held = true;
                m_owner.entered.set_value();
                // Bounded, so that a coder on the tick fails the test instead
                // of hanging it; long enough for a busy machine.
                m_owner.open.wait_for(std::chrono::seconds(30));
            }
            return m_inner->WriteSample(input, time100ns, flags, data, bytes);
        }
        plat::ErrorOr<void> Flush() override { return m_inner->Flush(); }
        plat::ErrorOr<void> EndWriting() override { return m_inner->EndWriting(); }
        uint64_t SamplesWritten(uint32_t input) const override { return m_inner->SamplesWritten(input); }
        int64_t KeptMs() const override { return m_inner->KeptMs(); }
        int WriteErrorNumber() const override { return m_inner->WriteErrorNumber(); }

    private:
        // A reference back to the runtime object, which therefore has to outlive the writers it
        // creates.
        HeldWmFormat& m_owner;
        std::unique_ptr<IWMWriter> m_inner;
        bool m_held = false; // the video is the only stream here: the coder's thread
    };
    FakeWmFormat& m_inner;
};

// A coder that is behind costs frames, skipped and counted, never the
// frame tick; the frames it took reach the file in order.
TEST_F(WmvType, ACoderThatIsBehindNeverHoldsTheTick)
{
    HeldWmFormat held(runtime);
    plat::ScopedPlatform withHeld{plat::Platform{.wmFormat = &held}};
    // If an assertion leaves the test early, destroying this promise makes the shared future
    // ready, so a held coder goes on at once instead of waiting out its 30 s.
    std::promise<void> opener;
    held.open = opener.get_future().share();
    std::future<void> entered = held.entered.get_future();
    BeginCapture(rig.window, "/fake/run.wmv", 3, true);
    rig.engine.GameAppears("Game", 160, 120);
    // Used while the coder is held, when waiting for it would defeat the test. rig.Run is used
    // again only after the coder has been let go.
    const auto run = [&](uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 5) {
            rig.clock.Advance(5);
            plat::RunUntilIdle(); // ticks; no wait for the coder
        }
    };
    run(20);
    TCapTypeRootClass* cap = CurrentCapType();
    ASSERT_TRUE(cap && cap->Recording) << (cap ? cap->StartError : "");
    // Until the first frame is in the coder, where it stays: the coder's
    // thread may be scheduled late on a busy machine, so wait for it.
    for (int i = 0; i < 400 && entered.wait_for(std::chrono::milliseconds(25)) != std::future_status::ready; ++i)
        run(5);
    // The loop above waits at most 400 times 25 ms, about 10 s of real time, which is less than
    // the 30 s the coder is held.
    ASSERT_EQ(entered.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    const int ticksBefore = rig.ticks;
    run(1000);
    // One second at 15 frames a second makes 15 ticks, or 14 when the second begins just after
    // one.
    EXPECT_GE(rig.ticks - ticksBefore, CapFps - 1) << "the ticks went on";
    // Nothing counts as written while the first frame is still in the coder. The queue takes up to
    // kQueuedFrames, and the rest of the second's frames must show up as skipped.
    EXPECT_EQ(cap->FramesWritten, 0);
    EXPECT_GE(cap->FramesSkipped, CapFps - int32_t(TCapTypeRootAsfClass::kQueuedFrames));
    const int32_t skipped = cap->FramesSkipped;

    opener.set_value();
    cap->WaitFramesWritten();
    // The frame held in the coder takes one of the queue's places, so the total is exactly
    // kQueuedFrames and not one more.
    EXPECT_EQ(cap->FramesWritten, int32_t(TCapTypeRootAsfClass::kQueuedFrames));
    rig.Run(500);
    const int32_t frames = cap->FramesWritten;
    EXPECT_EQ(cap->FramesSkipped, skipped) << "a coder that keeps up skips nothing";
    rig.Stop();

    const FakeWmFile file = runtime.File("/fake/run.wmv");
    EXPECT_TRUE(file.ended);
    // At least, not exactly: a frame may still be written between reading the count and the end of
    // the stop.
    ASSERT_GE(file.samples.size(), size_t(frames));
    for (size_t i = 1; i < file.samples.size(); ++i)
        EXPECT_GT(file.samples[i].time100ns, file.samples[i - 1].time100ns) << i;
    // The skipped second is a gap between the frames the coder took.
    const uint64_t gap = file.samples[TCapTypeRootAsfClass::kQueuedFrames].time100ns
                         - file.samples[TCapTypeRootAsfClass::kQueuedFrames - 1].time100ns;
    // Compares the last frame queued during the hold with the first one taken after it. Five frame
    // periods at 15 a second are 3333333 units, a third of a second, well below the skipped time.
    EXPECT_GT(gap, 5u * 10000000u / uint32_t(CapFps));
}

} // namespace
