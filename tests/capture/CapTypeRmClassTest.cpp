// The RealMedia type's frame path: the tick hands each frame to the frame
// thread, which makes the coder's picture of it (the colour conversion) and
// queues it for the job; a frame thread that is behind costs frames (skipped
// and counted), never the tick; what it took reaches the file in order.
#include "capture/CapTypeRmClass.h"
#include "core/Settings.h"
#include "media/RmEncoderClass.h"

#include "CaptureRig.h"
#include "EncoderCaptureRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

using capturetest::CaptureRig;

namespace {

// An encoder whose first frame stays on the frame thread, before its picture
// is made, until the test lets it go.
class HeldEncoder : public TRmEncoderClass {
public:
    std::promise<void> entered;
    std::shared_future<void> open;

    HRESULT WriteVideoSample(const plat::rm::SamplePtr& sample) override
    {
        if (!m_held) {
            m_held = true;
            entered.set_value();
            // Bounded, so that a conversion on the tick fails the test
            // instead of hanging it; long enough for a busy machine.
            open.wait_for(std::chrono::seconds(30));
        }
        return TRmEncoderClass::WriteVideoSample(sample);
    }

private:
    bool m_held = false; // frame thread only
};

class HeldRm : public TCapTypeRmClass {
public:
    HeldRm()
    {
        auto encoder = std::make_unique<HeldEncoder>();
        held = encoder.get();
        Encoder = std::move(encoder);
    }
    HeldEncoder* held;
};

TEST(RmType, AFrameThreadThatIsBehindNeverHoldsTheTick)
{
    if (!testsupport::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    CaptureRig rig;
    testsupport::TempDir tmp;
    rig.passive = true;
    CapFps = 10;
    AudioRec = false;
    MouseSoundAdd = false;
    RmVideoAutoOpt = false;
    RmEncodingTypeV = 0;
    rig.engine.SetAutoFrames(false);
    rig.engine.EngineSetCapture(1, 10, 24, 1, 100, 320, 6, 1);
    rig.engine.GameAppears("Game", 64, 48);
    plat::RunUntilIdle();

    std::promise<void> opener;
    HeldRm cap;
    cap.held->open = opener.get_future().share();
    std::future<void> entered = cap.held->entered.get_future();
    cap.FormatCode = 11;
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
    entered.wait(); // the first frame is on the frame thread and stays there
    const int32_t beyond = 3;
    for (size_t i = 1; i < TCapTypeRmClass::kQueuedFrames + beyond; ++i)
        tick(); // returns although the frame thread does not
    EXPECT_EQ(cap.FramesSkipped, beyond);
    EXPECT_EQ(cap.FramesWritten, 0);

    opener.set_value();
    cap.WaitFramesWritten();
    EXPECT_EQ(cap.FramesWritten, int32_t(TCapTypeRmClass::kQueuedFrames));
    tick();
    cap.Shutdown(); // codes what waits before the file is finished
    const int32_t written = int32_t(TCapTypeRmClass::kQueuedFrames) + 1;
    EXPECT_EQ(cap.FramesWritten, written);
    EXPECT_EQ(cap.FramesSkipped, beyond);

    // The frames the frame thread took, in the order the game drew them;
    // the skipped ones left their places to the frame before.
    std::vector<int32_t> serials = capturetest::DecodedSerials(cap.FileName, 64, 48);
    serials.erase(std::unique(serials.begin(), serials.end()), serials.end());
    ASSERT_EQ(serials.size(), size_t(written));
    capturetest::ExpectRisingSerials(serials);
    EXPECT_GT(serials.back() - serials.front(), written - 1) << "the skipped frames are not in the file";
}

} // namespace
