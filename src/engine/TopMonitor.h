#pragma once

#include "ProcessPathLookup.h"
#include "SampleFramer.h"
#include "SamplerProcess.h"
#include "TemperatureFanSampler.h"

#include <QElapsedTimer>
#include <memory>
#include <QMap>
#include <QObject>
#include <QTimer>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

class CoreUsageSampler;
class NetworkCounters;
class DiskCounters;
namespace corvane { class RootedFs; }

// The monitoring engine: runs the process sampler, turns its samples into statistics
// snapshots and publishes them as topDict, at most one per refresh interval (the newest
// sample wins). While the sampler delivers nothing, snapshots of the hardware sections
// alone keep coming at the refresh interval; a sampler that stays silent too long, or
// writes a sample far too large, is replaced. Every setting is a Qt property, so setting it
// by key (setProperty) runs the setter with its effect.
class TopMonitor final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool runTop READ runTop WRITE setRunTop NOTIFY runTopChanged)
    Q_PROPERTY(bool monitorCPU READ monitorCPU WRITE setMonitorCPU NOTIFY settingsChanged)
    Q_PROPERTY(bool monitorNetwork READ monitorNetwork WRITE setMonitorNetwork NOTIFY settingsChanged)
    Q_PROPERTY(bool monitorBattery READ monitorBattery WRITE setMonitorBattery NOTIFY settingsChanged)
    Q_PROPERTY(bool monitorProcessUsage READ monitorProcessUsage WRITE setMonitorProcessUsage NOTIFY settingsChanged)
    Q_PROPERTY(bool monitorTemperature READ monitorTemperature WRITE setMonitorTemperature NOTIFY settingsChanged)
    Q_PROPERTY(bool monitorFanMove READ monitorFanMove WRITE setMonitorFanMove NOTIFY settingsChanged)
    Q_PROPERTY(bool checkMemory READ checkMemory WRITE setCheckMemory NOTIFY settingsChanged)
    Q_PROPERTY(bool sortByMemory READ sortByMemory WRITE setSortByMemory NOTIFY settingsChanged)
    Q_PROPERTY(int listMax READ listMax WRITE setListMax NOTIFY settingsChanged)
    Q_PROPERTY(int refreshSec READ refreshSec WRITE setRefreshSec NOTIFY settingsChanged)
    Q_PROPERTY(bool fahrenheit READ fahrenheit WRITE setFahrenheit NOTIFY settingsChanged)
    Q_PROPERTY(QVariant topDict READ topDictValue NOTIFY topDictChanged)
    Q_PROPERTY(QVariant CPUTotalUsage READ CPUTotalUsage NOTIFY topDictChanged)
    Q_PROPERTY(QVariant networkIn READ networkIn NOTIFY topDictChanged)
    Q_PROPERTY(QVariant networkOut READ networkOut NOTIFY topDictChanged)
    Q_PROPERTY(QVariant processes READ processes NOTIFY topDictChanged)
    Q_PROPERTY(QVariant batteryRemain READ batteryRemain)
    Q_PROPERTY(QVariant CPUTemparatures READ CPUTemparatures)
    Q_PROPERTY(QVariant fanMoves READ fanMoves)
    Q_DISABLE_COPY(TopMonitor)

