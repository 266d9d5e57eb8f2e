#include "platform/messages/Clock.h"

#include "platform/Platform.h"

#include <time.h>

namespace plat {

uint32_t SteadyClock::NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

uint32_t timeGetTime()
{
    if (IClock* clock = CurrentPlatform().clock)
        return clock->NowMs();
    // The clock slot is optional: without one the time is the system's.
    static SteadyClock steady;
    return steady.NowMs();
}

} // namespace plat
