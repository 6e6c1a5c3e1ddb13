#include "NettopMonitor.h"

#include "ChildProcess.h"
#include "NettopParser.h"

#include <QProcess>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int KillAfterMs = 2000;

} // namespace

NettopMonitor::NettopMonitor(QObject *parent)
    : QObject(parent)
{
    connect(&m_topTimer, &QTimer::timeout, this, &NettopMonitor::reloadNettop);
    m_runDeadline.setSingleShot(true);
    connect(&m_runDeadline, &QTimer::timeout, this, [this] {
        abandonRun(m_warnedOverdue, QStringLiteral("was still running %1 s after its interval").arg(GraceMs / 1000));
    });
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &NettopMonitor::reloadNettop);
}

NettopMonitor::~NettopMonitor()
{
    clearNettop();
    ChildProcess::endChildren(this, KillAfterMs);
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
    m_retryTimer.stop();
    m_retryDelayMs = 0;
    // Running before the first run, so that a first run that cannot start backs off.
    m_topTimer.start();
    reloadNettop();
}

void NettopMonitor::stopMonitoringNettop()
{
    clearNettop();
    m_topTimer.stop();
    m_retryTimer.stop();
    m_retryDelayMs = 0;
}

void NettopMonitor::clearNettop()
{
    if (!m_topTask)
        return;
    QProcess *process = m_topTask;
    m_topTask = nullptr;
    m_runDeadline.stop();
    m_topData.clear();
    // The run's output is never published; what it still prints until it has gone is read
    // and thrown away instead of piling up.
    disconnect(process, nullptr, this, nullptr);
    process->closeReadChannel(QProcess::StandardOutput);
    ChildProcess::retire(process, KillAfterMs);
}

void NettopMonitor::abandonRun(bool &warned, const QString &what)
{
    if (!m_topTask)
        return;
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
    if (m_topTask)
        return;
    QProcess *process = ChildProcess::newSampler(this, resolvedNettopProgram(), nettopArguments(), m_procfsRoot);
    QString whyNot;
    if (!ChildProcess::start(process, &whyNot)) {
        backOff(whyNot);
        return;
    }
    m_warnedCannotStart = false;
    if (m_retryDelayMs != 0) {
        // A retry that worked: back to a run per tick.
        m_retryDelayMs = 0;
        m_topTimer.start();
    }
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        if (process == m_topTask)
            collect(process);
    });
    connect(process, &QProcess::finished, this, [this, process] { onRunFinished(process); });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || process != m_topTask)
            return;
        m_runDeadline.stop();
        m_topTask = nullptr;
        m_topData.clear();
        disconnect(process, nullptr, this, nullptr);
        process->deleteLater();
        backOff(process->errorString());
    });
    m_topTask = process;
    m_topData.clear();
    m_runDeadline.start(m_topTimer.interval() + GraceMs);
}

void NettopMonitor::backOff(const QString &error)
{
    const int first = m_firstRetryDelayMs > 0 ? m_firstRetryDelayMs : m_topTimer.interval();
    const int longest = std::max(m_maxRetryDelayMs, first);
    // Said once: a sampler that cannot start fails the same way at every try.
    if (!m_warnedCannotStart) {
        std::fprintf(stderr, "corvane: the network sampler cannot be started (%s); it is tried again after a "
                             "growing delay of up to %d s\n",
                     qPrintable(error), longest / 1000);
        m_warnedCannotStart = true;
    }
    // A run asked for while switched off schedules nothing.
    if (!m_topTimer.isActive() && m_retryDelayMs == 0)
        return;
    m_topTimer.stop();
    m_retryDelayMs = m_retryDelayMs == 0 ? first : std::min(m_retryDelayMs * 2, longest);
    m_retryTimer.start(m_retryDelayMs);
}

bool NettopMonitor::collect(QProcess *process)
{
    m_topData.append(process->readAllStandardOutput());
    if (m_topData.size() <= MaxRunOutputBytes)
        return true;
    abandonRun(m_warnedOversized, QStringLiteral("printed more than %1 MiB in one run").arg(MaxRunOutputBytes >> 20));
    return false;
}

void NettopMonitor::onRunFinished(QProcess *process)
{
    if (process != m_topTask || !collect(process))
        return;
    m_runDeadline.stop();
    m_topTask = nullptr;
    disconnect(process, nullptr, this, nullptr);
    process->deleteLater();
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
