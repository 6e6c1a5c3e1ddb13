#include "NettopMonitor.h"

#include "ChildProcess.h"
#include "NettopParser.h"

#include <QProcess>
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
    if (run && !m_topTimer.isActive())
        startMonitoringNettop();
    else if (!run && m_topTimer.isActive())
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
    reloadNettop();
    m_topTimer.start();
}

void NettopMonitor::stopMonitoringNettop()
{
    clearNettop();
    m_topTimer.stop();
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
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        if (process == m_topTask)
            collect(process);
    });
    connect(process, &QProcess::finished, this, [this, process] { onRunFinished(process); });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onRunFinished(process);
    });
    m_topTask = process;
    m_topData.clear();
    m_runDeadline.start(m_topTimer.interval() + GraceMs);
    process->start(QIODevice::ReadOnly);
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
