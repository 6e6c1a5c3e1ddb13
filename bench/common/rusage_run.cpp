// Runs a program (standard output to /dev/null) and prints the CPU time and peak resident
// size it used, with microsecond precision: "USER_US SYSTEM_US MAXRSS_KIB EXIT_STATUS".
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: rusage_run PROGRAM [ARGS...]\n");
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 1;
    }
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, 1);
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0) {
        std::perror("wait4");
        return 1;
    }
    const auto us = [](const timeval &tv) {
        return static_cast<long long>(tv.tv_sec) * 1000000 + tv.tv_usec;
    };
    std::printf("%lld %lld %ld %d\n", us(usage.ru_utime), us(usage.ru_stime), usage.ru_maxrss,
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}
