#pragma once

#include "Platform.h"

#include <QList>

// EWMH calls on the X11 display Qt is connected to. Without one (the offscreen platform,
// Wayland without XWayland) there are no windows and every request fails quietly.
namespace WindowManager {

// True when Qt runs on xcb and the xcb functions are at hand.
bool isAvailable();
// _NET_CLIENT_LIST_STACKING (bottom first), else _NET_CLIENT_LIST, with each window's
// _NET_WM_PID and WM_CLASS.
QList<WindowInfo> windows();
// _NET_ACTIVE_WINDOW client message, source indication 2 (a pager acting for the user).
bool activateWindow(quint32 window);
// _NET_CLOSE_WINDOW client message, source indication 2: the client may ask to save first.
bool closeWindow(quint32 window);

// WM_CLASS holds two NUL-terminated strings, instance then class; a missing terminator or a
// missing second string is tolerated.
void parseWmClass(const QByteArray &value, QString &instanceName, QString &className);

} // namespace WindowManager
