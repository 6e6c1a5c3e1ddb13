// Choosing the status item's back end: the notifier while a watcher on the session bus has it
// registered, the XEmbed tray otherwise, switching as the watcher comes and goes. Runs on a
// private bus of its own with a stand-in watcher; the back ends are fakes that record what
// they were given.

#include "AutoStatusItem.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QSignalSpy>

#include <memory>

using corvane::test::waitUntil;

namespace {

// Builds AutoStatusItem objects over fake back ends and checks which one is in use, what it was
// handed and which signals come out. The fakes' factories write into a Made struct, through which
// a test reaches the object that AutoStatusItem holds. The watcher and the item have separate
// connections to one private bus, so name changes and registration replies really travel through
// the daemon, and the tests have to wait for them. The fixture only exports the watcher object;
// each test decides when its name is claimed or given up. The last test uses no daemon at all.
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// A watcher that accepts (or refuses, or never answers) registrations and remembers them.
class StandInWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registered)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    enum class Answer { Accept, Refuse, Silent };
    Answer answer = Answer::Accept;
    // Kept when the name is given up, since the object outlives stop(): a second start() followed
    // by a new registration makes the size 2, not 1.
    QStringList registrations;

    QStringList registered() const { return registrations; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service)
    {
        // A slot that simply returns makes QtDBus send an empty success reply, which the caller
        // would take as accepted. Marking the reply as delayed and never sending it leaves the
        // call pending.
        if (answer == Answer::Silent) {
            setDelayedReply(true);
            return;
        }
        if (answer == Answer::Refuse) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not now"));
            return;
        }
        // An item may register by object path alone, as FakeNotifier does. The caller's bus name
        // is then put in front, so "/StatusNotifierItem" from :1.5 is kept as
        // ":1.5/StatusNotifierItem". message() is valid only while a D-Bus call is being handled.
        registrations << (service.startsWith(u'/') ? message().service() + service : service);
        Q_EMIT StatusNotifierItemRegistered(registrations.last());
    }
    void RegisterStatusNotifierHost(const QString &) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &service);
};

// A dbus-daemon of the test's own, so no desktop's watcher takes part.
class PrivateBus {
public:
    // A failed start leaves m_address empty, which is what ok() reports. The daemon stays in the
    // foreground so that m_daemon is the process to stop later, and it prints its address on
    // standard output, where the first line is read.
    PrivateBus()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                        QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(10000))
            return;
        // The second condition ends the wait early if the daemon exits without printing an
        // address; otherwise that case would take the full ten seconds.
        waitUntil([this] { return m_daemon.canReadLine() || m_daemon.state() != QProcess::Running; }, 10000);
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    }
    ~PrivateBus()
    {
        // Qt keeps named connections in a table for the whole process, so each name handed out by
        // connect() is dropped here, before its daemon is stopped.
        for (const QString &name : std::as_const(m_names))
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        // Waits once more so that a killed daemon has really ended before m_daemon is destroyed;
        // after a normal exit there is nothing left to wait for.
        m_daemon.waitForFinished(5000);
    }
    bool ok() const { return !m_address.isEmpty(); }
    QDBusConnection connect(const QString &name)
    {
        // connectToBus() returns the existing connection when a name is already known, whatever
        // the address. The counter runs on across fixtures, giving for example watcher-1 and
        // item-2, then watcher-3 and item-4, so a test can't be handed a connection to an earlier
        // daemon.
        static int serial = 0;
        const QString unique = QStringLiteral("%1-%2").arg(name).arg(++serial);
        m_names << unique;
        return QDBusConnection::connectToBus(m_address, unique);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

// The watcher's side of the bus: it owns the well-known name while it runs.
class WatcherOnBus {
public:
    // Exports the object but does not claim the name. Anyone who sees the name appear after
    // start() therefore finds the object already there to call.
    explicit WatcherOnBus(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
        m_bus.registerObject(kWatcherPath, &watcher, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                                        | QDBusConnection::ExportAllProperties);
    }
    bool start() { return m_bus.registerService(AutoStatusItem::WatcherService); }
    // Only the name goes: the connection and the exported object stay, so start() can bring the
    // same watcher back.
    bool stop() { return m_bus.unregisterService(AutoStatusItem::WatcherService); }
    StandInWatcher watcher;

private:
    QDBusConnection m_bus;
};

// What a back end was last handed, as it would draw it.
class FakeItem : public StatusItem {
public:
    using StatusItem::StatusItem;
    void show() override
    {
        ++shows;
        visible = true;
    }
    int shows = 0;
    // Set by show() and cleared only by the hide function that fakeBackends() pairs with a tray,
    // so it tells whether the tray is currently shown.
    bool visible = false;
    int refreshes = 0;

protected:
    void refresh() override { ++refreshes; }
};

// A notifier that registers with the watcher on the bus as the real one does, and reports
// the loss when the watcher goes away.
class FakeNotifier : public FakeItem {
public:
    FakeNotifier(QDBusConnection bus, QObject *parent, std::function<void(bool)> report)
        : FakeItem(parent)
        , m_bus(std::move(bus))
        , m_report(std::move(report))
    {
    }
    void show() override
    {
        FakeItem::show();
        QDBusMessage call = QDBusMessage::createMethodCall(AutoStatusItem::WatcherService, kWatcherPath,
                                                           AutoStatusItem::WatcherService,
                                                           QStringLiteral("RegisterStatusNotifierItem"));
        call << QStringLiteral("/StatusNotifierItem");
        // The call's own limit of 60 seconds is far above the 200 and 300 ms that the tests set
        // for a silent watcher, so there it is AutoStatusItem's timeout that decides. The pending
        // call is a child of the notifier and goes with it.
        auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 60000), this);
        QObject::connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
            // The object is still emitting its signal, so it can't be deleted at once. Deferred
            // deletion also keeps it valid for isError() on the next line.
            w->deleteLater();
            m_report(!w->isError());
        });
    }

