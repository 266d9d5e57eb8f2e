/*
 * Asks the desktop's D-Bus services to hold off the screen saver or the idle timeout, and keeps a
 * table from each granted handle to what must be given back. Inhibit picks a route by kind, makes
 * a blocking call and stores a Hold only when the service granted it; UnInhibit takes the Hold out
 * and releases it along the same route. Both bus connections open on first use and are shared by
 * later calls. Shutdown, run when the application quits or from the destructor, releases what is
 * left before it closes them.
 */
#include "platform/display/Inhibit.h"

#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QFileInfo>
#include <QString>
#include <QVariant>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace plat {

IInhibit& Inhibitor()
{
    return InstalledBackend(&Platform::inhibit, "inhibit");
}

namespace {

const QString kSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kPowerService = QStringLiteral("org.freedesktop.PowerManagement");
const QString kPowerPath = QStringLiteral("/org/freedesktop/PowerManagement/Inhibit");
const QString kPowerInterface = QStringLiteral("org.freedesktop.PowerManagement.Inhibit");
const QString kLoginService = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginInterface = QStringLiteral("org.freedesktop.login1.Manager");

enum class Route { ScreenSaver, PowerManagement, Login };

// The route decides which field counts: the cookie for the two session services, the descriptor
// for login1.
struct Hold {
    Route route = Route::ScreenSaver;
    uint32_t cookie = 0;
    QDBusUnixFileDescriptor fd; // login1: the hold lasts while this is open
};

// The session bus address as libdbus would find it, without its fallback of
// launching a bus of its own: a recorder must not leave a daemon behind.
QString SessionAddress()
{
    const QByteArray env = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        // With XDG_RUNTIME_DIR=/run/user/1000 this gives unix:path=/run/user/1000/bus, and only if
        // that socket exists.
        const QString socket = QString::fromLocal8Bit(runtime) + QStringLiteral("/bus");
        if (QFileInfo::exists(socket))
            return QStringLiteral("unix:path=") + socket;
    }
    // Empty means no session bus: Session() then skips connecting, and Call answers with an error.
    return {};
}

} // namespace

struct DBusInhibit::Impl {
    Buses buses;
    QString sessionName;
    QString systemName;
    bool sessionTried = false;
    bool systemTried = false;
    std::map<InhibitHandle, Hold> holds;
    // Starts at 1 because 0 tells the caller that nothing was granted.
    InhibitHandle next = 1;
    QMetaObject::Connection quitHook;

    // Holds go back while the bus is still there: Qt DBus shuts down with
    // the application, before this object goes.
    void HookQuit()
    {
        // One hook serves both buses. The lambda holds a bare pointer to this object, so Shutdown
        // must disconnect it before the object goes.
        if (!quitHook)
            quitHook = QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                                        [this] { Shutdown(); });
    }

    void Shutdown()
    {
        // Cookie holds need the connection for their UnInhibit call, so they are released before
        // it closes. Login holds have nothing to send and end when the map is cleared.
        for (auto& [handle, hold] : holds)
            Release(hold);
        holds.clear();
        if (sessionTried)
            QDBusConnection::disconnectFromBus(sessionName);
        if (systemTried)
            QDBusConnection::disconnectFromBus(systemName);
        // With the flags and the hook reset, a second Shutdown finds nothing to do, and a later
        // Inhibit would connect afresh.
        sessionTried = false;
        systemTried = false;
        QObject::disconnect(quitHook);
        quitHook = {};
    }

    // Connected on first use: the object is made before the application is.
    QDBusConnection Session()
    {
        if (!sessionTried) {
            // Set before the attempt, so a bus that could not be reached is not tried again on
            // every call; only Shutdown clears it.
            sessionTried = true;
            HookQuit();
            const QString address =
                buses.sessionAddress.empty() ? SessionAddress() : QString::fromStdString(buses.sessionAddress);
            if (!address.isEmpty())
                QDBusConnection::connectToBus(address, sessionName);
        }
        // This only looks the connection up by name. If none was opened under it, the result is a
        // disconnected object, which Call and LoginCall test for.
        return QDBusConnection(sessionName);
    }

    QDBusConnection System()
    {
        if (!systemTried) {
            systemTried = true;
            HookQuit();
            if (buses.systemAddress.empty())
                QDBusConnection::connectToBus(QDBusConnection::SystemBus, systemName);
            else
                QDBusConnection::connectToBus(QString::fromStdString(buses.systemAddress), systemName);
        }
        return QDBusConnection(systemName);
    }

    // The reply, or an error message when there is no bus.
    QDBusMessage Call(QDBusConnection bus, const QString& service, const QString& path, const QString& interface,
                      const QString& method, const QList<QVariant>& args) const
    {
        // Built before the connection test because the error reply is made from it; callers then
        // need to check only the reply's type.
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
        if (!bus.isConnected())
            return call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NoServer"), QString());
        call.setArguments(args);
        return bus.call(call, QDBus::Block, buses.callTimeoutMs);
    }

    // A cookie call (Inhibit(s, s) -> u); false on any other answer.
    bool CookieCall(QDBusConnection bus, const QString& service, const QString& path, const QString& interface,
                    const QString& application, const QString& reason, uint32_t& cookie) const
    {
        const QDBusMessage reply =
            Call(bus, service, path, interface, QStringLiteral("Inhibit"), {application, reason});
        // A grant must be exactly one unsigned integer. An error, a timeout or a reply of another
        // type counts as not granted and leaves the cookie untouched.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
            reply.arguments().front().metaType() != QMetaType::fromType<uint>())
            return false;
        cookie = reply.arguments().front().toUInt();
        return true;
    }

    bool LoginCall(const QString& application, const QString& reason, QDBusUnixFileDescriptor& fd)
    {
        QDBusConnection bus = System();
        // The hold arrives as a file descriptor, so a connection that cannot pass descriptors
        // could never receive it.
        if (!bus.isConnected() || !(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
            return false;
        const QDBusMessage reply = Call(bus, kLoginService, kLoginPath, kLoginInterface, QStringLiteral("Inhibit"),
                                        {QStringLiteral("idle"), application, reason, QStringLiteral("block")});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
            return false;
        // An argument that is no descriptor casts to an empty one, which isValid then turns into a
        // refusal.
        fd = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().front());
        return fd.isValid();
    }

    void Release(const Hold& hold)
    {
        switch (hold.route) {
        case Route::ScreenSaver:
            // The screen saver's interface has the same name as its service, hence the constant
            // twice. The reply is ignored: the hold is dropped from the table whatever the service
            // answers.
            Call(Session(), kSaverService, kSaverPath, kSaverService, QStringLiteral("UnInhibit"), {hold.cookie});
            break;
        case Route::PowerManagement:
            Call(Session(), kPowerService, kPowerPath, kPowerInterface, QStringLiteral("UnInhibit"), {hold.cookie});
            break;
        case Route::Login:
            break; // closing the descriptor (the Hold going) ends it
        }
    }
};

