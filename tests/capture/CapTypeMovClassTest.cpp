// The MOV type's frame path: the tick hands each frame to the coder's thread
// and goes on; a coder that is behind costs frames (skipped and counted),
// never the tick; what the coder took reaches the file in order.
#include "capture/CapTypeMovClass.h"
#include "core/Settings.h"
#include "media/QtEncoderClass.h"

#include "CaptureRig.h"
#include "EncoderCaptureRun.h"

#include <gtest/gtest.h>

#include <future>

using capturetest::CaptureRig;

namespace {

// An encoder whose first frame stays in the coder until the test lets it go.
class HeldEncoder : public TQtMp3EncoderClass {
public:
    std::promise<void> entered;
    std::shared_future<void> open;

    int16_t AddVideoFrame(const uint8_t* bits, int32_t timeMs) override
    {
        if (!m_held) {
            m_held = true;
            entered.set_value();
            // Bounded, so that a coder on the tick fails the test instead of hanging it.
            open.wait_for(std::chrono::seconds(5));
        }
        return TQtMp3EncoderClass::AddVideoFrame(bits, timeMs);
    }

private:
    bool m_held = false; // coder thread only
};

class HeldMov : public TCapTypeMovClass {
public:
    HeldMov()
    {
        auto encoder = std::make_unique<HeldEncoder>();
        held = encoder.get();
        Encoder = std::move(encoder);
    }
    HeldEncoder* held;
};

TEST(MovType, ACoderThatIsBehindNeverHoldsTheTick)
{
    CaptureRig rig;
    testsupport::TempDir tmp;
    rig.passive = true;
    CapFps = 10;
    AudioRec = false;
    MouseSoundAdd = false;
    MovVideoCodecType = int32_t(plat::qt::Fcc("avc1"));
    rig.engine.SetAutoFrames(false);
    rig.engine.EngineSetCapture(1, 10, 24, 1, 100, 320, 6, 1);
    rig.engine.GameAppears("Game", 64, 48);
    plat::RunUntilIdle();

    std::promise<void> opener;
    HeldMov cap;
    cap.held->open = opener.get_future().share();
    std::future<void> entered = cap.held->entered.get_future();
    cap.FormatCode = 13;
    cap.ColorBits = 24;
    cap.OutWidth = 64;
    cap.OutHeight = 48;
    cap.SetFileName(tmp.file("held"));
    cap.StartRecording();
    ASSERT_TRUE(cap.Recording) << cap.StartError;
    const auto tick = [&] {
        rig.clock.Advance(100);
        rig.engine.DeliverFrame();
        cap.OnFrameTick(plat::timeGetTime());
    };
    tick();
    entered.wait(); // the first frame is in the coder and stays there
    const int32_t beyond = 3;
    for (size_t i = 1; i < TCapTypeMovClass::kQueuedFrames + beyond; ++i)
        tick(); // returns although the coder does not
    EXPECT_EQ(cap.FramesSkipped, beyond);
    EXPECT_EQ(cap.FramesWritten, 0);

    opener.set_value();
    cap.WaitFramesWritten();
    EXPECT_EQ(cap.FramesWritten, int32_t(TCapTypeMovClass::kQueuedFrames));
    tick();
    cap.Shutdown(); // codes what waits before the movie is closed
    const int32_t written = int32_t(TCapTypeMovClass::kQueuedFrames) + 1;
    EXPECT_EQ(cap.FramesWritten, written);
    EXPECT_EQ(cap.FramesSkipped, beyond);

    // The frames the coder took, in the order the game drew them; the
    // skipped ones left their places to the frame before.
    const std::vector<int32_t> serials = capturetest::DecodedSerials(cap.FileName, 64, 48);
    ASSERT_EQ(serials.size(), size_t(written));
    capturetest::ExpectRisingSerials(serials);
    EXPECT_GT(serials.back() - serials.front(), written - 1) << "the skipped frames are not in the file";
}

} // namespace
