// The scripting interface as a script sees it: the service on a dbus-daemon of the test's
// own, in front of a controller that has started, and every look taken over the bus from a
// second connection.

#include "GuiTestSupport.h"
#include "NettopMonitor.h"
#include "PrivateBus.h"
#include "ScriptingClient.h"
#include "ScriptingHandler.h"
#include "ScriptingProperties.h"
#include "ScriptingService.h"
#include "TestSupport.h"
#include "TopMonitor.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDateTime>
#include <QFile>
#include <QPoint>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>
#include <memory>
#include <optional>

using corvane::test::ControllerHarness;
using corvane::test::PrivateBus;
using corvane::test::waitUntil;

namespace {

// Service, controller and script all live in this one process, but on two connections to a private
// bus, so each request really crosses the bus. A call goes from the script's connection to the
// service, through the handler to the controller, and the answer comes back the same way. All of
// it depends on the one event loop, so the helpers send asynchronously and keep that loop turning
// until the reply is there. Signals are gathered in SignalLog, and tests compare replies and
// signals with the controller's state and its saved settings.
const QString Service = QString::fromLatin1(ScriptingProperties::ServiceName);
const QString Path = QString::fromLatin1(ScriptingProperties::ObjectPath);
const QString Interface = QString::fromLatin1(ScriptingProperties::InterfaceName);
// The standard interface through which Get, Set and GetAll are called and PropertiesChanged is
// sent; the application's own interface name is then passed as an argument.
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");

// Signals a script received, by member.
class SignalLog : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> changes; // PropertiesChanged's changed properties
    // Grows together with changes, one entry for each signal, so the same index in both lists
    // belongs to the same signal.
    QStringList changedInterfaces;
    int snapshots = 0;

public Q_SLOTS:
    // The third argument, the names sent without a value, is not recorded.
    void propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
    {
        changedInterfaces << interface;
        changes << changed;
    }
    void snapshotPublished() { ++snapshots; }
};

// The controller and the service run inside the test, so a test can set up a snapshot directly and
// look at both ends of a call.
class ScriptingServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bus.start()) << "dbus-daemon could not be started";
        // Two connections, because Qt can deliver a call to a name owned by the calling connection
        // without sending it through the bus.
        m_appBus = m_bus.connect(QStringLiteral("app"));
        m_script = m_bus.connect(QStringLiteral("script"));
        ASSERT_TRUE(m_appBus.isConnected() && m_script.isConnected());
        // A refresh long enough that no snapshot of the hardware alone comes while a test runs.
        m_harness = std::make_unique<ControllerHarness>("[General]\nNotFirstLaunch=true\nnetworkMax=0\nrefreshSec=60\n"
                                                        "listMax=10\ntitleTypesToDisplay=1, 2\n");
        // The controller is started before the service exists, so no script can reach one that has
        // not loaded its settings.
        controller().awakeFromNib();
        m_service = std::make_unique<ScriptingService>(m_appBus);
        // The calls below are addressed by this name; without owning it every later test step
        // would fail for the wrong reason.
        ASSERT_EQ(m_service->claim(), ScriptingService::Claim::Owned);
        m_handler = std::make_unique<ScriptingHandler>(controller());
        m_service->setHandler(m_handler.get());
        // The subscription names the bus service, path and interface, so signals of other senders
        // do not reach the log.
        m_script.connect(Service, Path, Properties, QStringLiteral("PropertiesChanged"), &m_log,
                         SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        m_script.connect(Service, Path, Interface, QStringLiteral("SnapshotPublished"), &m_log, SLOT(snapshotPublished()));
    }

    Controller &controller() { return m_harness->controller(); }
    TopMonitor &monitor() { return *controller().monitor(); }

    // A call from the script's connection, the event loop running meanwhile (the service
    // answers on it); an invalid message when no answer came.
    QDBusMessage call(const QString &interface, const QString &method, const QVariantList &arguments = {})
    {
        // Built by hand instead of through QDBusInterface, so that calls with wrong arguments or
        // unknown methods are sent as they are and the service has to answer them.
        QDBusMessage message = QDBusMessage::createMethodCall(Service, Path, interface, method);
        message.setArguments(arguments);
        // A blocking call would stop the very loop the service answers on and end in a timeout.
        QDBusPendingCall pending = m_script.asyncCall(message, 10000);
        waitUntil([&] { return pending.isFinished(); }, 10000);
        // The empty message is of invalid type, neither a reply nor an error, so a caller that
        // checks for either one fails.
        return pending.isFinished() ? pending.reply() : QDBusMessage();
    }
    QDBusMessage get(const char *name) { return call(Properties, QStringLiteral("Get"), {Interface, QString::fromLatin1(name)}); }
    // Get returns its value inside a variant, which is taken off here. After an error reply the
    // failure is recorded and an invalid QVariant returned, so the caller's own checks still run.
    QVariant getValue(const char *name)
    {
        const QDBusMessage reply = get(name);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << name << ": " << reply.errorMessage().toStdString();
        return qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant();
    }
    QDBusMessage set(const char *name, const QVariant &value)
    {
        // Set expects a variant as its third argument. The wrapping sends the value with its own
        // type inside, so the service can tell the text "5" from the number 5.
        return call(Properties, QStringLiteral("Set"), {Interface, QString::fromLatin1(name), QVariant::fromValue(QDBusVariant(value))});
    }
    // Lets signals already sent arrive.
    void settle() { waitUntil([] { return false; }, 200); }

    // Destroyed from the bottom up: the log first, then the handler before the harness that owns
    // its controller, and the bus after both connections.
    PrivateBus m_bus;
    QDBusConnection m_appBus{QString()};
    QDBusConnection m_script{QString()};
    std::unique_ptr<ControllerHarness> m_harness;
    std::unique_ptr<ScriptingService> m_service;
    std::unique_ptr<ScriptingHandler> m_handler;
    SignalLog m_log;
};

