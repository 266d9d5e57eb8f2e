#include "capture/CapTypeRootClass.h"
#include "capture/CaptureStart.h"
#include "core/RunState.h"
#include "core/Settings.h"

#include "CaptureRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

using capturetest::CaptureRig;

namespace {

// Notes every frame write: elapsed time, buffer and the serial it shows.
struct TickProbe : TCapTypeRootClass {
    struct Write {
        int32_t elapsedMs, buffer, serial, shown, placeMs;
    };
    std::vector<Write> writes;
    std::function<void()> onWrite;
    bool* deleted = nullptr;

    ~TickProbe() override
    {
        if (deleted)
            *deleted = true;
    }
    void WriteVideoFrame() override
    {
        writes.push_back({ElapsedMs, BufferIndex, FrameSerial, plat::SyntheticEngine::ReadFrameSerial(FrameInfo, FrameBits),
                          PlaceMs});
        EXPECT_EQ(CurBuffer, BufferIndex == 0 ? BufferA.get() : BufferB.get());
        if (onWrite)
            onWrite();
    }
};

class FrameTickTest : public ::testing::Test {
protected:
    CaptureRig rig;

    void SetUp() override
    {
        rig.passive = true;
        rig.engine.SetAutoFrames(false);
        rig.engine.EngineSetCapture(1, 10, 24, 1, 100, 320, 6, 1);
    }
    void GameUp()
    {
        rig.engine.GameAppears("Game", 64, 48);
        plat::RunUntilIdle();
    }
    void Tick(TCapTypeRootClass& cap) { cap.OnFrameTick(plat::timeGetTime()); }
    bool QueriedSince(size_t from)
    {
        const auto log = rig.engine.CallLog();
        return std::any_of(log.begin() + std::ptrdiff_t(std::min(from, log.size())), log.end(),
                           [](const std::string& c) { return c.rfind("EngineQueryFrame", 0) == 0; });
    }
};

TEST_F(FrameTickTest, StartWithoutAFrameFormatFailsInsteadOfReadingNothing)
{
    TickProbe cap;
    EXPECT_FALSE(cap.PrepareCapture()); // armed, no game yet
    EXPECT_FALSE(cap.StartError.empty());
    EXPECT_EQ(cap.FrameInfo, nullptr);
    EXPECT_EQ(cap.FrameInfoBytes(), 0u);
    EXPECT_EQ(cap.FrameImageBytes(), 0u);
    cap.Shutdown();

    rig.engine.SetFormatReady(false);
    GameUp();
    TickProbe waiting;
    EXPECT_FALSE(waiting.PrepareCapture());
    waiting.Shutdown();
}

TEST_F(FrameTickTest, NewFramesAreWrittenAndTheOldOneOncePerSecond)
{
    GameUp();
    TickProbe cap;
    ASSERT_TRUE(cap.PrepareCapture());
    cap.Recording = true;
    Tick(cap); // the first tick writes even the blank buffer
    ASSERT_EQ(cap.writes.size(), 1u);
    EXPECT_EQ(cap.writes[0].elapsedMs, 0);

    rig.clock.Advance(500);
    Tick(cap);
    rig.clock.Advance(500);
    Tick(cap); // 1000 ms: not yet
    EXPECT_EQ(cap.writes.size(), 1u);
    rig.clock.Advance(1);
    Tick(cap);
    ASSERT_EQ(cap.writes.size(), 2u);
    EXPECT_EQ(cap.writes[1].elapsedMs, 1001);
    EXPECT_EQ(cap.writes[1].serial, cap.writes[0].serial);

    // Delivered frames: each is written once, from whichever buffer holds it.
    std::vector<int32_t> buffers;
    for (int i = 0; i < 4; ++i) {
        rig.clock.Advance(100);
        const int32_t serial = rig.engine.DeliverFrame();
        ASSERT_GT(serial, 0);
        Tick(cap);
        Tick(cap); // same frame again: nothing
        ASSERT_EQ(cap.writes.size(), size_t(3 + i));
        EXPECT_EQ(cap.writes.back().serial, serial);
        EXPECT_EQ(cap.writes.back().shown, serial);
        buffers.push_back(cap.writes.back().buffer);
    }
    // The frames alternate between buffers; which ones is the engine's
    // choice (it keeps to those it wrote before).
    EXPECT_GE(std::set<int32_t>(buffers.begin(), buffers.end()).size(), 2u);
    // Every processed tick gives its buffer back.
    EXPECT_EQ(rig.engine.HeldBuffer(), -1);
    EXPECT_TRUE(FrameLagging);
    cap.Shutdown();
}

// A frame that reaches the buffers later than it was taken (coded on another
// thread, a late tick) is written at the time it was taken; a frame written
// again for a stalled game is written at the time of the tick.
TEST_F(FrameTickTest, AFrameIsPlacedByWhenItWasTakenNotWhenItArrived)
{
    GameUp();
    TickProbe cap;
    ASSERT_TRUE(cap.PrepareCapture());
    cap.Recording = true;
    Tick(cap); // a blank buffer: it has no taking time
    ASSERT_EQ(cap.writes.size(), 1u);
    EXPECT_EQ(cap.writes[0].placeMs, 0);

    struct Step {
        uint32_t beforeMs, lateMs; // clock before the frame is taken, and until the tick
        int32_t placeMs, elapsedMs;
    } steps[] = {{200, 80, 200, 280}, {20, 0, 300, 300}, {10, 150, 310, 460}, {90, 5, 550, 555}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.placeMs);
        rig.clock.Advance(s.beforeMs);
        ASSERT_GT(rig.engine.DeliverFrame(), 0);
        rig.clock.Advance(s.lateMs);
        Tick(cap);
        ASSERT_FALSE(cap.writes.empty());
        EXPECT_EQ(cap.writes.back().elapsedMs, s.elapsedMs);
        EXPECT_EQ(cap.writes.back().placeMs, s.placeMs);
    }
    // The game stalls: the last frame is written again at the tick's time.
    rig.clock.Advance(1200);
    Tick(cap);
    EXPECT_EQ(cap.writes.back().placeMs, 1755);
    EXPECT_EQ(cap.writes.size(), 6u);
    cap.Shutdown();
}

