/*
 * Keeps the tray manager's window and foreground colour current by watching the X events Qt
 * receives. The constructor looks up the atoms, installs the filter and takes a first reading
 * without a signal. Later a matching event only schedules reread, which asks the server, stores
 * the answer and emits changed when either value differs. Without an X connection at construction
 * the filter is never installed and watchAgain does nothing.
 */
#include "SystemTrayWatch.h"

#include "WindowManager.h"

#include <QCoreApplication>
#include <QTimer>
#include <xcb/xcb.h>

SystemTrayWatch::SystemTrayWatch(QObject *parent)
    : QObject(parent)
{
    if (!WindowManager::isAvailable())
        return;
    m_managerAtom = WindowManager::atomNamed("MANAGER");
    const QByteArray selection =
        "_NET_SYSTEM_TRAY_S" + QByteArray::number(WindowManager::screenNumber(qEnvironmentVariable("DISPLAY")));
    m_selectionAtom = WindowManager::atomNamed(selection.constData());
    m_colorsAtom = WindowManager::atomNamed("_NET_SYSTEM_TRAY_COLORS");
    // Installed after the atoms it compares with are known and before the first reading, so that a
    // manager announced in between is not missed.
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_filtering = true;
    m_manager = WindowManager::systemTrayManager();
    WindowManager::watchProperties(m_manager);
    m_foreground = WindowManager::systemTrayForeground(m_manager);
}

SystemTrayWatch::~SystemTrayWatch()
{
    if (m_filtering && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool SystemTrayWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    bool relevant = false;
    // The top bit marks events sent by another client, as the MANAGER announcement is; without the
    // mask those would match no case.
    switch (event->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
        const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
        // The announcement holds a timestamp in item 0 and the selection in item 1, so managers of
        // other selections are passed over.
        relevant = client->type == m_managerAtom && client->format == 32 && client->data.data32[1] == m_selectionAtom;
        break;
    }
    case XCB_DESTROY_NOTIFY:
        relevant = m_manager != 0 && reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window == m_manager;
        break;
    case XCB_PROPERTY_NOTIFY: {
        const auto *property = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        relevant = m_manager != 0 && property->window == m_manager && property->atom == m_colorsAtom;
        break;
    }
    default:
        break;
    }
    // Read back after Qt has seen the event too: never filtered away, never a round trip
    // from inside Qt's event dispatch.
    if (relevant)
        QTimer::singleShot(0, this, &SystemTrayWatch::reread);
    return false;
}

void SystemTrayWatch::watchAgain()
{
    if (!m_filtering)
        return;
    WindowManager::watchProperties(m_manager);
    // A change made before this call would go unseen.
    reread();
}

void SystemTrayWatch::reread()
{
    const quint32 manager = WindowManager::systemTrayManager();
    // Asked for before the colours are read, so that a later change of them brings an event.
    if (manager != m_manager)
        WindowManager::watchProperties(manager);
    const QColor foreground = WindowManager::systemTrayForeground(manager);
    const bool different = manager != m_manager || foreground != m_foreground;
    // Stored before the signal, so that slots reading manager() and foreground() get the new
    // values.
    m_manager = manager;
    m_foreground = foreground;
    if (different)
        Q_EMIT changed();
}
