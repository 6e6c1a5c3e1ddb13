/*
 * Puts the status item on the session bus for a panel to draw. show() takes a bus name, exports
 * the item and its menu and registers with the watcher, which is repeated whenever the watcher
 * gets a new owner. refresh() compares title, image, length, menu and notice with what was last
 * published and signals only the differences through the adaptor. The image helpers turn an icon
 * or the title text into pixel lists in several sizes, and activate() opens the menu at a usable
 * position or leaves that to the exporter.
 */
#include "StatusNotifierItem.h"

#include "DBusMenuExporter.h"
#include "Resources.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>

// The order of the fields is the wire format, and operator>> must read them in the same order.
QDBusArgument &operator<<(QDBusArgument &argument, const SniImage &image)
{
    argument.beginStructure();
    argument << image.width << image.height << image.pixels;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SniImage &image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.pixels;
    argument.endStructure();
    return argument;
}

// The nested image list is written with SniImage's own operator, so a change there changes the
// tooltip's format too.
QDBusArgument &operator<<(QDBusArgument &argument, const SniToolTip &toolTip)
{
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.images << toolTip.title << toolTip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SniToolTip &toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.images >> toolTip.title >> toolTip.text;
    argument.endStructure();
    return argument;
}

namespace {

// Qt can marshal these types only once they are registered, so the constructor calls this before
// anything is exported. The static makes it happen once for all items.
void registerTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<SniImage>();
        qDBusRegisterMetaType<SniImageList>();
        qDBusRegisterMetaType<SniToolTip>();
        return true;
    }();
    Q_UNUSED(done);
}

// Made on first use and shared, so its cacheKey() stays the same and refresh() can tell by it that
// the picture has not changed.
const QIcon &bundledIcon()
{
    static const QIcon icon(Resources::pathForResource(QStringLiteral("menubarIcon.png"), QString()));
    return icon;
}

// The sizes panels commonly draw; each host picks the nearest.
constexpr std::array<int, 4> IconSizes{16, 22, 32, 48};
// The slot size for which the title's layout is worked out before it is scaled to the other sizes.
constexpr int CommonSlot = 22;

} // namespace

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(StatusNotifierItem *item)
    : QDBusAbstractAdaptor(item)
    , m_item(item)
{
}

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QObject *parent)
    : StatusItem(parent)
    , m_bus(std::move(bus))
{
    registerTypes();
    m_adaptor = new StatusNotifierItemAdaptor(this);
    m_exporter = new DBusMenuExporter(m_bus, this);
    // The getter reads the length at the moment it is called, so refresh() has only to report that
    // the width changed.
    m_exporter->setWidthGetter([this] { return length(); });
    // The panel may read the item before anything was set.
    m_imagePixmaps = imagesFor(bundledIcon());
    m_pixmaps = m_imagePixmaps;
    // Matches the pixmaps just made, so a first refresh() without an image of its own finds
    // nothing new and sends no NewIcon.
    m_iconKey = bundledIcon().cacheKey();
}

StatusNotifierItem::~StatusNotifierItem()
{
    if (!m_shown)
        return;
    m_bus.unregisterObject(QString::fromLatin1(ItemPath));
    // The connection's unique name, the fallback in show(), belongs to the connection and cannot
    // be given back.
    if (!m_serviceName.isEmpty() && m_serviceName != m_bus.baseService())
        m_bus.unregisterService(m_serviceName);
}

bool StatusNotifierItem::watcherPresent(QDBusConnection bus)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(QString::fromLatin1(WatcherService));
    return reply.isValid() && reply.value();
}

void StatusNotifierItem::show()
{
    if (m_shown)
        return;
    if (!m_bus.isConnected()) {
        qWarning("Corvane: no D-Bus session bus, the status item cannot be shown there");
        return;
    }
    // Set only after the connection check, so a show() that found no bus can be tried again.
    m_shown = true;

    // The name must be ours alone; another item of this process (Qt's own tray icon uses the
    // same pattern) may hold the first number.
    static int instances = 0;
    // The counter is shared by all items and only rises: process 4242 tries
    // org.kde.StatusNotifierItem-4242-1, then -2 if that is taken, giving up after 16 numbers. A
    // second item goes on from where the first one stopped.
    for (int attempt = 0; attempt < 16 && m_serviceName.isEmpty(); ++attempt) {
        const QString name = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(++instances);
        if (m_bus.registerService(name))
            m_serviceName = name;
    }
    if (m_serviceName.isEmpty()) {
        qWarning("Corvane: no StatusNotifierItem bus name could be had; registering the connection's own");
        m_serviceName = m_bus.baseService();
    }
    // Item and menu go on the bus before the watcher hears of them, since a panel may read both as
    // soon as the item is registered. ExportAdaptors exposes the adaptor's interface and not this
    // class's own slots.
    if (!m_bus.registerObject(QString::fromLatin1(ItemPath), this, QDBusConnection::ExportAdaptors))
        qWarning("Corvane: the status item could not be put on the bus: %s", qPrintable(m_bus.lastError().message()));
    if (!m_exporter->registerObject(QString::fromLatin1(MenuPath)))
        qWarning("Corvane: the status menu could not be put on the bus: %s", qPrintable(m_bus.lastError().message()));

    m_watcher = new QDBusServiceWatcher(QString::fromLatin1(WatcherService), m_bus,
                                        QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &StatusNotifierItem::onWatcherOwnerChanged);
    // Brings label, icon and menu up to date before a panel can ask for them.
    refresh();
    registerWithWatcher();
}

