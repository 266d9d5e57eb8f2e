// The two audio threads: ready before the start returns, buffers handed on
// in order on the thread, the timer's half-period rule, and a stop that
// returns only when no handler or tick runs any more.
#include "capture/AudioRecThrd.h"
#include "capture/CapAudioThrdClass.h"

#include "platform/Platform.h"
#include "platform/messages/ManualClock.h"
#include "platform/vcl/Form.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(CapAudioThread, HandsPostedBuffersOnInOrderOnItsOwnThread)
{
    std::mutex mutex;
    std::vector<std::pair<plat::WPARAM, plat::LPARAM>> got;
    std::thread::id handlerThread;
    std::unique_ptr<TCapAudioThrdClass> slot;
    StartCapAudioThread(slot, [&](plat::TMessage& m) {
        std::lock_guard lock(mutex);
        got.emplace_back(m.WParam, m.LParam);
        handlerThread = std::this_thread::get_id();
    });
    ASSERT_TRUE(slot);
    const plat::HWND window = slot->Window();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(plat::GetWindowClassName(window), "CapAudioThrdWindow");
    for (int i = 1; i <= 50; ++i)
        ASSERT_TRUE(plat::PostMessage(window, WM_CAPAUDIO_DATA, 77, i));
    slot->WaitIdle();
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(got.size(), 50u);
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(got[size_t(i)], std::make_pair(plat::WPARAM(77), plat::LPARAM(i + 1)));
        EXPECT_NE(handlerThread, std::this_thread::get_id());
    }

    StopCapAudioThread(slot);
    EXPECT_FALSE(slot);
    EXPECT_FALSE(plat::IsWindow(window));
    EXPECT_FALSE(plat::PostMessage(window, WM_CAPAUDIO_DATA, 77, 99)); // dropped, not delivered
    StopCapAudioThread(slot); // an empty slot: nothing
}

TEST(CapAudioThread, StopWaitsForTheRunningHandler)
{
    std::promise<void> entered;
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    std::atomic<int> calls{0};
    std::unique_ptr<TCapAudioThrdClass> slot;
    StartCapAudioThread(slot, [&](plat::TMessage&) {
        if (calls++ == 0) {
            entered.set_value();
            while (!release)
                std::this_thread::yield();
            finished = true;
        }
    });
    EXPECT_TRUE(plat::PostMessage(slot->Window(), WM_CAPAUDIO_DATA, 1, 1));
    EXPECT_TRUE(plat::PostMessage(slot->Window(), WM_CAPAUDIO_DATA, 1, 2)); // still queued at the stop
    entered.get_future().wait();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release = true;
    });
    StopCapAudioThread(slot);
    EXPECT_TRUE(finished);
    EXPECT_EQ(calls, 1); // the queued buffer reached no handler
    releaser.join();
}

TEST(CapAudioThread, StartingTwiceLeavesOneThread)
{
    std::unique_ptr<TCapAudioThrdClass> slot;
    StartCapAudioThread(slot, [](plat::TMessage&) {});
    const plat::HWND first = slot->Window();
    StartCapAudioThread(slot, [](plat::TMessage&) {});
    EXPECT_FALSE(plat::IsWindow(first));
    EXPECT_TRUE(plat::IsWindow(slot->Window()));
    EXPECT_EQ(plat::FindWindowsByClass("CapAudioThrdWindow").size(), 1u);
    StopCapAudioThread(slot);
}

class RecTimer : public ::testing::Test {
protected:
    plat::ManualClock clock{5000};
    plat::ScopedPlatform platform{plat::Platform{.clock = &clock}};
};

TEST_F(RecTimer, TicksOncePerPeriodOnItsThread)
{
    std::vector<uint32_t> ticks;
    std::thread::id tickThread;
    std::unique_ptr<TAudioRecThrd> slot;
    StartAudioRecTimer(slot, 166, [&](uint32_t ms) {
        ticks.push_back(ms);
        tickThread = std::this_thread::get_id();
    });
    ASSERT_TRUE(slot->TimerRunning());
    EXPECT_EQ(plat::GetWindowClassName(slot->Window()), "CAudioRecThrdWindow");
    EXPECT_EQ(slot->TimerPeriod(), 166u);
    EXPECT_EQ(slot->MinTickInterval(), 83);
    clock.Advance(1000);
    // The manual clock fires the timer on this thread; the sent tick waits
    // for the work, so everything is done when Advance returns.
    ASSERT_EQ(ticks.size(), 6u);
    for (size_t i = 0; i < ticks.size(); ++i)
        EXPECT_EQ(ticks[i], 5000 + 166 * (i + 1));
    EXPECT_NE(tickThread, std::this_thread::get_id());
    StopAudioRecTimer(slot);
    clock.Advance(1000);
    EXPECT_EQ(ticks.size(), 6u);
}

TEST_F(RecTimer, PeriodIsHeldWithinTheTimersLimits)
{
    std::unique_ptr<TAudioRecThrd> slot;
    StartAudioRecTimer(slot, 0, [](uint32_t) {});
    EXPECT_EQ(slot->TimerPeriod(), TAudioRecThrd::kPeriodMin);
    StartAudioRecTimer(slot, 5000000, [](uint32_t) {});
    EXPECT_EQ(slot->TimerPeriod(), TAudioRecThrd::kPeriodMax);
    EXPECT_EQ(plat::FindWindowsByClass("CAudioRecThrdWindow").size(), 1u);
    StopAudioRecTimer(slot);
    StopAudioRecTimer(slot);
}

TEST(RecTimerRealClock, SlowTickDropsTheCallbacksBehindIt)
{
    // 20 ms period; the first tick takes 200 ms. Whatever the machine's
    // speed, no tick runs during it, and no two ticks are less than half a
    // period apart: what piled up behind the slow one was dropped.
    std::vector<uint32_t> times;
    std::mutex mutex;
    std::unique_ptr<TAudioRecThrd> slot;
    const uint32_t started = plat::timeGetTime();
    StartAudioRecTimer(slot, 20, [&](uint32_t ms) {
        bool first;
        {
            std::lock_guard lock(mutex);
            times.push_back(ms);
            first = times.size() == 1;
        }
        if (first)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    const bool three = testsupport::WaitFor(
        [&] {
            std::lock_guard lock(mutex);
            return times.size() >= 3;
        },
        20000);
    StopAudioRecTimer(slot);
    const uint32_t stopped = plat::timeGetTime();
    ASSERT_TRUE(three);
    std::lock_guard lock(mutex);
    EXPECT_GE(int32_t(times[1] - times[0]), 200);
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(int32_t(times[i] - times[i - 1]), 10) << i;
    // At most one tick per half period of the time it ran.
    EXPECT_LE(times.size(), size_t(stopped - started) / 10 + 1);
}

TEST(RecTimerRealClock, StopWaitsForTheRunningTick)
{
    std::promise<void> entered;
    std::atomic<bool> inTick{false};
    std::atomic<int> count{0};
    std::unique_ptr<TAudioRecThrd> slot;
    StartAudioRecTimer(slot, 10, [&](uint32_t) {
        if (count++ == 0) {
            inTick = true;
            entered.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            inTick = false;
        }
    });
    entered.get_future().wait();
    StopAudioRecTimer(slot);
    EXPECT_FALSE(inTick);
    const int after = count;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(count, after);
}

} // namespace
