#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::top {

// The process-table columns, in the order of their -stats names.
enum class Column : std::uint8_t {
    Pid, Command, Cpu, Time, Threads, User, MsgSent, MsgRecv, SysBsd, SysMach, Power,
    PageIns, RSize, VSize,
};

enum class SortKey : std::uint8_t { Cpu, RSize, VSize, Time, Pid, Threads, PageIns, Command };

struct Options {
    std::uint64_t samples = 0;        // -l; 0 = endless
    std::int64_t rows = -1;           // -n; -1 = every process
    std::uint32_t intervalSeconds = 1; // -s
    SortKey sortKey = SortKey::Cpu;   // -o, -u
    std::vector<Column> columns;      // -stats
    std::string procfs;               // --procfs; empty = CORVANE_PROCFS or /proc

    bool wants(Column c) const;
};

struct ParsedOptions {
    Options options;
    bool help = false;
    std::string error; // not empty: the message for a bad command line
};

ParsedOptions parseOptions(int argc, const char *const *argv);

// Header text of a column ("PID", "%CPU" ...).
const char *columnTitle(Column c);

extern const char *const kUsage;

} // namespace corvane::top
