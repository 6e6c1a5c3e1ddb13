/*
 * Turns the command line of the tool into a ParsedOptions and holds the two tables of words it
 * accepts, for columns and for sort keys. parseOptions sets the default columns, then gives the
 * scanner a callback that checks one option at a time and stores its value; parseColumns does the
 * same for a column list. The column table also serves the output, since columnTitle takes the
 * headings from it. Errors travel as text, an empty string meaning success, and nothing here
 * prints or exits.
 */
#include "Options.h"

#include <CommandLine.h>

#include <algorithm>
#include <string_view>

namespace corvane::top {

namespace {

// Ties the word accepted in a -stats list to the column it selects and to the heading printed
// above that column.
struct ColumnName {
    std::string_view name;
    Column column;
    const char *title;
};

// Searched by name when parsing and by column when printing, so the order of the rows has no
// effect. A column without a row here cannot be asked for, and its heading would be "?".
constexpr ColumnName kColumns[] = {
    {"pid", Column::Pid, "PID"},
    {"command", Column::Command, "COMMAND"},
    {"cpu", Column::Cpu, "%CPU"},
    {"time", Column::Time, "TIME"},
    {"threads", Column::Threads, "#TH"},
    {"user", Column::User, "USER"},
    {"msgsent", Column::MsgSent, "#MSGSENT"},
    {"msgrecv", Column::MsgRecv, "#MSGRECV"},
    {"sysbsd", Column::SysBsd, "#SYSBSD"},
    {"sysmach", Column::SysMach, "#SYSMACH"},
    {"power", Column::Power, "POWER"},
    {"pageins", Column::PageIns, "#PAGEINS"},
    {"rsize", Column::RSize, "RSIZE"},
    {"vsize", Column::VSize, "VSIZE"},
};

struct SortName {
    std::string_view name;
    SortKey key;
};

// Several words may lead to one key: "mem" sorts as "rsize" does, and "th" as "threads".
constexpr SortName kSortKeys[] = {
    {"cpu", SortKey::Cpu},         {"rsize", SortKey::RSize},     {"mem", SortKey::RSize},
    {"vsize", SortKey::VSize},     {"time", SortKey::Time},       {"pid", SortKey::Pid},
    {"threads", SortKey::Threads}, {"th", SortKey::Threads},      {"pageins", SortKey::PageIns},
    {"command", SortKey::Command},
};

// Cuts the list at its commas and looks each piece up by exact, case-sensitive match. "pid,cpu"
// gives "pid" (comma at 3), drops four characters, then takes "cpu" as the last piece. Repeated
// columns are kept and print twice. On failure out holds the columns before the bad one, so it is
// only meaningful when true is returned.
bool parseColumns(std::string_view list, std::vector<Column> &out, std::string &error)
{
    out.clear();
    for (;;) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        auto it = std::find_if(std::begin(kColumns), std::end(kColumns),
                               [&](const ColumnName &c) { return c.name == name; });
        // An empty piece matches no row, so "", "pid,,cpu" and "pid," all end here with the
        // message for an empty name.
        if (it == std::end(kColumns)) {
            error = name.empty() ? "empty column name in -stats list"
                                 : "unknown column '" + std::string(name) + "' in -stats list";
            return false;
        }
        out.push_back(it->column);
        // Tested after the piece is stored, so the last one, which has no comma behind it, is not
        // lost.
        if (comma == std::string_view::npos)
            return true;
        list.remove_prefix(comma + 1);
    }
}

} // namespace

