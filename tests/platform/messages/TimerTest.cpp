/*
 * Checks two kinds of timer: window timers, whose WM_TIMER arrives only when the owning thread
 * dispatches, and periodic timers, which call a function directly. Many tests install a
 * ManualClock through ScopedPlatform and move time with Advance, so they know to the millisecond
 * what is due. The others run in real time and wait for a condition or check a lower bound.
 * Handlers and callbacks write to variables of the test, so a timer must be stopped and its window
 * destroyed before those go.
 */
#include "platform/Platform.h"
#include "platform/messages/Clock.h"
#include "platform/messages/ManualClock.h"
#include "platform/messages/Messages.h"
#include "platform/messages/PeriodicTimer.h"

#include "Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

using namespace plat;

namespace {

// A manual clock installed, and one window on the test thread that records
// its WM_TIMER ids with the clock at delivery.
class ManualTimers : public ::testing::Test {
protected:
    ManualTimers() : m_platform(Platform{.clock = &clock}) {}
    // The handler captures this and reads the installed clock, so the window is destroyed and the
    // queue drained while all members still exist.
    ~ManualTimers() override
    {
        DestroyWindowHandle(hwnd);
        SetThreadWakeHook({});
        RunUntilIdle();
    }

    ManualClock clock;
    std::vector<std::pair<UINT_PTR, uint32_t>> ticks; // id, time
    HWND hwnd = CreateWindowHandle("TimerWindow", [this](HWND, UINT msg, WPARAM id, LPARAM) -> LRESULT {
        // Stores the time of delivery, not the due time: a timer due at 20 but dispatched at 25 is
        // recorded with 25.
        if (msg == WM_TIMER)
            ticks.emplace_back(id, timeGetTime());
        return 0;
    });

private:
    // Declared last, so it is destroyed first and the platform stops using the clock before the
    // clock itself goes.
    ScopedPlatform m_platform;
};

using Ticks = std::vector<std::pair<UINT_PTR, uint32_t>>;

} // namespace

TEST(Clock, InstalledClockIsUsedAndRealClockMoves)
{
    const uint32_t before = timeGetTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Subtracting as unsigned and then casting keeps the difference right even if the counter
    // wraps in between. 15 instead of 20 leaves room for a coarse clock.
    EXPECT_GE(static_cast<int32_t>(timeGetTime() - before), 15);
    ManualClock clock(1234);
    ScopedPlatform p(Platform{.clock = &clock});
    EXPECT_EQ(timeGetTime(), 1234u);
    // Adding 0xFFFFFFFF modulo 2^32 is the same as going back by one, so 1234 becomes 1233.
    clock.Advance(0xFFFFFFFF);
    EXPECT_EQ(timeGetTime(), 1233u);
}

TEST_F(ManualTimers, FiresEachIntervalOnlyWhenDispatched)
{
    clock.Set(1000);
    // Set at 1000 and so due at 1100: nothing at 1099, one tick at 1100 and no second one without
    // more time passing.
    ASSERT_EQ(SetTimer(hwnd, 7, 100), 7u);
    clock.Advance(99);
    RunUntilIdle();
    EXPECT_TRUE(ticks.empty());
    clock.Advance(1);
    EXPECT_TRUE(ticks.empty()) << "fired outside a dispatch";
    RunUntilIdle();
    EXPECT_EQ(ticks, (Ticks{{7, 1100}}));
    RunUntilIdle();
    EXPECT_EQ(ticks.size(), 1u) << "fired twice for one interval";

    // Setting the same id restarts it.
    clock.Advance(50);
    EXPECT_EQ(SetTimer(hwnd, 7, 100), UINT_PTR(7));
    // The restart at 1150 moves the next tick from 1200 to 1250. This step goes to 1210, past the
    // old due time, so a timer that had not restarted would show up here.
    clock.Advance(60);
    RunUntilIdle();
    EXPECT_EQ(ticks.size(), 1u);
    clock.Advance(40);
    RunUntilIdle();
    EXPECT_EQ(ticks.back(), (std::pair<UINT_PTR, uint32_t>{7, 1250}));

    EXPECT_TRUE(KillTimer(hwnd, 7));
    EXPECT_FALSE(KillTimer(hwnd, 7));
    clock.Advance(1000);
    RunUntilIdle();
    EXPECT_EQ(ticks.size(), 2u);
}