private:
    QDBusConnection m_bus;
    std::function<void(bool)> m_report;
};

// The pointers do not own anything; the fakes belong to the parent passed to the factories. The
// counts tell a back end that was reused from one that was made again.
struct Made {
    FakeItem *tray = nullptr;
    FakeNotifier *notifier = nullptr;
    int trays = 0;
    int notifiers = 0;
};

// The factories keep a reference to made, so it must outlive the AutoStatusItem that uses them.
// The tests declare it first for that reason.
AutoStatusItem::Backends fakeBackends(Made &made)
{
    AutoStatusItem::Backends backends;
    backends.makeTray = [&made](QObject *parent) {
        ++made.trays;
        made.tray = new FakeItem(parent);
        // The hide function captures this copy, so it stays tied to the tray it was made with even
        // if made.tray is later replaced.
        FakeItem *tray = made.tray;
        return AutoStatusItem::Tray{tray, [tray] { tray->visible = false; }};
    };
    backends.makeNotifier = [&made](QDBusConnection bus, QObject *parent, std::function<void(bool)> report) {
        ++made.notifiers;
        made.notifier = new FakeNotifier(bus, parent, std::move(report));
        return static_cast<StatusItem *>(made.notifier);
    };
    backends.watcherPresent = [](QDBusConnection bus) {
        return bus.interface()->isServiceRegistered(AutoStatusItem::WatcherService).value();
    };
    return backends;
}

// Compares the front item with a back end, property by property. Images are compared by cache key,
// so the back end must hold a copy of the same image, not one that merely looks alike. The text in
// where names the stage that failed.
void expectMirrors(const StatusItem &from, const StatusItem &to, const char *where)
{
    EXPECT_EQ(to.title(), from.title()) << where;
    EXPECT_EQ(to.length(), from.length()) << where;
    EXPECT_EQ(to.menu(), from.menu()) << where;
    EXPECT_EQ(to.image().cacheKey(), from.image().cacheKey()) << where;
    EXPECT_EQ(to.highlightMode(), from.highlightMode()) << where;
    EXPECT_EQ(to.notice(), from.notice()) << where;
}

