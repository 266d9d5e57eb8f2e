// The D-Bus inhibit backend against a private bus of its own, with the
// desktop services played by virtual objects registered by the test.
#include "platform/display/Inhibit.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using plat::DBusInhibit;
using plat::InhibitKind;

// One method call as the service received it: its string arguments in order and its last unsigned
// argument, which for UnInhibit is the cookie. The cookie stays 0 when none was sent.
struct Call {
    std::string member;
    std::vector<std::string> strings;
    uint32_t cookie = 0;
};

// One desktop service object. Lives on the services' thread (the client's
// calls block the test's own thread); the test reads it under the lock.
class FakeService : public QDBusVirtualObject {
public:
    // How Inhibit is answered: with a numbered cookie, with a pipe descriptor whose closing ends
    // the hold, or not at all. Under the first two, other members get an empty reply.
    enum class Answer { Cookie, Descriptor, Never };
    explicit FakeService(Answer answer) : m_answer(answer) {}
    ~FakeService() override
    {
        if (m_pipe[0] >= 0)
            ::close(m_pipe[0]);
    }

    QString introspect(const QString&) const override { return {}; }

    // Records the call before choosing a reply, so even an unanswered one shows up in Calls().
    // Returning true tells Qt the message was handled, and Qt then sends no error reply of its
    // own.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        Call call;
        call.member = message.member().toStdString();
        for (const QVariant& arg : message.arguments()) {
            // An argument that is neither a string nor a uint is dropped from the record.
            if (arg.metaType() == QMetaType::fromType<QString>())
                call.strings.push_back(arg.toString().toStdString());
            else if (arg.metaType() == QMetaType::fromType<uint>())
                call.cookie = arg.toUInt();
        }
        QDBusMessage reply;
        {
            // The lock covers the call list, the cookie counter and the pipe, which the two
            // threads share. The reply is sent after it is released.
            std::lock_guard lock(m_mutex);
            m_calls.push_back(call);
            // Handled but not replied to: the caller waits until its own timeout runs out.
            if (m_answer == Answer::Never)
                return true;
            if (call.member != "Inhibit") {
                reply = message.createReply();
            } else if (m_answer == Answer::Cookie) {
                // Cookies count up from 41, so a cookie that comes back can't be mistaken for the
                // default 0 in Call.
                reply = message.createReply(QVariant::fromValue(uint(m_nextCookie++)));
            } else {
                // The hold is the write end: the read end sees EOF once the
                // client closes its copy.
                int ends[2];
                if (::pipe(ends) != 0)
                    return false;
                m_pipe[0] = ends[0];
                // QDBusUnixFileDescriptor duplicates the descriptor it is given, so the local
                // write end has to be closed afterwards. Left open, it would keep the read end
                // from ever seeing EOF, even with the client's copy gone.
                reply = message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1])));
                ::close(ends[1]);
            }
        }
        connection.send(reply);
        return true;
    }

    std::vector<Call> Calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    // Waits for the client's end of the descriptor hold to close.
    bool DescriptorClosed(int timeoutMs)
    {
        int fd;
        {
            // Only the descriptor number is read under the lock. Polling outside it lets the
            // service go on taking calls during the wait.
            std::lock_guard lock(m_mutex);
            fd = m_pipe[0];
        }
        // No descriptor was handed out, so there is no hold whose end could be seen.
        if (fd < 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        // Nothing is written into the pipe, so it turns ready only when the last write end closes;
        // poll reports a hang-up without being asked for it. A timeout means that the hold is
        // still open.
        if (::poll(&p, 1, timeoutMs) != 1)
            return false;
        char c;
        // Zero bytes read is end of file.
        return ::read(fd, &c, 1) == 0;
    }

private:
    Answer m_answer;
    std::mutex m_mutex;
    std::vector<Call> m_calls;
    uint32_t m_nextCookie = 41;
    int m_pipe[2] = {-1, -1};
};

// The tests offer their fakes under these names and paths, so a call sent elsewhere would not be
// recorded.
constexpr const char* kSaverService = "org.freedesktop.ScreenSaver";
constexpr const char* kSaverPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kPowerService = "org.freedesktop.PowerManagement";
constexpr const char* kPowerPath = "/org/freedesktop/PowerManagement/Inhibit";
constexpr const char* kLoginService = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";

