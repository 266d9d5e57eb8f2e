// A capture's sound: wave-in buffers through the capture audio thread,
// loopback periods through the pump, on the fake devices and the manual
// clock.
#include "capture/CaptureAudioInput.h"

#include "capture/AudioTimeline.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "platform/Platform.h"
#include "platform/acm/WaveFormat.h"
#include "platform/messages/ManualClock.h"
#include "platform/wave/FakeWave.h"
#include "platform/wave/SamplePatterns.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// A capture that keeps what reaches its writer.
struct RecordingCapture : TCapTypeRootClass {
    // One buffer as the writer saw it. The bytes are copied, because the header and its memory
    // belong to the input, which uses them again.
    struct Got {
        uint32_t user = 0;
        uint32_t bytes = 0;
        std::vector<uint8_t> data;
    };
    std::mutex mutex;
    std::vector<Got> got;

    // Wave-in buffers arrive on the capture audio thread while the test reads from its own, so
    // both sides take the mutex.
    void WriteAudioBuffer(plat::WAVEHDR* h) override
    {
        std::lock_guard lock(mutex);
        Got g;
        g.user = uint32_t(h->dwUser);
        g.bytes = h->dwBytesRecorded;
        // The marker sits in the length field but is not a length. Copying by it would run far
        // past the buffer, so such an entry is kept with its data empty.
        if (h->dwBytesRecorded != uint32_t(kNoDataMarker)) {
            EXPECT_LE(h->dwBytesRecorded, h->dwBufferLength);
            g.data.assign(h->lpData, h->lpData + h->dwBytesRecorded);
        }
        got.push_back(std::move(g));
    }
    // Returns a copy made under the lock, so the test can walk through it while more buffers
    // arrive.
    std::vector<Got> Taken()
    {
        std::lock_guard lock(mutex);
        return got;
    }
    // Joins the buffers in order of arrival. Markers add nothing, so the result is only the sound
    // that was really handed over.
    std::vector<uint8_t> Sound()
    {
        std::vector<uint8_t> all;
        for (const Got& g : Taken())
            all.insert(all.end(), g.data.begin(), g.data.end());
        return all;
    }
    // The cast holds only because the tests here put a TCaptureAudioInput into AudioPath. Before
    // that is done there is no object behind the reference.
    TCaptureAudioInput& Input() { return *static_cast<TCaptureAudioInput*>(AudioPath.get()); }
};

class AudioInput : public ::testing::Test {
protected:
    plat::ManualClock clock{20000};
    plat::FakeWave wave;
    // Points to the clock and the wave device above and so must come after them. The capture comes
    // after this, so it is destroyed while the fake platform is still in place.
    plat::ScopedPlatform platform{plat::Platform{.clock = &clock, .wave = &wave}};
    std::unique_ptr<RecordingCapture> capture = std::make_unique<RecordingCapture>();

    // Starts from the default settings and picks wave-in device 0. The cookie is a known number,
    // so that a test can post a buffer with a different one.
    AudioInput()
    {
        ResetSettingsToDefaults();
        VistaOrLater = true;
        AudioRec = true;
        WaveInDeviceId = 0;
        capture->CaptureCookie = 4242;
    }
    ~AudioInput() override
    {
        // Shuts the capture down before the members go, so that no audio thread is left using the
        // fake devices. The settings are globals and go back to their defaults for the next test.
        if (capture)
            capture->Shutdown();
        ResetSettingsToDefaults();
    }
    // Has to be called before the setup, which sizes its buffers from this format. The 18 bytes
    // are the whole wave format structure with its last size field.
    void Format(uint32_t rate, uint16_t channels = 2, uint16_t bits = 16)
    {
        plat::riff::WriteWaveFormat(capture->RecFormat.data(), plat::MakePcmFormat(rate, channels, bits), 18);
    }
    // The order matters: the setup works through the path, the elapsed time is brought up to date
    // before the sound starts, and Recording is set last. Tests that need to step in between
    // repeat these calls themselves.
    void SetUpAndStart()
    {
        capture->AudioPath = std::make_unique<TCaptureAudioInput>();
        capture->SetupAudioCapture();
        capture->UpdateElapsedTime();
        capture->StartAudioCapture();
        capture->Recording = true;
    }
    // Moves the clock in steps of 10 ms, so a length that is no multiple of ten is rounded up.
    // Small steps let timers and buffers fall due in their proper order.
    void Run(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += 10) {
            clock.Advance(10);
            plat::RunUntilIdle();
            // The device has only so many buffers: let the thread keep up.
            if (auto* thread = capture->Input().AudioThread())
                thread->WaitIdle();
        }
    }
    plat::PcmLayout Layout() const
    {
        const auto f = plat::riff::ReadWaveFormat(capture->RecFormat.data(), 18);
        return {f.nSamplesPerSec, f.nChannels, f.wBitsPerSample};
    }
};

