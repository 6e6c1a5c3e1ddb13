#pragma once

#include "RootedFs.h"
#include "kept_files.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::linux_sources {

// The TCP counters of /proc/net/snmp that move whenever a connection comes into being
// (for IPv4 and IPv6 alike, in the reader's network namespace).
struct TcpConnectionCounters {
    std::uint64_t activeOpens = 0;  // "ActiveOpens": connect() calls that sent a SYN
    std::uint64_t passiveOpens = 0; // "PassiveOpens": connections accepted from a SYN
    std::uint64_t currentlyEstablished = 0; // "CurrEstab"
    bool operator==(const TcpConnectionCounters &) const = default;
};

// The "Tcp:" pair of lines (names, then values, matched by name, so their order may
// change). Nothing when either line is missing or a wanted value is not a number.
std::optional<TcpConnectionCounters> parseProcNetSnmp(std::string_view text);

// Reads <procfs>/net/snmp into buffer and parses it.
std::optional<TcpConnectionCounters> readProcNetSnmp(const RootedFs &procfs, std::string &buffer);
// The same through files kept open (net/snmp under their root), for a reader that asks at
// every refresh.
std::optional<TcpConnectionCounters> readProcNetSnmp(KeptFiles &files, std::string &buffer);

} // namespace corvane::linux_sources
