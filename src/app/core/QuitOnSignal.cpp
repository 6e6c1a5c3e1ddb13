/*
 * Carries a signal from its handler into the Qt event loop: the handler writes a byte to one end
 * of a socket pair, and a notifier on the other end calls quit().
 */
#include "QuitOnSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace QuitOnSignal {

namespace {
int s_pipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const ssize_t n = ::write(s_pipe[1], &byte, 1);
}
} // namespace

bool install()
{
    // A repeated call keeps the first pair and notifier.
    if (s_pipe[0] >= 0)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_pipe) != 0)
        return false;
    ::fcntl(s_pipe[1], F_SETFL, O_NONBLOCK);
    // Call after creating the QCoreApplication, which owns the notifier.
    auto *notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buf[16];
        // Unread bytes would fire the notifier again.
        [[maybe_unused]] const ssize_t n = ::read(s_pipe[0], buf, sizeof buf);
        QCoreApplication::quit();
    });
    // Handlers come last, when the pair is ready.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
    return true;
}

} // namespace QuitOnSignal