// The count is 3000 ms divided by the buffer length, rounded down and kept between 3 and 100. So
// 166 gives 18 and 31 gives 96, 2000 would give 1 and is raised to 3, and a length of 0 gives the
// upper limit.
TEST(AudioInputSizes, BuffersHoldAboutThreeSeconds)
{
    struct Case {
        int32_t ms;
        int count;
    } cases[] = {{166, 18}, {500, 6}, {30, 100}, {31, 96}, {1000, 3}, {2000, 3}, {0, 100}};
    for (const Case& c : cases)
        EXPECT_EQ(TCaptureAudioInput::WaveBufferCount(c.ms), c.count) << c.ms;
}

TEST_F(AudioInput, BufferSizeFollowsTheBlockSetting)
{
    struct Case {
        uint32_t rate;
        int32_t blockType;
        uint32_t bytes;
        int32_t ms;
        int buffers;
    } cases[] = {{44100, 0, 29400, 166, 18}, {44100, 1, 88200, 500, 6}, {22050, 0, 14700, 166, 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        capture = std::make_unique<RecordingCapture>();
        Format(c.rate);
        AudioBufBlockType = c.blockType;
        capture->AudioPath = std::make_unique<TCaptureAudioInput>();
        capture->SetupAudioCapture();
        ASSERT_TRUE(capture->AudioRecording);
        EXPECT_EQ(capture->MsPerAudioBuffer.load(), c.ms);
        EXPECT_EQ(capture->Input().BufferCount(), c.buffers);
        EXPECT_EQ(capture->Input().Header(0).dwBufferLength, c.bytes);
        EXPECT_NE(capture->LevelFeed(), nullptr);
        // The setup alone already opens the device, before any start, and the shutdown has to
        // close it again even though nothing was recorded.
        EXPECT_EQ(wave.OpenWaveIns(), 1);
        capture->Shutdown();
        EXPECT_EQ(wave.OpenWaveIns(), 0);
    }
}

TEST_F(AudioInput, WaveInBuffersArriveStampedInOrderWithoutLoss)
{
    Format(22050);
    SetUpAndStart();
    const plat::HWND audioWindow = capture->Input().AudioWindow();
    EXPECT_EQ(plat::GetWindowClassName(audioWindow), "CapAudioThrdWindow");
    Run(10000); // more than the buffers can hold without being queued again
    const auto got = capture->Taken();
    // A buffer holds a sixth of a second, so 10 s fill about 60 of them. The 18 buffers hold only
    // 3 s, so reaching 59 shows that they go back to the device after use.
    ASSERT_GE(got.size(), 59u);
    for (size_t i = 1; i < got.size(); ++i) {
        EXPECT_EQ(got[i].bytes, 14700u);
        // Stamped when full: one buffer period apart.
        EXPECT_NEAR(double(got[i].user - got[i - 1].user), 14700.0 / 88.2, 1.0);
    }
    // The fake device plays a counting pattern from 0. An unbroken count over the joined buffers
    // means that no sample was lost, doubled or put out of order, the first one included.
    EXPECT_EQ(plat::FindCountingBreak(Layout(), capture->Sound(), 0), plat::kPatternOk);
}

TEST_F(AudioInput, PausedBuffersGoBackUnwritten)
{
    Format(22050);
    SetUpAndStart();
    Run(1000);
    const size_t before = capture->Taken().size();
    capture->Paused = true;
    Run(1000);
    EXPECT_EQ(capture->Taken().size(), before);
    capture->Paused = false;
    // After the pause the run is longer than the 3 s the buffers hold, so it would run dry if
    // paused buffers had not been queued again.
    Run(4000); // the device kept its buffers turning through the pause
    const auto sound = capture->Sound();
    const plat::PcmLayout layout = Layout();
    // The count must break where the pause was, since that sound was thrown away. The position is
    // in frames, and a stereo frame of 16 bits has 4 bytes.
    const size_t brk = plat::FindCountingBreak(layout, sound, 0);
    ASSERT_NE(brk, plat::kPatternOk);
    const uint8_t* at = sound.data() + brk * 4;
    // The pattern is 16 bits wide and may wrap between the two frames, so the difference is cut to
    // 16 bits. One second is 22050 counts, well below 65536, so the jump is unambiguous.
    const uint32_t jump = (plat::CountingValue(layout, at) - plat::CountingValue(layout, at - 4)) & 0xFFFF;
    // Sound is dropped by whole buffers of 166 ms, so the gap can differ from the paused second by
    // about one buffer.
    EXPECT_NEAR(jump / 22050.0, 1.0, 0.2); // about the paused second
    const std::vector<uint8_t> rest(sound.begin() + ptrdiff_t(brk * 4), sound.end());
    // Only one break is allowed: from the jump on, the sound counts without a gap again.
    EXPECT_EQ(plat::FindCountingBreak(layout, rest), plat::kPatternOk);
}

TEST_F(AudioInput, ABufferWithAnotherCookieIsNotTaken)
{
    Format(22050);
    SetUpAndStart();
    std::vector<uint8_t> stray(64, 1);
    plat::WAVEHDR header;
    header.lpData = stray.data();
    header.dwBufferLength = header.dwBytesRecorded = 64;
    // The cookie travels as the message's first parameter, and 4243 is not this capture's 4242.
    // Such a message must be dropped even though its window and its buffer are valid.
    EXPECT_TRUE(plat::PostMessage(capture->Input().AudioWindow(), WM_CAPAUDIO_DATA, 4243, plat::LPARAM(&header)));
    // The header and its bytes live on this test's stack, so the thread must be done with the
    // message before the test returns.
    capture->Input().AudioThread()->WaitIdle();
    // The clock has not moved since the start, so no buffer of the device is full yet and anything
    // taken would be the stray one.
    EXPECT_TRUE(capture->Taken().empty());
}

TEST_F(AudioInput, StopJoinsTheThreadAndClosesTheDevice)
{
    Format(22050);
    SetUpAndStart();
    Run(500);
    // The handle is kept from before the stop, to ask afterwards whether the thread's window is
    // really gone.
    const plat::HWND audioWindow = capture->Input().AudioWindow();
    capture->StopAudioCapture();
    EXPECT_FALSE(capture->Recording);
    EXPECT_FALSE(plat::IsWindow(audioWindow));
    EXPECT_EQ(wave.OpenWaveIns(), 0);
    EXPECT_EQ(capture->Input().BufferCount(), 0);
    const size_t n = capture->Taken().size();
    // Two more seconds pass on the device's clock. A buffer still queued or a thread still running
    // would show up as a new entry.
    clock.Advance(2000);
    plat::RunUntilIdle();
    EXPECT_EQ(capture->Taken().size(), n);
    capture->StopAudioCapture(); // again: nothing left to do
}

TEST_F(AudioInput, DeviceThatDoesNotOpenFallsBackToTheMapper)
{
    plat::FakeWaveInDevice broken;
    broken.opens = false;
    // Device 1 is chosen but does not open, while device 0 works and is the preferred one, so the
    // recording can only come from the fallback.
    wave.SetWaveInDevices({plat::FakeWaveInDevice{}, broken});
    wave.SetPreferredWaveIn(0);
    WaveInDeviceId = 1;
    Format(22050);
    SetUpAndStart();
    EXPECT_TRUE(capture->AudioRecording);

    capture->Shutdown();
    capture = std::make_unique<RecordingCapture>();
    // Now nothing can be opened, neither the chosen device nor the preferred one. The capture is
    // expected to go on without sound and without a level feed, not to fail.
    wave.SetWaveInDevices({broken});
    Format(22050);
    SetUpAndStart();
    EXPECT_FALSE(capture->AudioRecording); // video only
    EXPECT_EQ(capture->LevelFeed(), nullptr);
}

// ---- loopback ----

class LoopbackInput : public AudioInput {
protected:
    // Device -1 means the system playback. The base constructor runs first and picks device 0, so
    // the choice has to be made after it, here.
    LoopbackInput() { WaveInDeviceId = -1; }
};

// The fake mixes 48000 Hz in six channels and the recording wants 44100 Hz stereo, so this takes
// the whole way: 16-bit samples, a downmix and a change of rate.
TEST_F(LoopbackInput, SixChannelMixIsTakenAsSixteenBitsAndConverted)
{
    plat::FakeLoopbackScript script;
    script.rate = 48000;
    script.channels = 6;
    wave.SetLoopback(script);
    Format(44100);
    SetUpAndStart();
    ASSERT_TRUE(capture->AudioRecording);
    const auto mix = plat::riff::ReadWaveFormat(capture->Input().LoopbackFormat(), 18);
    EXPECT_EQ(mix.wFormatTag, plat::kWaveFormatExtensible);
    EXPECT_EQ(mix.nSamplesPerSec, 48000u);
    EXPECT_EQ(mix.nChannels, 6);
    EXPECT_EQ(mix.wBitsPerSample, 16);
    EXPECT_EQ(mix.nBlockAlign, 12);
    ASSERT_NE(capture->Input().LoopbackConverter(), nullptr);
    // A loopback buffer is one and a half times the period's 29400 bytes, that is 44100, which
    // leaves room for a period that brings somewhat more than its share.
    EXPECT_EQ(capture->Input().Header(0).dwBufferLength, 29400u * 3 / 2);
    EXPECT_EQ(plat::GetWindowClassName(capture->Input().RecTimerThread()->Window()), "CAudioRecThrdWindow");

    Run(5000);
    uint64_t bytes = 0;
    // Marker entries carry no length and must be left out of the sum, or it would be meaningless.
    // What remains, at 176400 bytes a second, should last about the 5 s that were run.
    for (const auto& g : capture->Taken())
        if (g.bytes != uint32_t(kNoDataMarker))
            bytes += g.bytes;
    EXPECT_NEAR(double(bytes) / 176400.0, 5.0, 0.25);
}

TEST_F(LoopbackInput, SilenceIsMarkedAndSoundAfterItComesAfterAMarker)
{
    plat::FakeLoopbackScript script;
    script.rate = 44100;
    // The system plays nothing between 1 s and 2 s, so the capture gets sound, then silence, then
    // sound again.
    script.silent = {{1000, 2000}};
    wave.SetLoopback(script);
    Format(44100);
    SetUpAndStart();
    Run(3000);
    const auto got = capture->Taken();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().bytes, uint32_t(kNoDataMarker)); // the very first period
    size_t markers = 0;
    // Starts at the second entry, because the first is the opening marker already checked, and
    // each entry is compared with the one before it.
    for (size_t i = 1; i < got.size(); ++i) {
        if (got[i].bytes == uint32_t(kNoDataMarker)) {
            ++markers;
        } else if (got[i - 1].bytes == uint32_t(kNoDataMarker)) {
            // Stamped for when the waiting sound began.
            EXPECT_LE(int32_t(got[i].user - got[i - 1].user), 0);
        }
    }
    // A silent second holds six periods of 166 ms. One may be shared with sound at an edge, so
    // five are required.
    EXPECT_GE(markers, 5u); // a second of silence, 166 ms periods
    // The sound's own count runs on across the silence, so nothing was lost at either edge of it.
    EXPECT_EQ(plat::FindCountingBreak(Layout(), capture->Sound(), 0), plat::kPatternOk);
}

