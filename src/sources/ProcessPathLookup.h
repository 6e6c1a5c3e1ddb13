#pragma once

#include <QHash>
#include <QObject>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>

class QProcess;

// Finds the program file of a process and caches its path and icon by process ID for the
// life of the engine. The kernel's link to the running program (PID/exe) answers at once
// when it may be read; only otherwise (another user's process, a kernel thread) is ps asked
// in the background, for the first word of the command line, which the process itself may
// have set to anything. A lookup never waits: while ps runs it answers nothing; later ones
// answer what ps brought.
class ProcessPathLookup final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(ProcessPathLookup)

public:
    // Icon of an existing program file; an invalid value when there is none.
    using IconProvider = std::function<QVariant(const QString &path)>;

    explicit ProcessPathLookup(QObject *parent = nullptr);
    ~ProcessPathLookup() override;

    QVariant pathForPID(const QString &pid);
    QVariant iconForPID(const QString &pid);
    QVariant dataForPID(const QString &pid, const QString &type);
    void checkPathForPID(const QString &pid);
    // Handles ps's answer: a header line, then the ID and the command line.
    void readProcessPath(const QString &answer);

    // The cache: process ID -> {"path", "icon"}, an empty entry while ps runs or when its
    // answer held nothing.
    const QHash<QString, QVariantMap> &processPathDict() const { return m_processPathDict; }
    int runsStarted() const { return m_runsStarted; }

    void setPsProgram(const QString &program) { m_psProgram = program; }
    // Where PID/exe is looked for; empty: CORVANE_PROCFS, else /proc.
    void setProcfsRoot(const QString &root) { m_procfsRoot = root; }
    // The application replaces the default (an icon name from the desktop entries) with one
    // that gives real images.
    void setIconProvider(IconProvider provider) { m_iconProvider = std::move(provider); }

Q_SIGNALS:
    // A path (and maybe an icon) has arrived for this process ID.
    void pathFound(const QString &pid);

private:
    // The program the kernel says the process runs; nothing when that cannot be read.
    std::optional<QString> executableOf(const QString &pid) const;
    // Stores the entry for path (and its icon) under pid.
    void storePath(const QString &pid, QString path);

    QHash<QString, QVariantMap> m_processPathDict;
    IconProvider m_iconProvider;
    QString m_psProgram;
    QString m_procfsRoot;
    int m_runsStarted = 0;
    bool m_warnedPs = false;
};
