#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

// Shows alerts through the desktop's notification service
// (org.freedesktop.Notifications.Notify), each with a "Show graph" action that asks for the
// reading's graph window. Every call is asynchronous: a slow or missing service never holds
// the snapshot. When there is no service, or it refuses, unavailable() carries the text so
// that it can be said elsewhere.
class AlertNotifier final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(AlertNotifier)

public:
    static constexpr const char *Service = "org.freedesktop.Notifications";
    static constexpr const char *Path = "/org/freedesktop/Notifications";
    static constexpr const char *ShowGraphAction = "show-graph";

    // Without a connection, the session bus, looked for at the first notification: a run
    // without alert rules never connects to it.
    explicit AlertNotifier(std::optional<QDBusConnection> bus = std::nullopt, QObject *parent = nullptr);

    // graphKey: the window the action opens; empty for no action.
    void notify(const QString &summary, const QString &body, const QString &graphKey);

Q_SIGNALS:
    void showGraphRequested(const QString &graphKey);
    // The notification could not be shown; why says what the bus answered.
    void unavailable(const QString &summary, const QString &body, const QString &why);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    QDBusConnection &bus();

    std::optional<QDBusConnection> m_bus;
    bool m_listening = false;
    // The graph window of each notification of ours still on screen, by its id.
    QHash<uint, QString> m_graphKeys;
};
