// corvane-top: samples /proc and writes the logging-mode output that the engine parses.
// Plain C++ and POSIX on purpose: no Qt and no iostreams, to stay within a few MiB.

#include "Formatter.h"
#include "Options.h"
#include "Sampler.h"

#include <Output.h>
#include <RootedFs.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

constexpr const char *kProgram = "corvane-top";

corvane::tools::StopRequest g_stopRequest;

// Nothing needs cleaning up, so a stop request ends the program at once, wherever it is
// sleeping or reading; only a sample being written is finished first.
extern "C" void onStopSignal(int)
{
    if (!g_stopRequest.writing)
        _exit(0);
    g_stopRequest.stop = 1;
}

// Sleeps until the monotonic deadline. Watches the output meanwhile: a pipe whose reader
// closed reports an error, and then there is no point in waiting for the next sample.
void sleepUntil(double deadline)
{
    for (;;) {
        const double left = deadline - corvane::top::monotonicSeconds();
        if (left <= 0)
            return;
        pollfd out{1, 0, 0};
        const int timeout = static_cast<int>(left * 1000.0) + 1;
        const int n = ::poll(&out, 1, timeout);
        if (n > 0) {
            if (out.revents & (POLLERR | POLLHUP))
                _exit(0);
            if (out.revents & POLLNVAL) {
                // No output to watch: plain sleep; the next write reports the problem.
                timespec ts{static_cast<time_t>(left),
                            static_cast<long>((left - static_cast<double>(static_cast<time_t>(left))) * 1e9)};
                nanosleep(&ts, nullptr);
                return;
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    using namespace corvane::top;

    const ParsedOptions parsed = parseOptions(argc, argv);
    corvane::tools::settleCommandLine(kProgram, kUsage, parsed.help, parsed.error);

    struct sigaction stop{};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = 0; // no SA_RESTART: a blocked write returns and sees the request
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const Options &options = parsed.options;
    Sampler sampler(corvane::procFs(options.procfs), options);
    if (!sampler.open())
        corvane::tools::fail(kProgram, 2, "cannot open the process file system " + corvane::procFs(options.procfs).root()
                    + ": " + std::strerror(errno));

    // A short baseline, so the first sample already has CPU figures over an interval.
    sampler.scan(false);
    double next = monotonicSeconds() + 0.2;
    std::string text;
    text.reserve(4096);
    for (std::uint64_t written = 0; options.samples == 0 || written < options.samples;) {
        sleepUntil(next);
        const double started = monotonicSeconds();
        sampler.scan(true);
        text.clear();
        formatSample(sampler.sample(), options, text);
        corvane::tools::writeSample(kProgram, text, &g_stopRequest);
        ++written;
        // A steady cadence; after falling behind (a suspend, a slow scan) start afresh.
        next += options.intervalSeconds;
        if (next < started)
            next = started + options.intervalSeconds;
    }
    return 0;
}
