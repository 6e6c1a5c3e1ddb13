#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::top {

// Aggregate "cpu" line of /proc/stat, grouped the way the CPU usage line reports it.
struct CpuTicks {
    std::uint64_t user = 0;   // user + nice
    std::uint64_t system = 0; // system + irq + softirq
    std::uint64_t idle = 0;   // idle + iowait
};

struct MemInfo {
    std::uint64_t totalKiB = 0;
    std::uint64_t freeKiB = 0;
    std::uint64_t activeKiB = 0;
    std::uint64_t inactiveKiB = 0;
};

struct LoadAvg {
    std::string_view one, five, fifteen; // as the kernel prints them
};

// Text of /proc/stat → the aggregate line's ticks; nothing without a well-formed one.
std::optional<CpuTicks> parseCpuTicks(std::string_view text);
// Text of /proc/meminfo; nothing unless MemTotal, MemFree, Active and Inactive are there.
std::optional<MemInfo> parseMemInfo(std::string_view text);
// Text of /proc/loadavg; the three figures point into text.
std::optional<LoadAvg> parseLoadAvg(std::string_view text);
// Text of /proc/uptime → seconds since boot.
std::optional<double> parseUptime(std::string_view text);

} // namespace corvane::top
