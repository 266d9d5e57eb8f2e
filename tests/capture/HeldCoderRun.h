#pragma once
// The run of an encoder type whose frame path holds its first frame until the
// test lets it go (MOV: the coder; RealMedia: the frame thread that makes the
// coder's picture): the tick goes on, the frames past the queue are skipped
// and counted, and the frames taken reach the file in order.
#include "capture/CapTypeRootClass.h"
#include "core/Settings.h"

#include "CaptureRig.h"
#include "EncoderCaptureRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>

namespace capturetest {

// Kept by the held encoder; Hold runs on the thread that is to be held.
class FirstFrameHold {
public:
    std::promise<void> entered;
    std::shared_future<void> open;

    void Hold()
    {
        if (m_held)
            return;
        m_held = true;
        entered.set_value();
        // Bounded, so that a coder on the tick fails the test instead of
        // hanging it; long enough for a busy machine.
        open.wait_for(std::chrono::seconds(30));
    }

private:
    bool m_held = false; // the held thread only
};

// Before the capture object is made: 10 frames a second of a 64x48 game, no sound.
inline void PrepareHeldRun(CaptureRig& rig)
{
    rig.passive = true;
    CapFps = 10;
    AudioRec = false;
    MouseSoundAdd = false;
    rig.engine.SetAutoFrames(false);
    rig.engine.EngineSetCapture(1, 10, 24, 1, 100, 320, 6, 1);
    rig.engine.GameAppears("Game", 64, 48);
    plat::RunUntilIdle();
}

// Whether the file gives each slot a picture (repeats of the one before in
// the places of skipped frames) or only the pictures taken.
enum class SkippedPlaces { Repeated, Absent };

inline void ExpectAHeldFramePathNeverHoldsTheTick(CaptureRig& rig, TCapTypeRootClass& cap, FirstFrameHold& hold,
                                                  int32_t formatCode, size_t queuedFrames, const std::string& file,
                                                  SkippedPlaces places)
{
    std::promise<void> opener;
    hold.open = opener.get_future().share();
    std::future<void> entered = hold.entered.get_future();
    cap.FormatCode = formatCode;
    cap.ColorBits = 24;
    cap.OutWidth = 64;
    cap.OutHeight = 48;
    cap.SetFileName(file);
    cap.StartRecording();
    ASSERT_TRUE(cap.Recording) << cap.StartError;
    const auto tick = [&] {
        rig.clock.Advance(100);
        rig.engine.DeliverFrame();
        cap.OnFrameTick(plat::timeGetTime());
    };
    tick();
    entered.wait(); // the first frame is held
    const int32_t beyond = 3;
    for (size_t i = 1; i < queuedFrames + beyond; ++i)
        tick(); // returns although the held thread does not
    EXPECT_EQ(cap.FramesSkipped, beyond);
    EXPECT_EQ(cap.FramesWritten, 0);

    opener.set_value();
    cap.WaitFramesWritten();
    EXPECT_EQ(cap.FramesWritten, int32_t(queuedFrames));
    tick();
    cap.Shutdown(); // codes what waits before the file is finished
    const int32_t written = int32_t(queuedFrames) + 1;
    EXPECT_EQ(cap.FramesWritten, written);
    EXPECT_EQ(cap.FramesSkipped, beyond);

    // The frames taken, in the order the game drew them; the skipped ones
    // left their places to the frame before.
    std::vector<int32_t> serials = DecodedSerials(cap.FileName, 64, 48);
    if (places == SkippedPlaces::Repeated)
        serials.erase(std::unique(serials.begin(), serials.end()), serials.end());
    ASSERT_EQ(serials.size(), size_t(written));
    ExpectRisingSerials(serials);
    EXPECT_GT(serials.back() - serials.front(), written - 1) << "the skipped frames are not in the file";
}

} // namespace capturetest
