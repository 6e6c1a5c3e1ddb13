/*
 * Runs one child process at a time and reports its output, end, late failure to start or silence
 * as signals. start() replaces the running child, and release() cuts a child off before it is
 * retired or deleted, so a handler can tell the current child by comparing it with m_process.
 * scheduleRestart() only arms a timer that ends in restartDue(); nothing here calls start() in
 * answer.
 */
#include "SamplerProcess.h"

#include "ChildProcess.h"

#include <QProcess>
#include <algorithm>

SamplerProcess::SamplerProcess(const QString &what, QObject *parent, std::function<void(const QString &)> report)
    : QObject(parent)
    , m_what(what)
    , m_report(std::move(report))
{
    if (!m_report)
        m_report = [](const QString &line) { qWarning("%s", qPrintable(line)); };
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        if (m_process)
            Q_EMIT silent();
    });
    m_restartTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, &SamplerProcess::restartDue);
}

SamplerProcess::~SamplerProcess()
{
    stop();
    ChildProcess::endChildren(this, KillAfterMs);
}

bool SamplerProcess::start(const QString &program, const QStringList &arguments, const QString &procfsRoot)
{
    stop();
    // Counted before the launch, so an attempt that fails also gets its own run number and start
    // time.
    ++m_runId;
    m_startedAt.start();
    QProcess *process = ChildProcess::newSampler(this, program, arguments, procfsRoot);
    QString whyNot;
    if (!ChildProcess::start(process, &whyNot)) {
        // This failure is told by the return value alone; startFailed() is for one reported after
        // the connections below are made.
        sayCannotStart(whyNot);
        return false;
    }
    m_saidCannotStart = false;
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        if (process == m_process)
            Q_EMIT output(process->readAllStandardOutput());
    });
    connect(process, &QProcess::finished, this, [this, process] { onFinished(process); });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // A process that never started sends no finished(), so that case is cleaned up here; a
        // crash still arrives through onFinished().
        if (error != QProcess::FailedToStart || process != m_process)
            return;
        release(process);
        process->deleteLater();
        const QString why = process->errorString();
        sayCannotStart(why);
        Q_EMIT startFailed(why);
    });
    m_process = process;
    if (m_watchdogMs > 0)
        m_watchdog.start(m_watchdogMs);
    return true;
}

void SamplerProcess::stop()
{
    QProcess *process = m_process;
    if (!process)
        return;
    // With the connections cut first, a deliberate stop emits no finished().
    release(process);
    ChildProcess::retire(process, KillAfterMs);
}

qint64 SamplerProcess::processId() const
{
    return m_process ? m_process->processId() : 0;
}

void SamplerProcess::kickWatchdog()
{
    if (m_process && m_watchdogMs > 0)
        m_watchdog.start(m_watchdogMs);
}

void SamplerProcess::setBackOff(int firstMs, int longestMs)
{
    m_firstDelayMs = std::max(1, firstMs);
    m_longestDelayMs = std::max(1, longestMs);
}

void SamplerProcess::scheduleRestart()
{
    // With 1000 and 5000 set, the delays run 1000, 2000, 4000, 5000, 5000. Doubling in qint64
    // keeps a large delay from overflowing int.
    m_delayMs = m_delayMs == 0 ? m_firstDelayMs
                            : static_cast<int>(std::min<qint64>(qint64(m_delayMs) * 2, m_longestDelayMs));
    m_restartTimer.start(m_delayMs);
}

void SamplerProcess::onFinished(QProcess *process)
{
    if (process != m_process)
        return;
    // The end of the output comes with the end, in one piece with whatever completes it.
    const QByteArray rest = process->readAllStandardOutput();
    // Released before finished() is emitted, so a slot may call start() at once without stop()
    // retiring this process again. Deletion is deferred because the process is still delivering
    // its own signal.
    release(process);
    process->deleteLater();
    Q_EMIT finished(rest);
}

void SamplerProcess::release(QProcess *process)
{
    if (process == m_process)
        m_process = nullptr;
    m_watchdog.stop();
    disconnect(process, nullptr, this, nullptr);
}

void SamplerProcess::sayCannotStart(const QString &error)
{
    // Said once: it fails the same way at every restart.
    if (m_saidCannotStart)
        return;
    m_saidCannotStart = true;
    m_report(QStringLiteral("corvane: the %1 cannot be started (%2); it is tried again after a growing delay of up to %3 s")
                 .arg(m_what, error)
                 .arg(m_longestDelayMs / 1000));
}
