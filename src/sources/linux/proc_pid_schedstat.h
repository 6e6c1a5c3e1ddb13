#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::linux_sources {

// /proc/PID/schedstat of a thread: nanoseconds on a CPU, nanoseconds spent waiting for
// one, and the number of times it was put on one. A process sampler can tell from it, far
// more cheaply than from PID/stat, whether a single-threaded process has run since.
struct ProcPidSchedstat {
    std::uint64_t runNs = 0;
    std::uint64_t waitNs = 0;
    std::uint64_t slices = 0;

    bool operator==(const ProcPidSchedstat &) const = default;
};

// Nothing unless the text holds the three whole numbers.
std::optional<ProcPidSchedstat> parseProcPidSchedstat(std::string_view text);

} // namespace corvane::linux_sources
