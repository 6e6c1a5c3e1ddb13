// The real programs: the tray application on a dbus-daemon of the test's own, fed by the
// prepared sampler and the fixture trees, and the command-line client and outside D-Bus tools
// (gdbus, busctl, python3-dbus) talking to it.

#include "GuiApplication.h"
#include "PrivateBus.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

using corvane::test::binPath;
using corvane::test::fixturePath;
using corvane::test::PrivateBus;
using corvane::test::waitUntil;

namespace {

// Each test starts a private bus and the real tray application on it, then drives that application
// through separate processes. runProgram runs such a process to its end and hands back a Finished,
// so a test judges exit status, output and error text as a script would. The fixture's m_env
// carries the bus address and folders to the application and to the clients alike; a test that
// needs another bus or home alters a copy or builds a fresh environment. Saved settings are
// checked by reading the application's file from disk.
struct Finished { // a program run to its end
    // Stays -1 when the program could not be started, ran out of time or crashed, so none of these
    // passes for the 0, 1 or 2 the tests look for.
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Blocks until the program ends. QProcess goes on collecting both pipes while it waits, so a long
// snapshot on stdout cannot fill a pipe and stall the program; the text is taken out afterwards in
// one piece.
Finished runProgram(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    Finished run;
    // Also false at once when the program cannot be started, so a tool that is not installed costs
    // no 30 seconds. The second wait below lets the killed process be reaped before the QProcess
    // is destroyed.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        run.err = "did not finish";
        return run;
    }
    // exitCode() means nothing after a crash, so only a normal exit hands its code on.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// The environment of a tray application that starts with its own settings and nothing of
// the machine's desktop.
QProcessEnvironment environment(const QTemporaryDir &home, const QString &busAddress)
{
    // The system's environment is the base so that PATH and library paths still work; what ties a
    // program to the desktop is then taken out or replaced.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // This address is how the application, the command-line client and gdbus meet on the test's
    // bus instead of the user's session bus.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    // With this the settings file is config/Corvane/Corvane.conf under the temporary home, the
    // same path settingsFile() builds.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    // A runtime directory is meant for its owner alone, and Qt can warn on stderr about one with
    // wider permissions. One test compares stderr with an exact line, so such a warning would fail
    // it.
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return env;
}

// Every test gets its own bus, home folder and application process, so a setting changed in one
// cannot show in another. The price is a full start of the application for each test.
class ScriptingClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The suite's one application object is a widget application.
        corvane::test::ensureGuiApplication();
        // A failed ASSERT leaves SetUp and skips the test's body, but TearDown still runs; it must
        // therefore cope with an application that never started.
        ASSERT_TRUE(m_bus.start()) << "dbus-daemon could not be started";
        m_watch = m_bus.connect(QStringLiteral("watch"));
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(QDir().mkpath(m_home.filePath(QStringLiteral("config/Corvane"))));
        // The file is written before the application starts, since it is the starting state the
        // tests count on: ListMax reads 10 at first. It has no refreshSec line, so the
        // refreshSec=3 that one test finds later was put there by the application.
        ASSERT_TRUE(corvane::test::writeFile(settingsFile(), "[General]\nNotFirstLaunch=true\nnetworkMax=0\nlistMax=10\n"));
        // One /sys with the battery, disks and network of one fixture and the sensors of the other.
        const QString sys = m_home.filePath(QStringLiteral("sys"));
        ASSERT_TRUE(corvane::test::copyFixtureTree(QStringLiteral("sys-hw"), sys));
        ASSERT_TRUE(corvane::test::copyFixtureTree(QStringLiteral("sys-hwmon"), sys));

