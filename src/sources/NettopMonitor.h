#pragma once

#include "SampleFramer.h"
#include "SamplerProcess.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>

// Which processes move data over TCP: the network sampler runs for as long as the monitor
// does and writes one listing per refresh interval; each listing becomes one traffic entry
// per process, with the change of its byte counters since the previous listing and its
// connections. Listings begin with the CSV header line and are cut out of the stream as the
// process sampler's samples are; when several are waiting, only the newest is read (the
// changes then span the listings it skipped). A listing larger than MaxRunOutputBytes, or
// none for an interval and GraceMs, ends the sampler without publishing anything; it is
// started again after a delay, as is one that ended by itself or could not be started: the
// interval at first, doubling up to MaxRetryDelayMs (or the interval, when that is longer)
// for as long as it delivers no listing. A new interval starts it anew.
class NettopMonitor final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool runNettop READ runNettop WRITE setRunNettop NOTIFY runNettopChanged)
    Q_PROPERTY(qlonglong refreshSec READ refreshSec WRITE setRefreshSec NOTIFY refreshSecChanged)
    Q_PROPERTY(QVariant topDict READ topDictValue NOTIFY topDictChanged)
    Q_DISABLE_COPY(NettopMonitor)

public:
    // Far above a real listing: 30,000 connections with the longest IPv6 addresses and
    // interface names print under 8 MiB, a typical one under 3 MiB.
    static constexpr qsizetype MaxRunOutputBytes = qsizetype(16) << 20;
    // How long a listing may be late, for a slow one on a loaded machine.
    static constexpr int GraceMs = 5000;
    static constexpr int MaxRetryDelayMs = 60000;
    // The line each listing begins with.
    static constexpr char ListingMarker[] = "time,";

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
    // The sampler's arguments: listings without end, one per interval.
    static QStringList nettopArguments(qlonglong intervalSec);
    // The interval the sampler is started with: refreshSec, kept to 1..3600 s.
    qlonglong intervalSec() const;

    void startMonitoringNettop();
    void stopMonitoringNettop();
    void clearNettop();
    // Starts the sampler now, unless it is running.
    void reloadNettop();
    bool isRunInProgress() const { return m_topTask.isRunning(); }
    // Switched on, whether the sampler runs or waits to be started again.
    bool isMonitoring() const { return m_monitoring; }
    // Waiting to start again a sampler that ended or could not be started.
    bool isBackingOff() const { return m_topTask.isRestartScheduled(); }

    // Parses one whole listing and publishes the result.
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

    void onOutput(const QByteArray &bytes);
    void onFinished(const QByteArray &rest);
    void takeListings(const QList<QByteArray> &listings);
    void readListing(const QByteArray &bytes);
    void abandonRun(bool &warned, const QString &what);
    void backOff();

    bool m_runNettop = false;
    bool m_monitoring = false;
    // Its watchdog ends a sampler whose listing is overdue; its restart brings back one
    // that ended or could not be started.
    SamplerProcess m_topTask;
    SampleFramer m_framer{MaxRunOutputBytes, ListingMarker};
    QTimer m_quietTimer; // completes the pending listing once the output has gone quiet
    bool m_listingSinceLaunch = false;
    int m_firstRetryDelayMs = 0; // 0: the interval
    int m_maxRetryDelayMs = MaxRetryDelayMs;
    bool m_warnedOversized = false;
    bool m_warnedOverdue = false;
    bool m_hasTopDict = false;
    QVariantMap m_topDict;
    qlonglong m_refreshSec = 0;
    QString m_nettopProgram;
    mutable QString m_bundledProgram; // found at the first start
    QString m_procfsRoot;
};
