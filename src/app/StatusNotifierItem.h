#pragma once

#include "StatusItem.h"
#include "TitleImage.h"

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QList>
#include <QMetaType>
#include <QString>

class DBusMenuExporter;
class QDBusServiceWatcher;
class StatusNotifierItemAdaptor;

// One picture of an icon as panels take it over D-Bus: ARGB32 pixels, big-endian.
struct SniImage {
    int width = 0;
    int height = 0;
    QByteArray pixels;
    bool operator==(const SniImage &) const = default;
};
using SniImageList = QList<SniImage>;

// The tooltip: icon name, icon pictures, a heading and the text below it.
struct SniToolTip {
    QString iconName;
    SniImageList images;
    QString title;
    QString text;
};

Q_DECLARE_METATYPE(SniImage)
Q_DECLARE_METATYPE(SniToolTip)

QDBusArgument &operator<<(QDBusArgument &argument, const SniImage &image);
const QDBusArgument &operator>>(const QDBusArgument &argument, SniImage &image);
QDBusArgument &operator<<(QDBusArgument &argument, const SniToolTip &toolTip);
const QDBusArgument &operator>>(const QDBusArgument &argument, SniToolTip &toolTip);

// The status item as a StatusNotifierItem on the session bus: the panel draws our icon and,
// where it draws labels, the title as text beside it, sized by a guide string so the panel
// does not move as digits change. The status menu is exported on the same connection for
// panels that show only exported menus; a click asks for the Qt menu at the click, where
// the click has a place on a screen. In a Wayland session it has none (a panel knows only
// its own surface), so there the item says it is a menu and panels show the exported one.
class StatusNotifierItem : public StatusItem {
    Q_OBJECT
    Q_DISABLE_COPY(StatusNotifierItem)
    Q_PROPERTY(bool titleInIcon READ titleInIcon WRITE setTitleInIcon)
    Q_PROPERTY(QColor titleTextColor READ titleTextColor WRITE setTitleTextColor)

public:
    static constexpr char WatcherService[] = "org.kde.StatusNotifierWatcher";
    static constexpr char WatcherPath[] = "/StatusNotifierWatcher";
    static constexpr char ItemPath[] = "/StatusNotifierItem";
    static constexpr char MenuPath[] = "/MenuBar";