public:
    explicit TopMonitor(QObject *parent = nullptr);
    TopMonitor(int listMax, int refreshSec, QObject *parent = nullptr);
    ~TopMonitor() override;

    bool runTop() const { return m_runTop; }
    bool monitorCPU() const { return m_monitorCPU; }
    bool monitorNetwork() const { return m_monitorNetwork; }
    bool monitorBattery() const { return m_monitorBattery; }
    bool monitorProcessUsage() const { return m_monitorProcessUsage; }
    bool monitorTemperature() const { return m_monitorTemperature; }
    bool monitorFanMove() const { return m_monitorFanMove; }
    bool checkMemory() const { return m_checkMemory; }
    bool sortByMemory() const { return m_sortByMemory; }
    int listMax() const { return m_listMax; }
    int refreshSec() const { return m_refreshSec; }
    bool fahrenheit() const { return m_fahrenheit; }

    void setRunTop(bool run);
    void setMonitorCPU(bool on);
    void setMonitorNetwork(bool on);
    void setMonitorBattery(bool on);
    void setMonitorProcessUsage(bool on);
    void setMonitorTemperature(bool on);
    void setMonitorFanMove(bool on);
    void setCheckMemory(bool on);
    void setSortByMemory(bool on);
    void setListMax(int count);
    void setRefreshSec(int seconds);
    void setFahrenheit(bool on);

    // The program that stands in for top; empty means the bundled corvane-top.
    QString topProgram() const { return m_topProgram; }
    void setTopProgram(const QString &path) { m_topProgram = path; }
    // Roots the sampler and the readers use instead of /proc and /sys; empty is the default.
    QString procfsRoot() const { return m_procfsRoot; }
    void setProcfsRoot(const QString &root);
    QString sysfsRoot() const { return m_sysfsRoot; }
    void setSysfsRoot(const QString &root);

    // The sampler's argument list for the current settings.
    QStringList topArguments() const;
    // The program that will be started: topProgram, else corvane-top beside this executable.
    QString resolvedTopProgram() const;

    void startMonitoringTop();
    void stopMonitoringTop();
    bool isSamplerRunning() const;

    // One whole sample of the sampler's output becomes one published snapshot, at once
    // (the sampler's samples go through the once-per-interval rule before they get here).
    void loadTopInfo(const QByteArray &sample);
    // A new snapshot holding the hardware sections.
    QVariantMap staticsDataDict();
    // Updates the per-application usage records from this refresh's process rows.
    void calcMinuteAppUsage(const QVariantList &processList);
    QVariantMap calcMinuteStatsWithCache(QVariantList &history, const QVariant &newValue) const;

    // History of a graph window key; nothing when no history answers it.
    std::optional<QVariantList> cacheDataForKey(const QString &key) const;
    // Usage record ("usageCache", "usageInfo") of an application key or a process name.
    std::optional<QVariantMap> usageInfoDictForKey(const QString &key) const;

    // Publishes a snapshot: replaces topDict and tells the listeners.
    void setTopDict(const QVariantMap &snapshot);
    bool hasTopDict() const { return m_hasTopDict; }
    const QVariantMap &topDict() const { return m_topDict; }
    QVariant topDictValue() const { return m_hasTopDict ? QVariant(m_topDict) : QVariant(); }
    QVariant CPUTotalUsage() const;
    // Total CPU in percent: the sampler's figure, else the per-core average (a snapshot taken
    // while the sampler is down has only that), else nothing.
    static std::optional<double> totalCPUPercent(const QVariantMap &snapshot);
    QVariant networkIn() const;
    QVariant networkOut() const;
    QVariant processes() const;
    // A fresh battery reading's charge, not the snapshot's.
    QVariant batteryRemain();
    // A fresh temperature reading (not added to any history).
    QVariant CPUTemparatures();
    // The current speed of each fan from a fresh reading; empty when it fails.
    QVariant fanMoves();

    // Program path and icon of a listed process, looked up in the background (nothing yet
    // on the first request).
    QVariant pathForPID(const QString &pid) { return m_processPathDict.pathForPID(pid); }
    QVariant iconForPID(const QString &pid) { return m_processPathDict.iconForPID(pid); }
    ProcessPathLookup &processPathLookup() { return m_processPathDict; }

    const QVariantList &temperatureKeys() const { return m_temperatureFan.temperatureKeys(); }
    const QVariantList &fanKeys() const { return m_temperatureFan.fanKeys(); }
    TemperatureFanSampler &temperatureFanSampler() { return m_temperatureFan; }

Q_SIGNALS:
    void runTopChanged(bool runTop);
    void settingsChanged();
    // Once per published snapshot, with the snapshot it replaced (invalid for the first).
    void topDictChanged(const QVariant &newDict, const QVariant &oldDict);

private:
    friend struct TopMonitorTestAccess; // tests seed the histories the readers feed

    struct AppUsage {
        QVariantList usageCache;
        QVariantMap usageInfo;
    };

    struct Readers;

    void init(int listMax, int refreshSec);
    Readers &readers();
    void launchTop();
    void onTopOutput(const QByteArray &bytes);
    void onTopFinished(const QByteArray &rest);
    void takeSamples(const QList<QByteArray> &samples);
    void publishHeldSampleWhenDue();
    void publishHeldSample();
    void publishHardwareSnapshot();
    void replaceSampler();
    void scheduleRestart();
    void restartIfStillWanted();
    int publishIntervalMs() const;
    int watchdogMs() const;
    template <typename T> void store(T &field, T value);

    bool m_runTop = false;
    bool m_monitorCPU = true;
    bool m_monitorNetwork = true;
    bool m_monitorBattery = true;
    bool m_monitorProcessUsage = false;
    bool m_monitorTemperature = true;
    bool m_monitorFanMove = true;
    bool m_checkMemory = false;
    bool m_sortByMemory = false;
    int m_listMax = 10;
    int m_refreshSec = 2;
    bool m_fahrenheit = false;

    // Its watchdog replaces a sampler that delivers no sample for too long; its restart
    // brings back one that ended by itself.
    SamplerProcess m_topTask;
    SampleFramer m_framer;
    QTimer m_quietTimer;   // completes the pending sample once the output has gone quiet
    QTimer m_publishTimer; // publishes the held sample once the interval is up
    QTimer m_staleTimer;   // hardware-only snapshots while no sample comes
    QElapsedTimer m_lastPublished;
    bool m_monitoring = false; // between startMonitoringTop and stopMonitoringTop
    bool m_sampleSinceLaunch = false;
    std::optional<QByteArray> m_heldSample; // the newest sample not yet published
    bool m_warnedOversized = false;
    bool m_warnedSilent = false;
    int m_coresSeen = 0;

    // Waits tests shorten (through TopMonitorTestAccess); 0 derives them from refreshSec.
    int m_publishIntervalOverrideMs = 0;
    int m_watchdogOverrideMs = 0;

    QString m_topProgram;
    QString m_procfsRoot;
    QString m_sysfsRoot;

    bool m_hasTopDict = false;
    QVariantMap m_topDict;

    std::unique_ptr<Readers> m_readers; // made on first use, for the roots then in force
    QMap<QString, AppUsage> m_appUsageDict;
    ProcessPathLookup m_processPathDict;
    std::optional<QList<QVariantList>> m_cpuUsageCache;
    QVariantList m_energyConsumptionCache;
    QVariantList m_networkInCache;
    QVariantList m_networkOutCache;
    TemperatureFanSampler m_temperatureFan;
};
