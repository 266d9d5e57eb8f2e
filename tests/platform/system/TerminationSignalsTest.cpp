#include "platform/system/TerminationSignals.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

// Each signal reaches the callback on the object's own thread, never in the
// handler, and the exit status follows the convention for it.
TEST(TerminationSignals, EachSignalReachesTheCallbackOnItsThread)
{
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        std::atomic<int> got{0};
        std::atomic<bool> otherThread{false};
        const std::thread::id self = std::this_thread::get_id();
        {
            plat::TerminationSignals signals([&](int s) {
                otherThread = std::this_thread::get_id() != self;
                got = s;
            });
            EXPECT_EQ(signals.Received(), 0);
            EXPECT_EQ(signals.ExitStatus(7), 7);
            ASSERT_EQ(::kill(::getpid(), sig), 0);
            ASSERT_TRUE(testsupport::WaitFor([&] { return got.load() != 0; }, 5000)) << sig;
            EXPECT_EQ(got.load(), sig);
            EXPECT_TRUE(otherThread.load());
            EXPECT_EQ(signals.Received(), sig);
            EXPECT_EQ(signals.ExitStatus(0), 128 + sig);
        }
        // Gone: the default action is back.
        struct sigaction now {};
        sigaction(sig, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << sig;
    }
}

// A second signal while the first is served ends the process at once.
TEST(TerminationSignals, ASecondSignalEndsAtOnce)
{
    EXPECT_EXIT(
        {
            plat::TerminationSignals signals([](int) { ::pause(); }); // a shutdown that hangs
            ::kill(::getpid(), SIGTERM);
            ::sleep(1);
            ::kill(::getpid(), SIGTERM);
            ::sleep(5);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}
