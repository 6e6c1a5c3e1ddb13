#include "TopMonitor.h"

#include "BatteryStatus.h"
#include "ChildProcess.h"
#include "CoreUsageSampler.h"
#include "DiskCounters.h"
#include "MinuteStats.h"
#include "NetworkCounters.h"
#include "RootedFs.h"
#include "SnapshotKeys.h"
#include "StringUtility.h"
#include "TopOutputParser.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

// Quiet time after which a pending sample counts as whole: short when it ends at a line
// end (the usual case), longer when the sampler may still be writing its last line.
constexpr int QuietAfterLineMs = 50;
constexpr int QuietMidLineMs = 95;
// A sampler that ends by itself comes back after a delay that doubles up to a minute, so
// a program that cannot run never makes the engine spin.
constexpr int FirstRestartDelayMs = 1000;
constexpr int MaxRestartDelayMs = 60000;
// A sampler that ran this long before ending earns a fresh, short delay.
constexpr qint64 StableRunMs = 30000;
// A sampler that delivers no sample for this many refresh intervals (plus a little, and
// never less than the minimum, which leaves room for a slow start on a loaded machine)
// is taken for hung and replaced.
constexpr int SilentIntervals = 3;
constexpr int SilentGraceMs = 1000;
constexpr int MinSilentMs = 5000;

constexpr int MinRefreshSec = 1;
constexpr int MaxRefreshSec = 60;

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The integer at the start of text, 0 when there is none (as a scanner's intValue).
int leadingInt(const QString &text)
{
    const std::optional<double> n = TopOutputParser::leadingNumber(text);
    if (!n || *n != *n)
        return 0;
    return static_cast<int>(std::clamp(*n, -2147483648.0, 2147483647.0));
}

} // namespace

// The hardware readers, each keeping its previous counters between refreshes.
struct TopMonitor::Readers {
    Readers(const QString &procfsRoot, const QString &sysfsRoot)
        : procfs(corvane::procFs(procfsRoot.toStdString()))
        , sysfs(corvane::sysFs(sysfsRoot.toStdString()))
        , cores(procfs)
        , network(sysfs)
        , disks(procfs, sysfs)
    {
    }
    corvane::RootedFs procfs;
    corvane::RootedFs sysfs;
    CoreUsageSampler cores;
    NetworkCounters network;
    DiskCounters disks;
};

TopMonitor::TopMonitor(QObject *parent)
    : QObject(parent)
    , m_topTask(QStringLiteral("process sampler"), this)
{
    init(10, 2);
}

TopMonitor::TopMonitor(int listMax, int refreshSec, QObject *parent)
    : QObject(parent)
    , m_topTask(QStringLiteral("process sampler"), this)
{
    init(listMax, refreshSec);
}

TopMonitor::~TopMonitor()
{
    // Samplers still winding down end with m_topTask instead of being left behind.
    stopMonitoringTop();
}

void TopMonitor::init(int listMax, int refreshSec)
{
    m_energyConsumptionCache.reserve(60);
    m_networkInCache.reserve(60);
    m_networkOutCache.reserve(60);
    m_listMax = std::max(0, listMax);
    m_refreshSec = std::clamp(refreshSec, MinRefreshSec, MaxRefreshSec);

    m_topTask.setBackOff(FirstRestartDelayMs, MaxRestartDelayMs);
    connect(&m_topTask, &SamplerProcess::output, this, &TopMonitor::onTopOutput);
    connect(&m_topTask, &SamplerProcess::finished, this, &TopMonitor::onTopFinished);
    // Nothing came out of it: as if it had ended at once.
    connect(&m_topTask, &SamplerProcess::startFailed, this, [this] { onTopFinished({}); });
    connect(&m_topTask, &SamplerProcess::restartDue, this, &TopMonitor::restartIfStillWanted);
    connect(&m_topTask, &SamplerProcess::silent, this, [this] {
        if (!m_warnedSilent) {
            m_warnedSilent = true;
            qWarning("corvane: the process sampler wrote no sample for %d s; it is restarted", watchdogMs() / 1000);
        }
        replaceSampler();
    });
    m_quietTimer.setSingleShot(true);
    connect(&m_quietTimer, &QTimer::timeout, this, [this] {
        if (m_topTask.isRunning() && m_framer.hasPending())
            takeSamples({m_framer.flush()});
    });
    m_publishTimer.setSingleShot(true);
    // A coarse timer may fire a little early; the due time is checked again anyway.
    m_publishTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_publishTimer, &QTimer::timeout, this, &TopMonitor::publishHeldSampleWhenDue);
    m_staleTimer.setSingleShot(true);
    connect(&m_staleTimer, &QTimer::timeout, this, [this] {
        if (!m_monitoring)
            return;
        if (m_heldSample)
            publishHeldSampleWhenDue();
        else
            publishHardwareSnapshot();
    });
}

