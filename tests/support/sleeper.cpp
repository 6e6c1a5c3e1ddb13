// A process for the sampler tests to watch: it sleeps on its standard input and, for each
// line, does one thing and answers "ok":
//   burn MS      uses MS milliseconds of CPU time in its main thread
//   name NAME    renames itself (the kernel's comm)
//   spin         starts a second thread that uses CPU without end
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/prctl.h>
#include <thread>

namespace {

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void burn(double seconds)
{
    const double end = threadCpuSeconds() + seconds;
    volatile unsigned long sink = 0;
    while (threadCpuSeconds() < end)
        for (int i = 0; i < 10000; ++i)
            sink = sink + static_cast<unsigned long>(i);
}

} // namespace

int main()
{
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        std::string command(line);
        while (!command.empty() && (command.back() == '\n' || command.back() == '\r'))
            command.pop_back();
        if (command.rfind("burn ", 0) == 0) {
            burn(std::strtod(command.c_str() + 5, nullptr) / 1000.0);
        } else if (command.rfind("name ", 0) == 0) {
            prctl(PR_SET_NAME, command.c_str() + 5, 0, 0, 0);
        } else if (command == "spin") {
            std::thread([] {
                for (;;)
                    burn(1.0);
            }).detach();
        } else {
            std::fprintf(stderr, "unknown command: %s\n", command.c_str());
            return 2;
        }
        std::fputs("ok\n", stdout);
        std::fflush(stdout);
    }
    return 0;
}
