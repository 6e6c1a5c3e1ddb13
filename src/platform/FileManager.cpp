/*
 * Hands paths to the desktop in two ways: a D-Bus call that asks a file manager to select an item,
 * and the default URL handler for folders. Both turn the path into a file URL first, and the D-Bus
 * call is sent only when its service is running or can be started.
 */
#include "FileManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDesktopServices>
#include <QUrl>

namespace FileManager {
namespace {

constexpr char Service[] = "org.freedesktop.FileManager1";

bool serviceAvailable(const QDBusConnection &bus)
{
    QDBusConnectionInterface *interface = bus.interface();
    if (!interface)
        return false;
    if (interface->isServiceRegistered(QString::fromLatin1(Service)))
        return true;
    // Asked second, for a service that is installed but not running: the bus starts it when the
    // call arrives.
    const QDBusReply<QStringList> activatable = interface->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(QString::fromLatin1(Service));
}

} // namespace

bool showItem(const QString &path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !serviceAvailable(bus))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(Service),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QString::fromLatin1(Service), QStringLiteral("ShowItems"));
    call << QStringList{itemUrl(path)} << QString();
    // True tells only that the message was queued; an error from the file manager is not seen
    // here.
    return bus.send(call);
}

QString itemUrl(const QString &path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

bool openFolder(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace FileManager
