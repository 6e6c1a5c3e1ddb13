#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace corvane::test {

QString fixturePath(const QString &relative)
{
    return QStringLiteral(CORVANE_FIXTURES "/") + relative;
}

QString binPath(const QString &program)
{
    return QStringLiteral(CORVANE_BIN_DIR "/") + program;
}

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "corvane-tests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    ensureApplication();
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

} // namespace corvane::test
