// The power-off request against a private bus on which the test plays the
// login manager.
#include "platform/system/PosixSystem.h"

#include "support/PrivateBus.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// Plays the login manager on a private D-Bus bus and checks what a power-off request sends and how
// the outcome gets back to the caller. FakeLogin stores the details of an incoming call under a
// mutex, then answers with an empty reply or, when it was given a refusal text, with an error. The
// tests point a PosixSystem at the bus address, call PowerOff and read the stored requests
// afterwards. A fake has to be offered on the bus before PowerOff is called; the last test offers
// none in order to see the failure answers.
class FakeLogin : public QDBusVirtualObject {
public:
    struct Request {
        std::string interface, member;
        std::vector<QVariant> args;
        bool interactiveAllowed = true;
    };
    // An empty refusal grants the request.
    explicit FakeLogin(std::string refusal = {}) : m_refusal(std::move(refusal)) {}

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        {
            // The call is stored before the reply goes out, so a caller that has its answer also
            // finds the request in Requests(). The inner block gives the lock back before the
            // send.
            const QList<QVariant> args = message.arguments();
            std::lock_guard lock(m_mutex);
            m_requests.push_back({message.interface().toStdString(), message.member().toStdString(),
                                  {args.begin(), args.end()}, message.isInteractiveAuthorizationAllowed()});
        }
        connection.send(m_refusal.empty()
                            ? message.createReply()
                            : message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"),
                                                       QString::fromStdString(m_refusal)));
        // True tells Qt that the message was dealt with; on false Qt would send an error reply of
        // its own.
        return true;
    }
    std::vector<Request> Requests()
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    std::string m_refusal;
    std::mutex m_mutex;
    std::vector<Request> m_requests;
};

class LoginPowerOffTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_bus.Start())
            GTEST_SKIP() << m_bus.Why();
    }
    void Offer(FakeLogin& login) { ASSERT_TRUE(m_bus.Offer("org.freedesktop.login1", "/org/freedesktop/login1", login)); }

    FakeLogin m_granting, m_refusing{"Interactive authentication required."};
    // Members are destroyed in reverse order of declaration, so this one has to stay below the
    // fakes.
    testsupport::PrivateBus m_bus; // goes before the services it serves
};

TEST_F(LoginPowerOffTest, AskedWithoutInteractionAndGranted)
{
    Offer(m_granting);
    plat::PosixSystem system(m_bus.Address());
    const plat::PowerOffAnswer answer = system.PowerOff();
    EXPECT_TRUE(answer.accepted) << answer.reason;
    EXPECT_EQ(answer.reason, "");
    const auto requests = m_granting.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].interface, "org.freedesktop.login1.Manager");
    EXPECT_EQ(requests[0].member, "PowerOff");
    ASSERT_EQ(requests[0].args.size(), 1u);
    // The type is checked by itself because toBool() would also convert a number or a string.
    EXPECT_EQ(requests[0].args[0].metaType(), QMetaType::fromType<bool>());
    EXPECT_FALSE(requests[0].args[0].toBool()); // interactive = false
    // This is a flag in the message header, separate from the bool argument, and both have to
    // forbid a prompt.
    EXPECT_FALSE(requests[0].interactiveAllowed);
}

TEST_F(LoginPowerOffTest, ARefusalCarriesTheLoginManagersReason)
{
    Offer(m_refusing);
    plat::PosixSystem system(m_bus.Address());
    const plat::PowerOffAnswer answer = system.PowerOff();
    EXPECT_FALSE(answer.accepted);
    // The reason is the text of the D-Bus error, not its name.
    EXPECT_EQ(answer.reason, "Interactive authentication required.");
    EXPECT_EQ(m_refusing.Requests().size(), 1u);
}

TEST_F(LoginPowerOffTest, NoLoginManagerOrNoBusIsARefusalThatSaysSo)
{
    plat::PosixSystem noService(m_bus.Address());
    const plat::PowerOffAnswer none = noService.PowerOff();
    EXPECT_FALSE(none.accepted);
    EXPECT_FALSE(none.reason.empty());

    // The first 10 characters are the "unix:path=" prefix, so unix:path=/tmp/x becomes
    // unix:path=/tmp/x.missing, where no socket listens.
    plat::PosixSystem noBus("unix:path=" + m_bus.Address().substr(10) + ".missing");
    const plat::PowerOffAnswer unreachable = noBus.PowerOff();
    EXPECT_FALSE(unreachable.accepted);
    EXPECT_NE(unreachable.reason.find("system bus cannot be reached"), std::string::npos) << unreachable.reason;
}

} // namespace