TEST_F(ManualTimers, IntervalsSurviveTheWrap)
{
    struct Case {
        uint32_t startMs;
    };
    // The first start is 16 below the wrap, so its due time is 84, and a plain now >= due would
    // fire at once. The second falls due at exactly 0, the third starts on the last value before
    // the wrap, and the fourth crosses the sign bit, where a signed comparison would go wrong.
    for (Case c : {Case{0xFFFFFFF0u}, Case{0xFFFFFF9Cu}, Case{0xFFFFFFFFu}, Case{0x7FFFFFF0u}}) {
        SCOPED_TRACE(c.startMs);
        ticks.clear();
        clock.Set(c.startMs);
        EXPECT_EQ(SetTimer(hwnd, 1, 100), UINT_PTR(1));
        RunUntilIdle();
        EXPECT_TRUE(ticks.empty()) << "due at once across the wrap";
        clock.Advance(99);
        RunUntilIdle();
        EXPECT_TRUE(ticks.empty());
        clock.Advance(1);
        RunUntilIdle();
        clock.Advance(100);
        RunUntilIdle();
        // startMs + 100 wraps in 32 bits just as the clock does, so the expected times need no
        // special case.
        EXPECT_EQ(ticks, (Ticks{{1, c.startMs + 100}, {1, c.startMs + 200}}));
        // No timer may be left when the next round sets the clock to an unrelated start.
        KillTimer(hwnd, 1);
    }
}

TEST_F(ManualTimers, AdvanceWakesHookedThread)
{
    std::atomic<int> wakes{0};
    SetThreadWakeHook([&] { ++wakes; });
    EXPECT_EQ(SetTimer(hwnd, 3, 20), UINT_PTR(3));
    clock.Advance(10);
    EXPECT_EQ(wakes, 0);
    clock.Advance(10);
    EXPECT_EQ(wakes, 1);
    // The clock goes from 20 to 25 while the tick is still undelivered. The dispatch then delivers
    // it once, with time 25.
    clock.Advance(5); // not drained yet: no second call
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(DispatchThreadMessages(), 1u);
    EXPECT_EQ(ticks, (Ticks{{3, 25}}));
}

TEST_F(ManualTimers, AdvanceWakesBlockedWorkerLoop)
{
    Watchdog guard("worker timer under the manual clock");
    std::atomic<int> workerTicks{0};
    std::promise<HWND> created;
    std::thread worker([&] {
        const HWND w = CreateWindowHandle("WorkerTimer", [&](HWND self, UINT msg, WPARAM, LPARAM) -> LRESULT {
            // The && keeps other messages from being counted, and the second tick ends the loop.
            if (msg == WM_TIMER && ++workerTicks == 2)
                PostQuitMessage(0);
            (void)self;
            return 0;
        });
        EXPECT_EQ(SetTimer(w, 1, 1000), UINT_PTR(1));
        // Set only after the timer, so that the Advance below finds it already running from the
        // old time.
        created.set_value(w);
        RunMessageLoop();
    });
    created.get_future().get();
    clock.Advance(1000);
    // Each tick has to be seen before time moves again; two intervals passing at once could be
    // delivered as one tick, and the worker would wait for a second that never comes.
    ASSERT_TRUE(WaitFor([&] { return workerTicks == 1; }));
    clock.Advance(1000);
    JoinServingMessages(worker);
    EXPECT_EQ(workerTicks, 2);
}

TEST(RealTimers, DueTimerCallsWakeHookOfUiThread)
{
    Watchdog guard("real timer wake");
    std::atomic<int> wakes{0};
    std::atomic<int> timerTicks{0};
    const HWND hwnd = CreateWindowHandle("RealTimer", [&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        timerTicks += msg == WM_TIMER;
        return 0;
    });
    SetThreadWakeHook([&] { ++wakes; });
    EXPECT_EQ(SetTimer(hwnd, 1, 20), UINT_PTR(1));
    // Nothing dispatches on this thread during the wait, so the hook has to be called without its
    // help.
    ASSERT_TRUE(WaitFor([&] { return wakes >= 1; }));
    // Takes the waiting tick out of the queue, so that the next interval counts as a new arrival
    // and calls the hook again.
    DispatchThreadMessages();
    EXPECT_EQ(timerTicks, 1);
    ASSERT_TRUE(WaitFor([&] { return wakes >= 2; })) << "no wake for the next interval";
    SetThreadWakeHook({});
    DestroyWindowHandle(hwnd);
    RunUntilIdle();
}

TEST(PeriodicTimer, ManualClockFiresOnAdvanceAtEachDueTime)
{
    ManualClock clock(0xFFFFFF00u); // crosses the wrap on the way
    ScopedPlatform p(Platform{.clock = &clock});
    std::vector<uint32_t> times;
    const std::thread::id self = std::this_thread::get_id();
    // The callback runs inside Advance on the calling thread, so times needs no lock.
    const uint32_t id = timeSetEvent(166, [&](uint32_t) {
        EXPECT_EQ(std::this_thread::get_id(), self);
        times.push_back(timeGetTime());
    });
    ASSERT_NE(id, 0u);
    clock.Advance(1000);
    std::vector<uint32_t> expected;
    // 1000 ms hold six periods of 166, the last at 996. The start is 256 below the wrap, so the
    // second call, at 332, already sees time 76. Each call must see its own due time and not the
    // end of the Advance.
    for (uint32_t i = 1; i <= 6; ++i)
        expected.push_back(0xFFFFFF00u + 166 * i);
    EXPECT_EQ(times, expected);
    EXPECT_EQ(timeGetTime(), 0xFFFFFF00u + 1000);
    EXPECT_TRUE(timeKillEvent(id));
    EXPECT_FALSE(timeKillEvent(id));
    clock.Advance(1000);
    EXPECT_EQ(times.size(), 6u);
}