// Each call yields an icon with a new cache key, so an image that was not passed on shows up in
// expectMirrors().
QIcon someIcon()
{
    QPixmap pixmap(4, 4);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

class AutoStatusItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvane::test::ensureGuiApplication();
        bus = std::make_unique<PrivateBus>();
        // Skipping here leaves watcher null and the test body unrun; TearDown() still runs, and
        // resetting a null pointer does nothing.
        if (!bus->ok())
            GTEST_SKIP() << "dbus-daemon could not start a private bus";
        watcherBus = bus->connect(QStringLiteral("watcher"));
        itemBus = bus->connect(QStringLiteral("item"));
        ASSERT_TRUE(watcherBus.isConnected());
        ASSERT_TRUE(itemBus.isConnected());
        watcher = std::make_unique<WatcherOnBus>(watcherBus);
    }
    void TearDown() override
    {
        // The watcher goes first, while its connection and the daemon are still there.
        watcher.reset();
        bus.reset();
    }

    std::unique_ptr<PrivateBus> bus;
    // QDBusConnection has no default constructor, so both members hold a placeholder until SetUp()
    // assigns the real connections.
    QDBusConnection watcherBus{QString()};
    QDBusConnection itemBus{QString()};
    std::unique_ptr<WatcherOnBus> watcher;
};

TEST_F(AutoStatusItemTest, WatcherAtStartGivesTheNotifierAndNoTray)
{
    ASSERT_TRUE(watcher->start());
    Made made;
    AutoStatusItem item(itemBus, fakeBackends(made));
    QMenu menu;
    item.setTitle(QStringLiteral("Usage"));
    item.setLength(60.0f);
    item.setMenu(&menu);
    item.setHighlightMode(true);
    item.show();
    // show() only sends the registration. The notifier becomes active once the watcher's reply has
    // come back over the bus, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return item.active() == AutoStatusItem::Active::Notifier; }, 5000));
    EXPECT_EQ(made.trays, 0);
    ASSERT_EQ(made.notifiers, 1);
    EXPECT_EQ(watcher->watcher.registrations.size(), 1);
    expectMirrors(item, *made.notifier, "after start");

    item.setTitle(QStringLiteral("75.0%"));
    item.setImage(someIcon());
    item.setLength(80.0f);
    expectMirrors(item, *made.notifier, "after changes");
    EXPECT_EQ(made.trays, 0);
}

TEST_F(AutoStatusItemTest, SwitchesAsTheWatcherComesAndGoes)
{
    Made made;
    AutoStatusItem item(itemBus, fakeBackends(made));
    // Created before show(), so that the first change, to the tray, is recorded too.
    QSignalSpy activeChanges(&item, &AutoStatusItem::activeChanged);
    QMenu menu;
    item.setTitle(QStringLiteral("Usage"));
    item.setMenu(&menu);
    item.show();
    EXPECT_EQ(item.active(), AutoStatusItem::Active::Tray);
    ASSERT_TRUE(made.tray);
    EXPECT_TRUE(made.tray->visible);
    EXPECT_EQ(made.notifiers, 0);
    item.setTitle(QStringLiteral("15.8%"));
    expectMirrors(item, *made.tray, "tray at start");

    // A panel with a watcher starts: the notifier registers and the tray icon goes.
    ASSERT_TRUE(watcher->start());
    ASSERT_TRUE(waitUntil([&] { return item.active() == AutoStatusItem::Active::Notifier; }, 5000));
    EXPECT_FALSE(made.tray->visible);
    expectMirrors(item, *made.notifier, "notifier after the switch");
    // These changes are made while the tray is hidden; the comparison after the watcher leaves
    // shows that the tray catches up with them.
    item.setTitle(QStringLiteral("75.0%"));
    item.setImage(someIcon());
    item.setNotice(QStringLiteral("Settings could not be saved: Permission denied"));
    expectMirrors(item, *made.notifier, "notifier after changes");

    // The panel quits: the same tray item is back, with what changed meanwhile.
    ASSERT_TRUE(watcher->stop());
    ASSERT_TRUE(waitUntil([&] { return item.active() == AutoStatusItem::Active::Tray; }, 5000));
    EXPECT_TRUE(made.tray->visible);
    EXPECT_EQ(made.trays, 1);
    expectMirrors(item, *made.tray, "tray after the watcher left");

    // And it comes back: the notifier registers again.
    ASSERT_TRUE(watcher->start());
    ASSERT_TRUE(waitUntil([&] { return item.active() == AutoStatusItem::Active::Notifier; }, 5000));
    EXPECT_FALSE(made.tray->visible);
    // The one notifier is shown again rather than replaced, and its second show() sends the second
    // registration counted below.
    EXPECT_EQ(made.notifiers, 1);
    EXPECT_EQ(watcher->watcher.registrations.size(), 2);

    const QList<AutoStatusItem::Active> expected{AutoStatusItem::Active::Tray, AutoStatusItem::Active::Notifier,
                                                 AutoStatusItem::Active::Tray, AutoStatusItem::Active::Notifier};
    QList<AutoStatusItem::Active> seen;
    for (const QList<QVariant> &args : std::as_const(activeChanges))
        seen << args.at(0).value<AutoStatusItem::Active>();
    EXPECT_EQ(seen, expected);
}

