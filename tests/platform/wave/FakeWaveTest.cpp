/*
 * Drives an in-memory wave device through the wave-in and wave-out calls and checks which buffers
 * come back, when, and with what bytes. Most tests install a hand-driven clock and the fake device
 * as the platform, open a stream, queue prepared headers, start it and then advance the clock, so
 * sound moves only when the test says so. Recorded sound is a counting pattern, which makes a
 * lost, repeated or misplaced frame show up as a break at a known index. One test leaves the clock
 * out and runs in real time to cover closing across threads. Expected counts follow from bytes per
 * second, so changing a rate, buffer size or duration means working them out again.
 */
#include "platform/wave/FakeWave.h"
#include "platform/wave/SamplePatterns.h"

#include "platform/messages/ManualClock.h"
#include "platform/messages/Messages.h"
#include "platform/Platform.h"

#include "support/SignalAnalysis.h"
#include "WaveTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <thread>

using namespace plat;
using wavetest::Recorder;

namespace {

// The fixture gives each test a fresh clock, fake device and platform, so device lists and played
// streams do not carry over from one test to the next.
class FakeWaveTest : public testing::Test {
protected:
    // Moves the clock in uneven steps, as ticks of a real program would.
    void AdvanceMs(uint32_t total, uint32_t step = 7)
    {
        // The last step is cut short so that the sum is exact: 5000 ms in steps of 7 is 714 steps
        // and then one of 2. Tests that compare exact byte totals depend on this.
        for (uint32_t done = 0; done < total;) {
            const uint32_t n = std::min(step, total - done);
            m_clock.Advance(n);
            done += n;
        }
    }