// The ticks come late for two frames: each frame made meanwhile is written
// once, in order, at the time it was taken.
TEST_F(FrameTickTest, TicksThatComeLateWriteEveryFrameMadeMeanwhile)
{
    GameUp();
    TickProbe cap;
    ASSERT_TRUE(cap.PrepareCapture());
    cap.Recording = true;
    Tick(cap);
    ASSERT_EQ(cap.writes.size(), 1u);

    std::vector<int32_t> serials;
    for (int i = 0; i < 3; ++i) {
        rig.clock.Advance(100);
        serials.push_back(rig.engine.DeliverFrame());
        ASSERT_GT(serials.back(), 0);
    }
    rig.clock.Advance(40);
    for (int i = 0; i < 4; ++i)
        Tick(cap); // the last one finds nothing new
    ASSERT_EQ(cap.writes.size(), 4u);
    for (size_t i = 0; i < serials.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cap.writes[i + 1].serial, serials[i]);
        EXPECT_EQ(cap.writes[i + 1].shown, serials[i]);
        EXPECT_EQ(cap.writes[i + 1].placeMs, int32_t(100 * (i + 1)));
        EXPECT_EQ(cap.writes[i + 1].elapsedMs, 340);
    }
    EXPECT_EQ(rig.engine.HeldBuffer(), -1);
    cap.Shutdown();
}

// The engine fills its buffers from the arming on, while the file is still
// being opened. Those frames all come before the recording's time: written,
// each would take a place of its own at 0 and push the frames after them
// past their time (a movie's grid then holds more frames than its seconds).
// Only the newest of them is the recording's first picture.
TEST_F(FrameTickTest, FramesTakenBeforeTheStartGiveOnlyTheNewestAsTheFirstFrame)
{
    GameUp();
    TickProbe cap;
    ASSERT_TRUE(cap.PrepareCapture());
    std::vector<int32_t> before;
    for (int i = 0; i < 3; ++i) {
        rig.clock.Advance(60);
        before.push_back(rig.engine.DeliverFrame());
        ASSERT_GT(before.back(), 0);
    }
    rig.clock.Advance(20);
    cap.Recording = true;
    Tick(cap); // the recording's time starts here
    ASSERT_EQ(cap.writes.size(), 1u);
    EXPECT_EQ(cap.writes[0].serial, before.back());
    EXPECT_EQ(cap.writes[0].shown, before.back());
    EXPECT_EQ(cap.writes[0].placeMs, 0);

    rig.clock.Advance(50);
    const int32_t after = rig.engine.DeliverFrame();
    for (int i = 0; i < 3; ++i)
        Tick(cap);
    ASSERT_EQ(cap.writes.size(), 2u);
    EXPECT_EQ(cap.writes[1].serial, after);
    EXPECT_EQ(cap.writes[1].placeMs, 50);
    EXPECT_EQ(rig.engine.HeldBuffer(), -1);
    cap.Shutdown();
}