// The private bus, and the desktop services the test offers on it.
class InhibitBusTest : public ::testing::Test {
protected:
    // A bus that can't be started skips the test with the reason instead of failing it.
    void SetUp() override
    {
        if (!m_bus.Start())
            GTEST_SKIP() << m_bus.Why();
    }

    void TearDown() override
    {
        // The bus goes first, because the service objects registered on it are destroyed by the
        // next line.
        m_bus.Stop();
        m_services.clear();
    }

    // The list holds owning pointers, so a returned reference stays valid while more services are
    // offered, until TearDown.
    FakeService& Offer(const char* service, const char* path, FakeService::Answer answer)
    {
        FakeService& object = *m_services.emplace_back(std::make_unique<FakeService>(answer));
        EXPECT_TRUE(m_bus.Offer(service, path, object));
        return object;
    }

    // Both bus addresses name the one private bus, so an offered service is found whichever of the
    // two the backend asks.
    DBusInhibit::Buses OnPrivateBus(int callTimeoutMs = 2000) const
    {
        return DBusInhibit::Buses{m_bus.Address(), m_bus.Address(), callTimeoutMs};
    }

    std::list<std::unique_ptr<FakeService>> m_services; // outlive the bus
    testsupport::PrivateBus m_bus;
};

TEST_F(InhibitBusTest, ScreenSaverInhibitAndUnInhibitGoOverTheBus)
{
    FakeService& saver = Offer(kSaverService, kSaverPath, FakeService::Answer::Cookie);
    DBusInhibit inhibit(OnPrivateBus());

    const plat::InhibitHandle handle = inhibit.Inhibit(InhibitKind::ScreenSaver, "Orvanta ZQ", "Recording");
    ASSERT_NE(handle, 0u);
    std::vector<Call> calls = saver.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].member, "Inhibit");
    EXPECT_EQ(calls[0].strings, (std::vector<std::string>{"Orvanta ZQ", "Recording"}));

    EXPECT_TRUE(inhibit.UnInhibit(handle));
    // The handle is spent after the first return. The count of two calls below shows that this
    // second try sent nothing to the service.
    EXPECT_FALSE(inhibit.UnInhibit(handle));
    calls = saver.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].member, "UnInhibit");
    EXPECT_EQ(calls[1].cookie, 41u); // the cookie the service gave
}

TEST_F(InhibitBusTest, IdleGoesToPowerManagementWherePresent)
{
    FakeService& power = Offer(kPowerService, kPowerPath, FakeService::Answer::Cookie);
    // Login is offered as well, so its empty call list at the end shows that PowerManagement was
    // preferred, not merely the one available.
    FakeService& login = Offer(kLoginService, kLoginPath, FakeService::Answer::Descriptor);
    DBusInhibit inhibit(OnPrivateBus());

    const plat::InhibitHandle handle = inhibit.Inhibit(InhibitKind::Idle, "Orvanta ZQ", "Recording");
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(inhibit.UnInhibit(handle));
    const std::vector<Call> calls = power.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].strings, (std::vector<std::string>{"Orvanta ZQ", "Recording"}));
    EXPECT_EQ(calls[1].member, "UnInhibit");
    EXPECT_TRUE(login.Calls().empty());
}

TEST_F(InhibitBusTest, IdleFallsBackToLoginHeldByDescriptor)
{
    FakeService& login = Offer(kLoginService, kLoginPath, FakeService::Answer::Descriptor);
    DBusInhibit inhibit(OnPrivateBus());

    const plat::InhibitHandle handle = inhibit.Inhibit(InhibitKind::Idle, "Orvanta ZQ", "Recording");
    ASSERT_NE(handle, 0u);
    const std::vector<Call> calls = login.Calls();
    ASSERT_EQ(calls.size(), 1u);
    // Login takes what to inhibit, who asks, why, and the mode, so two strings frame the pair that
    // the other services get.
    EXPECT_EQ(calls[0].strings, (std::vector<std::string>{"idle", "Orvanta ZQ", "Recording", "block"}));
    EXPECT_FALSE(login.DescriptorClosed(100)); // held while we keep it

    // This hold ends by closing the descriptor, not by a call. The close may take a moment to show
    // at the pipe, hence the longer wait.
    EXPECT_TRUE(inhibit.UnInhibit(handle));
    EXPECT_TRUE(login.DescriptorClosed(2000));
}