TEST_F(AutoStatusItemTest, TrayStandsInForANotifierTheWatcherDoesNotTake)
{
    const struct {
        StandInWatcher::Answer answer;
        const char *name;
    } cases[] = {
        {StandInWatcher::Answer::Refuse, "refused"},
        {StandInWatcher::Answer::Silent, "never answered"},
    };
    for (const auto &c : cases) {
        watcher->watcher.answer = c.answer;
        ASSERT_TRUE(watcher->start());
        Made made;
        AutoStatusItem item(itemBus, fakeBackends(made));
        // Matters for the silent watcher, which would otherwise hold the item back; a refusal
        // arrives as an error reply and needs no timeout.
        item.setRegistrationTimeout(200);
        item.setTitle(QStringLiteral("15.8%"));
        item.show();
        EXPECT_EQ(made.notifiers, 1) << c.name;
        ASSERT_TRUE(waitUntil([&] { return item.active() == AutoStatusItem::Active::Tray; }, 5000)) << c.name;
        ASSERT_TRUE(made.tray);
        EXPECT_TRUE(made.tray->visible) << c.name;
        expectMirrors(item, *made.tray, c.name);
        ASSERT_TRUE(watcher->stop());
        // The condition is never true, so this is a plain 50 ms wait that gives the departure of
        // the name time to arrive before the next case starts.
        waitUntil([&] { return false; }, 50);
    }
}

TEST_F(AutoStatusItemTest, MenuRequestsComeFromEitherBackEnd)
{
    Made made;
    AutoStatusItem item(itemBus, fakeBackends(made));
    QSignalSpy requests(&item, &StatusItem::menuRequested);
    item.show();
    ASSERT_TRUE(made.tray);
    // The two back ends emit different points, so the order and the values seen on the item show
    // which one each request came from.
    Q_EMIT made.tray->menuRequested(QPoint(3, 4));
    ASSERT_TRUE(watcher->start());
    ASSERT_TRUE(waitUntil([&] { return item.active() == AutoStatusItem::Active::Notifier; }, 5000));
    Q_EMIT made.notifier->menuRequested(QPoint(5, 6));
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(0).at(0).toPoint(), QPoint(3, 4));
    EXPECT_EQ(requests.at(1).at(0).toPoint(), QPoint(5, 6));
}

// A tray manager that the test starts and stops, as fakes of the tray checks.
struct TrayHost {
    bool running = false;
    std::function<void()> recheck;
    // Calls recheck even when the state is unchanged. The tests use set(false) on a host that is
    // already off to check that a repeated look stays quiet.
    void set(bool on)
    {
        running = on;
        if (recheck)
            recheck();
    }
};

// Must be applied before the back ends are passed to AutoStatusItem. Both functions refer to host,
// so it has to outlive the item.
void useTrayHost(AutoStatusItem::Backends &backends, TrayHost &host)
{
    backends.trayPresent = [&host] { return host.running; };
    backends.watchTray = [&host](QObject *, std::function<void()> recheck) { host.recheck = std::move(recheck); };
}

