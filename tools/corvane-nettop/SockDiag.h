#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::nettop {

// One TCP socket from the kernel's socket list. Addresses are in network byte order, as
// the kernel gives them (the first 4 bytes for IPv4).
struct TcpSocket {
    std::uint8_t family = 0; // AF_INET or AF_INET6
    std::uint8_t state = 0;  // TCP_ESTABLISHED ...
    std::uint16_t localPort = 0;
    std::uint16_t remotePort = 0;
    std::uint32_t ifindex = 0; // interface the socket is bound to, 0 for none
    std::uint32_t inode = 0;
    std::uint64_t cookie = 0;  // the kernel's name for this very socket
    std::uint8_t local[16] = {};
    std::uint8_t remote[16] = {};
    std::uint64_t bytesReceived = 0;
    std::uint64_t bytesAcked = 0;
    std::uint32_t retransmits = 0; // tcpi_total_retrans
    std::uint32_t rttUs = 0;       // tcpi_rtt, smoothed
};

// How the list is asked for. The kernel walks its whole connection table once per
// request, so one request for both families is worth a try: first the current request
// with no family, then the older request that has always meant both, then one per family.
enum class DumpMode : std::uint8_t { Unspec, Compat, Split };

const char *dumpModeName(DumpMode mode);
bool dumpModeFromName(std::string_view name, DumpMode &mode);

// The states asked for, as bits (1 << TCP_ESTABLISHED ...): ESTABLISHED (1) to CLOSING (11)
// but TIME_WAIT (6). TIME_WAIT sockets and half-open requests (NEW_SYN_RECV, 12) belong to
// no process, and asking for BOUND_INACTIVE (13) makes the kernel walk its whole bind
// table as well, for sockets that cannot carry traffic.
inline constexpr std::uint32_t kListedStates = 0xffeu & ~(1u << 6);
// LISTEN (10) alone: the kernel finds those in its small table of listeners, without
// walking the connection table.
inline constexpr std::uint32_t kListeningStates = 1u << 10;

// The socket-diagnostics netlink socket, opened when first used and kept from one listing
// to the next.
class DiagSocket final {
public:
    DiagSocket() = default;
    ~DiagSocket();
    DiagSocket(const DiagSocket &) = delete;
    DiagSocket &operator=(const DiagSocket &) = delete;
    // -1 (errno set) when it cannot be opened.
    int fd();
    // Closes it, after a request whose answer may not have been read to its end.
    void reset();

private:
    int m_fd = -1;
};

// Appends every TCP socket in one of states that has an inode. mode is where to start
// and is left at the request that worked. False with error set when none worked.
bool dumpTcpSockets(DiagSocket &socket, DumpMode &mode, std::uint32_t states, std::vector<TcpSocket> &out,
                    std::string &error);

// Asks for each of known again by its addresses, ports, interface and cookie, a lookup in
// the kernel's hash tables instead of a walk of all of them, and appends the answers in
// the order of known. False, with out as it was, when any of them is no longer there or
// the kernel did not answer for each.
bool lookUpTcpSockets(DiagSocket &socket, const std::vector<TcpSocket> &known, std::vector<TcpSocket> &out);

} // namespace corvane::nettop
