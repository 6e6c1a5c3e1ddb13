// The StatusNotifierItem and its exported menu, seen from a panel of ours: a private
// dbus-daemon per test, a watcher of ours on a second connection, and every look at the
// item made over the bus the way a panel makes it.

#include "DBusMenuExporter.h"
#include "GuiTestSupport.h"
#include "LocalizedString.h"
#include "MenuJson.h"
#include "MenuUtility.h"
#include "PrivateBus.h"
#include "ProcessPathLookup.h"
#include "StatusNotifierItem.h"
#include "TestSupport.h"
#include "TopMonitor.h"
#include "SnapshotKeys.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QWidgetAction>

#include <functional>
#include <memory>
#include <optional>

using corvane::test::ensureGuiApplication;
using corvane::test::waitUntil;

using corvane::test::PrivateBus;

namespace {

constexpr char ItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char MenuInterface[] = "com.canonical.dbusmenu";

// The watcher a panel runs: it takes registrations and says a host is there.
class TestWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    QStringList registeredItems() const { return m_items; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    // The unique bus names the registrations came from.
    QStringList senders;

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service)
    {
        m_items.append(service);
        senders.append(message().service());
        Q_EMIT StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString &) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    QStringList m_items;
};

// Signals the host received, in order.
class SignalRecorder : public QObject {
    Q_OBJECT

public:
    QList<QDBusMessage> messages;
    QStringList names() const
    {
        QStringList list;
        for (const QDBusMessage &message : messages)
            list.append(message.member());
        return list;
    }

public Q_SLOTS:
    void record(const QDBusMessage &message) { messages.append(message); }
};

const DBusMenuLayoutItem *findLabel(const DBusMenuLayoutItem &item, const QString &label)
{
    if (item.properties.value(QStringLiteral("label")).toString() == label)
        return &item;
    for (const DBusMenuLayoutItem &child : item.children) {
        if (const DBusMenuLayoutItem *found = findLabel(child, label))
            return found;
    }
    return nullptr;
}

QStringList childLabels(const DBusMenuLayoutItem &item)
{
    QStringList labels;
    for (const DBusMenuLayoutItem &child : item.children) {
        labels.append(child.properties.value(QStringLiteral("type")).toString() == QLatin1String("separator")
                          ? QStringLiteral("---")
                          : child.properties.value(QStringLiteral("label")).toString());
    }
    return labels;
}

QPixmap solidPixmap(const QColor &color, int size = 22)
{
    QPixmap pixmap(size, size);
    pixmap.fill(color);
    return pixmap;
}

class StatusNotifierItemTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ensureGuiApplication();
        LocalizedString::installTranslations(QLocale::c());
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_bus.start()) << "dbus-daemon could not be started";
        m_itemBus = m_bus.connect(QStringLiteral("item"));
        m_host = m_bus.connect(QStringLiteral("host"));
        ASSERT_TRUE(m_itemBus.isConnected());
        ASSERT_TRUE(m_host.isConnected());
    }

    void TearDown() override
    {
        m_item.reset();
        m_host.unregisterObject(QString::fromLatin1(StatusNotifierItem::WatcherPath));
    }

    void startWatcher()
    {
        m_host.registerObject(QString::fromLatin1(StatusNotifierItem::WatcherPath), &m_watcher,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                  | QDBusConnection::ExportAllProperties);
        ASSERT_TRUE(m_host.registerService(QString::fromLatin1(StatusNotifierItem::WatcherService)));
    }

    StatusNotifierItem &makeItem()
    {
        m_item = std::make_unique<StatusNotifierItem>(m_itemBus);
        return *m_item;
    }

    // The item shown and accepted by the watcher.
    StatusNotifierItem &shownItem()
    {
        startWatcher();
        StatusNotifierItem &item = makeItem();
        item.show();
        EXPECT_TRUE(waitUntil([&] { return item.isRegistered(); }, 5000));
        return item;
    }

    QDBusMessage call(const QString &path, const QString &interface, const QString &method,
                      const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(m_itemBus.baseService(), path, interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = m_host.asyncCall(message, 5000);
        waitUntil([&] { return pending.isFinished(); }, 6000);
        return pending.reply();
    }

    QDBusMessage menuCall(const QString &method, const QVariantList &arguments = {})
    {
        return call(QString::fromLatin1(StatusNotifierItem::MenuPath), QString::fromLatin1(MenuInterface), method,
                    arguments);
    }

    QVariant property(const QString &path, const QString &interface, const QString &name)
    {
        const QDBusMessage reply = call(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    QVariant itemProperty(const QString &name)
    {
        return property(QString::fromLatin1(StatusNotifierItem::ItemPath), QString::fromLatin1(ItemInterface), name);
    }

    // Every signal the item sent before this returns has been recorded: the bus keeps one
    // sender's messages in order, so they arrive before the answer to a later call.
    void sync()
    {
        itemProperty(QStringLiteral("Id"));
        QCoreApplication::processEvents();
    }

    void recordSignals(SignalRecorder &recorder, const QString &path, const QString &interface,
                       const QStringList &names)
    {
        for (const QString &name : names)
            ASSERT_TRUE(m_host.connect(m_itemBus.baseService(), path, interface, name, &recorder,
                                       SLOT(record(QDBusMessage))));
    }

    void recordItemSignals(SignalRecorder &recorder)
    {
        recordSignals(recorder, QString::fromLatin1(StatusNotifierItem::ItemPath), QString::fromLatin1(ItemInterface),
                      {QStringLiteral("NewTitle"), QStringLiteral("NewIcon"), QStringLiteral("NewToolTip"),
                       QStringLiteral("NewStatus"), QStringLiteral("XAyatanaNewLabel")});
    }

    std::optional<DBusMenuLayoutItem> layout(int parent = 0, int depth = -1, const QStringList &names = {})
    {
        const QDBusMessage reply = menuCall(QStringLiteral("GetLayout"), {parent, depth, names});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
            return std::nullopt;
        return qdbus_cast<DBusMenuLayoutItem>(reply.arguments().at(1));
    }

    QDBusMessage click(int id)
    {
        return menuCall(QStringLiteral("Event"), {id, QStringLiteral("clicked"),
                                                  QVariant::fromValue(QDBusVariant(QVariant(QString()))), 0u});
    }

    PrivateBus m_bus;
    QDBusConnection m_itemBus{QString()};
    QDBusConnection m_host{QString()};
    TestWatcher m_watcher;
    std::unique_ptr<StatusNotifierItem> m_item;
};

// --- registration ---------------------------------------------------------------------------------

TEST_F(StatusNotifierItemTest, RegistersWithTheWatcherUnderItsOwnBusName)
{
    StatusNotifierItem &item = shownItem();
    ASSERT_TRUE(item.isRegistered());
    ASSERT_EQ(m_watcher.registeredItems().size(), 1);
    const QString service = m_watcher.registeredItems().first();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^org\\.kde\\.StatusNotifierItem-%1-\\d+$")
                                       .arg(QCoreApplication::applicationPid()))
                    .match(service)
                    .hasMatch())
        << service.toStdString();
    EXPECT_EQ(service, item.serviceName());
    EXPECT_EQ(m_watcher.senders, QStringList{m_itemBus.baseService()});
    EXPECT_TRUE(StatusNotifierItem::watcherPresent(m_itemBus));
    // The panel reaches the item by the registered name.
    EXPECT_EQ(m_host.interface()->serviceOwner(service).value(), m_itemBus.baseService());
}

TEST_F(StatusNotifierItemTest, RegistersWhenAWatcherAppearsAndAgainAfterItRestarts)
{
    StatusNotifierItem &item = makeItem();
    QList<bool> changes;
    QObject::connect(&item, &StatusNotifierItem::registrationChanged, [&](bool on) { changes.append(on); });
    EXPECT_FALSE(StatusNotifierItem::watcherPresent(m_itemBus));
    item.show();
    sync();
    EXPECT_FALSE(item.isRegistered());

    startWatcher();
    ASSERT_TRUE(waitUntil([&] { return item.isRegistered(); }, 5000));

    ASSERT_TRUE(m_host.unregisterService(QString::fromLatin1(StatusNotifierItem::WatcherService)));
    ASSERT_TRUE(waitUntil([&] { return !item.isRegistered(); }, 5000));

    ASSERT_TRUE(m_host.registerService(QString::fromLatin1(StatusNotifierItem::WatcherService)));
    ASSERT_TRUE(waitUntil([&] { return item.isRegistered(); }, 5000));
    EXPECT_EQ(changes, (QList<bool>{true, false, true}));
    EXPECT_EQ(m_watcher.registeredItems(), (QStringList{item.serviceName(), item.serviceName()}));
}

// The ordinary constructor uses the session bus; run under dbus-run-session, that bus is a
// private one and the whole path can be checked.
TEST_F(StatusNotifierItemTest, DefaultConstructorUsesTheSessionBus)
{
    if (qEnvironmentVariable("CORVANE_TEST_SESSION_BUS_IS_PRIVATE") != QLatin1String("1"))
        GTEST_SKIP() << "needs a private session bus (ctest -R gui.statusnotifier)";
    QDBusConnection session = QDBusConnection::sessionBus();
    ASSERT_TRUE(session.isConnected());
    QDBusConnection host = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("sni-session-host"));
    TestWatcher watcher;
    host.registerObject(QString::fromLatin1(StatusNotifierItem::WatcherPath), &watcher,
                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
    ASSERT_TRUE(host.registerService(QString::fromLatin1(StatusNotifierItem::WatcherService)));
    {
        StatusNotifierItem item;
        EXPECT_TRUE(StatusNotifierItem::watcherPresent(session));
        item.show();
        EXPECT_TRUE(waitUntil([&] { return item.isRegistered(); }, 5000));
        EXPECT_EQ(watcher.registeredItems(), QStringList{item.serviceName()});
    }
    host.unregisterService(QString::fromLatin1(StatusNotifierItem::WatcherService));
    host.unregisterObject(QString::fromLatin1(StatusNotifierItem::WatcherPath));
    QDBusConnection::disconnectFromBus(QStringLiteral("sni-session-host"));
}

// --- properties -------------------------------------------------------------------------------------

TEST_F(StatusNotifierItemTest, PanelReadsTheItemsProperties)
{
    StatusNotifierItem &item = shownItem();
    item.setTitle(QStringLiteral("12.5%"));

    const struct {
        const char *name;
        QVariant expected;
    } plain[] = {
        {"Id", QStringLiteral("corvane")},
        {"Title", QStringLiteral("Corvane")},
        {"Category", QStringLiteral("SystemServices")},
        {"Status", QStringLiteral("Active")},
        {"IconName", QString()},
        {"ItemIsMenu", false},
        {"XAyatanaLabel", QStringLiteral("12.5%")},
    };
    for (const auto &row : plain)
        EXPECT_EQ(itemProperty(QString::fromLatin1(row.name)), row.expected) << row.name;

    EXPECT_EQ(itemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>().path(), QStringLiteral("/MenuBar"));
    EXPECT_EQ(itemProperty(QStringLiteral("XAyatanaLabelGuide")).toString(), item.labelGuide());

    // Without an image of its own the item shows the bundled icon.
    const SniImageList icon = qdbus_cast<SniImageList>(itemProperty(QStringLiteral("IconPixmap")));
    ASSERT_FALSE(icon.isEmpty());
    for (const SniImage &picture : icon) {
        EXPECT_GT(picture.width, 0);
        EXPECT_EQ(picture.pixels.size(), qsizetype(picture.width) * picture.height * 4);
    }

    // Hosts show the tooltip's heading first: it is the reading.
    const SniToolTip toolTip = qdbus_cast<SniToolTip>(itemProperty(QStringLiteral("ToolTip")));
    EXPECT_EQ(toolTip.title, QStringLiteral("12.5%"));
    EXPECT_EQ(toolTip.text, QString());
    EXPECT_FALSE(toolTip.images.isEmpty());
}

TEST_F(StatusNotifierItemTest, IconPixelsAreArgbInNetworkByteOrder)
{
    StatusNotifierItem &item = shownItem();
    item.setImage(QIcon(solidPixmap(QColor(0x11, 0x22, 0x33))));
    const SniImageList icon = qdbus_cast<SniImageList>(itemProperty(QStringLiteral("IconPixmap")));
    ASSERT_FALSE(icon.isEmpty());
    const SniImage &picture = icon.first();
    ASSERT_GE(picture.pixels.size(), 4);
    EXPECT_EQ(picture.pixels.left(4), QByteArray("\xff\x11\x22\x33", 4));
}

// --- change signals ------------------------------------------------------------------------------------

