#include "platform/system/TerminationSignals.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

// A write to a peer that went (the X server's end of its socket, a pipe's
// reader) fails with EPIPE, which the connection takes for a lost server,
// instead of ending the program by SIGPIPE; after the object too, since the
// exit may still write to a dead connection.
TEST(TerminationSignals, AWriteToALostPeerFailsAndTheProgramLives)
{
    EXPECT_EXIT(
        {
            ::signal(SIGPIPE, SIG_DFL);
            int fails = 0;
            const auto writeToLostPeer = [&fails](bool socket) {
                int fds[2];
                if ((socket ? ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) : ::pipe(fds)) != 0)
                    std::_Exit(3);
                ::close(socket ? fds[1] : fds[0]);
                const char byte = 'x';
                if (::write(socket ? fds[0] : fds[1], &byte, 1) == -1 && errno == EPIPE)
                    ++fails;
                ::close(socket ? fds[0] : fds[1]);
            };
            {
                plat::TerminationSignals signals([](int) {});
                writeToLostPeer(true);
                writeToLostPeer(false);
            }
            writeToLostPeer(true);
            std::_Exit(fails == 3 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}
