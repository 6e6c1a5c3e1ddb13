// Bar modules: the waybar JSON and the plain line built from a title and a snapshot, and the
// real application's --bar output against its --print-title for the stored title types.

#include "BarOutput.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using corvane::test::binPath;
using corvane::test::fixturePath;

namespace {

QVariantMap row(const QString &name, const QString &cpu)
{
    return {{QStringLiteral("ProcessName"), name}, {QStringLiteral("CPUUsage"), cpu}};
}

QJsonObject waybar(const QString &title, const QVariantMap &snapshot)
{
    const QByteArray line = BarOutput::line(BarOutput::Format::Waybar, title, snapshot);
    EXPECT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1) << line.constData();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.constData();
    return doc.object();
}

QStringList classes(const QJsonObject &object)
{
    QStringList out;
    for (const QJsonValue &v : object.value(QStringLiteral("class")).toArray())
        out << v.toString();
    return out;
}

TEST(BarOutput, WaybarPercentageAndClassFollowTotalCpu)
{
    const struct {
        QVariant total;   // CPUTotalUsage as the engine prints it; invalid: missing
        QVariant average; // CPUUsageCoreAverage, the per-core reading; invalid: missing
        int percentage;   // -1: no percentage at all
        bool high;
    } cases[] = {
        {QStringLiteral("8.300003"), QVariant(), 8, false},
        {QStringLiteral("79.960000"), QVariant(), 80, false}, // rounds up, but is below the mark
        {QStringLiteral("80.000000"), QVariant(), 80, true},
        {QStringLiteral("100.000000"), QVariant(), 100, true},
        {QStringLiteral("-0.000001"), QVariant(), 0, false},
        // The sampler's figure wins over the per-core one when both are there.
        {QStringLiteral("12.000000"), QVariant(0.9), 12, false},
        // A snapshot taken while the sampler is down has only the per-core reading.
        {QVariant(), QVariant(0.85), 85, true},
        {QStringLiteral("nan"), QVariant(), -1, false},
        {QVariant(), QVariant(), -1, false},
    };
    for (const auto &c : cases) {
        QVariantMap snapshot;
        if (c.total.isValid())
            snapshot.insert(QStringLiteral("CPUTotalUsage"), c.total);
        if (c.average.isValid())
            snapshot.insert(QStringLiteral("CPUUsageCoreAverage"), c.average);
        const QJsonObject object = waybar(QStringLiteral("8.3%"), snapshot);
        const std::string label = c.total.toString().toStdString() + " / " + c.average.toString().toStdString();
        if (c.percentage < 0) {
            EXPECT_FALSE(object.contains(QStringLiteral("percentage"))) << label;
        } else {
            EXPECT_EQ(object.value(QStringLiteral("percentage")).toInt(-1), c.percentage) << label;
            EXPECT_TRUE(object.value(QStringLiteral("percentage")).isDouble()) << label;
        }
        const QStringList expected = c.high ? QStringList{"corvane", "high"} : QStringList{"corvane"};
        EXPECT_EQ(classes(object), expected) << label;
        EXPECT_EQ(object.value(QStringLiteral("text")).toString(), QStringLiteral("8.3%")) << label;
    }
}

TEST(BarOutput, WaybarTooltipNamesTheBusiestProcesses)
{
    const QVariantMap snapshot{
        {QStringLiteral("CPUTotalUsage"), QStringLiteral("75.000000")},
        {QStringLiteral("ProcessList"),
         QVariantList{row(QStringLiteral("My Sync Tool"), QStringLiteral("1.500000")), QVariantMap{},
                      row(QStringLiteral("systemd"), QStringLiteral("0.000000")),
                      row(QStringLiteral("python3"), QStringLiteral("0.039000")),
                      row(QStringLiteral("fourth"), QStringLiteral("0.010000"))}},
    };
    const QJsonObject object = waybar(QStringLiteral("75.0%"), snapshot);
    // At most three, and the sampler's empty row is no process.
    EXPECT_EQ(object.value(QStringLiteral("tooltip")).toString(),
              QStringLiteral("75.0%\nMy Sync Tool 150.0%\nsystemd 0.0%\npython3 3.9%"));

    // Without a title (icon mode) the tooltip is the list alone.
    const QJsonObject iconMode = waybar(QString(), snapshot);
    EXPECT_EQ(iconMode.value(QStringLiteral("text")).toString(), QString());
    EXPECT_TRUE(iconMode.value(QStringLiteral("tooltip")).toString().startsWith(QStringLiteral("My Sync Tool")));
}

