/*
 * Runs a TopMonitor against a feeder program that replays fixture text, and checks which snapshots
 * come out, when, and how the sampler is restarted. The feeder takes its orders from environment
 * variables, which a child process inherits at launch, so they must be set before the monitor
 * starts it. Snapshots come back through topDictChanged, where the fixture sorts them into two
 * lists. Waiting is done by waitUntil; given a condition that stays false, it is a plain delay
 * during which snapshots still arrive. The plain TEST cases start no sampler and call the
 * monitor's methods directly.
 */
#include "SnapshotKeys.h"
#include "TestSupport.h"
#include "util/ProcessCounts.h"
#include "TopMonitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <unistd.h>

using namespace SnapshotKeys;
using corvane::test::binPath;
using corvane::test::fixturePath;
using corvane::test::openDescriptors;
using corvane::test::waitUntil;

// Fills the monitor's caches without real sensors and shortens its waits. It is the one place in
// these tests that names the monitor's internal members, so a change to those members is followed
// here.
struct TopMonitorTestAccess {
    static void seedCpu(TopMonitor &m, int cores)
    {
        // The cache is an optional, so it is given an empty list before anything is appended
        // through it.
        m.m_cpuUsageCache = QList<QVariantList>();
        // Makes one history more than there are cores. With 4 cores, histories 0 to 3 belong to
        // the cores and 4 is the average. Each holds its own index as its single reading, so a
        // test can tell from the value which history a lookup returned.
        for (int i = 0; i <= cores; ++i)
            m.m_cpuUsageCache->append(QVariantList{QVariant(double(i))});
    }
    static void seedFans(TopMonitor &m, int fans)
    {
        // Built like the CPU histories, with the average last: 2 fans give 1000 and 1001 for the
        // fans and 1002 for the average.
        QList<QVariantList> histories;
        for (int i = 0; i <= fans; ++i)
            histories.append(QVariantList{QVariant::fromValue(float(1000 + i))});
        m.temperatureFanSampler().setFanMoveCacheArray(histories);
    }
    static void seedTemperature(TopMonitor &m, const QString &sensor)
    {
        m.temperatureFanSampler().setTemperatureCacheDict(QMap<QString, QVariantList>{{sensor, QVariantList{QVariant(50.0)}}});
    }
    static void seedNetwork(TopMonitor &m)
    {
        // The two directions get different values, so a lookup that mixed them up would show.
        m.m_networkInCache = {QVariant(quint64(11))};
        m.m_networkOutCache = {QVariant(quint64(22))};
    }
    // Waits short enough for a test: the interval between snapshots, how long a silent
    // sampler is given (0: derived from the interval) and the restart back-off.
    static void setWaits(TopMonitor &m, int intervalMs, int silentMs = 0, int firstRestartMs = 0, int maxRestartMs = 0)
    {
        m.m_publishIntervalOverrideMs = intervalMs;
        m.m_watchdogOverrideMs = silentMs;
        SamplerProcess &sampler = m.m_topTask;
        // A delay given as 0 is replaced by the sampler's present value, so passing only an
        // interval leaves the back-off as it was.
        sampler.setBackOff(firstRestartMs > 0 ? firstRestartMs : sampler.firstDelayMs(),
                           maxRestartMs > 0 ? maxRestartMs : sampler.longestDelayMs());
        if (firstRestartMs > 0)
            sampler.resetBackOff();
    }
    static qint64 samplerPid(const TopMonitor &m) { return m.m_topTask.processId(); }
    static qsizetype energyHistory(const TopMonitor &m) { return m.m_energyConsumptionCache.size(); }
};

