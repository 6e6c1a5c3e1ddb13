/*
 * Resolves test paths against two folders fixed at compile time, prepares files for tests, and
 * waits on conditions while Qt events are handled. waitUntil calls ensureApplication itself, so
 * its callers need not create an application first.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <filesystem>

namespace corvane::test {

QString fixturePath(const QString &relative)
{
    return QStringLiteral(CORVANE_FIXTURES "/") + relative;
}

QString binPath(const QString &program)
{
    return QStringLiteral(CORVANE_BIN_DIR "/") + program;
}

bool copyFixtureTree(const QString &fixture, const QString &destination)
{
    std::error_code error;
    // With no overwrite option given, a file that already exists at the destination makes the copy
    // fail.
    std::filesystem::copy(fixturePath(fixture).toStdString(), destination.toStdString(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, error);
    return !error;
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "corvane-tests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    ensureApplication();
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

} // namespace corvane::test
