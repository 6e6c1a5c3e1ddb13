#include "LineOutput.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>

namespace {

void onBrokenPipe(int)
{
}

} // namespace

LineOutput::LineOutput(std::FILE *out, QObject *parent)
    : QObject(parent)
    , m_out(out)
{
    // Only a pipe or a socket tells that its reader closed it; a file or a terminal always
    // polls as ready and would wake the loop for nothing.
    const int fd = ::fileno(out);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        m_watch = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_watch, &QSocketNotifier::activated, this, &LineOutput::checkOtherEnd);
    }
}

void LineOutput::catchBrokenPipe()
{
    struct sigaction action = {};
    action.sa_handler = onBrokenPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &action, nullptr);
}

bool LineOutput::write(const QByteArray &text)
{
    if (!m_open)
        return false;
    errno = 0;
    const size_t written = std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), m_out);
    const bool flushed = std::fflush(m_out) == 0;
    if (written == static_cast<size_t>(text.size()) && flushed)
        return true;
    const int error = errno;
    end();
    if (error == EPIPE)
        Q_EMIT readerGone();
    else
        Q_EMIT failed(QString::fromLocal8Bit(std::strerror(error ? error : EIO)));
    return false;
}

void LineOutput::checkOtherEnd()
{
    // A pipe's writer sees POLLERR once the last reader closed it, a socket POLLHUP.
    pollfd other = {::fileno(m_out), 0, 0};
    if (::poll(&other, 1, 0) > 0 && (other.revents & (POLLERR | POLLHUP))) {
        end();
        Q_EMIT readerGone();
        return;
    }
    // Data sent to us on a socket is none of ours; a write still finds a closed end.
    m_watch->setEnabled(false);
}

void LineOutput::end()
{
    m_open = false;
    if (m_watch)
        m_watch->setEnabled(false);
}