namespace {

using corvane::test::childrenByState;

// Runs the monitor against the replaying stand-in sampler and collects its snapshots:
// those made from samples, and apart from them those of the hardware alone.
class MonitorRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvane::test::ensureApplication();
        ASSERT_TRUE(m_dir.isValid());
        // The feeder records the arguments of its launches in this file, one line per launch, and
        // launches() reads them back. The path has to be in the environment before the first
        // start.
        m_argsFile = m_dir.filePath(QStringLiteral("args"));
        qputenv("CORVANE_FEED_ARGS_OUT", m_argsFile.toLocal8Bit());
        // Gives each test a working feed to begin with. A test that needs another one calls feed
        // again before it starts the monitor.
        feed(QStringLiteral("two-samples.txt"));
        m_monitor.setTopProgram(binPath(QStringLiteral("corvane-test-feeder")));
        // A tenth of a second between snapshots instead of three: the tests that are not about
        // the pace need not wait for it.
        TopMonitorTestAccess::setWaits(m_monitor, 100);
        // The flag alone decides the list. A snapshot without it reads as false and counts as made
        // from a sample, even if its process list is empty.
        QObject::connect(&m_monitor, &TopMonitor::topDictChanged, [this](const QVariant &now) {
            const QVariantMap snapshot = now.toMap();
            if (snapshot.value(ProcessListStale).toBool())
                m_stale.append(snapshot);
            else
                m_snapshots.append(snapshot);
        });
    }
    void TearDown() override
    {
        // The snapshot lists are declared after the monitor and so are destroyed before it.
        // Stopping here keeps the handler above from appending to a list that is gone.
        m_monitor.stopMonitoringTop();
        // The variables belong to the whole test process. feed does not touch the two repeat
        // variables, so without this a repeating feed would carry over into the next test.
        for (const char *name : {"CORVANE_FEED_ARGS_OUT", "CORVANE_FEED_FILE", "CORVANE_FEED_CHUNK", "CORVANE_FEED_DELAY_MS",
                                 "CORVANE_FEED_START_MS", "CORVANE_FEED_HOLD_MS", "CORVANE_FEED_REPEAT_FILE",
                                 "CORVANE_FEED_REPEAT"})
            qunsetenv(name);
    }

    // Sets what the next launched sampler does: startMs passes before it writes, chunk and delayMs
    // pace the writing, and holdMs is how long it stays alive after the text. A sampler that is
    // already running keeps the environment it was started with, so calling this does not change
    // it.
    static void feed(const QString &fixture, int chunk = 0, int delayMs = 0, int holdMs = 5000, int startMs = 0)
    {
        // An absolute path is taken as it is, which lets a test feed a file it wrote itself, or
        // /dev/null.
        const QString path = fixture.startsWith(u'/') ? fixture : fixturePath(QStringLiteral("top/") + fixture);
        qputenv("CORVANE_FEED_FILE", path.toLocal8Bit());
        qputenv("CORVANE_FEED_CHUNK", QByteArray::number(chunk));
        qputenv("CORVANE_FEED_DELAY_MS", QByteArray::number(delayMs));
        qputenv("CORVANE_FEED_HOLD_MS", QByteArray::number(holdMs));
        qputenv("CORVANE_FEED_START_MS", QByteArray::number(startMs));
    }
    // After the text, the sampler writes this fixture again and again (times 0: without end).
    static void feedRepeating(const QString &fixture, int times = 0)
    {
        const QString path = fixture.startsWith(u'/') ? fixture : fixturePath(QStringLiteral("top/") + fixture);
        qputenv("CORVANE_FEED_REPEAT_FILE", path.toLocal8Bit());
        qputenv("CORVANE_FEED_REPEAT", QByteArray::number(times));
    }

    QStringList launches() const
    {
        QFile file(m_argsFile);
        // Without a launch there is no file, so a failed open means zero launches and not an
        // error.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QStringList firstRowNames() const
    {
        QStringList names;
        // Gives one string per snapshot, the name and CPU figure of its first row, such as "My
        // Sync Tool 0.123000". With an empty process list, value(0) yields an empty value and the
        // string is a single space.
        for (const QVariantMap &s : m_snapshots)
            names << s.value(ProcessList).toList().value(0).toMap().value(ProcessName).toString()
                         + QLatin1Char(' ') + s.value(ProcessList).toList().value(0).toMap().value(CPUUsage).toString();
        return names;
    }

    QTemporaryDir m_dir;
    QString m_argsFile;
    // Declared after m_dir, so the monitor is destroyed while the directory still exists. The 3 is
    // the number of seconds between samples, which SetUp overrides for the snapshot pace.
    TopMonitor m_monitor{10, 3};
    QList<QVariantMap> m_snapshots; // made from samples
    QList<QVariantMap> m_stale;     // the hardware alone, while no sample came
};

// Keys that only the sampler's text gives; a hardware-only snapshot has none of them.
const QLatin1StringView SamplerKeys[] = {topResult, MemoryStats, CPUUserUsage, CPUSysUsage, CPUIdle, CPUTotalUsage,
                                         EnergyUsageDict, EnergyConsumption, EnergyConsumptionMinuteStats};

// Checks a snapshot published while no sample came: it is marked stale, has an empty process list,
// has none of the sampler's figures and still has its hardware sections.
void expectHardwareOnly(const QVariantMap &snapshot)
{
    EXPECT_TRUE(snapshot.value(ProcessListStale).toBool());
    // Checked apart from the emptiness below, because a missing key would also read as an empty
    // list.
    EXPECT_TRUE(snapshot.contains(ProcessList));
    EXPECT_TRUE(snapshot.value(ProcessList).toList().isEmpty());
    for (QLatin1StringView key : SamplerKeys)
        EXPECT_FALSE(snapshot.contains(key)) << key.data();
    EXPECT_TRUE(snapshot.contains(NetStatistics)) << "the hardware sections are there";
    EXPECT_TRUE(snapshot.contains(BatteryStats));
}

