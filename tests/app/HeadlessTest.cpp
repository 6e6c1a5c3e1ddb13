/*
 * Runs the built program and checks what it prints and how it exits, with a replaying feeder in
 * the place of the top program. runCorvane sets up the settings folder and environment, waits for
 * the end and returns status and both output streams. One test skips the program and checks the
 * JSON formatting directly; the last starts it without a display.
 */
#include "HeadlessOutput.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using corvane::test::binPath;
using corvane::test::fixturePath;

namespace {

struct AppRun {
    int status = -1;
    QByteArray out, err;
};

// Runs the real application binary with a settings folder and a replaying sampler.
AppRun runCorvane(const QStringList &args, const QTemporaryDir &home, const QByteArray &settings = {},
               const QString &feed = QStringLiteral("two-samples.txt"))
{
    // With no settings given, no file is written and the program starts with an empty
    // configuration folder.
    if (!settings.isEmpty()) {
        QDir().mkpath(home.filePath(QStringLiteral("Corvane")));
        QFile file(home.filePath(QStringLiteral("Corvane/Corvane.conf")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(settings);
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    // These variables pass through the program to the sampler it starts. The feeder's arguments
    // are recorded in the home folder, where the test reads them back.
    env.insert(QStringLiteral("CORVANE_FEED_FILE"), fixturePath(QStringLiteral("top/") + feed));
    env.insert(QStringLiteral("CORVANE_FEED_HOLD_MS"), QStringLiteral("5000"));
    env.insert(QStringLiteral("CORVANE_FEED_ARGS_OUT"), home.filePath(QStringLiteral("args")));
    process.setProcessEnvironment(env);
    process.start(binPath(QStringLiteral("corvane")), args);
    EXPECT_TRUE(process.waitForFinished(20000));
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

TEST(Headless, PrintsOneJsonLinePerSnapshotWithStoredSettings)
{
    QTemporaryDir home;
    const AppRun run = runCorvane({"--headless", "--samples", "2", "--top-program", binPath("corvane-test-feeder")}, home,
                               "[General]\nlistMax=15\nsortByMemory=true\nnetworkMax=0\n");
    ASSERT_EQ(run.status, 0) << run.err.constData();
    const QList<QByteArray> lines = run.out.split('\n');
    // Two lines that each end in a line break split into three parts, the last one empty. More
    // output, or a missing final line break, would fail here.
    ASSERT_EQ(lines.size(), 3) << run.out.constData();
    EXPECT_TRUE(lines[2].isEmpty());
    for (int i = 0; i < 2; ++i) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(lines[i], &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[i].constData();
        const QJsonObject object = doc.object();
        // networkMax=0 in the settings leaves the network result null, though the key is still
        // printed.
        EXPECT_TRUE(object.value(QStringLiteral("nettop")).isNull());
        const QJsonObject top = object.value(QStringLiteral("topDict")).toObject();
        EXPECT_TRUE(top.value(QStringLiteral("ProcessList")).isArray());
        EXPECT_TRUE(top.value(QStringLiteral("topResult")).toString().startsWith(QStringLiteral("Processes:")));
    }
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object().value(QStringLiteral("topDict")).toObject();
    EXPECT_EQ(first.value(QStringLiteral("EnergyConsumption")).toDouble(), double(3.5f));
    // Checked in the raw text, because parsing would hide how many digits were printed.
    EXPECT_TRUE(lines[0].contains("\"EnergyConsumption\":3.5,")) << "a float prints in its shortest form";

    QFile args(home.filePath(QStringLiteral("args")));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QByteArray started = args.readAll();
    // The feeder's record has one line per launch. A second line would mean that the sampler was
    // started with other settings first and then restarted.
    EXPECT_EQ(started.count('\n'), 1) << "the stored settings take one launch: " << started.constData();
    // listMax=15 appears as "-n 15" and sortByMemory=true as "-o rsize". The two samples asked for
    // are not passed on: the sampler gets "-l 0".
    EXPECT_TRUE(started.endsWith("-l 0 -u -n 15 -s 3 -o rsize -R -stats pid,command,cpu,time,threads,user,msgsent,"
                                 "msgrecv,sysbsd,sysmach,power\n"))
        << started.constData();
}

TEST(Headless, BadOptionExitsWithStatusTwo)
{
    QTemporaryDir home;
    // One bad value for a known option and one unknown option. Both must leave standard output
    // empty, so that a reader of the JSON lines never receives an error text.
    for (const QStringList &args : {QStringList{"--headless", "--samples", "x"}, QStringList{"--bogus"}}) {
        const AppRun run = runCorvane(args, home);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_FALSE(run.err.isEmpty());
    }
}

TEST(Headless, LineFormat)
{
    // The float 0.1f widened to double would print as 0.10000000149011612, and
    // 18446744073709551615, the largest 64-bit unsigned value, does not fit a double exactly. Both
    // must come out as written here.
    const QVariantMap top{{"a", QVariant::fromValue(0.1f)}, {"b", QVariant(quint64(18446744073709551615ull))},
                          {"c", QVariantList{true, QString::fromUtf8("x\"y\n")}}, {"d", QVariantMap()}};
    EXPECT_EQ(HeadlessOutput::line(top, QVariant()),
              QByteArray("{\"topDict\":{\"a\":0.1,\"b\":18446744073709551615,\"c\":[true,\"x\\\"y\\n\"],\"d\":{}},"
                         "\"nettop\":null}\n"));
}

} // namespace

namespace {

TEST(TrayStart, WithoutADesktopSaysSoInsteadOfAborting)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these gone, the program finds no display and no platform chosen by the caller, whatever
    // desktop the tests run on.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    process.start(binPath(QStringLiteral("corvane")), {});
    ASSERT_TRUE(process.waitForFinished(10000));
    // An abort would be reported as CrashExit, so this line tells a deliberate exit with status 1
    // from a crash.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().contains("--headless"));
}

} // namespace
