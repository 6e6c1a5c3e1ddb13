/*
 * Writes the programs' output and messages straight to file descriptors and ends the process where
 * that is called for. Both write loops move on by what write accepted and try again after EINTR.
 * settleCommandLine and writeSample pass their errors to fail.
 */
#include "Output.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace corvane::tools {

bool writeAll(int fd, std::string_view text)
{
    const char *data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

void fail(const char *program, int status, const std::string &message)
{
    writeAll(2, std::string(program) + ": " + message + "\n");
    // Unlike exit, this runs no atexit handlers or static destructors.
    _exit(status);
}

void settleCommandLine(const char *program, const char *usage, bool help, const std::string &error)
{
    if (help) {
        writeAll(1, usage);
        std::exit(0);
    }
    if (!error.empty())
        fail(program, 2, error + "\nTry '" + program + " --help'.");
}

void writeSample(const char *program, std::string_view text, StopRequest *stopRequest)
{
    const char *data = text.data();
    std::size_t left = text.size();
    // Set before the first write, so that a signal arriving during the sample finds it.
    if (stopRequest)
        stopRequest->writing = 1;
    while (left > 0) {
        if (stopRequest && stopRequest->stop)
            _exit(0);
        const ssize_t n = ::write(1, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EPIPE)
                _exit(0);
            fail(program, 1, std::string("cannot write the output: ") + std::strerror(errno));
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (stopRequest) {
        // Cleared before stop is tested: in the other order, a stop asked for between the two
        // steps would go unnoticed here.
        stopRequest->writing = 0;
        if (stopRequest->stop)
            _exit(0);
    }
}

} // namespace corvane::tools
