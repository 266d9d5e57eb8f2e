#pragma once
// The program's one millisecond clock. It is injectable through the `clock`
// slot of plat::Platform; with the slot empty the monotonic clock is used.

#include <cstdint>

namespace plat {

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds, unsigned 32-bit; wraps after about 49.7 days. Any thread.
    virtual uint32_t NowMs() = 0;
};

// The monotonic clock of the system (CLOCK_MONOTONIC), in milliseconds.
class SteadyClock final : public IClock {
public:
    uint32_t NowMs() override;
};

// The installed clock's time. Compare two readings only by their difference
// (`int32_t(a - b)`), never with < or >, so that the wrap does no harm.
uint32_t timeGetTime();

} // namespace plat
