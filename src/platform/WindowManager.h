#pragma once

#include "Platform.h"

#include <QColor>
#include <QList>
#include <QSize>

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

// --- the XEmbed tray ----------------------------------------------------------------------------
// The tray manager: the owner of _NET_SYSTEM_TRAY_S<screen> for DISPLAY's screen; 0 for none.
quint32 systemTrayManager();
// The foreground colour the manager asks icons to draw in (_NET_SYSTEM_TRAY_COLORS); invalid
// when it publishes none.
QColor systemTrayForeground(quint32 manager);
// The foreground of a _NET_SYSTEM_TRAY_COLORS value as the X server returns it (32-bit words
// in the client's byte order, 16 bits a channel); invalid when too short or out of range.
QColor parseTrayForeground(const QByteArray &value);
// The screen number of a DISPLAY value (":1", "host:0.1"); 0 when it names none.
int screenNumber(const QString &display);
quint32 atomNamed(const char *name);
// Adds property changes to the events this connection receives for the window.
bool watchProperties(quint32 window);
// Writes WM_NORMAL_HINTS with this minimum (and base) size, which embedders that honour an
// icon's size hints give its slot. The window itself is not resized: a tray that does not
// honour them keeps the size it chose.
bool setMinimumSizeHint(quint32 window, const QSize &size);
// Puts the window on every desktop and out of the taskbar: _NET_WM_DESKTOP 0xFFFFFFFF and
// _NET_WM_STATE_STICKY / _SKIP_TASKBAR, both as properties (read by the window manager when it
// takes the window on at its mapping) and as client messages (for a window it manages).
bool showOnAllDesktops(quint32 window);

} // namespace WindowManager