        m_env = environment(m_home, m_bus.address());
        // The sampler named by --top-program below is a child of the application, so its settings
        // travel through the application's environment.
        m_env.insert(QStringLiteral("CORVANE_FEED_FILE"), fixturePath(QStringLiteral("top/two-samples.txt")));
        // 600000 ms is ten minutes, far longer than each single wait in these tests.
        m_env.insert(QStringLiteral("CORVANE_FEED_HOLD_MS"), QStringLiteral("600000"));
        m_app.setProcessEnvironment(m_env);
        m_app.start(binPath(QStringLiteral("corvane")),
                    {QStringLiteral("--top-program"), binPath(QStringLiteral("corvane-test-feeder")), QStringLiteral("--procfs"),
                     fixturePath(QStringLiteral("proc-hw")), QStringLiteral("--sysfs"), sys});
        // This says only that the process was launched. It may not yet own its bus name or hold a
        // snapshot, hence the polling that follows.
        ASSERT_TRUE(m_app.waitForStarted(10000));
        // Up once the name is owned and the first snapshot has its processes.
        const bool up = waitUntil(
            [&] {
                // An application that has died ends the wait at once instead of using up the 30
                // seconds. The assertion after the wait looks at the state again to tell this case
                // from success.
                if (m_app.state() != QProcess::Running)
                    return true;
                // Each look runs the command-line client anew. Until the application answers, the
                // client prints nothing on stdout, so the text is not found and the polling goes
                // on.
                return get(QStringLiteral("Processes")).contains("My Sync Tool");
            },
            30000);
        ASSERT_TRUE(up && m_app.state() == QProcess::Running) << m_app.readAllStandardError().toStdString();
    }

    void TearDown() override
    {
        // After the Quit test, or a SetUp that failed early, there is nothing left to stop.
        if (m_app.state() != QProcess::NotRunning) {
            // A polite request first, a kill after ten seconds. The last wait collects the killed
            // process, and returns at once when the first wait already saw the end.
            m_app.terminate();
            if (!m_app.waitForFinished(10000))
                m_app.kill();
            m_app.waitForFinished(5000);
        }
    }

