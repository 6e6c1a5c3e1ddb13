#pragma once
// A dbus-daemon of the benchmark's own with two connections on it: the item's, and a panel's
// that calls the item and listens to it. Each benchmark program makes one for its whole run.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QProcess>

#include <memory>

namespace benchbus {

struct PrivateBus {
    QProcess daemon;
    QString address;
    std::unique_ptr<QDBusConnection> item;
    std::unique_ptr<QDBusConnection> host;

    bool start()
    {
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(5000))
            return false;
        while (!daemon.canReadLine()) {
            if (!daemon.waitForReadyRead(5000))
                return false;
        }
        address = QString::fromUtf8(daemon.readLine().trimmed());
        item = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("bench-item")));
        host = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("bench-host")));
        return item->isConnected() && host->isConnected();
    }

    // A call from the panel's connection, the event loop running meanwhile (the item answers
    // on it); the reply, or an invalid message when none came in 10 s.
    QDBusMessage call(const QString &path, const QString &interface, const QString &method,
                      const QVariantList &arguments, int sliceMs = 1)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(item->baseService(), path, interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = host->asyncCall(message, 10000);
        const QDeadlineTimer deadline(10000);
        while (!pending.isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, sliceMs);
        return pending.isFinished() ? pending.reply() : QDBusMessage();
    }

    ~PrivateBus()
    {
        item.reset();
        host.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("bench-item"));
        QDBusConnection::disconnectFromBus(QStringLiteral("bench-host"));
        daemon.terminate();
        daemon.waitForFinished(3000);
    }
};

} // namespace benchbus
