// The audio time line: sound placed by the samples delivered, silence only
// for silent loopback periods and up to the sound after them, the click
// mixed in, the click-only track.
#include "capture/AudioTimeline.h"

#include "capture/CapTypeRootClass.h"
#include "core/RunState.h"
#include "platform/acm/WaveFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A writer whose written end the test sets; it keeps every append.
struct RecordingSink : IAudioTimelineSink {
    struct Append {
        uint32_t bytes;
        bool silent; // every byte is the format's silence
        std::vector<uint8_t> data;
    };
    double endMs = 0;
    bool fail = false;
    std::vector<Append> appends;

    int64_t WrittenEndMs() override { return int64_t(endMs); }
    bool Append(const uint8_t* data, uint32_t bytes, const plat::riff::WaveFormatEx& format) override
    {
        if (fail)
            return false;
        const uint8_t quiet = format.wBitsPerSample == 8 ? 0x80 : 0;
        bool silent = true;
        for (uint32_t i = 0; i < bytes; ++i)
            silent = silent && data[i] == quiet;
        appends.push_back({bytes, silent, std::vector<uint8_t>(data, data + bytes)});
        endMs += double(bytes) * 1000.0 / format.nAvgBytesPerSec;
        return true;
    }
};

constexpr uint32_t kStart = 50000;
constexpr uint32_t kBytesPerSec = 176400; // 44100 Hz, 16-bit stereo

class Timeline : public ::testing::Test {
protected:
    TCapTypeRootClass capture;
    RecordingSink sink;
    std::vector<uint8_t> block;
    plat::WAVEHDR header;

    void SetUp() override
    {
        VistaOrLater = true;
        capture.StartTime = kStart;
        capture.MsPerAudioBuffer = 166;
        const auto pcm = plat::MakePcmFormat(44100, 2, 16);
        plat::riff::WriteWaveFormat(capture.RecFormat.data(), pcm, 18);
        capture.SetAudioFormat(pcm);
        capture.AudioRecording = true;
        Buffer(29280, 0x11);
    }
    // A buffer of `bytes` sound bytes (all `fill`), room for `room`.
    void Buffer(uint32_t bytes, uint8_t fill, uint32_t room = 0)
    {
        block.assign(std::max(bytes, room), 0);
        std::memset(block.data(), fill, bytes);
        header = plat::WAVEHDR{};
        header.lpData = block.data();
        header.dwBufferLength = uint32_t(block.size());
        header.dwBytesRecorded = bytes;
    }
    // The buffer starts `startMs` into the recording.
    void Write(int32_t startMs, const AudioTimelineRules& rules = {})
    {
        header.dwUser = kStart + uint32_t(startMs) + uint32_t(capture.MsPerAudioBuffer.load());
        capture.Timeline.WriteAudioBuffer(sink, &header, rules);
    }
    static uint32_t SilenceFor(int32_t ms) { return uint32_t(int64_t(ms) * kBytesPerSec / 1000) / 4 * 4; }
};

