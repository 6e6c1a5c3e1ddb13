#include "AutoStatusItem.h"

#include "DBusMenuExporter.h"
#include "StatusNotifierItem.h"
#include "SystemTrayWatch.h"
#include "TrayStatusItem.h"

#include <QDBusServiceWatcher>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

namespace {

// A watcher answers a registration within a round trip; this only bounds the wait before
// the tray stands in for a notifier that never hears back.
constexpr int DefaultRegistrationTimeoutMs = 3000;

} // namespace

const QString AutoStatusItem::WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

AutoStatusItem::Backends AutoStatusItem::defaultBackends()
{
    Backends backends;
    backends.makeTray = [](QObject *parent) {
        auto *tray = new TrayStatusItem(parent);
        return Tray{tray, [tray] { tray->trayIcon().hide(); }};
    };
    backends.makeNotifier = [](QDBusConnection bus, QObject *parent, std::function<void(bool)> report) {
        auto *item = new StatusNotifierItem(bus, parent);
        QObject::connect(item, &StatusNotifierItem::registrationChanged, item, std::move(report));
        return static_cast<StatusItem *>(item);
    };
    backends.watcherPresent = [](QDBusConnection bus) { return StatusNotifierItem::watcherPresent(bus); };
    backends.trayPresent = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    // A tray manager that starts or ends is heard from the X events (its MANAGER announcement,
    // its window's end), after Qt has seen them too: nothing is asked between changes.
    backends.watchTray = [](QObject *context, std::function<void()> recheck) {
        auto *watch = new SystemTrayWatch(context);
        QObject::connect(watch, &SystemTrayWatch::changed, context, std::move(recheck));
    };
    return backends;
}

AutoStatusItem::AutoStatusItem(QDBusConnection bus, QObject *parent)
    : AutoStatusItem(std::move(bus), defaultBackends(), parent)
{
}

AutoStatusItem::AutoStatusItem(QDBusConnection bus, Backends backends, QObject *parent)
    : StatusItem(parent)
    , m_bus(std::move(bus))
    , m_backends(std::move(backends))
    , m_desktop(qEnvironmentVariable("XDG_CURRENT_DESKTOP"))
{
    m_registrationTimer = new QTimer(this);
    m_registrationTimer->setSingleShot(true);
    m_registrationTimer->setInterval(DefaultRegistrationTimeoutMs);
    connect(m_registrationTimer, &QTimer::timeout, this, [this] {
        if (m_shown && !m_registered)
            showTray();
    });

    // Without a session bus there is no watcher to wait for: the tray is all there is.
    if (m_bus.isConnected() && m_backends.makeNotifier) {
        m_watcher = new QDBusServiceWatcher(WatcherService, m_bus,
                                            QDBusServiceWatcher::WatchForRegistration
                                                | QDBusServiceWatcher::WatchForUnregistration,
                                            this);
        connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &AutoStatusItem::onWatcherRegistered);
        connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
                &AutoStatusItem::onWatcherUnregistered);
    }
    if (m_backends.watchTray)
        m_backends.watchTray(this, [this] { announce(); });
}

AutoStatusItem::~AutoStatusItem() = default;

void AutoStatusItem::setRegistrationTimeout(int ms)
{
    m_registrationTimer->setInterval(ms);
}

AutoStatusItem::Active AutoStatusItem::active() const
{
    if (m_registered && m_notifier)
        return Active::Notifier;
    return m_trayShown && trayPresent() ? Active::Tray : Active::None;
}

bool AutoStatusItem::trayPresent() const
{
    return !m_backends.trayPresent || m_backends.trayPresent();
}

void AutoStatusItem::show()
{
    m_shown = true;
    const bool watcher = m_watcher && m_backends.watcherPresent && m_backends.watcherPresent(m_bus);
    if (watcher)
        startNotifier();
    else
        showTray();
}

void AutoStatusItem::onWatcherRegistered()
{
    if (m_shown)
        startNotifier();
}

void AutoStatusItem::onWatcherUnregistered()
{
    m_registrationTimer->stop();
    m_registered = false;
    if (m_shown)
        showTray();
    announce();
}

void AutoStatusItem::onRegistration(bool registered)
{
    m_registered = registered;
    // A refusal is an answer too: nothing is waited for any more.
    m_registrationTimer->stop();
    if (registered) {
        hideTray();
    } else if (m_shown) {
        showTray();
    }
    announce();
}

