// The level feed: levels of recorded buffers, their fall-off, and the
// 166 ms posts of WM_AUDIO_LEVEL on the manual clock.
#include "capture/AudioDrawClass.h"

#include "platform/Platform.h"
#include "platform/acm/WaveFormat.h"
#include "platform/messages/ManualClock.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Pair = std::pair<int32_t, int32_t>;

// Feeds made-up recorded buffers to the level feed and checks both the pairs it queues and the
// pairs a window receives. A test starts the feed with a format, fills `data` and points `header`
// at it, then hands the header over. Queued pairs can be read at once; posted ones arrive after
// the manual clock is advanced and the message queue is run. The meter's last level carries over
// between buffers, so the order of feeds within a test decides the expected numbers.
class LevelFeed : public ::testing::Test {
protected:
    // Declared before `platform`, which holds its address, and so destroyed after it.
    plat::ManualClock clock{1000};
    plat::ScopedPlatform platform{plat::Platform{.clock = &clock}};
    std::vector<Pair> posted; // (left, right) as the receiver reads them
    plat::HWND target = plat::CreateWindowHandle("Meter", [this](plat::HWND, plat::UINT msg, plat::WPARAM w,
                                                                    plat::LPARAM l) -> plat::LRESULT {
        // The left level travels in LPARAM and the right one in WPARAM, hence the swapped order.
        if (msg == WM_AUDIO_LEVEL)
            posted.emplace_back(int32_t(l), int32_t(w));
        return 0;
    });
    TAudioDrawClass feed;
    std::vector<uint8_t> data;
    plat::WAVEHDR header;

    // Runs before the members are destroyed, so the window goes while `posted`, which its handler
    // fills, still exists.
    ~LevelFeed() override { plat::DestroyWindowHandle(target); }

    // Starting posts a 0, 0 pair of its own. It is delivered and dropped here, so that a test sees
    // just what follows.
    void Start(uint32_t rate, uint16_t channels, uint16_t bits)
    {
        feed.StartLevelDraw(target, plat::MakePcmFormat(rate, channels, bits));
        plat::RunUntilIdle();
        posted.clear();
    }
    // `frames` frames of 16-bit stereo: left `l`, right `r`.
    void Stereo16(size_t frames, int16_t l, int16_t r)
    {
        data.resize(frames * 4);
        for (size_t f = 0; f < frames; ++f) {
            // Low byte first. The cast to unsigned comes before the shift, so -32768 is stored as
            // 00 80.
            data[f * 4] = uint8_t(uint16_t(l)), data[f * 4 + 1] = uint8_t(uint16_t(l) >> 8);
            data[f * 4 + 2] = uint8_t(uint16_t(r)), data[f * 4 + 3] = uint8_t(uint16_t(r) >> 8);
        }
        Point();
    }
    // The header keeps a bare pointer into `data`, so this must run again whenever `data` is
    // resized or assigned.
    void Point()
    {
        header = plat::WAVEHDR{};
        header.lpData = data.data();
        header.dwBufferLength = header.dwBytesRecorded = uint32_t(data.size());
    }
};

TEST_F(LevelFeed, PeaksBecomeShapedLevels)
{
    Start(22050, 2, 16);
    struct Case {
        int16_t left, right;
        Pair want;
    } cases[] = {
        {0, 0, {0, 0}},
        {-32768, 0, {100, 0}},
        {32767, 0, {99, 99 - 99}}, // falls from 100 by 10 at most
        {3277, 16384, {89, 75}},   // 10 -> 19 but the fall-off holds 89; 50 -> 75
    };
    // The feed is shared by the cases, so each one falls from the level before it. Shaping adds
    // (100 - n) * n / 100 to a percentage n: 50 becomes 50 + 25 = 75. The queue size stays 1
    // because a new buffer replaces the pairs still waiting.
    for (const Case& c : cases) {
        Stereo16(3675, c.left, c.right); // 166 ms: one pair
        feed.FeedWaveBuffer(&header, 166);
        const auto q = feed.QueuedLevels();
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0], c.want);
    }
}