TEST_F(StatusNotifierItemTest, SignalsGoOutOnlyForWhatChanged)
{
    StatusNotifierItem &item = shownItem();
    item.setLength(80.0f);
    item.setTitle(QStringLiteral("1.0%"));
    const QIcon red(solidPixmap(Qt::red));
    item.setImage(red);
    SignalRecorder recorder;
    recordItemSignals(recorder);
    sync();

    const struct {
        const char *step;
        std::function<void()> change;
        QStringList expected;
    } steps[] = {
        {"a new reading", [&] { item.setTitle(QStringLiteral("2.5%")); },
         {QStringLiteral("XAyatanaNewLabel"), QStringLiteral("NewToolTip")}},
        {"the same reading again", [&] { item.setTitle(QStringLiteral("2.5%")); }, {}},
        // Every snapshot hands over a new icon object of the same process.
        {"a new icon object, same picture", [&] { item.setImage(QIcon(solidPixmap(Qt::red))); }, {}},
        {"another picture", [&] { item.setImage(QIcon(solidPixmap(Qt::blue))); },
         {QStringLiteral("NewIcon"), QStringLiteral("NewToolTip")}},
        {"a new width", [&] { item.setLength(200.0f); }, {QStringLiteral("XAyatanaNewLabel")}},
        {"digits change, same guide", [&] { item.setTitle(QStringLiteral("7.5%")); },
         {QStringLiteral("XAyatanaNewLabel"), QStringLiteral("NewToolTip")}},
        {"a notice for the tooltip", [&] { item.setNotice(QStringLiteral("Settings could not be saved")); },
         {QStringLiteral("NewToolTip")}},
    };
    for (const auto &step : steps) {
        recorder.messages.clear();
        step.change();
        sync();
        EXPECT_EQ(recorder.names(), step.expected) << step.step;
    }
    const SniToolTip toolTip = qdbus_cast<SniToolTip>(itemProperty(QStringLiteral("ToolTip")));
    EXPECT_EQ(toolTip.title, QStringLiteral("7.5%"));
    EXPECT_EQ(toolTip.text, QStringLiteral("Settings could not be saved"));
}

TEST_F(StatusNotifierItemTest, LabelSignalCarriesTheTitleAndTheGuide)
{
    StatusNotifierItem &item = shownItem();
    item.setLength(100.0f);
    SignalRecorder recorder;
    recordItemSignals(recorder);
    sync();

    item.setTitle(QStringLiteral("CPU:45℃"));
    sync();
    ASSERT_FALSE(recorder.messages.isEmpty());
    const QDBusMessage label = recorder.messages.first();
    ASSERT_EQ(label.member(), QStringLiteral("XAyatanaNewLabel"));
    ASSERT_EQ(label.arguments().size(), 2);
    EXPECT_EQ(label.arguments().at(0).toString(), QStringLiteral("CPU:45℃"));
    EXPECT_EQ(label.arguments().at(1).toString(), StatusNotifierItem::guideFor(QStringLiteral("CPU:45℃"), 100.0f));
    EXPECT_EQ(itemProperty(QStringLiteral("XAyatanaLabel")).toString(), QStringLiteral("CPU:45℃"));

    recorder.messages.clear();
    item.setLength(160.0f);
    sync();
    ASSERT_EQ(recorder.names(), QStringList{QStringLiteral("XAyatanaNewLabel")});
    const QString wider = recorder.messages.first().arguments().at(1).toString();
    EXPECT_GT(wider.size(), label.arguments().at(1).toString().size());
    EXPECT_EQ(itemProperty(QStringLiteral("XAyatanaLabelGuide")).toString(), wider);
}

// Where the panel draws no label, the reading is in the icon: drawn again only when its
// text changes, NewIcon only then.
TEST_F(StatusNotifierItemTest, TitleInIconShowsTheReadingAndChangesOnlyWithIt)
{
    StatusNotifierItem &item = shownItem();
    item.setTitle(QStringLiteral("12.5%"));
    const SniImageList bundled = qdbus_cast<SniImageList>(itemProperty(QStringLiteral("IconPixmap")));
    SignalRecorder recorder;
    recordItemSignals(recorder);
    sync();

    item.setTitleInIcon(true);
    sync();
    EXPECT_EQ(recorder.names(), QStringList{QStringLiteral("NewIcon")});
    const SniImageList drawn = qdbus_cast<SniImageList>(itemProperty(QStringLiteral("IconPixmap")));
    ASSERT_EQ(drawn.size(), 4);
    for (const SniImage &picture : drawn) {
        SCOPED_TRACE(picture.width);
        // Square, as panels draw icons, and with the reading's pixels in it.
        EXPECT_EQ(picture.width, picture.height);
        int inked = 0;
        for (qsizetype i = 0; i + 3 < picture.pixels.size(); i += 4)
            inked += static_cast<unsigned char>(picture.pixels[i]) > 128 ? 1 : 0;
        EXPECT_GT(inked * 100 / (picture.width * picture.height), 5);
    }
    EXPECT_NE(drawn, bundled);
    // The tooltip keeps the item's own image beside the reading.
    EXPECT_EQ(qdbus_cast<SniToolTip>(itemProperty(QStringLiteral("ToolTip"))).images, bundled);

    const struct {
        const char *step;
        std::function<void()> change;
        QStringList expected;
    } steps[] = {
        {"the same reading", [&] { item.setTitle(QStringLiteral("12.5%")); }, {}},
        {"a new width", [&] { item.setLength(120.0f); }, {QStringLiteral("XAyatanaNewLabel")}},
        {"a new reading", [&] { item.setTitle(QStringLiteral("13.0%")); },
         {QStringLiteral("XAyatanaNewLabel"), QStringLiteral("NewIcon"), QStringLiteral("NewToolTip")}},
        {"a colour of the user's", [&] { item.setTitleTextColor(Qt::yellow); }, {QStringLiteral("NewIcon")}},
        {"back to the item's image", [&] { item.setTitleInIcon(false); }, {QStringLiteral("NewIcon")}},
    };
    for (const auto &step : steps) {
        recorder.messages.clear();
        step.change();
        sync();
        EXPECT_EQ(recorder.names(), step.expected) << step.step;
    }
    EXPECT_EQ(qdbus_cast<SniImageList>(itemProperty(QStringLiteral("IconPixmap"))), bundled);
}