template <typename T> void TopMonitor::store(T &field, T value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT settingsChanged();
}

// --- settings ---------------------------------------------------------------------------

void TopMonitor::setRunTop(bool run)
{
    const bool wasRunning = isSamplerRunning();
    if (run && !wasRunning) {
        startMonitoringTop();
        return;
    }
    if (m_runTop != run) {
        m_runTop = run;
        Q_EMIT runTopChanged(run);
    }
    if (!run && wasRunning)
        stopMonitoringTop();
}

void TopMonitor::setMonitorProcessUsage(bool on)
{
    store(m_monitorProcessUsage, on);
    setRunTop(on);
}

void TopMonitor::setCheckMemory(bool on)
{
    store(m_checkMemory, on);
    if (m_runTop)
        startMonitoringTop();
}

void TopMonitor::setSortByMemory(bool on)
{
    store(m_sortByMemory, on);
    if (m_runTop)
        startMonitoringTop();
}

void TopMonitor::setListMax(int count)
{
    // A negative size would ask the sampler for nonsense; no rows is the nearest meaning.
    store(m_listMax, std::max(0, count));
    if (m_runTop)
        startMonitoringTop();
}

void TopMonitor::setRefreshSec(int seconds)
{
    // Rates and the history length divide by it: keep it where both stay defined.
    store(m_refreshSec, std::clamp(seconds, MinRefreshSec, MaxRefreshSec));
    if (m_runTop)
        startMonitoringTop();
}

void TopMonitor::setMonitorCPU(bool on) { store(m_monitorCPU, on); }
void TopMonitor::setMonitorNetwork(bool on) { store(m_monitorNetwork, on); }
void TopMonitor::setMonitorBattery(bool on) { store(m_monitorBattery, on); }
void TopMonitor::setMonitorTemperature(bool on) { store(m_monitorTemperature, on); }
void TopMonitor::setMonitorFanMove(bool on) { store(m_monitorFanMove, on); }
void TopMonitor::setFahrenheit(bool on) { store(m_fahrenheit, on); }

// --- the sampler process -----------------------------------------------------------------

QStringList TopMonitor::topArguments() const
{
    QStringList args{QStringLiteral("-l"), QStringLiteral("0"), QStringLiteral("-u"), QStringLiteral("-n"),
                     QString::number(m_listMax), QStringLiteral("-s"), QString::number(m_refreshSec)};
    if (m_sortByMemory)
        args << QStringLiteral("-o") << QStringLiteral("rsize");
    if (!m_checkMemory)
        args << QStringLiteral("-R");
    args << QStringLiteral("-stats");
    if (m_checkMemory)
        args << QStringLiteral("pid,command,cpu,time,threads,user,msgsent,msgrecv,sysbsd,sysmach,power,pageins,rsize,vsize");
    else
        args << QStringLiteral("pid,command,cpu,time,threads,user,msgsent,msgrecv,sysbsd,sysmach,power");
    return args;
}

QString TopMonitor::resolvedTopProgram() const
{
    return m_topProgram.isEmpty() ? ChildProcess::bundledProgram(QStringLiteral("corvane-top")) : m_topProgram;
}

bool TopMonitor::isSamplerRunning() const
{
    return m_topTask.isRunning() || m_topTask.isRestartScheduled();
}

int TopMonitor::publishIntervalMs() const
{
    return m_publishIntervalOverrideMs > 0 ? m_publishIntervalOverrideMs : m_refreshSec * 1000;
}

int TopMonitor::watchdogMs() const
{
    if (m_watchdogOverrideMs > 0)
        return m_watchdogOverrideMs;
    return std::max(SilentIntervals * publishIntervalMs() + SilentGraceMs, MinSilentMs);
}

void TopMonitor::startMonitoringTop()
{
    stopMonitoringTop();
    if (!m_runTop) {
        m_runTop = true;
        Q_EMIT runTopChanged(true);
    }
    m_topTask.resetBackOff();
    m_monitoring = true;
    // The new sampler gets a whole interval and a half for its first sample before the
    // hardware sections are published without it.
    m_staleTimer.start(publishIntervalMs() * 3 / 2);
    launchTop();
}