void AutoStatusItem::setTitleTextColor(const QColor &color)
{
    if (color == m_titleTextColor)
        return;
    m_titleTextColor = color;
    refresh();
}

void AutoStatusItem::setTitleInIcon(const QVariant &on)
{
    m_titleInIcon = on.isValid() ? QVariant(on.toBool()) : QVariant();
    refresh();
}

void AutoStatusItem::setDesktop(const QString &xdgCurrentDesktop)
{
    m_desktop = xdgCurrentDesktop;
    refresh();
}

bool AutoStatusItem::notifierDrawsTitle() const
{
    return m_titleInIcon.isValid() ? m_titleInIcon.toBool() : StatusNotifierItem::desktopDrawsNoLabels(m_desktop);
}

bool AutoStatusItem::hostDrawsMenuInline() const
{
    return active() == Active::Notifier && StatusNotifierItem::desktopDrawsMenuInline(m_desktop);
}

void AutoStatusItem::setWidthAccess(std::function<float()> getter, std::function<void(float)> setter)
{
    m_widthGetter = std::move(getter);
    m_widthSetter = std::move(setter);
    if (auto *sni = qobject_cast<StatusNotifierItem *>(m_notifier.data())) {
        sni->menuExporter().setWidthGetter(m_widthGetter);
        sni->menuExporter().setWidthSetter(m_widthSetter);
    }
}

void AutoStatusItem::startNotifier()
{
    if (!m_notifier) {
        // The callback may come from inside the factory (a watcher that answers at once).
        m_notifier = m_backends.makeNotifier(m_bus, this, [self = QPointer<AutoStatusItem>(this)](bool registered) {
            if (self)
                self->onRegistration(registered);
        });
        if (!m_notifier) {
            showTray();
            return;
        }
        connect(m_notifier, &StatusItem::menuRequested, this, &StatusItem::menuRequested);
        if (auto *sni = qobject_cast<StatusNotifierItem *>(m_notifier.data())) {
            sni->menuExporter().setWidthGetter(m_widthGetter);
            sni->menuExporter().setWidthSetter(m_widthSetter);
        }
    }
    mirrorInto(m_notifier);
    // Registers anew with the watcher that just appeared.
    m_notifier->show();
    if (!m_registered)
        m_registrationTimer->start();
}

void AutoStatusItem::showTray()
{
    if (!m_tray.item) {
        m_tray = m_backends.makeTray(this);
        if (!m_tray.item)
            return;
        connect(m_tray.item, &StatusItem::menuRequested, this, &StatusItem::menuRequested);
    }
    mirrorInto(m_tray.item);
    if (!m_trayShown) {
        m_trayShown = true;
        m_tray.item->show();
    }
    announce();
}

void AutoStatusItem::hideTray()
{
    if (!m_trayShown)
        return;
    m_trayShown = false;
    if (m_tray.hide)
        m_tray.hide();
}

void AutoStatusItem::refresh()
{
    // The notifier keeps its state while it is away, so it is right the moment it registers.
    if (m_notifier)
        mirrorInto(m_notifier);
    if (m_trayShown)
        mirrorInto(m_tray.item);
}

void AutoStatusItem::mirrorInto(StatusItem *target)
{
    if (!target)
        return;
    target->setHighlightMode(highlightMode());
    // Set as properties: a back end that draws no image has none and ignores them.
    if (target->property("titleTextColor").value<QColor>() != m_titleTextColor)
        target->setProperty("titleTextColor", m_titleTextColor);
    if (target == m_notifier && target->property("titleInIcon") != QVariant(notifierDrawsTitle()))
        target->setProperty("titleInIcon", notifierDrawsTitle());
    target->setImage(image());
    target->setLength(length());
    target->setTitle(title());
    target->setNotice(notice());
    if (target->menu() != menu())
        target->setMenu(menu());
}

void AutoStatusItem::announce()
{
    const Active now = active();
    if (now != m_announced) {
        m_announced = now;
        Q_EMIT activeChanged(now);
    }
    if (now != Active::None) {
        m_saidNowhere = false;
        return;
    }
    // While a notifier waits for the watcher's answer, a host may well be there.
    const bool waiting = m_notifier && !m_registered && m_registrationTimer->isActive();
    if (!m_shown || waiting || m_saidNowhere)
        return;
    m_saidNowhere = true;
    std::fprintf(stderr, "corvane: nowhere to show the status item: no system tray (XEmbed) and no StatusNotifier "
                         "watcher on the session bus; it appears when one starts\n");
    Q_EMIT nowhereToShow();
}
