/*
 * Runs a D-Bus daemon from a configuration written to a temp folder, then opens a named connection
 * to it whose service objects live on a separate thread. Start must succeed before Offer is
 * called; Stop, which the destructor also runs, takes down the connection, the thread and the
 * daemon in that order.
 */
#include "support/PrivateBus.h"

#include <atomic>
#include <filesystem>

namespace testsupport {

PrivateBus::~PrivateBus() { Stop(); }

bool PrivateBus::Start()
{
    if (!HaveProgram("dbus-daemon")) {
        m_why = "dbus-daemon is not installed";
        return false;
    }
    const std::string socket = m_dir.file("bus");
    m_address = "unix:path=" + socket;
    const std::string config = m_dir.file("bus.conf");
    WriteFileBytes(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>" + m_address + "</listen>"
                           "<auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n");
    // The wait also ends when the daemon dies, to fail early rather than after the full 5000 ms,
    // so whether it still runs must be asked again afterwards.
    if (!m_daemon.Start({"dbus-daemon", "--nofork", "--config-file=" + config}, {}, m_dir.file("bus.log")) ||
        !WaitFor([&] { return std::filesystem::exists(socket) || !m_daemon.Running(); }, 5000) ||
        !m_daemon.Running()) {
        m_why = "the private bus did not start: " + m_daemon.Log();
        return false;
    }
    // Qt keeps connections by name across the process, so the serial gives each Start a name of
    // its own.
    static std::atomic<int> serial{0};
    m_serviceName = QStringLiteral("private-bus-services-") + QString::number(++serial);
    QDBusConnection::connectToBus(QString::fromStdString(m_address), m_serviceName);
    // Set before the check below so that Stop also drops a connection that failed.
    m_connected = true;
    if (!Services().isConnected()) {
        m_why = "cannot connect to the private bus";
        return false;
    }
    m_serviceThread.start();
    return true;
}

bool PrivateBus::Offer(const std::string& service, const std::string& path, QDBusVirtualObject& object)
{
    object.moveToThread(&m_serviceThread);
    return Services().registerVirtualObject(QString::fromStdString(path), &object) &&
           Services().registerService(QString::fromStdString(service));
}

void PrivateBus::Stop()
{
    if (m_connected)
        QDBusConnection::disconnectFromBus(m_serviceName);
    m_connected = false;
    m_serviceThread.quit();
    m_serviceThread.wait();
    m_daemon.Stop();
}

} // namespace testsupport
