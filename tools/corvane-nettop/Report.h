#pragma once

#include "Interfaces.h"
#include "SockDiag.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::nettop {

// A process and its sockets, as one block of the output.
struct ProcessSockets {
    std::int32_t pid = 0;
    std::string name; // from comm, not yet cleaned
    std::vector<const TcpSocket *> sockets;
};

extern const char *const kHeader;

// "Established", "Listen" ...; "Closed" for a state with no better name.
std::string_view stateName(std::uint8_t state);
// Local wall-clock time as HH:MM:SS.ffffff.
std::string formatClock(const timespec &wall);

// Appends the lines of one sample (header included) to out: per process
// "CLOCK,NAME.PID,,,IN,OUT,RETRANSMITS," with commas and control characters of the name as
// '_', then per connection "CLOCK,tcp4 LOCAL<->REMOTE,INTERFACE,STATE,IN,OUT,RETRANSMITS,RTT"
// with endpoints as "127.0.0.1:5000", "[::1]:5000", "[fe80::1%eth0]:22", "*:22" or "*:*"
// and the smoothed round trip in milliseconds with three decimals (empty when unknown).
void appendSample(std::string &out, std::string_view clock, const std::vector<ProcessSockets> &processes,
                  Interfaces &interfaces);

} // namespace corvane::nettop
