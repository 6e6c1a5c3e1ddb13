/*
 * Holds the help text and turns the command line into ParsedOptions. parseOptions gives the shared
 * scanner three tables of option names and a callback. The callback checks the value it is handed,
 * stores it in the options and returns an empty string, or returns a message that refuses it.
 * Options not given keep the defaults of the Options struct. Nothing is printed here, so the
 * caller has to look at help and error before it uses the options.
 */
#include "Options.h"

#include <CommandLine.h>

#include <string_view>

namespace corvane::nettop {

// Several details here are copies: the header line of kHeader, the defaults of Options, the range
// of -s in parseOptions and the minute of kListingLifetime. A change to one of those needs a
// change here.
const char *const kUsage =
    "Usage: corvane-nettop [-L COUNT] [-s SECONDS] [-m tcp] [-c] [--procfs DIR]\n"
    "\n"
    "Writes the TCP sockets (IPv4 and IPv6) of every process it may inspect as CSV,\n"
    "one block per sample, each block in a single write and beginning with the\n"
    "header line:\n"
    "\n"
    "  time,name,interface,state,bytes_in,bytes_out,retransmits,rtt_avg\n"
    "  HH:MM:SS.ffffff,NAME.PID,,,BYTES_IN,BYTES_OUT,RETRANSMITS,\n"
    "  HH:MM:SS.ffffff,tcp4 LOCAL:PORT<->REMOTE:PORT,IFACE,STATE,BYTES_IN,BYTES_OUT,RETRANSMITS,RTT_MS\n"
    "\n"
    "A process line carries the sums of its sockets and is followed by one line per\n"
    "socket. IPv6 sockets are tcp6 with bracketed addresses ([::1]:5000). An unspecified\n"
    "address or port prints as * (a listener on every address: *:22<->*:*), and so does\n"
    "the interface of a socket bound to every address; a local address that no\n"
    "interface holds leaves the interface empty. BYTES_IN are the bytes received,\n"
    "BYTES_OUT the bytes sent and acknowledged by the peer. The time is the local\n"
    "wall-clock time of the sample. Commas and control characters in a process name\n"
    "print as _. Sockets of processes that cannot be inspected are left out.\n"
    "\n"
    "  -L COUNT      number of samples; 0 for no end (default 1)\n"
    "  -s SECONDS    seconds between samples, 1 to 3600 (default 1)\n"
    "  -m tcp        the only mode there is (accepted for compatibility)\n"
    "  -c            accepted for compatibility; no effect\n"
    "  --procfs DIR  read the process file system at DIR (also CORVANE_PROCFS;\n"
    "                default /proc)\n"
    "  -h, --help    print this help\n"
    "\n"
    "When XDG_RUNTIME_DIR is set, which socket belongs to which process is remembered in\n"
    "$XDG_RUNTIME_DIR/corvane/nettop-inodes, so that the next run only checks those\n"
    "answers instead of searching every process again; and the connections of the last\n"
    "full listing in $XDG_RUNTIME_DIR/corvane/nettop-sockets, with the TCP counters of\n"
    "net/snmp read before it: while those have not moved, the next run looks each of\n"
    "those connections up and lists only the listeners (a minute at most, then a full\n"
    "listing again). A run of several samples keeps both in memory between them.\n"
    "\n"
    "Exit status: 0 when done; 1 when the kernel's socket list cannot be read or the\n"
    "output cannot be written; 2 for a bad command line.\n";

ParsedOptions parseOptions(int argc, const char *const *argv)
{
    static constexpr std::string_view kFlags[] = {"-c"};
    // An option that takes a value needs its name here and a branch in the callback; -c has no
    // branch and so changes nothing.
    static constexpr std::string_view kValued[] = {"-L", "-s", "-m", "--procfs"};
    static constexpr std::string_view kJoinable[] = {"-L", "-s", "-m"};

    ParsedOptions parsed;
    Options &o = parsed.options;
    const tools::CommandLineScan scan = tools::scanCommandLine(
        argc, argv, {kFlags, kValued, kJoinable}, [&o](std::string_view name, std::string_view value) -> std::string {
            if (name == "-L") {
                std::uint64_t count = 0;
                // 0 is let through because it asks for a run without end; the top is 4294967295
                // although the field has 64 bits.
                if (!tools::parseWholeNumber(value, 0, UINT32_MAX, count))
                    return "-L: '" + std::string(value) + "' is not a sample count (0 or more)";
                o.samples = count;
            } else if (name == "-s") {
                std::uint64_t seconds = 0;
                // At least 1, so a parsed interval is not zero: 0 and 3601 are refused, 3600 is
                // taken.
                if (!tools::parseWholeNumber(value, 1, 3600, seconds))
                    return "-s: '" + std::string(value) + "' is not an interval (1 to 3600 seconds)";
                o.intervalSec = seconds;
            } else if (name == "-m") {
                if (value != "tcp")
                    return "-m: unsupported mode '" + std::string(value) + "' (only tcp)";
            } else if (name == "--procfs") {
                // An empty procfs in Options means the option was not given, so storing one would
                // silently fall back to CORVANE_PROCFS or /proc.
                if (value.empty())
                    return "--procfs needs a folder";
                o.procfs = std::string(value);
            }
            return {};
        });
    parsed.help = scan.help;
    parsed.error = scan.error;
    return parsed;
}

} // namespace corvane::nettop