    explicit StatusNotifierItem(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    // Puts the item and its menu on the bus and registers it with the watcher (now, or as
    // soon as one appears).
    void show() override;
    // True while the watcher has accepted the item.
    bool isRegistered() const { return m_registered; }
    // True when a StatusNotifierWatcher owns its name on the bus.
    static bool watcherPresent(QDBusConnection bus);

    // The bus name the item is reachable under, once shown.
    QString serviceName() const { return m_serviceName; }
    DBusMenuExporter &menuExporter() const { return *m_exporter; }

    // What the panel reads.
    QString label() const { return m_label; }
    QString labelGuide() const { return m_guide; }
    SniImageList iconPixmap() const { return m_pixmaps; }
    // Headed by the title (hosts show the heading first), the notice below it.
    SniToolTip toolTip() const;

    // Draws the title into the icon, for panels that draw no label; the item's image then
    // shows in the tooltip only.
    bool titleInIcon() const { return m_titleInIcon; }
    void setTitleInIcon(bool on);
    // The colour of the title drawn into the icon; invalid: light with a dark outline, which
    // reads on any panel.
    QColor titleTextColor() const { return m_titleTextColor; }
    void setTitleTextColor(const QColor &color);
    // True for an XDG_CURRENT_DESKTOP value ("KDE", "LXQt", "sway", "GNOME:Unity"…) that
    // names a desktop whose panel shows an item's icon without its label.
    static bool desktopDrawsNoLabels(const QString &xdgCurrentDesktop);
    // True where the desktop's panel draws the exported menu with rows of its own, taller than
    // Qt's, opens submenus inside the menu and does not scroll it: GNOME Shell. Other hosts
    // draw Qt or GTK menus, which scroll and open submenus beside them.
    static bool desktopDrawsMenuInline(const QString &xdgCurrentDesktop);
    // The title drawn into square pictures at the sizes panels ask for.
    static SniImageList titleImagesFor(const QString &title, const TitleImage::Style &style);

    // A text as wide as length points at most, made of the title's non-digit characters and
    // a run of "0" digits where the title's first digit stands; the title with its digits
    // as "0" when there is no length.
    static QString guideFor(const QString &title, float length);
    // The icon's pictures at the sizes panels ask for.
    static SniImageList imagesFor(const QIcon &icon);

    // Called by the D-Bus side: a click on the item (Activate, ContextMenu) at a position
    // on the screen.
    void activate(int x, int y);

    // True in a Wayland session: a position a panel sends there is its own, and the Qt menu
    // cannot be placed at the click.
    static bool inWaylandSession();
    // Whether a click's position can place the Qt menu: on a screen, not the 0,0 that
    // panels send when they know of none, and not from a Wayland panel.
    static bool usablePosition(const QPoint &position);

Q_SIGNALS:
    void registrationChanged(bool registered);

protected:
    void refresh() override;

private:
    void registerWithWatcher();
    void onWatcherOwnerChanged(const QString &service, const QString &oldOwner, const QString &newOwner);
    void setRegistered(bool registered);

    QDBusConnection m_bus;
    StatusNotifierItemAdaptor *m_adaptor = nullptr;
    DBusMenuExporter *m_exporter = nullptr;
    QDBusServiceWatcher *m_watcher = nullptr;
    QString m_serviceName;
    bool m_shown = false;
    bool m_registered = false;
    int m_attempt = 0; // the registration whose answer counts

    // What the panel was last told.
    QString m_label;
    QString m_guide;
    float m_length = 0.0f;
    SniImageList m_pixmaps;
    QString m_notice;
    // The item's own image (the tooltip's, and the icon's unless the title is drawn there).
    SniImageList m_imagePixmaps;
    qint64 m_iconKey = -1;
    bool m_titleInIcon = false;
    QColor m_titleTextColor;
    // What the title pictures were last drawn from; they are drawn again only when it changes.
    QString m_titlePixmapsKey;
    SniImageList m_titlePixmaps;
};

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>

// The org.kde.StatusNotifierItem interface of the item. Values come from the item; the
// item sends the change signals itself, and only for values that changed.
class StatusNotifierItemAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ emptyText)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QString IconName READ emptyText)
    Q_PROPERTY(QList<SniImage> IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyText)
    Q_PROPERTY(QList<SniImage> OverlayIconPixmap READ noImages)
    Q_PROPERTY(QString AttentionIconName READ emptyText)
    Q_PROPERTY(QList<SniImage> AttentionIconPixmap READ noImages)
    Q_PROPERTY(QString AttentionMovieName READ emptyText)
    Q_PROPERTY(SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(QString XAyatanaLabel READ label)
    Q_PROPERTY(QString XAyatanaLabelGuide READ labelGuide)

public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem *item);

    QString category() const { return QStringLiteral("SystemServices"); }
    QString id() const { return QStringLiteral("corvane"); }
    QString title() const { return QStringLiteral("Corvane"); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString emptyText() const { return {}; }
    QDBusObjectPath menu() const { return QDBusObjectPath(QString::fromLatin1(StatusNotifierItem::MenuPath)); }
    // Panels that honour it show the exported menu on a click instead of calling Activate.
    bool itemIsMenu() const { return StatusNotifierItem::inWaylandSession(); }
    QList<SniImage> iconPixmap() const { return m_item->iconPixmap(); }
    QList<SniImage> noImages() const { return {}; }
    SniToolTip toolTip() const { return m_item->toolTip(); }
    QString label() const { return m_item->label(); }
    QString labelGuide() const { return m_item->labelGuide(); }

public Q_SLOTS:
    void Activate(int x, int y) { m_item->activate(x, y); }
    void ContextMenu(int x, int y) { m_item->activate(x, y); }
    void SecondaryActivate(int, int) {}
    void Scroll(int, const QString &) {}
    void ProvideXdgActivationToken(const QString &) {}

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewMenu();
    void NewToolTip();
    void NewStatus(const QString &status);
    void XAyatanaNewLabel(const QString &label, const QString &guide);

private:
    StatusNotifierItem *m_item;
};