void TopMonitor::launchTop()
{
    m_framer.clear();
    m_sampleSinceLaunch = false;
    m_topTask.setWatchdogMs(watchdogMs());
    if (!m_topTask.start(resolvedTopProgram(), topArguments(), m_procfsRoot))
        scheduleRestart();
}

void TopMonitor::stopMonitoringTop()
{
    m_monitoring = false;
    m_topTask.cancelRestart();
    m_staleTimer.stop();
    // A sample held back for the interval came with the old settings.
    m_publishTimer.stop();
    m_heldSample.reset();
    if (!m_topTask.isRunning())
        return;
    // Nothing the old sampler still writes reaches the parser.
    m_topTask.stop();
    m_quietTimer.stop();
    m_framer.clear();
}

void TopMonitor::onTopOutput(const QByteArray &bytes)
{
    const quint64 run = m_topTask.runId();
    takeSamples(m_framer.append(bytes));
    // A listener of the snapshot may have stopped or replaced the sampler.
    if (run != m_topTask.runId() || !m_topTask.isRunning())
        return;
    if (m_framer.overflowed()) {
        if (!m_warnedOversized) {
            m_warnedOversized = true;
            qWarning("corvane: the process sampler wrote a sample of more than %lld MiB; it is dropped and the "
                     "sampler restarted",
                     static_cast<long long>(SampleFramer::DefaultMaxSampleBytes / (1024 * 1024)));
        }
        replaceSampler();
        return;
    }
    if (m_framer.hasPending())
        m_quietTimer.start(m_framer.pendingEndsWithNewline() ? QuietAfterLineMs : QuietMidLineMs);
}

void TopMonitor::takeSamples(const QList<QByteArray> &samples)
{
    if (samples.isEmpty())
        return;
    // A sample came, so the sampler is alive, whether or not this one is published.
    m_sampleSinceLaunch = true;
    m_topTask.setWatchdogMs(watchdogMs());
    m_topTask.kickWatchdog();
    m_heldSample = samples.last();
    publishHeldSampleWhenDue();
}

void TopMonitor::publishHeldSampleWhenDue()
{
    if (!m_heldSample)
        return;
    // A tenth of the interval of leeway keeps a sampler whose samples come a few
    // milliseconds early from being put off by a whole interval, and its cadence from
    // drifting against ours.
    const int interval = publishIntervalMs();
    const qint64 wait = m_lastPublished.isValid() ? interval - interval / 10 - m_lastPublished.elapsed() : 0;
    if (wait > 0) {
        if (!m_publishTimer.isActive())
            m_publishTimer.start(static_cast<int>(wait));
        return;
    }
    publishHeldSample();
}

void TopMonitor::publishHeldSample()
{
    m_publishTimer.stop();
    if (!m_heldSample)
        return;
    const QByteArray sample = std::move(*m_heldSample);
    m_heldSample.reset();
    loadTopInfo(sample);
}

void TopMonitor::onTopFinished(const QByteArray &rest)
{
    // The end of the output completes the last sample; an empty end is no sample.
    const quint64 run = m_topTask.runId();
    QList<QByteArray> samples = m_framer.append(rest);
    m_quietTimer.stop();
    const QByteArray last = m_framer.flush();
    if (!last.isEmpty())
        samples.append(last);
    takeSamples(samples);
    // A listener of the snapshot may have stopped the engine or started a new sampler.
    if (run != m_topTask.runId() || !m_monitoring)
        return;
    scheduleRestart();
}

void TopMonitor::replaceSampler()
{
    if (!m_topTask.isRunning())
        return;
    m_topTask.stop();
    m_quietTimer.stop();
    m_framer.clear();
    scheduleRestart();
}

void TopMonitor::scheduleRestart()
{
    if (!m_runTop) {
        m_monitoring = false;
        m_staleTimer.stop();
        return;
    }
    // Only a run that went well for a while earns a fresh, short delay; one that never
    // delivered a sample keeps backing off however long it took to give up on it.
    if (m_sampleSinceLaunch && m_topTask.msSinceStart() >= StableRunMs)
        m_topTask.resetBackOff();
    m_topTask.scheduleRestart();
}

