/*
 * Makes one blocking PowerOff call over a D-Bus connection of its own and turns the outcome into
 * an accepted flag or a reason text. The connection gets a fresh name per call and is dropped by
 * that name before the answer is returned.
 */
#include "platform/system/LoginPowerOff.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QString>

#include <atomic>

namespace plat {

PowerOffAnswer LoginPowerOff(const std::string& busAddress, int timeoutMs)
{
    if (!QCoreApplication::instance())
        return {false, "the program has no application object to reach the system bus with"};
    static std::atomic<unsigned> serial{0};
    // connectToBus hands back the existing connection when a name is in use, so the counter keeps
    // overlapping calls apart: orvanta-poweroff-1, then orvanta-poweroff-2.
    const QString name = QStringLiteral("orvanta-poweroff-") + QString::number(++serial);
    PowerOffAnswer answer;
    {
        // Kept in an inner scope because Qt closes a named connection only once the last
        // QDBusConnection referring to it is gone.
        QDBusConnection bus = busAddress.empty()
                                  ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, name)
                                  : QDBusConnection::connectToBus(QString::fromStdString(busAddress), name);
        if (!bus.isConnected()) {
            const QString why = bus.lastError().message();
            answer.reason = "the system bus cannot be reached" + (why.isEmpty() ? std::string() : ": " + why.toStdString());
        } else {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
            call << false; // interactive
            call.setInteractiveAuthorizationAllowed(false);
            const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
            if (reply.type() == QDBusMessage::ReplyMessage) {
                answer.accepted = true;
            } else {
                // A timeout or an absent service ends up here too, as an error message; the D-Bus
                // error name stands in when there is no text.
                const QString why = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
                answer.reason = why.isEmpty() ? std::string("the login manager did not answer") : why.toStdString();
            }
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return answer;
}

} // namespace plat
