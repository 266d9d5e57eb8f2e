/*
 * Checks the base capture type's arithmetic and its sound handling on an object that is never put
 * through a full recording. The tests set public fields and global settings, call one method and
 * compare the results: file names, output size, audio buffer sizes, elapsed time and the mixing of
 * a mouse click into recorded sound. Time comes from the rig's manual clock and played sounds go
 * into a list, so nothing depends on real time or a device. The click tests follow one path: a
 * global click is copied or converted into the object, given a time, then mixed into one buffer
 * after another.
 */
#include "capture/CapTypeRootClass.h"
#include "capture/CaptureResources.h"
#include "capture/CaptureStart.h"
#include "core/Settings.h"
#include "platform/acm/WaveFormat.h"
#include "platform/messages/ManualClock.h"
#include "support/TestSupport.h"

#include "CaptureRig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

using capturetest::CaptureRig;

namespace {

class RootTest : public ::testing::Test {
protected:
    CaptureRig rig;
    TCapTypeRootClass cap;
    testsupport::TempDir tmp;

    // A destructor's body runs before the members are destroyed, so the object is shut down while
    // the rig and the folder still exist.
    ~RootTest() override { cap.Shutdown(); }

    std::string MakeFile(const std::string& name)
    {
        const std::string path = tmp.file(name);
        // One byte is enough, since the sounds are only looked up and noted, not decoded.
        std::ofstream(path) << "x";
        return path;
    }
};

TEST_F(RootTest, SetFileNameCutsOnlyTheLastExtension)
{
    // The dot has to come after the last slash: "/a.b/c" keeps its whole name because its only dot
    // belongs to a folder.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/video/my.games/Game 2024.01.05.avi", "/video/my.games/Game 2024.01.05"},
        {"/video/my.games/Game", "/video/my.games/Game"},
        {"/a.b/c", "/a.b/c"},
        {"Shot.png", "Shot"},
        {"", ""},
    };
    for (const Case& c : cases) {
        cap.SetFileName(c.in);
        EXPECT_EQ(cap.FileName, c.out) << c.in;
    }
}

TEST_F(RootTest, OutputSizeFollowsTheResamplingSettings)
{
    struct Case {
        // percent counts thousandths of a percent, so 50000 halves 1280x720 to 640x360 and 100000
        // leaves the size as it is. rw and rh are the fixed size used by type 2.
        int32_t type, percent, rw, rh;
        bool keepRatio, autoAlign;
        int32_t format, areaW, areaH;
        // areaWAfter and leftAfter tell whether the capture region itself was changed. With
        // resampling, only the output is aligned; without it, the region is cut too: 1282 becomes
        // 1280 and the left edge moves by 1.
        int32_t outW, outH, areaWAfter, leftAfter;
    } cases[] = {
        // percentage
        {1, 50000, 0, 0, false, false, 1, 1280, 720, 640, 360, 1280, 0},
        {1, 100000, 0, 0, false, true, 1, 1282, 722, 1280, 720, 1282, 0}, // region untouched, output aligned
        // fixed size
        {2, 0, 640, 480, false, false, 1, 1280, 720, 640, 480, 1280, 0},
        {2, 0, 640, 480, true, false, 1, 1280, 720, 640, 360, 1280, 0},  // rw 0.5 < rh 0.667
        {2, 0, 640, 480, true, false, 1, 800, 1200, 320, 480, 800, 0},   // rw 0.8 >= rh 0.4
        {2, 0, 640, 480, true, false, 1, 0, 0, 640, 480, 0, 0},          // empty region: the fixed size
        // capture region itself, aligned unless the type keeps odd sizes
        {0, 0, 0, 0, false, true, 1, 1282, 720, 1280, 720, 1280, 1},
        {0, 0, 0, 0, false, true, 6, 1283, 721, 1283, 721, 1283, 0},
        {0, 0, 0, 0, false, false, 1, 1283, 721, 1283, 721, 1283, 0},
    };
    for (const Case& c : cases) {
        ResampleType = c.type;
        ResamplePercent = c.percent;
        ResampleWidth = c.rw;
        ResampleHeight = c.rh;
        ResampleKeepRatio = c.keepRatio;
        AdjustAreaSizeAuto = c.autoAlign;
        cap.FormatCode = c.format;
        CapAreaWidth = c.areaW;
        CapAreaHeight = c.areaH;
        // CalcOutputSize may write the region back, so the origin and size are set afresh for each
        // case; otherwise a shift from one would show up in the next.
        CapAreaLeft = 0;
        CapAreaTop = 0;
        cap.CalcOutputSize();
        EXPECT_EQ(cap.OutWidth, c.outW) << c.type << " " << c.areaW;
        EXPECT_EQ(cap.OutHeight, c.outH) << c.type << " " << c.areaH;
        EXPECT_EQ(CapAreaWidth, c.areaWAfter);
        EXPECT_EQ(CapAreaLeft, c.leftAfter);
    }
}