// A value that came as a complex D-Bus type, as its signature and its plain value.
QString signatureOf(const QVariant &value)
{
    // Qt turns simple values into its own types but leaves dictionaries and nested lists as a
    // QDBusArgument. A double therefore gets its "d" from the meta type, while a dictionary
    // reports "a{sv}" from the message itself.
    return value.metaType() == QMetaType::fromType<QDBusArgument>() ? qvariant_cast<QDBusArgument>(value).currentSignature()
                                                                     : QString::fromLatin1(QDBusMetaType::typeToSignature(value.metaType()));
}

QVariantMap mapOf(const QVariant &value)
{
    // Works for a value still in its D-Bus form and for one that is already a map.
    return qdbus_cast<QVariantMap>(value);
}

TEST_F(ScriptingServiceTest, ReadingsBeforeTheFirstSnapshotAreNaNOrEmpty)
{
    // The readings below mean "none yet" only as long as no snapshot has been set.
    ASSERT_FALSE(monitor().hasTopDict());
    for (const char *number : {"CPUTotalUsage", "NetworkIn", "NetworkOut", "BatteryRemain"}) {
        const QVariant value = getValue(number);
        EXPECT_EQ(value.typeId(), QMetaType::Double) << number;
        // NaN is not equal to itself, so a comparison with EXPECT_EQ could not show this.
        EXPECT_TRUE(std::isnan(value.toDouble())) << number;
    }
    // Empty values still carry their full type, so a script can read them the same way before and
    // after the first snapshot.
    const struct {
        const char *name;
        const char *signature;
    } empty[] = {{"InformationDictionary", "a{sv}"}, {"Processes", "aa{sv}"}, {"Temperatures", "a{sv}"}, {"FanMoves", "ad"}};
    for (const auto &c : empty) {
        const QVariant value = getValue(c.name);
        EXPECT_EQ(signatureOf(value), QString::fromLatin1(c.signature)) << c.name;
        const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
        // On a const QDBusArgument this opens the array for reading; on one that is not const it
        // would start writing. A dictionary is an array of entries on the wire, so the same steps
        // serve a{sv}, aa{sv} and ad.
        argument.beginArray();
        EXPECT_TRUE(argument.atEnd()) << c.name;
        argument.endArray();
    }
}

