#include "NettopMonitor.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using corvane::test::binPath;
using corvane::test::fixturePath;
using corvane::test::waitUntil;

namespace {

QString fixture(const char *name)
{
    QFile file(fixturePath(QStringLiteral("nettop-monitor/") + QLatin1String(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

QVariantMap entry(const NettopMonitor &m, const char *name)
{
    return m.topDict().value(QLatin1String(name)).toMap();
}

TEST(NettopMonitorParsing, LinesBecomeTrafficEntries)
{
    NettopMonitor monitor;
    monitor.readNettopData(fixture("first.csv"));
    const QVariantMap &result = monitor.topDict();
    EXPECT_EQ(result.keys(), (QStringList{"firefox.412", "sshd.900"}))
        << "header, short lines and a connection before any process are dropped";

    const QVariantMap firefox = entry(monitor, "firefox.412");
    EXPECT_EQ(firefox.value("name"), QStringLiteral("firefox.412"));
    EXPECT_EQ(firefox.value("bytes_in").toLongLong(), 1000);
    EXPECT_EQ(firefox.value("bytes_out").toLongLong(), 2000);
    EXPECT_EQ(firefox.value("bytes_in_delta"), QVariant(0)) << "no previous result";
    const QVariantList connections = firefox.value("subprocess").toList();
    ASSERT_EQ(connections.size(), 3) << "a process named tcp... is taken for a connection";
    const QVariantMap v4 = connections[0].toMap();
    EXPECT_EQ(v4.value("type"), QStringLiteral("tcp4"));
    EXPECT_EQ(v4.value("address"), QStringLiteral("127.0.0.1:5000<->127.0.0.1:40000"));
    EXPECT_EQ(v4.value("interface"), QStringLiteral("lo"));
    EXPECT_EQ(v4.value("state"), QStringLiteral("Established"));
    EXPECT_EQ(v4.value("bytes_out").toLongLong(), 1500);
    EXPECT_EQ(connections[1].toMap().value("address"), QStringLiteral("[::1]:443<->[::1]:50000"));
    const QVariantMap capture = connections[2].toMap();
    EXPECT_FALSE(capture.contains("type")) << "a second field without a blank has no type";
    EXPECT_FALSE(capture.contains("address"));
    EXPECT_EQ(capture.value("bytes_in").toLongLong(), 10);

    const QVariantMap sshd = entry(monitor, "sshd.900");
    EXPECT_EQ(sshd.value("bytes_in").toLongLong(), 0) << "text that is no number reads 0";
    EXPECT_EQ(sshd.value("bytes_out").toLongLong(), 7);
    EXPECT_EQ(sshd.value("subprocess").toList().size(), 1);
}

TEST(NettopMonitorParsing, DeltasAgainstThePreviousResult)
{
    NettopMonitor monitor;
    monitor.readNettopData(fixture("first.csv"));
    monitor.readNettopData(fixture("second.csv"));
    const QVariantMap firefox = entry(monitor, "firefox.412");
    EXPECT_EQ(firefox.value("bytes_in_delta").toDouble(), 500.0);
    EXPECT_EQ(firefox.value("bytes_out_delta").toDouble(), 100.0);
    EXPECT_EQ(entry(monitor, "curl.1234").value("bytes_in_delta"), QVariant(0));
    EXPECT_FALSE(monitor.topDict().contains("sshd.900")) << "an ended process is gone";

    monitor.readNettopData(QString());
    EXPECT_TRUE(monitor.hasTopDict());
    EXPECT_TRUE(monitor.topDict().isEmpty()) << "an output without usable lines still replaces the result";
}

class NettopRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvane::test::ensureApplication();
        ASSERT_TRUE(m_dir.isValid());
        m_args = m_dir.filePath(QStringLiteral("args"));
        qputenv("CORVANE_FEED_ARGS_OUT", m_args.toLocal8Bit());
        m_monitor.setNettopProgram(binPath(QStringLiteral("corvane-test-feeder")));
        QObject::connect(&m_monitor, &NettopMonitor::topDictChanged, [this] { ++m_results; });
    }
    void TearDown() override
    {
        m_monitor.stopMonitoringNettop();
        for (const char *name : {"CORVANE_FEED_ARGS_OUT", "CORVANE_FEED_FILE", "CORVANE_FEED_CHUNK",
                                 "CORVANE_FEED_DELAY_MS", "CORVANE_FEED_START_MS"})
            qunsetenv(name);
    }
    void feed(const char *name, int chunk = 0, int delayMs = 0, int startMs = 0)
    {
        qputenv("CORVANE_FEED_FILE", fixturePath(QStringLiteral("nettop-monitor/") + QLatin1String(name)).toLocal8Bit());
        qputenv("CORVANE_FEED_CHUNK", QByteArray::number(chunk));
        qputenv("CORVANE_FEED_DELAY_MS", QByteArray::number(delayMs));
        qputenv("CORVANE_FEED_START_MS", QByteArray::number(startMs));
    }
    int launches() const
    {
        QFile file(m_args);
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }

    QTemporaryDir m_dir;
    QString m_args;
    NettopMonitor m_monitor;
    int m_results = 0;
};

TEST_F(NettopRun, InvalidBytesCostOnlyTheirCharacters)
{
    feed("invalid-utf8.csv", 7, 5); // also splits the two-byte character between reads
    m_monitor.setRefreshSec(30);
    m_monitor.setProperty("runNettop", true);
    ASSERT_TRUE(waitUntil([&] { return m_results == 1; }, 5000));
    const QStringList names = m_monitor.topDict().keys();
    ASSERT_EQ(names.size(), 3) << names.join(u' ').toStdString();
    EXPECT_TRUE(names.contains(QString::fromUtf8("caf\xc3\xa9.1")));
    EXPECT_TRUE(names.contains(QStringLiteral("after.3")));
    QFile args(m_args);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(args.readAll(), QByteArray("-L1 -m tcp -c\n"));
}

TEST_F(NettopRun, SwitchingOffDiscardsTheRunInProgress)
{
    feed("first.csv", 0, 0, 400);
    m_monitor.setRefreshSec(30);
    m_monitor.setRunNettop(true);
    EXPECT_TRUE(m_monitor.isRunInProgress());
    waitUntil([] { return false; }, 100);
    m_monitor.setRunNettop(false);
    EXPECT_FALSE(m_monitor.isRunInProgress());
    waitUntil([] { return false; }, 700);
    EXPECT_EQ(m_results, 0);
    EXPECT_FALSE(m_monitor.hasTopDict());
}

TEST_F(NettopRun, SlowRunIsNotDoubledAndIntervalChangesRestart)
{
    m_monitor.setRefreshSec(1);
    EXPECT_EQ(launches(), 0) << "setting the interval while off only stores it";
    feed("second.csv", 0, 0, 1500); // each run takes longer than the interval
    m_monitor.setRunNettop(true);
    waitUntil([] { return false; }, 2600);
    EXPECT_EQ(launches(), 2) << "the tick during the first run starts nothing";
    EXPECT_GE(m_results, 1);

    feed("second.csv");
    m_monitor.stopMonitoringNettop();
    m_monitor.setRunNettop(true);
    ASSERT_TRUE(waitUntil([&] { return launches() == 3; }, 2000));
    m_monitor.setRefreshSec(5); // restarts with an immediate run
    ASSERT_TRUE(waitUntil([&] { return launches() == 4; }, 2000));
}

} // namespace