TEST_F(InhibitBusTest, HoldsStillGrantedAreGivenBackAtDestruction)
{
    FakeService& saver = Offer(kSaverService, kSaverPath, FakeService::Answer::Cookie);
    FakeService& login = Offer(kLoginService, kLoginPath, FakeService::Answer::Descriptor);
    {
        // The inner scope destroys the backend with both holds outstanding: the cookie has to go
        // back by a call, the descriptor by being closed.
        DBusInhibit inhibit(OnPrivateBus());
        ASSERT_NE(inhibit.Inhibit(InhibitKind::ScreenSaver, "Orvanta ZQ", "Recording"), 0u);
        ASSERT_NE(inhibit.Inhibit(InhibitKind::Idle, "Orvanta ZQ", "Recording"), 0u);
    }
    const std::vector<Call> calls = saver.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].member, "UnInhibit");
    EXPECT_TRUE(login.DescriptorClosed(2000));
}

// The program's object outlives the application, and Qt DBus with it.
TEST_F(InhibitBusTest, HoldsAreGivenBackWhenTheApplicationQuits)
{
    FakeService& saver = Offer(kSaverService, kSaverPath, FakeService::Answer::Cookie);
    DBusInhibit inhibit(OnPrivateBus());
    const plat::InhibitHandle handle = inhibit.Inhibit(InhibitKind::ScreenSaver, "Orvanta ZQ", "Recording");
    ASSERT_NE(handle, 0u);
    // The zero timer fires once exec() is running, so the loop starts and quits straight away with
    // the hold still granted.
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    // The backend is still alive at this point, so the second call can't come from its destructor.
    const std::vector<Call> calls = saver.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].member, "UnInhibit");
    EXPECT_FALSE(inhibit.UnInhibit(handle)); // not given back a second time
}

TEST_F(InhibitBusTest, MissingOrSilentServicesFailSoft)
{
    {
        SCOPED_TRACE("no service on the bus");
        DBusInhibit inhibit(OnPrivateBus());
        EXPECT_EQ(inhibit.Inhibit(InhibitKind::ScreenSaver, "Orvanta ZQ", "Recording"), 0u);
        EXPECT_EQ(inhibit.Inhibit(InhibitKind::Idle, "Orvanta ZQ", "Recording"), 0u);
        // 0 is the answer of a failed Inhibit, so there is nothing to give back for it.
        EXPECT_FALSE(inhibit.UnInhibit(0));
    }
    {
        SCOPED_TRACE("a service that never answers");
        FakeService& saver = Offer(kSaverService, kSaverPath, FakeService::Answer::Never);
        // The 300 ms call timeout has to end the wait. The bound of two seconds leaves room for a
        // slow machine but still catches a much longer block.
        DBusInhibit inhibit(OnPrivateBus(300));
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(inhibit.Inhibit(InhibitKind::ScreenSaver, "Orvanta ZQ", "Recording"), 0u);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
        // The call did arrive, so the 0 above comes from the missing reply and not from a missing
        // service.
        EXPECT_EQ(saver.Calls().size(), 1u);
    }
}

TEST(InhibitNoBusTest, NoBusAnswersNothingHeld)
{
    testsupport::TempDir dir;
    // A well-formed address whose socket path has no bus behind it, so connecting itself fails.
    const std::string nowhere = "unix:path=" + dir.file("no-bus");
    DBusInhibit inhibit(DBusInhibit::Buses{nowhere, nowhere, 500});
    EXPECT_EQ(inhibit.Inhibit(InhibitKind::ScreenSaver, "Orvanta ZQ", "Recording"), 0u);
    EXPECT_EQ(inhibit.Inhibit(InhibitKind::Idle, "Orvanta ZQ", "Recording"), 0u);
    // No handle was granted here, so a nonzero number is refused too.
    EXPECT_FALSE(inhibit.UnInhibit(1));
}

} // namespace
