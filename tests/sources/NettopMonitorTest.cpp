#include "NettopMonitor.h"
#include "TestSupport.h"
#include "util/ProcessCounts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using corvane::test::binPath;
using corvane::test::fixturePath;
using corvane::test::openDescriptors;
using corvane::test::waitUntil;
using corvane::test::writeFile;

struct NettopMonitorTestAccess {
    static void setRetryDelays(NettopMonitor &m, int firstMs, int maxMs)
    {
        m.m_firstRetryDelayMs = firstMs;
        m.m_maxRetryDelayMs = maxMs;
    }
    static int retryDelayMs(const NettopMonitor &m) { return m.m_topTask.restartDelayMs(); }
};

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

TEST(NettopMonitorParsing, EachRunIsComparedWithThePublishedResult)
{
    NettopMonitor monitor;
    int published = 0;
    QObject::connect(&monitor, &NettopMonitor::topDictChanged, [&] { ++published; });
    monitor.readNettopData(fixture("first.csv"));
    EXPECT_EQ(entry(monitor, "firefox.412").value("bytes_in_delta"), QVariant(0)) << "no previous result";
    monitor.readNettopData(fixture("second.csv"));
    EXPECT_EQ(published, 2);
    const QVariantMap firefox = entry(monitor, "firefox.412");
    EXPECT_EQ(firefox.value("bytes_in_delta"), QVariant(500.0));
    EXPECT_EQ(firefox.value("bytes_out_delta"), QVariant(100.0));
    EXPECT_EQ(entry(monitor, "curl.1234").value("bytes_in_delta"), QVariant(0)) << "new since the previous run";
    EXPECT_FALSE(monitor.topDict().contains("tcpdump.77")) << "an ended process is gone";

    // A result set from outside is what the next run is compared with.
    QVariantMap seeded = monitor.topDict();
    QVariantMap curl = seeded.value("curl.1234").toMap();
    curl.insert("bytes_in", qint64(1));
    curl.insert("subprocess", QVariantList());
    seeded.insert("curl.1234", curl);
    monitor.setTopDict(seeded);
    monitor.readNettopData(fixture("second.csv"));
    EXPECT_EQ(entry(monitor, "curl.1234").value("bytes_in_delta"), QVariant(5.0))
        << "a connection the previous result does not list counts in full";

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
                                 "CORVANE_FEED_DELAY_MS", "CORVANE_FEED_START_MS", "CORVANE_FEED_HOLD_MS"})
            qunsetenv(name);
    }
    void feed(const char *name, int chunk = 0, int delayMs = 0, int startMs = 0)
    {
        feedFile(fixturePath(QStringLiteral("nettop-monitor/") + QLatin1String(name)), chunk, delayMs, startMs);
    }
    void feedFile(const QString &path, int chunk = 0, int delayMs = 0, int startMs = 0)
    {
        qputenv("CORVANE_FEED_FILE", path.toLocal8Bit());
        qputenv("CORVANE_FEED_CHUNK", QByteArray::number(chunk));
        qputenv("CORVANE_FEED_DELAY_MS", QByteArray::number(delayMs));
        qputenv("CORVANE_FEED_START_MS", QByteArray::number(startMs));
    }
    int launches() const
    {
        QFile file(m_args);
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }
    // The PID of the run in progress, once it has one.
    qint64 runPid()
    {
        qint64 pid = 0;
        waitUntil([&] {
            const auto *process = m_monitor.findChild<QProcess *>();
            pid = m_monitor.isRunInProgress() && process ? process->processId() : 0;
            return pid != 0;
        }, 5000);
        return pid;
    }
    // Whether a child that had this PID has ended and been reaped: a zombie keeps its
    // /proc entry, with this process as its parent.
    static bool reaped(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.size() < 2 || fields[1].toLongLong() != QCoreApplication::applicationPid();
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

TEST_F(NettopRun, RunPastItsIntervalAndGraceIsEnded)
{
    feed("first.csv");
    qputenv("CORVANE_FEED_HOLD_MS", "60000"); // prints, then hangs
    m_monitor.setRefreshSec(1);
    testing::internal::CaptureStderr();
    m_monitor.setRunNettop(true);
    const qint64 hung = runPid();
    ASSERT_NE(hung, 0);
    feed("second.csv");
    qunsetenv("CORVANE_FEED_HOLD_MS"); // the runs after it end by themselves

    // Generous: the hung run may take its interval and the grace before it is ended.
    const int patienceMs = 1000 + NettopMonitor::GraceMs + 10000;
    ASSERT_TRUE(waitUntil([&] { return m_results > 0; }, patienceMs));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(launches(), 2) << "one run ended, the next one started at a later tick";
    EXPECT_EQ(m_results, 1);
    EXPECT_TRUE(m_monitor.topDict().contains("curl.1234")) << "the result is the second run's";
    EXPECT_EQ(entry(m_monitor, "firefox.412").value("bytes_in_delta"), QVariant(0))
        << "the ended run's output was never published";
    EXPECT_TRUE(waitUntil([&] { return reaped(hung); }, 5000)) << "the ended run is no zombie";
    EXPECT_NE(errors.find("network sampler"), std::string::npos) << errors;
}

TEST_F(NettopRun, OutputAboveTheCapEndsTheRun)
{
    // A real run of 30,000 connections with long lines is far below the cap and is kept.
    QByteArray big = "time,name,interface,state,bytes_in,bytes_out,retransmits,rtt_avg\n"
                     "10:00:00.000001,server.7,,,30000,30000,0,\n";
    for (int i = 0; i < 30000; ++i)
        big += "10:00:00.000001,tcp6 [2001:db8:aaaa:bbbb:cccc:dddd:eeee:" + QByteArray::number(i, 16)
               + "]:65535<->[2001:db8:ffff:eeee:dddd:cccc:bbbb:aaaa]:44321,enp0s31f6-long,SynReceived,1,1,"
                 "18446744073709551615,123456.789\n";
    const QString bigFile = m_dir.filePath(QStringLiteral("big.csv"));
    ASSERT_TRUE(writeFile(bigFile, big));
    feedFile(bigFile);
    m_monitor.setRefreshSec(30);
    m_monitor.setRunNettop(true);
    ASSERT_TRUE(waitUntil([&] { return m_results == 1; }, 20000));
    EXPECT_EQ(entry(m_monitor, "server.7").value("subprocess").toList().size(), 30000);
    m_monitor.setRunNettop(false);

    // One that never stops printing, and ignores SIGTERM, is ended at every run and said once.
    const QString yes = QStandardPaths::findExecutable(QStringLiteral("yes"));
    ASSERT_FALSE(yes.isEmpty());
    const QString endless = m_dir.filePath(QStringLiteral("endless"));
    ASSERT_TRUE(writeFile(endless, "#!/bin/sh\necho run >> \"$CORVANE_FEED_ARGS_OUT\"\ntrap '' TERM\nexec " + yes.toLocal8Bit()
                                        + " 10:00:00.000001,endless.1,,,1,1,0,\n"));
    ASSERT_TRUE(QFile::setPermissions(endless, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_monitor.setNettopProgram(endless);
    m_monitor.setRefreshSec(1);
    testing::internal::CaptureStderr();
    m_monitor.setRunNettop(true);
    const qint64 first = runPid();
    ASSERT_NE(first, 0);
    const bool ended = waitUntil([&] { return launches() >= 4 && reaped(first); }, 20000);
    m_monitor.setRunNettop(false);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ended) << "each run is ended, the first is gone for good, and the next tick starts a new one";
    EXPECT_EQ(m_results, 1) << "no endless run was published";
    EXPECT_FALSE(m_monitor.topDict().contains("endless.1"));
    const std::string message = "more than";
    const size_t at = errors.find(message);
    EXPECT_NE(at, std::string::npos) << errors;
    EXPECT_EQ(errors.find(message, at + 1), std::string::npos) << "said once: " << errors;
}

TEST_F(NettopRun, UnstartableSamplerIsSaidOnceAndTriedLessAndLessOften)
{
    const QString later = m_dir.filePath(QStringLiteral("comes-later"));
    m_monitor.setNettopProgram(later);
    NettopMonitorTestAccess::setRetryDelays(m_monitor, 40, 320);
    m_monitor.setRefreshSec(1);
    feed("first.csv");
    testing::internal::CaptureStderr();
    m_monitor.setRunNettop(true);
    EXPECT_TRUE(m_monitor.isBackingOff());
    EXPECT_EQ(NettopMonitorTestAccess::retryDelayMs(m_monitor), 40);
    // 40, 80, 160 ms, then no longer than the cap.
    const bool grew = waitUntil([&] { return NettopMonitorTestAccess::retryDelayMs(m_monitor) == 320; }, 10000);
    waitUntil([] { return false; }, 700);
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(grew);
    EXPECT_EQ(NettopMonitorTestAccess::retryDelayMs(m_monitor), 320) << "capped";
    EXPECT_TRUE(m_monitor.isMonitoring());
    EXPECT_EQ(m_results, 0);
    const size_t at = errors.find("cannot be started");
    ASSERT_NE(at, std::string::npos) << errors;
    EXPECT_NE(errors.find(later.toStdString()), std::string::npos) << errors;
    EXPECT_EQ(errors.find("cannot be started", at + 1), std::string::npos) << "said once: " << errors;

    // Once the program is there, a retry runs it and the runs come at every tick again.
    ASSERT_TRUE(QFile::copy(binPath(QStringLiteral("corvane-test-feeder")), later));
    ASSERT_TRUE(QFile::setPermissions(later, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(waitUntil([&] { return m_results == 1; }, 5000));
    EXPECT_FALSE(m_monitor.isBackingOff());
    EXPECT_TRUE(waitUntil([&] { return m_results == 2; }, 5000)) << "the next tick";
    EXPECT_EQ(launches(), 2);

    // Switched off while backing off, nothing is tried any more.
    ASSERT_TRUE(QFile::remove(later));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(waitUntil([&] { return m_monitor.isBackingOff(); }, 5000));
    m_monitor.setRunNettop(false);
    EXPECT_FALSE(m_monitor.isMonitoring());
    testing::internal::GetCapturedStderr();
}

TEST_F(NettopRun, FailedStartsCostNoDescriptor)
{
    // Passes every check on the file; its exec fails.
    const QString garbage = m_dir.filePath(QStringLiteral("garbage"));
    ASSERT_TRUE(writeFile(garbage, "\x7f" "ELF not really"));
    ASSERT_TRUE(QFile::setPermissions(garbage, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    testing::internal::CaptureStderr();
    for (const QString &program : {m_dir.filePath(QStringLiteral("no-such-sampler")), garbage}) {
        SCOPED_TRACE(program.toStdString());
        m_monitor.setNettopProgram(program);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const int before = openDescriptors();
        for (int i = 0; i < 100; ++i) {
            m_monitor.reloadNettop();
            ASSERT_TRUE(waitUntil([&] { return !m_monitor.isRunInProgress(); }, 5000));
        }
        EXPECT_TRUE(waitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return m_monitor.findChildren<QProcess *>().isEmpty() && openDescriptors() <= before;
            },
            10000))
            << "descriptors before: " << before << ", after 100 failed runs: " << openDescriptors();
    }
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(m_monitor.isMonitoring()) << "runs asked for while switched off schedule no retry";
}

} // namespace