// The snapshot holds what Qt cannot put on the bus as it is (float, values missing, a type
// D-Bus does not know); it comes out whole, each value in a type a script can read.
TEST_F(ScriptingServiceTest, TheSnapshotGoesOutInPlainDBusTypes)
{
    // A row with one float and one value that is missing, to see what becomes of each inside a
    // list of dictionaries.
    const QVariantMap row{{QStringLiteral("PID"), QStringLiteral("412")},
                          {QStringLiteral("ProcessName"), QStringLiteral("My Sync Tool")},
                          {QStringLiteral("CPUUsage"), 0.5f},
                          {QStringLiteral("RealMemorySize"), QVariant()}};
    // Every odd kind at some depth: a float two levels down, two widths of integer, a missing
    // value in a map and another in a list, an empty row, a date and a point.
    const QVariantMap snapshot{
        {QStringLiteral("CPUUsageCoreAverage"), 0.25},
        {QStringLiteral("NetStatistics"), QVariantMap{{QStringLiteral("InBytes"), qulonglong(1024)},
                                                      {QStringLiteral("OutBytes"), qint64(2048)}}},
        {QStringLiteral("ProcessList"), QVariantList{row, QVariantMap{}}},
        {QStringLiteral("CPUUsage"), QVariantList{QVariantMap{{QStringLiteral("user"), 0.125f}}, QVariant()}},
        {QStringLiteral("Stamp"), QDateTime(QDate(2026, 12, 18), QTime(10, 0), Qt::UTC)},
        {QStringLiteral("Where"), QPoint(1, 2)},
        {QStringLiteral("Nothing"), QVariant()},
    };
    // The snapshot is put in place directly, with no sampler involved, so the expected numbers are
    // exactly those written above.
    monitor().setTopDict(snapshot);

    const QVariant dictionary = getValue("InformationDictionary");
    ASSERT_EQ(signatureOf(dictionary), QStringLiteral("a{sv}"));
    const QVariantMap got = mapOf(dictionary);
    EXPECT_EQ(got.value(QStringLiteral("CPUUsageCoreAverage")), QVariant(0.25));
    // A date goes out as ISO text with milliseconds and the Z of UTC.
    EXPECT_EQ(got.value(QStringLiteral("Stamp")).toString(), QStringLiteral("2026-12-18T10:00:00.000Z"));
    // One value that cannot be sent must not cost the script the rest of the snapshot.
    EXPECT_FALSE(got.contains(QStringLiteral("Where"))) << "a value with no plain form is left out";
    EXPECT_FALSE(got.contains(QStringLiteral("Nothing")));
    // Nested: the list of cores, a float in its first entry, the missing entry as NaN.
    const QVariant cores = got.value(QStringLiteral("CPUUsage"));
    // Inside the dictionary a list may hold mixed kinds, so it travels as a list of variants.
    ASSERT_EQ(signatureOf(cores), QStringLiteral("av"));
    // plainValue takes the variants off at every depth, which leaves ordinary lists and maps to
    // look into.
    const QVariantList coreList = ScriptingClient::plainValue(cores).toList();
    ASSERT_EQ(coreList.size(), 2);
    const QVariant user = coreList[0].toMap().value(QStringLiteral("user"));
    EXPECT_EQ(user.typeId(), QMetaType::Double);
    // 0.125 is a power of two and exact as a float and as a double, so widening it changes
    // nothing.
    EXPECT_DOUBLE_EQ(user.toDouble(), 0.125);
    EXPECT_EQ(coreList[1].typeId(), QMetaType::Double);
    // In a map a missing value is simply dropped, but here its place is kept: leaving it out would
    // move every later core up by one.
    EXPECT_TRUE(std::isnan(coreList[1].toDouble()));

    // Taken from CPUUsageCoreAverage in the snapshot, as the network figures below are taken from
    // NetStatistics. InBytes was an unsigned and OutBytes a signed 64-bit number; both arrive as
    // doubles.
    EXPECT_DOUBLE_EQ(getValue("CPUTotalUsage").toDouble(), 0.25);
    EXPECT_DOUBLE_EQ(getValue("NetworkIn").toDouble(), 1024.0);
    EXPECT_DOUBLE_EQ(getValue("NetworkOut").toDouble(), 2048.0);

    const QVariant processes = getValue("Processes");
    // The same rows are a list of variants inside InformationDictionary; as a property of their
    // own they have the stricter type.
    ASSERT_EQ(signatureOf(processes), QStringLiteral("aa{sv}"));
    const QList<QVariantMap> rows = qdbus_cast<QList<QVariantMap>>(processes);
    // The row without any values is kept, so rows keep their number and order.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value(QStringLiteral("ProcessName")).toString(), QStringLiteral("My Sync Tool"));
    EXPECT_EQ(rows[0].value(QStringLiteral("CPUUsage")).typeId(), QMetaType::Double);
    EXPECT_FALSE(rows[0].contains(QStringLiteral("RealMemorySize")));

    // GetAll names every property of the interface, in the types the interface gives.
    const QDBusMessage all = call(Properties, QStringLiteral("GetAll"), {Interface});
    ASSERT_EQ(all.type(), QDBusMessage::ReplyMessage) << all.errorMessage().toStdString();
    const QVariantMap values = mapOf(all.arguments().value(0));
    // Driven by the table of properties, so one added there is checked here without further work.
    for (const ScriptingProperties::Description &d : ScriptingProperties::all()) {
        ASSERT_TRUE(values.contains(QString::fromLatin1(d.name))) << d.name;
        EXPECT_EQ(signatureOf(values.value(QString::fromLatin1(d.name))), QString::fromLatin1(d.signature)) << d.name;
    }
}