// The ticks fall behind just before the stop: the frames still waiting in
// the engine are written at the stop, at the times they were taken, so the
// picture lasts as long as the recording. In a pause nothing more is written.
TEST_F(FrameTickTest, FramesStillWaitingAtTheStopAreWritten)
{
    GameUp();
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused);
        TickProbe cap;
        ASSERT_TRUE(cap.PrepareCapture());
        cap.Recording = true;
        Tick(cap);
        ASSERT_EQ(cap.writes.size(), 1u);
        std::vector<int32_t> serials;
        for (int i = 0; i < 3; ++i) {
            rig.clock.Advance(70);
            serials.push_back(rig.engine.DeliverFrame());
            ASSERT_GT(serials.back(), 0);
        }
        rig.clock.Advance(20);
        if (paused)
            cap.TogglePause();
        rig.clock.Advance(500);
        EXPECT_EQ(cap.StopTimeMs(), paused ? 230 : 730);
        if (paused) {
            EXPECT_EQ(cap.writes.size(), 1u);
        } else {
            ASSERT_EQ(cap.writes.size(), 4u);
            for (size_t i = 0; i < serials.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(cap.writes[i + 1].serial, serials[i]);
                EXPECT_EQ(cap.writes[i + 1].shown, serials[i]);
                EXPECT_EQ(cap.writes[i + 1].placeMs, int32_t(70 * (i + 1)));
            }
        }
        EXPECT_EQ(rig.engine.HeldBuffer(), -1);
        cap.Shutdown();
    }
}

// A container whose picture ends with its last frame gets that frame again
// in the stop's last slot when the game drew nothing for a slot or more, so
// its picture lasts as long as the recording; types counted in frame slots
// (they pad with empty frames themselves) and a stop right after a frame
// get nothing more.
TEST_F(FrameTickTest, APictureThatEndsWithItsLastFrameLastsToTheStop)
{
    struct EndingProbe : TickProbe {
        bool endsWithLastFrame = false;
        bool PictureEndsWithLastFrame() const override { return endsWithLastFrame; }
        void WriteVideoFrame() override
        {
            TickProbe::WriteVideoFrame();
            ++FramesWritten;
        }
    };
    struct Case {
        bool endsWithLastFrame;
        uint32_t idleMs;
        int32_t repeatPlaceMs; // -1: no repeat
    };
    const Case cases[] = {{true, 600, 620}, {true, 90, -1}, {false, 600, -1}};
    GameUp();
    const int32_t fps = CapFps;
    CapFps = 20; // 50-ms slots
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.endsWithLastFrame << " after " << c.idleMs << " ms");
        EndingProbe cap;
        cap.endsWithLastFrame = c.endsWithLastFrame;
        ASSERT_TRUE(cap.PrepareCapture());
        cap.Recording = true;
        Tick(cap);
        rig.clock.Advance(70);
        ASSERT_GT(rig.engine.DeliverFrame(), 0);
        Tick(cap);
        ASSERT_EQ(cap.writes.size(), 2u);
        rig.clock.Advance(c.idleMs);
        EXPECT_EQ(cap.StopTimeMs(), int64_t(70 + c.idleMs));
        if (c.repeatPlaceMs < 0) {
            EXPECT_EQ(cap.writes.size(), 2u);
        } else {
            ASSERT_EQ(cap.writes.size(), 3u);
            EXPECT_EQ(cap.writes[2].placeMs, c.repeatPlaceMs);
            EXPECT_EQ(cap.writes[2].shown, cap.writes[1].shown);
        }
        cap.Shutdown();
        rig.clock.Advance(2000);
    }
    CapFps = fps;
}

