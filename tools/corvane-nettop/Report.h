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
const char *stateName(std::uint8_t state);
// "127.0.0.1:5000", "[::1]:5000", "[fe80::1%eth0]:22", "*:22", "*:*".
void appendEndpoint(std::string &out, std::uint8_t family, const std::uint8_t *address,
                    std::uint16_t port, std::uint32_t ifindex);
// A process name that cannot break a line or a field: commas and control characters
// become '_'.
std::string cleanName(std::string_view name);
// Local wall-clock time as HH:MM:SS.ffffff.
std::string formatClock(const timespec &wall);

// Appends the lines of one sample (header included) to out.
void appendSample(std::string &out, const std::string &clock,
                  const std::vector<ProcessSockets> &processes, const Interfaces &interfaces);

} // namespace corvane::nettop