// Each code of the table, as a script writes it: the title shows that type alone, in icon
// mode for 8 only, and the choice is saved at once.
TEST_F(ScriptingServiceTest, TitleTypeCodesChooseTheTitleAsAPlainMenuChoice)
{
    // Codes are four characters long: types 1 to 9 are written kTy1 to kTy9, and 10 and 11 drop
    // the y to make room for the second digit.
    for (int type = 1; type <= 11; ++type) {
        const QString code = type < 10 ? QStringLiteral("kTy%1").arg(type) : QStringLiteral("kT%1").arg(type);
        // Each type is written twice, once as the plain number and once as its code packed into a
        // 32-bit integer; both must have the same effect.
        for (const qint32 value : {static_cast<qint32>(type), *ScriptingProperties::fourCharacterCode(code)}) {
            SCOPED_TRACE(QStringLiteral("%1 as %2").arg(code).arg(value).toStdString());
            // Start from two types and icon mode's opposite, so every write changes something.
            controller().setTitleTypesToDisplay({type == 1 ? 2 : 1, 3});
            // Type 8 starts with icon mode off and the others with it on, so the write itself must
            // switch the mode each time.
            controller().changeStatusItemToIcon(type != 8);
            const QDBusMessage reply = set("TitleTypeToDisplay", value);
            ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
            // Both types set before the write are gone; a scripted choice replaces the list and
            // does not add to it.
            EXPECT_EQ(controller().titleTypesToDisplay(), QList<int>{type});
            // Reads back as the plain number even when the code was written.
            EXPECT_EQ(getValue("TitleTypeToDisplay").toInt(), type);
            // Icon mode is the bundled picture with no text; any other type shows text.
            EXPECT_EQ(m_harness->item().title().isEmpty(), type == 8);
            // The newline keeps titleTypesToDisplay=1 from also matching 10 and 11.
            EXPECT_TRUE(m_harness->settingsText().contains("titleTypesToDisplay=" + QByteArray::number(type) + '\n'))
                << m_harness->settingsText().toStdString();
        }
    }
    // Reading gives the first of several.
    controller().setTitleTypesToDisplay({9, 1});
    // First in the order of the list, not the smallest: {9, 1} gives 9.
    EXPECT_EQ(getValue("TitleTypeToDisplay").toInt(), 9);
}

