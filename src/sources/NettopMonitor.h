#pragma once

#include "SamplerProcess.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>

// Which processes move data over TCP: once per refresh interval it runs the network sampler
// for one sample and turns its comma-separated lines into one traffic entry per process,
// with the change of its byte counters since the previous run and its connections.
// A run that prints more than MaxRunOutputBytes, or that is still going GraceMs after its
// interval, is ended and publishes nothing; the next tick starts a new one. A sampler that
// cannot be started is said once and tried again after a delay that doubles up to
// MaxRetryDelayMs (or the interval, when that is longer), instead of at every tick.
class NettopMonitor final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool runNettop READ runNettop WRITE setRunNettop NOTIFY runNettopChanged)
    Q_PROPERTY(qlonglong refreshSec READ refreshSec WRITE setRefreshSec NOTIFY refreshSecChanged)
    Q_PROPERTY(QVariant topDict READ topDictValue NOTIFY topDictChanged)
    Q_DISABLE_COPY(NettopMonitor)

public:
    // Far above a real run: 30,000 connections with the longest IPv6 addresses and interface
    // names print under 8 MiB, a typical one under 3 MiB.
    static constexpr qsizetype MaxRunOutputBytes = qsizetype(16) << 20;
    // How long a run may go on past its interval, for a slow run on a loaded machine.
    static constexpr int GraceMs = 5000;
    static constexpr int MaxRetryDelayMs = 60000;

    explicit NettopMonitor(QObject *parent = nullptr);
    ~NettopMonitor() override;

    bool runNettop() const { return m_runNettop; }
    void setRunNettop(bool run);
    qlonglong refreshSec() const { return m_refreshSec; }
    void setRefreshSec(qlonglong seconds);

    // The program that stands in for the sampler; empty means the bundled corvane-nettop.
    void setNettopProgram(const QString &path) { m_nettopProgram = path; }
    QString resolvedNettopProgram() const;
    void setProcfsRoot(const QString &root) { m_procfsRoot = root; }
    static QStringList nettopArguments();

    void startMonitoringNettop();
    void stopMonitoringNettop();
    void clearNettop();
    // Starts one run now, unless one is in progress.
    void reloadNettop();
    bool isRunInProgress() const { return m_topTask.isRunning(); }
    // Switched on, whether waiting for the next tick or for a retry after a failed start.
    bool isMonitoring() const { return m_topTimer.isActive() || m_topTask.isRestartScheduled(); }
    // Waiting to try again a sampler that could not be started.
    bool isBackingOff() const { return m_topTask.isRestartScheduled(); }

    // Parses the whole output of one run and publishes the result.
    void readNettopData(const QString &text);

    // Publishes a result: replaces topDict and tells the listeners.
    void setTopDict(const QVariantMap &result);
    bool hasTopDict() const { return m_hasTopDict; }
    const QVariantMap &topDict() const { return m_topDict; }
    QVariant topDictValue() const { return m_hasTopDict ? QVariant(m_topDict) : QVariant(); }

Q_SIGNALS:
    void runNettopChanged(bool run);
    void refreshSecChanged(qlonglong seconds);
    void topDictChanged(const QVariant &topDict);

private:
    friend struct NettopMonitorTestAccess; // tests shorten the retry delays

    bool collect(const QByteArray &bytes);
    void onRunFinished(const QByteArray &rest);
    void abandonRun(bool &warned, const QString &what);
    void backOff();

    bool m_runNettop = false;
    QTimer m_topTimer;
    // Its watchdog ends a run that outlives its interval; its restart is the next try of a
    // sampler that could not be started.
    SamplerProcess m_topTask;
    int m_firstRetryDelayMs = 0; // 0: the interval
    int m_maxRetryDelayMs = MaxRetryDelayMs;
    QByteArray m_topData;
    bool m_warnedOversized = false;
    bool m_warnedOverdue = false;
    bool m_hasTopDict = false;
    QVariantMap m_topDict;
    qlonglong m_refreshSec = 0;
    QString m_nettopProgram;
    mutable QString m_bundledProgram; // found at the first run
    QString m_procfsRoot;
};