TEST_F(Timeline, SoundGoesOnAtTheWrittenEndSilenceOnlyAfterASilentPeriod)
{
    struct Case {
        const char* what;
        bool afterSilentPeriod; // the buffer before was a period without sound
        int32_t gapMs;          // buffer start minus written end
        AudioTimelineRules rules;
        uint32_t silenceBytes; // 0: no silence before the data
    } cases[] = {
        {"on time", false, 0, {}, 0},
        {"late: 150 ms", false, 150, {}, 0},
        {"late: 3 s", false, 3000, {}, 0},
        {"late: 3 s, AVI types", false, 3000, kAviTimelineRules, 0},
        {"early: 151 ms", false, -151, {}, 0},
        {"early: 150 ms, AVI types", false, -150, kAviTimelineRules, 0},
        {"early: 3 s", false, -3000, kAviTimelineRules, 0},
        {"after silence: 149 ms on", true, 149, {}, 0},
        {"after silence: 150 ms on", true, 150, {}, SilenceFor(150)},
        {"after silence: 3 s on, one second at most", true, 3000, kAviTimelineRules, SilenceFor(1000)},
        {"after silence: early", true, -400, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sink = RecordingSink{};
        sink.endMs = 5000;
        if (c.afterSilentPeriod) {
            Buffer(0, 0, 4);
            header.dwBytesRecorded = uint32_t(kNoDataMarker);
            Write(5000, c.rules); // fills nothing: no time is missing
            ASSERT_TRUE(sink.appends.empty());
        }
        Buffer(29280, 0x11);
        Write(5000 + c.gapMs, c.rules);
        EXPECT_EQ(capture.Timeline.AudioBufStart.load(), 5000 + c.gapMs);
        std::vector<uint32_t> want;
        if (c.silenceBytes)
            want.push_back(c.silenceBytes);
        want.push_back(29280); // never dropped
        std::vector<uint32_t> got;
        for (const auto& a : sink.appends)
            got.push_back(a.bytes);
        EXPECT_EQ(got, want);
        if (c.silenceBytes) {
            EXPECT_TRUE(sink.appends.front().silent);
        }
        // Only the buffer right after the silent period may get silence.
        Buffer(29280, 0x11);
        Write(5000 + c.gapMs + 2000, c.rules);
        EXPECT_EQ(sink.appends.back().bytes, 29280u);
        EXPECT_EQ(sink.appends.size(), want.size() + 1);
    }
}

TEST_F(Timeline, SoundThatBeginsLateBeginsTheTrack)
{
    // The first sound comes 3 s into the recording and then in bursts:
    // all of it, in order, from the track's start, with no silence.
    int32_t start = 3000;
    for (int i = 0; i < 6; ++i, start += (i % 2 ? 20 : 600)) {
        Buffer(29280, uint8_t(0x10 + i));
        Write(start);
    }
    ASSERT_EQ(sink.appends.size(), 6u);
    for (size_t i = 0; i < sink.appends.size(); ++i) {
        EXPECT_FALSE(sink.appends[i].silent);
        EXPECT_EQ(sink.appends[i].data[0], 0x10 + i);
    }
}

TEST_F(Timeline, SilentLoopbackPeriodIsFilledInBufferSizedChunks)
{
    // 700 ms missing, 500 ms of room in the header: the room, then the rest.
    const uint32_t room = SilenceFor(500);
    Buffer(0, 0, room);
    header.dwBytesRecorded = uint32_t(kNoDataMarker);
    Write(700);
    ASSERT_EQ(sink.appends.size(), 2u);
    EXPECT_EQ(sink.appends[0].bytes, room);
    EXPECT_EQ(sink.appends[1].bytes, SilenceFor(200));
    EXPECT_TRUE(sink.appends[0].silent && sink.appends[1].silent);

    // Ten milliseconds or less missing add nothing.
    sink = RecordingSink{};
    sink.endMs = 1000;
    header.dwBytesRecorded = uint32_t(kNoDataMarker);
    Write(1010);
    EXPECT_TRUE(sink.appends.empty());
}

TEST_F(Timeline, FailedFillEndsTheLoopOnlyWhereTheTypeSaysSo)
{
    for (const auto& [rules, appendsTried] :
         {std::pair{AudioTimelineRules{}, 1}, std::pair{kAviTimelineRules, 2}}) {
        struct Counting : RecordingSink {
            int tries = 0;
            bool Append(const uint8_t*, uint32_t, const plat::riff::WaveFormatEx&) override { return ++tries, false; }
        } failing;
        Buffer(0, 0, SilenceFor(500));
        header.dwBytesRecorded = uint32_t(kNoDataMarker);
        header.dwUser = kStart + 700 + 166;
        capture.Timeline.WriteAudioBuffer(failing, &header, rules);
        EXPECT_EQ(failing.tries, appendsTried);
    }
}

TEST_F(Timeline, ClickDuringASilentPeriodIsHeard)
{
    capture.Click.ClickFormat = capture.Timeline.OutFormat;
    capture.Click.ClickData.assign(400, 0);
    for (size_t i = 0; i < capture.Click.ClickData.size(); i += 2)
        capture.Click.ClickData[i] = 0x40; // 0x0040 per sample
    capture.Click.ClickSize = 400;
    capture.Click.ClickReady = true;
    capture.ElapsedMs = 300;
    capture.Timeline.WriteClickSound(sink, true);
    EXPECT_TRUE(sink.appends.empty()); // recorded sound: only marked
    EXPECT_EQ(capture.ClickMixTime(), 300);

    Buffer(0, 0, SilenceFor(500));
    header.dwBytesRecorded = uint32_t(kNoDataMarker);
    Write(200);
    ASSERT_EQ(sink.appends.size(), 1u);
    EXPECT_FALSE(sink.appends[0].silent);
    EXPECT_EQ(capture.ClickMixTime(), -1); // used up
}

TEST_F(Timeline, ClickIsMixedIntoTheDataAndFeedsNoSilence)
{
    capture.Click.ClickFormat = capture.Timeline.OutFormat;
    capture.Click.ClickData.assign(8, 0);
    capture.Click.ClickData[0] = 0x10;
    capture.Click.ClickSize = 8;
    capture.SetClickMix(1, 0); // pressed at the start of the buffer
    Buffer(40, 0);
    Write(0);
    ASSERT_EQ(sink.appends.size(), 1u);
    EXPECT_EQ(sink.appends[0].data[0], 0x10);
}

TEST_F(Timeline, ClickOnlyTrackFollowsTheElapsedTime)
{
    // No recorded sound, a click prepared: 10 s with one click at 4 s.
    capture.AudioRecording = false;
    const auto clickFormat = plat::MakePcmFormat(22050, 1, 8);
    capture.SetAudioFormat(clickFormat);
    capture.Click.ClickFormat = clickFormat;
    capture.Click.ClickData.assign(2205, 0xF0); // 100 ms
    capture.Click.ClickSize = 2205;
    for (int32_t ms = 0; ms <= 10000; ms += 40) {
        capture.ElapsedMs = ms;
        capture.Timeline.WriteClickSound(sink, ms == 4000);
    }
    uint32_t before = 0;
    bool seenClick = false;
    for (const auto& a : sink.appends) {
        if (!a.silent) {
            EXPECT_EQ(a.bytes, 2205u);
            seenClick = true;
        } else if (!seenClick) {
            EXPECT_GE(a.bytes, 22050u * 150 / 1000); // steps of at least 150 ms
            before += a.bytes;
        }
    }
    EXPECT_TRUE(seenClick);
    EXPECT_NEAR(before / 22050.0, 4.0, 0.2);
    EXPECT_NEAR(sink.endMs, 10000, 200);
}

// The press is where the click is heard, not up to 150 ms (or, after a
// stalled frame, a second and more) before it, wherever the frames fall.
TEST_F(Timeline, ClickOnlyTrackPlacesEachClickAtItsPress)
{
    struct Case {
        const char* what;
        std::vector<int32_t> frames; // elapsed ms of the frames that look at the buttons
        std::vector<int32_t> presses;
    };
    auto every = [](int32_t step, int32_t to, std::vector<int32_t> extra = {}) {
        std::vector<int32_t> t;
        for (int32_t ms = 0; ms <= to; ms += step)
            t.push_back(ms);
        for (int32_t ms : extra)
            t.push_back(ms);
        return t;
    };
    const Case cases[] = {
        {"30 ms frames", every(30, 7000), {2490, 4740}},
        {"20 ms frames", every(20, 7000), {2500, 4760}},
        {"a frame 1.5 s late", every(40, 2000, {3500, 3540, 3580}), {3500}},
        {"a frame 3 s late", every(40, 1000, {4000, 4040}), {4000}},
    };
    const auto clickFormat = plat::MakePcmFormat(22050, 1, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingSink track;
        capture.AudioRecording = false;
        capture.SetAudioFormat(clickFormat);
        capture.Click.ClickFormat = clickFormat;
        capture.Click.ClickData.assign(2205, 0xF0); // 100 ms
        capture.Click.ClickSize = 2205;
        std::vector<double> heard;
        for (int32_t ms : c.frames) {
            capture.ElapsedMs = ms;
            const bool pressed = std::find(c.presses.begin(), c.presses.end(), ms) != c.presses.end();
            const double before = track.endMs;
            const size_t appends = track.appends.size();
            capture.Timeline.WriteClickSound(track, pressed);
            double at = before;
            for (size_t i = appends; i < track.appends.size(); ++i) {
                if (!track.appends[i].silent)
                    heard.push_back(at);
                at += track.appends[i].bytes * 1000.0 / 22050;
            }
        }
        ASSERT_EQ(heard.size(), c.presses.size());
        for (size_t i = 0; i < heard.size(); ++i)
            EXPECT_NEAR(heard[i], c.presses[i], 1.0) << "click " << i;
    }
}

TEST(TimelineArithmetic, ZeroRatesNeverDivide)
{
    EXPECT_EQ(TimelineSilenceBytes(500, 0, 4), 0u);
    EXPECT_EQ(TimelineSilenceBytes(500, 176400, 0), 0u);
    EXPECT_EQ(TimelineSilenceBytes(-10, 176400, 4), 0u);
    EXPECT_EQ(TimelineGapMs(5000, 0), kTimelineGapCapMs);
    EXPECT_EQ(TimelineGapMs(0, 200), -200);

    struct Sink : TAudioPositionSink {
        bool WriteAt(const uint8_t*, uint32_t, uint64_t) override { return true; }
    } sink;
    plat::riff::WaveFormatEx broken{};
    const uint8_t bytes[4] = {};
    EXPECT_TRUE(sink.Append(bytes, 4, broken));
    EXPECT_EQ(sink.AudioPosition(), 0u);
    EXPECT_TRUE(sink.Append(bytes, 4, plat::MakePcmFormat(44100, 2, 16)));
    EXPECT_EQ(sink.AudioPosition(), 4ull * 10000000 / 176400);
}

} // namespace