TEST(BarOutput, HostileProcessNamesStayOneRecordAndPlainText)
{
    // waybar reads text and tooltip as markup; a line break would end the record.
    const QVariantMap snapshot{
        {QStringLiteral("CPUTotalUsage"), QStringLiteral("10.000000")},
        {QStringLiteral("ProcessList"),
         QVariantList{row(QStringLiteral("a&b <i>x</i>\nfake"), QStringLiteral("0.100000"))}},
    };
    const QJsonObject object = waybar(QStringLiteral("1 < 2 & 3\n4"), snapshot);
    EXPECT_EQ(object.value(QStringLiteral("text")).toString(), QStringLiteral("1 &lt; 2 &amp; 3 4"));
    EXPECT_EQ(object.value(QStringLiteral("tooltip")).toString(),
              QStringLiteral("1 &lt; 2 &amp; 3 4\na&amp;b &lt;i&gt;x&lt;/i&gt; fake 10.0%"));

    const struct {
        QString title;
        QByteArray line;
    } plain[] = {
        {QStringLiteral("75.0%"), "75.0%\n"},
        {QStringLiteral("12.3% 4KB/s"), "12.3% 4KB/s\n"},
        {QStringLiteral("two\nlines\r\tend"), "two lines  end\n"},
        {QString(), "\n"},
        {QStringLiteral("1 < 2 & 3"), "1 < 2 & 3\n"}, // polybar and i3blocks take plain text
    };
    for (const auto &c : plain)
        EXPECT_EQ(BarOutput::line(BarOutput::Format::Plain, c.title, snapshot), c.line) << c.title.toStdString();
}

TEST(BarOutput, FormatNames)
{
    EXPECT_EQ(BarOutput::formatNamed(QStringLiteral("waybar")), BarOutput::Format::Waybar);
    EXPECT_EQ(BarOutput::formatNamed(QStringLiteral("plain")), BarOutput::Format::Plain);
    EXPECT_FALSE(BarOutput::formatNamed(QStringLiteral("Plain")));
    EXPECT_FALSE(BarOutput::formatNamed(QString()));
}

struct AppRun {
    int status = -1;
    QList<QByteArray> lines; // standard output, split at line ends, the empty rest dropped
    QByteArray err;
};

AppRun runCorvane(const QStringList &args, const QTemporaryDir &home, const QByteArray &settings)
{
    QDir().mkpath(home.filePath(QStringLiteral("Corvane")));
    QFile file(home.filePath(QStringLiteral("Corvane/Corvane.conf")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(settings);
    file.close();
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    env.insert(QStringLiteral("CORVANE_FEED_FILE"), fixturePath(QStringLiteral("top/two-samples.txt")));
    env.insert(QStringLiteral("CORVANE_FEED_HOLD_MS"), QStringLiteral("5000"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the bar modes need no display of their own
    process.setProcessEnvironment(env);
    QStringList all = args;
    all << QStringLiteral("--samples") << QStringLiteral("2") << QStringLiteral("--top-program")
        << binPath(QStringLiteral("corvane-test-feeder"));
    process.start(binPath(QStringLiteral("corvane")), all);
    EXPECT_TRUE(process.waitForFinished(20000));
    AppRun run{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, {},
               process.readAllStandardError()};
    run.lines = process.readAllStandardOutput().split('\n');
    if (!run.lines.isEmpty() && run.lines.last().isEmpty())
        run.lines.removeLast();
    return run;
}

TEST(BarOutput, ApplicationPrintsTheTitleOfTheStoredTypes)
{
    const QByteArray settings[] = {
        // A short refresh: the second snapshot waits one interval after the first.
        "[General]\nnetworkMax=0\nrefreshSec=1\n",                          // the default: total CPU
        "[General]\nnetworkMax=0\nrefreshSec=1\ntitleTypesToDisplay=9, 1\n", // busiest process, then total CPU
    };
    for (const QByteArray &ini : settings) {
        QTemporaryDir home;
        const AppRun titles = runCorvane({QStringLiteral("--print-title")}, home, ini);
        ASSERT_EQ(titles.status, 0) << titles.err.constData();
        ASSERT_EQ(titles.lines.size(), 2) << ini.constData();

        const AppRun plain = runCorvane({QStringLiteral("--bar"), QStringLiteral("plain")}, home, ini);
        ASSERT_EQ(plain.status, 0) << plain.err.constData();
        EXPECT_EQ(plain.lines, titles.lines) << ini.constData();

        // Standard output holds the JSON lines and nothing else (the SMC message goes to stderr).
        const AppRun json = runCorvane({QStringLiteral("--bar=waybar")}, home, ini);
        ASSERT_EQ(json.status, 0) << json.err.constData();
        ASSERT_EQ(json.lines.size(), 2) << ini.constData();
        for (int i = 0; i < 2; ++i) {
            QJsonParseError error;
            const QJsonObject object = QJsonDocument::fromJson(json.lines[i], &error).object();
            ASSERT_EQ(error.error, QJsonParseError::NoError) << json.lines[i].constData();
            EXPECT_EQ(object.value(QStringLiteral("text")).toString().toUtf8(), titles.lines[i]);
            EXPECT_EQ(object.keys(), (QStringList{"class", "percentage", "text", "tooltip"}));
        }
        // The fixture's second sample is 25% idle.
        EXPECT_EQ(QJsonDocument::fromJson(json.lines[1]).object().value(QStringLiteral("percentage")).toInt(), 75);
    }
}

} // namespace
