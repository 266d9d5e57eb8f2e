#include "mainwin/CaptureLimits.h"

EffectiveRate EffectiveRateOf(int32_t frames, double intervalMs, int32_t capFps)
{
    EffectiveRate r;
    if (intervalMs <= 0.0 || capFps <= 0)
        return r;
    r.fps = static_cast<int32_t>(frames / (intervalMs * 0.001) + 0.49);
    if (r.fps > capFps)
        r.fps = capFps;
    r.percent = static_cast<int32_t>(static_cast<double>(r.fps) / capFps * 100.0 + 0.49);
    if (r.percent > 100)
        r.percent = 100;
    return r;
}

TimeLimitBudget InitialTimeLimits(uint32_t timeLengthLimit, uint32_t timeLimitTotal)
{
    if (timeLengthLimit >= timeLimitTotal)
        return {timeLimitTotal, 0};
    return {timeLengthLimit, timeLimitTotal};
}

bool ChargeTimeLimit(TimeLimitBudget& budget, uint32_t consumed, uint32_t next)
{
    const bool paid = consumed <= budget.totalTimeLeft;
    budget.totalTimeLeft = paid ? budget.totalTimeLeft - consumed : 0;
    budget.segmentTimeLimit = next;
    if (next >= budget.totalTimeLeft) {
        budget.segmentTimeLimit = budget.totalTimeLeft;
        budget.totalTimeLeft = 0;
    }
    return paid;
}
