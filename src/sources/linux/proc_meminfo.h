#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::linux_sources {

// The figures of /proc/meminfo that the memory line reports, in KiB (the kernel's "kB").
struct ProcMeminfo {
    std::uint64_t totalKiB = 0;    // MemTotal
    std::uint64_t freeKiB = 0;     // MemFree
    std::uint64_t activeKiB = 0;   // Active
    std::uint64_t inactiveKiB = 0; // Inactive
};

// Nothing unless MemTotal, MemFree, Active and Inactive are all there with a number; other
// lines, and lines without a colon, are passed over.
std::optional<ProcMeminfo> parseProcMeminfo(std::string_view text);

} // namespace corvane::linux_sources