TEST_F(ScriptingServiceTest, RefusedWritesChangeNothing)
{
    // Kept whole, so that the comparison at the end notices any change to the file and not only
    // one in the three settings tried here.
    const QByteArray savedBefore = m_harness->settingsText();
    // The numbers lie just outside the limits: 0 and 61 around 1 to 60, -1 and 1001 around 0 to
    // 1000, 0 and 12 around title types 1 to 11. The code kT12 has the right form but stands for
    // type 12, so it is refused as well. A known property that cannot be written and an unknown
    // name each get an error of their own.
    const struct {
        const char *name;
        QVariant value;
        const char *error;
    } cases[] = {
        {"RefreshSec", 0, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"RefreshSec", 61, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"RefreshSec", -5, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"ListMax", -1, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"ListMax", 1001, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"TitleTypeToDisplay", 0, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"TitleTypeToDisplay", 12, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"TitleTypeToDisplay", *ScriptingProperties::fourCharacterCode(u"kT12"), "org.freedesktop.DBus.Error.InvalidArgs"},
        // Not integers at all: Qt would have taken "5" as 5 and 2.7 as 3.
        {"RefreshSec", QStringLiteral("5"), "org.freedesktop.DBus.Error.InvalidArgs"},
        {"ListMax", 2.7, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"ListMax", true, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"CPUTotalUsage", 1, "org.freedesktop.DBus.Error.PropertyReadOnly"},
        {"Volume", 1, "org.freedesktop.DBus.Error.UnknownProperty"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 = %2").arg(QString::fromLatin1(c.name), c.value.toString()).toStdString());
        const QDBusMessage reply = set(c.name, c.value);
        // Asserted as an error message, so a call that got no answer at all does not count as a
        // refusal.
        ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName(), QString::fromLatin1(c.error));
        EXPECT_FALSE(reply.errorMessage().isEmpty());
    }
    // These are the values from the settings text in SetUp.
    EXPECT_EQ(monitor().refreshSec(), 60);
    EXPECT_EQ(monitor().listMax(), 10);
    EXPECT_EQ(controller().titleTypesToDisplay(), (QList<int>{1, 2}));
    EXPECT_EQ(m_harness->settingsText(), savedBefore);
    // Signals arrive later than replies; looking at once could find the log empty only because a
    // signal was still on its way.
    settle();
    EXPECT_TRUE(m_log.changes.isEmpty());
}

