#include "NettopMonitor.h"

#include "ChildProcess.h"
#include "NettopParser.h"

#include <algorithm>
#include <cstdio>

namespace {

// Quiet time after which a pending listing counts as whole: short when it ends at a line
// end (the usual case: a listing comes in one write), longer when it may still be coming.
constexpr int QuietAfterLineMs = 50;
constexpr int QuietMidLineMs = 95;

} // namespace

NettopMonitor::NettopMonitor(QObject *parent)
    : QObject(parent)
    , m_topTask(QStringLiteral("network sampler"), this,
                [](const QString &line) { std::fprintf(stderr, "%s\n", qPrintable(line)); })
{
    connect(&m_topTask, &SamplerProcess::silent, this, [this] {
        abandonRun(m_warnedOverdue,
                   QStringLiteral("wrote no listing for %1 s after its interval").arg(GraceMs / 1000));
    });
    connect(&m_topTask, &SamplerProcess::restartDue, this, &NettopMonitor::reloadNettop);
    connect(&m_topTask, &SamplerProcess::output, this, &NettopMonitor::onOutput);
    connect(&m_topTask, &SamplerProcess::finished, this, &NettopMonitor::onFinished);
    connect(&m_topTask, &SamplerProcess::startFailed, this, [this] {
        m_framer.clear();
        backOff();
    });
    m_quietTimer.setSingleShot(true);
    connect(&m_quietTimer, &QTimer::timeout, this, [this] {
        if (m_topTask.isRunning() && m_framer.hasPending())
            takeListings({m_framer.flush()});
    });
}

NettopMonitor::~NettopMonitor()
{
    // A sampler still winding down ends with m_topTask.
    clearNettop();
}

void NettopMonitor::setRunNettop(bool run)
{
    const bool changed = m_runNettop != run;
    m_runNettop = run;
    if (run && !isMonitoring())
        startMonitoringNettop();
    else if (!run && isMonitoring())
        stopMonitoringNettop();
    if (changed)
        Q_EMIT runNettopChanged(run);
}

void NettopMonitor::setRefreshSec(qlonglong seconds)
{
    const qlonglong before = intervalSec();
    if (m_refreshSec != seconds) {
        m_refreshSec = seconds;
        Q_EMIT refreshSecChanged(seconds);
    }
    // The interval is the sampler's own: a new one needs a new sampler. The same one keeps
    // it, and what it has learnt of the sockets' owners.
    if (m_runNettop && (intervalSec() != before || !isMonitoring())) {
        stopMonitoringNettop();
        startMonitoringNettop();
    }
}

QStringList NettopMonitor::nettopArguments(qlonglong intervalSec)
{
    return {QStringLiteral("-L"), QStringLiteral("0"), QStringLiteral("-s"), QString::number(intervalSec),
            QStringLiteral("-m"), QStringLiteral("tcp"), QStringLiteral("-c")};
}

qlonglong NettopMonitor::intervalSec() const
{
    // An interval below a second would make the sampler spin.
    return std::clamp<qlonglong>(m_refreshSec, 1, 3600);
}

QString NettopMonitor::resolvedNettopProgram() const
{
    if (!m_nettopProgram.isEmpty())
        return m_nettopProgram;
    // Looked for once: the search costs file lookups, and a restart may come often.
    if (m_bundledProgram.isEmpty())
        m_bundledProgram = ChildProcess::bundledProgram(QStringLiteral("corvane-nettop"));
    return m_bundledProgram;
}

void NettopMonitor::startMonitoringNettop()
{
    m_topTask.cancelRestart();
    m_topTask.resetBackOff();
    m_monitoring = true;
    reloadNettop();
}

void NettopMonitor::stopMonitoringNettop()
{
    m_monitoring = false;
    clearNettop();
    m_topTask.cancelRestart();
    m_topTask.resetBackOff();
}

void NettopMonitor::clearNettop()
{
    m_quietTimer.stop();
    m_framer.clear();
    // What the sampler still prints until it has gone is never published.
    m_topTask.stop();
}

void NettopMonitor::abandonRun(bool &warned, const QString &what)
{
    // Said once: a sampler that misbehaves does so again after its restart.
    if (!warned) {
        std::fprintf(stderr, "corvane: the network sampler %s; it was ended and its output dropped\n",
                     qPrintable(what));
        warned = true;
    }
    clearNettop();
    backOff();
}

void NettopMonitor::reloadNettop()
{
    if (m_topTask.isRunning())
        return;
    const int interval = static_cast<int>(intervalSec() * 1000);
    const int first = m_firstRetryDelayMs > 0 ? m_firstRetryDelayMs : interval;
    m_topTask.setBackOff(first, std::max(m_maxRetryDelayMs, first));
    m_topTask.setWatchdogMs(interval + GraceMs);
    m_framer.clear();
    m_listingSinceLaunch = false;
    if (!m_topTask.start(resolvedNettopProgram(), nettopArguments(intervalSec()), m_procfsRoot))
        backOff();
}

void NettopMonitor::backOff()
{
    // A start asked for while switched off schedules nothing.
    if (!m_monitoring)
        return;
    // One that delivered listings earns a fresh delay: a sampler that prints one listing
    // and ends comes back once per interval, as a one-shot run would.
    if (m_listingSinceLaunch)
        m_topTask.resetBackOff();
    m_topTask.scheduleRestart();
}

void NettopMonitor::onOutput(const QByteArray &bytes)
{
    const quint64 run = m_topTask.runId();
    takeListings(m_framer.append(bytes));
    // A listener of the result may have stopped or replaced the sampler.
    if (run != m_topTask.runId() || !m_topTask.isRunning())
        return;
    if (m_framer.overflowed()) {
        abandonRun(m_warnedOversized,
                   QStringLiteral("printed a listing of more than %1 MiB").arg(MaxRunOutputBytes >> 20));
        return;
    }
    if (m_framer.hasPending())
        m_quietTimer.start(m_framer.pendingEndsWithNewline() ? QuietAfterLineMs : QuietMidLineMs);
}

void NettopMonitor::onFinished(const QByteArray &rest)
{
    // The end of the output completes the last listing.
    const quint64 run = m_topTask.runId();
    QList<QByteArray> listings = m_framer.append(rest);
    m_quietTimer.stop();
    const bool overflowed = m_framer.overflowed();
    const QByteArray last = m_framer.flush();
    m_framer.clear();
    if (overflowed) {
        abandonRun(m_warnedOversized,
                   QStringLiteral("printed a listing of more than %1 MiB").arg(MaxRunOutputBytes >> 20));
        return;
    }
    if (!last.isEmpty())
        listings.append(last);
    takeListings(listings);
    if (run == m_topTask.runId() && !m_topTask.isRunning())
        backOff();
}

void NettopMonitor::takeListings(const QList<QByteArray> &listings)
{
    if (listings.isEmpty())
        return;
    m_listingSinceLaunch = true;
    m_topTask.kickWatchdog();
    readListing(listings.last());
}

void NettopMonitor::readListing(const QByteArray &bytes)
{
    // The whole listing is decoded at once, so a character split between two reads stays
    // whole, and a stray invalid byte costs only that character, not the listing.
    readNettopData(QString::fromUtf8(bytes));
}

void NettopMonitor::readNettopData(const QString &text)
{
    setTopDict(NettopParser::parse(text, m_topDict));
}

void NettopMonitor::setTopDict(const QVariantMap &result)
{
    m_topDict = result;
    m_hasTopDict = true;
    Q_EMIT topDictChanged(QVariant(m_topDict));
}