// The call is asynchronous, so a slow watcher does not hold up the interface; the answer arrives
// in the lambda, which sets the registered state.
void StatusNotifierItem::registerWithWatcher()
{
    // Each call remembers its number so that a late answer can be told apart. If call 3 is still
    // open when a new watcher appears, onWatcherOwnerChanged() raises the counter to 4 and the
    // next registration to 5, and the answer to 3 is dropped.
    const int attempt = ++m_attempt;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(WatcherService),
                                                       QString::fromLatin1(WatcherPath),
                                                       QString::fromLatin1(WatcherService),
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, attempt](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        // A watcher that went away since then answered for nothing.
        if (attempt != m_attempt)
            return;
        const QDBusPendingReply<> reply = *finished;
        if (reply.isError()) {
            // No watcher yet is normal: we register when one appears.
            if (reply.error().type() != QDBusError::ServiceUnknown)
                qWarning("Corvane: the StatusNotifierWatcher refused the item: %s",
                         qPrintable(reply.error().message()));
            setRegistered(false);
            return;
        }
        setRegistered(true);
    });
}

void StatusNotifierItem::onWatcherOwnerChanged(const QString &, const QString &, const QString &newOwner)
{
    // Raised even when the watcher has merely gone: otherwise a late success from the old one
    // would mark the item as registered with nobody there to show it.
    ++m_attempt;
    // A new watcher knows nothing of the item, so the state is false until it has answered.
    setRegistered(false);
    if (!newOwner.isEmpty())
        registerWithWatcher();
}

void StatusNotifierItem::setRegistered(bool registered)
{
    if (m_registered == registered)
        return;
    m_registered = registered;
    Q_EMIT registrationChanged(registered);
}

SniToolTip StatusNotifierItem::toolTip() const
{
    // The reading is what the item is for: where the panel shows no label, the tooltip is
    // where it is read in full.
    const QString heading = m_label.isEmpty() ? QStringLiteral("Corvane") : m_label;
    // The icon name stays empty, leaving the pixmaps as the picture. They are the image's own even
    // while the panel icon shows the title.
    return SniToolTip{QString(), m_imagePixmaps, heading, m_notice};
}

void StatusNotifierItem::setTitleInIcon(bool on)
{
    if (on == m_titleInIcon)
        return;
    m_titleInIcon = on;
    refresh();
}

void StatusNotifierItem::setTitleTextColor(const QColor &color)
{
    if (color == m_titleTextColor)
        return;
    m_titleTextColor = color;
    // The colour is part of the key refresh() compares, so a title drawn in the icon is rendered
    // anew; otherwise nothing visible changes.
    refresh();
}

namespace {

// Whether an XDG_CURRENT_DESKTOP value ("ubuntu:GNOME") names one of the desktops.
bool namesDesktop(const QString &xdgCurrentDesktop, const QStringList &desktops)
{
    // Whole names are compared, ignoring case, and one match is enough: "ubuntu:GNOME" names
    // GNOME, while "GNOME-Classic" alone does not.
    const QStringList names = xdgCurrentDesktop.split(u':', Qt::SkipEmptyParts);
    return std::any_of(names.cbegin(), names.cend(), [&desktops](const QString &name) {
        return desktops.contains(name.trimmed(), Qt::CaseInsensitive);
    });
}

} // namespace

bool StatusNotifierItem::desktopDrawsNoLabels(const QString &xdgCurrentDesktop)
{
    // Panels known to show an item's icon alone: Plasma's, LXQt's, and the bars of the
    // wlroots compositors (waybar's tray). GNOME's AppIndicator extension, xfce4-panel and
    // Unity draw labels.
    static const QStringList noLabels{QStringLiteral("KDE"),      QStringLiteral("LXQt"),
                                      QStringLiteral("sway"),     QStringLiteral("Hyprland"),
                                      QStringLiteral("river"),    QStringLiteral("Wayfire"),
                                      QStringLiteral("labwc"),    QStringLiteral("niri")};
    return namesDesktop(xdgCurrentDesktop, noLabels);
}

