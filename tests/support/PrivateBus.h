#pragma once
// A private D-Bus daemon for one test, with no service activation and an
// open policy, and one connection of the test's own on which it offers the
// services the code under test calls (virtual objects served on a thread of
// their own, since the code's blocking calls hold the test's thread).
// Needs a QCoreApplication (tests built with QT).
#include "support/ServerProcess.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <QThread>

#include <string>

namespace testsupport {

class PrivateBus {
public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // False, with Why(), when dbus-daemon is missing or does not come up.
    bool Start();
    const std::string& Why() const { return m_why; }
    // The bus's address ("unix:path=...") for the code under test.
    const std::string& Address() const { return m_address; }
    // Serves `object` at `path` under the well-known `service` name. The
    // object moves to the services' thread and must outlive the bus (or
    // Stop); read what it saw under a lock of its own.
    bool Offer(const std::string& service, const std::string& path, QDBusVirtualObject& object);
    void Stop();

private:
    QDBusConnection Services() const { return QDBusConnection(m_serviceName); }

    TempDir m_dir;
    ServerProcess m_daemon;
    QThread m_serviceThread;
    std::string m_address, m_why;
    QString m_serviceName;
    bool m_connected = false;
};

} // namespace testsupport
