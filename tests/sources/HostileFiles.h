#pragma once

// Files in a kernel-file tree that are not what they claim to be: a FIFO, whose plain open
// waits for a writer that never comes, and a link to /dev/zero, which never ends. Git holds
// neither, so the tests make them at run time in a copy of a fixture tree.

#include <QFile>
#include <QString>


#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::test {

enum class Hostile { Fifo, DevZero };

inline const char *nameOf(Hostile kind)
{
    return kind == Hostile::Fifo ? "a FIFO" : "a link to /dev/zero";
}

// Puts a hostile file at path, in place of whatever was there.
inline bool makeHostile(const QString &path, Hostile kind)
{
    const QByteArray file = QFile::encodeName(path);
    ::unlink(file.constData());
    if (kind == Hostile::Fifo)
        return ::mkfifo(file.constData(), 0600) == 0;
    return ::symlink("/dev/zero", file.constData()) == 0;
}

// A reader whose read has no end would take all memory before it failed; a child gets
// a bound instead. Sanitizers reserve huge address ranges, so their builds go without.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVANE_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CORVANE_TEST_SANITIZED 1
#endif
#endif

inline void boundChildMemory()
{
#ifndef CORVANE_TEST_SANITIZED
    const rlim_t bound = rlim_t(2) << 30;
    const rlimit limit{bound, bound};
    ::setrlimit(RLIMIT_AS, &limit);
#endif
}

// Runs body in a child process, so that a read that blocks forever or exhausts memory
// fails the test instead of hanging or ending the suite. body returns what it found wrong
// (empty when all was right); the result is that, or why the child did not finish.
inline std::string runGuarded(const std::function<std::string()> &body, int timeoutMs = 30000)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::string("pipe: ") + std::strerror(errno);
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::string("fork: ") + std::strerror(errno);
    if (pid == 0) {
        ::close(pipeFds[0]);
        boundChildMemory();
        std::string message;
        try {
            message = body();
        } catch (const std::exception &e) {
            message = std::string("threw ") + e.what();
        }
        message = message.empty() ? "ok" : "failed: " + message;
        const char *data = message.data();
        std::size_t left = message.size();
        while (left > 0) {
            const ssize_t n = ::write(pipeFds[1], data, left);
            if (n <= 0)
                break;
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd wait{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char buf[512];
        const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut)
        return "did not finish within " + std::to_string(timeoutMs) + " ms (a read blocked?)";
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status));
    if (answer == "ok")
        return {};
    return answer.empty() ? std::string("ended without an answer") : answer;
}

} // namespace corvane::test