TEST_F(RootTest, AlignFrameSizeKeepsTheRegionCentred)
{
    AdjustAreaSizeAuto = true;
    cap.FormatCode = 1;
    // Both sides are cut down to a multiple of four and lose 3 pixels. The origin moves by half of
    // that, rounded down, so one pixel goes at the left and top and two at the right and bottom.
    int32_t w = 1287, h = 723, x = 10, y = 20;
    cap.AlignFrameSize(w, h, &x, &y);
    EXPECT_EQ(w, 1284);
    EXPECT_EQ(h, 720);
    EXPECT_EQ(x, 11); // 3 / 2
    EXPECT_EQ(y, 21);
}

TEST_F(RootTest, NormalizeAudioFormatForcesSixteenBitStereo)
{
    // The input is mono with 8 bits, so channels and depth both have to change. The rate stays,
    // and the dependent fields must be worked out again: 2 * 16 / 8 = 4 bytes a frame, 44100 * 4 =
    // 176400 a second.
    plat::riff::WriteWaveFormat(cap.RecFormat.data(), plat::MakePcmFormat(44100, 1, 8), 18);
    cap.NormalizeAudioFormat();
    const auto f = plat::riff::ReadWaveFormat(cap.RecFormat.data(), 18);
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.nSamplesPerSec, 44100u);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.nBlockAlign, 4);
    EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
}

TEST_F(RootTest, AudioBufferSizeOfPcmAndOtherFormats)
{
    plat::riff::WriteWaveFormat(cap.RecFormat.data(), plat::MakePcmFormat(22050, 2, 16), 18);
    int32_t size = 88200;
    bool exact = true;
    // The last argument is the number of buffers per second: 22050 * 4 = 88200 bytes divided by 6
    // gives 14700, and 1000 / 6 gives 166 ms after rounding down.
    cap.GetAudioBufferSize(size, exact, 6);
    EXPECT_EQ(size, 14700);
    EXPECT_FALSE(exact);
    EXPECT_EQ(cap.MsPerAudioBuffer, 166);

    cap.GetAudioBufferSize(size, exact, 2);
    EXPECT_EQ(size, 44100);
    EXPECT_EQ(cap.MsPerAudioBuffer, 500);

    // A size that is no whole number of frames is cut down to one.
    plat::riff::WriteWaveFormat(cap.RecFormat.data(), plat::MakePcmFormat(11025, 2, 16), 18);
    // 44100 bytes a second over 6 gives 7350, which would split a four-byte frame; 7348 is the
    // next size down that holds whole frames, 1837 of them.
    cap.GetAudioBufferSize(size, exact, 6);
    EXPECT_EQ(size % 4, 0);
    EXPECT_EQ(size, 7348);

    // MP3: the values passed in stay.
    plat::riff::WaveFormatEx mp3 = plat::MakePcmFormat(44100, 2, 16);
    mp3.wFormatTag = 0x55;
    plat::riff::WriteWaveFormat(cap.RecFormat.data(), mp3, 18);
    size = 1234;
    // Values that the calculation would not produce are put in, so any change to them shows.
    cap.MsPerAudioBuffer = 1000;
    cap.GetAudioBufferSize(size, exact, 6);
    EXPECT_EQ(size, 1234);
    EXPECT_EQ(cap.MsPerAudioBuffer, 1000);
}

