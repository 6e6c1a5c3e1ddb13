/*
 * Talks to the X server over the connection Qt already has: reads window and tray properties,
 * writes hints, and sends requests to the window manager as client messages. Calls that need the
 * server begin with connection(), which gives null unless Qt runs on xcb and the libxcb functions
 * were all found; they then return an empty value, 0 or false. Lookups wait for their reply, so
 * each costs a round trip. A true from a call that changes something means the request was sent,
 * not that it was obeyed.
 */
#include "WindowManager.h"

#include <QGuiApplication>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace WindowManager {
namespace {

// Qt's GUI library already loads libxcb; its functions are resolved at run time so that
// this library needs no link dependency of its own, and a build without xcb simply has no
// windows.
struct Xcb {
    decltype(&xcb_get_setup) getSetup = nullptr;
    decltype(&xcb_setup_roots_iterator) rootsIterator = nullptr;
    decltype(&xcb_connection_has_error) hasError = nullptr;
    decltype(&xcb_intern_atom) internAtom = nullptr;
    decltype(&xcb_intern_atom_reply) internAtomReply = nullptr;
    decltype(&xcb_get_property) getProperty = nullptr;
    decltype(&xcb_get_property_reply) getPropertyReply = nullptr;
    decltype(&xcb_get_property_value) propertyValue = nullptr;
    decltype(&xcb_get_property_value_length) propertyValueLength = nullptr;
    decltype(&xcb_send_event) sendEvent = nullptr;
    decltype(&xcb_flush) flush = nullptr;
    decltype(&xcb_get_selection_owner) getSelectionOwner = nullptr;
    decltype(&xcb_get_selection_owner_reply) getSelectionOwnerReply = nullptr;
    decltype(&xcb_get_window_attributes) getWindowAttributes = nullptr;
    decltype(&xcb_get_window_attributes_reply) getWindowAttributesReply = nullptr;
    decltype(&xcb_change_window_attributes) changeWindowAttributes = nullptr;
    decltype(&xcb_change_property) changeProperty = nullptr;
    // True only when each pointer above was found. connection() gives null otherwise, so the
    // helpers that take a connection use the pointers without checking them.
    bool complete = false;
};

template <typename F>
void resolve(F &target, const char *name, bool &complete)
{
    // RTLD_DEFAULT searches what is already loaded and loads nothing itself. F comes from the
    // field, which gives the pointer its exact type.
    target = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
    // One missing name keeps the flag false, whatever is found after it.
    complete = complete && target != nullptr;
}

const Xcb &xcb()
{
    // Looked up once, at the first call, and the outcome is kept for the life of the program, a
    // failed one too.
    static const Xcb functions = [] {
        Xcb f;
        f.complete = true;
        resolve(f.getSetup, "xcb_get_setup", f.complete);
        resolve(f.rootsIterator, "xcb_setup_roots_iterator", f.complete);
        resolve(f.hasError, "xcb_connection_has_error", f.complete);
        resolve(f.internAtom, "xcb_intern_atom", f.complete);
        resolve(f.internAtomReply, "xcb_intern_atom_reply", f.complete);
        resolve(f.getProperty, "xcb_get_property", f.complete);
        resolve(f.getPropertyReply, "xcb_get_property_reply", f.complete);
        resolve(f.propertyValue, "xcb_get_property_value", f.complete);
        resolve(f.propertyValueLength, "xcb_get_property_value_length", f.complete);
        resolve(f.sendEvent, "xcb_send_event", f.complete);
        resolve(f.flush, "xcb_flush", f.complete);
        resolve(f.getSelectionOwner, "xcb_get_selection_owner", f.complete);
        resolve(f.getSelectionOwnerReply, "xcb_get_selection_owner_reply", f.complete);
        resolve(f.getWindowAttributes, "xcb_get_window_attributes", f.complete);
        resolve(f.getWindowAttributesReply, "xcb_get_window_attributes_reply", f.complete);
        resolve(f.changeWindowAttributes, "xcb_change_window_attributes", f.complete);
        resolve(f.changeProperty, "xcb_change_property", f.complete);
        return f;
    }();
    return functions;
}

xcb_connection_t *connection()
{
    // The order matters: xcb() keeps the outcome of its first lookup, so it is called only once Qt
    // is known to run on xcb and so to have libxcb loaded.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb") || !xcb().complete)
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    // A broken connection is still a non-null pointer; libxcb remembers the error, so it is asked
    // for at each call.
    if (!c || xcb().hasError(c))
        return nullptr;
    return c;
}

xcb_window_t rootWindow(xcb_connection_t *c)
{
    const xcb_setup_t *setup = xcb().getSetup(c);
    if (!setup)
        return XCB_WINDOW_NONE;
    xcb_screen_iterator_t it = xcb().rootsIterator(setup);
    // The screen data lies inside the setup, which belongs to the connection: nothing is freed
    // here.
    return it.rem > 0 && it.data ? it.data->root : xcb_window_t{XCB_WINDOW_NONE};
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    const auto length = static_cast<uint16_t>(std::strlen(name));
    // The 0 after the connection asks the server to create a name it does not know, so
    // XCB_ATOM_NONE comes back only when the request fails. The length leaves out the terminating
    // null.
    xcb_intern_atom_reply_t *reply = xcb().internAtomReply(c, xcb().internAtom(c, 0, length, name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return result;
}

// The raw value of a property; empty when it is missing or not of the expected format.
QByteArray property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type, uint8_t format)
{
    // Callers pass the result of atom() straight in; a failed lookup ends here without a request.
    if (name == XCB_ATOM_NONE)
        return {};
    // The length is counted in 32-bit units; a client list of a million windows is plenty.
    xcb_get_property_reply_t *reply =
        xcb().getPropertyReply(c, xcb().getProperty(c, 0, window, name, type, 0, 1u << 20), nullptr);
    QByteArray value;
    // A reply alone proves nothing: for a missing property its type is none, and for one of
    // another type it names that type and carries no value.
    if (reply && reply->type == type && reply->format == format) {
        // Counted in bytes, not items: three 32-bit items give 12. The bytes are copied, as they
        // belong to the reply freed below.
        const int length = xcb().propertyValueLength(reply);
        if (length > 0)
            value = QByteArray(static_cast<const char *>(xcb().propertyValue(reply)), length);
    }
    std::free(reply);
    return value;
}

// Splits a value into 32-bit items, which the server delivers in this client's byte order. An
// incomplete item at the end is dropped: 10 bytes give two ids. showOnAllDesktops reads a list of
// atoms with it as well.
QList<quint32> windowList(const QByteArray &value)
{
    QList<quint32> ids;
    for (qsizetype offset = 0; offset + 4 <= value.size(); offset += 4) {
        quint32 id = 0;
        std::memcpy(&id, value.constData() + offset, 4);
        ids.append(id);
    }
    return ids;
}

bool sendClientMessage(xcb_connection_t *c, xcb_window_t window, const char *type, const uint32_t (&data)[5])
{
    const xcb_window_t root = rootWindow(c);
    const xcb_atom_t messageType = atom(c, type);
    if (root == XCB_WINDOW_NONE || messageType == XCB_ATOM_NONE)
        return false;
    // xcb_send_event copies exactly 32 bytes.
    xcb_client_message_event_t event;
    // Clears the fields that are not set below, so that no leftover stack bytes are sent.
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = messageType;
    std::memcpy(event.data.data32, data, sizeof data);
    // The event goes to the root window with the masks a window manager selects there;
    // event.window only names the window it is about.
    xcb().sendEvent(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                    reinterpret_cast<const char *>(&event));
    return xcb().flush(c) > 0;
}

} // namespace

bool isAvailable()
{
    return connection() != nullptr;
}

// The value is two strings, each ended by a null byte: "term\0XTerm\0" gives "term" and "XTerm".
// Without any null byte the whole value is the instance name; a missing second terminator is
// accepted.
void parseWmClass(const QByteArray &value, QString &instanceName, QString &className)
{
    const qsizetype end = value.indexOf('\0');
    instanceName = QString::fromLocal8Bit(end < 0 ? value : value.left(end));
    className.clear();
    if (end < 0)
        return;
    const QByteArray rest = value.mid(end + 1);
    const qsizetype end2 = rest.indexOf('\0');
    className = QString::fromLocal8Bit(end2 < 0 ? rest : rest.left(end2));
}

QList<WindowInfo> windows()
{
    xcb_connection_t *c = connection();
    if (!c)
        return {};
    const xcb_window_t root = rootWindow(c);
    if (root == XCB_WINDOW_NONE)
        return {};
    QByteArray list = property(c, root, atom(c, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 32);
    // The fallback lists the same windows in the order they were first mapped, so the stacking
    // order is lost with it.
    if (list.isEmpty())
        list = property(c, root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32);
    // Looked up once, outside the loop, to spare a round trip per window.
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");

    QList<WindowInfo> result;
    for (quint32 id : windowList(list)) {
        WindowInfo info;
        info.id = id;
        // A window may have closed since the list was read. Its properties then come back empty,
        // and it is still listed, with pid 0 and empty names.
        const QByteArray pid = property(c, id, pidAtom, XCB_ATOM_CARDINAL, 32);
        if (pid.size() >= 4) {
            quint32 value = 0;
            std::memcpy(&value, pid.constData(), 4);
            info.pid = value;
        }
        parseWmClass(property(c, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8), info.instanceName, info.className);
        result.append(info);
    }
    return result;
}

bool activateWindow(quint32 window)
{
    xcb_connection_t *c = connection();
    // source 2, no timestamp, no currently active window of ours
    return c && sendClientMessage(c, window, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0, 0, 0});
}

bool closeWindow(quint32 window)
{
    xcb_connection_t *c = connection();
    // no timestamp, source 2
    return c && sendClientMessage(c, window, "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, 2, 0, 0, 0});
}


QColor parseTrayForeground(const QByteArray &value)
{
    // CARDINAL[12]: foreground, error, warning and success colours, 16 bits a channel. Only
    // the foreground is drawn with; a shorter value still names it.
    if (value.size() < 3 * 4)
        return {};
    quint32 rgb[3];
    std::memcpy(rgb, value.constData(), sizeof rgb);
    for (quint32 channel : rgb) {
        // The casts below would cut a larger value, turning 0x10000 into 0, so the whole colour is
        // refused instead.
        if (channel > 0xffff)
            return {};
    }
    return QColor::fromRgba64(static_cast<quint16>(rgb[0]), static_cast<quint16>(rgb[1]), static_cast<quint16>(rgb[2]));
}

int screenNumber(const QString &display)
{
    // host:display.screen; the screen part is optional.
    const qsizetype colon = display.lastIndexOf(u':');
    // The search starts at the last colon, so dots in a host name do not count: "a.b:0.2" gives
    // screen 2, while "a.b:0" and ":0" give 0. Text after the dot that is no number gives 0 too.
    const qsizetype dot = display.indexOf(u'.', colon < 0 ? 0 : colon);
    if (colon < 0 || dot < 0)
        return 0;
    bool ok = false;
    const int screen = display.mid(dot + 1).toInt(&ok);
    return ok && screen >= 0 ? screen : 0;
}

quint32 systemTrayManager()
{
    xcb_connection_t *c = connection();
    if (!c)
        return 0;
    // For DISPLAY ":0" this is "_NET_SYSTEM_TRAY_S0". The window owning that selection is the tray
    // manager; with no owner the reply holds 0, the same answer as a failure.
    const QByteArray name =
        "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber(qEnvironmentVariable("DISPLAY")));
    const xcb_atom_t selection = atom(c, name.constData());
    if (selection == XCB_ATOM_NONE)
        return 0;
    xcb_get_selection_owner_reply_t *reply =
        xcb().getSelectionOwnerReply(c, xcb().getSelectionOwner(c, selection), nullptr);
    const quint32 owner = reply ? reply->owner : 0;
    std::free(reply);
    return owner;
}

QColor systemTrayForeground(quint32 manager)
{
    xcb_connection_t *c = connection();
    if (!c || manager == 0)
        return {};
    return parseTrayForeground(property(c, manager, atom(c, "_NET_SYSTEM_TRAY_COLORS"), XCB_ATOM_CARDINAL, 32));
}

quint32 atomNamed(const char *name)
{
    xcb_connection_t *c = connection();
    return c ? atom(c, name) : 0;
}

bool watchProperties(quint32 window)
{
    xcb_connection_t *c = connection();
    if (!c || window == 0)
        return false;
    // The event mask is per client and replaces what this connection selected before (Qt
    // follows the tray manager's structure): add to it.
    xcb_get_window_attributes_reply_t *reply =
        xcb().getWindowAttributesReply(c, xcb().getWindowAttributes(c, window), nullptr);
    // There is no reply for a window that no longer exists.
    if (!reply)
        return false;
    // your_event_mask holds this connection's own selection, not that of other clients. With
    // structure events selected, 0x20000 becomes 0x420000.
    const uint32_t mask = reply->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
    std::free(reply);
    xcb().changeWindowAttributes(c, window, XCB_CW_EVENT_MASK, &mask);
    return xcb().flush(c) > 0;
}

bool setMinimumSizeHint(quint32 window, const QSize &size)
{
    xcb_connection_t *c = connection();
    // isEmpty() is true when either side is 0 or less, so no negative number reaches the unsigned
    // casts below.
    if (!c || window == 0 || size.isEmpty())
        return false;
    // WM_SIZE_HINTS: flags, four obsolete fields, minimum, maximum, increments, aspects, base,
    // gravity. Minimum and base both, as embedders read one or the other.
    enum : uint32_t { PMinSize = 16, PBaseSize = 256, PWinGravity = 512 };
    // Entries whose flag is not set stay 0 and are ignored by readers. The property is replaced as
    // a whole, so hints set there before are lost.
    uint32_t hints[18] = {};
    hints[0] = PMinSize | PBaseSize | PWinGravity;
    // Entries 5 and 6 are the minimum width and height, 15 and 16 the base ones: a size of 22 by
    // 24 puts 22 into 5 and 15, and 24 into 6 and 16.
    hints[5] = hints[15] = static_cast<uint32_t>(size.width());
    hints[6] = hints[16] = static_cast<uint32_t>(size.height());
    hints[17] = XCB_GRAVITY_STATIC;
    xcb().changeProperty(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                         hints);
    return xcb().flush(c) > 0;
}

bool showOnAllDesktops(quint32 window)
{
    xcb_connection_t *c = connection();
    if (!c || window == 0)
        return false;
    const uint32_t allDesktops = 0xFFFFFFFF;
    const xcb_atom_t stateAtom = atom(c, "_NET_WM_STATE");
    const xcb_atom_t sticky = atom(c, "_NET_WM_STATE_STICKY");
    const xcb_atom_t skipTaskbar = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    // Checked before anything is written, so a failed lookup of these three leaves the window as
    // it was.
    if (stateAtom == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE)
        return false;
    // What a window manager reads when it takes the window on: the desktop, and the states
    // added to those the toolkit keeps in the property.
    xcb().changeProperty(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                         &allDesktops);
    const QList<quint32> states = windowList(property(c, window, stateAtom, XCB_ATOM_ATOM, 32));
    for (xcb_atom_t state : {sticky, skipTaskbar}) {
        // Appending keeps the states already there, and the check keeps repeated calls from
        // listing one twice.
        if (!states.contains(state))
            xcb().changeProperty(c, XCB_PROP_MODE_APPEND, window, stateAtom, XCB_ATOM_ATOM, 32, 1, &state);
    }
    // For a window already managed: the requests. Action 1 adds; source 2 (a pager acting for
    // the user), which window managers that ignore applications' own requests still obey.
    const bool desktop = sendClientMessage(c, window, "_NET_WM_DESKTOP", {allDesktops, 2, 0, 0, 0});
    // One message can name two states, here in items 1 and 2; the source follows in item 3.
    const bool state = sendClientMessage(c, window, "_NET_WM_STATE", {1, sticky, skipTaskbar, 2, 0});
    // Both messages have been sent by now: a failure of the first does not hold back the second,
    // but it does make the result false.
    return desktop && state;
}

} // namespace WindowManager