TEST(StatusNotifierItemDesktop, PanelsThatDrawNoLabelAreKnownByTheDesktopName)
{
    const struct {
        const char *desktop;
        bool noLabels;
    } cases[] = {
        {"KDE", true},       {"LXQt", true},        {"sway", true},         {"Hyprland", true},
        {"kde", true},       {"GNOME:KDE", true},   {"GNOME", false},       {"ubuntu:GNOME", false},
        {"XFCE", false},     {"Unity", false},      {"X-Cinnamon", false},  {"", false},
        {"KDEX", false},     {"LXDE", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StatusNotifierItem::desktopDrawsNoLabels(QString::fromLatin1(c.desktop)), c.noLabels) << c.desktop;
}

// Only GNOME Shell's menus need the taller rows and the room for a submenu opened inside them;
// Plasma, LXQt, xfce4-panel and waybar draw menus that scroll, with submenus beside them.
TEST(StatusNotifierItemDesktop, MenusDrawnInlineOnlyByGnomeShell)
{
    const struct {
        const char *desktop;
        bool inlineMenus;
    } cases[] = {
        {"GNOME", true}, {"ubuntu:GNOME", true}, {"GNOME-Classic:GNOME", true}, {"gnome", true},
        {"KDE", false},  {"LXQt", false},        {"XFCE", false},               {"sway", false},
        {"", false},     {"GNOME-Flashback", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StatusNotifierItem::desktopDrawsMenuInline(QString::fromLatin1(c.desktop)), c.inlineMenus)
            << c.desktop;
}

TEST(StatusNotifierItemGuide, FillsTheLengthWithZerosAndKeepsTheTextsOtherCharacters)
{
    ensureGuiApplication();
    const QFontMetricsF metrics(QGuiApplication::font());
    const struct {
        const char *title;
        float length;
    } cases[] = {
        {"12.5%", 60.0f}, {"12.5%", 120.0f}, {"In 1.5KB | Out 23MB", 160.0f}, {"Usage", 80.0f}, {"CPU:45℃", 40.0f},
    };
    for (const auto &row : cases) {
        const QString title = QString::fromUtf8(row.title);
        const QString guide = StatusNotifierItem::guideFor(title, row.length);
        QString nonDigits = title;
        nonDigits.remove(QRegularExpression(QStringLiteral("\\d")));
        QString guideNonDigits = guide;
        guideNonDigits.remove(u'0');
        EXPECT_EQ(guideNonDigits, nonDigits) << row.title;
        const qsizetype zeros = guide.count(u'0');
        const QString oneMore = QString(guide).insert(guide.indexOf(u'0') < 0 ? guide.size() : guide.indexOf(u'0'), u'0');
        if (metrics.horizontalAdvance(nonDigits) <= row.length) {
            EXPECT_LE(metrics.horizontalAdvance(guide), row.length) << row.title;
            EXPECT_GT(metrics.horizontalAdvance(oneMore), row.length) << row.title;
        } else {
            EXPECT_EQ(zeros, 0) << row.title; // the fixed characters alone are too wide
        }
    }

    // The readings move, the guide does not.
    EXPECT_EQ(StatusNotifierItem::guideFor(QStringLiteral("1.0%"), 80.0f),
              StatusNotifierItem::guideFor(QStringLiteral("99.9%"), 80.0f));
    EXPECT_EQ(StatusNotifierItem::guideFor(QString(), 80.0f), QString());
    // No width yet: the title's shape with its digits as zeros.
    EXPECT_EQ(StatusNotifierItem::guideFor(QStringLiteral("12.5%"), 0.0f), QStringLiteral("00.0%"));
}

// --- activation ----------------------------------------------------------------------------------------

TEST_F(StatusNotifierItemTest, ActivateAndContextMenuPopUpTheMenuAtThePosition)
{
    StatusNotifierItem &item = shownItem();
    QMenu menu;
    menu.addAction(QStringLiteral("Quit"));
    item.setMenu(&menu);
    QList<QPoint> requests;
    int opened = 0;
    QObject::connect(&item, &StatusItem::menuRequested, [&](const QPoint &at) { requests.append(at); });
    QObject::connect(&menu, &QMenu::aboutToShow, [&] { ++opened; });

    for (const char *method : {"Activate", "ContextMenu"}) {
        menu.hide();
        const QDBusMessage reply = call(QString::fromLatin1(StatusNotifierItem::ItemPath),
                                        QString::fromLatin1(ItemInterface), QString::fromLatin1(method), {10, 20});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << method;
        EXPECT_TRUE(waitUntil([&] { return menu.isVisible(); }, 2000)) << method;
    }
    EXPECT_EQ(requests, (QList<QPoint>{QPoint(10, 20), QPoint(10, 20)}));
    EXPECT_EQ(opened, 2);

    menu.hide();
    requests.clear();
    call(QString::fromLatin1(StatusNotifierItem::ItemPath), QString::fromLatin1(ItemInterface),
         QStringLiteral("SecondaryActivate"), {10, 20});
    sync();
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_FALSE(menu.isVisible());
    item.setMenu(nullptr);
}

// --- the exported menu ---------------------------------------------------------------------------------

TEST_F(StatusNotifierItemTest, ExportedMenuDescribesEveryKindOfEntry)
{
    StatusNotifierItem &item = shownItem();
    QMenu menu;
    menu.addAction(QStringLiteral("Save && Quit"));
    menu.addAction(QStringLiteral("&Open"));
    menu.addAction(QStringLiteral("snake_case"));
    QAction *on = menu.addAction(QStringLiteral("On"));
    on->setCheckable(true);
    on->setChecked(true);
    QAction *off = menu.addAction(QStringLiteral("Off"));
    off->setCheckable(true);
    menu.addAction(QStringLiteral("Disabled"))->setEnabled(false);
    menu.addAction(QStringLiteral("Hidden"))->setVisible(false);
    menu.addSeparator();
    menu.addAction(QIcon(solidPixmap(Qt::green, 16)), QStringLiteral("With icon"));
    QMenu *sub = menu.addMenu(QStringLiteral("Sub"));
    sub->addAction(QStringLiteral("Inner"));
    item.setMenu(&menu);

    const std::optional<DBusMenuLayoutItem> root = layout();
    ASSERT_TRUE(root);
    EXPECT_EQ(childLabels(*root), (QStringList{QStringLiteral("Save & Quit"), QStringLiteral("_Open"),
                                               QStringLiteral("snake__case"), QStringLiteral("On"),
                                               QStringLiteral("Off"), QStringLiteral("Disabled"),
                                               QStringLiteral("Hidden"), QStringLiteral("---"),
                                               QStringLiteral("With icon"), QStringLiteral("Sub")}));

    const auto prop = [&](const char *label, const char *name) {
        const DBusMenuLayoutItem *entry = findLabel(*root, QString::fromUtf8(label));
        return entry ? entry->properties.value(QString::fromLatin1(name)) : QVariant(QStringLiteral("<no entry>"));
    };
    const struct {
        const char *label;
        const char *name;
        QVariant expected;
    } cases[] = {
        {"On", "toggle-type", QStringLiteral("checkmark")},
        {"On", "toggle-state", 1},
        {"Off", "toggle-state", 0},
        {"Save & Quit", "toggle-type", QVariant()},
        {"Disabled", "enabled", false},
        // Panels take a missing "enabled" or "visible" as true.
        {"Save & Quit", "enabled", QVariant()},
        {"Save & Quit", "visible", QVariant()},
        {"Hidden", "visible", false},
        {"Sub", "children-display", QStringLiteral("submenu")},
        {"Save & Quit", "children-display", QVariant()},
    };
    for (const auto &row : cases)
        EXPECT_EQ(prop(row.label, row.name), row.expected) << row.label << " " << row.name;

    EXPECT_EQ(root->children.at(7).properties.value(QStringLiteral("type")).toString(), QStringLiteral("separator"));
    EXPECT_TRUE(prop("With icon", "icon-data").toByteArray().startsWith("\x89PNG"));
    EXPECT_FALSE(prop("Save & Quit", "icon-data").isValid());
    const DBusMenuLayoutItem *subEntry = findLabel(*root, QStringLiteral("Sub"));
    ASSERT_TRUE(subEntry);
    EXPECT_EQ(childLabels(*subEntry), QStringList{QStringLiteral("Inner")});

    // Depth and property names limit the answer.
    const std::optional<DBusMenuLayoutItem> shallow = layout(0, 1, {QStringLiteral("label")});
    ASSERT_TRUE(shallow);
    ASSERT_EQ(shallow->children.size(), root->children.size());
    const DBusMenuLayoutItem *shallowSub = findLabel(*shallow, QStringLiteral("Sub"));
    ASSERT_TRUE(shallowSub);
    EXPECT_TRUE(shallowSub->children.isEmpty());
    EXPECT_EQ(shallowSub->properties.keys(), QStringList{QStringLiteral("label")});
    const std::optional<DBusMenuLayoutItem> subtree = layout(subEntry->id);
    ASSERT_TRUE(subtree);
    EXPECT_EQ(childLabels(*subtree), QStringList{QStringLiteral("Inner")});

    // The answer on the bus, written straight from the export, is the tree the exporter gives
    // callers in the process, with the same types; the reply has the protocol's signature.
    const std::function<void(const DBusMenuLayoutItem &, const DBusMenuLayoutItem &)> same =
        [&same](const DBusMenuLayoutItem &sent, const DBusMenuLayoutItem &made) {
            EXPECT_EQ(sent.id, made.id);
            EXPECT_EQ(sent.properties, made.properties) << sent.id;
            for (auto p = sent.properties.cbegin(); p != sent.properties.cend(); ++p)
                EXPECT_EQ(p.value().metaType(), made.properties.value(p.key()).metaType()) << p.key().toStdString();
            ASSERT_EQ(sent.children.size(), made.children.size()) << sent.id;
            for (qsizetype i = 0; i < sent.children.size(); ++i)
                same(sent.children.at(i), made.children.at(i));
        };
    const struct {
        int parent;
        int depth;
        QStringList names;
    } requests[] = {
        {0, -1, {}},
        {0, 1, {QStringLiteral("label"), QStringLiteral("toggle-state")}},
        {subEntry->id, -1, {QStringLiteral("type")}},
    };
    for (const auto &request : requests) {
        const QDBusMessage reply = menuCall(QStringLiteral("GetLayout"), {request.parent, request.depth, request.names});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
        EXPECT_EQ(reply.signature(), QStringLiteral("u(ia{sv}av)"));
        DBusMenuLayoutItem made;
        item.menuExporter().getLayout(request.parent, request.depth, request.names, made);
        same(qdbus_cast<DBusMenuLayoutItem>(reply.arguments().at(1)), made);
    }

    EXPECT_EQ(property(QString::fromLatin1(StatusNotifierItem::MenuPath), QString::fromLatin1(MenuInterface),
                       QStringLiteral("Version"))
                  .toUInt(),
              3u);
    item.setMenu(nullptr);
}

// The property changes are written with libdbus itself: what a panel decodes is what was
// given, value types and text included, and a value of a type it does not write is left for
// QtDBus to send (nothing goes out).
TEST_F(StatusNotifierItemTest, PropertyChangesWrittenDirectlyDecodeAsGiven)
{
    const QString path = QString::fromLatin1(StatusNotifierItem::MenuPath);
    SignalRecorder recorder;
    recordSignals(recorder, path, QString::fromLatin1(MenuInterface), {QStringLiteral("ItemsPropertiesUpdated")});
    const QByteArray png("\x89PNG\r\n\x1a\n\0\x01\xff", 11);
    const QList<DBusMenuItem> updated{
        {7, {{QStringLiteral("label"), QStringLiteral("R&&D __ \u00e9t\u00e9 \u26a1 kworker/0:1")},
             {QStringLiteral("enabled"), false},
             {QStringLiteral("visible"), true},
             {QStringLiteral("toggle-state"), -1},
             {QStringLiteral("icon-data"), png}}},
        {8, {}},
        {2147483647, {{QStringLiteral("label"), QString()}}},
    };
    const QList<DBusMenuItemKeys> removed{{7, {QStringLiteral("icon-name")}}, {9, {}}};
    const struct {
        QList<DBusMenuItem> updated;
        QList<DBusMenuItemKeys> removed;
    } cases[] = {{updated, removed}, {updated, {}}, {{}, removed}};
    for (const auto &sent : cases) {
        recorder.messages.clear();
        ASSERT_TRUE(DBusMenuExporter::sendPropertiesUpdated(m_itemBus, path, sent.updated, sent.removed));
        ASSERT_TRUE(waitUntil([&] { return !recorder.messages.isEmpty(); }, 3000));
        const QDBusMessage &message = recorder.messages.first();
        EXPECT_EQ(message.signature(), QStringLiteral("a(ia{sv})a(ias)"));
        EXPECT_EQ(message.path(), path);
        const auto got = qdbus_cast<QList<DBusMenuItem>>(message.arguments().at(0));
        ASSERT_EQ(got.size(), sent.updated.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got.at(i).id, sent.updated.at(i).id);
            EXPECT_EQ(got.at(i).properties.keys(), sent.updated.at(i).properties.keys());
            for (auto p = sent.updated.at(i).properties.cbegin(); p != sent.updated.at(i).properties.cend(); ++p) {
                const QVariant value = got.at(i).properties.value(p.key());
                EXPECT_EQ(value.metaType(), p.value().metaType()) << p.key().toStdString();
                EXPECT_EQ(value, p.value()) << p.key().toStdString();
            }
        }
        const auto gone = qdbus_cast<QList<DBusMenuItemKeys>>(message.arguments().at(1));
        ASSERT_EQ(gone.size(), sent.removed.size());
        for (qsizetype i = 0; i < gone.size(); ++i) {
            EXPECT_EQ(gone.at(i).id, sent.removed.at(i).id);
            EXPECT_EQ(gone.at(i).properties, sent.removed.at(i).properties);
        }
    }

    recorder.messages.clear();
    const QList<DBusMenuItem> other{{3, {{QStringLiteral("label"), QStringLiteral("a")}, {QStringLiteral("x"), 0.5}}}};
    EXPECT_FALSE(DBusMenuExporter::sendPropertiesUpdated(m_itemBus, path, other, {}));
    EXPECT_FALSE(DBusMenuExporter::sendPropertiesUpdated(m_itemBus, QString(), updated, {}));
    sync();
    EXPECT_TRUE(recorder.messages.isEmpty());
}

// Entries carry "enabled" and "visible" only when false; one that becomes true again is sent
// the value, since not every panel reads removed properties back to their defaults.
TEST_F(StatusNotifierItemTest, PropertiesBackAtTheirDefaultsAreSentAsValues)
{
    StatusNotifierItem &item = shownItem();
    QMenu menu;
    QAction *entry = menu.addAction(QStringLiteral("Entry"));
    entry->setEnabled(false);
    // Qt disables what it hides, so hiding is shown on an entry of its own.
    QAction *shown = menu.addAction(QStringLiteral("Shown"));
    item.setMenu(&menu);
    std::optional<DBusMenuLayoutItem> root = layout();
    ASSERT_TRUE(root);
    ASSERT_EQ(root->children.size(), 2);
    const int id = root->children.first().id;
    const int shownId = root->children.last().id;
    EXPECT_EQ(root->children.first().properties.value(QStringLiteral("enabled")), QVariant(false));

    SignalRecorder recorder;
    recordSignals(recorder, QString::fromLatin1(StatusNotifierItem::MenuPath), QString::fromLatin1(MenuInterface),
                  {QStringLiteral("ItemsPropertiesUpdated")});
    entry->setEnabled(true);
    shown->setVisible(false);
    const auto sentFor = [&](int wanted) {
        sync();
        QVariantMap updated;
        QStringList removed;
        for (const QDBusMessage &message : std::as_const(recorder.messages)) {
            for (const DBusMenuItem &changed : qdbus_cast<QList<DBusMenuItem>>(message.arguments().at(0))) {
                if (changed.id == wanted)
                    updated.insert(changed.properties);
            }
            for (const DBusMenuItemKeys &keys : qdbus_cast<QList<DBusMenuItemKeys>>(message.arguments().at(1))) {
                if (keys.id == wanted)
                    removed += keys.properties;
            }
        }
        return std::make_pair(updated, removed);
    };
    ASSERT_TRUE(waitUntil([&] { return sentFor(shownId).first.contains(QStringLiteral("visible")); }, 3000));
    auto [updated, removed] = sentFor(id);
    EXPECT_EQ(updated.value(QStringLiteral("enabled")), QVariant(true));
    EXPECT_TRUE(removed.isEmpty()) << removed.join(u',').toStdString();
    EXPECT_EQ(sentFor(shownId).first.value(QStringLiteral("visible")), QVariant(false));

    // Asked for one by one, a default reads as its value.
    const QDBusMessage enabled = menuCall(QStringLiteral("GetProperty"), {id, QStringLiteral("enabled")});
    ASSERT_EQ(enabled.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(enabled.arguments().first().value<QDBusVariant>().variant(), QVariant(true));
    root = layout();
    ASSERT_TRUE(root);
    EXPECT_FALSE(root->children.first().properties.contains(QStringLiteral("enabled")));
    item.setMenu(nullptr);
}

// Entries come or go under several submenus at once: one LayoutUpdated, for the nearest entry
// that holds them all, since libdbusmenu's client fetches the whole tree at every one.
TEST_F(StatusNotifierItemTest, OneLayoutSignalNamesTheEntryThatHoldsEveryChange)
{
    StatusNotifierItem &item = shownItem();
    QMenu menu;
    menu.addAction(QStringLiteral("Before"));
    QMenu *top = menu.addMenu(QStringLiteral("Top"));
    QMenu *a = top->addMenu(QStringLiteral("A"));
    QMenu *b = top->addMenu(QStringLiteral("B"));
    QMenu *deep = a->addMenu(QStringLiteral("Deep"));
    item.setMenu(&menu);
    const std::optional<DBusMenuLayoutItem> root = layout();
    ASSERT_TRUE(root);
    const auto idOf = [&](const char *label) {
        const DBusMenuLayoutItem *entry = findLabel(*root, QString::fromLatin1(label));
        return entry ? entry->id : -1;
    };

    SignalRecorder recorder;
    recordSignals(recorder, QString::fromLatin1(StatusNotifierItem::MenuPath), QString::fromLatin1(MenuInterface),
                  {QStringLiteral("LayoutUpdated")});
    const struct {
        const char *step;
        std::function<void()> change;
        int parent;
    } steps[] = {
        {"under A alone", [&] { a->addAction(QStringLiteral("a1")); }, idOf("A")},
        {"under A and B", [&] { a->addAction(QStringLiteral("a2")); b->addAction(QStringLiteral("b1")); }, idOf("Top")},
        {"under Deep and A", [&] { deep->addAction(QStringLiteral("d1")); a->addAction(QStringLiteral("a3")); }, idOf("A")},
        {"under B and the root", [&] { b->addAction(QStringLiteral("b2")); menu.addAction(QStringLiteral("After")); }, 0},
    };
    for (const auto &step : steps) {
        recorder.messages.clear();
        step.change();
        ASSERT_TRUE(waitUntil([&] { sync(); return !recorder.messages.isEmpty(); }, 3000)) << step.step;
        sync();
        ASSERT_EQ(recorder.messages.size(), 1) << step.step;
        EXPECT_EQ(recorder.messages.first().arguments().at(1).toInt(), step.parent) << step.step;
    }
    item.setMenu(nullptr);
}

// Plasma fetches one level at a time and makes a submenu's window from its entry alone, so
// each submenu an answer leaves out is named once, for the panel to fetch before it opens;
// panels that fetch the whole tree hear nothing of it.
TEST_F(StatusNotifierItemTest, APanelThatFetchesOneLevelHearsOfEachSubmenuItLacksOnce)
{
    StatusNotifierItem &item = shownItem();
    QMenu menu;
    menu.addAction(QStringLiteral("Plain"));
    QMenu *a = menu.addMenu(QStringLiteral("A"));
    a->addAction(QStringLiteral("a1"));
    QMenu *deep = a->addMenu(QStringLiteral("Deep"));
    deep->addAction(QStringLiteral("d1"));
    QMenu *b = menu.addMenu(QStringLiteral("B"));
    b->addAction(QStringLiteral("b1"));
    menu.addMenu(QStringLiteral("Empty"));
    item.setMenu(&menu);
    const std::optional<DBusMenuLayoutItem> whole = layout();
    ASSERT_TRUE(whole);
    QHash<int, QString> labelOf;
    const std::function<void(const DBusMenuLayoutItem &)> collect = [&](const DBusMenuLayoutItem &entry) {
        labelOf.insert(entry.id, entry.properties.value(QStringLiteral("label")).toString());
        for (const DBusMenuLayoutItem &child : entry.children)
            collect(child);
    };
    collect(*whole);
    const auto idOf = [&](const QString &label) { return labelOf.key(label, -1); };

    SignalRecorder recorder;
    recordSignals(recorder, QString::fromLatin1(StatusNotifierItem::MenuPath), QString::fromLatin1(MenuInterface),
                  {QStringLiteral("LayoutUpdated")});
    QDBusConnection plasma = m_bus.connect(QStringLiteral("plasma"));
    QDBusConnection plasmaAgain = m_bus.connect(QStringLiteral("plasma-again"));
    ASSERT_TRUE(plasma.isConnected() && plasmaAgain.isConnected());
    QAction *bEntry = b->menuAction();

    const struct {
        const char *step;
        std::function<void()> change; // of the menu, before the panel asks
        QDBusConnection *from;        // null: the panel that fetches the whole tree
        const char *parent;           // null: the root
        int depth;
        QStringList named;
    } steps[] = {
        {"the whole tree", {}, nullptr, nullptr, -1, {}},
        {"one level", {}, &plasma, nullptr, 1, {QStringLiteral("A"), QStringLiteral("B")}},
        {"one level again", {}, &plasma, nullptr, 1, {}},
        {"a submenu names its own", {}, &plasma, "A", 1, {QStringLiteral("Deep")}},
        {"a submenu without submenus", {}, &plasma, "B", 1, {}},
        {"two levels", {}, &plasma, nullptr, 2, {}},
        {"another panel, two levels", {}, &plasmaAgain, nullptr, 2, {QStringLiteral("Deep")}},
        {"a submenu gone", [&] { menu.removeAction(bEntry); }, &plasma, nullptr, 1, {}},
        {"and back", [&] { menu.addAction(bEntry); }, &plasma, nullptr, 1, {QStringLiteral("B")}},
        // Not under the entry that was fetched, but the panel has its window from before.
        {"entries changed further down",
         [&] {
             deep->addAction(QStringLiteral("d2"));
             menu.addAction(QStringLiteral("After"));
         },
         &plasma, nullptr, 1, {QStringLiteral("Deep")}},
        // The change's own signal named it, and the panel fetches it for that.
        {"entries changed in a submenu the change names", [&] { b->addAction(QStringLiteral("b2")); }, &plasma,
         nullptr, 1, {}},
        {"the whole tree after changes", [&] { b->addAction(QStringLiteral("b3")); }, nullptr, nullptr, -1, {}},
    };
    for (const auto &step : steps) {
        if (step.change) {
            step.change();
            // The change's own signal goes first.
            ASSERT_TRUE(waitUntil([&] { sync(); return !recorder.messages.isEmpty(); }, 3000)) << step.step;
            sync();
        }
        recorder.messages.clear();
        const int parent = step.parent ? idOf(QString::fromLatin1(step.parent)) : 0;
        QDBusMessage message = QDBusMessage::createMethodCall(
            m_itemBus.baseService(), QString::fromLatin1(StatusNotifierItem::MenuPath),
            QString::fromLatin1(MenuInterface), QStringLiteral("GetLayout"));
        message.setArguments({parent, step.depth, QStringList()});
        QDBusPendingCall pending = (step.from ? *step.from : m_host).asyncCall(message, 5000);
        ASSERT_TRUE(waitUntil([&] { return pending.isFinished(); }, 6000)) << step.step;
        ASSERT_EQ(pending.reply().type(), QDBusMessage::ReplyMessage) << step.step;
        const uint revision = pending.reply().arguments().value(0).toUInt();
        if (!step.named.isEmpty())
            waitUntil([&] { sync(); return recorder.messages.size() >= step.named.size(); }, 3000);
        sync();
        sync();
        QStringList named;
        for (const QDBusMessage &signal : std::as_const(recorder.messages)) {
            named.append(labelOf.value(signal.arguments().at(1).toInt(), QStringLiteral("<unknown>")));
            // The layout did not change: a panel that fetches by revision fetches nothing.
            EXPECT_EQ(signal.arguments().at(0).toUInt(), revision) << step.step;
        }
        named.sort();
        EXPECT_EQ(named.join(u',').toStdString(), step.named.join(u',').toStdString()) << step.step;
    }
    item.setMenu(nullptr);
}

// GNOME Shell's extension makes every submenu entry anew at each new layout, which folds the
// submenu that is open: while a panel that fetches the whole tree has one open, a new layout
// waits until it closes. Nothing is lost meanwhile: GetLayout gives the new one.
TEST_F(StatusNotifierItemTest, ANewLayoutWaitsWhileAWholeTreePanelHasASubmenuOpen)
{
    StatusNotifierItem &item = shownItem();
    QMenu menu;
    menu.addAction(QStringLiteral("Plain"));
    QMenu *sub = menu.addMenu(QStringLiteral("Sub"));
    sub->addAction(QStringLiteral("s1"));
    item.setMenu(&menu);
    std::optional<DBusMenuLayoutItem> root = layout();
    ASSERT_TRUE(root);
    const DBusMenuLayoutItem *subEntry = findLabel(*root, QStringLiteral("Sub"));
    ASSERT_TRUE(subEntry);
    const int subId = subEntry->id;

    SignalRecorder recorder;
    recordSignals(recorder, QString::fromLatin1(StatusNotifierItem::MenuPath), QString::fromLatin1(MenuInterface),
                  {QStringLiteral("LayoutUpdated")});
    const auto callFrom = [&](QDBusConnection &from, const QString &method, const QVariantList &arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(m_itemBus.baseService(),
                                                              QString::fromLatin1(StatusNotifierItem::MenuPath),
                                                              QString::fromLatin1(MenuInterface), method);
        message.setArguments(arguments);
        QDBusPendingCall pending = from.asyncCall(message, 5000);
        waitUntil([&] { return pending.isFinished(); }, 6000);
        return pending.reply();
    };
    const auto submenuEvent = [&](QDBusConnection &from, const char *what) {
        return callFrom(from, QStringLiteral("Event"),
                        {subId, QString::fromLatin1(what), QVariant::fromValue(QDBusVariant(QVariant(0))), 0u});
    };
    // The layout signals that come within a while after a change.
    const auto parentsAfter = [&](const std::function<void()> &change) {
        recorder.messages.clear();
        change();
        QTest::qWait(50);
        sync();
        sync();
        QList<int> parents;
        for (const QDBusMessage &signal : std::as_const(recorder.messages))
            parents.append(signal.arguments().at(1).toInt());
        return parents;
    };

    ASSERT_EQ(submenuEvent(m_host, "opened").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(parentsAfter([&] { menu.addAction(QStringLiteral("New")); }), QList<int>());
    root = layout();
    ASSERT_TRUE(root);
    EXPECT_TRUE(findLabel(*root, QStringLiteral("New")));
    // Under the open submenu too; asked whether it changed, it says no for now.
    EXPECT_EQ(parentsAfter([&] {
                  sub->addAction(QStringLiteral("s2"));
                  const QDBusMessage reply = menuCall(QStringLiteral("AboutToShow"), {subId});
                  EXPECT_EQ(reply.arguments().value(0), QVariant(false));
              }),
              QList<int>());
    // Closed: one signal for all that waited.
    EXPECT_EQ(parentsAfter([&] { submenuEvent(m_host, "closed"); }), QList<int>{0});
    EXPECT_EQ(parentsAfter([&] { menu.addAction(QStringLiteral("After")); }), QList<int>{0});

    // A panel that fetches one level at a time makes nothing anew: it hears at once.
    QDBusConnection plasma = m_bus.connect(QStringLiteral("plasma"));
    ASSERT_EQ(callFrom(plasma, QStringLiteral("GetLayout"), {0, 1, QStringList()}).type(),
              QDBusMessage::ReplyMessage);
    ASSERT_EQ(submenuEvent(plasma, "opened").type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(parentsAfter([&] { menu.addAction(QStringLiteral("Later")); }).contains(0));

    // A whole-tree panel that leaves with a submenu open leaves nothing waiting.
    std::optional<QDBusConnection> gone = m_bus.connect(QStringLiteral("gone"));
    ASSERT_EQ(callFrom(*gone, QStringLiteral("GetLayout"), {0, -1, QStringList()}).type(),
              QDBusMessage::ReplyMessage);
    ASSERT_EQ(submenuEvent(*gone, "opened").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(parentsAfter([&] { menu.addAction(QStringLiteral("Last")); }), QList<int>());
    const QString goneName = gone->name();
    gone.reset();
    EXPECT_EQ(parentsAfter([&] {
                  QDBusConnection::disconnectFromBus(goneName);
                  waitUntil([&] { sync(); return !recorder.messages.isEmpty(); }, 3000);
              }),
              QList<int>{0});
    item.setMenu(nullptr);
}

TEST_F(StatusNotifierItemTest, UnknownMenuIdsGetAnError)
{
    StatusNotifierItem &item = shownItem();
    QMenu menu;
    menu.addAction(QStringLiteral("Quit"));
    item.setMenu(&menu);
    const QList<QDBusMessage> replies{
        menuCall(QStringLiteral("GetLayout"), {4711, -1, QStringList()}),
        click(4711),
        menuCall(QStringLiteral("AboutToShow"), {4711}),
    };
    for (const QDBusMessage &reply : replies)
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << reply.member().toStdString();
    item.setMenu(nullptr);
}

TEST_F(StatusNotifierItemTest, ViewEntriesBecomeWidthChoicesAndATextWindow)
{
    StatusNotifierItem &item = shownItem();
    float width = 60.0f;
    item.menuExporter().setWidthGetter([&] { return width; });
    item.menuExporter().setWidthSetter([&](float points) { width = points; });

    QMenu menu;
    auto *widthEntry = new QWidgetAction(&menu);
    MenuUtility::setEntry(widthEntry, {MenuAction::Dummy, 0, {}, 0});
    menu.addAction(widthEntry);
    QAction *detail = MenuUtility::newItem(QStringLiteral("Detailed Information"));
    QMenu *detailMenu = MenuUtility::attachSubmenu(detail, QStringLiteral("Detail"));
    auto *view = new QPlainTextEdit;
    view->setPlainText(QStringLiteral("Processes: 123 total"));
    auto *viewEntry = new QWidgetAction(nullptr);
    viewEntry->setDefaultWidget(view);
    MenuUtility::appendItem(detailMenu, viewEntry);
    MenuUtility::appendItem(&menu, detail);
    item.setMenu(&menu);

    std::optional<DBusMenuLayoutItem> root = layout();
    ASSERT_TRUE(root);
    ASSERT_EQ(root->children.size(), 2);
    const DBusMenuLayoutItem &widths = root->children.at(0);
    EXPECT_EQ(widths.properties.value(QStringLiteral("label")).toString(), QStringLiteral("Width on menubar"));
    EXPECT_EQ(widths.properties.value(QStringLiteral("children-display")).toString(), QStringLiteral("submenu"));
    QStringList expected;
    for (int choice : DBusMenuExporter::widthChoices())
        expected.append(QString::number(choice));
    EXPECT_EQ(childLabels(widths), expected);
    const DBusMenuLayoutItem *sixty = findLabel(widths, QStringLiteral("60"));
    const DBusMenuLayoutItem *hundred = findLabel(widths, QStringLiteral("100"));
    ASSERT_TRUE(sixty && hundred);
    EXPECT_EQ(sixty->properties.value(QStringLiteral("toggle-state")).toInt(), 1);
    EXPECT_EQ(hundred->properties.value(QStringLiteral("toggle-state")).toInt(), 0);

    // The text view's submenu is one plain entry.
    const DBusMenuLayoutItem text = root->children.at(1); // a copy: root is fetched again below
    EXPECT_EQ(text.properties.value(QStringLiteral("label")).toString(), QStringLiteral("Detailed Information"));
    EXPECT_TRUE(text.children.isEmpty());
    EXPECT_FALSE(text.properties.contains(QStringLiteral("children-display")));

    EXPECT_EQ(click(hundred->id).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(waitUntil([&] { return width == 100.0f; }, 2000));
    root = layout();
    ASSERT_TRUE(root);
    EXPECT_EQ(findLabel(root->children.at(0), QStringLiteral("100"))->properties.value(QStringLiteral("toggle-state")).toInt(),
              1);

    // A width set elsewhere (the Qt menu's slider) shows checked even when it is not one of
    // the choices.
    width = 70.0f;
    item.setLength(70.0f);
    root = layout();
    ASSERT_TRUE(root);
    const DBusMenuLayoutItem *seventy = findLabel(root->children.at(0), QStringLiteral("70"));
    ASSERT_TRUE(seventy);
    EXPECT_EQ(seventy->properties.value(QStringLiteral("toggle-state")).toInt(), 1);

    EXPECT_EQ(click(text.id).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitUntil([&] { return item.menuExporter().textWindow() && item.menuExporter().textWindow()->isVisible(); }, 2000));
    QPlainTextEdit *window = item.menuExporter().textWindow();
    EXPECT_EQ(window->toPlainText(), QStringLiteral("Processes: 123 total"));
    EXPECT_TRUE(window->isReadOnly());
    EXPECT_TRUE(window->isWindow());
    window->close();
    item.setMenu(nullptr);
}

// The real status menu: opened over D-Bus it is rebuilt as the Qt menu would be, and its
// entries act through the controller, those in submenus too.
TEST_F(StatusNotifierItemTest, ControllersMenuIsRebuiltAtAboutToShowAndItsEntriesAct)
{
    StatusNotifierItem &item = shownItem();
    corvane::test::ControllerHarness harness({}, &item);
    Controller &controller = harness.controller();
    item.menuExporter().setWidthSetter([&](float points) { controller.setItemWidth(points); });
    item.menuExporter().setWidthGetter([&] { return controller.itemWidth(); });

    QVariantMap snapshot;
    snapshot.insert(QString(SnapshotKeys::CPUTotalUsage), QStringLiteral("12.500000"));
    snapshot.insert(QString(SnapshotKeys::topResult), QStringLiteral("Processes: 42 total"));
    controller.monitor()->setTopDict(snapshot);
    controller.setTitleTypesToDisplay({1});
    controller.update();
    ASSERT_EQ(item.menu(), controller.statusMenu());
    EXPECT_EQ(itemProperty(QStringLiteral("XAyatanaLabel")).toString(), item.title());

    SignalRecorder recorder;
    recordSignals(recorder, QString::fromLatin1(StatusNotifierItem::MenuPath), QString::fromLatin1(MenuInterface),
                  {QStringLiteral("LayoutUpdated"), QStringLiteral("ItemsPropertiesUpdated")});
    int rebuilds = 0;
    QObject::connect(controller.statusMenu(), &QMenu::aboutToShow, [&] { ++rebuilds; });
    const QDBusMessage shown = menuCall(QStringLiteral("AboutToShow"), {0});
    ASSERT_EQ(shown.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(rebuilds, 1);

    std::optional<DBusMenuLayoutItem> root = layout();
    ASSERT_TRUE(root);
    for (const char *label : {"Hide Graph", "Preference", "Quit", "Detailed Information"})
        EXPECT_TRUE(findLabel(*root, QString::fromLatin1(label))) << label;

    // An entry of the menu itself.
    const bool hidden = controller.hideGraphWindow();
    const DBusMenuLayoutItem *hideGraph = findLabel(*root, QStringLiteral("Hide Graph"));
    ASSERT_TRUE(hideGraph);
    const int hideGraphId = hideGraph->id;
    recorder.messages.clear();
    EXPECT_EQ(click(hideGraphId).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(waitUntil([&] { return controller.hideGraphWindow() != hidden; }, 2000));
    // What the entry did shows in the panel's menu: its check mark moves, nothing else.
    const auto checkMarkSent = [&] {
        sync();
        for (const QDBusMessage &message : std::as_const(recorder.messages)) {
            if (message.member() != QLatin1String("ItemsPropertiesUpdated"))
                continue;
            for (const DBusMenuItem &changed : qdbus_cast<QList<DBusMenuItem>>(message.arguments().at(0))) {
                if (changed.id == hideGraphId
                    && changed.properties.value(QStringLiteral("toggle-state")).toInt() == (hidden ? 0 : 1))
                    return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(waitUntil(checkMarkSent, 2000));
    EXPECT_FALSE(recorder.names().contains(QStringLiteral("LayoutUpdated")));

    // An entry of a submenu reaches the controller as well.
    const bool checking = controller.monitor()->checkMemory();
    const DBusMenuLayoutItem *checkMemory = findLabel(*root, QStringLiteral("Check Memory"));
    ASSERT_TRUE(checkMemory);
    EXPECT_EQ(click(checkMemory->id).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(waitUntil([&] { return controller.monitor()->checkMemory() != checking; }, 2000));

    // The width entry sets the controller's width, and with it the panel's guide.
    const DBusMenuLayoutItem *width = findLabel(*root, QStringLiteral("Width on menubar"));
    ASSERT_TRUE(width);
    const DBusMenuLayoutItem *oneTwenty = findLabel(*width, QStringLiteral("120"));
    ASSERT_TRUE(oneTwenty);
    click(oneTwenty->id);
    EXPECT_TRUE(waitUntil([&] { return controller.itemWidth() == 120.0f; }, 2000));
    EXPECT_EQ(item.length(), 120.0f);
    EXPECT_EQ(itemProperty(QStringLiteral("XAyatanaLabelGuide")).toString(),
              StatusNotifierItem::guideFor(item.title(), 120.0f));

    const DBusMenuLayoutItem *detail = findLabel(*root, QStringLiteral("Detailed Information"));
    ASSERT_TRUE(detail);
    click(detail->id);
    ASSERT_TRUE(waitUntil([&] { return item.menuExporter().textWindow() != nullptr; }, 2000));
    EXPECT_EQ(item.menuExporter().textWindow()->toPlainText(), QStringLiteral("Processes: 42 total"));
    item.menuExporter().textWindow()->close();
    // After a later snapshot the window shows that one's sample, though no Qt view of it opened.
    snapshot.insert(QString(SnapshotKeys::topResult), QStringLiteral("Processes: 43 total"));
    controller.monitor()->setTopDict(snapshot);
    controller.update();
    ASSERT_EQ(menuCall(QStringLiteral("AboutToShow"), {0}).type(), QDBusMessage::ReplyMessage);
    click(detail->id);
    ASSERT_TRUE(waitUntil([&] {
        return item.menuExporter().textWindow()
            && item.menuExporter().textWindow()->toPlainText() == QStringLiteral("Processes: 43 total");
    }, 2000));
    item.menuExporter().textWindow()->close();

    // A snapshot that changes nothing on the panel sends nothing, though the menu is rebuilt
    // for this panel, which has not shown that it says when it opens the menu.
    ASSERT_TRUE(item.menuExporter().followsEveryChange());
    sync();
    recorder.messages.clear();
    SignalRecorder itemSignals;
    recordItemSignals(itemSignals);
    rebuilds = 0;
    sync();
    controller.update();
    EXPECT_TRUE(waitUntil([&] { return rebuilds == 1; }, 2000));
    sync();
    EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.names().join(u',').toStdString();
    EXPECT_TRUE(itemSignals.messages.isEmpty()) << itemSignals.names().join(u',').toStdString();
}

// --- the exported menu across rebuilds ---------------------------------------------------------------

// Qt's mnemonic marks and a literal underscore as dbusmenu labels them, and the part of a text
// that names an entry.
TEST(DBusMenuLabels, QtMarksBecomeDbusmenuMarksAndFiguresAreNotPartOfTheName)
{
    const struct {
        const char *qt;
        const char *label;
        const char *name;
    } cases[] = {
        {"R&&D_x", "R&D__x", "R&D_x"},
        {"&Open", "_Open", "Open"},
        {"snake_case", "snake__case", "snake_case"},
        {"__init__", "____init____", "__init__"},
        // Qt marks the first letter only and hides the other marks.
        {"A&B&C", "A_BC", "ABC"},
        {"&&&x", "&_x", "&x"},
        {"Tom & Jerry", "Tom _ Jerry", "Tom  Jerry"},
        {"trailing &", "trailing &", "trailing &"},
        {"12.5% : R&&D_x", "12.5% : R&D__x", ""},
        {"Network In: 1.5KB/sec", "Network In: 1.5KB/sec", "Network In"},
        {"Core #3: 4.0%", "Core #3: 4.0%", "Core #"},
        // Values without figures, and figures padded to line up, leave the name as it is.
        {"Speed: -/sec / -/sec", "Speed: -/sec / -/sec", "Speed"},
        {"    User:   0.0%", "    User:   0.0%", "    User"},
        {"    User: 31.0%", "    User: 31.0%", "    User"},
        {"Time:12:30", "Time:12:30", "Time:"},
    };
    for (const auto &row : cases) {
        EXPECT_EQ(DBusMenuExporter::labelFor(QString::fromUtf8(row.qt)), QString::fromUtf8(row.label)) << row.qt;
        EXPECT_EQ(DBusMenuExporter::nameOf(QString::fromUtf8(row.qt)), QString::fromUtf8(row.name)) << row.qt;
    }
}

// A menu built afresh at every opening from rows of processes, as the status menu is: each
// row's submenu is titled with its PID and name and holds a PID row and a "Quit" entry.
class RebuiltMenu {
public:
    struct Row {
        int pid;
        QString name;
        double cpu;
    };

    RebuiltMenu()
    {
        m_menu.setProperty(DBusMenuExporter::DataVersionProperty, 1);
        QObject::connect(&m_menu, &QMenu::aboutToShow, [this] { build(); });
        QObject::connect(&m_menu, &QMenu::triggered, [this](QAction *action) { triggered.append(action); });
        build();
    }

    void setRows(const QList<Row> &rows)
    {
        m_rows = rows;
        m_menu.setProperty(DBusMenuExporter::DataVersionProperty, ++m_version);
    }

    QMenu *menu() { return &m_menu; }
    int builds = 0;
    QList<QPointer<QAction>> triggered;

    // The process a triggered "Quit" was for, read back from its submenu as the process
    // actions read it.
    static QString pidOf(QAction *quit)
    {
        const QMenu *submenu = quit ? MenuUtility::menuOf(quit) : nullptr;
        return submenu && !submenu->actions().isEmpty() ? submenu->actions().first()->text() : QString();
    }

private:
    void build()
    {
        ++builds;
        MenuUtility::clearMenu(&m_menu);
        for (const Row &row : std::as_const(m_rows)) {
            QAction *item = MenuUtility::newItem(QStringLiteral("%1% : %2").arg(row.cpu, 0, 'f', 1).arg(row.name),
                                                 QStringLiteral("chooseProcess"));
            QMenu *submenu =
                MenuUtility::attachSubmenu(item, QStringLiteral("CPUUsage__%1//%2").arg(row.pid).arg(row.name));
            MenuUtility::addDummyItemWithTitle(submenu, QStringLiteral("PID: %1").arg(row.pid));
            MenuUtility::addItemWithTitle(submenu, QStringLiteral("Quit"), QStringLiteral("quitProcess"));
            MenuUtility::appendItem(&m_menu, item);
        }
        m_menu.addSeparator();
        // Entries told apart only by their order, and figures that change every time.
        for (int core = 1; core <= 3; ++core)
            MenuUtility::addItemWithTitle(&m_menu, QStringLiteral("Core #%1: %2%").arg(core).arg(builds * core),
                                          QStringLiteral("showGraphView"));
        m_menu.addSeparator();
        MenuUtility::addItemWithTitle(&m_menu, QStringLiteral("Network In: %1KB/sec").arg(builds),
                                      QStringLiteral("changeTitleToDisplayType"), 2);
        MenuUtility::addItemWithTitle(&m_menu, QStringLiteral("Network Out: %1KB/sec").arg(builds),
                                      QStringLiteral("changeTitleToDisplayType"), 3);
        MenuUtility::addItemWithTitle(&m_menu, QStringLiteral("Quit"), QStringLiteral("terminate"));
    }

    QMenu m_menu;
    QList<Row> m_rows;
    int m_version = 1;
};

// Every exported entry: path of labels from the root (a process row by its name, without its
// figure) -> id.
QMap<QString, int> idsByPlace(const DBusMenuLayoutItem &item, const QString &above = {})
{
    QMap<QString, int> ids;
    QHash<QString, int> seen;
    for (const DBusMenuLayoutItem &child : item.children) {
        QString label = child.properties.value(QStringLiteral("type")).toString() == QLatin1String("separator")
            ? QStringLiteral("---")
            : child.properties.value(QStringLiteral("label")).toString();
        label = DBusMenuExporter::nameOf(label) + label.section(QStringLiteral(" : "), 1);
        const QString place = above + u'/' + label + u'#' + QString::number(seen[label]++);
        ids.insert(place, child.id);
        ids.insert(idsByPlace(child, place));
    }
    return ids;
}

bool holds(const QMenu *menu, const QAction *action)
{
    for (const QAction *entry : menu->actions()) {
        if (entry == action || (entry->menu() && holds(entry->menu(), action)))
            return true;
    }
    return false;
}

DBusMenuLayoutItem exported(DBusMenuExporter &exporter)
{
    DBusMenuLayoutItem root;
    exporter.getLayout(0, -1, {}, root);
    return root;
}

TEST(DBusMenuIds, AnEntryKeepsItsIdAcrossRebuildsAndOrders)
{
    ensureGuiApplication();
    RebuiltMenu menu;
    menu.setRows({{412, QStringLiteral("firefox"), 12.5}, {977, QStringLiteral("firefox"), 2.0},
                  {88, QStringLiteral("kworker/0:1"), 0.0}});
    DBusMenuExporter exporter(QDBusConnection(QStringLiteral("no-bus")));
    exporter.setMenu(menu.menu());
    exporter.refresh();
    const QMap<QString, int> first = idsByPlace(exported(exporter));

    // New figures, another order, one process gone and one new.
    menu.setRows({{977, QStringLiteral("firefox"), 40.0}, {1234, QStringLiteral("python3.9"), 3.0},
                  {412, QStringLiteral("firefox"), 1.5}});
    exporter.refresh();
    const DBusMenuLayoutItem second = exported(exporter);
    const QMap<QString, int> ids = idsByPlace(second);

    // Rows are told apart by their processes, not by their places in the list.
    const DBusMenuLayoutItem *row977 = nullptr;
    const DBusMenuLayoutItem *row412 = nullptr;
    for (const DBusMenuLayoutItem &child : second.children) {
        const DBusMenuLayoutItem *pid = child.children.isEmpty() ? nullptr : &child.children.first();
        const QString pidLabel = pid ? pid->properties.value(QStringLiteral("label")).toString() : QString();
        if (pidLabel == QLatin1String("PID: 977"))
            row977 = &child;
        if (pidLabel == QLatin1String("PID: 412"))
            row412 = &child;
    }
    ASSERT_TRUE(row977 && row412);
    EXPECT_EQ(row412->id, first.value(QStringLiteral("/firefox#0")));
    EXPECT_EQ(row977->id, first.value(QStringLiteral("/firefox#1")));
    EXPECT_EQ(row412->children.at(1).id, first.value(QStringLiteral("/firefox#0/Quit#0")));
    EXPECT_NE(row412->children.at(1).id, row977->children.at(1).id);

    // Everything not about processes sits where it sat, figures or not.
    for (const char *place : {"/Core ##0", "/Core ##1", "/Core ##2", "/Network In#0", "/Network Out#0", "/Quit#0",
                              "/---#0", "/---#1"})
        EXPECT_EQ(ids.value(QString::fromLatin1(place), -1), first.value(QString::fromLatin1(place), -2)) << place;

    // Ids are whole and one of a kind.
    QList<int> all = ids.values();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_GT(all.first(), 0);

    // They follow from the entries alone: another exporter gives the same ones.
    DBusMenuExporter again(QDBusConnection(QStringLiteral("no-bus")));
    again.setMenu(menu.menu());
    again.refresh();
    const QMap<QString, int> fresh = idsByPlace(exported(again));
    EXPECT_EQ(fresh.value(QStringLiteral("/Network In#0")), ids.value(QStringLiteral("/Network In#0")));
    EXPECT_EQ(fresh.value(QStringLiteral("/Quit#0")), ids.value(QStringLiteral("/Quit#0")));
}

// The first difference between two exported trees, or nothing.
QString treeDifference(const DBusMenuLayoutItem &a, const DBusMenuLayoutItem &b, const QString &at = QStringLiteral("/"))
{
    if (a.id != b.id)
        return at + QStringLiteral(": id %1 against %2").arg(a.id).arg(b.id);
    if (a.properties != b.properties)
        return at + QStringLiteral(": properties of %1 differ").arg(a.id);
    if (a.children.size() != b.children.size())
        return at + QStringLiteral(": %1 children against %2").arg(a.children.size()).arg(b.children.size());
    for (qsizetype i = 0; i < a.children.size(); ++i) {
        const QString below = at + a.children.at(i).properties.value(QStringLiteral("label")).toString() + u'/';
        if (QString difference = treeDifference(a.children.at(i), b.children.at(i), below); !difference.isEmpty())
            return difference;
    }
    return {};
}

// An export that follows a menu walks again only the menus whose entries changed: whatever
// changes where, it holds what a walk of the whole menu finds.
TEST(DBusMenuIds, AnExportThatFollowsChangesHoldsWhatAWholeWalkFinds)
{
    ensureGuiApplication();
    QMenu root;
    auto submenuOf = [](QAction *entry, const QString &title) { return MenuUtility::attachSubmenu(entry, title); };
    QAction *cpu = MenuUtility::addItemWithTitle(&root, QStringLiteral("CPU: 1.0%"), MenuAction::Dummy);
    QMenu *cpuMenu = submenuOf(cpu, QStringLiteral("CPU"));
    QAction *core = MenuUtility::addItemWithTitle(cpuMenu, QStringLiteral("Core #1: 2.0%"), MenuAction::Dummy);
    QMenu *coreMenu = submenuOf(core, QStringLiteral("Core1"));
    QAction *user = MenuUtility::addItemWithTitle(coreMenu, QStringLiteral("User: 3.0%"), MenuAction::Dummy);
    QAction *disk = MenuUtility::addItemWithTitle(&root, QStringLiteral("Disk #1"), MenuAction::Dummy);
    QMenu *diskMenu = submenuOf(disk, QStringLiteral("Disk1"));
    MenuUtility::addDummyItemWithTitle(diskMenu, QStringLiteral("Read: 1KB"));
    QAction *row = MenuUtility::addItemWithTitle(&root, QStringLiteral("12.5% : firefox"), MenuAction::Dummy);
    MenuUtility::addDummyItemWithTitle(submenuOf(row, QStringLiteral("CPUUsage__412//firefox")), QStringLiteral("PID: 412"));
    MenuUtility::addItemWithTitle(&root, QStringLiteral("Quit"), MenuAction::Terminate);

    DBusMenuExporter follower(QDBusConnection(QStringLiteral("no-bus")));
    follower.setMenu(&root);
    ASSERT_FALSE(exported(follower).children.isEmpty());

    const struct {
        const char *change;
        std::function<void()> apply;
    } changes[] = {
        {"a figure two submenus down", [&] { user->setText(QStringLiteral("User: 31.0%")); }},
        {"a figure at the top and one below", [&] {
             cpu->setText(QStringLiteral("CPU: 9.0%"));
             core->setText(QStringLiteral("Core #1: 8.0%"));
         }},
        {"an entry more in a submenu", [&] { MenuUtility::addDummyItemWithTitle(diskMenu, QStringLiteral("Write: 2KB")); }},
        {"an entry hidden in a submenu", [&] { diskMenu->actions().constLast()->setVisible(false); }},
        {"a row moved into a submenu of its own", [&] {
             root.removeAction(row);
             QAction *more = MenuUtility::newItem(QStringLiteral("More Processes"), MenuAction::Dummy);
             MenuUtility::attachSubmenu(more, QStringLiteral("More Processes"))->addAction(row);
             root.insertAction(root.actions().constLast(), more);
         }},
        {"a submenu deleted with its entry", [&] {
             root.removeAction(disk);
             MenuUtility::deleteItem(disk);
         }},
        {"a new entry where one stood, with a submenu of the same title", [&] {
             QAction *again = MenuUtility::newItem(QStringLiteral("Disk #1"), MenuAction::Dummy);
             MenuUtility::addDummyItemWithTitle(submenuOf(again, QStringLiteral("Disk1")), QStringLiteral("Read: 5KB"));
             again->setParent(&root);
             root.insertAction(root.actions().value(1), again);
         }},
        {"an entry's submenu replaced", [&] {
             QMenu *other = new QMenu;
             MenuUtility::addDummyItemWithTitle(other, QStringLiteral("User: 0.0%"));
             other->setProperty(MenuUtility::TitleProperty, QStringLiteral("Core1"));
             QMenu *old = core->menu();
             core->setMenu(other);
             QObject::connect(core, &QObject::destroyed, other, &QObject::deleteLater);
             MenuUtility::clearMenu(old);
             delete old;
         }},
        {"a submenu emptied", [&] { MenuUtility::clearMenu(cpuMenu); }},
    };
    for (const auto &change : changes) {
        change.apply();
        const DBusMenuLayoutItem followed = exported(follower);
        DBusMenuExporter fresh(QDBusConnection(QStringLiteral("no-bus")));
        fresh.setMenu(&root);
        const QString difference = treeDifference(followed, exported(fresh));
        EXPECT_TRUE(difference.isEmpty()) << change.change << ": " << difference.toStdString();
    }
}

TEST(DBusMenuIds, IdsStayOneOfAKindAndStableWhenTheirHashesCollide)
{
    ensureGuiApplication();
    RebuiltMenu menu;
    QList<RebuiltMenu::Row> rows;
    for (int i = 0; i < 12; ++i)
        rows.append({100 + i, QStringLiteral("worker%1").arg(i), 1.0 * i});
    menu.setRows(rows);
    DBusMenuExporter exporter(QDBusConnection(QStringLiteral("no-bus")));
    // 12 rows of 3 entries and 8 others in 48 ids: most places meet another's hash.
    exporter.setIdLimit(48);
    exporter.setMenu(menu.menu());
    exporter.refresh();
    const QMap<QString, int> first = idsByPlace(exported(exporter));
    ASSERT_EQ(first.size(), 12 * 3 + 8);
    QList<int> all = first.values();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_GE(all.first(), 1);
    EXPECT_LT(all.last(), 48);

    std::reverse(rows.begin(), rows.end());
    menu.setRows(rows);
    exporter.refresh();
    EXPECT_EQ(idsByPlace(exported(exporter)).values().size(), first.size());
    // The same process under the same id, though it moved from first to last.
    const DBusMenuLayoutItem after = exported(exporter);
    const DBusMenuLayoutItem &last = after.children.at(11);
    EXPECT_EQ(last.children.first().properties.value(QStringLiteral("label")).toString(), QStringLiteral("PID: 100"));
    EXPECT_EQ(last.id, first.value(QStringLiteral("/worker0#0")));
}

// A click on an entry the panel fetched before the menu was rebuilt acts on that entry, even
// when its process has left the menu since; after the builds kept, it is refused.
TEST(DBusMenuIds, AClickOnAnEntryOfAnEarlierBuildActsOnThatEntry)
{
    ensureGuiApplication();
    RebuiltMenu menu;
    menu.setRows({{412, QStringLiteral("firefox"), 12.5}, {977, QStringLiteral("python3"), 2.0}});
    DBusMenuExporter exporter(QDBusConnection(QStringLiteral("no-bus")));
    exporter.setMenu(menu.menu());
    exporter.refresh();
    const QMap<QString, int> ids = idsByPlace(exported(exporter));
    const int quit412 = ids.value(QStringLiteral("/firefox#0/Quit#0"));
    const int quit977 = ids.value(QStringLiteral("/python3#0/Quit#0"));
    ASSERT_NE(quit412, 0);
    ASSERT_NE(quit977, 0);

    const auto clicked = [&](int id) {
        menu.triggered.clear();
        exporter.event(id, QStringLiteral("clicked"), QDBusVariant(QVariant(0)), 0);
        waitUntil([&] { return !menu.triggered.isEmpty(); }, 200);
        return menu.triggered.isEmpty() ? QStringLiteral("<nothing>") : RebuiltMenu::pidOf(menu.triggered.first());
    };

    // 412 is gone from the menu the panel has not fetched yet.
    menu.setRows({{977, QStringLiteral("python3"), 3.0}});
    exporter.refresh();
    const DBusMenuLayoutItem now = exported(exporter);
    EXPECT_EQ(now.children.first().children.at(1).id, quit977);
    EXPECT_EQ(clicked(quit412), QStringLiteral("PID: 412"));
    // 977 is still there: the click reaches the entry of the newest build.
    EXPECT_EQ(clicked(quit977), QStringLiteral("PID: 977"));
    EXPECT_TRUE(holds(menu.menu(), menu.triggered.first()));

    exporter.refresh();
    EXPECT_EQ(clicked(quit412), QStringLiteral("PID: 412"));
    exporter.refresh();
    EXPECT_EQ(clicked(quit412), QStringLiteral("<nothing>"));
    EXPECT_EQ(clicked(quit977), QStringLiteral("PID: 977"));
}

// The controller's menu on the bus, fed with snapshots of one or two processes.
class ExportedStatusMenuTest : public StatusNotifierItemTest {
protected:
    void SetUp() override
    {
        StatusNotifierItemTest::SetUp();
        if (HasFatalFailure())
            return;
        m_harness = std::make_unique<corvane::test::ControllerHarness>(QByteArray(), &shownItem());
        controller().setTitleTypesToDisplay({1});
        recordSignals(m_menuSignals, QString::fromLatin1(StatusNotifierItem::MenuPath),
                      QString::fromLatin1(MenuInterface),
                      {QStringLiteral("LayoutUpdated"), QStringLiteral("ItemsPropertiesUpdated")});
        feed({{412, "My Sync Tool", 0.125}});
        QObject::connect(controller().statusMenu(), &QMenu::aboutToShow, [this] { ++m_builds; });
    }

    void TearDown() override
    {
        m_harness.reset();
        StatusNotifierItemTest::TearDown();
    }

    Controller &controller() { return m_harness->controller(); }
    StatusNotifierItem &item() { return *m_item; }

    struct Process {
        int pid;
        const char *name;
        double cpu;
        const char *user = "alice";
    };
    void feed(const QList<Process> &processes)
    {
        QVariantList rows;
        for (const Process &p : processes)
            rows.append(QVariantMap{{QString(SnapshotKeys::PID), QString::number(p.pid)},
                                    {QString(SnapshotKeys::ProcessName), QString::fromUtf8(p.name)},
                                    {QString(SnapshotKeys::CPUUsage), p.cpu},
                                    {QString(SnapshotKeys::User), QString::fromUtf8(p.user)}});
        QVariantMap snapshot;
        snapshot.insert(QString(SnapshotKeys::CPUTotalUsage), QStringLiteral("0.2"));
        snapshot.insert(QString(SnapshotKeys::ProcessList), rows);
        controller().monitor()->setTopDict(snapshot);
        controller().update();
    }

    // The process row's label in changes the panel was sent, by id.
    QMap<int, QString> sentLabels()
    {
        sync();
        QMap<int, QString> labels;
        for (const QDBusMessage &message : std::as_const(m_menuSignals.messages)) {
            if (message.member() != QLatin1String("ItemsPropertiesUpdated"))
                continue;
            for (const DBusMenuItem &changed : qdbus_cast<QList<DBusMenuItem>>(message.arguments().at(0))) {
                if (changed.properties.contains(QStringLiteral("label")))
                    labels.insert(changed.id, changed.properties.value(QStringLiteral("label")).toString());
            }
        }
        return labels;
    }

    QList<int> layoutParents()
    {
        sync();
        QList<int> parents;
        for (const QDBusMessage &message : std::as_const(m_menuSignals.messages)) {
            if (message.member() == QLatin1String("LayoutUpdated"))
                parents.append(message.arguments().at(1).toInt());
        }
        return parents;
    }

    std::unique_ptr<corvane::test::ControllerHarness> m_harness;
    SignalRecorder m_menuSignals;
    int m_builds = 0;
};

// xfce4-panel's plugin says "opened" and AboutToShow(0) at its first opening only, and
// libdbusmenu's client says nothing: the export follows each snapshot for such panels.
TEST_F(ExportedStatusMenuTest, APanelThatNeverSaysItOpensSeesEachSnapshot)
{
    std::optional<DBusMenuLayoutItem> root = layout();
    ASSERT_TRUE(root);
    const DBusMenuLayoutItem *row = findLabel(*root, QStringLiteral("12.5% : My Sync Tool"));
    ASSERT_TRUE(row);
    const int rowId = row->id;
    // The row's submenu comes whole with the layout, before anything asks for it.
    EXPECT_TRUE(findLabel(*row, QStringLiteral("PID: 412")));
    std::optional<DBusMenuLayoutItem> sub = layout(rowId, 1);
    ASSERT_TRUE(sub);
    EXPECT_EQ(childLabels(*sub), childLabels(*row));
    const uint revision = item().menuExporter().revision();

    // A new figure: the row's label changes under its id; the layout stays.
    m_menuSignals.messages.clear();
    feed({{412, "My Sync Tool", 0.925}});
    EXPECT_TRUE(waitUntil([&] { return sentLabels().value(rowId) == QLatin1String("92.5% : My Sync Tool"); }, 3000))
        << sentLabels().value(rowId).toStdString();
    EXPECT_TRUE(layoutParents().isEmpty());
    EXPECT_EQ(item().menuExporter().revision(), revision);

    // A new process: a new layout of the top level only, which holds it.
    m_menuSignals.messages.clear();
    feed({{412, "My Sync Tool", 0.925}, {977, "my_tool", 0.02}});
    EXPECT_TRUE(waitUntil([&] { return !layoutParents().isEmpty(); }, 3000));
    EXPECT_EQ(layoutParents(), QList<int>{0});
    EXPECT_GT(item().menuExporter().revision(), revision);
    root = layout();
    ASSERT_TRUE(root);
    // Its name's underscore is no mnemonic.
    EXPECT_TRUE(findLabel(*root, QStringLiteral("2.0% : my__tool")));
    row = findLabel(*root, QStringLiteral("92.5% : My Sync Tool"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->id, rowId);
}

// Such a panel shows the top level as it has it, and asks before it shows a submenu: between
// openings only the top level follows the snapshots, and a submenu is brought up to date when
// a panel asks for it, before the answer.
TEST_F(ExportedStatusMenuTest, AFollowedPanelHasTheTopLevelCurrentAndASubmenuWhenItAsks)
{
    const QVariant empty = QVariant::fromValue(QDBusVariant(QVariant(0)));
    const struct {
        const char *how;
        QString method;
        bool withRow; // the call names the row; else the entry under it (GetGroupProperties)
        QVariantList arguments;
    } asks[] = {
        {"AboutToShow", QStringLiteral("AboutToShow"), true, {}},
        {"opened", QStringLiteral("Event"), true, {QStringLiteral("opened"), empty, 0u}},
        {"GetLayout", QStringLiteral("GetLayout"), true, {1, QStringList()}},
        {"GetGroupProperties", QStringLiteral("GetGroupProperties"), false, {QStringList()}},
    };
    const char *users[] = {"bob", "carol", "dave", "erin"};
    int round = 0;
    for (const auto &ask : asks) {
        const QString before = QString::fromUtf8(round == 0 ? "alice" : users[round - 1]);
        const QString after = QString::fromUtf8(users[round++]);
        std::optional<DBusMenuLayoutItem> root = layout();
        ASSERT_TRUE(root) << ask.how;
        ASSERT_TRUE(item().menuExporter().followsEveryChange()) << ask.how;
        const DBusMenuLayoutItem *row = findLabel(*root, QStringLiteral("12.5% : My Sync Tool"));
        ASSERT_TRUE(row) << ask.how;
        const DBusMenuLayoutItem *user = findLabel(*row, QStringLiteral("User: ") + before);
        ASSERT_TRUE(user) << ask.how;
        const int rowId = row->id;
        const int userId = user->id;

        // A snapshot: the row's new figure goes out; what its submenu shows is not built.
        sync();
        m_menuSignals.messages.clear();
        feed({{412, "My Sync Tool", 0.25, users[round - 1]}});
        ASSERT_TRUE(waitUntil([&] { return sentLabels().value(rowId) == QLatin1String("25.0% : My Sync Tool"); }, 3000))
            << ask.how;
        EXPECT_FALSE(sentLabels().contains(userId)) << ask.how;
        EXPECT_TRUE(layoutParents().isEmpty()) << ask.how;

        // The panel asks for the submenu: its entries are current before the answer.
        QVariantList arguments{ask.withRow ? rowId : 0};
        if (!ask.withRow)
            arguments = {QVariant::fromValue(QList<int>{userId})};
        arguments += ask.arguments;
        const QDBusMessage reply = menuCall(ask.method, arguments);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << ask.how << " " << reply.errorMessage().toStdString();
        EXPECT_EQ(sentLabels().value(userId), QStringLiteral("User: ") + after) << ask.how;
        EXPECT_TRUE(layoutParents().isEmpty()) << ask.how;
        if (ask.method == QLatin1String("GetLayout")) {
            const DBusMenuLayoutItem shown = qdbus_cast<DBusMenuLayoutItem>(reply.arguments().value(1));
            EXPECT_TRUE(findLabel(shown, QStringLiteral("User: ") + after)) << ask.how;
        }

        // Set back for the next way of asking: 412 at 12.5 %.
        feed({{412, "My Sync Tool", 0.125, users[round - 1]}});
        ASSERT_TRUE(waitUntil([&] { return sentLabels().value(rowId) == QLatin1String("12.5% : My Sync Tool"); }, 3000))
            << ask.how;
    }
}

// A row that comes while only the top level follows comes whole: its submenu is in the layout
// the panel fetches, and the fetch needs no build of its own. Its program (which takes a run
// of ps where the kernel's link cannot be read) is looked up only once a panel opens a submenu.
TEST_F(ExportedStatusMenuTest, ANewRowComesWithItsSubmenuWhileOnlyTheTopLevelFollows)
{
    ASSERT_TRUE(layout());
    ASSERT_TRUE(item().menuExporter().followsEveryChange());
    const ProcessPathLookup &lookup = controller().monitor()->processPathLookup();
    feed({{412, "My Sync Tool", 0.25, "bob"}});
    sync();
    m_menuSignals.messages.clear();
    const int runs = lookup.runsStarted();
    feed({{412, "My Sync Tool", 0.25, "bob"}, {977, "python3", 0.5, "carol"}});
    ASSERT_TRUE(waitUntil([&] { return !layoutParents().isEmpty(); }, 3000));
    m_builds = 0;
    std::optional<DBusMenuLayoutItem> root = layout();
    ASSERT_TRUE(root);
    EXPECT_EQ(m_builds, 0);
    const DBusMenuLayoutItem *added = findLabel(*root, QStringLiteral("50.0% : python3"));
    ASSERT_TRUE(added);
    EXPECT_TRUE(findLabel(*added, QStringLiteral("User: carol")));
    // The layout went out with every submenu current, the one of the row that stayed too.
    const DBusMenuLayoutItem *stayed = findLabel(*root, QStringLiteral("25.0% : My Sync Tool"));
    ASSERT_TRUE(stayed);
    EXPECT_TRUE(findLabel(*stayed, QStringLiteral("User: bob")));
    EXPECT_EQ(lookup.runsStarted(), runs);
    EXPECT_FALSE(lookup.processPathDict().contains(QStringLiteral("977")));

    feed({{412, "My Sync Tool", 0.25, "bob"}, {977, "python3", 0.75, "carol"}});
    ASSERT_TRUE(waitUntil([&] { return sentLabels().value(added->id) == QLatin1String("75.0% : python3"); }, 3000));
    EXPECT_EQ(lookup.runsStarted(), runs);
    ASSERT_EQ(menuCall(QStringLiteral("AboutToShow"), {added->id}).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(lookup.processPathDict().contains(QStringLiteral("977")));
}

// A row that left the status menu long ago is taken over by a new one (its objects, not what
// they did): the menu is what a build anew makes, and a click a panel aimed at an entry of the
// old process runs nothing.
TEST_F(ExportedStatusMenuTest, ARowThatLeftLongAgoIsTakenOverAndItsOldEntriesRunNothing)
{
    feed({{412, "My Sync Tool", 0.125}, {977, "my_tool", 0.02}});
    std::optional<DBusMenuLayoutItem> root = layout();
    ASSERT_TRUE(root);
    const DBusMenuLayoutItem *row = findLabel(*root, QStringLiteral("2.0% : my__tool"));
    ASSERT_TRUE(row);
    const DBusMenuLayoutItem *quit = findLabel(*row, QStringLiteral("Quit"));
    ASSERT_TRUE(quit);
    const int quitId = quit->id;
    QMenu *menu = controller().statusMenu();
    const QPointer<QAction> leaving = menu->actions().value(1);
    ASSERT_TRUE(leaving);

    // 977 leaves; the Qt menu opens three times (builds no panel sees), so its row is old.
    sync();
    m_menuSignals.messages.clear();
    feed({{412, "My Sync Tool", 0.125}});
    ASSERT_TRUE(waitUntil([&] { return !layoutParents().isEmpty(); }, 3000));
    for (int opening = 0; opening < 3; ++opening)
        controller().menuNeedsUpdate(menu);
    ASSERT_TRUE(leaving);

    // Another process alone: its row is the old one's.
    m_menuSignals.messages.clear();
    feed({{1234, "python3", 0.5, "carol"}});
    ASSERT_TRUE(waitUntil([&] { return !sentLabels().isEmpty() || !layoutParents().isEmpty(); }, 3000));
    sync();
    EXPECT_EQ(menu->actions().value(0), leaving.data());
    QMenu fresh;
    controller().menuNeedsUpdate(&fresh);
    EXPECT_EQ(MenuJson::menuToVariant(menu).value(QStringLiteral("items")),
              MenuJson::menuToVariant(&fresh).value(QStringLiteral("items")));

    QList<QPointer<QAction>> triggered;
    QObject::connect(menu, &QMenu::triggered, [&triggered](QAction *action) { triggered.append(action); });
    EXPECT_EQ(click(quitId).type(), QDBusMessage::ErrorMessage);
    QCoreApplication::processEvents();
    EXPECT_TRUE(triggered.isEmpty());
}

// GNOME Shell and Plasma say at every opening that they open the menu: known by the name they
// own, they are not followed snapshot by snapshot before their second opening; any other panel
// is, until it has shown it twice.
// The status menu is brought up to date in place: a process that stays keeps its entry (the
// same object, moved). Panels know the process rows by their rank: a new order reaches them as
// new properties, not as a new layout after which they would fetch the whole tree, and a click
// on a place that another process took just before is refused until the panel has fetched the
// place again, so no action reaches a process the user did not see there.
TEST_F(ExportedStatusMenuTest, ProcessRowsAreKnownByTheirRankAndAClickOnATakenPlaceWaits)
{
    feed({{412, "My Sync Tool", 0.125}, {977, "my_tool", 0.02}});
    std::optional<DBusMenuLayoutItem> root = layout();
    ASSERT_TRUE(root);
    const DBusMenuLayoutItem *first = findLabel(*root, QStringLiteral("12.5% : My Sync Tool"));
    const DBusMenuLayoutItem *second = findLabel(*root, QStringLiteral("2.0% : my__tool"));
    ASSERT_TRUE(first && second);
    const DBusMenuLayoutItem *secondPid = findLabel(*second, QStringLiteral("PID: 977"));
    ASSERT_TRUE(secondPid);
    const int firstId = first->id;
    const int secondId = second->id;
    const int secondPidId = secondPid->id;
    QMenu *menu = controller().statusMenu();
    const QPointer<QAction> syncEntry = menu->actions().value(0);
    ASSERT_TRUE(syncEntry);
    const QPointer<QMenu> syncSubmenu = syncEntry->menu();

    // 977 leaves and 412 moves behind a new process: each place takes its new row's texts.
    sync();
    m_menuSignals.messages.clear();
    feed({{1234, "python3", 0.5}, {412, "My Sync Tool", 0.25}});
    ASSERT_TRUE(waitUntil([&] { return sentLabels().value(secondId) == QLatin1String("25.0% : My Sync Tool"); }, 3000))
        << sentLabels().value(secondId).toStdString();
    EXPECT_EQ(sentLabels().value(firstId), QStringLiteral("50.0% : python3"));
    EXPECT_EQ(sentLabels().value(secondPidId), QStringLiteral("PID: 412"));
    EXPECT_TRUE(layoutParents().isEmpty());
    EXPECT_EQ(menu->actions().value(1), syncEntry.data());
    EXPECT_EQ(syncEntry->menu(), syncSubmenu.data());

    // A click the panel aimed at 977's row a moment ago is not run on 412.
    QList<QPointer<QAction>> triggered;
    QObject::connect(menu, &QMenu::triggered, [&triggered](QAction *action) { triggered.append(action); });
    EXPECT_EQ(click(secondPidId).type(), QDBusMessage::ErrorMessage);
    const DBusMenuEvent late{secondPidId, QStringLiteral("clicked"), QDBusVariant(QVariant(0)), 0};
    EXPECT_EQ(menuCall(QStringLiteral("EventGroup"), {QVariant::fromValue(QList<DBusMenuEvent>{late})}).type(),
              QDBusMessage::ErrorMessage);
    QTest::qWait(50);
    EXPECT_TRUE(triggered.isEmpty());

    // Once the panel has the menu again, the place is what it shows.
    root = layout();
    ASSERT_TRUE(root);
    EXPECT_FALSE(findLabel(*root, QStringLiteral("PID: 977")));
    EXPECT_EQ(click(secondPidId).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitUntil([&] { return !triggered.isEmpty(); }, 3000));
    ASSERT_TRUE(triggered.first());
    EXPECT_EQ(MenuUtility::shownText(triggered.first()), QStringLiteral("PID: 412"));
    EXPECT_EQ(MenuUtility::titleOf(MenuUtility::menuOf(triggered.first())), QStringLiteral("CPUUsage__412//My Sync Tool"));
}

TEST_F(ExportedStatusMenuTest, AKnownShellIsNotFollowedFromItsFirstCall)
{
    ASSERT_TRUE(m_host.registerService(QStringLiteral("org.gnome.Shell")));
    ASSERT_TRUE(layout());
    EXPECT_FALSE(item().menuExporter().followsEveryChange());

    QDBusConnection other = m_bus.connect(QStringLiteral("other panel"));
    ASSERT_TRUE(other.isConnected());
    QDBusMessage message = QDBusMessage::createMethodCall(m_itemBus.baseService(),
                                                          QString::fromLatin1(StatusNotifierItem::MenuPath),
                                                          QString::fromLatin1(MenuInterface), QStringLiteral("GetLayout"));
    message.setArguments({0, -1, QStringList()});
    QDBusPendingCall pending = other.asyncCall(message, 5000);
    ASSERT_TRUE(waitUntil([&] { return pending.isFinished(); }, 6000));
    EXPECT_EQ(pending.reply().type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(item().menuExporter().followsEveryChange());
}

// GNOME Shell's, Plasma's and libdbusmenu-gtk's hosts say when they open a menu: the menu is
// rebuilt then, and AboutToShow answers whether the layout changed. An opening of the root
// builds the top level; a submenu's opening, or a new layout the panel fetches next, the rest.
TEST_F(ExportedStatusMenuTest, APanelThatSaysWhenItOpensGetsTheRebuildThen)
{
    ASSERT_TRUE(layout());
    // Two openings, far enough apart to be two.
    ASSERT_EQ(menuCall(QStringLiteral("AboutToShow"), {0}).type(), QDBusMessage::ReplyMessage);
    QTest::qWait(1100);
    ASSERT_EQ(menuCall(QStringLiteral("Event"), {0, QStringLiteral("opened"),
                                                  QVariant::fromValue(QDBusVariant(QVariant(0))), 0u})
                  .type(),
              QDBusMessage::ReplyMessage);
    ASSERT_FALSE(item().menuExporter().followsEveryChange());
    std::optional<DBusMenuLayoutItem> root = layout();
    ASSERT_TRUE(root);
    const DBusMenuLayoutItem *row = findLabel(*root, QStringLiteral("12.5% : My Sync Tool"));
    ASSERT_TRUE(row);
    const int rowId = row->id;

    // Snapshots alone rebuild nothing and send nothing.
    m_builds = 0;
    m_menuSignals.messages.clear();
    feed({{412, "My Sync Tool", 0.5}});
    feed({{412, "My Sync Tool", 0.75}});
    QTest::qWait(50);
    sync();
    EXPECT_EQ(m_builds, 0);
    EXPECT_TRUE(m_menuSignals.messages.isEmpty()) << m_menuSignals.names().join(u',').toStdString();

    const struct {
        const char *step;
        QList<Process> snapshot; // empty: no new snapshot before the opening
        int shownId;             // -1: the process row
        bool layoutChanged;
        int builds;
        bool labelsSent;
    } steps[] = {
        {"new figures: the labels before the answer, no new layout", {}, 0, false, 1, true},
        {"nothing new since: no rebuild", {}, 0, false, 0, false},
        {"the submenu opens: its entries are built", {}, -1, false, 1, false},
        {"the root after the submenu: nothing new", {}, 0, false, 0, false},
        {"a process more: the top level, then the tree it comes in",
         {{412, "My Sync Tool", 0.75}, {977, "python3", 0.5}}, 0, true, 2, false},
        {"a submenu opens after new figures", {{412, "My Sync Tool", 0.5}, {977, "python3", 0.5}}, -1, false, 1, true},
    };
    for (const auto &step : steps) {
        if (!step.snapshot.isEmpty())
            feed(step.snapshot);
        m_builds = 0;
        m_menuSignals.messages.clear();
        const QDBusMessage reply = menuCall(QStringLiteral("AboutToShow"), {step.shownId < 0 ? rowId : step.shownId});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << step.step;
        EXPECT_EQ(reply.arguments().value(0).toBool(), step.layoutChanged) << step.step;
        EXPECT_EQ(m_builds, step.builds) << step.step;
        EXPECT_EQ(!layoutParents().isEmpty(), step.layoutChanged) << step.step;
        if (step.labelsSent) {
            EXPECT_FALSE(sentLabels().isEmpty()) << step.step;
        }
    }
    EXPECT_EQ(sentLabels().value(rowId), QStringLiteral("50.0% : My Sync Tool"));
}

// Plasma's importer fetches one level at a time, the root first and then whatever a
// LayoutUpdated names, and keeps an answer only for an entry whose window it has. Before
// anything opens, every submenu of the status menu is filled, and stays so as processes
// come and the entries under submenus change.
TEST_F(ExportedStatusMenuTest, APanelThatFetchesOneLevelAtATimeHasEverySubmenuBeforeItOpens)
{
    QDBusConnection plasma = m_bus.connect(QStringLiteral("plasma"));
    ASSERT_TRUE(plasma.isConnected());
    QSet<int> windows{0};           // entries the panel has a window for
    QHash<int, QList<int>> fetched; // what it has in each
    int calls = 0;
    const auto follow = [&](QList<int> queue) {
        qsizetype seen = m_menuSignals.messages.size();
        for (int round = 0; round < 20 && !queue.isEmpty(); ++round) {
            for (int id : std::as_const(queue)) {
                QDBusMessage message = QDBusMessage::createMethodCall(
                    m_itemBus.baseService(), QString::fromLatin1(StatusNotifierItem::MenuPath),
                    QString::fromLatin1(MenuInterface), QStringLiteral("GetLayout"));
                message.setArguments({id, 1, QStringList()});
                QDBusPendingCall pending = plasma.asyncCall(message, 5000);
                waitUntil([&] { return pending.isFinished(); }, 6000);
                ++calls;
                if (pending.reply().type() != QDBusMessage::ReplyMessage || !windows.contains(id))
                    continue;
                const auto answer = qdbus_cast<DBusMenuLayoutItem>(pending.reply().arguments().at(1));
                QList<int> children;
                for (const DBusMenuLayoutItem &child : answer.children) {
                    children.append(child.id);
                    if (child.properties.value(QStringLiteral("children-display")) == QLatin1String("submenu"))
                        windows.insert(child.id);
                }
                fetched.insert(id, children);
            }
            queue.clear();
            sync();
            sync();
            for (; seen < m_menuSignals.messages.size(); ++seen) {
                const QDBusMessage &signal = m_menuSignals.messages.at(seen);
                const int parent = signal.arguments().value(1).toInt();
                if (signal.member() == QLatin1String("LayoutUpdated") && !queue.contains(parent))
                    queue.append(parent);
            }
        }
        return queue.isEmpty();
    };
    // Submenus whose entries the panel lacks or has wrong, by label.
    const auto unfilled = [&](int &submenus) {
        QStringList faults;
        submenus = 0;
        const std::optional<DBusMenuLayoutItem> whole = layout();
        if (!whole)
            return QStringList{QStringLiteral("<no layout>")};
        const std::function<void(const DBusMenuLayoutItem &)> check = [&](const DBusMenuLayoutItem &entry) {
            if (entry.children.isEmpty())
                return;
            ++submenus;
            QList<int> children;
            for (const DBusMenuLayoutItem &child : entry.children) {
                children.append(child.id);
                check(child);
            }
            if (fetched.value(entry.id) != children)
                faults.append(entry.properties.value(QStringLiteral("label")).toString());
        };
        check(*whole);
        return faults;
    };

    ASSERT_TRUE(follow({0}));
    int submenus = 0;
    EXPECT_EQ(unfilled(submenus).join(u'|').toStdString(), "");
    // Submenus in submenus: a process's and the readings' lists.
    EXPECT_GT(submenus, 3);
    EXPECT_LE(calls, submenus + 2);

    const struct {
        const char *step;
        QList<Process> snapshot;
    } steps[] = {
        {"a process more", {{412, "My Sync Tool", 0.5}, {977, "python3", 0.25}}},
        {"new figures", {{412, "My Sync Tool", 0.25}, {977, "python3", 0.5}}},
        {"a process gone", {{977, "python3", 0.5}}},
    };
    for (const auto &step : steps) {
        const qsizetype before = m_menuSignals.messages.size();
        feed(step.snapshot);
        QList<int> named;
        waitUntil([&] {
            sync();
            named.clear();
            for (qsizetype i = before; i < m_menuSignals.messages.size(); ++i) {
                if (m_menuSignals.messages.at(i).member() == QLatin1String("LayoutUpdated"))
                    named.append(m_menuSignals.messages.at(i).arguments().value(1).toInt());
            }
            return !named.isEmpty();
        }, 3000);
        EXPECT_TRUE(follow(named)) << step.step;
        EXPECT_EQ(unfilled(submenus).join(u'|').toStdString(), "") << step.step;
    }
}

// --- clicks without a place on the screen -----------------------------------------------------------

// waybar in sway sends Activate with a position of its own surface; other hosts send 0,0 or
// a place off every screen. The Qt menu does not open at such a place: the panel is asked
// to show the exported menu, and in a Wayland session the item says it is a menu.
TEST_F(StatusNotifierItemTest, ClicksWithoutAPlaceOnTheScreenLeaveTheMenuToThePanel)
{
    StatusNotifierItem &item = shownItem();
    QMenu menu;
    menu.addAction(QStringLiteral("Quit"));
    item.setMenu(&menu);
    SignalRecorder recorder;
    recordSignals(recorder, QString::fromLatin1(StatusNotifierItem::MenuPath), QString::fromLatin1(MenuInterface),
                  {QStringLiteral("ItemActivationRequested")});
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const QByteArray sessionType = qgetenv("XDG_SESSION_TYPE");
    qunsetenv("XDG_SESSION_TYPE");

    const struct {
        const char *method;
        int x, y;
        bool inWayland;
        bool popsUp;
    } cases[] = {
        {"Activate", 10, 20, false, true},    {"Activate", 0, 0, false, false},
        {"Activate", -4000, -4000, false, false}, {"ContextMenu", 99999, 20, false, false},
        {"Activate", 10, 20, true, false},    {"ContextMenu", 10, 20, true, false},
    };
    for (const auto &row : cases) {
        if (row.inWayland)
            qputenv("WAYLAND_DISPLAY", "wayland-1");
        else
            qunsetenv("WAYLAND_DISPLAY");
        const std::string what = std::string(row.method) + " " + std::to_string(row.x) + "," + std::to_string(row.y)
            + (row.inWayland ? " in Wayland" : "");
        EXPECT_EQ(itemProperty(QStringLiteral("ItemIsMenu")).toBool(), row.inWayland) << what;
        menu.hide();
        recorder.messages.clear();
        const QDBusMessage reply = call(QString::fromLatin1(StatusNotifierItem::ItemPath),
                                        QString::fromLatin1(ItemInterface), QString::fromLatin1(row.method),
                                        {row.x, row.y});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << what;
        sync();
        if (row.popsUp) {
            EXPECT_TRUE(waitUntil([&] { return menu.isVisible(); }, 2000)) << what;
            EXPECT_TRUE(recorder.messages.isEmpty()) << what;
        } else {
            EXPECT_FALSE(menu.isVisible()) << what;
            ASSERT_EQ(recorder.names(), QStringList{QStringLiteral("ItemActivationRequested")}) << what;
            EXPECT_EQ(recorder.messages.first().arguments().value(0).toInt(), 0) << what;
        }
    }
    menu.hide();
    if (wayland.isNull())
        qunsetenv("WAYLAND_DISPLAY");
    else
        qputenv("WAYLAND_DISPLAY", wayland);
    if (!sessionType.isNull())
        qputenv("XDG_SESSION_TYPE", sessionType);
    item.setMenu(nullptr);
}

} // namespace

#include "StatusNotifierItemTest.moc"