TEST_F(RootTest, SilenceIsOneSecondOfTheOutputFormat)
{
    cap.SetAudioFormat(plat::MakePcmFormat(8000, 1, 8));
    ASSERT_EQ(cap.Timeline.SilenceSize, 8000);
    // Silence in 8-bit PCM is the middle value 128, as those samples are unsigned; 16-bit samples
    // are signed and rest at 0. One second is 8000 bytes in the first format and 8000 * 4 in the
    // second.
    EXPECT_EQ(cap.Timeline.Silence, std::vector<uint8_t>(8000, 128));
    cap.SetAudioFormat(plat::MakePcmFormat(8000, 2, 16));
    EXPECT_EQ(cap.Timeline.Silence, std::vector<uint8_t>(32000, 0));
}

TEST_F(RootTest, OnlyACaptureWithoutVideoAsksTheWindowAfterASoundBuffer)
{
    std::vector<std::pair<plat::UINT, plat::WPARAM>> posted;
    // The window procedure notes each message with its first parameter, which shows that the limit
    // request carries the capture's cookie and the time request carries 0.
    const plat::HWND window =
        plat::CreateWindowHandle("TORVANTAWIN", [&](plat::HWND, plat::UINT msg, plat::WPARAM w, plat::LPARAM) {
            posted.emplace_back(msg, w);
            return plat::LRESULT(1);
        });
    cap.OwnerWindow = window;
    cap.CaptureCookie = 77;
    struct Case {
        bool video;
        std::vector<std::pair<plat::UINT, plat::WPARAM>> asked;
    } cases[] = {
        {true, {}},
        {false, {{WM_CAPTURE_SHOWTIME, 0}, {WM_CAPTURE_LIMITREQUEST, 77}}},
    };
    for (const Case& c : cases) {
        posted.clear();
        cap.IsVideo = c.video;
        cap.OnWaveBufferDone(nullptr);
        // The requests are posted, not sent, so they reach the window only when the queue is run.
        plat::RunUntilIdle();
        EXPECT_EQ(posted, c.asked) << "video " << c.video;
    }
    plat::DestroyWindowHandle(window);
}

TEST_F(RootTest, PauseCutsThePausedSpanOutOfTheElapsedTime)
{
    cap.PauseSoundName = MakeFile("pause.wav");
    // The first call merely fixes the start time; elapsed time is measured from there by the later
    // calls.
    cap.UpdateElapsedTime();
    rig.clock.Advance(3000);
    cap.UpdateElapsedTime();
    EXPECT_EQ(cap.ElapsedMs, 3000);

    cap.TogglePause();
    EXPECT_TRUE(cap.Paused);
    EXPECT_EQ(rig.SoundsPlayed(), std::vector<std::string>{cap.PauseSoundName});
    // These 5 seconds fall between the two toggles and must vanish: 3000 + 1000 = 4000 at the end
    // instead of 9000.
    rig.clock.Advance(5000);
    cap.TogglePause();
    EXPECT_FALSE(cap.Paused);
    EXPECT_EQ(rig.SoundsPlayed().size(), 1u); // the resume plays nothing here
    rig.clock.Advance(1000);
    cap.UpdateElapsedTime();
    EXPECT_EQ(cap.ElapsedMs, 4000);
}

