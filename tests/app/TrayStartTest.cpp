// How the tray application starts where it cannot show itself, run as the real program: it
// says what is missing and ends with status 1 instead of letting Qt abort, and its
// diagnostics go to standard error.

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using corvane::test::binPath;
using corvane::test::fixturePath;
using corvane::test::waitUntil;

namespace {

// A display number no X server listens on.
QString silentDisplay()
{
    // Goes by the socket file in /tmp/.X11-unix: a number whose file exists counts as taken, even
    // if its server is long gone. If all hundred numbers are taken, the first is returned all the
    // same.
    for (int n = 4242; n < 4342; ++n) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            return QStringLiteral(":%1").arg(n);
    }
    return QStringLiteral(":4242");
}

// The common base of the tests here. The variables that choose a display or platform are dropped,
// so a case has just those it sets itself, and settings, caches and data go into home, away from
// those of the user running the suite.
QProcessEnvironment environment(const QTemporaryDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    return env;
}

TEST(TrayStart, WithoutX11SaysWhatIsMissingAndEndsWithStatusOne)
{
    const QString silent = silentDisplay();
    // Each case lists what it adds to environment() and a piece of text the error output must
    // contain. The two Wayland cases differ in whether DISPLAY is set, yet must give the same
    // advice.
    const struct {
        const char *name;
        QStringList set; // NAME=value
        QByteArray says;
    } cases[] = {
        {"Wayland without XWayland", {"WAYLAND_DISPLAY=wayland-corvane-test"}, "X11 or XWayland"},
        {"Wayland with an XWayland that does not answer", {"WAYLAND_DISPLAY=wayland-corvane-test", "DISPLAY=" + silent},
         "X11 or XWayland"},
        {"an X display that does not answer", {"DISPLAY=" + silent}, "cannot connect to the X display"},
        {"xcb asked for, no display", {"QT_QPA_PLATFORM=xcb"}, "needs an X display"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment env = environment(home);
        // Cut at the first '=' only: "DISPLAY=:4242" gives DISPLAY and ":4242", and a value with a
        // further '=' would stay whole.
        for (const QString &entry : c.set)
            env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(binPath(QStringLiteral("corvane")), {});
        ASSERT_TRUE(process.waitForFinished(30000));
        // An abort inside Qt ends the process by a signal and would be a CrashExit; the exit code
        // means something only after a normal exit.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        // Reading empties the buffer, so the text is kept for the several checks and their
        // messages.
        const QByteArray error = process.readAllStandardError();
        EXPECT_TRUE(error.contains(c.says)) << error.toStdString();
        // Under Wayland the message must also point to --bar, the mode that needs no tray.
        if (!env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()) {
            EXPECT_TRUE(error.contains("--bar")) << error.toStdString();
        }
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        // Nothing was started, so nothing was saved.
        EXPECT_FALSE(QDir(home.filePath(QStringLiteral("config"))).exists());
    }
}

TEST(TrayStart, SensorDiagnosticsGoToStandardError)
{
    corvane::test::ensureApplication();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("config/Corvane"))));
    // Not a first start: the manual would be opened.
    ASSERT_TRUE(corvane::test::writeFile(home.filePath(QStringLiteral("config/Corvane/Corvane.conf")),
                                         "[General]\nNotFirstLaunch=true\nnetworkMax=0\n"));
    QProcessEnvironment env = environment(home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No watcher to find: the tray back end alone.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/corvane-test-bus"));
    env.insert(QStringLiteral("CORVANE_FEED_FILE"), fixturePath(QStringLiteral("top/two-samples.txt")));
    env.insert(QStringLiteral("CORVANE_FEED_HOLD_MS"), QStringLiteral("60000"));
    QProcess process;
    process.setProcessEnvironment(env);
    // A machine without sensors: the sensor client says so.
    process.start(binPath(QStringLiteral("corvane")),
                  {QStringLiteral("--sysfs"), fixturePath(QStringLiteral("sys-nohwmon")), QStringLiteral("--top-program"),
                   binPath(QStringLiteral("corvane-test-feeder"))});
    ASSERT_TRUE(process.waitForStarted(10000));
    QByteArray error;
    const bool said = waitUntil(
        [&] {
            // Each call returns only what came since the last one, and a message may arrive in
            // pieces, so the text is collected.
            error += process.readAllStandardError();
            // A program that ended stops the wait at once instead of using up the 30 seconds. The
            // wait then counts as a success too, which is why the text is checked again below.
            return error.contains("no SMC found") || process.state() != QProcess::Running;
        },
        30000);
    // Asked to end first and killed only after ten seconds. The last wait collects the process
    // after a kill, and returns at once if it has already ended.
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(10000);
    EXPECT_TRUE(said && error.contains("Error: no SMC found")) << error.toStdString();
    // Read after the process has ended, so this covers everything it wrote to standard output.
    EXPECT_FALSE(process.readAllStandardOutput().contains("SMC"));
    // Without a session bus the tray runs all the same, and says once what is missing.
    EXPECT_EQ(error.count("scripting (corvane --get, --set, ...) is unavailable"), 1) << error.toStdString();
}

