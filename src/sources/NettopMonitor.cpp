#include "NettopMonitor.h"

#include "ChildProcess.h"
#include "NumberUtility.h"
#include "StringUtility.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <cstdlib>

namespace {

constexpr int KillAfterMs = 2000;

// The number at the start of a field as a 64-bit integer; text that holds none reads 0.
qint64 longValue(const QString &field)
{
    const QByteArray bytes = field.trimmed().toLatin1();
    return std::strtoll(bytes.constData(), nullptr, 10);
}

QVariantMap connectionEntry(const QStringList &fields)
{
    QVariantMap entry;
    if (const std::optional<QString> type = StringUtility::substringTo(fields[1], QStringLiteral(" ")))
        entry.insert(QStringLiteral("type"), *type);
    if (const std::optional<QString> address = StringUtility::substringFrom(fields[1], QStringLiteral(" ")))
        entry.insert(QStringLiteral("address"), *address);
    entry.insert(QStringLiteral("interface"), fields[2]);
    entry.insert(QStringLiteral("state"), fields[3]);
    entry.insert(QStringLiteral("bytes_in"), longValue(fields[4]));
    entry.insert(QStringLiteral("bytes_out"), longValue(fields[5]));
    return entry;
}

} // namespace

NettopMonitor::NettopMonitor(QObject *parent)
    : QObject(parent)
{
    connect(&m_topTimer, &QTimer::timeout, this, &NettopMonitor::reloadNettop);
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
    reloadNettop();
    // An interval below a second would make the timer spin.
    const qlonglong seconds = std::clamp<qlonglong>(m_refreshSec, 1, 3600);
    m_topTimer.start(static_cast<int>(seconds * 1000));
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
    m_topData.clear();
    // The run's output is never published.
    disconnect(process, nullptr, this, nullptr);
    ChildProcess::retire(process, KillAfterMs);
}

void NettopMonitor::reloadNettop()
{
    // A run that is still going when the timer fires again is left to finish; starting a
    // second one would only mix two outputs into one buffer.
    if (m_topTask)
        return;
    QProcess *process = ChildProcess::newSampler(this, resolvedNettopProgram(), nettopArguments(), m_procfsRoot);
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        if (process == m_topTask)
            m_topData.append(process->readAllStandardOutput());
    });
    connect(process, &QProcess::finished, this, [this, process] { onRunFinished(process); });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onRunFinished(process);
    });
    m_topTask = process;
    m_topData.clear();
    process->start(QIODevice::ReadOnly);
}

void NettopMonitor::onRunFinished(QProcess *process)
{
    if (process != m_topTask)
        return;
    m_topData.append(process->readAllStandardOutput());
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
    QVariantMap result;
    QString current;
    bool hasCurrent = false;
    const QStringList lines = text.split(u'\n');
    for (const QString &line : lines) {
        if (line.startsWith(QStringLiteral("time")))
            continue;
        const QStringList fields = line.split(u',');
        if (fields.size() < 7)
            continue;
        if (fields[1].startsWith(QStringLiteral("tcp"))) {
            if (!hasCurrent)
                continue;
            QVariantMap entry = result.value(current).toMap();
            QVariantList connections = entry.value(QStringLiteral("subprocess")).toList();
            connections.append(connectionEntry(fields));
            entry.insert(QStringLiteral("subprocess"), connections);
            result.insert(current, entry);
            continue;
        }
        const QString name = fields[1];
        const qint64 bytesIn = longValue(fields[4]);
        const qint64 bytesOut = longValue(fields[5]);
        QVariantMap entry{{QStringLiteral("name"), name},
                          {QStringLiteral("bytes_in"), bytesIn},
                          {QStringLiteral("bytes_out"), bytesOut},
                          {QStringLiteral("subprocess"), QVariantList()}};
        const auto previous = m_topDict.constFind(name);
        if (previous != m_topDict.constEnd()) {
            const QVariantMap before = previous->toMap();
            entry.insert(QStringLiteral("bytes_in_delta"),
                         NumberUtility::subtract(QVariant(bytesIn), before.value(QStringLiteral("bytes_in"))));
            entry.insert(QStringLiteral("bytes_out_delta"),
                         NumberUtility::subtract(QVariant(bytesOut), before.value(QStringLiteral("bytes_out"))));
        } else {
            entry.insert(QStringLiteral("bytes_in_delta"), 0);
            entry.insert(QStringLiteral("bytes_out_delta"), 0);
        }
        result.insert(name, entry);
        current = name;
        hasCurrent = true;
    }
    setTopDict(result);
}

void NettopMonitor::setTopDict(const QVariantMap &result)
{
    m_topDict = result;
    m_hasTopDict = true;
    Q_EMIT topDictChanged(QVariant(m_topDict));
}