TEST_F(RootTest, StartTimeWithTheTopBitSetCountsAsStarted)
{
    // Read as a signed number this time is negative, so a test such as "start greater than zero"
    // would take the clock as not yet started and begin again.
    rig.clock.Set(0x80000010u);
    cap.UpdateElapsedTime();
    rig.clock.Advance(250);
    cap.UpdateElapsedTime();
    EXPECT_EQ(cap.ElapsedMs, 250);
    // Across the wrap of the counter too.
    rig.clock.Set(0xFFFFFF00u);
    // A new object is needed because cap already has its start time. Unsigned subtraction carries
    // across the wrap: 0x100 - 0xFFFFFF00 is 0x200, or 512 ms.
    TCapTypeRootClass other;
    other.UpdateElapsedTime();
    rig.clock.Set(0x00000100u);
    other.UpdateElapsedTime();
    EXPECT_EQ(other.ElapsedMs, 0x200);
    other.Shutdown();
}

TEST_F(RootTest, SoundsPlayOnlyForNamedFilesThatExist)
{
    cap.PlaySoundFile("");
    cap.PlaySoundFile(tmp.file("missing.wav"));
    // For an empty or missing name not even the call that stops a playing sound is made.
    EXPECT_TRUE(rig.wave.Sounds().empty());
    const std::string start = MakeFile("start.wav");
    cap.StartSoundName = start;
    cap.PlayStartSound();
    const auto calls = rig.wave.Sounds();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].name.empty()); // any playing sound is stopped first
    EXPECT_EQ(calls[1].name, start);
    // Without SND_ASYNC the play call returns only after the sound has ended.
    EXPECT_EQ(calls[1].flags & plat::SND_ASYNC, 0u);
}

TEST(FrameIndexForElapsed, RoundsAtTheFivePercentMark)
{
    // The index is elapsed * rate / 1000 plus 0.05, cut to a whole number. A tick may thus come up
    // to a twentieth of a frame early, about 1.7 ms at 30 a second, and still count for the next
    // frame.
    EXPECT_EQ(FrameIndexForElapsed(0, 30), 0);
    EXPECT_EQ(FrameIndexForElapsed(1000, 30), 30);
    EXPECT_EQ(FrameIndexForElapsed(31, 30), 0);  // 0.93 + 0.05
    EXPECT_EQ(FrameIndexForElapsed(32, 30), 1);  // 0.96 + 0.05
    EXPECT_EQ(FrameIndexForElapsed(10000, 6), 60);
}

// ---- click sound ----

class ClickTest : public RootTest {
protected:
    void SetUp() override
    {
        MouseCursorAdd = true;
        MouseSoundAdd = true;
    }
    // The click lives in globals shared by the tests, so it is released after each one.
    void TearDown() override { FreeClickSound(); }

    // A 16-bit stereo click of `frames` frames, every sample `value`.
    static void LoadClick16(uint32_t frames, int16_t value, uint32_t rate = 22050)
    {
        ClickSoundFormat = plat::MakePcmFormat(rate, 2, 16);
        ClickSoundData.clear();
        // Two samples per frame, each stored low byte first, so the size in bytes is four times
        // the number of frames.
        for (uint32_t i = 0; i < frames * 2; ++i) {
            ClickSoundData.push_back(uint8_t(uint16_t(value) & 0xFF));
            ClickSoundData.push_back(uint8_t(uint16_t(value) >> 8));
        }
        ClickSoundSize = int32_t(ClickSoundData.size());
    }
    // The index counts samples, not frames: even ones are left, odd ones right.
    static int16_t Sample(const std::vector<uint8_t>& b, size_t i) { return int16_t(uint16_t(b[i * 2] | b[i * 2 + 1] << 8)); }
};

TEST_F(ClickTest, PrepareCopiesTheClickWhenNoSoundIsRecorded)
{
    LoadClick16(100, 1000);
    cap.PrepareClickSound();
    EXPECT_TRUE(cap.Click.ClickReady);
    EXPECT_EQ(cap.Click.ClickSize, 400);
    EXPECT_EQ(cap.Click.ClickData, ClickSoundData);

    TCapTypeRootClass off;
    // The click is still loaded here, so it is the setting alone that keeps it from becoming
    // ready.
    MouseSoundAdd = false;
    off.PrepareClickSound();
    EXPECT_FALSE(off.Click.ClickReady);
    off.Shutdown();
}

