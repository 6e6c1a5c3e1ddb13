#include "ChildProcess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace ChildProcess {

QString bundledProgram(const QString &name)
{
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString &candidate : {dir + u'/' + name, dir + QStringLiteral("/../libexec/corvane/") + name}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return name;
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
