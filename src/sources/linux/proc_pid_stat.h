#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::linux_sources {

// The fields of a /proc/PID/stat line that the samplers use. comm points into the parsed
// text, so a scan of every process copies nothing it does not keep.
struct ProcPidStat {
    std::int64_t pid = 0;
    std::string_view comm;      // raw bytes between the first "(" and the last ")"
    char state = '?';
    std::uint64_t majflt = 0;
    std::uint64_t utime = 0;    // clock ticks
    std::uint64_t stime = 0;    // clock ticks
    std::uint64_t numThreads = 0;
    std::uint64_t starttime = 0; // clock ticks after boot
    std::uint64_t vsize = 0;    // bytes
    std::uint64_t rssPages = 0; // pages; a negative count reads as 0
};

// Parses one stat line. Nothing when it is malformed: no parentheses, too few fields, or a
// field that is not a number where one is expected.
std::optional<ProcPidStat> parseProcPidStat(std::string_view text);

// Only the comm of a stat line, which may hold blanks, parentheses and line breaks: from
// the first "(" to the last ")". Nothing without both.
std::optional<std::string_view> parseProcPidStatComm(std::string_view text);

} // namespace corvane::linux_sources
