/*
 * Drives scripted loopback capture over a clock that moves only when a test advances it, so every
 * frame count is exact. A fixture test sets a script, creates, opens and starts a handle, moves
 * the clock, then asks what is available and takes it packet by packet, releasing each before the
 * next. The bytes taken pile up in the fixture, and a counting pattern in them shows a lost,
 * repeated or reordered frame. The last two tests leave clock and handles out and push frames
 * straight into the ring buffer.
 */
#include "platform/wave/FakeWave.h"
#include "platform/wave/LoopbackBuffer.h"
#include "platform/wave/SamplePatterns.h"

#include "platform/messages/ManualClock.h"
#include "platform/Platform.h"
#include "platform/riff/RiffBytes.h"

#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace plat;

namespace {

std::vector<uint8_t> Pcm16(uint32_t rate, uint16_t channels)
{
    return FormatBytes(MakePcmFormat(rate, channels, 16));
}

class LoopbackTest : public testing::Test {
protected:
    // Takes a handle from nothing to started, in the order the calls need. A failing ASSERT here
    // leaves only this helper, not the test that called it, so the test's own checks then fail as
    // well.
    void Begin(const FakeLoopbackScript& script, uint32_t rate, uint16_t channels)
    {
        m_wave.SetLoopback(script);
        ASSERT_EQ(m_wave.LoopbackCreate(&m_handle), kLoopbackOk);
        ASSERT_EQ(m_wave.LoopbackOpen(m_handle, -1), kLoopbackOk);
        // Drain sizes its copies by this layout, so it has to describe the format given to
        // LoopbackStart.
        m_layout = PcmLayout{rate, channels, 16};
        const auto format = Pcm16(rate, channels);
        ASSERT_EQ(m_wave.LoopbackStart(m_handle, format.data(), uint32_t(format.size()), nullptr), kLoopbackOk);
    }

    // One pump round as the capture makes it: take what is available.
    struct Round {
        uint32_t available = 0;
        size_t packets = 0;
        uint32_t largest = 0;
        uint32_t flags = 0;
    };
    // Asks for the count once and reads exactly that many frames, appending them to m_bytes. The
    // clock stands still meanwhile, so nothing new accrues between the count and the last packet.
    // 7968 frames in packets of at most 480 take at least 17 passes.
    Round Drain()
    {
        Round r;
        EXPECT_EQ(m_wave.LoopbackGetAvailable(m_handle, &r.available), kLoopbackOk);
        uint32_t taken = 0;
        while (taken < r.available) {
            uint8_t* data = nullptr;
            uint32_t frames = 0, flags = 0;
            // An empty packet would not advance the taken count and the loop would never end; the
            // comparison after the loop reports the shortfall.
            if (m_wave.LoopbackGetBuffer(m_handle, &data, &frames, &flags) < 0 || frames == 0)
                break;
            // The copy comes before the release, since the packet is the caller's only while it is
            // held. With six 16-bit channels a 480-frame packet is 5760 bytes.
            m_bytes.insert(m_bytes.end(), data, data + size_t(frames) * m_layout.BlockAlign());
            EXPECT_EQ(m_wave.LoopbackReleaseBuffer(m_handle, frames), kLoopbackOk);
            taken += frames;
            ++r.packets;
            r.largest = std::max(r.largest, frames);
            r.flags |= flags;
        }
        EXPECT_EQ(taken, r.available);
        return r;
    }