TEST_F(ClickTest, PrepareConvertsTheClickToThePcmRecordingFormat)
{
    LoadClick16(2205, 1000, 22050); // 100 ms
    // The recording format and AudioRecording are set before PrepareClickSound, which picks its
    // target format from them; without recording it would copy the click unchanged.
    plat::riff::WriteWaveFormat(cap.RecFormat.data(), plat::MakePcmFormat(44100, 2, 16), 18);
    cap.AudioRecording = true;
    cap.PrepareClickSound();
    ASSERT_TRUE(cap.Click.ClickReady);
    EXPECT_EQ(cap.Click.ClickFormat.nSamplesPerSec, 44100u);
    // About twice the frames, whole frames only.
    EXPECT_EQ(cap.Click.ClickSize % 4, 0);
    // Doubling the rate turns 2205 frames into 4410; the margin of 64 allows for what a resampler
    // adds or drops at the ends.
    EXPECT_NEAR(cap.Click.ClickSize / 4, 4410, 64);

    // A recording format that is not PCM gets no click.
    TCapTypeRootClass mp3;
    plat::riff::WaveFormatEx f = plat::MakePcmFormat(44100, 2, 16);
    f.wFormatTag = 0x55;
    plat::riff::WriteWaveFormat(mp3.RecFormat.data(), f, 18);
    mp3.AudioRecording = true;
    mp3.PrepareClickSound();
    EXPECT_FALSE(mp3.Click.ClickReady);
    mp3.Shutdown();
}

TEST_F(ClickTest, MixingStartsAtTheClickTimeAndCarriesIntoTheNextBuffer)
{
    // 200 frames of click; buffers of 166 ms holding 600 frames (1200 samples).
    LoadClick16(200, 1000);
    cap.CopyClickSound();
    cap.MsPerAudioBuffer = 166;
    // The buffer starts at 1162 ms and the click is due at 1200, so it begins 38 ms in. The
    // position is rounded down to an even sample, or left and right would change places.
    cap.Timeline.AudioBufStart = 1162;
    cap.SetClickMix(1200, 0);
    // 2400 samples of two bytes each. The click has 200 frames, that is 400 samples, and fills 548
    // to 947.
    std::vector<uint8_t> buf(2400 * 2, 0);
    cap.MixClickSound(buf.data(), uint32_t(buf.size()));
    // p = 38 * 2399 / 166 = 549 (about 23 %), on a frame: 548.
    EXPECT_EQ(Sample(buf, 547), 0);
    EXPECT_EQ(Sample(buf, 548), 1000);
    EXPECT_EQ(Sample(buf, 549), 1000); // the right channel of the same frame
    EXPECT_EQ(Sample(buf, 947), 1000);
    EXPECT_EQ(Sample(buf, 948), 0); // 400 click samples mixed
    // A mix time of -1 means that no click is pending.
    EXPECT_EQ(cap.ClickMixTime(), -1);

    // A click longer than the rest of the buffer goes on without a gap.
    LoadClick16(500, 1000);
    cap.CopyClickSound();
    // Due 138 ms into the buffer: 138 * 2399 / 166 gives sample 1994, which leaves room for 406 of
    // the click's 1000 samples.
    cap.SetClickMix(1300, 0);
    std::vector<uint8_t> first(2400 * 2, 0), second(2400 * 2, 0);
    cap.MixClickSound(first.data(), uint32_t(first.size()));
    const int32_t carried = cap.ClickMixOffset();
    // A time of 0 means "go on at the very start of the next buffer", while the offset remembers
    // how many samples have been used.
    EXPECT_EQ(cap.ClickMixTime(), 0);
    EXPECT_EQ(Sample(first, 2399), 1000);
    // The next buffer begins 166 ms later. It takes the remaining 594 samples, and 406 + 594 makes
    // the 1000 counted below.
    cap.Timeline.AudioBufStart = 1328;
    cap.MixClickSound(second.data(), uint32_t(second.size()));
    EXPECT_EQ(Sample(second, 0), 1000);
    // Every click sample landed exactly once.
    size_t mixed = 0;
    for (size_t i = 0; i < 2400; ++i)
        mixed += (Sample(first, i) != 0) + (Sample(second, i) != 0);
    EXPECT_EQ(mixed, 1000u);
    EXPECT_EQ(carried, 406); // samples 1994..2399 went into the first buffer
    EXPECT_EQ(cap.ClickMixTime(), -1);
}