bool StatusNotifierItem::desktopDrawsMenuInline(const QString &xdgCurrentDesktop)
{
    return namesDesktop(xdgCurrentDesktop, {QStringLiteral("GNOME")});
}

// The environment is asked first because an application running through XWayland reports the
// platform xcb although its session is Wayland.
bool StatusNotifierItem::inWaylandSession()
{
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland"))
        return true;
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// A null point, (0, 0), counts as no position given. In a Wayland session no position is usable,
// because clients there do not know global coordinates.
bool StatusNotifierItem::usablePosition(const QPoint &position)
{
    if (position.isNull() || inWaylandSession())
        return false;
    // The point must lie on some screen: with a single one of 1920 by 1080 at the origin, x may be
    // 1919 but not 1920.
    const QList<QScreen *> screens = QGuiApplication::screens();
    return std::any_of(screens.cbegin(), screens.cend(),
                       [&position](const QScreen *screen) { return screen->geometry().contains(position); });
}

void StatusNotifierItem::activate(int x, int y)
{
    QPoint position(x, y);
    if (!usablePosition(position)) {
        // On X11 the pointer is where the click was; a Wayland panel is asked to show the
        // exported menu, as it does when the item says it is a menu.
        const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
        position = x11 ? QCursor::pos() : QPoint();
        // Off X11 the position is null by now, so this check fails and the exporter is asked to
        // open the menu.
        if (!usablePosition(position)) {
            m_exporter->requestActivation();
            return;
        }
    }
    // Listeners on a direct connection run before menu() is read, so a menu they attach is the one
    // that opens.
    Q_EMIT menuRequested(position);
    if (menu())
        menu()->popup(position);
}

// Runs after each change in the base class. The cached members are updated before their signal
// goes out, because a panel answers a signal by reading the item again.
void StatusNotifierItem::refresh()
{
    if (m_exporter->menu() != menu())
        m_exporter->setMenu(menu());

    // Panels redraw on every signal: send one only for what changed.
    bool toolTipChanged = false;
    const QString label = title();
    const QString guide = guideFor(label, length());
    if (length() != m_length) {
        m_length = length();
        m_exporter->widthChanged();
    }
    if (label != m_label || guide != m_guide) {
        // The tooltip's heading is the label, so a change of the guide alone does not touch it.
        toolTipChanged = label != m_label;
        m_label = label;
        m_guide = guide;
        Q_EMIT m_adaptor->XAyatanaNewLabel(m_label, m_guide);
    }

    if (notice() != m_notice) {
        m_notice = notice();
        toolTipChanged = true;
    }

    const QIcon &icon = image().isNull() ? bundledIcon() : image();
    // The key is a cheap first test: the icon is rendered in all sizes only when it differs.
    if (icon.cacheKey() != m_iconKey) {
        m_iconKey = icon.cacheKey();
        SniImageList images = imagesFor(icon);
        // A new icon object often draws the same picture (the busiest process's, each snapshot).
        if (images != m_imagePixmaps) {
            m_imagePixmaps = std::move(images);
            toolTipChanged = true;
        }
    }
    const bool drawTitle = m_titleInIcon && !m_label.isEmpty();
    if (drawTitle) {
        // Drawn again only when the text or its colour changes, not at every snapshot.
        const QString key = m_label + QChar(0x1f) + m_titleTextColor.name(QColor::HexArgb);
        if (key != m_titlePixmapsKey) {
            m_titlePixmapsKey = key;
            m_titlePixmaps = titleImagesFor(m_label, TitleImage::styleFor(m_titleTextColor, QColor(), QImage()));
        }
    }
    // Compared with what was last shown, not with the image, so a new image behind a drawn title
    // sends no NewIcon, while switching between title and image does.
    const SniImageList &shown = drawTitle ? m_titlePixmaps : m_imagePixmaps;
    if (shown != m_pixmaps) {
        m_pixmaps = shown;
        Q_EMIT m_adaptor->NewIcon();
    }
    // Sent last and once, even when label, notice and image have all changed.
    if (toolTipChanged)
        Q_EMIT m_adaptor->NewToolTip();
}

// A sample text from which a panel can reserve a steady width for the label. The digits are taken
// out and a run of zeros is put where the first one stood: "CPU 7%" leaves "CPU %" with position
// 4, and room for three digits gives "CPU 000%". An empty title has an empty guide.
QString StatusNotifierItem::guideFor(const QString &title, float length)
{
    if (title.isEmpty())
        return {};
    QString base;
    qsizetype digitsAt = -1;
    for (const QChar c : title) {
        if (c.isDigit()) {
            if (digitsAt < 0)
                digitsAt = base.size();
        } else {
            base += c;
        }
    }
    // A title without digits gets its zeros at the end.
    if (digitsAt < 0)
        digitsAt = base.size();

    // With no length to fill, or no GUI application to measure fonts, each digit simply becomes a
    // zero: "CPU 37%" gives "CPU 00%". The guide then changes only with the title's shape, not
    // with each reading.
    if (length <= 0.0f || !qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QString shape = title;
        for (QChar &c : shape) {
            if (c.isDigit())
                c = u'0';
        }
        return shape;
    }

    const QFontMetricsF metrics(QGuiApplication::font());
    const auto widthWith = [&](qsizetype zeros) {
        QString guide = base;
        guide.insert(digitsAt, QString(zeros, u'0'));
        return metrics.horizontalAdvance(guide);
    };
    // A first estimate by division: with a length of 60, a base 32 wide and zeros 8 wide, the room
    // is 28 and three zeros fit. A base wider than the length gives none.
    const qreal zero = metrics.horizontalAdvance(u'0');
    const qreal room = static_cast<qreal>(length) - metrics.horizontalAdvance(base);
    qsizetype zeros = zero > 0 && room > 0 ? static_cast<qsizetype>(room / zero) : 0;
    // Kerning makes the estimate a digit off at times.
    while (zeros > 0 && widthWith(zeros) > length)
        --zeros;
    // Zeros without width would always fit, so the test of zero keeps this loop from running
    // forever.
    while (zero > 0 && widthWith(zeros + 1) <= length)
        ++zeros;
    base.insert(digitsAt, QString(zeros, u'0'));
    return base;
}

namespace {

// Writes the pixels row by row as ARGB in network byte order, whatever the machine's own order:
// 0xFF102030 becomes the bytes FF 10 20 30. At four bytes a pixel, a 22 by 22 picture takes 1936
// bytes.
SniImage sniImage(const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    SniImage picture;
    picture.width = image.width();
    picture.height = image.height();
    picture.pixels.resize(qsizetype(image.width()) * image.height() * 4);
    char *out = picture.pixels.data();
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const quint32 pixel = qToBigEndian(row[x]);
            // Copied bytewise because the output is a char buffer, not an array of integers.
            std::memcpy(out, &pixel, sizeof pixel);
            out += sizeof pixel;
        }
    }
    return picture;
}

} // namespace