TEST(PeriodicTimer, RefusesEmptyRequests)
{
    // A zero period or an empty callback gives id 0, which means no timer and so cannot be killed
    // either.
    EXPECT_EQ(timeSetEvent(0, [](uint32_t) {}), 0u);
    EXPECT_EQ(timeSetEvent(10, TimerCallback()), 0u);
    EXPECT_FALSE(timeKillEvent(0));
}

struct KillCase {
    const char* name;
    bool manual;
};

std::ostream& operator<<(std::ostream& os, const KillCase& c)
{
    return os << c.name;
}


class KillFromCallback : public ::testing::TestWithParam<KillCase> {};

TEST_P(KillFromCallback, NeitherDeadlocksNorFiresAgain)
{
    Watchdog guard(GetParam().name);
    ManualClock clock;
    // Left empty in the real case, so no manual clock is installed. It is declared after the clock
    // and therefore lets go of it first.
    std::optional<ScopedPlatform> p;
    if (GetParam().manual)
        p.emplace(Platform{.clock = &clock});
    std::atomic<int> calls{0};
    // Atomic because a real timer calls back on another thread while this one stores the id.
    std::atomic<uint32_t> id{0};
    std::promise<void> killed;
    id = timeSetEvent(5, [&](uint32_t self) {
        if (++calls == 2) {
            EXPECT_EQ(self, id.load());
            EXPECT_TRUE(timeKillEvent(self));
            killed.set_value();
        }
    });
    if (GetParam().manual)
        clock.Advance(100);
    killed.get_future().wait();
    // Gives a real timer about eight more periods in which a wrong call would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(calls, 2);
}

INSTANTIATE_TEST_SUITE_P(PeriodicTimer, KillFromCallback,
                         ::testing::Values(KillCase{"real timer", false}, KillCase{"manual timer", true}),
                         [](const auto& info) { return info.param.manual ? "Manual" : "Real"; });

TEST(PeriodicTimer, KillWaitsForRunningCallbackAndNoneStartsAfter)
{
    Watchdog guard("kill during callback");
    std::atomic<int> running{0};
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    const uint32_t id = timeSetEvent(2, [&](uint32_t) {
        ++running;
        ++calls;
        inside = true;
        // Far longer than the 2 ms period, so more calls are already overdue when the kill comes,
        // and one starting afterwards would be likely to show.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        --running;
    });
    ASSERT_TRUE(WaitFor([&] { return inside.load(); }));
    EXPECT_TRUE(timeKillEvent(id));
    EXPECT_EQ(running, 0) << "kill returned while the callback ran";
    const int atKill = calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls, atKill) << "callback after kill";
}

// The audio timer pattern: the callback sends a tick to a window of the
// killing thread, which must serve it while it waits in the kill.
TEST(PeriodicTimer, KillServesSendsFromTheCallback)
{
    Watchdog guard("kill while the callback sends to the killer");
    std::atomic<int> ticks{0};
    std::atomic<bool> sending{false};
    const HWND hwnd = CreateWindowHandle("TickTarget", [&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        ticks += msg == WM_USER + 1;
        return 1;
    });
    const uint32_t id = timeSetEvent(2, [&](uint32_t) {
        sending = true;
        SendMessage(hwnd, WM_USER + 1, 0, static_cast<LPARAM>(timeGetTime()));
    });
    ASSERT_TRUE(WaitFor([&] { return sending.load(); }));
    // This thread has not dispatched so far, so the callback's send can only be answered inside
    // this call. That is why at least one tick is expected below.
    EXPECT_TRUE(timeKillEvent(id));
    const int atKill = ticks;
    EXPECT_GE(atKill, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Delivers whatever might still be queued, so an unchanged count means that no tick came after
    // the kill.
    RunUntilIdle();
    EXPECT_EQ(ticks, atKill);
    DestroyWindowHandle(hwnd);
}

// Not faster than its period (a slow machine may make it slower).
TEST(PeriodicTimer, RealTimerKeepsItsPeriod)
{
    std::atomic<int> calls{0};
    const auto start = std::chrono::steady_clock::now();
    const uint32_t id = timeSetEvent(10, [&](uint32_t) { ++calls; });
    ASSERT_TRUE(WaitFor([&] { return calls >= 5; }));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    timeKillEvent(id);
    // Five periods of 10 ms make 50; the 2 ms below that allow for rounding.
    EXPECT_GE(elapsed, std::chrono::milliseconds(48));
}