TEST_F(ClickTest, MixingSaturates)
{
    LoadClick16(4, 10000);
    cap.CopyClickSound();
    cap.MsPerAudioBuffer = 166;
    cap.Timeline.AudioBufStart = 0;
    cap.SetClickMix(0, 0); // go on from the start of the buffer
    std::vector<uint8_t> buf;
    // Loud samples of both signs: 30000 + 10000 is held at 32767 instead of wrapping to a negative
    // value, while -30000 + 10000 fits and stays exact.
    for (int i = 0; i < 8; ++i) {
        const int16_t v = i % 2 ? int16_t(-30000) : int16_t(30000);
        buf.push_back(uint8_t(uint16_t(v) & 0xFF));
        buf.push_back(uint8_t(uint16_t(v) >> 8));
    }
    cap.MixClickSound(buf.data(), uint32_t(buf.size()));
    EXPECT_EQ(Sample(buf, 0), 32767);
    EXPECT_EQ(Sample(buf, 1), -20000);

    // 8-bit: 200 + 200 - 128 is 272, kept at 255.
    ClickSoundFormat = plat::MakePcmFormat(8000, 1, 8);
    ClickSoundData.assign(4, 200);
    ClickSoundSize = 4;
    cap.CopyClickSound();
    cap.SetClickMix(0, 0);
    // The middle value 128 is taken off once per sum: 100 + 200 - 128 = 172, 0 + 200 - 128 = 72,
    // and a silent 128 becomes the click's own 200.
    std::vector<uint8_t> b8 = {200, 100, 0, 128};
    cap.MixClickSound(b8.data(), 4);
    EXPECT_EQ(b8, (std::vector<uint8_t>{255, 172, 72, 200}));
}

TEST_F(ClickTest, AClickBeyondTheBufferWaits)
{
    LoadClick16(10, 1000);
    cap.CopyClickSound();
    cap.MsPerAudioBuffer = 166;
    cap.Timeline.AudioBufStart = 1000;
    // The buffer covers 1000 up to but not including 1166, so a click at 1166 belongs to the next
    // one. The samples stay untouched and the time stays set for the next call.
    cap.SetClickMix(1166, 0);
    std::vector<uint8_t> buf(400, 0);
    cap.MixClickSound(buf.data(), uint32_t(buf.size()));
    EXPECT_EQ(buf, std::vector<uint8_t>(400, 0));
    EXPECT_EQ(cap.ClickMixTime(), 1166);
}

// Records what WriteClickSound was told.
struct ClickProbe : TCapTypeRootClass {
    std::vector<bool> calls;
    // The base method is not called, so no click data is needed and nothing is mixed.
    void WriteClickSound(bool newClick) override { calls.push_back(newClick); }
};

TEST_F(ClickTest, HoldingAButtonGivesOneClick)
{
    bool down = false;
    ProgramServicesBundle().mouseButtons = [&] { return down; };
    ClickProbe probe;
    probe.Recording = true;
    // CheckMouseClick reports on each call, and the flag is true just when the button was up at
    // the last check and is down now: the held button gives true, false, false, and a fresh press
    // after the release gives true again.
    for (bool state : {false, true, true, true, false, true})
        down = state, probe.CheckMouseClick();
    EXPECT_EQ(probe.calls, (std::vector<bool>{false, true, false, false, false, true}));
    probe.Paused = true;
    probe.CheckMouseClick();
    // While paused the check does not report at all, not even with false, so the count stays at 6.
    EXPECT_EQ(probe.calls.size(), 6u);
    ProgramServicesBundle().mouseButtons.Clear();
    probe.Shutdown();
}

} // namespace