TEST(TopMonitorArguments, FollowSettings)
{
    struct Case {
        bool sortByMemory, checkMemory;
        int listMax, refreshSec;
        const char *expected;
    };
    // The cases cover the four combinations of the two flags. Sorting by memory adds "-o rsize";
    // checking memory drops "-R" and appends the pageins, rsize and vsize columns. So {true,
    // false, 5, 1} gives both "-o rsize" and "-R" but no memory columns. The whole joined line is
    // compared, which also fixes the order of the arguments.
    const Case cases[] = {
        {false, false, 10, 3, "-l 0 -u -n 10 -s 3 -R -stats pid,command,cpu,time,threads,user,msgsent,msgrecv,sysbsd,sysmach,power"},
        {true, true, 15, 2, "-l 0 -u -n 15 -s 2 -o rsize -stats pid,command,cpu,time,threads,user,msgsent,msgrecv,sysbsd,sysmach,power,pageins,rsize,vsize"},
        {true, false, 5, 1, "-l 0 -u -n 5 -s 1 -o rsize -R -stats pid,command,cpu,time,threads,user,msgsent,msgrecv,sysbsd,sysmach,power"},
        {false, true, 0, 5, "-l 0 -u -n 0 -s 5 -stats pid,command,cpu,time,threads,user,msgsent,msgrecv,sysbsd,sysmach,power,pageins,rsize,vsize"},
    };
    for (const Case &c : cases) {
        TopMonitor monitor;
        monitor.setSortByMemory(c.sortByMemory);
        monitor.setCheckMemory(c.checkMemory);
        monitor.setListMax(c.listMax);
        monitor.setRefreshSec(c.refreshSec);
        EXPECT_FALSE(monitor.isSamplerRunning()) << "changing settings while stopped only stores them";
        EXPECT_EQ(monitor.topArguments().join(u' ').toStdString(), c.expected);
    }
}

TEST(TopMonitorSettings, DefaultsAndSetByKey)
{
    TopMonitor monitor;
    EXPECT_EQ(monitor.listMax(), 10);
    EXPECT_EQ(monitor.refreshSec(), 2);
    EXPECT_FALSE(monitor.runTop());
    EXPECT_TRUE(monitor.monitorCPU());
    EXPECT_FALSE(monitor.monitorProcessUsage());
    EXPECT_FALSE(monitor.hasTopDict());
    EXPECT_FALSE(monitor.property("topDict").isValid()) << "no snapshot before the first sample";

    // setProperty returns true only for a property the class declares, so these lines check the
    // names as well as the setters. A misspelt name would make a dynamic property and return
    // false.
    EXPECT_TRUE(monitor.setProperty("listMax", 15));
    EXPECT_TRUE(monitor.setProperty("sortByMemory", true));
    EXPECT_TRUE(monitor.setProperty("monitorNetwork", false));
    EXPECT_EQ(monitor.listMax(), 15);
    EXPECT_TRUE(monitor.sortByMemory());
    EXPECT_FALSE(monitor.monitorNetwork());

    // Values that would break the rates and the history length are kept in range.
    const std::pair<int, int> refresh[] = {{0, 1}, {-4, 1}, {61, 60}, {4, 4}};
    for (auto [set, stored] : refresh) {
        monitor.setProperty("refreshSec", set);
        EXPECT_EQ(monitor.refreshSec(), stored) << set;
    }
    // A negative list length becomes 0, which the arguments test shows is passed on as "-n 0".
    monitor.setListMax(-3);
    EXPECT_EQ(monitor.listMax(), 0);
}

TEST_F(MonitorRun, TwoSamplesInOneWriteGiveTwoSnapshotsAnIntervalApart)
{
    // The first goes out at once; the second is held until the interval is up, although the
    // sampler writes nothing more.
    const int interval = 800;
    // Replaces the 100 ms from SetUp with an interval long enough to tell a held snapshot from one
    // sent at once.
    TopMonitorTestAccess::setWaits(m_monitor, interval);
    QList<qint64> times;
    QElapsedTimer clock;
    // A second handler on the same signal, so times gets an entry for each snapshot of either
    // kind. The size check below therefore also fails if a hardware-only snapshot came in between.
    QObject::connect(&m_monitor, &TopMonitor::topDictChanged, [&] { times.append(clock.elapsed()); });
    clock.start();
    m_monitor.startMonitoringTop();
    ASSERT_TRUE(waitUntil([&] { return m_snapshots.size() >= 2; }, 10000));
    EXPECT_EQ(firstRowNames(), (QStringList{"My Sync Tool 0.123000", "My Sync Tool 1.500000"}));
    EXPECT_EQ(m_snapshots[1].value(CPUIdle), QStringLiteral("25.00"));
    EXPECT_EQ(launches(), QStringList{m_monitor.topArguments().join(u' ')});
    ASSERT_EQ(times.size(), 2);
    // Allows a tenth of the interval for timer tolerance: with 800 the gap must be at least 720
    // ms.
    EXPECT_GE(times[1] - times[0], interval * 9 / 10);
    EXPECT_TRUE(m_stale.isEmpty());
}

TEST_F(MonitorRun, SamplerWritingWithoutPauseIsPublishedOncePerInterval)
{
    const int interval = 300;
    TopMonitorTestAccess::setWaits(m_monitor, interval);
    // One sample, then another every 5 ms, without end.
    feed(QStringLiteral("default.txt"), 0, 5, 0);
    feedRepeating(QStringLiteral("second.txt"));
    QElapsedTimer clock;
    clock.start();
    m_monitor.startMonitoringTop();
    ASSERT_TRUE(waitUntil([&] { return m_snapshots.size() >= 4; }, 15000));
    // The time includes the start of the sampler, before the first snapshot, so the bound below
    // errs on the generous side. At 900 ms it allows 900 / 270 = 3 gaps, that is 4 snapshots.
    const qint64 elapsed = clock.elapsed();
    m_monitor.stopMonitoringTop();
    // However fast the samples come, a snapshot waits nine tenths of an interval for the last.
    EXPECT_LE(m_snapshots.size() - 1, elapsed / (interval * 9 / 10));
    EXPECT_EQ(m_snapshots[0].value(CPUUserUsage), QStringLiteral("5.26")) << "the first sample goes out at once";
    for (qsizetype i = 1; i < m_snapshots.size(); ++i)
        EXPECT_EQ(m_snapshots[i].value(CPUUserUsage), QStringLiteral("50.00")) << "then the newest, " << i;
    EXPECT_TRUE(m_stale.isEmpty());
}

