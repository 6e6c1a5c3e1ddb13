#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

class QProcess;

// One sampler child at a time, for a monitor that reads its standard output: a run for one
// result or a long-running sampler that writes sample after sample. It starts the program
// with an argument vector (never through a shell), hands on what it writes, lets it go
// (SIGTERM, SIGKILL after KillAfterMs, reaped either way), says once that it cannot be
// started, and keeps the two timers a monitor needs around it: a watchdog for a child that
// stays silent or outlives its run, and a restart after a delay that doubles up to a cap.
// What to do when they fire is the owner's: it gets a signal and decides.
class SamplerProcess final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(SamplerProcess)

public:
    // A child that ignores SIGTERM is killed after this long.
    static constexpr int KillAfterMs = 2000;

    // what names the sampler in messages ("network sampler"); report prints one message
    // line (the default: qWarning).
    explicit SamplerProcess(const QString &what, QObject *parent = nullptr,
                            std::function<void(const QString &)> report = {});
    // A child still running, or still winding down, ends with this object.
    ~SamplerProcess() override;

    // Starts program (a path, or a bare name found in PATH) with arguments and, when
    // procfsRoot is set, CORVANE_PROCFS. Stops the child running before, if any. False when
    // it did not start; that is said once (until a start succeeds), with the longest
    // back-off delay. The watchdog runs from a start that worked.
    bool start(const QString &program, const QStringList &arguments, const QString &procfsRoot);
    // Lets the child go without waiting for it; nothing it writes from now on is handed
    // on, and no signal comes for it. The restart, if one is scheduled, stays.
    void stop();
    bool isRunning() const { return m_process != nullptr; }
    qint64 processId() const;
    // Counts start attempts, so a caller can tell whether a signal it sent led to a new run.
    quint64 runId() const { return m_runId; }
    // Time since the last start attempt; -1 before the first.
    qint64 msSinceStart() const { return m_startedAt.isValid() ? m_startedAt.elapsed() : -1; }

    // How long a child may go without kickWatchdog before silent() (0: no watchdog). Taken
    // at the next start or kick.
    void setWatchdogMs(int ms) { m_watchdogMs = ms; }
    void kickWatchdog();

    // The restart delays: the first, then doubled at each restart up to the longest.
    void setBackOff(int firstMs, int longestMs);
    int firstDelayMs() const { return m_firstDelayMs; }
    int longestDelayMs() const { return m_longestDelayMs; }
    // Schedules restartDue() after the next delay of the back-off.
    void scheduleRestart();
    void cancelRestart() { m_restartTimer.stop(); }
    bool isRestartScheduled() const { return m_restartTimer.isActive(); }
    // The delay of the last scheduled restart; 0 when the back-off starts afresh.
    int restartDelayMs() const { return m_delayMs; }
    // The next restart waits the first delay again.
    void resetBackOff() { m_delayMs = 0; }

Q_SIGNALS:
    // Bytes the child wrote to its standard output.
    void output(const QByteArray &bytes);
    // The child ended by itself; rest is what it wrote since the last output(). It is no
    // longer running when this comes.
    void finished(const QByteArray &rest);
    // Qt could not start a child that start() had accepted (said once, as a failed start).
    void startFailed(const QString &error);
    // The watchdog ran out; the child is still running.
    void silent();
    void restartDue();

private:
    void onFinished(QProcess *process);
    void release(QProcess *process);
    void sayCannotStart(const QString &error);

    QString m_what;
    std::function<void(const QString &)> m_report;
    QProcess *m_process = nullptr;
    quint64 m_runId = 0;
    QElapsedTimer m_startedAt;
    QTimer m_watchdog;
    int m_watchdogMs = 0;
    QTimer m_restartTimer;
    int m_firstDelayMs = 1000;
    int m_longestDelayMs = 60000;
    int m_delayMs = 0;
    bool m_saidCannotStart = false;
};