DBusInhibit::DBusInhibit() : DBusInhibit(Buses{}) {}

DBusInhibit::DBusInhibit(Buses buses) : m_impl(std::make_unique<Impl>())
{
    m_impl->buses = std::move(buses);
    // Qt keeps connections in one table by name. The object's address sets the names of two living
    // objects apart, so neither can use or close the other's connection.
    const QString tag = QString::number(reinterpret_cast<quintptr>(this), 16);
    m_impl->sessionName = QStringLiteral("orvanta-inhibit-session-") + tag;
    m_impl->systemName = QStringLiteral("orvanta-inhibit-system-") + tag;
}

DBusInhibit::~DBusInhibit()
{
    // Without the application Qt DBus has shut down already, and closed our
    // connections with it: the desktop dropped their holds then.
    if (QCoreApplication::instance())
        m_impl->Shutdown();
}

InhibitHandle DBusInhibit::Inhibit(InhibitKind kind, const std::string& application, const std::string& reason)
{
    if (!QCoreApplication::instance())
        return 0;
    const QString app = QString::fromStdString(application);
    const QString why = QString::fromStdString(reason);
    Hold hold;
    bool held = false;
    if (kind == InhibitKind::ScreenSaver) {
        hold.route = Route::ScreenSaver;
        held = m_impl->CookieCall(m_impl->Session(), kSaverService, kSaverPath, kSaverService, app, why, hold.cookie);
    } else {
        hold.route = Route::PowerManagement;
        held = m_impl->CookieCall(m_impl->Session(), kPowerService, kPowerPath, kPowerInterface, app, why,
                                  hold.cookie);
        // Any failure of the first service leads here, not only its absence. With the default
        // limit of 2000 ms, the two Inhibit calls can block for up to 4 seconds together.
        if (!held) {
            hold.route = Route::Login;
            held = m_impl->LoginCall(app, why, hold.fd);
        }
    }
    if (!held)
        return 0;
    InhibitHandle handle = m_impl->next++;
    // After 4294967295 the counter yields 0, which would read as a refusal, so the next value, 1,
    // is taken instead.
    if (handle == 0) // wrapped
        handle = m_impl->next++;
    m_impl->holds.emplace(handle, std::move(hold));
    return handle;
}

bool DBusInhibit::UnInhibit(InhibitHandle handle)
{
    auto it = m_impl->holds.find(handle);
    if (it == m_impl->holds.end())
        return false;
    // Moved out first, as Release still needs the cookie once the entry is erased. A login1 hold
    // ends when this local goes and closes its descriptor.
    const Hold hold = std::move(it->second);
    m_impl->holds.erase(it);
    m_impl->Release(hold);
    return true;
}

} // namespace plat
