#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace corvane::test {

// A dbus-daemon of the test's own, so nothing reaches the desktop's session bus.
class PrivateBus {
public:
    bool start()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000))
            return false;
        while (!m_daemon.canReadLine()) {
            if (!m_daemon.waitForReadyRead(5000))
                return false;
        }
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
        return !m_address.isEmpty();
    }

    // What DBUS_SESSION_BUS_ADDRESS is set to for programs that should use this bus.
    QString address() const { return m_address; }

    QDBusConnection connect(const QString &role)
    {
        static int counter = 0;
        const QString name = QStringLiteral("test-bus-%1-%2").arg(role).arg(++counter);
        m_names.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }

    ~PrivateBus()
    {
        for (const QString &name : std::as_const(m_names))
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        m_daemon.waitForFinished(3000);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

} // namespace corvane::test