    QString settingsFile() const { return m_home.filePath(QStringLiteral("config/Corvane/Corvane.conf")); }
    // A file that cannot be opened reads as empty text, so a check for a saved line fails plainly.
    QByteArray settingsText() const
    {
        QFile file(settingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // corvane --get NAME's output, or empty.
    QByteArray get(const QString &name) { return corvane({QStringLiteral("--get"), name}).out; }
    // The client is the same binary as the tray application; the arguments choose the mode and
    // m_env the bus to ask on.
    Finished corvane(const QStringList &args) { return runProgram(binPath(QStringLiteral("corvane")), args, m_env); }

    // Members are destroyed in reverse order: the process object first, then the home folder it
    // used, and the bus last.
    PrivateBus m_bus;
    // QDBusConnection has no default constructor. This unnamed one is not connected and is
    // replaced in SetUp once the bus has an address.
    QDBusConnection m_watch{QString()};
    QTemporaryDir m_home;
    QProcessEnvironment m_env;
    QProcess m_app;
};

// "10\n" becomes "[10\n]" and gives the number 10. Empty output becomes "[]", whose first element
// is Undefined, and so does text that is not JSON; a printed null stays Null and can be told from
// both.
QJsonValue json(const QByteArray &text)
{
    // Scalars are documents too once wrapped.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]");
    return doc.isArray() ? doc.array().first() : QJsonValue(QJsonValue::Undefined);
}

// One test walks through reading, writing and graph windows, because each start of the application
// is slow and the later steps build on the earlier ones.
TEST_F(ScriptingClientTest, TheClientReadsAndChangesTheRunningApplication)
{
    const QJsonValue processes = json(get(QStringLiteral("Processes")));
    ASSERT_TRUE(processes.isArray());
    EXPECT_EQ(processes[0][QStringLiteral("ProcessName")].toString(), QStringLiteral("My Sync Tool"));
    // The PID is text, not a number: toString() on a JSON number would give an empty string and
    // fail here.
    EXPECT_EQ(processes[0][QStringLiteral("PID")].toString(), QStringLiteral("412"));

    const QJsonValue dictionary = json(get(QStringLiteral("InformationDictionary")));
    ASSERT_TRUE(dictionary.isObject());
    EXPECT_EQ(dictionary[QStringLiteral("ProcessList")][0][QStringLiteral("User")].toString(), QStringLiteral("alice"));
    EXPECT_TRUE(dictionary[QStringLiteral("MemoryStats")].isObject());
    EXPECT_TRUE(dictionary[QStringLiteral("BatteryStats")][QStringLiteral("BatteryRemainPercent")].isDouble());

    // Fresh readings of the fixture's sensors, fans and battery.
    const QJsonValue temperatures = json(get(QStringLiteral("Temperatures")));
    ASSERT_TRUE(temperatures.isObject());
    EXPECT_FALSE(temperatures.toObject().isEmpty());
    const QJsonValue fans = json(get(QStringLiteral("FanMoves")));
    ASSERT_TRUE(fans.isArray());
    ASSERT_FALSE(fans.toArray().isEmpty());
    EXPECT_TRUE(fans[0].isDouble());
    // One value is read at the time of asking, the other comes from the snapshot. The fixture's
    // battery files do not change, so both must agree, and in the same JSON type.
    EXPECT_EQ(json(get(QStringLiteral("BatteryRemain"))), dictionary[QStringLiteral("BatteryStats")][QStringLiteral("BatteryRemainPercent")]);
    // A number, or null while there is none.
    const QJsonValue cpu = json(get(QStringLiteral("cputotalusage")));
    // The name was asked for in lower case. A client that told case apart would print no value,
    // json() would give Undefined, and that is neither a number nor null.
    EXPECT_TRUE(cpu.isDouble() || cpu.isNull()) << get(QStringLiteral("CPUTotalUsage")).toStdString();

    // The steps run in order against one application and lean on each other: ListMax reads 10, is
    // set to 15 and reads 15; the second --close-graph fails because the first one closed the
    // window. A value the application refuses gives status 1, and kT10 is another spelling of
    // title type 10.
    const struct {
        QStringList args;
        int status;
        const char *out;
        const char *err;
    } steps[] = {
        {{"--get", "ListMax"}, 0, "10\n", ""},
        {{"--set", "ListMax=15"}, 0, "", ""},
        {{"--get", "ListMax"}, 0, "15\n", ""},
        {{"--set", "RefreshSec=0"}, 1, "", "RefreshSec must lie between 1 and 60"},
        {{"--set", "ListMax=-1"}, 1, "", "ListMax must lie between 0 and 1000"},
        {{"--set", "TitleTypeToDisplay=12"}, 1, "", "TitleTypeToDisplay takes a title type"},
        {{"--get", "RefreshSec"}, 0, "3\n", ""},
        {{"--set", "TitleTypeToDisplay=kT10"}, 0, "", ""},
        {{"--get", "TitleTypeToDisplay"}, 0, "10\n", ""},
        {{"--show-graph", "CPUTotalUsage"}, 0, "", ""},
        {{"--close-graph", "CPUTotalUsage"}, 0, "", ""},
        {{"--close-graph", "CPUTotalUsage"}, 1, "", "no graph window of 'CPUTotalUsage' is open"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.args.join(u' ').toStdString());
        const Finished run = corvane(s.args);
        EXPECT_EQ(run.status, s.status) << run.err.toStdString();
        // Compared in full, so a write or a refusal that prints anything on stdout fails.
        EXPECT_EQ(run.out, QByteArray(s.out));
        // An empty expected text is contained in every output, so for the successful steps this
        // checks nothing about stderr.
        EXPECT_TRUE(run.err.contains(s.err)) << run.err.toStdString();
    }
    // Saved as a choice in the menu is; the refused writes left the file alone.
    const QByteArray saved = settingsText();
    // The newline belongs to the match; without it 15 would also be found in 150.
    EXPECT_TRUE(saved.contains("listMax=15\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("refreshSec=3\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("titleTypesToDisplay=10\n")) << saved.toStdString();
}

// A mistyped request exits with 2 before anything is asked: here there is not even a bus.
TEST_F(ScriptingClientTest, BadUsageExitsWithTwo)
{
    QProcessEnvironment env = m_env;
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/corvane-test-bus"));
    // An unknown name, a missing value, a value that is no number, a property that cannot be
    // written, an empty graph key, and two modes at once. ListMax=many fails here with 2, while
    // ListMax=-1 is well formed and is refused with 1 by the running application.
    const QStringList cases[] = {
        {"--get", "Volume"},
        {"--set", "ListMax"},
        {"--set", "ListMax=many"},
        {"--set", "Processes=1"},
        {"--show-graph="},
        {"--get", "ListMax", "--headless"},
    };
    for (const QStringList &args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const Finished run = runProgram(binPath(QStringLiteral("corvane")), args, env);
        // Status 1 would mean the client had got as far as looking for the bus.
        EXPECT_EQ(run.status, 2) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith("corvane: ")) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

TEST_F(ScriptingClientTest, WithoutARunningCorvaneTheClientSaysSo)
{
    PrivateBus empty;
    ASSERT_TRUE(empty.start());
    // A bus on which nobody owns the name and an address with no bus behind it look alike to the
    // user: same message, same status.
    const QString buses[] = {empty.address(), QStringLiteral("unix:path=/nonexistent/corvane-test-bus")};
    for (const QString &bus : buses) {
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        for (const QStringList &args : {QStringList{"--get", "ListMax"}, QStringList{"--show-graph", "CPUTotalUsage"}}) {
            SCOPED_TRACE((bus + u' ' + args.join(u' ')).toStdString());
            const Finished run = runProgram(binPath(QStringLiteral("corvane")), args, env);
            EXPECT_EQ(run.status, 1);
            EXPECT_TRUE(run.err.startsWith("corvane: no Corvane running")) << run.err.toStdString();
            EXPECT_TRUE(run.out.isEmpty());
        }
    }
    // No address and no $XDG_RUNTIME_DIR/bus: no bus is started for the asking (libdbus would
    // autolaunch one on the X display, keeping its address in the home folder).
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = m_env;
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("HOME"), home.path());
    // environment() removed DISPLAY; it is put back here because autolaunching depends on it, and
    // without it this case would prove nothing.
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":4242"));
    const Finished run = runProgram(binPath(QStringLiteral("corvane")), {QStringLiteral("--get"), QStringLiteral("ListMax")}, env);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.startsWith("corvane: no Corvane running")) << run.err.toStdString();
    // Hidden entries count too, as libdbus keeps its autolaunch files in a folder whose name
    // starts with a dot.
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

// A second tray application leaves at once: it reads no settings, starts no sampler and
// shows nothing; the first goes on answering.
TEST_F(ScriptingClientTest, ASecondTrayApplicationSaysSoAndLeaves)
{
    // A home of its own, so that any trace found in it was left by the second application and not
    // by the first.
    QTemporaryDir otherHome;
    ASSERT_TRUE(otherHome.isValid());
    QProcessEnvironment env = environment(otherHome, m_bus.address());
    const QString argsFile = otherHome.filePath(QStringLiteral("sampler-args"));
    env.insert(QStringLiteral("CORVANE_FEED_FILE"), fixturePath(QStringLiteral("top/two-samples.txt")));
    env.insert(QStringLiteral("CORVANE_FEED_ARGS_OUT"), argsFile);
    const Finished second = runProgram(binPath(QStringLiteral("corvane")),
                                  {QStringLiteral("--top-program"), binPath(QStringLiteral("corvane-test-feeder"))}, env);
    // Finding another one running is not an error, so a login script that starts the application
    // twice sees success.
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err, QByteArray("Corvane is already running\n"));
    EXPECT_FALSE(QFile::exists(argsFile)) << "a sampler was started";
    // environment() creates only the runtime folder, so a config folder could only come from the
    // program.
    EXPECT_FALSE(QDir(otherHome.filePath(QStringLiteral("config"))).exists()) << "settings were written";
    EXPECT_EQ(get(QStringLiteral("ListMax")), QByteArray("10\n"));

