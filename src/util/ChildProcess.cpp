#include "ChildProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace ChildProcess {

namespace {

QString errnoText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

// What the child needs to exec the program, made in advance: between the fork and the
// exec it may not allocate (the parent's other threads hold the allocator's locks).
struct ExecRequest {
    QByteArray path;
    std::vector<QByteArray> strings; // arguments, then the environment
    std::vector<char *> argv;
    std::vector<char *> envp; // empty: this process's environment
    int reportFd = -1;
};

// In the child, before Qt would exec: exec here, and when that fails, write errno to the
// report pipe and end. Qt's own report of a failed exec (in a child that shares the
// parent's memory) leaves the parent unable to close one pipe descriptor per failure.
// Not instrumented: the sanitizers' bookkeeping is the parent's memory too.
__attribute__((no_sanitize("address", "undefined"))) void execOrReport(const ExecRequest &request) noexcept
{
    ::execve(request.path.constData(), request.argv.data(),
             request.envp.empty() ? environ : const_cast<char **>(request.envp.data()));
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(request.reportFd, &error, sizeof error);
    ::_exit(127);
}

} // namespace

#ifndef CORVANE_BIN_TO_SAMPLERS
#define CORVANE_BIN_TO_SAMPLERS "../libexec/corvane"
#endif

QString bundledProgram(const QString &name)
{
    // The installed place first: a program of that name left in bin/ by an older install
    // is not ours to run.
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString &candidate : {dir + QStringLiteral("/" CORVANE_BIN_TO_SAMPLERS "/") + name, dir + u'/' + name}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return name;
}

QString runnablePath(const QString &program, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return QString();
    };
    if (program.isEmpty())
        return fail(QStringLiteral("no program given"));
    QString path = program;
    if (!program.contains(u'/')) {
        path = QStandardPaths::findExecutable(program);
        if (path.isEmpty())
            return fail(QStringLiteral("%1 is not in the search path (PATH)").arg(program));
    }
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st {};
    if (::stat(encoded.constData(), &st) != 0)
        return fail(QStringLiteral("%1: %2").arg(path, errnoText(errno)));
    if (!S_ISREG(st.st_mode))
        return fail(QStringLiteral("%1 is not a regular file").arg(path));
    // access() also knows a file system mounted without exec rights.
    if (::access(encoded.constData(), X_OK) != 0)
        return fail(QStringLiteral("%1 may not be executed: %2").arg(path, errnoText(errno)));
    return path;
}

QProcess *newSampler(QObject *parent, const QString &program, const QStringList &arguments,
                     const QString &procfsRoot)
{
    auto *process = new QProcess(parent);
    process->setProgram(program);
    process->setArguments(arguments);
    if (!procfsRoot.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORVANE_PROCFS"), procfsRoot);
        process->setProcessEnvironment(env);
    }
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    return process;
}

bool start(QProcess *process, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QString why;
    const QString path = runnablePath(process->program(), &why);
    if (path.isEmpty()) {
        process->deleteLater();
        return fail(why);
    }

    auto request = std::make_shared<ExecRequest>();
    request->path = QFile::encodeName(path);
    const QStringList arguments = process->arguments();
    const QProcessEnvironment env = process->processEnvironment();
    const QStringList environment = env.inheritsFromParent() ? QStringList() : env.toStringList();
    request->strings.reserve(static_cast<std::size_t>(arguments.size() + environment.size()));
    for (const QString &argument : arguments)
        request->strings.push_back(QFile::encodeName(argument));
    for (const QString &entry : environment)
        request->strings.push_back(entry.toLocal8Bit());
    request->argv.push_back(request->path.data());
    for (qsizetype i = 0; i < arguments.size(); ++i)
        request->argv.push_back(request->strings[static_cast<std::size_t>(i)].data());
    request->argv.push_back(nullptr);
    if (!env.inheritsFromParent()) {
        for (std::size_t i = static_cast<std::size_t>(arguments.size()); i < request->strings.size(); ++i)
            request->envp.push_back(request->strings[i].data());
        request->envp.push_back(nullptr);
    }

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        process->deleteLater();
        return fail(QStringLiteral("cannot start %1: %2").arg(path, errnoText(errno)));
    }
    request->reportFd = report[1];
    process->setChildProcessModifier([request] { execOrReport(*request); });
    process->start(QIODevice::ReadOnly);
    process->setChildProcessModifier({});
    ::close(report[1]);
    // The write end closes at the exec, or when the child ends without one: an answer is
    // there as soon as the child is past that point (at once, as Qt waits for it).
    int execError = 0;
    ssize_t n;
    do
        n = ::read(report[0], &execError, sizeof execError);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);

    if (process->state() == QProcess::NotRunning) {
        // Qt could not even fork (no pipes, no memory).
        const QString reason = process->errorString();
        process->deleteLater();
        return fail(QStringLiteral("cannot start %1: %2").arg(path, reason));
    }
    if (n == static_cast<ssize_t>(sizeof execError)) {
        // The child has ended already; Qt sees a run that ended with status 127.
        if (process->waitForFinished(2000))
            process->deleteLater();
        else
            retire(process);
        QString reason = errnoText(execError);
        if (execError == ENOENT)
            reason += QStringLiteral(" (the interpreter or loader it names is missing)");
        return fail(QStringLiteral("%1 could not be executed: %2").arg(path, reason));
    }
    return true;
}

void retire(QProcess *process, int killAfterMs)
{
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    // Whatever it still writes is unwanted: a closed channel makes QProcess drop it instead
    // of buffering it (a sampler that writes without end would otherwise fill memory until
    // it is killed).
    process->closeReadChannel(QProcess::StandardOutput);
    process->closeReadChannel(QProcess::StandardError);
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // A process retired while still starting may never run: a failed start ends it without
    // a finished signal.
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    QTimer::singleShot(killAfterMs, process, [process] { process->kill(); });
    process->terminate();
}

void endChildren(QObject *owner, int killAfterMs)
{
    for (QProcess *process : owner->findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
        QObject::disconnect(process, nullptr, nullptr, nullptr);
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(killAfterMs)) {
                process->kill();
                process->waitForFinished(killAfterMs);
            }
        }
        delete process;
    }
}

} // namespace ChildProcess
