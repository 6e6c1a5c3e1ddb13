#pragma once

#include "RootedFs.h"
#include "kept_files.h"

#include <QVariantList>

#include <cstdint>
#include <map>
#include <string>

// How busy each core was since the previous call, from the per-core tick counters.
class CoreUsageSampler final {
public:
    explicit CoreUsageSampler(const corvane::RootedFs &procfs);
    CoreUsageSampler(const CoreUsageSampler &) = delete;
    CoreUsageSampler &operator=(const CoreUsageSampler &) = delete;

    // One entry per core that has an earlier sample, in the kernel's core order, with the
    // double shares "user", "nice", "idle", "kernel" and "totalUsage". Empty at the first
    // call and when the counters cannot be read; a failed read keeps the stored sample, so
    // the next call measures over the longer interval.
    QVariantList CPUUsageInfo();

private:
    struct Ticks {
        std::uint64_t user = 0;
        std::uint64_t nice = 0;
        std::uint64_t idle = 0;
        std::uint64_t kernel = 0;
    };

    corvane::KeptFiles m_procfs; // /proc/stat stays open between calls
    std::string m_buffer;
    // Keyed by core number, so a core going offline never pairs another core's counters.
    std::map<int, Ticks> m_previous;
};