    ManualClock m_clock{1000};
    FakeWave m_wave;
    // Declared last because it holds pointers to the two members above: members are destroyed in
    // reverse order, so the platform goes before the clock and the device it points to.
    ScopedPlatform m_platform{{.clock = &m_clock, .wave = &m_wave}};
};

// --- wave-in ------------------------------------------------------------------------

struct RecordCase {
    uint32_t rate;
    uint16_t channels, bits;
};

// GoogleTest finds this overload by its name and uses it to print the parameter, so a failing case
// reads as 48000/1/16 instead of raw bytes.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.rate << "/" << c.channels << "/" << c.bits; }

class FakeWaveInFormats : public FakeWaveTest, public testing::WithParamInterface<RecordCase> {};

// Six buffers a second, as the capture asks: every frame of five seconds
// arrives once, in order, across all buffer boundaries.
TEST_P(FakeWaveInFormats, CountingPatternHasNoLossOrDuplicate)
{
    const RecordCase& c = GetParam();
    const auto format = MakePcmFormat(c.rate, c.channels, c.bits);
    // A sixth of a second, rounded down to whole frames so that no frame is split between buffers.
    // For 8000 Hz stereo 8-bit, 16000 / 6 gives 2666 bytes, or 1333 frames; 22050 Hz stereo 16-bit
    // gives 14700.
    const uint32_t size = format.nAvgBytesPerSec / 6 / format.nBlockAlign * format.nBlockAlign;
    // Eighteen buffers hold only three seconds, so five seconds of sound can arrive only if
    // returned buffers are queued again.
    Recorder rec(m_wave, size, 18);
    ASSERT_EQ(rec.Open(WAVE_MAPPER, format, 42), MMSYSERR_NOERROR);
    ASSERT_EQ(rec.Start(), MMSYSERR_NOERROR);
    AdvanceMs(5000);
    // Taken before the close, because the buffers handed back by closing may be partial or empty
    // and must stay out of the full-size check at the end.
    const size_t full = rec.Count();
    // About 30 buffers are expected. The tolerance of one covers sizes that were rounded down and
    // a last buffer that ends right at the five-second mark.
    EXPECT_NEAR(double(full), 5000.0 / (1000.0 * size / format.nAvgBytesPerSec), 1.0);
    rec.Close(); // the partly filled buffer comes back too
    const auto bytes = rec.Bytes();
    // This total is exact, unlike the buffer count: the full buffers and the partial one together
    // must hold five seconds to the byte.
    EXPECT_EQ(bytes.size(), size_t(c.rate) * 5 * format.nBlockAlign);
    EXPECT_EQ(FindCountingBreak(rec.Layout(), bytes, 0), kPatternOk);
    for (size_t i = 0; i < full; ++i)
        EXPECT_EQ(rec.Deliveries()[i].bytes, size) << i;
}

INSTANTIATE_TEST_SUITE_P(Pcm, FakeWaveInFormats,
                         testing::Values(RecordCase{22050, 2, 16}, RecordCase{44100, 2, 16},
                                         RecordCase{11025, 1, 8}, RecordCase{48000, 1, 16},
                                         RecordCase{8000, 2, 8}));

TEST_F(FakeWaveTest, BuffersComeBackFullInQueueOrderWithTheirStreamAndCookie)
{
    const auto format = MakePcmFormat(22050, 2, 16);
    // Without requeueing each header comes back once, so delivery i can be matched to header i
    // below.
    Recorder rec(m_wave, 14700, 4, Recorder::Requeue::No);
    ASSERT_EQ(rec.Open(0, format, 0xC0FFEE), MMSYSERR_NOERROR);
    ASSERT_EQ(rec.Start(), MMSYSERR_NOERROR);
    // Each buffer lasts 14700 / 88200 s, so the four are full after about 667 ms and the remaining
    // third of a second must bring no further callback.
    AdvanceMs(1000); // room for four buffers of 166 ms, then nothing is queued
    const auto d = rec.Deliveries();
    ASSERT_EQ(d.size(), 4u);
    for (size_t i = 0; i < d.size(); ++i) {
        EXPECT_EQ(d[i].handle, rec.Handle());
        EXPECT_EQ(d[i].msg, WIM_DATA);
        EXPECT_EQ(d[i].instance, 0xC0FFEEu);
        EXPECT_EQ(d[i].header, &rec.Header(i));
        EXPECT_EQ(d[i].bytes, 14700u);
        // A returned header is marked done and is out of the queue, but stays prepared, so it can
        // be queued again without another prepare call.
        EXPECT_EQ(d[i].header->dwFlags & (WHDR_DONE | WHDR_INQUEUE | WHDR_PREPARED), WHDR_DONE | WHDR_PREPARED);
    }
    EXPECT_EQ(FindCountingBreak(rec.Layout(), rec.Bytes(), 0), kPatternOk);
}

// Sound that comes while no buffer is queued waits for the next buffers:
// late is not lost. Beyond what is kept, or where the server leaves a hole,
// silence of the lost length stands in, and the device counts it.
TEST_F(FakeWaveTest, SoundWithNoBufferQueuedWaitsForTheNextBuffers)
{
    struct Case {
        const char* what;
        FakeWaveInDevice device;
        uint32_t unqueuedMs;   // how long no buffer is queued
        uint32_t lostFrames;   // replaced by silence
    } cases[] = {
        {"a second without buffers", {}, 1000, 0},
        {"a hole the server left", {.holes = {{300, 400}}}, 200, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_wave.SetWaveInDevices({c.device});
        const auto format = MakePcmFormat(8000, 1, 16);
        Recorder rec(m_wave, 1600, 4, Recorder::Requeue::No); // 100 ms each
        ASSERT_EQ(rec.Open(0, format, 0), MMSYSERR_NOERROR);
        ASSERT_EQ(rec.Start(), MMSYSERR_NOERROR);
        AdvanceMs(400 + c.unqueuedMs); // four buffers, then none queued
        ASSERT_EQ(rec.Count(), 4u);
        // Then one buffer at a time is queued again, each once it is back.
        for (size_t i = 4; i < 20; ++i) {
            // The four headers are used in rotation, and i % 4 is always the one that has been
            // back the longest. The sixteen further buffers hold 1600 ms, more than the 1000 ms
            // backlog of the first case, so the check runs on into newly recorded sound.
            ASSERT_EQ(m_wave.waveInAddBuffer(rec.Handle(), &rec.Header(i % 4)), MMSYSERR_NOERROR);
            // Waits for one delivery, but gives up after 100 steps, or 700 ms of clock time, so a
            // buffer that never returns fails the test instead of hanging it.
            for (int step = 0; step < 100 && rec.Count() <= i; ++step)
                AdvanceMs(7);
            ASSERT_EQ(rec.Count(), i + 1);
        }
        // Starts at a value neither case expects, so a call that reports success without writing
        // the result is noticed.
        uint64_t lost = 1;
        ASSERT_EQ(m_wave.waveInGetLost(rec.Handle(), &lost), MMSYSERR_NOERROR);
        // The counter is in bytes, and a 16-bit mono frame has two: 800 lost frames count as 1600.
        EXPECT_EQ(lost, uint64_t(c.lostFrames) * 2);
        rec.Close();
        std::vector<uint8_t> bytes = rec.Bytes();
        ASSERT_GE(bytes.size(), 20u * 1600);
        bytes.resize(20u * 1600);
        // Frame for frame from the first; a hole is silence in its place.
        size_t silent = 0;
        for (size_t f = 0; f < bytes.size() / 2; ++f) {
            // With lostFrames at 0 this range is empty, so the first case compares every frame
            // with the pattern. Frames after a hole must still match their own index, which proves
            // the silence has exactly the length of what was lost.
            const bool hole = f >= 2400 && f < 2400 + c.lostFrames;
            // Samples are stored low byte first.
            const int16_t v = int16_t(bytes[2 * f] | bytes[2 * f + 1] << 8);
            if (hole) {
                silent += v == 0;
                continue;
            }
            // Both sides are compared as unsigned 16-bit values; otherwise a sample with its top
            // bit set would be negative on one side only.
            ASSERT_EQ(uint16_t(v), CountingSample16(f, 0) & 0xFFFF) << "frame " << f;
        }
        EXPECT_EQ(silent, c.lostFrames);
    }
}

TEST_F(FakeWaveTest, TwoDevicesDeliverOnlyToTheirOwnCallbackAndCookie)
{
    m_wave.SetWaveInDevices({FakeWaveInDevice{.name = "One"}, FakeWaveInDevice{.name = "Two"}});
    const auto format = MakePcmFormat(22050, 1, 16);
    Recorder a(m_wave, 4410, 6), b(m_wave, 8820, 6); // 100 and 200 ms
    ASSERT_EQ(a.Open(0, format, 111), MMSYSERR_NOERROR);
    ASSERT_EQ(a.Start(), MMSYSERR_NOERROR);
    // The second device starts half a second after the first, so a clock or position shared
    // between the streams would show in the counts or in the second pattern, which is checked from
    // 0 like the first.
    AdvanceMs(500);
    ASSERT_EQ(b.Open(1, format, 222), MMSYSERR_NOERROR);
    ASSERT_EQ(b.Start(), MMSYSERR_NOERROR);
    AdvanceMs(1000);
    ASSERT_NE(a.Handle(), b.Handle());
    for (const auto& d : a.Deliveries()) {
        EXPECT_EQ(d.handle, a.Handle());
        EXPECT_EQ(d.instance, 111u);
        EXPECT_EQ(d.bytes, 4410u);
    }
    for (const auto& d : b.Deliveries()) {
        EXPECT_EQ(d.handle, b.Handle());
        EXPECT_EQ(d.instance, 222u);
        EXPECT_EQ(d.bytes, 8820u);
    }
    EXPECT_EQ(a.Count(), 15u); // 1.5 s of 100 ms buffers
    EXPECT_EQ(b.Count(), 5u);  // 1 s of 200 ms buffers
    EXPECT_EQ(FindCountingBreak(a.Layout(), a.Bytes(), 0), kPatternOk);
    EXPECT_EQ(FindCountingBreak(b.Layout(), b.Bytes(), 0), kPatternOk);
}

TEST_F(FakeWaveTest, WindowCallbacksArePostedToThatWindow)
{
    std::vector<std::pair<WPARAM, WAVEHDR*>> got;
    // For window callbacks the message carries the stream handle in wParam and the returned header
    // in lParam.
    const HWND window = CreateWindowHandle("WaveTestWindow", [&](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == MM_WIM_DATA)
            got.emplace_back(w, reinterpret_cast<WAVEHDR*>(l));
        return 0;
    });
    HWAVEIN h = 0;
    ASSERT_EQ(m_wave.waveInOpen(&h, 0, MakePcmFormat(8000, 1, 8), {.window = window}, 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    std::vector<uint8_t> block(800);
    WAVEHDR hdr;
    hdr.lpData = block.data();
    hdr.dwBufferLength = 800;
    ASSERT_EQ(m_wave.waveInPrepareHeader(h, &hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(m_wave.waveInAddBuffer(h, &hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(m_wave.waveInStart(h), MMSYSERR_NOERROR);
    // The block holds 800 bytes, 100 ms at 8000 bytes per second, so it is full by now and its
    // message is waiting in the queue.
    m_clock.Advance(150);
    EXPECT_TRUE(got.empty()); // posted, not called
    // Dispatches the posted messages; the window procedure sees the buffer only here.
    RunUntilIdle();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, WPARAM(h));
    EXPECT_EQ(got[0].second, &hdr);
    // The stream is closed before its window is destroyed, so it never has a target window that no
    // longer exists.
    EXPECT_EQ(m_wave.waveInClose(h), MMSYSERR_NOERROR);
    DestroyWindowHandle(window);
}

TEST_F(FakeWaveTest, CloseReturnsQueuedBuffersAndNoCallbackFollows)
{
    const auto format = MakePcmFormat(22050, 2, 16);
    Recorder rec(m_wave, 14700, 18, Recorder::Requeue::No);
    ASSERT_EQ(rec.Open(0, format, 1), MMSYSERR_NOERROR);
    ASSERT_EQ(rec.Start(), MMSYSERR_NOERROR);
    // 400 ms is 35280 bytes: two buffers of 14700 and 5880 bytes in the third.
    AdvanceMs(400); // two full, one partly filled, fifteen empty
    ASSERT_EQ(rec.Count(), 2u);
    // Closes through the device itself. The buffers come back during this call, which is why the
    // deliveries are read right after it without moving the clock.
    EXPECT_EQ(m_wave.waveInClose(rec.Handle()), MMSYSERR_NOERROR);
    const auto d = rec.Deliveries();
    ASSERT_EQ(d.size(), 18u);
    EXPECT_GT(d[2].bytes, 0u);
    EXPECT_LT(d[2].bytes, 14700u);
    for (size_t i = 3; i < d.size(); ++i)
        EXPECT_EQ(d[i].bytes, 0u);
    // No header may still be marked as queued, or its owner could not tell that the memory is free
    // to reuse.
    for (size_t i = 0; i < 18; ++i)
        EXPECT_FALSE(rec.Header(i).dwFlags & WHDR_INQUEUE);
    // Two more seconds would fill twelve buffers if the stream were still running.
    AdvanceMs(2000);
    EXPECT_EQ(rec.Count(), 18u);
    EXPECT_EQ(m_wave.OpenWaveIns(), 0);
    EXPECT_EQ(m_wave.waveInStart(rec.Handle()), MMSYSERR_INVALHANDLE);
}

TEST_F(FakeWaveTest, CloseFromInsideTheCallbackEndsDelivery)
{
    // Buffers of two frames: each millisecond fills eight of them at once.
    Recorder rec(m_wave, 4, 64);
    ASSERT_EQ(rec.Open(0, MakePcmFormat(16000, 1, 16), 1), MMSYSERR_NOERROR);
    ASSERT_EQ(rec.Start(), MMSYSERR_NOERROR);
    AdvanceMs(3);
    // The device must be well under way first, so that the close below happens in the middle of a
    // batch and not on the first delivery.
    ASSERT_GE(rec.Count(), 16u);
    // Set only now, so the recorder lets the earlier callbacks pass and closes the device from
    // within the next one.
    rec.closeInCallback = true;
    m_clock.Advance(1); // the first of the next eight closes the device
    EXPECT_EQ(m_wave.OpenWaveIns(), 0);
    EXPECT_EQ(rec.Count(), rec.CountAtClose()); // none of the other seven came after
    AdvanceMs(100);
    EXPECT_EQ(rec.Count(), rec.CountAtClose());
}

// With the steady clock the fake runs its own timer thread: a close from
// another thread waits for a callback in progress, and none starts later.
TEST(FakeWaveThreads, NoCallbackAfterCloseReturnsOnTheRealClock)
{
    FakeWave wave;
    // No clock is given here, unlike in the fixture, so time passes by itself and the test has to
    // sleep and poll.
    ScopedPlatform platform({.wave = &wave});
    Recorder rec(wave, 160, 4); // 10 ms buffers at 8000 Hz 16-bit mono
    ASSERT_EQ(rec.Open(0, MakePcmFormat(8000, 1, 16), 7), MMSYSERR_NOERROR);
    ASSERT_EQ(rec.Start(), MMSYSERR_NOERROR);
    // Five buffers need about 50 ms; polling for up to a second leaves room for a slow machine and
    // still ends if nothing arrives.
    for (int i = 0; i < 200 && rec.Count() < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(rec.Count(), 5u);
    rec.Close();
    const size_t atClose = rec.CountAtClose();
    // Six buffer lengths, long enough for a late callback to show up in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(rec.Count(), atClose);
    for (const auto& d : rec.Deliveries())
        EXPECT_EQ(d.instance, 7u);
}

TEST_F(FakeWaveTest, StopReturnsThePartialBufferAndStartGoesOn)
{
    const auto format = MakePcmFormat(8000, 1, 16);
    Recorder rec(m_wave, 1600, 4); // 100 ms each
    ASSERT_EQ(rec.Open(0, format, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(rec.Start(), MMSYSERR_NOERROR);
    AdvanceMs(150);
    ASSERT_EQ(rec.Count(), 1u);
    // Stopping hands back only the buffer being filled, here with the 50 ms (800 bytes) recorded
    // since the first one. The others stay queued, so recording can go on without queueing them
    // again.
    ASSERT_EQ(m_wave.waveInStop(rec.Handle()), MMSYSERR_NOERROR);
    ASSERT_EQ(rec.Count(), 2u);
    EXPECT_EQ(rec.Deliveries()[1].bytes, 800u);
    AdvanceMs(500); // stopped: nothing
    EXPECT_EQ(rec.Count(), 2u);
    ASSERT_EQ(m_wave.waveInStart(rec.Handle()), MMSYSERR_NOERROR);
    // Recording resumes in a fresh buffer, so 200 ms fills exactly two more.
    AdvanceMs(200);
    EXPECT_EQ(rec.Count(), 4u);
    // The pattern has no break across the stop: the 500 ms spent stopped are not recorded and not
    // counted as frames.
    EXPECT_EQ(FindCountingBreak(rec.Layout(), rec.Bytes(), 0), kPatternOk);
}

TEST_F(FakeWaveTest, ResetReturnsEveryBufferAndUnprepareWaitsForIt)
{
    Recorder rec(m_wave, 1600, 3, Recorder::Requeue::No);
    ASSERT_EQ(rec.Open(0, MakePcmFormat(8000, 1, 16), 0), MMSYSERR_NOERROR);
    // Opening the recorder has already prepared and queued its buffers, so even before the start
    // this header belongs to the device and can be neither unprepared nor queued a second time.
    EXPECT_EQ(m_wave.waveInUnprepareHeader(rec.Handle(), &rec.Header(0)), WAVERR_STILLPLAYING);
    EXPECT_EQ(m_wave.waveInAddBuffer(rec.Handle(), &rec.Header(0)), WAVERR_STILLPLAYING);
    ASSERT_EQ(rec.Start(), MMSYSERR_NOERROR);
    AdvanceMs(50);
    // Unlike a stop, a reset returns the whole queue: the first buffer with its 50 ms, the rest
    // empty.
    ASSERT_EQ(m_wave.waveInReset(rec.Handle()), MMSYSERR_NOERROR);
    const auto d = rec.Deliveries();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].bytes, 800u);
    EXPECT_EQ(d[1].bytes, 0u);
    EXPECT_EQ(m_wave.waveInUnprepareHeader(rec.Handle(), &rec.Header(0)), MMSYSERR_NOERROR);
    // Once unprepared, a header must be prepared again before the device takes it.
    EXPECT_EQ(m_wave.waveInAddBuffer(rec.Handle(), &rec.Header(0)), WAVERR_UNPREPARED);
}

TEST_F(FakeWaveTest, OpenChecksDeviceFormatAndFlags)
{
    m_wave.SetWaveInDevices({FakeWaveInDevice{.name = "Busy", .opens = false}, FakeWaveInDevice{.name = "Free"}});
    m_wave.SetPreferredWaveIn(1);
    const auto good = MakePcmFormat(22050, 2, 16);
    auto noRate = good;
    noRate.nAvgBytesPerSec = 0;
    auto mp3 = good;
    mp3.wFormatTag = kWaveFormatMpegLayer3;
    WaveNotify fn{.function = [](uint32_t, UINT, uintptr_t, WAVEHDR*) {}};
    // A value other than zero, so the check after the first failed open proves that the handle is
    // cleared and not merely left alone.
    HWAVEIN h = 99;
    EXPECT_EQ(m_wave.waveInOpen(&h, 0, good, fn, 0, CALLBACK_FUNCTION), MMSYSERR_ALLOCATED);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(m_wave.waveInOpen(&h, 2, good, fn, 0, CALLBACK_FUNCTION), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(m_wave.waveInOpen(&h, 1, noRate, fn, 0, CALLBACK_FUNCTION), WAVERR_BADFORMAT);
    EXPECT_EQ(m_wave.waveInOpen(&h, 1, mp3, fn, 0, CALLBACK_FUNCTION), WAVERR_BADFORMAT);
    // The callback flag and the notify target must agree: a function or window callback with an
    // empty target is refused.
    EXPECT_EQ(m_wave.waveInOpen(&h, 1, good, {}, 0, CALLBACK_FUNCTION), MMSYSERR_INVALPARAM);
    EXPECT_EQ(m_wave.waveInOpen(&h, 1, good, {}, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
    EXPECT_EQ(m_wave.waveInOpen(&h, 1, good, fn, 0, 0x80), MMSYSERR_INVALFLAG);
    // A format query only asks whether the open would work, so it needs no handle pointer and
    // leaves no stream open.
    EXPECT_EQ(m_wave.waveInOpen(nullptr, 1, good, fn, 0, CALLBACK_FUNCTION | WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    EXPECT_EQ(m_wave.OpenWaveIns(), 0);
    // The mapper records from the preferred device.
    ASSERT_EQ(m_wave.waveInOpen(&h, WAVE_MAPPER, good, fn, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    EXPECT_EQ(m_wave.OpenWaveIns(), 1);
    EXPECT_EQ(m_wave.waveInClose(h), MMSYSERR_NOERROR);
    EXPECT_EQ(m_wave.waveInClose(h), MMSYSERR_INVALHANDLE);

    WAVEINCAPS caps;
    ASSERT_EQ(m_wave.waveInGetDevCaps(1, caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.szPname, "Free");
    EXPECT_EQ(m_wave.waveInGetDevCaps(2, caps), MMSYSERR_BADDEVICEID);
    UINT preferred = 0;
    ASSERT_EQ(m_wave.waveInGetPreferredDevice(preferred), MMSYSERR_NOERROR);
    EXPECT_EQ(preferred, 1u);
}

TEST_F(FakeWaveTest, LostSoundAndALateStartShowInTheCounter)
{
    // Sound listed as lost disappears without silence in its place, so later frames move up in the
    // recording while their counting values keep the gap.
    m_wave.SetWaveInDevices({FakeWaveInDevice{.startDelayMs = 200, .lost = {{500, 600}}}});
    Recorder rec(m_wave, 800, 30); // 50 ms of 8000 Hz mono 16-bit
    ASSERT_EQ(rec.Open(0, MakePcmFormat(8000, 1, 16), 0), MMSYSERR_NOERROR);
    ASSERT_EQ(rec.Start(), MMSYSERR_NOERROR);
    AdvanceMs(200);
    EXPECT_EQ(rec.Count(), 0u); // nothing before the device comes alive
    AdvanceMs(1000);
    rec.Close();
    const auto bytes = rec.Bytes();
    // Frames 0..2399 arrive (300 ms after the delay), 800 are lost.
    const size_t at = FindCountingBreak(rec.Layout(), bytes, 0);
    EXPECT_EQ(at, 2400u);
    // 1200 ms less the 200 ms delay is 8000 frames, and the lost 100 ms takes away 800.
    EXPECT_EQ(bytes.size() / 2, 8000u - 800u);
    // The frame after the gap carries 2400 + 800. The offset is doubled because a frame is two
    // bytes.
    EXPECT_EQ(CountingValue(rec.Layout(), bytes.data() + at * 2), 3200u);
}

TEST_F(FakeWaveTest, ToneDeviceRecordsItsFrequency)
{
    m_wave.SetWaveInDevices({FakeWaveInDevice{.signal = FakeSignal::Tone, .toneHz = 440, .toneAmplitude = 0.25}});
    // 17640 bytes, or 100 ms of 16-bit stereo. The twelve buffers cover the full second with room
    // to spare.
    Recorder rec(m_wave, 44100 * 4 / 10, 12);
    ASSERT_EQ(rec.Open(0, MakePcmFormat(44100, 2, 16), 0), MMSYSERR_NOERROR);
    ASSERT_EQ(rec.Start(), MMSYSERR_NOERROR);
    AdvanceMs(1000);
    const auto left = testsupport::Channel16(rec.Bytes(), 2, 0);
    ASSERT_GT(left.size(), 40000u);
    EXPECT_NEAR(testsupport::ZeroCrossingHz(left, 44100), 440.0, 0.5);
    // A quarter of the 16-bit full scale: 0.25 * 32768 = 8192.
    EXPECT_NEAR(testsupport::PeakLevel(left), 8192, 20);
}

// --- wave-out and the in-memory sink -----------------------------------------------------

TEST_F(FakeWaveTest, WaveOutPlaysIntoTheSinkAtTheClocksPace)
{
    const auto format = MakePcmFormat(8000, 1, 16);
    const PcmLayout layout{8000, 1, 16};
    std::vector<std::pair<WAVEHDR*, uint32_t>> done;
    WaveNotify notify{.function = [&](uint32_t, UINT msg, uintptr_t, WAVEHDR* h) {
        EXPECT_EQ(msg, WOM_DONE);
        // The time is noted inside the callback, so the test can check when a block ended and not
        // just that it did.
        done.emplace_back(h, timeGetTime());
    }};
    HWAVEOUT h = 0;
    ASSERT_EQ(m_wave.waveOutOpen(&h, WAVE_MAPPER, format, notify, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    std::vector<std::vector<uint8_t>> blocks(3, std::vector<uint8_t>(1600)); // 100 ms each
    WAVEHDR hdr[3];
    for (int i = 0; i < 3; ++i) {
        // Block i continues the count at frame i * 800, so the three played in order form one
        // unbroken pattern.
        WriteCountingFrames(layout, uint64_t(i) * 800, 800, blocks[size_t(i)].data());
        hdr[i].lpData = blocks[size_t(i)].data();
        hdr[i].dwBufferLength = 1600;
        ASSERT_EQ(m_wave.waveOutPrepareHeader(h, &hdr[i]), MMSYSERR_NOERROR);
        ASSERT_EQ(m_wave.waveOutWrite(h, &hdr[i]), MMSYSERR_NOERROR);
    }
    // Playback needs no start call and begins with the first write. The clock has not moved since,
    // so this is the moment the first block began.
    const uint32_t t0 = timeGetTime();
    AdvanceMs(150);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, &hdr[0]);
    // The steps of 7 ms land on 98 and 105, so a tolerance of 1 ms requires the callback to see
    // the time at which the block ended, not the end of the step.
    EXPECT_NEAR(double(done[0].second - t0), 100.0, 1.0);
    ASSERT_EQ(m_wave.waveOutPause(h), MMSYSERR_NOERROR);
    // The pause comes 50 ms into the second block, and no block may finish while it lasts.
    AdvanceMs(500);
    EXPECT_EQ(done.size(), 1u);
    ASSERT_EQ(m_wave.waveOutRestart(h), MMSYSERR_NOERROR);
    // The second block has 50 ms left and the third takes 100, so both are done after 150 ms. The
    // idle 50 ms at the end add nothing to the sink, which holds exactly 3 * 1600 bytes.
    AdvanceMs(200);
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[2].first, &hdr[2]);
    const auto played = m_wave.PlayedStreams();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].bytes.size(), 4800u);
    EXPECT_EQ(FindCountingBreak(layout, played[0].bytes, 0), kPatternOk);

    // Reset hands back what is queued, unplayed.
    ASSERT_EQ(m_wave.waveOutWrite(h, &hdr[0]), MMSYSERR_NOERROR);
    ASSERT_EQ(m_wave.waveOutWrite(h, &hdr[1]), MMSYSERR_NOERROR);
    AdvanceMs(30);
    ASSERT_EQ(m_wave.waveOutReset(h), MMSYSERR_NOERROR);
    EXPECT_EQ(done.size(), 5u);
    // The sink keeps the 30 ms that did play, 240 frames or 480 bytes, though both headers came
    // back.
    EXPECT_EQ(m_wave.PlayedStreams()[0].bytes.size(), 4800u + 480u);
    ASSERT_EQ(m_wave.waveOutClose(h), MMSYSERR_NOERROR);
    EXPECT_TRUE(m_wave.PlayedStreams()[0].closed);
}

// Recorded buffers played straight back: the sink holds the pattern whole.
TEST_F(FakeWaveTest, RecordedSoundPlaysBackUnbroken)
{
    const auto format = MakePcmFormat(22050, 2, 16);
    HWAVEOUT out = 0;
    std::deque<std::vector<uint8_t>> copies; // stable addresses while queued
    // Each header is allocated on its own, because the output stream holds its address and a
    // growing vector would move headers stored by value.
    std::vector<std::unique_ptr<WAVEHDR>> outHeaders;
    // Opened before the input, since the recording callback writes to it. It asks for no callback
    // of its own, so the played headers are simply kept until the test ends.
    ASSERT_EQ(m_wave.waveOutOpen(&out, 0, format, {}, 0, CALLBACK_NULL), MMSYSERR_NOERROR);

    HWAVEIN in = 0;
    std::vector<std::vector<uint8_t>> blocks(6, std::vector<uint8_t>(14700));
    std::vector<WAVEHDR> headers(6);
    WaveNotify notify{.function = [&](uint32_t h, UINT, uintptr_t, WAVEHDR* hdr) {
        if (hdr->dwBytesRecorded == 0)
            return; // handed back empty by the reset: nothing to play
        // The sound is copied because the recording buffer is queued again at once and overwritten
        // while the copy may still be waiting to play.
        copies.emplace_back(hdr->lpData, hdr->lpData + hdr->dwBytesRecorded);
        auto o = std::make_unique<WAVEHDR>();
        o->lpData = copies.back().data();
        o->dwBufferLength = uint32_t(copies.back().size());
        EXPECT_EQ(m_wave.waveOutPrepareHeader(out, o.get()), MMSYSERR_NOERROR);
        EXPECT_EQ(m_wave.waveOutWrite(out, o.get()), MMSYSERR_NOERROR);
        outHeaders.push_back(std::move(o));
        (void)m_wave.waveInAddBuffer(h, hdr); // refused once the device resets: then it is not requeued
    }};
    ASSERT_EQ(m_wave.waveInOpen(&in, 0, format, notify, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    for (size_t i = 0; i < 6; ++i) {
        headers[i].lpData = blocks[i].data();
        headers[i].dwBufferLength = 14700;
        ASSERT_EQ(m_wave.waveInPrepareHeader(in, &headers[i]), MMSYSERR_NOERROR);
        ASSERT_EQ(m_wave.waveInAddBuffer(in, &headers[i]), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(m_wave.waveInStart(in), MMSYSERR_NOERROR);
    // Three seconds is 264600 bytes, exactly 18 buffers of 14700, so no partly filled buffer is
    // left for the reset to return.
    AdvanceMs(3000);
    m_wave.waveInReset(in);
    m_wave.waveInClose(in);
    // The last block is written only when its recording ends, so playback needs about 167 ms more
    // before the sink is complete.
    AdvanceMs(500);
    const auto played = m_wave.PlayedStreams();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].bytes.size(), 18u * 14700);
    EXPECT_EQ(FindCountingBreak(PcmLayout{22050, 2, 16}, played[0].bytes, 0), kPatternOk);
    m_wave.waveOutClose(out);
}

} // namespace