SniImageList StatusNotifierItem::titleImagesFor(const QString &title, const TitleImage::Style &style)
{
    SniImageList images;
    if (title.isEmpty() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return images;
    // Square, as panels draw icons. A panel may take any of the sizes and scale it into its
    // slot (waybar takes the largest): every size shows what is legible in the slot panels
    // commonly have, scaled.
    const QFont font = QGuiApplication::font();
    const TitleImage::Layout common = TitleImage::layoutFor(title, QSize(CommonSlot, CommonSlot), font);
    for (int size : IconSizes) {
        // Multiplied before dividing to lose less to rounding: a font of 9 pixels in the 22 slot
        // becomes 9 * 48 / 22 = 19 at size 48 and 6 at size 16. The lower bound of 1 keeps the
        // font size above zero.
        const TitleImage::Layout scaled{common.lines, std::max(1, common.pixelSize * size / CommonSlot)};
        const QPixmap pixmap = TitleImage::render(scaled, QSize(size, size), style, font);
        if (!pixmap.isNull())
            images.append(sniImage(pixmap.toImage()));
    }
    return images;
}

// Renders the icon in each of the common sizes and keeps one picture for each size that really
// comes out; a null icon gives an empty list.
SniImageList StatusNotifierItem::imagesFor(const QIcon &icon)
{
    SniImageList images;
    if (icon.isNull())
        return images;
    for (int size : IconSizes) {
        const QPixmap pixmap = icon.pixmap(QSize(size, size));
        if (pixmap.isNull())
            continue;
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        // QIcon does not enlarge a pixmap, so an icon that exists only at 22 pixels yields 22
        // again when asked for 32 and 48. Those repeats are dropped.
        const bool known = std::any_of(images.cbegin(), images.cend(), [&image](const SniImage &kept) {
            return kept.width == image.width() && kept.height == image.height();
        });
        if (known)
            continue;
        images.append(sniImage(image));
    }
    return images;
}
