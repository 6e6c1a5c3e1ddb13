#pragma once

#include "RootedFs.h"
#include "kept_files.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::linux_sources {

// Cumulative ticks (USER_HZ) of one core, or of all, folded into the four states the load
// shares use.
struct CoreTicks {
    int cpu = 0;             // N of the "cpuN" line (offline cores have no line, so N can
                             // skip); -1 for the aggregate "cpu" line
    std::uint64_t user = 0;  // user (guest time is already included by the kernel)
    std::uint64_t nice = 0;  // nice (guest_nice likewise)
    std::uint64_t system = 0; // system + irq + softirq
    std::uint64_t idle = 0;  // idle + iowait
};

// The "cpuN" lines of /proc/stat in the kernel's order. The aggregate "cpu" line and every
// other line are ignored; a cpuN line that does not hold at least user, nice, system and idle
// as numbers is skipped.
std::vector<CoreTicks> parseProcStat(std::string_view text);

// The aggregate "cpu" line, which the kernel prints first; nothing when the text does not
// start with one holding at least user, nice, system and idle as numbers.
std::optional<CoreTicks> parseProcStatTotal(std::string_view text);

// Reads <procfs>/stat into buffer and parses it. Nothing when the file cannot be read or
// holds no core line.
std::optional<std::vector<CoreTicks>> readProcStat(KeptFiles &procfs, std::string &buffer);
// Reads the start of <procfs>/stat into buffer and parses its aggregate line.
std::optional<CoreTicks> readProcStatTotal(KeptFiles &procfs, std::string &buffer);

} // namespace corvane::linux_sources
