/*
 * Sends each alert as an asynchronous Notify call and, when the reply brings the notification's
 * id, remembers the graph key under it. The action signal looks that id up and turns it into
 * showGraphRequested(); the close signal forgets it. A missing bus and an error reply both end in
 * unavailable(), with the alert's text.
 */
#include "AlertNotifier.h"

#include "LocalizedString.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>
#include <QVariantMap>

AlertNotifier::AlertNotifier(std::optional<QDBusConnection> bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

QDBusConnection &AlertNotifier::bus()
{
    if (!m_bus)
        m_bus = QDBusConnection::sessionBus();
    // Tried again at each call until the bus is connected; m_listening keeps the signals from
    // being connected twice, which would run each slot twice.
    if (!m_listening && m_bus->isConnected()) {
        // Bound to the service's name: QtDBus then takes these signals only from its owner,
        // so another client on the bus cannot open windows by sending them.
        const QString service = QLatin1String(Service), path = QLatin1String(Path);
        m_bus->connect(service, path, service, QStringLiteral("ActionInvoked"), this,
                       SLOT(onActionInvoked(uint, QString)));
        m_bus->connect(service, path, service, QStringLiteral("NotificationClosed"), this,
                       SLOT(onNotificationClosed(uint, uint)));
        m_listening = true;
    }
    return *m_bus;
}

void AlertNotifier::notify(const QString &summary, const QString &body, const QString &graphKey)
{
    QDBusConnection &connection = bus();
    if (!connection.isConnected()) {
        // Said after this snapshot's work, as a reply would be.
        QTimer::singleShot(0, this, [this, summary, body] {
            Q_EMIT unavailable(summary, body, QStringLiteral("no session bus"));
        });
        return;
    }
    // Actions go as pairs of key and label; the key is what ActionInvoked hands back.
    QStringList actions;
    if (!graphKey.isEmpty())
        actions << QLatin1String(ShowGraphAction) << LocalizedString::localized(QStringLiteral("Show graph"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("corvane")},
                            {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(Service), QLatin1String(Path),
                                                       QLatin1String(Service), QStringLiteral("Notify"));
    // The 0 asks for a new notification rather than replacing one, and -1 leaves the display time
    // to the service.
    call << QStringLiteral("Corvane") << uint(0) << QStringLiteral("corvane") << summary << body << actions << hints
         << qint32(-1);
    auto *watcher = new QDBusPendingCallWatcher(connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, summary, body, graphKey] {
        // Not deleted at once, because this runs inside the watcher's own signal and the reply
        // below still reads it.
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            Q_EMIT unavailable(summary, body, reply.error().message());
            return;
        }
        if (!graphKey.isEmpty())
            m_graphKeys.insert(reply.value(), graphKey);
    });
}

void AlertNotifier::onActionInvoked(uint id, const QString &actionKey)
{
    // Other programs' notifications come by here too; only ours with our action count.
    const auto found = m_graphKeys.constFind(id);
    if (found == m_graphKeys.constEnd())
        return;
    if (actionKey == QLatin1String(ShowGraphAction))
        Q_EMIT showGraphRequested(*found);
}

void AlertNotifier::onNotificationClosed(uint id, uint)
{
    // An id that is not ours is not in the hash, and removing it does nothing.
    m_graphKeys.remove(id);
}