TEST_F(LoopbackInput, PacketsLargerThanTheBufferAreSplitNotOverrun)
{
    plat::FakeLoopbackScript script;
    script.rate = 44100;
    // A packet of this size needs at least two buffers, so the pump has to remember how much of it
    // is still to be handed on.
    script.packetFrames = 20000; // 80000 bytes; the buffer holds 44100
    script.floatMixFormat = false;
    wave.SetLoopback(script);
    Format(44100);
    capture->AudioPath = std::make_unique<TCaptureAudioInput>();
    capture->SetupAudioCapture();
    ASSERT_TRUE(capture->AudioRecording);
    TCaptureAudioInput& input = capture->Input();
    ASSERT_EQ(input.Header(0).dwBufferLength, 44100u);
    // Started by hand, so that no timer pumps: a whole second waits.
    uint32_t t = plat::timeGetTime();
    // The input's own start is bypassed here, so the elapsed time and the Recording flag are set
    // by hand below, as SetUpAndStart would do it.
    ASSERT_GE(wave.LoopbackStart(input.Loopback(), input.LoopbackFormat(), 18, &t), 0);
    capture->UpdateElapsedTime();
    capture->Recording = true;
    clock.Advance(1000);
    input.PumpLoopbackCapture();
    input.PumpLoopbackCapture(); // the packet left for the next period
    const auto got = capture->Taken();
    for (const auto& g : got) {
        if (g.bytes != uint32_t(kNoDataMarker)) {
            EXPECT_LE(g.bytes, 44100u);
        }
    }
    const auto sound = capture->Sound();
    // The full waiting second at 44100 Hz stereo with 16 bits. The exact size and the unbroken
    // count together show that no part of a split packet was dropped or written twice.
    EXPECT_EQ(sound.size(), 176400u);
    EXPECT_EQ(plat::FindCountingBreak(Layout(), sound, 0), plat::kPatternOk);
}

