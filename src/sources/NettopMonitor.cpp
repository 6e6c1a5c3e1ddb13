#include "NettopMonitor.h"

#include "ChildProcess.h"
#include "NettopParser.h"

#include <algorithm>
#include <cstdio>

NettopMonitor::NettopMonitor(QObject *parent)
    : QObject(parent)
    , m_topTask(QStringLiteral("network sampler"), this,
                [](const QString &line) { std::fprintf(stderr, "%s\n", qPrintable(line)); })
{
    connect(&m_topTimer, &QTimer::timeout, this, &NettopMonitor::reloadNettop);
    connect(&m_topTask, &SamplerProcess::silent, this, [this] {
        abandonRun(m_warnedOverdue, QStringLiteral("was still running %1 s after its interval").arg(GraceMs / 1000));
    });
    connect(&m_topTask, &SamplerProcess::restartDue, this, &NettopMonitor::reloadNettop);
    connect(&m_topTask, &SamplerProcess::output, this, &NettopMonitor::collect);
    connect(&m_topTask, &SamplerProcess::finished, this, &NettopMonitor::onRunFinished);
    connect(&m_topTask, &SamplerProcess::startFailed, this, [this] {
        m_topData.clear();
        backOff();
    });
}

NettopMonitor::~NettopMonitor()
{
    // A run still winding down ends with m_topTask.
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
    if (m_refreshSec != seconds) {
        m_refreshSec = seconds;
        Q_EMIT refreshSecChanged(seconds);
    }
    if (m_runNettop) {
        stopMonitoringNettop();
        startMonitoringNettop();
    }
}

QStringList NettopMonitor::nettopArguments()
{
    return {QStringLiteral("-L1"), QStringLiteral("-m"), QStringLiteral("tcp"), QStringLiteral("-c")};
}

QString NettopMonitor::resolvedNettopProgram() const
{
    if (!m_nettopProgram.isEmpty())
        return m_nettopProgram;
    // Looked for once: the search costs file lookups, and a run starts at every refresh.
    if (m_bundledProgram.isEmpty())
        m_bundledProgram = ChildProcess::bundledProgram(QStringLiteral("corvane-nettop"));
    return m_bundledProgram;
}

void NettopMonitor::startMonitoringNettop()
{
    // An interval below a second would make the timer spin.
    const qlonglong seconds = std::clamp<qlonglong>(m_refreshSec, 1, 3600);
    m_topTimer.setInterval(static_cast<int>(seconds * 1000));
    m_topTask.cancelRestart();
    m_topTask.resetBackOff();
    // Running before the first run, so that a first run that cannot start backs off.
    m_topTimer.start();
    reloadNettop();
}

void NettopMonitor::stopMonitoringNettop()
{
    clearNettop();
    m_topTimer.stop();
    m_topTask.cancelRestart();
    m_topTask.resetBackOff();
}

void NettopMonitor::clearNettop()
{
    m_topData.clear();
    // The run's output is never published; what it still prints until it has gone is
    // thrown away instead of piling up.
    m_topTask.stop();
}

void NettopMonitor::abandonRun(bool &warned, const QString &what)
{
    // Said once: a sampler that misbehaves does so at every run.
    if (!warned) {
        std::fprintf(stderr, "corvane: the network sampler %s; that run was ended and its output dropped\n",
                     qPrintable(what));
        warned = true;
    }
    clearNettop();
}

void NettopMonitor::reloadNettop()
{
    // A run that is still going when the timer fires again is left to finish until its
    // deadline; starting a second one would only mix two outputs into one buffer.
    if (m_topTask.isRunning())
        return;
    const int first = m_firstRetryDelayMs > 0 ? m_firstRetryDelayMs : m_topTimer.interval();
    m_topTask.setBackOff(first, std::max(m_maxRetryDelayMs, first));
    m_topTask.setWatchdogMs(m_topTimer.interval() + GraceMs);
    m_topData.clear();
    if (!m_topTask.start(resolvedNettopProgram(), nettopArguments(), m_procfsRoot)) {
        backOff();
        return;
    }
    if (m_topTask.restartDelayMs() != 0) {
        // A retry that worked: back to a run per tick.
        m_topTask.resetBackOff();
        m_topTimer.start();
    }
}

void NettopMonitor::backOff()
{
    // A run asked for while switched off schedules nothing.
    if (!m_topTimer.isActive() && m_topTask.restartDelayMs() == 0)
        return;
    m_topTimer.stop();
    m_topTask.scheduleRestart();
}

bool NettopMonitor::collect(const QByteArray &bytes)
{
    m_topData.append(bytes);
    if (m_topData.size() <= MaxRunOutputBytes)
        return true;
    abandonRun(m_warnedOversized, QStringLiteral("printed more than %1 MiB in one run").arg(MaxRunOutputBytes >> 20));
    return false;
}

void NettopMonitor::onRunFinished(const QByteArray &rest)
{
    if (!collect(rest))
        return;
    // The whole output is decoded at once, so a character split between two reads stays
    // whole, and a stray invalid byte costs only that character, not the run's result.
    const QString text = QString::fromUtf8(m_topData);
    m_topData.clear();
    readNettopData(text);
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
