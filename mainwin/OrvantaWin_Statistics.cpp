// Once per second of capture time: the effective frame rate, the stop of a
// capture that cannot keep up, the segment length limit and the user's time
// limit (stop, or split into the next file up to a total).
#include "mainwin/OrvantaWin.h"

#include "capture/CapTypeRootClass.h"
#include "capture/CaptureStart.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "mainwin/CaptureLimits.h"
#include "mainwin/CaptureStateDisplay.h"

void TOrvantaWin::UpdateCaptureStatistics()
{
    TCapTypeRootClass* capture = CurrentCapType();
    if (!capture)
        return;
    const int32_t elapsed = capture->ElapsedMs;
    const double interval = static_cast<double>(elapsed - StatElapsedMs.load());
    if (interval < 1000.0)
        return;
    PostToSelf(WM_CAPTURE_SHOWTIME);
    if (!capture->CheckFileStillThere())
        return; // the stop is asked for; the message names the file
    if (elapsed >= capture->SegmentLimitMs) {
        SplitAtSegmentLimit();
        return;
    }
    if (SegmentTimeLimited && static_cast<uint32_t>(elapsed) >= SegmentTimeLimit) {
        StopByLimit();
        return;
    }
    const int32_t frames = capture->FramesWritten - StatFrames;
    StatElapsedMs = elapsed;
    StatFrames = capture->FramesWritten;

    const EffectiveRate rate = EffectiveRateOf(frames, interval, CapFps);
    CapturePercent = rate.percent;
    ShowFpsDisplay(true, rate.fps);

    if (AutoBreakCheck) {
        if (CapturePercent < kSlowCapturePercent) {
            if (++SlowSeconds >= kSlowCaptureSeconds) {
                CaptureStopRequested = true;
                MainMsgCode = kMsgCaptureTooSlow;
                StopPercent = CapturePercent;
                PostToSelf(WM_CAPTURE_STOPREQUEST);
                return;
            }
        } else {
            SlowSeconds = 0;
        }
    }
    if (CaptureStopRequested) {
        StopPercent = 3;
        PostToSelf(WM_CAPTURE_STOPREQUEST);
    }
}

void TOrvantaWin::StopByLimit()
{
    if (TimeLimitType == 2 || (TimeLimitType == 1 && TotalTimeLeft > 0)) {
        SplitAtTimeLimit();
        return;
    }
    LimitEnded = true;
    PostToSelf(WM_CAPTURE_STOPREQUEST);
}

bool TOrvantaWin::ApplyTimeLimit(uint32_t consumed, uint32_t next)
{
    NewCaptureRun = false;
    if (TimeLimitType != 1)
        return true;
    TimeLimitBudget budget{SegmentTimeLimit.load(), TotalTimeLeft};
    const bool paid = ChargeTimeLimit(budget, consumed, next);
    SegmentTimeLimit = budget.segmentTimeLimit;
    TotalTimeLeft = budget.totalTimeLeft;
    return paid;
}

void TOrvantaWin::SplitCapture(uint32_t consumed, uint32_t next, bool chargeLimit)
{
    NewCaptureRun = false;
    TCapTypeRootClass* capture = CurrentCapType();
    if (!capture)
        return;
    if (chargeLimit && TimeLimitType == 1 && !ApplyTimeLimit(consumed, next)) {
        // The total is used up before this split: this file is the last.
        LimitEnded = true;
        PostToSelf(WM_CAPTURE_STOPREQUEST);
        return;
    }
    capture->StopSoundName.clear();
    DeleteCurrentCapType();
    SetCaptureState(csBetweenFiles, false);
    PostToSelf(WM_CAPTURE_STARTREQUEST);
}

void TOrvantaWin::SplitAtSegmentLimit()
{
    TCapTypeRootClass* capture = CurrentCapType();
    const uint32_t limit = capture ? static_cast<uint32_t>(capture->SegmentLimitMs) : 0;
    SplitCapture(limit, limit, true);
}

void TOrvantaWin::SplitAtTimeLimit() { SplitCapture(SegmentTimeLimit.load(), static_cast<uint32_t>(TimeLengthLimit), true); }