// A mix with a single channel is not accepted. The setup then leaves the sound off and creates no
// timer thread, and starting afterwards must cope with that.
TEST_F(LoopbackInput, MonoMixRecordsNoSound)
{
    plat::FakeLoopbackScript script;
    script.channels = 1;
    wave.SetLoopback(script);
    Format(44100);
    SetUpAndStart();
    EXPECT_FALSE(capture->AudioRecording);
    EXPECT_EQ(capture->Input().RecTimerThread(), nullptr);
}

TEST_F(LoopbackInput, LateStartMovesTheTimeLine)
{
    plat::FakeLoopbackScript script;
    script.rate = 44100;
    script.startLatencyMs = 40;
    wave.SetLoopback(script);
    Format(44100);
    capture->AudioPath = std::make_unique<TCaptureAudioInput>();
    capture->SetupAudioCapture();
    capture->UpdateElapsedTime();
    // Read after the time was updated and before the sound starts, so the difference below is what
    // the start itself added: the 40 ms the device took to begin.
    const uint32_t before = capture->StartTime;
    capture->StartAudioCapture();
    EXPECT_EQ(capture->StartTime - before, 40u);
}

// On a busy machine the server hands the first sound over late. It still
// runs on from the start, so the recording's sound begins with it: neither
// the first period's marker nor its sound leaves room for silence.
TEST_F(LoopbackInput, SoundHandedOverLateStillBeginsWithTheRecording)
{
    for (const uint32_t lag : {0u, 60u, 130u}) {
        SCOPED_TRACE("handed over " + std::to_string(lag) + " ms late");
        capture = std::make_unique<RecordingCapture>();
        capture->CaptureCookie = 4242;
        plat::FakeLoopbackScript script;
        script.rate = 44100;
        script.deliveryLagMs = lag;
        wave.SetLoopback(script);
        Format(44100);
        SetUpAndStart();
        Run(1000);
        const auto got = capture->Taken();
        ASSERT_GE(got.size(), 2u);
        const int32_t perBuffer = capture->MsPerAudioBuffer;
        // Turns a buffer's stamp into the time its sound began, counted from the start of the
        // recording. Stamps are made for the buffer's end, so one period is taken off: a stamp 166
        // ms after the start gives 0. The result is signed, as a first stamp may lie a little
        // earlier.
        const auto startOf = [&](const RecordingCapture::Got& g) {
            return int32_t(g.user - capture->StartTime) - perBuffer;
        };
        EXPECT_EQ(got[0].bytes, uint32_t(kNoDataMarker));
        EXPECT_LE(startOf(got[0]), 10); // the writers fill nothing for it
        ASSERT_NE(got[1].bytes, uint32_t(kNoDataMarker));
        // Exactly 0 for each lag, so the stamp follows the time the sound was played and not the
        // time it was handed over.
        EXPECT_EQ(startOf(got[1]), 0);
        const auto sound = capture->Sound();
        EXPECT_EQ(plat::FindCountingBreak(Layout(), sound, 0), plat::kPatternOk);
        capture->Shutdown();
    }
}

