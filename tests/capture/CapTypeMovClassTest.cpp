// The MOV type's frame path: the tick hands each frame to the coder's thread
// and goes on; a coder that is behind costs frames (skipped and counted),
// never the tick; what the coder took reaches the file in order.
#include "capture/CapTypeMovClass.h"
#include "core/Settings.h"
#include "media/QtEncoderClass.h"

#include "CaptureRig.h"
#include "HeldCoderRun.h"

#include <gtest/gtest.h>

using capturetest::CaptureRig;

namespace {

// An encoder whose first frame stays in the coder until the test lets it go.
class HeldEncoder : public TQtMp3EncoderClass {
public:
    capturetest::FirstFrameHold hold;

    int16_t AddVideoFrame(const uint8_t* bits, int32_t timeMs) override
    {
        hold.Hold();
        return TQtMp3EncoderClass::AddVideoFrame(bits, timeMs);
    }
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
    capturetest::PrepareHeldRun(rig);
    MovVideoCodecType = int32_t(plat::qt::Fcc("avc1"));
    HeldMov cap;
    capturetest::ExpectAHeldFramePathNeverHoldsTheTick(rig, cap, cap.held->hold, 13, TCapTypeMovClass::kQueuedFrames,
                                                       tmp.file("held"), capturetest::SkippedPlaces::Absent);
}

} // namespace