TEST_F(FrameTickTest, TicksWhilePausedOrNotRecordingChangeNothing)
{
    GameUp();
    TickProbe cap;
    ASSERT_TRUE(cap.PrepareCapture());
    Tick(cap); // not recording yet
    EXPECT_TRUE(cap.writes.empty());
    EXPECT_FALSE(FrameLagging);

    cap.Recording = true;
    Tick(cap);
    rig.clock.Advance(300);
    cap.TogglePause();
    const int32_t elapsed = cap.ElapsedMs;
    const size_t calls = rig.engine.CallLog().size();
    rig.engine.DeliverFrame();
    rig.clock.Advance(2000);
    Tick(cap);
    EXPECT_EQ(cap.ElapsedMs, elapsed);
    EXPECT_FALSE(QueriedSince(calls));
    EXPECT_EQ(cap.writes.size(), 1u);

    cap.TogglePause();
    rig.clock.Advance(200);
    const int32_t after = rig.engine.DeliverFrame();
    Tick(cap);
    Tick(cap);
    // The frame of the pause is left out; the two paused seconds are not counted.
    ASSERT_EQ(cap.writes.size(), 2u);
    EXPECT_EQ(cap.writes[1].serial, after);
    EXPECT_EQ(cap.writes[1].elapsedMs, 500);
    cap.Shutdown();
}

// Frames still waiting in the engine at a pause: those taken before it are
// written after the resume at the times they were taken, those taken during
// it never, and the ticks go on with the frames after it.
TEST_F(FrameTickTest, FramesWaitingAtAPauseKeepTheirPlaceAndThePauseItsGap)
{
    GameUp();
    TickProbe cap;
    ASSERT_TRUE(cap.PrepareCapture());
    cap.Recording = true;
    Tick(cap);
    ASSERT_EQ(cap.writes.size(), 1u);

    rig.clock.Advance(100);
    const int32_t beforeA = rig.engine.DeliverFrame();
    rig.clock.Advance(100);
    const int32_t beforeB = rig.engine.DeliverFrame();
    rig.clock.Advance(50);
    cap.TogglePause(); // at 250 ms of recording
    rig.clock.Advance(100);
    ASSERT_GT(rig.engine.DeliverFrame(), 0); // the engine is not paused yet
    rig.clock.Advance(1000);
    Tick(cap);
    EXPECT_EQ(cap.writes.size(), 1u);
    cap.TogglePause();
    rig.clock.Advance(100);
    const int32_t afterA = rig.engine.DeliverFrame();
    ASSERT_GT(afterA, 0);
    for (int i = 0; i < 5; ++i)
        Tick(cap); // one finds the frame of the pause, the last nothing new
    ASSERT_EQ(cap.writes.size(), 4u);
    struct Want {
        int32_t serial, placeMs;
    } want[] = {{beforeA, 100}, {beforeB, 200}, {afterA, 350}};
    // (Paused at 250 ms for 1100 ms: the frame after it is taken at 350.)
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cap.writes[i + 1].serial, want[i].serial);
        EXPECT_EQ(cap.writes[i + 1].shown, want[i].serial);
        EXPECT_EQ(cap.writes[i + 1].placeMs, want[i].placeMs);
        EXPECT_EQ(cap.writes[i + 1].elapsedMs, 350);
    }
    // A tick with nothing new for over a second repeats the last frame
    // written, never one of the pause.
    rig.clock.Advance(1100);
    Tick(cap);
    ASSERT_EQ(cap.writes.size(), 5u);
    EXPECT_EQ(cap.writes[4].serial, afterA);
    EXPECT_EQ(rig.engine.HeldBuffer(), -1);
    cap.Shutdown();
}

TEST_F(FrameTickTest, DeletionFromInsideTheTickWaitsForItsEnd)
{
    GameUp();
    bool deleted = false;
    auto* cap = new TickProbe;
    cap->deleted = &deleted;
    ASSERT_TRUE(cap->PrepareCapture());
    cap->Recording = true;
    Captures().Install(cap);
    cap->onWrite = [&] {
        DeleteCaptureObject(cap);
        EXPECT_FALSE(deleted); // still inside its tick
        EXPECT_EQ(CurrentCapType(), nullptr);
    };
    Tick(*cap);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(rig.engine.HeldBuffer(), -1);
}

} // namespace
