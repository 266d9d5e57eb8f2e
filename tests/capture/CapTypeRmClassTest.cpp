// The RealMedia type's frame path: the tick hands each frame to the frame
// thread, which makes the coder's picture of it (the colour conversion) and
// queues it for the job; a frame thread that is behind costs frames (skipped
// and counted), never the tick; what it took reaches the file in order.
#include "capture/CapTypeRmClass.h"
#include "core/Settings.h"
#include "media/RmEncoderClass.h"

#include "CaptureRig.h"
#include "HeldCoderRun.h"

#include <gtest/gtest.h>

using capturetest::CaptureRig;

namespace {

// An encoder whose first frame stays on the frame thread, before its picture
// is made, until the test lets it go.
class HeldEncoder : public TRmEncoderClass {
public:
    capturetest::FirstFrameHold hold;

    HRESULT WriteVideoSample(const plat::rm::SamplePtr& sample) override
    {
        hold.Hold();
        return TRmEncoderClass::WriteVideoSample(sample);
    }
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
    capturetest::PrepareHeldRun(rig);
    RmVideoAutoOpt = false;
    RmEncodingTypeV = 0;
    HeldRm cap;
    capturetest::ExpectAHeldFramePathNeverHoldsTheTick(rig, cap, cap.held->hold, 11, TCapTypeRmClass::kQueuedFrames,
                                                       tmp.file("held"), capturetest::SkippedPlaces::Repeated);
}

} // namespace
