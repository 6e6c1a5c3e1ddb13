#pragma once

#include "Options.h"

#include <RootedFs.h>
#include <kept_files.h>
#include <proc_loadavg.h>
#include <proc_meminfo.h>
#include <proc_pid_schedstat.h>

#include <cstdint>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::top {

// One printed process.
struct ProcessRow {
    std::int32_t pid = 0;
    std::string_view command;   // raw comm bytes
    double cpuPercent = 0;      // over the interval
    std::uint64_t cpuTicks = 0; // accumulated utime + stime
    std::uint64_t threads = 0;
    std::string_view user;      // empty when unknown
    std::optional<double> power;
    std::uint64_t pageIns = 0;
    std::uint64_t residentBytes = 0;
    std::uint64_t virtualBytes = 0;
};

struct Sample {
    std::uint32_t total = 0;
    std::uint32_t running = 0;
    std::uint32_t sleeping = 0;
    std::uint64_t threads = 0;
    std::time_t wallTime = 0;
    std::uint64_t ticksPerSecond = 100; // of the TIME column's counters
    std::optional<linux_sources::ProcLoadavg> load; // points into the sampler's buffer
    bool hasCpu = false;
    double userPercent = 0, systemPercent = 0, idlePercent = 0;
    std::optional<linux_sources::ProcMeminfo> memory;
    std::vector<ProcessRow> rows;
};

// Reads the process file system once per sample. Keeps the previous sample's per-process
// CPU times (a vector sorted by PID, merged against the next scan) and reuses its buffers,
// so a scan costs one read of PID/stat per process and hardly any allocation: on a real
// /proc each PID/stat stays open between scans (KeptFiles), which spares the kernel a path
// lookup, an open and a close per process. PID/status is read only for printed rows, and
// only when a column needs it. A single-threaded process that has not run since the last
// scan (its PID/schedstat, a fraction of the cost of PID/stat, is unchanged) keeps its
// previous figures without a read of PID/stat: on a desktop most processes sleep.
class Sampler final {
public:
    Sampler(RootedFs fs, Options options);
    ~Sampler();
    Sampler(const Sampler &) = delete;
    Sampler &operator=(const Sampler &) = delete;

    // Opens the root; false (with errno set) when it cannot.
    bool open();
    // Scans every process and updates the per-process state; the first call is the
    // baseline. With output false only the state is updated.
    void scan(bool output);
    const Sample &sample() const { return m_sample; }

    std::uint64_t ticksPerSecond() const { return m_ticksPerSecond; }

private:
    // The aggregate CPU ticks, grouped the way the CPU usage line reports them.
    struct CpuTicks {
        std::uint64_t user = 0;   // user + nice
        std::uint64_t system = 0; // system + irq + softirq
        std::uint64_t idle = 0;   // idle + iowait
    };

    struct Record {
        std::int32_t pid = 0;
        char state = '?';
        bool ctxKnown = false;
        std::uint32_t commLength = 0;
        std::uint32_t commOffset = 0;
        std::uint64_t threads = 0;
        std::uint64_t ticks = 0;
        std::uint64_t starttime = 0;
        std::uint64_t vsize = 0;
        std::uint64_t rssPages = 0;
        std::uint64_t majflt = 0;
        double cpuPercent = 0;
        std::uint64_t ctxSwitches = 0; // when ctxKnown: count at ctxTime
        double ctxTime = 0;            // monotonic seconds
        // PID/schedstat as read just before PID/stat, from a file kept open since.
        std::optional<linux_sources::ProcPidSchedstat> sched;
    };

    void readProcesses();
    bool readProcess(std::int32_t pid, const char *name, std::size_t nameLength);
    const Record *previousRecord(std::int32_t pid);
    bool keepIdle(const Record &previous, const char *name, std::size_t nameLength);
    void readCpu();
    void readMemoryAndLoad();
    void computeCpu(double elapsedSeconds);
    void selectRows(double now);
    bool fillRow(Record &record, double now, std::optional<double> uptime);
    std::string_view userName(std::uint32_t uid);
    bool less(const Record &a, const Record &b) const;

    RootedFs m_fs;
    Options m_options;
    // Each PID/stat, the status files of printed rows and the system files, kept open
    // between samples on a real /proc.
    KeptFiles m_files;
    int m_dirFd = -1;
    std::uint64_t m_ticksPerSecond = 100;
    std::uint64_t m_pageSize = 4096;
    bool m_needStatus = false;
    // Only where no printed figure can change while a process sleeps (memory can be
    // reclaimed from under it).
    bool m_skipIdle = false;

    std::vector<char> m_dirBuffer;
    std::string m_statText;
    std::string m_commArena;
    std::string m_previousCommArena;
    std::string m_schedText;
    std::size_t m_previousCursor = 0; // into m_previous, as the scan goes up the PIDs
    std::string m_fileBuffer;
    std::string m_loadText;
    std::vector<Record> m_current;
    std::vector<Record> m_previous;
    std::vector<std::uint32_t> m_order;
    // A deque keeps the names in place, so rows may point at them.
    std::deque<std::pair<std::uint32_t, std::string>> m_users;

    std::optional<CpuTicks> m_previousCpu;
    double m_previousTime = 0;
    bool m_haveBaseline = false;
    Sample m_sample;
};

// Monotonic clock in seconds.
double monotonicSeconds();

} // namespace corvane::top
