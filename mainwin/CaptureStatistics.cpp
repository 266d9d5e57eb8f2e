#include "mainwin/CaptureStatistics.h"

#include "capture/CapTypeRootClass.h"
#include "capture/CaptureOwner.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "mainwin/CaptureLimits.h"

#include <utility>

CaptureStatistics::CaptureStatistics(TCaptureOwner& captures, bool& newCaptureRun, Hooks hooks)
    : m_captures(captures), m_newCaptureRun(newCaptureRun), m_hooks(std::move(hooks))
{
}

void CaptureStatistics::BeginRun()
{
    const TimeLimitBudget budget =
        InitialTimeLimits(static_cast<uint32_t>(TimeLengthLimit), static_cast<uint32_t>(TimeLimitTotal));
    SegmentTimeLimit = budget.segmentTimeLimit;
    SegmentTimeLimited = TimeLenLimit;
    TotalTimeLeft = budget.totalTimeLeft;
}

void CaptureStatistics::BeginFile()
{
    StatElapsedMs = 0;
    StatFrames = 0;
    SlowSeconds = 0;
}

void CaptureStatistics::UpdateCaptureStatistics()
{
    TCapTypeRootClass* capture = m_captures.Current();
    if (!capture)
        return;
    const int32_t elapsed = capture->ElapsedMs;
    const double interval = static_cast<double>(elapsed - StatElapsedMs.load());
    if (interval < 1000.0)
        return;
    Post(WM_CAPTURE_SHOWTIME);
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
    m_hooks.showFps(rate.fps);

    if (AutoBreakCheck) {
        if (CapturePercent < kSlowCapturePercent) {
            if (++SlowSeconds >= kSlowCaptureSeconds) {
                CaptureStopRequested = true;
                MainMsgCode = kMsgCaptureTooSlow;
                StopPercent = CapturePercent;
                Post(WM_CAPTURE_STOPREQUEST);
                return;
            }
        } else {
            SlowSeconds = 0;
        }
    }
    if (CaptureStopRequested) {
        StopPercent = 3;
        Post(WM_CAPTURE_STOPREQUEST);
    }
}

void CaptureStatistics::AfterAudioBuffer(const TCapTypeRootClass& capture)
{
    const int32_t elapsed = capture.ElapsedMs;
    // A split deletes the capture: nothing of it is read after this.
    if (SegmentTimeLimited && elapsed - StatElapsedMs.load() >= 1000 &&
        static_cast<uint32_t>(elapsed) >= SegmentTimeLimit)
        StopByLimit();
    if (CaptureStopRequested) {
        StopPercent = 3;
        Post(WM_CAPTURE_STOPREQUEST);
    }
}

void CaptureStatistics::StopByLimit()
{
    if (TimeLimitType == 2 || (TimeLimitType == 1 && TotalTimeLeft > 0)) {
        SplitAtTimeLimit();
        return;
    }
    LimitEnded = true;
    Post(WM_CAPTURE_STOPREQUEST);
}

bool CaptureStatistics::ApplyTimeLimit(uint32_t consumed, uint32_t next)
{
    m_newCaptureRun = false;
    if (TimeLimitType != 1)
        return true;
    TimeLimitBudget budget{SegmentTimeLimit.load(), TotalTimeLeft};
    const bool paid = ChargeTimeLimit(budget, consumed, next);
    SegmentTimeLimit = budget.segmentTimeLimit;
    TotalTimeLeft = budget.totalTimeLeft;
    return paid;
}

void CaptureStatistics::SplitCapture(uint32_t consumed, uint32_t next)
{
    m_newCaptureRun = false;
    TCapTypeRootClass* capture = m_captures.Current();
    if (!capture)
        return;
    if (TimeLimitType == 1 && !ApplyTimeLimit(consumed, next)) {
        // The total is used up before this split: this file is the last.
        LimitEnded = true;
        Post(WM_CAPTURE_STOPREQUEST);
        return;
    }
    capture->StopSoundName.clear();
    m_captures.Delete(capture);
    m_hooks.betweenFiles();
    Post(WM_CAPTURE_STARTREQUEST);
}

void CaptureStatistics::SplitAtSegmentLimit()
{
    TCapTypeRootClass* capture = m_captures.Current();
    const uint32_t limit = capture ? static_cast<uint32_t>(capture->SegmentLimitMs) : 0;
    SplitCapture(limit, limit);
}

void CaptureStatistics::SplitAtTimeLimit()
{
    SplitCapture(SegmentTimeLimit.load(), static_cast<uint32_t>(TimeLengthLimit));
}