TEST_F(AutoStatusItemTest, WithNowhereToShowItSaysSoOnceAndAppearsWhenAHostComes)
{
    Made made;
    TrayHost host;
    AutoStatusItem::Backends backends = fakeBackends(made);
    useTrayHost(backends, host);
    AutoStatusItem item(itemBus, backends);
    QSignalSpy said(&item, &AutoStatusItem::nowhereToShow);
    QSignalSpy activeChanges(&item, &AutoStatusItem::activeChanged);
    item.setTitle(QStringLiteral("15.8%"));
    item.show();
    EXPECT_EQ(item.active(), AutoStatusItem::Active::None);
    EXPECT_EQ(said.size(), 1);
    // The tray icon is set up all the same, so a tray that starts embeds it.
    ASSERT_TRUE(made.tray);
    EXPECT_TRUE(made.tray->visible);

    // Checking again, and changes to show, say nothing more.
    host.set(false);
    item.setTitle(QStringLiteral("16.0%"));
    EXPECT_EQ(said.size(), 1);

    // A tray starts: the item is there, with what changed meanwhile.
    host.set(true);
    EXPECT_EQ(item.active(), AutoStatusItem::Active::Tray);
    expectMirrors(item, *made.tray, "tray started late");
    // It ends: said again, once; a panel with a watcher starts: the notifier takes over.
    host.set(false);
    host.set(false);
    // The count goes from 1 to 2 because a tray was in use in between; the second set(false) adds
    // nothing.
    EXPECT_EQ(said.size(), 2);
    ASSERT_TRUE(watcher->start());
    ASSERT_TRUE(waitUntil([&] { return item.active() == AutoStatusItem::Active::Notifier; }, 5000));
    expectMirrors(item, *made.notifier, "notifier after nowhere");
    EXPECT_EQ(said.size(), 2);

    QList<AutoStatusItem::Active> seen;
    for (const QList<QVariant> &args : std::as_const(activeChanges))
        seen << args.at(0).value<AutoStatusItem::Active>();
    // The item was already at None when shown, so that state is not announced; the list begins
    // with the tray that started later.
    EXPECT_EQ(seen, (QList<AutoStatusItem::Active>{AutoStatusItem::Active::Tray, AutoStatusItem::Active::None,
                                                   AutoStatusItem::Active::Notifier}));
}

// With no tray, the item may only say so once the registration has failed. In the table, said is
// the number of signals expected in the end, and it also picks the final state: 0 means Notifier,
// 1 means None.
TEST_F(AutoStatusItemTest, NothingIsSaidWhileTheWatchersAnswerIsAwaited)
{
    const struct {
        StandInWatcher::Answer answer;
        const char *name;
        int said;
    } cases[] = {
        {StandInWatcher::Answer::Accept, "accepted", 0},
        {StandInWatcher::Answer::Refuse, "refused, no tray", 1},
        {StandInWatcher::Answer::Silent, "never answered, no tray", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        watcher->watcher.answer = c.answer;
        ASSERT_TRUE(watcher->start());
        Made made;
        TrayHost host;
        AutoStatusItem::Backends backends = fakeBackends(made);
        useTrayHost(backends, host);
        AutoStatusItem item(itemBus, backends);
        // Only the silent watcher is given up on; the others are waited for as long as they take.
        item.setRegistrationTimeout(c.answer == StandInWatcher::Answer::Silent ? 300 : 60000);
        QSignalSpy said(&item, &AutoStatusItem::nowhereToShow);
        item.show();
        // Forces a tray check while the registration is still open; finding no tray at this point
        // must not count as having nowhere to show.
        host.set(false);
        EXPECT_EQ(said.size(), 0) << "before the answer";
        if (c.said)
            ASSERT_TRUE(waitUntil([&] { return !said.isEmpty(); }, 10000));
        else
            ASSERT_TRUE(waitUntil([&] { return item.active() == AutoStatusItem::Active::Notifier; }, 10000));
        EXPECT_EQ(said.size(), c.said);
        EXPECT_EQ(item.active(), c.said ? AutoStatusItem::Active::None : AutoStatusItem::Active::Notifier);
        ASSERT_TRUE(watcher->stop());
        waitUntil([&] { return false; }, 50);
    }
}

TEST(AutoStatusItemNoBus, WithoutASessionBusOnlyTheTrayIsUsed)
{
    corvane::test::ensureGuiApplication();
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/corvane-no-bus"), QStringLiteral("corvane-test-no-bus"));
    ASSERT_FALSE(none.isConnected());
    Made made;
    AutoStatusItem::Backends backends = fakeBackends(made);
    int asked = 0;
    // Replaces the check that queries the bus with one that would answer yes. The count of 0 below
    // then shows that, without a connection, the question is not even put.
    backends.watcherPresent = [&asked](QDBusConnection) {
        ++asked;
        return true;
    };
    AutoStatusItem item(none, backends);
    item.setTitle(QStringLiteral("15.8%"));
    item.show();
    EXPECT_EQ(item.active(), AutoStatusItem::Active::Tray);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(made.notifiers, 0);
    ASSERT_TRUE(made.tray);
    EXPECT_TRUE(made.tray->visible);
    expectMirrors(item, *made.tray, "no bus");
    QDBusConnection::disconnectFromBus(QStringLiteral("corvane-test-no-bus"));
}

} // namespace

#include "AutoStatusItemTest.moc"
