/*
 * Exercises NettopMonitor in two ways: by handing it listings as text, and by letting it run a
 * real child process whose output the test controls. The fixture points the monitor at a feeder
 * program and counts topDictChanged signals. What the feeder prints, and when, is set through
 * CORVANE_FEED_ environment variables, which a child receives when it starts, so they have to be
 * set before the call that launches it. Tests then wait with a time limit for results, PIDs or
 * state changes and check the published map, the launch log or the captured stderr.
 */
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

// Reaches the retry delays, the restart delay and the PID through the monitor's members. It stands
// outside the unnamed namespace because a type in there is local to this source file and could not
// be named from a header.
struct NettopMonitorTestAccess {
    static void setRetryDelays(NettopMonitor &m, int firstMs, int maxMs)
    {
        m.m_firstRetryDelayMs = firstMs;
        m.m_maxRetryDelayMs = maxMs;
    }
    static int retryDelayMs(const NettopMonitor &m) { return m.m_topTask.restartDelayMs(); }
    static qint64 samplerPid(const NettopMonitor &m) { return m.m_topTask.processId(); }
};

namespace {

// EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. If the
// file cannot be opened, the failure is recorded and the caller goes on with an empty string.
QString fixture(const char *name)
{
    QFile file(fixturePath(QStringLiteral("nettop-monitor/") + QLatin1String(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

// Returns the bytes undecoded, so that listings can be edited and joined before they are written
// out again.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// A process that is not in the result gives an empty map, so looking up a field of it yields an
// invalid variant.
QVariantMap entry(const NettopMonitor &m, const char *name)
{
    return m.topDict().value(QLatin1String(name)).toMap();
}

// No child process is involved here: readNettopData publishes before it returns, so the signal
// count can be checked straight away. Firefox goes from 1000 to 1500 bytes in, hence the change of
// 500.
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
    // toMap() returns a copy, so the changed entry has to be inserted again for seeded to see it.
    QVariantMap curl = seeded.value("curl.1234").toMap();
    curl.insert("bytes_in", qint64(1));
    curl.insert("subprocess", QVariantList());
    seeded.insert("curl.1234", curl);
    monitor.setTopDict(seeded);
    monitor.readNettopData(fixture("second.csv"));
    EXPECT_EQ(entry(monitor, "curl.1234").value("bytes_in_delta"), QVariant(5.0))
        << "a connection the previous result does not list counts in full";

    // An empty result is not the same as none: hasTopDict() stays true although the map has no
    // entries.
    monitor.readNettopData(QString());
    EXPECT_TRUE(monitor.hasTopDict());
    EXPECT_TRUE(monitor.topDict().isEmpty()) << "an output without usable lines still replaces the result";
}

// Googletest builds a new fixture object for each test, so each starts with its own directory,
// monitor and result count. The environment is shared by the whole test program and has to be
// cleaned up by hand.
class NettopRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvane::test::ensureApplication();
        ASSERT_TRUE(m_dir.isValid());
        // The launched program appends one line to this file per launch. The file does not exist
        // before the first one.
        m_args = m_dir.filePath(QStringLiteral("args"));
        qputenv("CORVANE_FEED_ARGS_OUT", m_args.toLocal8Bit());
        m_monitor.setNettopProgram(binPath(QStringLiteral("corvane-test-feeder")));
        QObject::connect(&m_monitor, &NettopMonitor::topDictChanged, [this] { ++m_results; });
    }
    void TearDown() override
    {
        // Stopped before the variables go, so that no sampler is started with half of its settings
        // missing.
        m_monitor.stopMonitoringNettop();
        // Has to name every variable that the helpers or tests set; one left out would carry over
        // into the next test.
        for (const char *name : {"CORVANE_FEED_ARGS_OUT", "CORVANE_FEED_FILE", "CORVANE_FEED_CHUNK",
                                 "CORVANE_FEED_DELAY_MS", "CORVANE_FEED_START_MS", "CORVANE_FEED_HOLD_MS",
                                 "CORVANE_FEED_REPEAT_FILE", "CORVANE_FEED_REPEAT"})
            qunsetenv(name);
    }
    void feed(const char *name, int chunk = 0, int delayMs = 0, int startMs = 0)
    {
        feedFile(fixturePath(QStringLiteral("nettop-monitor/") + QLatin1String(name)), chunk, delayMs, startMs);
    }
    // Writes all four variables each time, so a call with defaults also clears an earlier chunk
    // size or delay. The hold and repeat variables are left as they are. A sampler already running
    // is not affected, which lets a test prepare the output of the next one.
    void feedFile(const QString &path, int chunk = 0, int delayMs = 0, int startMs = 0)
    {
        qputenv("CORVANE_FEED_FILE", path.toLocal8Bit());
        qputenv("CORVANE_FEED_CHUNK", QByteArray::number(chunk));
        qputenv("CORVANE_FEED_DELAY_MS", QByteArray::number(delayMs));
        qputenv("CORVANE_FEED_START_MS", QByteArray::number(startMs));
    }
    // One newline is one launch, and a missing file means none. A start that fails leaves no line.
    int launches() const
    {
        QFile file(m_args);
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }
    // The PID of the run in progress, once it has one.
    qint64 runPid()
    {
        // Stays 0 if no process shows up within five seconds.
        qint64 pid = 0;
        waitUntil([&] {
            pid = NettopMonitorTestAccess::samplerPid(m_monitor);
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
        // The command name stands in parentheses and may itself contain spaces or a closing
        // parenthesis, so the split begins after the last one. From "42 (a b) Z 7 1" this leaves
        // "Z", "7" and "1": the state first, then the parent's PID.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // If the kernel has given the PID to an unrelated process, its parent is a different one,
        // and the child still counts as reaped.
        return fields.size() < 2 || fields[1].toLongLong() != QCoreApplication::applicationPid();
    }

    // Declared before the monitor and therefore destroyed after it, so the directory outlasts
    // anything the monitor still runs from it.
    QTemporaryDir m_dir;
    QString m_args;
    NettopMonitor m_monitor;
    int m_results = 0;
};

TEST_F(NettopRun, InvalidBytesCostOnlyTheirCharacters)
{
    feed("invalid-utf8.csv", 7, 5); // also splits the two-byte character between reads
    m_monitor.setRefreshSec(30);
    // Set by name to cover the Qt property as well. With a wrong name Qt would only add a dynamic
    // property, no run would start and the wait below would fail.
    m_monitor.setProperty("runNettop", true);
    ASSERT_TRUE(waitUntil([&] { return m_results == 1; }, 5000));
    const QStringList names = m_monitor.topDict().keys();
    ASSERT_EQ(names.size(), 3) << names.join(u' ').toStdString();
    // Decoding each read on its own would turn the separated bytes C3 and A9 into replacement
    // characters, and this name would not be found.
    EXPECT_TRUE(names.contains(QString::fromUtf8("caf\xc3\xa9.1")));
    EXPECT_TRUE(names.contains(QStringLiteral("after.3")));
    QFile args(m_args);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(args.readAll(), QByteArray("-L 0 -s 30 -m tcp -c\n"));
}

TEST_F(NettopRun, SwitchingOffDiscardsTheRunInProgress)
{
    // The first output is due after 400 ms. The monitor is switched off at about 100 ms and
    // watched for another 700 ms, well past the moment at which a leaked result would show up.
    feed("first.csv", 0, 0, 400);
    m_monitor.setRefreshSec(30);
    m_monitor.setRunNettop(true);
    EXPECT_TRUE(m_monitor.isRunInProgress());
    // A condition that never holds turns waitUntil into a fixed wait.
    waitUntil([] { return false; }, 100);
    m_monitor.setRunNettop(false);
    EXPECT_FALSE(m_monitor.isRunInProgress());
    waitUntil([] { return false; }, 700);
    EXPECT_EQ(m_results, 0);
    EXPECT_FALSE(m_monitor.hasTopDict());
}

// One sampler for all listings: each is cut out of the stream by its header line and
// compared with the one published before it; two that come together count as the newer.
TEST_F(NettopRun, ListingsOfARunningSamplerAreFramedAndComparedInTurn)
{
    QByteArray third = readFile(fixturePath(QStringLiteral("nettop-monitor/second.csv")));
    // The process totals and the connection below are raised by the same amounts, 300 in and 50
    // out, so both ways of working out the change agree.
    third.replace("10:00:03", "10:00:06").replace(",firefox.412,,,1500,2100,", ",firefox.412,,,1800,2150,");
    third.replace("Established,1100,1600,", "Established,1400,1650,");
    const QString thirdFile = m_dir.filePath(QStringLiteral("third.csv"));
    ASSERT_TRUE(writeFile(thirdFile, third));
    // Three listings in one write: the first two are whole at once, the third once the
    // output has gone quiet.
    const QString three = m_dir.filePath(QStringLiteral("three.csv"));
    ASSERT_TRUE(writeFile(three, readFile(fixturePath(QStringLiteral("nettop-monitor/first.csv")))
                                     + readFile(fixturePath(QStringLiteral("nettop-monitor/second.csv"))) + third));
    // The feeder prints the three listings, then the third once more, and stays alive. The end of
    // the process therefore cannot be what completes the last listing.
    feedFile(three, 0, 150);
    qputenv("CORVANE_FEED_REPEAT_FILE", thirdFile.toLocal8Bit());
    qputenv("CORVANE_FEED_REPEAT", "1");
    qputenv("CORVANE_FEED_HOLD_MS", "60000");
    QList<QVariantMap> results;
    // Each result is copied when it is announced, since the next one replaces it in the monitor.
    QObject::connect(&m_monitor, &NettopMonitor::topDictChanged, [&] { results.append(m_monitor.topDict()); });
    m_monitor.setRefreshSec(30);
    m_monitor.setRunNettop(true);
    ASSERT_TRUE(waitUntil([&] { return results.size() == 3; }, 10000)) << results.size();
    EXPECT_EQ(launches(), 1);
    EXPECT_TRUE(m_monitor.isRunInProgress()) << "the sampler goes on";

    const auto firefox = [&](int i, const char *key) {
        return results[i].value(QStringLiteral("firefox.412")).toMap().value(QLatin1String(key));
    };
    EXPECT_TRUE(results[0].contains(QStringLiteral("curl.1234"))) << "the newer of two whole listings";
    EXPECT_FALSE(results[0].contains(QStringLiteral("tcpdump.77")));
    EXPECT_EQ(firefox(0, "bytes_in_delta"), QVariant(0)) << "nothing published before it";
    EXPECT_EQ(firefox(1, "bytes_in_delta"), QVariant(300.0));
    EXPECT_EQ(firefox(1, "bytes_out_delta"), QVariant(50.0));
    EXPECT_EQ(firefox(2, "bytes_in_delta"), QVariant(0.0)) << "the same listing again moved nothing";
    EXPECT_EQ(firefox(2, "bytes_in"), QVariant(qint64(1800)));
}

TEST_F(NettopRun, ANewIntervalRestartsTheSamplerWithIt)
{
    // The interval is stored first and has to appear in the arguments of the launch that follows.
    m_monitor.setRefreshSec(7);
    EXPECT_EQ(launches(), 0) << "setting the interval while off only stores it";
    feed("first.csv");
    qputenv("CORVANE_FEED_HOLD_MS", "60000");
    m_monitor.setRunNettop(true);
    const qint64 first = runPid();
    ASSERT_NE(first, 0);
    // The first result has to be in before the interval changes; otherwise the second sampler
    // would have nothing to be compared with and the change would be 0 instead of 500.
    ASSERT_TRUE(waitUntil([&] { return m_results == 1; }, 5000));
    m_monitor.setRefreshSec(7);
    EXPECT_EQ(runPid(), first) << "the same interval keeps the sampler";

    // Set before the interval, because changing that is what starts the new sampler. The hold time
    // is still in force for it.
    feed("second.csv");
    m_monitor.setRefreshSec(2);
    const qint64 second = runPid();
    EXPECT_NE(second, first);
    ASSERT_TRUE(waitUntil([&] { return m_results == 2; }, 5000));
    EXPECT_EQ(entry(m_monitor, "firefox.412").value("bytes_in_delta"), QVariant(500.0))
        << "compared with the last listing of the sampler before";
    // Waited for separately, as the old process may end later than the new one delivers its
    // listing.
    EXPECT_TRUE(waitUntil([&] { return reaped(first); }, 5000)) << "the sampler before is gone";
    QFile args(m_args);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // Exactly two lines: setting 7 a second time launched nothing.
    EXPECT_EQ(args.readAll(), QByteArray("-L 0 -s 7 -m tcp -c\n-L 0 -s 2 -m tcp -c\n"));
}

TEST_F(NettopRun, ASamplerWhoseListingIsOverdueIsReplaced)
{
    feed("first.csv");
    qputenv("CORVANE_FEED_HOLD_MS", "60000"); // one listing, then silence
    m_monitor.setRefreshSec(1);
    testing::internal::CaptureStderr();
    m_monitor.setRunNettop(true);
    const qint64 hung = runPid();
    ASSERT_NE(hung, 0);
    ASSERT_TRUE(waitUntil([&] { return m_results == 1; }, 5000));
    feed("second.csv");
    // feed() does not touch the hold time, so it is removed here to let the replacement end by
    // itself.
    qunsetenv("CORVANE_FEED_HOLD_MS");

    // Generous: the interval and the grace go by before it is ended, an interval more
    // before the next one starts.
    const int patienceMs = 2000 + NettopMonitor::GraceMs + 10000;
    ASSERT_TRUE(waitUntil([&] { return m_results == 2; }, patienceMs));
    const std::string errors = testing::internal::GetCapturedStderr();
    // curl.1234 is only in the second listing, so it cannot come from the silent sampler.
    EXPECT_TRUE(m_monitor.topDict().contains("curl.1234")) << "the new sampler's listing";
    EXPECT_EQ(entry(m_monitor, "firefox.412").value("bytes_in_delta"), QVariant(500.0));
    EXPECT_TRUE(waitUntil([&] { return reaped(hung); }, 5000)) << "the silent sampler is no zombie";
    EXPECT_NE(errors.find("network sampler wrote no listing"), std::string::npos) << errors;
}

TEST_F(NettopRun, OutputAboveTheCapEndsTheRun)
{
    // A real run of 30,000 connections with long lines is far below the cap and is kept.
    QByteArray big = "time,name,interface,state,bytes_in,bytes_out,retransmits,rtt_avg\n"
                     "10:00:00.000001,server.7,,,30000,30000,0,\n";
    // Each line is just under 180 bytes, about 5.4 MB in all. The index in hexadecimal, at most
    // 752f, makes every address different. The retransmits value is 2^64 - 1, which would be
    // refused as a byte count but does not cost the line.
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
    // The script logs its own launch, as the feeder does. An ignored signal stays ignored across
    // exec, so yes does not react to SIGTERM either, and exec keeps the PID that the monitor
    // knows.
    ASSERT_TRUE(writeFile(endless, "#!/bin/sh\necho run >> \"$CORVANE_FEED_ARGS_OUT\"\ntrap '' TERM\n"
                                        "echo time,name,interface,state,bytes_in,bytes_out,retransmits,rtt_avg\nexec " + yes.toLocal8Bit()
                                        + " 10:00:00.000001,endless.1,,,1,1,0,\n"));
    ASSERT_TRUE(QFile::setPermissions(endless, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_monitor.setNettopProgram(endless);
    // A restart a little sooner than the interval; each of these takes 2 s to be killed.
    NettopMonitorTestAccess::setRetryDelays(m_monitor, 700, 700);
    m_monitor.setRefreshSec(1);
    testing::internal::CaptureStderr();
    m_monitor.setRunNettop(true);
    const qint64 first = runPid();
    ASSERT_NE(first, 0);
    // The feeder run above has already logged one line, so four lines mean three launches of the
    // endless program.
    const bool ended = waitUntil([&] { return launches() >= 4 && reaped(first); }, 20000);
    m_monitor.setRunNettop(false);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ended) << "each sampler is ended, the first is gone for good, and a new one starts";
    // The one result is the large listing from the first half.
    EXPECT_EQ(m_results, 1) << "no endless listing was published";
    EXPECT_FALSE(m_monitor.topDict().contains("endless.1"));
    const std::string message = "more than";
    const size_t at = errors.find(message);
    EXPECT_NE(at, std::string::npos) << errors;
    // The search resumes one character after the first match, so anything found is a second
    // message.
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
    // Checked without waiting: the failed start is already known when setRunNettop returns.
    EXPECT_TRUE(m_monitor.isBackingOff());
    EXPECT_EQ(NettopMonitorTestAccess::retryDelayMs(m_monitor), 40);
    // 40, 80, 160 ms, then no longer than the cap.
    const bool grew = waitUntil([&] { return NettopMonitorTestAccess::retryDelayMs(m_monitor) == 320; }, 10000);
    // Long enough for two more attempts at 320 ms, which must neither raise the delay nor repeat
    // the message.
    waitUntil([] { return false; }, 700);
    // Fetched before the next ASSERT, so that a failure there does not leave stderr captured.
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(grew);
    EXPECT_EQ(NettopMonitorTestAccess::retryDelayMs(m_monitor), 320) << "capped";
    EXPECT_TRUE(m_monitor.isMonitoring());
    EXPECT_EQ(m_results, 0);
    const size_t at = errors.find("cannot be started");
    ASSERT_NE(at, std::string::npos) << errors;
    EXPECT_NE(errors.find(later.toStdString()), std::string::npos) << errors;
    EXPECT_EQ(errors.find("cannot be started", at + 1), std::string::npos) << "said once: " << errors;

    // Once the program is there, a retry runs it, and its listings keep coming.
    qputenv("CORVANE_FEED_REPEAT_FILE", fixturePath(QStringLiteral("nettop-monitor/second.csv")).toLocal8Bit());
    qputenv("CORVANE_FEED_REPEAT", "2");
    // Replaces the delay of 0 that feed() has set, to keep the listings apart.
    qputenv("CORVANE_FEED_DELAY_MS", "100");
    ASSERT_TRUE(QFile::copy(binPath(QStringLiteral("corvane-test-feeder")), later));
    ASSERT_TRUE(QFile::setPermissions(later, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(waitUntil([&] { return m_results == 1; }, 5000));
    EXPECT_FALSE(m_monitor.isBackingOff());
    EXPECT_TRUE(waitUntil([&] { return m_results == 2; }, 5000)) << "the next listing";
    // The failed attempts logged nothing, and both listings came from the same process.
    EXPECT_EQ(launches(), 1);

    // Switched off while backing off, nothing is tried any more.
    ASSERT_TRUE(QFile::remove(later));
    testing::internal::CaptureStderr();
    // No hold time is set, so the running feeder ends by itself; the next start then finds no file
    // and the backing off begins again.
    ASSERT_TRUE(waitUntil([&] { return m_monitor.isBackingOff(); }, 5000));
    m_monitor.setRunNettop(false);
    EXPECT_FALSE(m_monitor.isMonitoring());
    testing::internal::GetCapturedStderr();
}

TEST_F(NettopRun, FailedStartsCostNoDescriptor)
{
    // Passes every check on the file; its exec fails.
    const QString garbage = m_dir.filePath(QStringLiteral("garbage"));
    // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
    // the escape.
    ASSERT_TRUE(writeFile(garbage, "\x7f" "ELF not really"));
    ASSERT_TRUE(QFile::setPermissions(garbage, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    testing::internal::CaptureStderr();
    // The two programs fail at different stages: one does not exist, the other is there but cannot
    // be executed.
    for (const QString &program : {m_dir.filePath(QStringLiteral("no-such-sampler")), garbage}) {
        SCOPED_TRACE(program.toStdString());
        m_monitor.setNettopProgram(program);
        // Process objects waiting for deleteLater are deleted first. Descriptors they still held
        // would raise the starting count and could hide a leak.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const int before = openDescriptors();
        // With a hundred runs, even one descriptor lost per run stands out clearly from the
        // starting count.
        for (int i = 0; i < 100; ++i) {
            m_monitor.reloadNettop();
            ASSERT_TRUE(waitUntil([&] { return !m_monitor.isRunInProgress(); }, 5000));
        }
        EXPECT_TRUE(waitUntil(
            [&] {
                // Repeated at every poll, since objects can be queued for deletion while the wait
                // goes on.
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