// Written by hand, apart from the tables and checks: a new column, sort key, default or limit has
// to be changed here as well.
const char *const kUsage =
    "Usage: corvane-top [-l COUNT] [-s SECONDS] [-n ROWS] [-u] [-o KEY] [-R]\n"
    "                   [-stats COLUMN,...] [--procfs DIR]\n"
    "\n"
    "Writes samples of the system's processes, one block per interval, each beginning\n"
    "with a \"Processes:\" line and written in a single write.\n"
    "\n"
    "  -l COUNT      number of samples, 0 for no end (default 0)\n"
    "  -s SECONDS    seconds between samples, a whole number of at least 1 (default 1)\n"
    "  -n ROWS       print at most ROWS processes (default: all)\n"
    "  -u            order by CPU use, then by accumulated CPU time (the default)\n"
    "  -o KEY        primary order: cpu, rsize (or mem), vsize, time, threads (th),\n"
    "                pageins (largest first), pid, command (ascending); the later of\n"
    "                -o and -u counts; ties go to CPU use, then CPU time, then PID\n"
    "  -R            accepted for compatibility; no effect\n"
    "  -stats LIST   comma-separated columns, in the order to print them: pid, command,\n"
    "                cpu, time, threads, user, msgsent, msgrecv, sysbsd, sysmach, power,\n"
    "                pageins, rsize, vsize\n"
    "  --procfs DIR  read the process file system at DIR (also CORVANE_PROCFS;\n"
    "                default /proc)\n"
    "  -h, --help    print this help\n"
    "\n"
    "Columns: %CPU is the share of one CPU over the interval (can pass 100); TIME is the\n"
    "accumulated user+system time, MM:SS.hh below one hour, H:MM:SS from there on;\n"
    "#TH threads; USER the effective user; #PAGEINS major page faults since start;\n"
    "RSIZE and VSIZE resident and virtual size. #MSGSENT, #MSGRECV, #SYSBSD and\n"
    "#SYSMACH have no Linux counterpart and print N/A.\n"
    "\n"
    "POWER is an energy-impact estimate from two measured counters:\n"
    "    POWER = %CPU + wakeups per second / 50\n"
    "where wakeups are the process's voluntary plus involuntary context switches\n"
    "(/proc/PID/status), counted over the interval when the process was printed in the\n"
    "previous sample, else averaged over its lifetime. A busy CPU-bound process scores\n"
    "about its %CPU; an idle process that wakes 500 times a second scores 10.\n"
    "\n"
    "Memory figures: PhysMem amounts are whole MiB from /proc/meminfo: used = MemTotal -\n"
    "MemFree, active = Active, inactive = Inactive, wired = used - active - inactive\n"
    "(kernel, buffers and other memory on no LRU list), free = MemFree.\n"
    "\n"
    "Exit status: 0 when done, on SIGTERM or SIGINT, or when the reader closes the\n"
    "output; 2 for a bad command line.\n";

bool Options::wants(Column c) const
{
    return std::find(columns.begin(), columns.end(), c) != columns.end();
}

// Returns a string literal from the table, so the pointer stays valid for the whole run and is not
// to be freed.
const char *columnTitle(Column c)
{
    for (const auto &entry : kColumns)
        if (entry.column == c)
            return entry.title;
    return "?";
}

ParsedOptions parseOptions(int argc, const char *const *argv)
{
    // An option that takes a value belongs in kValued, one without in kFlags; either also needs a
    // branch in the callback below if it is to have an effect.
    static constexpr std::string_view kFlags[] = {"-u", "-R"};
    static constexpr std::string_view kValued[] = {"-stats", "-l", "-n", "-s", "-o", "--procfs"};
    static constexpr std::string_view kJoinable[] = {"-l", "-n", "-s", "-o"};

    ParsedOptions parsed;
    Options &o = parsed.options;
    // Set before the scan, so that a -stats list replaces these instead of adding to them.
    // PageIns, RSize and VSize appear only on request.
    o.columns = {Column::Pid,     Column::Command, Column::Cpu,     Column::Time,
                 Column::Threads, Column::User,    Column::MsgSent, Column::MsgRecv,
                 Column::SysBsd,  Column::SysMach, Column::Power};

    const tools::CommandLineScan scan = tools::scanCommandLine(
        argc, argv, {kFlags, kValued, kJoinable}, [&o](std::string_view name, std::string_view value) -> std::string {
            std::uint64_t number = 0;
            // Writes the same field as -o, so whichever is handled last decides the order. -R has
            // no branch and falls through to the empty string, which accepts it without effect.
            if (name == "-u") {
                o.sortKey = SortKey::Cpu;
            } else if (name == "-l") {
                if (!tools::parseWholeNumber(value, 0, UINT32_MAX, number))
                    return "-l: '" + std::string(value) + "' is not a sample count (0 or more)";
                o.samples = number;
            } else if (name == "-n") {
                if (!tools::parseWholeNumber(value, 0, 1000000000, number))
                    return "-n: '" + std::string(value) + "' is not a row count (0 or more)";
                o.rows = static_cast<std::int64_t>(number);
            } else if (name == "-s") {
                // Zero is refused, so an interval lasts at least a second; the upper bound of
                // 86400 lets the value fit the 32-bit cast below.
                if (!tools::parseWholeNumber(value, 1, 86400, number))
                    return "-s: '" + std::string(value) + "' is not a whole number of seconds from 1 to 86400";
                o.intervalSeconds = static_cast<std::uint32_t>(number);
            } else if (name == "-o") {
                auto it = std::find_if(std::begin(kSortKeys), std::end(kSortKeys),
                                       [&](const SortName &s) { return s.name == value; });
                if (it == std::end(kSortKeys))
                    return "-o: unknown sort key '" + std::string(value) + "'";
                o.sortKey = it->key;
            } else if (name == "-stats") {
                std::string error;
                if (!parseColumns(value, o.columns, error))
                    return error;
            } else if (name == "--procfs") {
                if (value.empty())
                    return "--procfs needs a directory";
                o.procfs = std::string(value);
            }
            return {};
        });
    parsed.help = scan.help;
    parsed.error = scan.error;
    return parsed;
}

} // namespace corvane::top