    // The modes that only print own no name: they run beside it.
    env.insert(QStringLiteral("CORVANE_FEED_HOLD_MS"), QStringLiteral("5000"));
    const Finished title = runProgram(binPath(QStringLiteral("corvane")),
                                      {QStringLiteral("--print-title"), QStringLiteral("--samples"), QStringLiteral("1"),
                                       QStringLiteral("--top-program"), binPath(QStringLiteral("corvane-test-feeder"))},
                                      env);
    EXPECT_EQ(title.status, 0) << title.err.toStdString();
    EXPECT_TRUE(title.out.endsWith("%\n")) << title.out.toStdString();
    EXPECT_FALSE(title.err.contains("already running"));
}

// Outside D-Bus tools read what the application sends: the snapshot's nested values and the
// numbers in the types the interface gives.
TEST_F(ScriptingClientTest, OutsideClientsReadTheInterface)
{
    const QString gdbus = QStandardPaths::findExecutable(QStringLiteral("gdbus"));
    const QString busctl = QStandardPaths::findExecutable(QStringLiteral("busctl"));
    if (gdbus.isEmpty() && busctl.isEmpty())
        GTEST_SKIP() << "neither gdbus nor busctl is installed";
    // The service and its interface share this name, which is why it is passed twice in the calls
    // below.
    const QString service = QStringLiteral("org.corvane.Corvane");
    const QString path = QStringLiteral("/org/corvane/Corvane");
    if (!gdbus.isEmpty()) {
        const Finished got = runProgram(gdbus, {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), service,
                                           QStringLiteral("--object-path"), path, QStringLiteral("--method"),
                                           QStringLiteral("org.freedesktop.DBus.Properties.Get"), service,
                                           QStringLiteral("InformationDictionary")},
                                   m_env);
        ASSERT_EQ(got.status, 0) << got.err.toStdString();
        // In GVariant text a variant is written in angle brackets, so this is a variant holding a
        // list whose first entry is a variant holding a dictionary.
        EXPECT_TRUE(got.out.contains("'ProcessList': <[<{")) << got.out.left(400).toStdString();
        EXPECT_TRUE(got.out.contains("'ProcessName': <'My Sync Tool'>")) << got.out.left(400).toStdString();
        // Set takes its value as a variant; "<0>" is the integer 0 wrapped in one, just below the
        // lowest refresh of 1.
        const Finished refused = runProgram(gdbus, {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), service,
                                               QStringLiteral("--object-path"), path, QStringLiteral("--method"),
                                               QStringLiteral("org.freedesktop.DBus.Properties.Set"), service,
                                               QStringLiteral("RefreshSec"), QStringLiteral("<0>")},
                                       m_env);
        EXPECT_NE(refused.status, 0);
        EXPECT_TRUE(refused.err.contains("org.freedesktop.DBus.Error.InvalidArgs")) << refused.err.toStdString();
    }
    if (!busctl.isEmpty()) {
        // busctl is given the address outright. With --json=short each property takes a single
        // line, which the split below relies on.
        const Finished got = runProgram(busctl, {QStringLiteral("--address=") + m_bus.address(), QStringLiteral("--json=short"),
                                            QStringLiteral("get-property"), service, path, service,
                                            QStringLiteral("InformationDictionary"), QStringLiteral("FanMoves")},
                                   m_env);
        ASSERT_EQ(got.status, 0) << got.err.toStdString();
        // One JSON document per property.
        const QList<QByteArray> lines = got.out.trimmed().split('\n');
        ASSERT_EQ(lines.size(), 2) << got.out.toStdString();
        const QJsonObject dictionary = QJsonDocument::fromJson(lines[0]).object();
        EXPECT_EQ(dictionary[QStringLiteral("type")].toString(), QStringLiteral("a{sv}"));
        const QJsonObject processList = dictionary[QStringLiteral("data")][QStringLiteral("ProcessList")].toObject();
        // Inside the dictionary a list is one of variants, each row a dictionary again.
        EXPECT_EQ(processList[QStringLiteral("type")].toString(), QStringLiteral("av"));
        const QJsonValue row = processList[QStringLiteral("data")][0];
        // busctl writes each value as an object with "type" and "data", so every step down into
        // the snapshot goes through "data" first.
        EXPECT_EQ(row[QStringLiteral("type")].toString(), QStringLiteral("a{sv}"));
        EXPECT_EQ(row[QStringLiteral("data")][QStringLiteral("ProcessName")][QStringLiteral("data")].toString(),
                  QStringLiteral("My Sync Tool"));
        // As a property of its own the list has the fixed type of the interface, numbers only, not
        // the list of variants found inside the dictionary.
        EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object()[QStringLiteral("type")].toString(), QStringLiteral("ad"));
    }
    // python3-dbus, where installed: a script's view of the same.
    const Finished probe = runProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import dbus")}, m_env);
    // A missing python3 gives -1 and a missing module a failed import; either way this part is
    // left out without failing the test.
    if (probe.status == 0) {
        const char *script = R"(
import dbus
bus = dbus.SessionBus()
props = dbus.Interface(bus.get_object('org.corvane.Corvane', '/org/corvane/Corvane'), 'org.freedesktop.DBus.Properties')
info = props.Get('org.corvane.Corvane', 'InformationDictionary')
print(info['ProcessList'][0]['ProcessName'])
print(type(props.Get('org.corvane.Corvane', 'ListMax')).__name__)
print(type(props.Get('org.corvane.Corvane', 'BatteryRemain')).__name__)
)";
        const Finished got = runProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script)}, m_env);
        ASSERT_EQ(got.status, 0) << got.err.toStdString();
        // dbus-python names its types after the D-Bus ones, so this tells a 32-bit integer and a
        // double from other number types.
        EXPECT_EQ(got.out, QByteArray("My Sync Tool\nInt32\nDouble\n"));
    }
}

