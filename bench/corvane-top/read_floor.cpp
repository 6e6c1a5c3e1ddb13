// The floor for a process sampler: every iteration lists the process directory and reads
// each PID/stat once (open, read, close), and does nothing else. Usage:
//     read_floor ITERATIONS INTERVAL_SECONDS [PROC_ROOT]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

// One descriptor on the process root serves the whole run: each pass rewinds it, takes raw
// directory records in batches and opens the stat files relative to it. The contents are discarded
// unparsed.
int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: read_floor ITERATIONS INTERVAL_SECONDS [PROC_ROOT]\n");
        return 2;
    }
    const long iterations = std::strtol(argv[1], nullptr, 10);
    const double interval = std::strtod(argv[2], nullptr);
    const char *root = argc > 3 ? argv[3] : "/proc";
    const int dir = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        std::perror(root);
        return 1;
    }
    static char entries[32 * 1024];
    static char buffer[4096];
    for (long i = 0; i < iterations; ++i) {
        // Pauses fall between passes only, so 10 iterations at 0.5 s sleep 4.5 s in all.
        if (i > 0 && interval > 0) {
            // 1.25 becomes 1 s and 250000000 ns; nanosleep rejects a nanosecond part of a full
            // second.
            timespec ts{static_cast<time_t>(interval),
                        static_cast<long>((interval - static_cast<double>(static_cast<time_t>(interval))) * 1e9)};
            nanosleep(&ts, nullptr);
        }
        // Without this rewind, later passes would start at the directory's end and list nothing.
        lseek(dir, 0, SEEK_SET);
        for (;;) {
            const ssize_t n = getdents64(dir, entries, sizeof entries);
            if (n <= 0)
                break;
            for (ssize_t off = 0; off < n;) {
                const auto *e = reinterpret_cast<const dirent64 *>(entries + off);
                // Advance before the filters below, or their continue would revisit the same
                // record forever.
                off += e->d_reclen;
                if (e->d_name[0] < '0' || e->d_name[0] > '9')
                    continue;
                char path[300];
                std::snprintf(path, sizeof path, "%s/stat", e->d_name);
                const int fd = openat(dir, path, O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    continue;
                // A process may exit between open and read; the resulting ESRCH is expected and
                // stays silent.
                if (read(fd, buffer, sizeof buffer) < 0 && errno != ESRCH)
                    std::perror(path);
                close(fd);
            }
        }
    }
    return 0;
}