// Text that does not begin at a sample's first line is no snapshot of its own.
TEST_F(MonitorRun, SampleCutInTwoGivesOneSnapshot)
{
    QFile f(fixturePath(QStringLiteral("top/default.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray sample = f.readAll();
    struct Case {
        const char *what;
        QByteArray head, tail; // the sampler writes the tail a second after the head
        QByteArray published;
        bool cpu;
    };
    // In the first two cases the head begins like a sample and is published when the sampler falls
    // quiet; the tail, which lacks a first line, must then be dropped. In the third the noise must
    // be dropped and the sample after it published whole.
    const Case cases[] = {
        {"cut inside the table", sample.left(450), sample.mid(450), sample.left(450), true},
        {"cut before the CPU line", sample.left(60), sample.mid(60), sample.left(60), false},
        {"noise before the first sample", "starting up\n", sample, sample, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one monitor, so the count must start from zero for each.
        m_snapshots.clear();
        const QString head = m_dir.filePath(QStringLiteral("head")), tail = m_dir.filePath(QStringLiteral("tail"));
        ASSERT_TRUE(corvane::test::writeFile(head, c.head));
        ASSERT_TRUE(corvane::test::writeFile(tail, c.tail));
        // The hold of 10 s outlasts the test's waits. A sampler that ended sooner would be
        // restarted and write the head again, which would add a snapshot.
        feed(head, 0, 1000, 10000);
        feedRepeating(tail, 1);
        m_monitor.startMonitoringTop();
        ASSERT_TRUE(waitUntil([&] { return !m_snapshots.isEmpty(); }, 5000));
        waitUntil([] { return false; }, 1800); // the tail comes meanwhile
        m_monitor.stopMonitoringTop();
        ASSERT_EQ(m_snapshots.size(), 1);
        EXPECT_EQ(m_snapshots[0].value(topResult).toString().toUtf8(), c.published);
        EXPECT_EQ(m_snapshots[0].contains(CPUTotalUsage), c.cpu) << "no CPU line, no CPU figures (not 100%)";
    }
}

TEST_F(MonitorRun, ByteByByteOutputGivesTheSameSnapshots)
{
    // Hardware readings differ from moment to moment: read them from an empty tree.
    TopMonitor reference{10, 3};
    for (TopMonitor *m : {&reference, &m_monitor}) {
        m->setProcfsRoot(m_dir.path());
        m->setSysfsRoot(m_dir.path());
    }
    QList<QVariantMap> whole;
    // The reference monitor gets whole samples directly, in the order in which the feeder sends
    // them. The order matters because a snapshot also carries figures built from earlier samples.
    for (const char *name : {"default.txt", "second.txt"}) {
        QFile f(fixturePath(QStringLiteral("top/") + QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        reference.loadTopInfo(f.readAll());
        whole.append(reference.topDict());
    }

    // Writes one byte at a time with a pause of 1 ms, so the gaps within a sample must not be
    // mistaken for its end.
    feed(QStringLiteral("two-samples.txt"), 1, 1);
    m_monitor.startMonitoringTop();
    ASSERT_TRUE(waitUntil([&] { return m_snapshots.size() >= 2; }, 20000));
    waitUntil([] { return false; }, 200); // nothing more may follow
    ASSERT_EQ(m_snapshots.size(), 2);
    // Whole maps are compared, including the raw text, so a byte lost or doubled on the way would
    // show here.
    EXPECT_EQ(m_snapshots[0], whole[0]);
    EXPECT_EQ(m_snapshots[1], whole[1]);
}

TEST_F(MonitorRun, SnapshotFollowsTheLastByteQuickly)
{
    // One sample, then the sampler stays silent: the quiet period completes it.
    feed(QStringLiteral("default.txt"), 0, 0, 10000);
    // No second sample follows to mark the end of the first, and the feeder lives for 10 s, so its
    // exit cannot complete the sample within the 3 s allowed.
    m_monitor.startMonitoringTop();
    ASSERT_TRUE(waitUntil([&] { return m_snapshots.size() == 1; }, 3000));
    EXPECT_TRUE(m_monitor.isSamplerRunning());
}

TEST_F(MonitorRun, RestartUsesNewSettingsAndDropsLateOutput)
{
    // The first sampler writes only after a while; it is replaced before it does.
    feed(QStringLiteral("default.txt"), 0, 0, 5000, 400);
    m_monitor.startMonitoringTop();
    waitUntil([] { return false; }, 100);
    // Affects only the sampler launched by the next line; the first one still has its 400 ms start
    // delay and default.txt.
    feed(QStringLiteral("second.txt"), 0, 0, 5000, 0);
    // Changing a setting while the sampler runs replaces it at once.
    m_monitor.setListMax(7);
    ASSERT_TRUE(waitUntil([&] { return !m_snapshots.isEmpty(); }, 3000));
    // Runs well past the 400 ms at which the first sampler would have written, so late output from
    // it would have arrived by now. It would show as 5.26 instead of 50.00.
    waitUntil([] { return false; }, 800);
    for (const QVariantMap &s : std::as_const(m_snapshots))
        EXPECT_EQ(s.value(CPUUserUsage), QStringLiteral("50.00")) << "only the new sampler's output counts";
    const QStringList started = launches();
    ASSERT_EQ(started.size(), 2);
    EXPECT_TRUE(started[1].contains(QStringLiteral("-n 7 ")));
}

TEST_F(MonitorRun, RunTopSwitches)
{
    m_monitor.setRunTop(true);
    m_monitor.setRunTop(true);
    ASSERT_TRUE(waitUntil([&] { return m_snapshots.size() >= 2; }, 5000));
    EXPECT_EQ(launches().size(), 1) << "switching on twice starts one sampler";

    // Switching off the usage records also switches off the sampler, although it was started
    // through setRunTop. Switching them on again further down starts it.
    m_monitor.setMonitorProcessUsage(false);
    EXPECT_FALSE(m_monitor.runTop());
    EXPECT_FALSE(m_monitor.isSamplerRunning());
    const qsizetype seen = m_snapshots.size(), stale = m_stale.size();
    // Four intervals of 100 ms, time enough for a timer left running to publish something.
    waitUntil([] { return false; }, 400);
    EXPECT_EQ(m_snapshots.size(), seen);
    EXPECT_EQ(m_stale.size(), stale) << "stopped means no snapshots at all";
    EXPECT_TRUE(m_monitor.hasTopDict()) << "the last snapshot stays published";

    m_monitor.setRunTop(false); // while stopped: nothing
    EXPECT_EQ(launches().size(), 1);
    m_monitor.setMonitorProcessUsage(true);
    EXPECT_TRUE(m_monitor.isSamplerRunning());
    // The monitor counts as running as soon as it is told to start, but the launch is recorded by
    // the new process itself, so this has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return launches().size() == 2; }, 3000));
}

TEST_F(MonitorRun, SamplerThatEndsIsRestartedWithGrowingDelay)
{
    // With a hold of 0 the sampler ends right after its text, which here stands for a sampler that
    // keeps quitting.
    feed(QStringLiteral("default.txt"), 0, 0, 0);
    m_monitor.startMonitoringTop();
    // Launches at about 0 s, 1 s and 3 s: a few, never a spin.
    waitUntil([] { return false; }, 3600);
    // Delays of 1 s and then 2 s give three launches within the 3.6 s; the range leaves room for
    // one fewer or one more on a slow or fast machine.
    const qsizetype count = launches().size();
    EXPECT_GE(count, 2);
    EXPECT_LE(count, 4);
    EXPECT_EQ(m_snapshots.size(), count) << "each run's one sample is published once";
    EXPECT_TRUE(m_monitor.runTop());
}

TEST_F(MonitorRun, MissingProgramDoesNotSpinAndTheHardwareIsStillPublished)
{
    m_monitor.setTopProgram(m_dir.filePath(QStringLiteral("no-such-sampler")));
    m_monitor.startMonitoringTop();
    waitUntil([] { return false; }, 1500);
    EXPECT_TRUE(m_snapshots.isEmpty());
    ASSERT_FALSE(m_stale.isEmpty());
    expectHardwareOnly(m_stale.last());
    // Nine tenths of the 100 ms interval is 90, so 1500 / 90 allows at most 16 snapshots.
    EXPECT_LE(m_stale.size(), 1500 / 90) << "at the interval";
    EXPECT_EQ(launches().size(), 0);
    EXPECT_TRUE(m_monitor.isSamplerRunning()) << "a restart stays scheduled";
    m_monitor.stopMonitoringTop();
    EXPECT_FALSE(m_monitor.isSamplerRunning());
}

TEST_F(MonitorRun, UnstartableSamplerIsSaidOnceAndCostsNoDescriptor)
{
    // These are static because a message handler is a plain function pointer, so the lambda cannot
    // capture locals.
    static int warnings = 0;
    static QtMessageHandler previous = nullptr;
    // A static keeps its value when the test is repeated in the same process, so the count is set
    // back here.
    warnings = 0;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (text.contains(QStringLiteral("cannot be started")))
            ++warnings;
        else if (previous)
            previous(type, context, text);
    });
    // Passes every check on the file; its exec fails.
    const QString garbage = m_dir.filePath(QStringLiteral("garbage"));
    // The literal is split because E is a hex digit: written in one piece, the escape would
    // swallow it.
    ASSERT_TRUE(corvane::test::writeFile(garbage, "\x7f" "ELF not really"));
    // Without the execute permission the file would already fail the checks before exec.
    ASSERT_TRUE(QFile::setPermissions(garbage, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString programs[] = {m_dir.filePath(QStringLiteral("no-such-sampler")), garbage};
    for (const QString &program : programs) {
        SCOPED_TRACE(program.toStdString());
        m_monitor.setTopProgram(program);
        // Objects left to deleteLater may still hold descriptors. Deleting them first keeps the
        // starting count from being too high, which would hide a leak.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const int before = openDescriptors();
        // Each start is one launch; the restart it schedules is cancelled by the next.
        for (int i = 0; i < 100; ++i)
            m_monitor.startMonitoringTop();
        EXPECT_TRUE(m_monitor.isSamplerRunning()) << "a restart stays scheduled";
        m_monitor.stopMonitoringTop();
        // Failed launches are cleaned up late, so the count is polled and pending deletions are
        // carried out on each try. If each launch left even one descriptor behind, the count would
        // end at least 100 above the start.
        EXPECT_TRUE(waitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return m_monitor.findChildren<QProcess *>().isEmpty() && openDescriptors() <= before;
            },
            10000))
            << "descriptors before: " << before << ", after 100 failed launches: " << openDescriptors();
    }
    qInstallMessageHandler(previous);
    // Both programs together make 200 failed starts, so changing to another program that fails
    // does not bring a second warning.
    EXPECT_EQ(warnings, 1) << "said once while it keeps failing";
}

TEST_F(MonitorRun, SilentSamplerIsReplacedWhileTheHardwareIsPublished)
{
    struct Case {
        const char *what;
        QString feed;
        bool writesASample;
    };
    const Case cases[] = {
        {"hangs after its first sample", QStringLiteral("default.txt"), true},
        {"never writes", QStringLiteral("/dev/null"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The feeder's record would otherwise still hold the launches of the previous case, and
        // the wait for three launches would end at once.
        QFile::remove(m_argsFile);
        // The hold of 60 s is longer than the waits below, so a sampler is replaced for its
        // silence and not because it ended.
        feed(c.feed, 0, 0, 60000);
        // A sampler may be silent for 700 ms, and restarts wait 100 to 200 ms. As a first delay is
        // given, the back-off is also reset, so the second case does not begin with the delay the
        // first one reached.
        TopMonitorTestAccess::setWaits(m_monitor, 100, 700, 100, 200);
        m_monitor.setMonitorProcessUsage(true); // starts the sampler; usage records are kept
        // Three launches mean that two silent samplers were replaced.
        ASSERT_TRUE(waitUntil([&] { return launches().size() >= 3; }, 20000));
        ASSERT_TRUE(waitUntil([&] { return childrenByState().value(u'Z') == 0; }, 5000)) << "the replaced ones are reaped";
        // Z, R and S are the system's letters for zombie, running and sleeping processes. Two live
        // children are allowed because the old sampler may still be ending when the new one
        // starts.
        EXPECT_LE(childrenByState().value(u'R') + childrenByState().value(u'S'), 2) << "one sampler, perhaps one ending";
        m_monitor.setMonitorProcessUsage(false);

        ASSERT_FALSE(m_stale.isEmpty());
        for (const QVariantMap &snapshot : std::as_const(m_stale))
            expectHardwareOnly(snapshot);
        if (c.writesASample) {
            // Two and not three, since the third launch may be on record before its sample has
            // been published.
            EXPECT_GE(m_snapshots.size(), 2) << "each new sampler's sample";
            // Only samples feed the histories of the sampler's figures: no zeros for the
            // time without a process list.
            EXPECT_EQ(TopMonitorTestAccess::energyHistory(m_monitor), m_snapshots.size());
            // Usage records are keyed by PID and name, joined with "//".
            const std::optional<QVariantMap> usage = m_monitor.usageInfoDictForKey(QStringLiteral("412//My Sync Tool"));
            ASSERT_TRUE(usage);
            EXPECT_EQ(usage->value(usageCache).toList().size(), m_snapshots.size());
        } else {
            EXPECT_TRUE(m_snapshots.isEmpty());
        }
        m_snapshots.clear();
        m_stale.clear();
    }
}

TEST_F(MonitorRun, OversizedSampleIsDroppedAndTheSamplerRestarted)
{
    static int warnings = 0;
    static QtMessageHandler previous = nullptr;
    warnings = 0;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (text.contains(QStringLiteral("MiB")))
            ++warnings;
        else if (previous)
            previous(type, context, text);
    });
    TopMonitorTestAccess::setWaits(m_monitor, 100, 0, 100, 200);
    // A sample that never ends: its first lines, then filler without end.
    feed(QStringLiteral("default.txt"), 0, 0, 0);
    // The filler brings no new first line and leaves no quiet period, so nothing marks the sample
    // as finished and it grows until the monitor gives up on it.
    feedRepeating(QStringLiteral("filler.txt"));
    m_monitor.startMonitoringTop();
    // Three launches mean that the sample was dropped at least twice, which is what makes the
    // single warning below worth checking.
    const bool restarted = waitUntil([&] { return launches().size() >= 3; }, 20000);
    m_monitor.stopMonitoringTop();
    // Put back before the ASSERT below, because a failing ASSERT leaves the test at once and the
    // handler would stay installed for the tests after it.
    qInstallMessageHandler(previous);
    ASSERT_TRUE(restarted);
    EXPECT_TRUE(m_snapshots.isEmpty()) << "no part of an oversized sample is published";
    EXPECT_FALSE(m_stale.isEmpty());
    EXPECT_EQ(warnings, 1) << "said once";
}

// The fault test: the sampler is killed fifty times. Each time it comes back, the snapshots of
// the hardware keep coming while it is down, and no ended sampler is left unreaped.
TEST_F(MonitorRun, SamplerKilledFiftyTimesComesBackEachTime)
{
    // Hardware-only snapshots go out 90 ms after the last one; the sampler comes back after
    // 200 ms, so each time it is down holds at least one.
    TopMonitorTestAccess::setWaits(m_monitor, 60, 0, 200, 200);
    feed(QStringLiteral("default.txt"), 0, 50, 0);
    feedRepeating(QStringLiteral("second.txt"));
    m_monitor.startMonitoringTop();
    constexpr int Kills = 50;
    // Goes round 51 times: the last round only waits for a sample, to show that the sampler also
    // came back after the fiftieth kill.
    for (int round = 0; round <= Kills; ++round) {
        const qsizetype seen = m_snapshots.size();
        ASSERT_TRUE(waitUntil([&] { return m_snapshots.size() > seen; }, 10000)) << "a sample from run " << round;
        if (round == Kills)
            break;
        const qint64 pid = TopMonitorTestAccess::samplerPid(m_monitor);
        // The check must come before the kill: a PID of 0 would send SIGKILL to the test's own
        // process group.
        ASSERT_GT(pid, 0) << round;
        // Counted before the kill, so a hardware snapshot that comes right after it is not missed.
        const qsizetype stale = m_stale.size();
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0) << round;
        ASSERT_TRUE(waitUntil([&] { return m_stale.size() > stale; }, 10000)) << "hardware while down, " << round;
    }
    // The first launch and one for each kill. More would mean that the monitor also restarted a
    // sampler that was alive.
    EXPECT_EQ(launches().size(), Kills + 1);
    EXPECT_TRUE(m_monitor.runTop());
    EXPECT_TRUE(m_monitor.isSamplerRunning());

    for (const QVariantMap &snapshot : std::as_const(m_snapshots))
        EXPECT_TRUE(snapshot.contains(CPUTotalUsage)) << "CPU figures from the sampler";
    // Per-core CPU is read at every snapshot, samples or not: every one after the first
    // reading has it.
    ASSERT_GE(m_stale.size(), Kills);
    for (const QVariantMap &snapshot : std::as_const(m_stale)) {
        expectHardwareOnly(snapshot);
        EXPECT_FALSE(snapshot.value(CPUUsage).toList().isEmpty());
        // The average is a fraction, so 1.0 stands for all cores fully busy.
        const double average = snapshot.value(CPUUsageCoreAverage).toDouble();
        EXPECT_TRUE(average >= 0.0 && average <= 1.0) << average;
    }

    EXPECT_TRUE(waitUntil([&] { return childrenByState().value(u'Z') == 0; }, 5000)) << "killed samplers are reaped";
    m_monitor.stopMonitoringTop();
    EXPECT_TRUE(waitUntil([&] { return childrenByState().isEmpty(); }, 10000)) << "the last one ends on SIGTERM";
}

TEST(TopMonitorSamples, InvalidUtf8AndSignalCarriesOldSnapshot)
{
    TopMonitor monitor;
    QList<std::pair<QVariant, QVariant>> changes;
    QObject::connect(&monitor, &TopMonitor::topDictChanged,
                     [&](const QVariant &now, const QVariant &old) { changes.append({now, old}); });
    QFile f(fixturePath(QStringLiteral("top/invalid-utf8.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    monitor.loadTopInfo(f.readAll());
    // An empty sample still publishes a snapshot. It is loaded only to see the first one handed
    // over as the old value.
    monitor.loadTopInfo(QByteArray());
    ASSERT_EQ(changes.size(), 2);
    const QVariantMap bad = changes[0].first.toMap();
    EXPECT_FALSE(bad.contains(topResult));
    EXPECT_TRUE(bad.value(ProcessList).toList().isEmpty());
    EXPECT_TRUE(bad.value(MemoryStats).toMap().isEmpty());
    EXPECT_FALSE(bad.contains(CPUTotalUsage));
    // Text that cannot be read is still a sample: the snapshot lacks its figures but is not marked
    // as hardware-only.
    EXPECT_FALSE(bad.contains(ProcessListStale));
    // There was no snapshot before the first sample, so the old value is invalid rather than an
    // empty map.
    EXPECT_FALSE(changes[0].second.isValid());
    EXPECT_EQ(changes[1].second.toMap(), bad);
}

TEST(TopMonitorSamples, EnergyHistoryAndMemoryColumns)
{
    TopMonitor monitor{10, 3};
    monitor.setCheckMemory(true);
    QFile f(fixturePath(QStringLiteral("top/memory-columns.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray sample = f.readAll();
    monitor.loadTopInfo(sample);
    // The same sample goes in twice, so the current and the last energy value must both be 1.6.
    monitor.loadTopInfo(sample);
    const QVariantMap row = monitor.topDict().value(ProcessList).toList().value(0).toMap();
    // The memory columns are kept as the sampler writes them: "1446M" stays text and is not turned
    // into a number of bytes.
    EXPECT_EQ(row.value(PageIns), QStringLiteral("12"));
    EXPECT_EQ(row.value(RealMemorySize), QStringLiteral("1446M"));
    const QVariantMap energy = monitor.topDict().value(EnergyConsumptionMinuteStats).toMap();
    EXPECT_FLOAT_EQ(energy.value(CurrentValue).toFloat(), 1.6f);
    EXPECT_FLOAT_EQ(energy.value(LastValue).toFloat(), 1.6f);
}

TEST(TopMonitorUsage, RecordsFollowTheProcessList)
{
    TopMonitor monitor{10, 20}; // a window of 3 readings
    auto rows = [](std::initializer_list<std::tuple<const char *, const char *, const char *>> list) {
        QVariantList out;
        for (auto [pid, name, cpu] : list) {
            QVariantMap row{{ProcessName, QString::fromUtf8(name)}, {CPUUsage, QString::fromUtf8(cpu)}};
            // An empty PID string leaves the key out of the row altogether, as for the kernel row
            // below.
            if (*pid)
                row.insert(PID, QString::fromUtf8(pid));
            out.append(row);
        }
        return out;
    };
    monitor.calcMinuteAppUsage(rows({{"412", "Finder", "0.250000"}, {"", "kernel", "0.000000"}, {"9", "idle", "0.000000"}}));
    const std::optional<QVariantMap> finder = monitor.usageInfoDictForKey(QStringLiteral("412//Finder"));
    ASSERT_TRUE(finder);
    EXPECT_FLOAT_EQ(finder->value(usageInfo).toMap().value(CurrentValue).toFloat(), 0.25f);
    EXPECT_TRUE(monitor.usageInfoDictForKey(QStringLiteral("Finder"))) << "found by process name";
    EXPECT_TRUE(monitor.usageInfoDictForKey(QStringLiteral("kernel"))) << "a row without PID is keyed by its name";
    // The part before "__" names the kind of history and the rest is the key of the record, so
    // both lookups must reach the same readings.
    EXPECT_EQ(monitor.cacheDataForKey(QStringLiteral("CPUUsage__412//Finder")), finder->value(usageCache).toList());

    // Finder leaves the list: it is fed zeros and goes when its window holds only zeros.
    monitor.calcMinuteAppUsage({});
    // After this third call the window of 3 is full: Finder holds 0.25, 0, 0 and stays, while idle
    // holds 0, 0, 0 and goes. The fourth call pushes out the 0.25, leaves Finder with three zeros
    // and removes it.
    monitor.calcMinuteAppUsage({});
    EXPECT_TRUE(monitor.usageInfoDictForKey(QStringLiteral("Finder"))) << "0.25 is still in the window";
    EXPECT_FALSE(monitor.usageInfoDictForKey(QStringLiteral("idle"))) << "never busy: gone once the window is full";
    monitor.calcMinuteAppUsage({});
    EXPECT_FALSE(monitor.usageInfoDictForKey(QStringLiteral("Finder")));
    EXPECT_FALSE(monitor.cacheDataForKey(QStringLiteral("CPUUsage__Finder")));
}

TEST(TopMonitorLookup, GraphWindowKeys)
{
    TopMonitor monitor;
    EXPECT_FALSE(monitor.cacheDataForKey(QStringLiteral("CPUTotalUsage"))) << "nothing before the first reading";
    EXPECT_FALSE(monitor.cacheDataForKey(QStringLiteral("FanMove__Fan0")));

    TopMonitorTestAccess::seedCpu(monitor, 4);  // histories hold 0..3 for the cores, 4 the average
    TopMonitorTestAccess::seedFans(monitor, 2); // 1000, 1001 for the fans, 1002 the average
    TopMonitorTestAccess::seedTemperature(monitor, QStringLiteral("CPU Die"));
    TopMonitorTestAccess::seedNetwork(monitor);

    struct Case {
        const char *key;
        std::optional<double> first; // first reading of the history found, or nothing
    };
    // Cores are counted from 1 and fans from 0, so CPU1 and Fan0 are both the first history. One
    // past the last core gives the average and anything further gives nothing, while a fan number
    // past the end, such as Fan7, falls back to the average.
    const Case cases[] = {
        {"CPUTotalUsage", 4},
        {"CPUUsage__CPU1", 0},
        {"CPUUsage__CPU4", 3},
        {"CPUUsage__CPU5", 4}, // one past the cores: the average
        {"CPUUsage__CPU0", std::nullopt},
        {"CPUUsage__CPU6", std::nullopt},
        {"CPUUsage", std::nullopt}, // no "__": nothing
        {"FanMove__Fan0", 1000},
        {"FanMove__Fan1", 1001},
        {"FanMove__Fan7", 1002},
        {"FanMove__FanAverage", 1002},
        {"Temperature__CPU Die", 50},
        {"Temperature__GPU Die", std::nullopt},
        {"Network__NetworkInMinuteStats", 11},
        {"Network__NetworkOutMinuteStats", 22},
        {"CPUUsage__999//Nobody", std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<QVariantList> history = monitor.cacheDataForKey(QString::fromUtf8(c.key));
        // Must be an ASSERT: if a history came back where none was expected, the comparison below
        // would read an empty optional.
        ASSERT_EQ(history.has_value(), c.first.has_value()) << c.key;
        if (history) {
            EXPECT_EQ(history->value(0).toDouble(), *c.first) << c.key;
        }
    }
}

} // namespace
