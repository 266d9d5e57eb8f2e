#pragma once
// The arithmetic of the capture statistics and the time limits, apart from
// the form so that each rule can be tried on its own. Pure functions.

#include <cstdint>

// Below this percentage of the frame rate a second counts as slow; this
// many slow seconds in a row stop the capture (reason kMsgCaptureTooSlow).
inline constexpr int32_t kSlowCapturePercent = 50;
inline constexpr int32_t kSlowCaptureSeconds = 5;
inline constexpr int32_t kMsgCaptureTooSlow = 1002;

// The effective frame rate of one statistics step: fps rounded (+0.49) and
// capped at capFps, and its percentage of capFps rounded and capped at 100.
struct EffectiveRate {
    int32_t fps = 0;
    int32_t percent = 0;
};
EffectiveRate EffectiveRateOf(int32_t frames, double intervalMs, int32_t capFps);

// The time limit of the current file and what is left of the total.
struct TimeLimitBudget {
    uint32_t segmentTimeLimit = 0;
    uint32_t totalTimeLeft = 0;
};

// At a new capture: the file's limit is the length limit, unless that does
// not fit in the total, when the one file takes the whole total.
TimeLimitBudget InitialTimeLimits(uint32_t timeLengthLimit, uint32_t timeLimitTotal);

// Charges `consumed` against the total and makes `next` the next file's
// limit (cut to what is left, which is then used up). Returns false when
// the total held less than `consumed`: it is left at 0, never wrapped.
bool ChargeTimeLimit(TimeLimitBudget& budget, uint32_t consumed, uint32_t next);