void TopMonitor::restartIfStillWanted()
{
    if (m_runTop && m_monitoring && !m_topTask.isRunning())
        launchTop();
}

// --- one refresh -----------------------------------------------------------------------

void TopMonitor::loadTopInfo(const QByteArray &sample)
{
    const std::optional<QString> chunk = decodeUtf8(sample);
    QVariantMap snapshot = staticsDataDict();
    // A process can use every core, and no more: the bound for a plausible CPU share.
    const auto cores = snapshot.constFind(SnapshotKeys::CPUUsage);
    if (cores != snapshot.constEnd())
        m_coresSeen = std::max(m_coresSeen, static_cast<int>(cores->toList().size()));
    TopOutputParser::parseInto(snapshot, chunk, m_listMax, std::max(m_coresSeen, TopOutputParser::machineCores()));
    if (m_monitorProcessUsage)
        calcMinuteAppUsage(snapshot.value(SnapshotKeys::ProcessList).toList());
    const auto energy = snapshot.constFind(SnapshotKeys::EnergyConsumption);
    if (energy != snapshot.constEnd()) {
        const QVariant total = *energy;
        snapshot.insert(SnapshotKeys::EnergyConsumptionMinuteStats,
                        calcMinuteStatsWithCache(m_energyConsumptionCache, total));
    }
    setTopDict(snapshot);
}

TopMonitor::Readers &TopMonitor::readers()
{
    if (!m_readers)
        m_readers = std::make_unique<Readers>(m_procfsRoot, m_sysfsRoot);
    return *m_readers;
}

void TopMonitor::setProcfsRoot(const QString &root)
{
    m_procfsRoot = root;
    m_readers.reset();
    m_processPathDict.setProcfsRoot(root);
}

void TopMonitor::setSysfsRoot(const QString &root)
{
    m_sysfsRoot = root;
    m_readers.reset();
    m_temperatureFan.setSysRoot(root);
}

QVariantMap TopMonitor::staticsDataDict()
{
    using namespace SnapshotKeys;
    Readers &r = readers();
    QVariantMap snapshot;

    if (m_monitorBattery)
        snapshot.insert(BatteryStats, batteryStatus(r.sysfs));

    if (m_monitorTemperature) {
        m_temperatureFan.setFahrenheit(m_fahrenheit);
        const QVariantMap temperatures = m_temperatureFan.SMCGetTemperatures();
        snapshot.insert(SnapshotKeys::CPUTemparatures, temperatures);
        snapshot.insert(CPUTemparaturesMinutesStats, m_temperatureFan.processTemperatureStats(temperatures, m_refreshSec));
    }
    if (m_monitorFanMove) {
        if (const std::optional<QVariantMap> fans = m_temperatureFan.SMCGetFanMove()) {
            snapshot.insert(FanMove, *fans);
            snapshot.insert(FanMoveMinutesStats, m_temperatureFan.processFanMoveStats(*fans, m_refreshSec));
        }
    }

    if (m_monitorCPU) {
        const QVariantList cores = r.cores.CPUUsageInfo();
        if (!cores.isEmpty()) {
            if (!m_cpuUsageCache) {
                // One history per core plus the average, laid out once for good.
                m_cpuUsageCache = QList<QVariantList>(cores.size() + 1);
                for (QVariantList &history : *m_cpuUsageCache)
                    history.reserve(60);
            }
            double sum = 0.0;
            QVariantList entries;
            entries.reserve(cores.size());
            for (qsizetype i = 0; i < cores.size(); ++i) {
                QVariantMap core = cores[i].toMap();
                const double usage = core.value(totalUsage).toDouble();
                sum += usage;
                // A machine whose core count grew keeps the layout of its first reading.
                if (i < m_cpuUsageCache->size() - 1)
                    core.insert(CPUUsageMinuteStats, calcMinuteStatsWithCache((*m_cpuUsageCache)[i], QVariant(usage)));
                entries.append(core);
            }
            const double average = sum / static_cast<double>(cores.size());
            snapshot.insert(CPUUsage, entries);
            snapshot.insert(CPUUsageCoreAverage, average);
            snapshot.insert(CPUUsageMinuteStats, calcMinuteStatsWithCache(m_cpuUsageCache->last(), QVariant(average)));
        } else if (m_hasTopDict) {
            for (QLatin1StringView key : {CPUUsage, CPUUsageCoreAverage, CPUUsageMinuteStats}) {
                const auto previous = m_topDict.constFind(key);
                if (previous != m_topDict.constEnd())
                    snapshot.insert(key, *previous);
            }
            if (!m_topDict.contains(CPUUsage))
                qInfo("corvane: no per-core CPU reading, and the previous snapshot had none to carry over");
        }
    }

    if (m_monitorNetwork) {
        const QVariantMap network = r.network.netStatistics();
        snapshot.insert(NetStatistics, network);
        const bool noTrafficYet = m_networkOutCache.isEmpty() && network.value(OutBytes).toLongLong() == 0
                                  && network.value(InBytes).toLongLong() == 0;
        if (!noTrafficYet) {
            snapshot.insert(NetworkOutMinuteStats, calcMinuteStatsWithCache(m_networkOutCache, network.value(OutBytes)));
            snapshot.insert(NetworkInMinuteStats, calcMinuteStatsWithCache(m_networkInCache, network.value(InBytes)));
        }
    }

    if (const std::optional<QVariantList> disks = r.disks.diskStatistics(snapshot))
        snapshot.insert(DiskStatistics, *disks);
    return snapshot;
}