TEST_F(LevelFeed, LongBuffersGiveSeveralPairsAndTheMeterFalls)
{
    Start(22050, 2, 16);
    Stereo16(11025, 32767, 32767); // 500 ms: three pairs
    feed.FeedWaveBuffer(&header, 500);
    EXPECT_EQ(feed.QueuedLevels().size(), 3u);

    Stereo16(11025, 0, 0);
    feed.FeedWaveBuffer(&header, 500);
    const auto q = feed.QueuedLevels();
    ASSERT_EQ(q.size(), 3u);
    // The loud buffer left the meter at 99, and silence lowers it by 10 per pair.
    EXPECT_EQ(q[0], Pair(89, 89));
    EXPECT_EQ(q[1], Pair(79, 79));
    EXPECT_EQ(q[2], Pair(69, 69));

    // One pair per tick, then 0 and 0 once the queue is empty.
    for (int i = 0; i < 4; ++i) {
        clock.Advance(TAudioDrawClass::kIntervalMs);
        plat::RunUntilIdle();
    }
    EXPECT_EQ(posted, (std::vector<Pair>{{89, 89}, {79, 79}, {69, 69}, {0, 0}}));
}

TEST_F(LevelFeed, EightBitAndMono)
{
    Start(11025, 2, 8);
    // 1837 frames of two bytes are about a sixth of a second at 11025 Hz; 128 is silence in 8-bit
    // sound.
    data.assign(1837 * 2, 128);
    data[0] = 0;   // left -128: full scale
    data[1] = 255; // right 127
    Point();
    feed.FeedWaveBuffer(&header, 166);
    ASSERT_EQ(feed.QueuedLevels().size(), 1u);
    EXPECT_EQ(feed.QueuedLevels()[0], Pair(100, 99 + (100 - 99) * 99 / 100));

    Start(22050, 1, 16);
    // 1837 stereo frames are read as 3674 mono samples, again about a sixth of a second.
    Stereo16(1837, 32767, 32767); // as mono: every sample loud
    feed.FeedWaveBuffer(&header, 166);
    for (const Pair& p : feed.QueuedLevels())
        EXPECT_EQ(p.second, 0);
}

TEST_F(LevelFeed, OnlyPcmUpToSixteenBitsStartsIt)
{
    // One format is PCM but too deep, the other has 16 bits but a tag that is not PCM.
    for (const auto& f : {plat::MakePcmFormat(48000, 2, 24), [] {
             auto mp3 = plat::MakePcmFormat(44100, 2, 16);
             mp3.wFormatTag = 0x55;
             return mp3;
         }()}) {
        TAudioDrawClass other;
        other.StartLevelDraw(target, f);
        EXPECT_FALSE(other.Active());
    }
    plat::RunUntilIdle();
    EXPECT_TRUE(posted.empty());
}

TEST_F(LevelFeed, RestartResetsTheMeterAndKeepsOneTimer)
{
    Start(22050, 2, 16);
    feed.StartLevelDraw(target, plat::MakePcmFormat(22050, 2, 16));
    feed.StartLevelDraw(target, plat::MakePcmFormat(22050, 2, 16));
    plat::RunUntilIdle();
    // One pair for each of the two restarts; the one from `Start` was already cleared.
    EXPECT_EQ(posted, (std::vector<Pair>{{0, 0}, {0, 0}}));
    posted.clear();
    clock.Advance(TAudioDrawClass::kIntervalMs * 3);
    plat::RunUntilIdle();
    // Three periods pass in one step, and ticks may merge, so one to three posts are accepted.
    // More would mean that a timer from an earlier start still runs.
    EXPECT_LE(posted.size(), 3u);
    EXPECT_GE(posted.size(), 1u);

    feed.StopLevelDraw();
    posted.clear();
    clock.Advance(1000);
    plat::RunUntilIdle();
    EXPECT_TRUE(posted.empty());
}

TEST_F(LevelFeed, ShortOrMarkedBuffersQueueNothing)
{
    Start(22050, 2, 16);
    Stereo16(3, 1000, 1000);
    feed.FeedWaveBuffer(&header, 166);
    EXPECT_TRUE(feed.QueuedLevels().empty());
    Stereo16(3675, 1000, 1000);
    // As an unsigned length this is 4294966922, far beyond the 14700 bytes in the buffer, so it
    // must be taken as a mark and not as a size.
    header.dwBytesRecorded = uint32_t(-374);
    feed.FeedWaveBuffer(&header, 166);
    EXPECT_TRUE(feed.QueuedLevels().empty());
    feed.FeedWaveBuffer(&header, 0);
    EXPECT_TRUE(feed.QueuedLevels().empty());
}

} // namespace
