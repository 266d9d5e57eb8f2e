// The hand-off of a second start to the running copy, between real processes.
#include "platform/system/ActivationListener.h"

#include "ChildProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace {

namespace fs = std::filesystem;
using plat::ActivationListener;
using plat::ActivationVerdict;

const std::string kClass = "TOrvantaWin";

// Counts activations and remembers the thread they came on.
struct Activations {
    // Guards count and thread, which the listener's thread writes while the test's thread reads
    // them.
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    std::thread::id thread;

    // The callback keeps a pointer to this object, so the object must outlive the listener. The
    // tests declare it before the listener, and reverse destruction then ends the listener first.
    std::function<void()> Callback()
    {
        return [this] {
            std::lock_guard lock(mutex);
            ++count;
            thread = std::this_thread::get_id();
            changed.notify_all();
        };
    }
    // Returns true as soon as the count reaches n, also when that happened before the call,
    // because the condition is tested before any waiting. False means the time ran out.
    bool WaitFor(int n, int timeoutMs = 5000)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return count >= n; });
    }
    int Count()
    {
        std::lock_guard lock(mutex);
        return count;
    }
    std::thread::id Thread()
    {
        std::lock_guard lock(mutex);
        return thread;
    }
};

// Connects without sending anything, so a test can play a client that misbehaves. The caller
// closes the descriptor; -1 means that the connection failed.
int RawConnect(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // Copying one byte less than the field holds leaves the last zero of the cleared struct as
    // terminator.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// What the listener answers to `bytes`: "" when it closed without a word.
std::string Answer(const std::string& path, const std::string& bytes)
{
    const int fd = RawConnect(path);
    if (fd < 0)
        return "no connection";
    if (!bytes.empty())
        (void)!write(fd, bytes.data(), bytes.size());
    std::string reply;
    char buf[16];
    // After three seconds without data read returns -1, which ends the loop just as a close does.
    // The test then goes on with whatever had arrived instead of hanging.
    timeval tv{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ssize_t n;
    // Reads on until the other side closes, since the reply may be longer than the buffer or come
    // in pieces.
    while ((n = read(fd, buf, sizeof buf)) > 0)
        reply.append(buf, size_t(n));
    close(fd);
    return reply;
}

// Checks the decision alone, with no socket involved. The listener's own user is 1000 in each
// case, and the request has to match to the byte: one character less or more is refused.
TEST(Activation, OnlyTheSameUserWithTheExactRequestIsServed)
{
    const std::string request(plat::kActivationRequest);
    struct Case {
        bool haveCredentials;
        uid_t peer;
        std::string request;
        ActivationVerdict expected;
    };
    const std::vector<Case> cases = {
        {true, 1000, request, ActivationVerdict::Accept},
        {true, 1001, request, ActivationVerdict::OtherUser},
        {true, 0, request, ActivationVerdict::OtherUser}, // not even root is someone else's way in
        {false, 1000, request, ActivationVerdict::NoCredentials},
        {true, 1000, "", ActivationVerdict::BadRequest},
        {true, 1000, request.substr(0, request.size() - 1), ActivationVerdict::BadRequest},
        {true, 1000, "activate-instance 1\n", ActivationVerdict::BadRequest},
        {true, 1000, request + "x", ActivationVerdict::BadRequest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.peer << " '" << c.request << "'");
        EXPECT_EQ(plat::JudgeActivation(c.haveCredentials, c.peer, 1000, c.request), c.expected);
    }
}

TEST(Activation, ASecondProcessBringsTheRunningOneForward)
{
    testsupport::TempDir dir;
    Activations seen;
    auto listener = ActivationListener::Start(dir.str(), kClass, seen.Callback());
    ASSERT_TRUE(listener);

    // The class name compares without case, as window class names do.
    EXPECT_EQ(testsupport::RunProgram({HelperPath(), "signal", dir.str(), "TORVANTAWIN"}).exitCode, 0);
    // Stops the test when nothing arrived. The thread id would still be the default one, which
    // differs from this thread too, and the next check would pass without proving anything.
    ASSERT_TRUE(seen.WaitFor(1));
    EXPECT_NE(seen.Thread(), std::this_thread::get_id()) << "runs on the listener's own thread";
    EXPECT_EQ(testsupport::RunProgram({HelperPath(), "signal", dir.str(), "torvantawin"}).exitCode, 0);
    EXPECT_TRUE(seen.WaitFor(2));
    // The sibling class is another socket: nobody listens there.
    EXPECT_NE(testsupport::RunProgram({HelperPath(), "signal", dir.str(), "TTrevsutWin"}).exitCode, 0);
    // Still two: the signal for the sibling class did not reach this listener.
    EXPECT_EQ(seen.Count(), 2);
}

TEST(Activation, TheRunningCopyMayBeTheOtherProcess)
{
    testsupport::TempDir dir;
    ChildProcess running({HelperPath(), "listen", dir.str(), kClass});
    // Waiting for this line makes sure that the child's socket is there before the first signal is
    // sent.
    ASSERT_EQ(running.ReadLine(), "listening");
    EXPECT_TRUE(plat::SignalActivation(dir.str(), kClass));
    EXPECT_EQ(running.ReadLine(), "activated");
    // A live listener is not taken over.
    EXPECT_FALSE(ActivationListener::Start(dir.str(), kClass, {}));
    // A second signal shows that the refused start above left the child's socket in place and
    // working.
    EXPECT_TRUE(plat::SignalActivation(dir.str(), kClass));
    EXPECT_EQ(running.ReadLine(), "activated");
}

TEST(Activation, OtherTrafficIsIgnoredAndDoesNotBlockTheNextRequest)
{
    testsupport::TempDir dir;
    Activations seen;
    auto listener = ActivationListener::Start(dir.str(), kClass, seen.Callback());
    ASSERT_TRUE(listener);
    const std::string path = plat::ActivationSocketPath(dir.str(), kClass);

    EXPECT_EQ(Answer(path, "HELLO\n"), "");
    // Only five bytes are sent and the connection stays open, so the listener cannot tell from a
    // close that no more will come.
    EXPECT_EQ(Answer(path, std::string(plat::kActivationRequest).substr(0, 5)), "") << "cut short: times out";
    // A client that connects and says nothing holds the listener at most its timeout.
    const int silent = RawConnect(path);
    ASSERT_GE(silent, 0);
    // The silent client connected first and is ahead of the signal. The signal may wait 5000 ms
    // but must succeed within 4000, so the listener has to drop the silent one well before the
    // signal's own limit.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(plat::SignalActivation(dir.str(), kClass, 5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
    close(silent);
    // Read without waiting, so the callback must have run before SignalActivation returns. The
    // count of one also shows that the three connections before it activated nothing.
    EXPECT_EQ(seen.Count(), 1);
    EXPECT_EQ(Answer(path, std::string(plat::kActivationRequest)), std::string(plat::kActivationReply));
    EXPECT_EQ(seen.Count(), 2);
}

TEST(Activation, ASocketLeftByAKilledCopyIsReplaced)
{
    testsupport::TempDir dir;
    ChildProcess crashed({HelperPath(), "listen", dir.str(), kClass});
    ASSERT_EQ(crashed.ReadLine(), "listening");
    // SIGKILL leaves the child no chance to remove its socket, and Kill() also waits, so the
    // process is gone before the checks below.
    crashed.Kill();
    const std::string path = plat::ActivationSocketPath(dir.str(), kClass);
    ASSERT_TRUE(fs::exists(fs::symlink_status(path))) << "the dead copy left its socket";
    // The socket file exists but nobody accepts on it, so a signal has to report failure rather
    // than success.
    EXPECT_FALSE(plat::SignalActivation(dir.str(), kClass));

    Activations seen;
    auto listener = ActivationListener::Start(dir.str(), kClass, seen.Callback());
    ASSERT_TRUE(listener);
    EXPECT_TRUE(plat::SignalActivation(dir.str(), kClass));
    EXPECT_EQ(seen.Count(), 1);
}

TEST(Activation, StoppingRemovesOnlyItsOwnSocket)
{
    testsupport::TempDir dir;
    const std::string path = plat::ActivationSocketPath(dir.str(), kClass);
    {
        // The inner scope ends the listener, which must take its socket file with it.
        auto listener = ActivationListener::Start(dir.str(), kClass, {});
        ASSERT_TRUE(listener);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));

    auto first = ActivationListener::Start(dir.str(), kClass, {});
    ASSERT_TRUE(first);
    // Only the name goes away; the first listener keeps its open socket. The path is free, so the
    // second one can bind there.
    unlink(path.c_str()); // as if a later copy had replaced it
    Activations seen;
    auto second = ActivationListener::Start(dir.str(), kClass, seen.Callback());
    ASSERT_TRUE(second);
    // The first listener stops while the path belongs to the second. Had it removed the file by
    // name alone, the signal below would find nothing to connect to.
    first.reset();
    EXPECT_TRUE(plat::SignalActivation(dir.str(), kClass));
    EXPECT_EQ(seen.Count(), 1);
}

// Replacing a leftover is limited to sockets. A plain file at the path makes Start fail, and its
// bytes must stay as they were.
TEST(Activation, SomethingElseAtTheSocketPathIsLeftAlone)
{
    testsupport::TempDir dir;
    const std::string path = plat::ActivationSocketPath(dir.str(), kClass);
    testsupport::WriteFileBytes(path, "not a socket");
    EXPECT_FALSE(ActivationListener::Start(dir.str(), kClass, {}));
    EXPECT_EQ(testsupport::ReadFileBytes(path), "not a socket");
    EXPECT_FALSE(plat::SignalActivation(dir.str(), kClass));
}

TEST(Activation, SocketPathsFitTheAddressAndStayDistinct)
{
    // Folder and class name take 72 + 80 characters, too many for a socket address, so the name
    // has to be shortened. The two names differ only after the 80th character, so merely cutting
    // them off would make the paths equal.
    const std::string longFolder = "/" + std::string(70, 'f') + "/";
    const std::string a = plat::ActivationSocketPath(longFolder, std::string(80, 'A'));
    const std::string b = plat::ActivationSocketPath(longFolder, std::string(80, 'A') + "B");
    ASSERT_FALSE(a.empty());
    // Strictly less, which leaves room for the terminating zero.
    EXPECT_LT(a.size(), sizeof(sockaddr_un::sun_path));
    EXPECT_NE(a, b);
    // The folder alone has 202 characters, so shortening the name cannot help and the answer is an
    // empty path.
    EXPECT_EQ(plat::ActivationSocketPath("/" + std::string(200, 'f') + "/", kClass), "");
    EXPECT_EQ(plat::ActivationSocketPath("", kClass), "");
    // A folder without a final slash gets one, and the class name is put in upper case, which is
    // how names that differ only in case meet at one socket.
    EXPECT_EQ(plat::ActivationSocketPath("/run/user/1000", "TOrvantaWin"), "/run/user/1000/TORVANTAWIN.sock");
}

} // namespace