void TopMonitor::publishHardwareSnapshot()
{
    QVariantMap snapshot = staticsDataDict();
    snapshot.insert(SnapshotKeys::ProcessList, QVariantList());
    snapshot.insert(SnapshotKeys::ProcessListStale, true);
    setTopDict(snapshot);
}

void TopMonitor::setTopDict(const QVariantMap &snapshot)
{
    m_lastPublished.start();
    if (m_monitoring) {
        // After a sample, half an interval of leeway for the next one before the hardware
        // sections go out alone; after a hardware-only snapshot, the next one an interval on.
        const int interval = publishIntervalMs();
        m_staleTimer.start(snapshot.contains(SnapshotKeys::ProcessListStale) ? interval : interval * 3 / 2);
    }
    const QVariant old = topDictValue();
    m_topDict = snapshot;
    m_hasTopDict = true;
    Q_EMIT topDictChanged(QVariant(m_topDict), old);
}

QVariantMap TopMonitor::calcMinuteStatsWithCache(QVariantList &history, const QVariant &newValue) const
{
    return MinuteStats::calcMinuteStatsWithCache(history, newValue, MinuteStats::windowLength(m_refreshSec));
}

void TopMonitor::calcMinuteAppUsage(const QVariantList &processList)
{
    const int window = MinuteStats::windowLength(m_refreshSec);
    QStringList keys = m_appUsageDict.keys();
    QHash<QString, QVariantMap> rows;
    for (const QVariant &r : processList) {
        const QVariantMap row = r.toMap();
        const auto name = row.constFind(SnapshotKeys::ProcessName);
        if (name == row.constEnd())
            continue;
        const auto pid = row.constFind(SnapshotKeys::PID);
        const QString key = pid == row.constEnd() ? name->toString()
                                                  : pid->toString() + QStringLiteral("//") + name->toString();
        if (!rows.contains(key) && !m_appUsageDict.contains(key))
            keys.append(key);
        rows.insert(key, row);
    }
    for (const QString &key : std::as_const(keys)) {
        AppUsage &record = m_appUsageDict[key];
        const auto row = rows.constFind(key);
        const float usage = row == rows.constEnd() ? 0.0f : row->value(SnapshotKeys::CPUUsage).toFloat();
        record.usageInfo = MinuteStats::calcMinuteStatsWithCache(record.usageCache, QVariant::fromValue(usage), window);
        // Gone for a whole minute (or never busy): the record goes with its history.
        if (record.usageCache.size() >= window && record.usageInfo.value(SnapshotKeys::AverageValue).toFloat() == 0.0f)
            m_appUsageDict.remove(key);
    }
}

// --- lookups ----------------------------------------------------------------------------

