#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class ScriptingHandler;

// The scripting interface on the session bus: the object /org/corvane/Corvane with the
// interface org.corvane.Corvane (described by resources/dbus/org.corvane.Corvane.xml), under
// the name org.corvane.Corvane, which makes this the one running tray application.
//
// It answers the object's messages itself, properties included, rather than through a
// QDBusAbstractAdaptor: Qt gives an adaptor's property setter no way to refuse a value (it
// has no QDBusContext there and answers a failed write with "Internal error"), and a write
// out of range must fail with org.freedesktop.DBus.Error.InvalidArgs and change nothing.
class ScriptingService final : public QDBusVirtualObject {
    Q_OBJECT
    Q_DISABLE_COPY(ScriptingService)

public:
    enum class Claim {
        Owned,          // the object is on the bus and the name is ours
        AlreadyRunning, // another process owns the name
        NoBus,          // no session bus: no scripting
        Failed,         // the bus refused the object or the name (error says why)
    };

    explicit ScriptingService(QDBusConnection bus, QObject *parent = nullptr);
    ~ScriptingService() override;

    // Puts the object on the bus, then asks for the name, so a client that sees the name
    // finds the object. Calls that come before a handler is set wait in the event loop.
    Claim claim(QString *error = nullptr);
    // The accessors that answer; their changes and snapshots go out as signals.
    void setHandler(ScriptingHandler *handler);

    // The interface's description as shipped (the <interface> part of the XML file).
    static QString interfaceXml();

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    QDBusMessage answerProperties(const QDBusMessage &message);
    QDBusMessage answerMethod(const QDBusMessage &message);
    void sendPropertiesChanged(const QVariantMap &changed);
    void sendSnapshotPublished();

    QDBusConnection m_bus;
    QPointer<ScriptingHandler> m_handler;
    bool m_registered = false;
    bool m_owned = false;
};
