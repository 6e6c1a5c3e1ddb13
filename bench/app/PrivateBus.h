#pragma once
// A dbus-daemon of the benchmark's own with two connections on it: the item's, and a panel's
// that calls the item and listens to it. Each benchmark program makes one for its whole run.
#include "gui/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDeadlineTimer>

#include <memory>

namespace benchbus {

struct PrivateBus {
    corvane::test::PrivateBus daemon; // the tests' own bus: started, and ended last
    std::unique_ptr<QDBusConnection> item;
    std::unique_ptr<QDBusConnection> host;

    bool start()
    {
        if (!daemon.start())
            return false;
        item = std::make_unique<QDBusConnection>(daemon.connect(QStringLiteral("bench-item")));
        host = std::make_unique<QDBusConnection>(daemon.connect(QStringLiteral("bench-host")));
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
        // The connections go before the daemon disconnects them by name and ends.
        item.reset();
        host.reset();
    }
};

} // namespace benchbus