// A program this test starts, ended when the test is.
class Child {
public:
    // Runs on every way out of a test, including a failed ASSERT, so no server or tray stays
    // behind. The process gets ten seconds to end by itself before it is killed.
    ~Child()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(10000);
    }
    QProcess process;
};

// Starts an X server in child and returns its display, or empty when it did not come up.
// -displayfd picks a free display and reports it once clients can connect; -noreset keeps the
// server from resetting, and refusing clients meanwhile, when its last client leaves.
QString startXvfb(Child &xvfb)
{
    // Descriptor 1 is standard output, so the display number arrives through the QProcess pipe.
    xvfb.process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                                                QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp")});
    // Waits for a complete line, so a number is never read half. A server that could not start, or
    // has ended, stops the wait early.
    if (!waitUntil([&] { return xvfb.process.canReadLine() || xvfb.process.state() == QProcess::NotRunning; }, 30000))
        return {};
    // A line "99" becomes ":99". If the server ended without a line, the read gives nothing and
    // the display stays empty, which the callers assert against.
    const QByteArray number = xvfb.process.readLine().trimmed();
    return number.isEmpty() ? QString() : QStringLiteral(":") + QString::fromLatin1(number);
}

// The output of a short program run, or empty.
QByteArray output(const QString &program, const QStringList &args, const QString &display)
{
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    run.setProcessEnvironment(env);
    run.start(program, args);
    // A program that cannot be started, or takes longer than ten seconds, counts as having printed
    // nothing.
    return run.waitForFinished(10000) ? run.readAllStandardOutput() : QByteArray();
}

// True when a window of class "corvane" sits inside a window of trayer's.
bool embeddedInTrayer(const QString &display)
{
    // The tree of the root window holds all windows of the display, one to a line, with the
    // window's id at the front and the pair of class names in parentheses.
    const QList<QByteArray> lines = output(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}, display).split('\n');
    for (const QByteArray &line : lines) {
        // trayer's panel is ("panel" "trayer").
        if (!line.contains("\"trayer\")"))
            continue;
        // The first word of the trimmed line is the id, which the second query needs.
        const QByteArray id = line.trimmed().split(' ').value(0);
        // Asks for the tree below this one window. A corvane window elsewhere on the display is
        // not in it and so does not count as embedded.
        if (output(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), QString::fromLatin1(id)}, display)
                .contains("(\"corvane\" "))
            return true;
    }
    return false;
}

TEST(TrayStart, WithNowhereToShowItSaysSoAndAppearsInATrayStartedLater)
{
    for (const char *tool : {"Xvfb", "trayer", "xwininfo"}) {
        // Skipped and not failed: these tools belong to the machine, not to the program.
        // GTEST_SKIP() leaves the test at once.
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is missing (scripts/install-deps installs it)";
    }
    corvane::test::ensureApplication();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("config/Corvane"))));
    // Not a first start either, so no manual is opened during this test.
    ASSERT_TRUE(corvane::test::writeFile(home.filePath(QStringLiteral("config/Corvane/Corvane.conf")),
                                         "[General]\nNotFirstLaunch=true\nnetworkMax=0\n"));

    // Declared before the two clients, because locals are destroyed in reverse order: trayer and
    // the program end while their X server still runs.
    Child xvfb;
    const QString display = startXvfb(xvfb);
    ASSERT_FALSE(display.isEmpty());

    QProcessEnvironment env = environment(home);
    env.insert(QStringLiteral("DISPLAY"), display);
    // With no session bus to reach, a tray on the X display is the one place left for the item to
    // appear.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/corvane-test-bus"));
    env.insert(QStringLiteral("CORVANE_FEED_FILE"), fixturePath(QStringLiteral("top/two-samples.txt")));
    // Ten minutes, well beyond the two 30-second waits of this test.
    env.insert(QStringLiteral("CORVANE_FEED_HOLD_MS"), QStringLiteral("600000"));
    Child app;
    app.process.setProcessEnvironment(env);
    app.process.start(binPath(QStringLiteral("corvane")),
                      {QStringLiteral("--top-program"), binPath(QStringLiteral("corvane-test-feeder"))});
    const QByteArray nowhere = "nowhere to show the status item";
    QByteArray error;
    // Adds to one text over the whole test, so that the message can be counted at the end.
    auto readError = [&] { error += app.process.readAllStandardError(); };
    ASSERT_TRUE(waitUntil([&] { readError(); return error.contains(nowhere) || app.process.state() == QProcess::NotRunning; }, 30000))
        << error.toStdString();
    // The wait also ends when the program does. It has to live on after its message, or there
    // would be nothing to appear in the tray later.
    ASSERT_EQ(app.process.state(), QProcess::Running) << error.toStdString();

    Child trayer;
    QProcessEnvironment trayerEnv = QProcessEnvironment::systemEnvironment();
    trayerEnv.insert(QStringLiteral("DISPLAY"), display);
    trayer.process.setProcessEnvironment(trayerEnv);
    // Started only once the message has been seen, so the program has certainly met a display
    // without a tray first.
    trayer.process.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--height"),
                                                    QStringLiteral("32"), QStringLiteral("--widthtype"), QStringLiteral("request")});
    // Standard error is read on each round as well, so what the program says while trayer comes up
    // is counted too. On failure the window tree shows where the item went.
    EXPECT_TRUE(waitUntil([&] { readError(); return embeddedInTrayer(display); }, 30000))
        << output(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}, display).toStdString();
    readError();
    // Said once and not repeated, neither while the program waited nor after the tray came.
    EXPECT_EQ(error.count(nowhere), 1) << error.toStdString();
}