// Quit over the bus ends the application with status 0, as the menu's Quit does, and the
// settings in force are saved on the way.
TEST_F(ScriptingClientTest, QuitEndsTheApplication)
{
    ASSERT_EQ(corvane({QStringLiteral("--set"), QStringLiteral("RefreshSec=4")}).status, 0);
    // The write above already saved refreshSec=4. Overwriting the file takes that line away, so
    // finding it again at the end shows that quitting wrote it.
    ASSERT_TRUE(corvane::test::writeFile(settingsFile(), "[General]\nNotFirstLaunch=true\nnetworkMax=0\n"));
    QDBusMessage quit = QDBusMessage::createMethodCall(QStringLiteral("org.corvane.Corvane"), QStringLiteral("/org/corvane/Corvane"),
                                                       QStringLiteral("org.corvane.Corvane"), QStringLiteral("Quit"));
    // Blocking is fine here, since the application that must answer is another process with its
    // own event loop.
    const QDBusMessage reply = m_watch.call(quit, QDBus::Block, 10000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // The file is read only after the process has ended, when nothing more can be written to it.
    ASSERT_TRUE(m_app.waitForFinished(20000));
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0);
    EXPECT_TRUE(settingsText().contains("refreshSec=4\n")) << settingsText().toStdString();
    // And the name is free for the next one.
    EXPECT_TRUE(waitUntil([&] { return !m_watch.interface()->isServiceRegistered(QStringLiteral("org.corvane.Corvane")); }, 5000));
}

} // namespace