    // Clock and wave come before the platform that holds their addresses, so they are destroyed
    // after it. The start value of 5000 is the base of the times expected below.
    ManualClock m_clock{5000};
    FakeWave m_wave;
    ScopedPlatform m_platform{{.clock = &m_clock, .wave = &m_wave}};
    LoopbackHandle m_handle = 0;
    PcmLayout m_layout;
    // Grows over all rounds of a test, so the pattern check also covers the seams between rounds.
    std::vector<uint8_t> m_bytes;
};

TEST_F(LoopbackTest, ReportsTheMixFormatAsAnExtensibleFloatBlock)
{
    m_wave.SetLoopback({.rate = 48000, .channels = 6});
    ASSERT_EQ(m_wave.LoopbackCreate(&m_handle), kLoopbackOk);
    uint8_t block[129];
    EXPECT_EQ(m_wave.LoopbackGetFormat(m_handle, block, sizeof block), kLoopbackNotOpen);
    ASSERT_EQ(m_wave.LoopbackOpen(m_handle, -1), kLoopbackOk);
    // The filler makes the later check of the last byte mean something: a zero there must have
    // been written by the call.
    std::memset(block, 0xEE, sizeof block);
    ASSERT_EQ(m_wave.LoopbackGetFormat(m_handle, block, sizeof block), kLoopbackOk);
    const auto f = riff::ReadWaveFormat(block, 18);
    EXPECT_EQ(f.wFormatTag, kWaveFormatExtensible);
    EXPECT_EQ(f.nChannels, 6);
    EXPECT_EQ(f.nSamplesPerSec, 48000u);
    EXPECT_EQ(f.wBitsPerSample, 32);
    // Six channels of 4-byte floats make 24 bytes a frame.
    EXPECT_EQ(f.nBlockAlign, 24);
    EXPECT_EQ(f.nAvgBytesPerSec, 48000u * 24);
    EXPECT_EQ(f.cbSize, 22);
    // Six low bits set, one for each channel.
    EXPECT_EQ(riff::GetU32(block + kExtChannelMask), 0x3Fu);
    EXPECT_EQ(std::memcmp(block + kExtSubFormat, kSubtypeIeeeFloat.data(), 16), 0);
    EXPECT_EQ(block[128], 0); // the rest of the block is cleared
    // The extensible format needs 18 + 22 = 40 bytes, so 30 cannot hold it.
    EXPECT_EQ(m_wave.LoopbackGetFormat(m_handle, block, 30), kLoopbackInvalidArg);
}

// 48 kHz six channels, pumped every 166 ms: every frame comes once, in
// packets of at most 10 ms, and a period fits what accrued in it.
TEST_F(LoopbackTest, CountingPatternSurvivesThePacketsAndRounds)
{
    Begin({.rate = 48000, .channels = 6}, 48000, 6);
    for (int i = 0; i < 30; ++i) {
        m_clock.Advance(166);
        const Round r = Drain();
        // One round is 7968 frames, and the tolerance of 48 is one millisecond.
        EXPECT_NEAR(double(r.available), 166 * 48.0, 48.0);
        EXPECT_LE(r.largest, 480u);
        EXPECT_EQ(r.flags & kLoopbackDiscontinuity, 0u);
    }
    // The total is exact, 239040 frames: what a round may be short by has to turn up in a later
    // one.
    EXPECT_EQ(m_bytes.size() / m_layout.BlockAlign(), 30u * 166 * 48);
    EXPECT_EQ(FindCountingBreak(m_layout, m_bytes, 0), kPatternOk);
}

// Twenty rounds cover two seconds, of which one is silent, so 44100 frames remain. The pattern
// stands still during silence: the first five rounds bring 22050 frames, and the first frame after
// the gap is number 22050, with no jump.
TEST_F(LoopbackTest, SilentSpansHaveNothingAvailableAndTheCounterGoesOn)
{
    Begin({.rate = 44100, .channels = 2, .silent = {{500, 1500}}}, 44100, 2);
    std::vector<uint32_t> available;
    for (int i = 0; i < 20; ++i) {
        m_clock.Advance(100);
        available.push_back(Drain().available);
    }
    // The rounds that cover 500..1500 ms saw silence only.
    for (int i = 5; i < 15; ++i)
        EXPECT_EQ(available[size_t(i)], 0u) << i;
    EXPECT_EQ(available[0], 4410u);
    EXPECT_EQ(available[15], 4410u);
    EXPECT_EQ(m_bytes.size() / 4, 44100u);
    EXPECT_EQ(FindCountingBreak(m_layout, m_bytes, 0), kPatternOk);
}

// Does the steps of Begin by hand, because Begin passes no time pointer to LoopbackStart.
TEST_F(LoopbackTest, StartReportsWhenCaptureReallyBegan)
{
    m_wave.SetLoopback({.rate = 48000, .channels = 2, .startLatencyMs = 30});
    ASSERT_EQ(m_wave.LoopbackCreate(&m_handle), kLoopbackOk);
    ASSERT_EQ(m_wave.LoopbackOpen(m_handle, -1), kLoopbackOk);
    const auto format = Pcm16(48000, 2);
    uint32_t t = timeGetTime();
    ASSERT_EQ(m_wave.LoopbackStart(m_handle, format.data(), uint32_t(format.size()), &t), kLoopbackOk);
    // Called at 5000 with 30 ms of latency, the start writes back the moment of the first frame,
    // not the moment of the call.
    EXPECT_EQ(t, 5030u);
    // Starts at 1 so that the zero expected below must have been written.
    uint32_t avail = 1;
    m_clock.Advance(30);
    // Started and playing: none yet is sound on its way, not silence.
    ASSERT_EQ(m_wave.LoopbackGetAvailable(m_handle, &avail), kLoopbackPending);
    EXPECT_EQ(avail, 0u);
    m_clock.Advance(10);
    ASSERT_EQ(m_wave.LoopbackGetAvailable(m_handle, &avail), kLoopbackOk);
    // 10 ms past the real beginning at 48 kHz; the 30 ms of latency yield no frames.
    EXPECT_EQ(avail, 480u);
}

TEST_F(LoopbackTest, PacketBookkeepingRefusesWhatWouldCorruptTheStream)
{
    Begin({.rate = 8000, .channels = 2}, 8000, 2);
    m_clock.Advance(100); // 800 frames, packets of 80
    uint8_t* data = nullptr;
    uint32_t frames = 0, flags = 0;
    ASSERT_EQ(m_wave.LoopbackGetBuffer(m_handle, &data, &frames, &flags), kLoopbackOk);
    ASSERT_EQ(frames, 80u);
    const uint32_t first = CountingValue(m_layout, data);
    EXPECT_EQ(first, 0u);
    // A second packet before the first is released.
    uint8_t* again = nullptr;
    uint32_t againFrames = 0;
    // The refusal leaves the first packet held: the wrong sizes below are rejected for their size,
    // not for their order.
    EXPECT_EQ(m_wave.LoopbackGetBuffer(m_handle, &again, &againFrames, &flags), kLoopbackOutOfOrder);
    // Releasing more (or less) than the packet.
    EXPECT_EQ(m_wave.LoopbackReleaseBuffer(m_handle, 81), kLoopbackInvalidSize);
    EXPECT_EQ(m_wave.LoopbackReleaseBuffer(m_handle, 40), kLoopbackInvalidSize);
    // Release 0: the same frames come again.
    std::memset(data, 0x55, 320); // the caller may write into the packet
    ASSERT_EQ(m_wave.LoopbackReleaseBuffer(m_handle, 0), kLoopbackOk);
    ASSERT_EQ(m_wave.LoopbackGetBuffer(m_handle, &data, &frames, &flags), kLoopbackOk);
    EXPECT_EQ(frames, 80u);
    // Number 0 again, although the packet was overwritten: the scribbling did not reach the frames
    // the ring hands out.
    EXPECT_EQ(CountingValue(m_layout, data), 0u);
    ASSERT_EQ(m_wave.LoopbackReleaseBuffer(m_handle, 80), kLoopbackOk);
    EXPECT_EQ(m_wave.LoopbackReleaseBuffer(m_handle, 80), kLoopbackOutOfOrder);
    uint32_t avail = 0;
    ASSERT_EQ(m_wave.LoopbackGetAvailable(m_handle, &avail), kLoopbackOk);
    // 800 less the one packet of 80 really released; the refused calls and the release of 0
    // consumed nothing.
    EXPECT_EQ(avail, 720u);
}

// Sound not fetched in time waits with the server until the ring has room:
// after three seconds unread every frame still comes, in order. Where the
// server itself lost sound, silence of its length stands in, counted, and a packet read after the loss is flagged.
TEST_F(LoopbackTest, UnfetchedSoundWaitsAndLostSoundIsSilenceOfItsLength)
{
    // At 8 kHz the hole from 2500 to 2600 ms is frames 20000 to 20799, and the three seconds make
    // 24000 frames, 8000 more than the ring holds.
    Begin({.rate = 8000, .channels = 1, .holes = {{2500, 2600}}, .packetFrames = 100}, 8000, 1);
    m_clock.Advance(3000); // more than the two seconds the ring keeps
    uint32_t avail = 0;
    ASSERT_EQ(m_wave.LoopbackGetAvailable(m_handle, &avail), kLoopbackOk);
    EXPECT_EQ(avail, 16000u); // the ring is full, the rest waits
    std::vector<uint32_t> holeFlags;
    // Runs on through the hole, so lost frames keep their numbers: the first sound after it must
    // be number 20800. A silent span, by contrast, takes no numbers.
    uint64_t frame = 0;
    for (int round = 0; round < 3; ++round) {
        uint8_t* data = nullptr;
        uint32_t frames = 0, flags = 0;
        while (m_wave.LoopbackGetBuffer(m_handle, &data, &frames, &flags) == kLoopbackOk && frames > 0) {
            for (uint32_t f = 0; f < frames; ++f, ++frame) {
                const bool hole = frame >= 20000 && frame < 20800;
                // Puts the 16-bit sample together from its low and high byte.
                const int16_t v = int16_t(data[2 * f] | data[2 * f + 1] << 8);
                if (hole)
                    ASSERT_EQ(v, 0) << frame;
                else
                    ASSERT_EQ(uint16_t(v), uint16_t(CountingSample16(frame, 0))) << frame;
            }
            // The counter has already passed this packet, so the value kept is the packet's end.
            // Only that some packet was flagged is checked afterwards, not where.
            if (flags & kLoopbackDiscontinuity)
                holeFlags.push_back(uint32_t(frame));
            ASSERT_EQ(m_wave.LoopbackReleaseBuffer(m_handle, frames), kLoopbackOk);
        }
        // With everything read and the stream still running, the answer is pending, not a plain
        // zero.
        ASSERT_EQ(m_wave.LoopbackGetAvailable(m_handle, &avail), frame < 24000 ? kLoopbackOk : kLoopbackPending);
    }
    EXPECT_EQ(frame, 24000u);
    EXPECT_FALSE(holeFlags.empty());
    uint64_t lost = 0;
    ASSERT_EQ(m_wave.LoopbackGetLost(m_handle, &lost), kLoopbackOk);
    // 100 ms at 8 kHz.
    EXPECT_EQ(lost, 800u);
}

// Six rounds give 996 ms of sound, enough to measure the tone within half a hertz on the left
// channel.
TEST_F(LoopbackTest, ToneLoopbackCarriesItsFrequency)
{
    Begin({.rate = 48000, .channels = 2, .signal = FakeSignal::Tone, .toneHz = 1000}, 48000, 2);
    for (int i = 0; i < 6; ++i) {
        m_clock.Advance(166);
        Drain();
    }
    const auto left = testsupport::Channel16(m_bytes, 2, 0);
    EXPECT_NEAR(testsupport::ZeroCrossingHz(left, 48000), 1000.0, 0.5);
}

TEST_F(LoopbackTest, CallsOutOfOrderFailHarmlessly)
{
    // Stop and Close on a handle that was never made, as every teardown does.
    EXPECT_LT(m_wave.LoopbackStop(0), 0);
    EXPECT_LT(m_wave.LoopbackClose(0), 0);
    LoopbackHandle none = 0;
    EXPECT_LT(m_wave.LoopbackFree(&none), 0);
    EXPECT_EQ(m_wave.LoopbackFree(nullptr), kLoopbackPointer);

    m_wave.SetLoopback({.rate = 48000, .channels = 2});
    ASSERT_EQ(m_wave.LoopbackCreate(&m_handle), kLoopbackOk);
    const auto pcm = Pcm16(48000, 2);
    const auto flt = MakeExtensibleFormat(48000, 2, 32, 32, 3, kSubtypeIeeeFloat);
    EXPECT_EQ(m_wave.LoopbackStart(m_handle, pcm.data(), uint32_t(pcm.size()), nullptr), kLoopbackNotOpen);
    EXPECT_EQ(m_wave.LoopbackStop(m_handle), kLoopbackOk); // never opened: harmless
    EXPECT_EQ(m_wave.LoopbackClose(m_handle), kLoopbackOk);
    EXPECT_EQ(m_wave.LoopbackOpen(m_handle, 3), kLoopbackInvalidArg);
    ASSERT_EQ(m_wave.LoopbackOpen(m_handle, -1), kLoopbackOk);
    // Float is refused for capture even though it is what LoopbackGetFormat reports as the mix
    // format; the caller has to ask for PCM.
    EXPECT_EQ(m_wave.LoopbackStart(m_handle, flt.data(), uint32_t(flt.size()), nullptr), kLoopbackInvalidArg);
    // Ten bytes are too few for a format. Neither refusal spoils the handle, since the proper
    // start below succeeds.
    EXPECT_EQ(m_wave.LoopbackStart(m_handle, pcm.data(), 10, nullptr), kLoopbackInvalidArg);
    uint32_t avail = 9;
    EXPECT_EQ(m_wave.LoopbackGetAvailable(m_handle, &avail), kLoopbackNotOpen);
    // The count is cleared on failure too, so a caller that ignores the result reads no stale
    // number.
    EXPECT_EQ(avail, 0u);
    ASSERT_EQ(m_wave.LoopbackStart(m_handle, pcm.data(), uint32_t(pcm.size()), nullptr), kLoopbackOk);
    // A running capture has to be stopped before it can start again.
    EXPECT_EQ(m_wave.LoopbackStart(m_handle, pcm.data(), uint32_t(pcm.size()), nullptr), kLoopbackNotStopped);
    EXPECT_EQ(m_wave.LoopbackGetAvailable(m_handle, nullptr), kLoopbackPointer);
    ASSERT_EQ(m_wave.LoopbackStop(m_handle), kLoopbackOk);
    ASSERT_EQ(m_wave.LoopbackClose(m_handle), kLoopbackOk);
    ASSERT_EQ(m_wave.LoopbackFree(&m_handle), kLoopbackOk);
    EXPECT_EQ(m_handle, 0u);

    FakeWave failing;
    failing.SetLoopback({.failOpen = true});
    LoopbackHandle h = 0;
    ASSERT_EQ(failing.LoopbackCreate(&h), kLoopbackOk);
    EXPECT_LT(failing.LoopbackOpen(h, -1), 0);
    // Replaces the whole script, so failOpen is back at its default and the next handle gets as
    // far as the start.
    failing.SetLoopback({.failStart = true});
    LoopbackHandle h2 = 0;
    ASSERT_EQ(failing.LoopbackCreate(&h2), kLoopbackOk);
    ASSERT_EQ(failing.LoopbackOpen(h2, -1), kLoopbackOk);
    EXPECT_LT(failing.LoopbackStart(h2, pcm.data(), uint32_t(pcm.size()), nullptr), 0);
}

// The volume object has a handle of its own and needs no loopback opened first. A level of 2.0 is
// refused, and the release sets the handle to zero.
TEST_F(LoopbackTest, VolumeObjectLeavesTheSystemAlone)
{
    LoopbackHandle v = 0;
    ASSERT_EQ(m_wave.LoopbackVolumeCreate(&v), kLoopbackOk);
    EXPECT_EQ(m_wave.LoopbackVolumeSetLevel(v, 1.0f), kLoopbackOk);
    EXPECT_EQ(m_wave.LoopbackVolumeSetLevel(v, 2.0f), kLoopbackInvalidArg);
    EXPECT_EQ(m_wave.LoopbackVolumeSetFlag(v, 0), kLoopbackOk);
    EXPECT_EQ(m_wave.LoopbackVolumeRelease(&v), kLoopbackOk);
    EXPECT_EQ(v, 0u);
}

// The ring on its own: a packet taken across the ring's end is whole, and a
// packet whose frames are dropped while held releases without error.
TEST(LoopbackBuffer, WrapsAndSurvivesAnOverflowWhileAPacketIsHeld)
{
    LoopbackBuffer b;
    // Frames of 2 bytes, room for 10 frames, packets of at most 4.
    b.Configure(2, 10, 4);
    const PcmLayout layout{8000, 1, 16};
    std::vector<uint8_t> frames(40);
    WriteCountingFrames(layout, 0, 20, frames.data());
    b.Push(frames.data(), 8);
    uint8_t* p = nullptr;
    uint32_t n = 0, flags = 0;
    for (int i = 0; i < 2; ++i) { // read 8, ring start now at 8
        ASSERT_EQ(b.GetBuffer(&p, &n, &flags), kLoopbackOk);
        ASSERT_EQ(b.Release(n), kLoopbackOk);
    }
    b.Push(frames.data() + 16, 6); // frames 8..13 wrap around the end
    // Frames 8 and 9 lie at the ring's end and 10 and 11 at its start, yet the packet must be
    // readable through one pointer.
    ASSERT_EQ(b.GetBuffer(&p, &n, &flags), kLoopbackOk);
    ASSERT_EQ(n, 4u);
    const std::vector<uint8_t> packet(p, p + 8);
    EXPECT_EQ(FindCountingBreak(layout, packet, 8), kPatternOk);
    // While held, 9 more frames push out the held ones and one after them.
    std::vector<uint8_t> more(18);
    WriteCountingFrames(layout, 14, 9, more.data());
    // The ring has 8 to 13, and adding 14 to 22 makes 15 frames for 10 places. The five oldest go,
    // 8 to 12, which leaves 13 to 22.
    b.Push(more.data(), 9);
    EXPECT_EQ(b.Available(), 10u);
    EXPECT_EQ(b.Release(4), kLoopbackOk);
    // The held frames were already gone, so the release must not take four more: otherwise 13 to
    // 16 would vanish unread.
    EXPECT_EQ(b.Available(), 10u);
    ASSERT_EQ(b.GetBuffer(&p, &n, &flags), kLoopbackOk);
    EXPECT_TRUE(flags & kLoopbackDiscontinuity);
    EXPECT_EQ(CountingValue(layout, p), 13u);
    EXPECT_EQ(b.DroppedFrames(), 5u);
}

TEST(LoopbackBuffer, MarksSilentPackets)
{
    LoopbackBuffer b;
    b.Configure(4, 100, 10);
    // A null pointer pushes ten frames of silence.
    b.Push(nullptr, 10);
    std::vector<uint8_t> loud(40, 0);
    // Only the very last byte of the packet is not zero, so a silence check that stops early would
    // get this wrong.
    loud[39] = 1;
    b.Push(loud.data(), 10);
    uint8_t* p = nullptr;
    uint32_t n = 0, flags = 0;
    ASSERT_EQ(b.GetBuffer(&p, &n, &flags), kLoopbackOk);
    EXPECT_EQ(flags, kLoopbackSilent);
    ASSERT_EQ(b.Release(n), kLoopbackOk);
    ASSERT_EQ(b.GetBuffer(&p, &n, &flags), kLoopbackOk);
    EXPECT_EQ(flags, 0u);
    ASSERT_EQ(b.Release(n), kLoopbackOk);
    EXPECT_EQ(b.GetBuffer(&p, &n, &flags), kLoopbackEmpty);
    // An empty ring also clears the frame count left from the packet before.
    EXPECT_EQ(n, 0u);
}

} // namespace