std::optional<QVariantList> TopMonitor::cacheDataForKey(const QString &key) const
{
    const std::optional<QString> subject = StringUtility::substringFrom(key, QStringLiteral("__"));
    const std::optional<QString> type = StringUtility::substringTo(key, QStringLiteral("__"));

    if (type == QStringLiteral("Temperature")) {
        const QMap<QString, QVariantList> *histories = m_temperatureFan.temperatureCacheDict();
        if (!subject || !histories)
            return std::nullopt;
        const auto it = histories->constFind(*subject);
        if (it == histories->constEnd())
            return std::nullopt;
        return *it;
    }
    if (type == QStringLiteral("FanMove")) {
        const QList<QVariantList> *histories = m_temperatureFan.fanMoveCacheArray();
        if (!histories || histories->isEmpty())
            return std::nullopt;
        const QList<QVariantList> &fans = *histories;
        if (subject == QStringLiteral("FanAverage"))
            return fans.last();
        const int n = leadingInt(StringUtility::removeString(subject.value_or(QString()), QStringLiteral("Fan")));
        // The last history is the average; the per-fan ones come before it.
        if (n >= 0 && n < fans.size() - 1)
            return fans[n];
        return fans.last();
    }
    if (key == QStringLiteral("CPUTotalUsage")) {
        if (!m_cpuUsageCache || m_cpuUsageCache->isEmpty())
            return std::nullopt;
        return m_cpuUsageCache->last();
    }
    if (!subject || subject->startsWith(QStringLiteral("CPU"))) {
        const int n = leadingInt(StringUtility::removeString(subject.value_or(QString()), QStringLiteral("CPU")));
        if (!m_cpuUsageCache || n - 1 < 0 || n - 1 >= m_cpuUsageCache->size())
            return std::nullopt;
        return (*m_cpuUsageCache)[n - 1];
    }
    if (*subject == QStringLiteral("NetworkInMinuteStats"))
        return m_networkInCache;
    if (*subject == QStringLiteral("NetworkOutMinuteStats"))
        return m_networkOutCache;
    const std::optional<QVariantMap> record = usageInfoDictForKey(*subject);
    if (!record)
        return std::nullopt;
    return record->value(SnapshotKeys::usageCache).toList();
}

std::optional<QVariantMap> TopMonitor::usageInfoDictForKey(const QString &key) const
{
    auto asMap = [](const AppUsage &usage) {
        return QVariantMap{{SnapshotKeys::usageCache, usage.usageCache}, {SnapshotKeys::usageInfo, usage.usageInfo}};
    };
    const auto exact = m_appUsageDict.constFind(key);
    if (exact != m_appUsageDict.constEnd())
        return asMap(*exact);
    for (auto it = m_appUsageDict.constBegin(); it != m_appUsageDict.constEnd(); ++it) {
        if (StringUtility::substringFrom(it.key(), QStringLiteral("//")) == key)
            return asMap(*it);
    }
    return std::nullopt;
}

// --- accessors ----------------------------------------------------------------------------

QVariant TopMonitor::CPUTotalUsage() const
{
    return m_topDict.value(SnapshotKeys::CPUUsageCoreAverage);
}

std::optional<double> TopMonitor::totalCPUPercent(const QVariantMap &snapshot)
{
    const auto total = snapshot.constFind(SnapshotKeys::CPUTotalUsage);
    if (total != snapshot.constEnd()) {
        bool ok = false;
        const double percent = total->toString().toDouble(&ok);
        if (ok && std::isfinite(percent))
            return percent;
    }
    const auto average = snapshot.constFind(SnapshotKeys::CPUUsageCoreAverage);
    if (average != snapshot.constEnd()) {
        bool ok = false;
        const double share = average->toDouble(&ok);
        if (ok && std::isfinite(share))
            return share * 100.0;
    }
    return std::nullopt;
}

QVariant TopMonitor::networkIn() const
{
    return m_topDict.value(SnapshotKeys::NetStatistics).toMap().value(SnapshotKeys::InBytes);
}

QVariant TopMonitor::networkOut() const
{
    return m_topDict.value(SnapshotKeys::NetStatistics).toMap().value(SnapshotKeys::OutBytes);
}

QVariant TopMonitor::processes() const
{
    return m_topDict.value(SnapshotKeys::ProcessList);
}

QVariant TopMonitor::batteryRemain()
{
    return batteryStatus(readers().sysfs).value(SnapshotKeys::BatteryRemainPercent);
}

QVariant TopMonitor::CPUTemparatures()
{
    m_temperatureFan.setFahrenheit(m_fahrenheit);
    return m_temperatureFan.SMCGetTemperatures();
}

QVariant TopMonitor::fanMoves()
{
    QVariantList speeds;
    if (const std::optional<QVariantMap> fans = m_temperatureFan.SMCGetFanMove()) {
        for (const QVariant &fan : fans->value(SnapshotKeys::DataArray).toList())
            speeds.append(fan.toMap().value(SnapshotKeys::ActualSpeed));
    }
    return speeds;
}