// A capture that puts its sound on the time line, as the types do, into a
// track kept in memory.
struct TrackCapture : TCapTypeRootClass {
    struct Track : TAudioPositionSink {
        std::vector<uint8_t> bytes;
        // Appends and leaves the position aside, so the track is the bytes in the order the time
        // line wrote them. Any silence it fills in lands among them and would break the counting
        // pattern.
        bool WriteAt(const uint8_t* data, uint32_t n, uint64_t) override
        {
            bytes.insert(bytes.end(), data, data + n);
            return true;
        }
    } track;
    void WriteAudioBuffer(plat::WAVEHDR* h) override { Timeline.WriteAudioBuffer(track, h); }
    TCaptureAudioInput& Input() { return *static_cast<TCaptureAudioInput*>(AudioPath.get()); }
};

// However late the server hands the sound over, and in whatever bursts, the
// track is what was played, sample for sample from the first, without any
// silence, and lasts as long as the recording.
TEST_F(LoopbackInput, LateAndBurstySoundIsTheTrackSampleForSample)
{
    // Stalls hold packets back without losing them, so each row must end in the same unbroken
    // sound. Only a delivery lag may leave the end of the track short.
    struct Case {
        const char* what;
        std::vector<plat::FakeSpan> stalled; // ms from the start: nothing handed over
        uint32_t deliveryLagMs;
        uint32_t heardBeforeMs = 0; // sound from before the start waits at it
    } cases[] = {
        {"first sound 0.1 s late", {{0, 100}}, 0},
        {"first sound 0.3 s late", {{0, 300}}, 0},
        {"first sound 0.8 s late", {{0, 800}}, 0},
        {"bursts after stalls of 0.5 s", {{700, 1200}, {2000, 2500}, {2600, 3100}}, 0},
        {"late from the start and then in bursts", {{1000, 1500}}, 300},
        {"sound from before the start waits with the first", {{0, 300}}, 0, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::FakeLoopbackScript script;
        script.rate = 44100;
        script.stalled = c.stalled;
        script.deliveryLagMs = c.deliveryLagMs;
        script.heardBeforeStartMs = c.heardBeforeMs;
        wave.SetLoopback(script);
        // Not the fixture's capture, so it needs a cookie of its own and its own shutdown at the
        // end of the row.
        auto track = std::make_unique<TrackCapture>();
        track->CaptureCookie = 77;
        plat::riff::WriteWaveFormat(track->RecFormat.data(), plat::MakePcmFormat(44100, 2, 16), 18);
        // The format is given twice, in RecFormat for the input and through SetAudioFormat for the
        // type, and the two have to agree.
        track->SetAudioFormat(plat::MakePcmFormat(44100, 2, 16));
        track->AudioPath = std::make_unique<TCaptureAudioInput>();
        track->SetupAudioCapture();
        ASSERT_TRUE(track->AudioRecording);
        track->UpdateElapsedTime();
        track->StartAudioCapture();
        track->Recording = true;
        for (uint32_t t = 0; t < 4000; t += 10) {
            clock.Advance(10);
            plat::RunUntilIdle();
        }
        track->UpdateElapsedTime(); // the stop's time, as a stop takes it
        track->StopAudioCapture();
        const std::vector<uint8_t>& sound = track->track.bytes;
        const plat::PcmLayout layout{44100, 2, 16};
        // What was heard before the start is left out, in whole packets.
        ASSERT_FALSE(sound.empty());
        // The pattern's number for the first frame kept tells how much earlier sound was skipped.
        // With 700 ms heard before the start that is 30870 frames, and up to 441 fewer, one packet
        // of 10 ms, are allowed. With nothing heard before, it must be 0.
        const uint32_t first = plat::CountingValue(layout, sound.data());
        EXPECT_LE(first, c.heardBeforeMs * 441 / 10);
        EXPECT_GE(first + 441u, c.heardBeforeMs * 441 / 10);
        EXPECT_EQ(plat::FindCountingBreak(layout, sound, first), plat::kPatternOk);
        // Up to the stop, less what a lagging server still held.
        const double seconds = double(sound.size()) / 176400.0;
        // The lag of 300 ms allows a track from 3.68 s on, while rows without lag need 3.98 s. The
        // upper bound is the same for all, since sound beyond the stop would be wrong in any case.
        EXPECT_GE(seconds, 4.0 - c.deliveryLagMs / 1000.0 - 0.02);
        EXPECT_LE(seconds, 4.0 + 0.02);
        EXPECT_EQ(track->SoundDroppedMs(), 0);
        track->Shutdown();
    }
}

// Where the server lost sound, the recording keeps its time with silence of
// the same length, and its stop says how much was lost.
TEST_F(AudioInput, SoundTheServerLostIsToldAtTheStopWithItsLength)
{
    struct Case {
        const char* what;
        int32_t device; // -1: the system playback
        std::vector<plat::FakeSpan> holes;
        int32_t lostMs;
    } cases[] = {
        {"wave-in, nothing lost", 0, {}, 0},
        {"wave-in, 100 ms lost", 0, {{300, 400}}, 100},
        {"loopback, 250 ms lost in two holes", -1, {{300, 400}, {1000, 1150}}, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WaveInDeviceId = c.device;
        // Both kinds of device get the same holes, and WaveInDeviceId decides which of them is
        // recorded.
        wave.SetWaveInDevices({plat::FakeWaveInDevice{.holes = c.holes}});
        plat::FakeLoopbackScript script;
        script.rate = 22050;
        script.holes = c.holes;
        wave.SetLoopback(script);
        capture = std::make_unique<RecordingCapture>();
        capture->CaptureCookie = 4242;
        capture->FileName = "/tmp/x.avi";
        Format(22050);
        SetUpAndStart();
        Run(2000);
        // The loss is read after the shutdown, when the capture has handed over all its sound and
        // the sum is final.
        capture->Shutdown();
        const CaptureStopReason reason = capture->StopReason();
        if (c.lostMs == 0) {
            EXPECT_TRUE(reason.soundLoss.empty());
            continue;
        }
        // Two holes are still told as one entry, with their lengths added: 100 ms and 150 ms make
        // 250.
        ASSERT_EQ(reason.soundLoss.size(), 1u);
        EXPECT_EQ(reason.soundLoss[0].path, "/tmp/x.avi");
        EXPECT_EQ(reason.soundLoss[0].atMs, -1); // the sound stayed
        EXPECT_NEAR(reason.soundLoss[0].droppedMs, c.lostMs, 2);
        // The time it stood for is still there, as silence.
        EXPECT_NEAR(double(capture->Sound().size()) / 88200.0, 2.0, 0.2);
        const std::string text = SoundLossText(reason.soundLoss);
        EXPECT_NE(text.find("/tmp/x.avi"), std::string::npos) << text;
        // The text gives seconds with one decimal, so 100 ms reads 0.1 and 250 ms reads 0.3. The
        // bracket and the space around the number keep a longer number from matching.
        const std::string length = c.lostMs == 100 ? "0.1" : "0.3";
        EXPECT_NE(text.find("(" + length + " "), std::string::npos) << text;
    }
}

// The centre channel is added in full to both sides: 10 and 20 with a centre of 5 give 15 and 25.
// Sums beyond 16 bits are held at the limit, so 30000 plus 10000 gives 32767. With four channels
// the last two are dropped, and three channels or 24 bits are refused.
TEST(Downmix, Layouts)
{
    // Writes the samples as 16-bit little-endian bytes, low byte first. The step through an
    // unsigned type keeps the shift well defined for negative values.
    auto frame = [](std::initializer_list<int16_t> s) {
        std::vector<uint8_t> b;
        for (int16_t v : s)
            b.push_back(uint8_t(uint16_t(v))), b.push_back(uint8_t(uint16_t(v) >> 8));
        return b;
    };
    auto read = [](const std::vector<uint8_t>& b, size_t i) { return int16_t(uint16_t(b[2 * i] | b[2 * i + 1] << 8)); };
    struct Case {
        uint16_t channels, bits;
        std::vector<uint8_t> in;
        bool ok;
        int16_t l, r;
    } cases[] = {
        {2, 16, frame({100, -100}), true, 100, -100},
        {4, 16, frame({1, 2, 3, 4}), true, 1, 2},
        {6, 16, frame({10, 20, 5, 0, 0, 0}), true, 15, 25},
        {8, 16, frame({30000, -30000, 10000, 0, 0, 0, 0, 0}), true, 32767, -20000},
        {6, 16, frame({-30000, 0, -10000, 0, 0, 0}), true, -32768, -10000},
        {3, 16, frame({1, 2, 3}), false, 0, 0},
        {6, 24, std::vector<uint8_t>(18, 0), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        plat::riff::WaveFormatEx f = plat::MakePcmFormat(48000, c.channels, c.bits);
        // The downmix works in place, with the same memory as source and target, so it gets a copy
        // and the table row stays as it is.
        std::vector<uint8_t> data = c.in;
        uint32_t out = 0;
        EXPECT_EQ(TCaptureAudioInput::DownmixToStereo(f, 1, data.data(), data.data(), out), c.ok);
        if (!c.ok)
            continue;
        // One frame goes in and one stereo frame of 16 bits comes out, 4 bytes whatever the number
        // of channels was.
        EXPECT_EQ(out, c.channels == 2 ? 4u : 4u);
        EXPECT_EQ(read(data, 0), c.l);
        EXPECT_EQ(read(data, 1), c.r);
    }
}

} // namespace
