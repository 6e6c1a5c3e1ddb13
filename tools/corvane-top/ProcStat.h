#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::top {

// The fields of one /proc/PID/stat line that the sampler uses.
struct ProcStat {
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

// Parses one stat line. comm points into line. Nothing when the line is malformed: no
// parentheses, too few fields, or a field that is not a number where one is expected.
std::optional<ProcStat> parseProcStat(std::string_view line);

// Sums and products of kernel counters that stop at the largest value instead of wrapping:
// a tree of made-up numbers must not turn into small ones.
inline std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
inline std::uint64_t saturatingMul(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// Leading unsigned decimal number of text; moves text past it. Nothing when text does
// not start with a digit or the number overflows 64 bits.
std::optional<std::uint64_t> takeUnsigned(std::string_view &text);

} // namespace corvane::top