// The real program on an X display, with a stand-in for the desktop's xdg-open on PATH: the
// first start has it open the manual, the next start does not.
TEST(TrayStart, TheFirstStartOpensTheManualOnce)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is missing (scripts/install-deps installs it)";
    corvane::test::ensureApplication();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString opened = home.filePath(QStringLiteral("opened"));
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("bin"))));
    const QString xdgOpen = home.filePath(QStringLiteral("bin/xdg-open"));
    // Writes each argument on a line of its own and appends, so the file adds up the calls of both
    // starts. The script finds the file through CORVANE_TEST_OPENED, which it inherits from the
    // program.
    ASSERT_TRUE(corvane::test::writeFile(xdgOpen, "#!/bin/sh\nprintf '%s\\n' \"$@\" >>\"$CORVANE_TEST_OPENED\"\n"));
    // A freshly written file is not executable, and a search of PATH would pass over it.
    ASSERT_TRUE(QFile::setPermissions(xdgOpen, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // No file yet means no lines. Splitting "a\n" gives "a" and an empty piece, which is dropped,
    // so the size is the number of arguments recorded.
    auto lines = [&opened] {
        QFile file(opened);
        QList<QByteArray> found;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (!line.isEmpty())
                    found << line;
            }
        }
        return found;
    };

    Child xvfb;
    const QString display = startXvfb(xvfb);
    ASSERT_FALSE(display.isEmpty());
    QProcessEnvironment env = environment(home);
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("PATH"), home.filePath(QStringLiteral("bin")) + u':' + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("CORVANE_TEST_OPENED"), opened);
    // Keeps the desktop the suite happens to run under from swaying how a document is opened.
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/corvane-test-bus"));
    env.insert(QStringLiteral("CORVANE_FEED_FILE"), fixturePath(QStringLiteral("top/two-samples.txt")));
    env.insert(QStringLiteral("CORVANE_FEED_HOLD_MS"), QStringLiteral("600000"));
    const QStringList arguments{QStringLiteral("--top-program"), binPath(QStringLiteral("corvane-test-feeder"))};

    // Both rounds share home, and nothing was put in its config folder beforehand. The first round
    // is therefore a real first start, and the second sees what the first one saved.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start == 1 ? "first start" : "second start");
        // Belongs to one round, so the first program has ended before the second starts.
        Child app;
        app.process.setProcessEnvironment(env);
        app.process.start(binPath(QStringLiteral("corvane")), arguments);
        QByteArray error;
        // Past its start sequence, the program finds no tray here and says so.
        const bool started = waitUntil(
            [&] {
                error += app.process.readAllStandardError();
                // The script is a process of its own and may lag behind the message, so the first
                // start waits for its line as well. In the second start that line is already there
                // and would prove nothing, so only the message counts.
                return (error.contains("nowhere to show") && (start == 2 || !lines().isEmpty()))
                    || app.process.state() == QProcess::NotRunning;
            },
            30000);
        // The wait also succeeds when the program ended, so its state is checked as well.
        EXPECT_TRUE(started && app.process.state() == QProcess::Running) << error.toStdString();
        app.process.terminate();
        EXPECT_TRUE(app.process.waitForFinished(10000));
        // Counted after the program has ended. The same single line is expected in both rounds:
        // the first start adds it, and the second must add none.
        const QList<QByteArray> found = lines();
        // Fatal, because first() below must not be called on an empty list.
        ASSERT_EQ(found.size(), 1) << error.toStdString();
        // Only the end is compared, so the part before /share may be whatever the place of the
        // program makes it.
        EXPECT_TRUE(found.first().endsWith("/share/doc/corvane/manual/index.html")) << found.first().toStdString();
    }
}

} // namespace