// A scripted refresh reaches the engine only; the network monitor keeps its interval until
// the next start, which loads both from the saved value.
TEST_F(ScriptingServiceTest, ScriptedSettingsGoToTheEngineAndAreSaved)
{
    NettopMonitor &net = *controller().netMonitor();
    // Noted before the write, so the later comparison holds whatever interval the network monitor
    // started with.
    const qlonglong netRefresh = net.refreshSec();
    ASSERT_EQ(set("RefreshSec", 5).type(), QDBusMessage::ReplyMessage);
    // 0 is the lowest value allowed for ListMax and must be accepted; for RefreshSec the lowest is
    // 1.
    ASSERT_EQ(set("ListMax", 0).type(), QDBusMessage::ReplyMessage);
    // Any D-Bus integer type will do.
    ASSERT_EQ(set("ListMax", QVariant::fromValue<uchar>(15)).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(monitor().refreshSec(), 5);
    EXPECT_EQ(monitor().listMax(), 15);
    // The engine is at 5 by now, yet the other monitor has not followed.
    EXPECT_EQ(net.refreshSec(), netRefresh);
    EXPECT_EQ(getValue("RefreshSec").toInt(), 5);
    EXPECT_EQ(getValue("ListMax").toInt(), 15);
    const QByteArray saved = m_harness->settingsText();
    EXPECT_TRUE(saved.contains("refreshSec=5\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("listMax=15\n")) << saved.toStdString();

    // The next start: a controller on the saved file gives both monitors 5.
    ControllerHarness next(saved);
    // Runs beside the first controller without a clash, as this one has no service and claims no
    // name.
    next.controller().awakeFromNib();
    EXPECT_EQ(next.controller().monitor()->refreshSec(), 5);
    EXPECT_EQ(next.controller().netMonitor()->refreshSec(), 5);
}

TEST_F(ScriptingServiceTest, SettingsChangedByScriptOrMenuAreAnnounced)
{
    // From here to the end the order matters: the announcements are compared as a list, in the
    // order the changes were made.
    ASSERT_EQ(set("RefreshSec", 4).type(), QDBusMessage::ReplyMessage);
    ASSERT_EQ(set("TitleTypeToDisplay", 3).type(), QDBusMessage::ReplyMessage);
    // The same value again changes nothing, so nothing is said.
    ASSERT_EQ(set("TitleTypeToDisplay", 3).type(), QDBusMessage::ReplyMessage);
    // An entry like those in the menu, with the action's name and the chosen value, here 20.
    // Passing it to performAction changes the setting without the scripting interface having any
    // part in it.
    std::unique_ptr<QAction> listEntry(MenuUtility::newItem(QStringLiteral("20"), QStringLiteral("changeProcessListMax"), 20));
    controller().performAction(listEntry.get());
    std::unique_ptr<QAction> titleEntry(MenuUtility::newItem(QStringLiteral("CPU"), QStringLiteral("changeTitleToDisplayType"), 8));
    controller().performAction(titleEntry.get());
    // Settings of no interest to the interface say nothing.
    monitor().setCheckMemory(!monitor().checkMemory());

    // Waits for the four that must come, then a little longer, so that a fifth one would be seen
    // too.
    ASSERT_TRUE(waitUntil([&] { return m_log.changes.size() >= 4; }, 5000)) << m_log.changes.size();
    settle();
    // Six calls lead to four announcements: the repeated title type 3 and the memory setting leave
    // no entry. Each one names only the property that changed.
    const QList<QVariantMap> expected = {
        {{QStringLiteral("RefreshSec"), 4}},
        {{QStringLiteral("TitleTypeToDisplay"), 3}},
        {{QStringLiteral("ListMax"), 20}},
        {{QStringLiteral("TitleTypeToDisplay"), 8}},
    };
    EXPECT_EQ(m_log.changes, expected);
    EXPECT_EQ(m_log.changedInterfaces, QStringList(4, Interface));
}

TEST_F(ScriptingServiceTest, OneSignalPerSnapshot)
{
    // Counts the changes inside the process, to be held against the signals that arrive over the
    // bus.
    int published = 0;
    QObject::connect(&monitor(), &TopMonitor::topDictChanged, &m_log, [&published] { ++published; });
    // The values 0, 0.1 and 0.2 all differ, so each call really changes the snapshot.
    for (int i = 0; i < 3; ++i)
        monitor().setTopDict({{QStringLiteral("CPUUsageCoreAverage"), 0.1 * i}});
    ASSERT_TRUE(waitUntil([&] { return m_log.snapshots >= 3; }, 5000));
    settle();
    // Compared only after settling, so a signal sent twice for one snapshot would show as a higher
    // number.
    EXPECT_EQ(m_log.snapshots, published);
    EXPECT_EQ(published, 3);
}

TEST_F(ScriptingServiceTest, GraphWindowMethods)
{
    // The same key serves for every step, so the list of open windows is either exactly this one
    // entry or empty.
    const QString key = QStringLiteral("CPUUsage__CPU1");
    QDBusMessage reply = call(Interface, QStringLiteral("ShowGraphWindow"), {key});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(controller().graphWindowKeys(), QStringList{key});
    EXPECT_NE(controller().graphWindowControllerForKey(key), nullptr);
    // A second request opens no second window.
    EXPECT_EQ(call(Interface, QStringLiteral("ShowGraphWindow"), {key}).type(), QDBusMessage::ReplyMessage);
    // Still one entry: asking again for an open window succeeds and adds nothing.
    EXPECT_EQ(controller().graphWindowKeys(), QStringList{key});

    reply = call(Interface, QStringLiteral("CloseGraphWindow"), {key});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(controller().graphWindowKeys().isEmpty());
    EXPECT_EQ(controller().graphWindowControllerForKey(key), nullptr);

    // The window was closed just above, so closing it again is an error. The others have an empty
    // key, no key, a number for a key, one argument too many, and a method that does not exist.
    const struct {
        const char *method;
        QVariantList arguments;
        const char *error;
    } refused[] = {
        {"CloseGraphWindow", {key}, "org.freedesktop.DBus.Error.InvalidArgs"}, // none is open
        {"ShowGraphWindow", {QString()}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"ShowGraphWindow", {}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"ShowGraphWindow", {7}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"Quit", {1}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"Explode", {}, "org.freedesktop.DBus.Error.UnknownMethod"},
    };
    for (const auto &c : refused) {
        reply = call(Interface, QString::fromLatin1(c.method), c.arguments);
        // The case after the refused Quit still gets an answer, which shows that a call with wrong
        // arguments does not end the application.
        EXPECT_EQ(reply.errorName(), QString::fromLatin1(c.error)) << c.method;
    }
    // None of the refused requests opened a window on its way to the error.
    EXPECT_TRUE(controller().graphWindowKeys().isEmpty());
}

// Quit answers first, then ends the application the way the menu's Quit does: the settings
// in force are saved.
TEST_F(ScriptingServiceTest, QuitAnswersThenQuitsAsTheMenuDoes)
{
    // Changed without a save: only the quit writes it.
    controller().setItemWidth(123.0f);
    // Makes sure the width is not yet in the file; otherwise finding it at the end would say
    // nothing about quitting.
    ASSERT_FALSE(m_harness->settingsText().contains("itemWidth=123\n"));
    // A QDBusPendingCall cannot be created empty, and the call is made only later, inside the
    // function below.
    std::optional<QDBusPendingCall> pending;
    const corvane::test::QuitWay byScript{"a script calls Quit", [&](Controller &) {
        // Sent without waiting, because the service can answer only once control is back in the
        // event loop.
        pending = m_script.asyncCall(QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Quit")), 10000);
    }};
    // Asserted first, since everything after it looks at the state left by a loop that has ended.
    ASSERT_TRUE(corvane::test::quitAndRun(controller(), byScript)) << "Quit did not end the event loop";
    ASSERT_TRUE(pending);
    // The loop may end before the script's side has read the reply, so it is turned once more
    // until the reply is in.
    waitUntil([&] { return pending->isFinished(); }, 5000);
    ASSERT_TRUE(pending->isFinished());
    EXPECT_EQ(pending->reply().type(), QDBusMessage::ReplyMessage) << pending->reply().errorMessage().toStdString();
    // The width is a float, yet a whole one is saved without decimals: 123, not 123.0.
    EXPECT_TRUE(m_harness->settingsText().contains("itemWidth=123\n")) << m_harness->settingsText().toStdString();
}

// The members of one interface in an introspection document, one line each ("property i
// ListMax readwrite", "method ShowGraphWindow s", "signal SnapshotPublished").
QStringList membersOf(const QString &xml, const QString &interface)
{
    // Reducing a document to these lines leaves out layout, comments and annotations, so two
    // documents compare equal when they offer the same members in the same order.
    QStringList members;
    QXmlStreamReader reader(xml);
    bool inside = false;
    // The line of the latest method or signal, to which its arguments are added as they are met.
    QString current;
    while (!reader.atEnd()) {
        reader.readNext();
        const QString element = reader.name().toString();
        if (reader.isStartElement() && element == u"interface") {
            // A document describes several interfaces; only the members between the start and end
            // of the wanted one are taken.
            inside = reader.attributes().value(QLatin1String("name")) == interface;
        } else if (reader.isEndElement() && element == u"interface") {
            inside = false;
        } else if (inside && reader.isStartElement()) {
            const QXmlStreamAttributes a = reader.attributes();
            // For a method, its start tag gives "method ShowGraphWindow" and the argument inside
            // makes it "method ShowGraphWindow s". An argument is added only while that line is
            // the last one, and its direction is not recorded. Other elements are passed over.
            if (element == u"property")
                members << QStringLiteral("property %1 %2 %3")
                               .arg(a.value(QLatin1String("type")).toString(), a.value(QLatin1String("name")).toString(),
                                    a.value(QLatin1String("access")).toString());
            else if (element == u"method" || element == u"signal")
                members << (current = element + u' ' + a.value(QLatin1String("name")).toString());
            else if (element == u"arg" && !members.isEmpty() && members.last() == current)
                members.last() = (current += u' ' + a.value(QLatin1String("type")).toString());
        }
    }
    // The reader also stops at the first error, so a broken document would otherwise pass as a
    // short list of members.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return members;
}

// What Introspect says is the shipped description, so tools and bindings read the same, and
// it names every property the service answers for with its type.
TEST_F(ScriptingServiceTest, IntrospectionIsTheShippedInterface)
{
    // A standard call that takes no arguments and returns the description of the object as XML
    // text.
    const QDBusMessage reply = call(QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const QString introspected = reply.arguments().value(0).toString();
    QFile file(corvane::test::fixturePath(QStringLiteral("../../resources/dbus/org.corvane.Corvane.xml")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList shipped = membersOf(QString::fromUtf8(file.readAll()), Interface);

    // A member missing on either side, a different type or another order fails here.
    EXPECT_EQ(membersOf(introspected, Interface), shipped);
    QStringList properties;
    for (const ScriptingProperties::Description &d : ScriptingProperties::all())
        properties << QStringLiteral("property %1 %2 %3").arg(QString::fromLatin1(d.signature), QString::fromLatin1(d.name),
                                                              d.writable ? QStringLiteral("readwrite") : QStringLiteral("read"));
    // The table's order counts as well, so a new property needs the same place in the table and in
    // the shipped file.
    EXPECT_EQ(shipped.filter(QRegularExpression(QStringLiteral("^property "))), properties);
    // filter() keeps the order of the document, so the signal comes first because it stands first
    // there.
    EXPECT_EQ(shipped.filter(QRegularExpression(QStringLiteral("^(method|signal) "))),
              (QStringList{QStringLiteral("signal SnapshotPublished"), QStringLiteral("method ShowGraphWindow s"),
                           QStringLiteral("method CloseGraphWindow s"), QStringLiteral("method ShowManual"),
                           QStringLiteral("method Quit")}));
    // The bus's own interfaces come with it.
    EXPECT_TRUE(introspected.contains(QStringLiteral("<interface name=\"org.freedesktop.DBus.Properties\">")));
}

TEST_F(ScriptingServiceTest, ASecondClaimFindsTheNameTaken)
{
    // A connection of its own, because a bus name belongs to a connection: only another one can
    // find it taken.
    QDBusConnection other = m_bus.connect(QStringLiteral("second"));
    ScriptingService second(other);
    EXPECT_EQ(second.claim(), ScriptingService::Claim::AlreadyRunning);
    // The first keeps answering.
    EXPECT_EQ(getValue("ListMax").toInt(), 10);

    // Connecting to an address with no bus behind it gives an unconnected object, the case claim()
    // must tell from a name that is taken.
    QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/corvane-test-bus"),
                                                        QStringLiteral("no-bus"));
    ScriptingService nowhere(none);
    EXPECT_EQ(nowhere.claim(), ScriptingService::Claim::NoBus);
    // Qt keeps a named connection in its own list until it is told to let go, so the name would
    // otherwise outlast the test.
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

} // namespace

#include "ScriptingServiceTest.moc"
