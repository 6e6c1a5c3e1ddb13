/*
 * Starts and signals processes, and lists those of the current user from a /proc tree. The
 * functions keep no state between calls, and failures come back as -1, false, an empty field or a
 * process left out of the list.
 */
#include "ProcessControl.h"

#include "RootedFs.h"
#include "proc_pid_comm.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <limits>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ProcessControl {

int runAndWait(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    // A timeout of -1 waits without limit, so the caller is blocked for as long as the program
    // runs.
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool startDetached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

bool sendSignal(qint64 pid, int signal)
{
    // 0 and negative values address process groups; never send to those.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    // True tells that the signal was accepted, not that the process has acted on it.
    return ::kill(static_cast<pid_t>(pid), signal) == 0;
}

QList<RunningProcess> userProcesses(const QString &procRoot)
{
    const corvane::RootedFs proc = corvane::procFs(procRoot.toStdString());
    const uid_t uid = getuid();
    QList<RunningProcess> result;
    std::string buffer;
    const QStringList entries = QDir(QString::fromStdString(proc.root())).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        // Only the kernel's spelling of a PID ("+5" and "05" are none), so that the folder
        // whose owner is checked is the one whose files are read.
        if (!numeric || pid <= 0 || entry != QString::number(pid))
            continue;
        const std::string dir = proc.path(entry.toStdString());
        struct stat info {};
        // A process can end at any moment after the listing: it then fails here or when its comm
        // is read, and is skipped.
        if (::stat(dir.c_str(), &info) != 0 || info.st_uid != uid)
            continue;
        const auto comm = corvane::linux_sources::readProcPidComm(proc, pid, buffer);
        if (!comm)
            continue;
        RunningProcess process;
        process.pid = pid;
        process.name = QString::fromUtf8(comm->data(), static_cast<qsizetype>(comm->size()));
        // The target is empty when the link cannot be read, as for a kernel thread; the process is
        // listed all the same.
        const QString exe = QFileInfo(QString::fromStdString(dir + "/exe")).symLinkTarget();
        process.executable = exe;
        result.append(process);
    }
    return result;
}

QString userName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit; 16384 bytes serve then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw {};
    passwd *found = nullptr;
    // A return of 0 also covers a user without an entry, which leaves found null. The name points
    // into buffer, so it is converted before that goes away.
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace ProcessControl
