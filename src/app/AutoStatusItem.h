#pragma once

#include "StatusItem.h"

#include <QDBusConnection>
#include <QColor>
#include <QPointer>
#include <QVariant>

#include <functional>

class QDBusServiceWatcher;
class QTimer;

// The status item the tray application shows: a StatusNotifierItem while a watcher on the
// session bus has it registered (panels that draw labels show the title as text), else the
// XEmbed tray. It follows the watcher as it comes and goes, so a panel restarted or changed
// at run time keeps the item. The controller talks to this item alone; title, image, length
// and menu are handed on to whichever back end is showing.
class AutoStatusItem final : public StatusItem {
    Q_OBJECT
    Q_DISABLE_COPY(AutoStatusItem)
    // How the title is drawn where a back end draws it as an image, handed on to both: the
    // text colour (invalid: chosen from the panel) and whether the notifier draws the title
    // into its icon (true, false, or invalid: where the desktop's panel draws no label).
    Q_PROPERTY(QColor titleTextColor READ titleTextColor WRITE setTitleTextColor)
    Q_PROPERTY(QVariant titleInIcon READ titleInIcon WRITE setTitleInIcon)

public:
    // The XEmbed back end and how to take it off the tray again.
    struct Tray {
        StatusItem *item = nullptr;
        std::function<void()> hide;
    };

    // How the back ends are made; tests put fakes here. A notifier reports its registration
    // with the watcher (true: registered, false: lost or refused) through the callback.
    // trayPresent tells whether an XEmbed tray manager runs (none given: one is taken to run);
    // watchTray calls back, for as long as context lives, whenever one may have come or gone.
    struct Backends {
        std::function<Tray(QObject *parent)> makeTray;
        std::function<StatusItem *(QDBusConnection bus, QObject *parent,
                                   std::function<void(bool registered)> reportRegistration)>
            makeNotifier;
        std::function<bool(QDBusConnection bus)> watcherPresent;
        std::function<bool()> trayPresent;
        std::function<void(QObject *context, std::function<void()> recheck)> watchTray;
    };

    // None: nothing shows the item, or a notifier waits for the watcher's answer. The tray
    // icon stays set up while there is no tray, so it is embedded when one starts.
    enum class Active { None, Notifier, Tray };
    Q_ENUM(Active)

    static const QString WatcherService;

    explicit AutoStatusItem(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    AutoStatusItem(QDBusConnection bus, Backends backends, QObject *parent = nullptr);
    ~AutoStatusItem() override;

    static Backends defaultBackends();

    void show() override;

    Active active() const;
    StatusItem *notifier() const { return m_notifier; }
    StatusItem *tray() const { return m_tray.item; }
    bool trayShown() const { return m_trayShown; }

    QColor titleTextColor() const { return m_titleTextColor; }
    void setTitleTextColor(const QColor &color);
    QVariant titleInIcon() const { return m_titleInIcon; }
    void setTitleInIcon(const QVariant &on);
    // The desktop the notifier decides by (XDG_CURRENT_DESKTOP at construction).
    QString desktop() const { return m_desktop; }
    void setDesktop(const QString &xdgCurrentDesktop);
    // Whether the notifier draws the title into its icon.
    bool notifierDrawsTitle() const;
    // Whether the panel showing the item draws the exported menu inline with rows of its own
    // (GNOME Shell), so the menu is fitted to those.
    bool hostDrawsMenuInline() const;

    // How long a notifier may take to register before the tray stands in (ms).
    void setRegistrationTimeout(int ms);
    // How the exported menu's width choices read and set the item's width (the controller's
    // setItemWidth, so the choice is also the one saved).
    void setWidthAccess(std::function<float()> getter, std::function<void(float)> setter);

Q_SIGNALS:
    void activeChanged(AutoStatusItem::Active active);
    // Neither a tray nor a watcher is there to show the item; said on standard error too, once
    // each time it comes to that.
    void nowhereToShow();

protected:
    void refresh() override;

private:
    void onWatcherRegistered();
    void onWatcherUnregistered();
    void onRegistration(bool registered);
    void startNotifier();
    void showTray();
    void hideTray();
    void mirrorInto(StatusItem *target);
    void announce();
    bool trayPresent() const;

    QDBusConnection m_bus;
    Backends m_backends;
    QPointer<StatusItem> m_notifier;
    Tray m_tray;
    QDBusServiceWatcher *m_watcher = nullptr;
    QTimer *m_registrationTimer = nullptr;
    bool m_shown = false;
    bool m_registered = false;
    bool m_trayShown = false;
    Active m_announced = Active::None;
    QColor m_titleTextColor;
    QVariant m_titleInIcon;
    QString m_desktop;
    bool m_saidNowhere = false;
    std::function<float()> m_widthGetter;
    std::function<void(float)> m_widthSetter;
};
