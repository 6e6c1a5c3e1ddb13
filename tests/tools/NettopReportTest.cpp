// The lines corvane-nettop prints for sockets made up here: endpoints of each family and
// form, the interface, the state, the counters and the round trip, and a process's totals
// under a name that must not break its line.

#include "Report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace {

using corvane::nettop::Interfaces;
using corvane::nettop::ProcessSockets;
using corvane::nettop::TcpSocket;

// A fixed time passed in as text, so that the expected lines can be compared character for
// character.
constexpr const char *kClock = "12:00:00.000000";

// A socket between two addresses of 4 (IPv4) or 16 bytes (IPv6).
template <std::size_t N>
TcpSocket connection(const std::uint8_t (&local)[N], std::uint16_t localPort, const std::uint8_t (&remote)[N],
                     std::uint16_t remotePort, std::uint32_t ifindex = 0)
{
    // N alone picks the family, so both addresses must have the same length; any other size is
    // refused at compile time rather than taken for IPv6.
    static_assert(N == 4 || N == 16);
    TcpSocket s;
    s.family = N == 4 ? AF_INET : AF_INET6;
    std::memcpy(s.local, local, N);
    std::memcpy(s.remote, remote, N);
    // Ports stay in host byte order: 5000 here must print as ":5000".
    s.localPort = localPort;
    s.remotePort = remotePort;
    s.ifindex = ifindex;
    // Sockets made here all share inode 1. No expected line shows an inode, so it need not tell
    // them apart.
    s.inode = 1;
    return s;
}

// Takes and returns a copy, so it can wrap the result of connection() inside a table row. rttUs is
// in microseconds and prints as milliseconds with three decimals: 1234 becomes "1.234".
TcpSocket with(TcpSocket s, std::uint8_t state, std::uint64_t in, std::uint64_t out, std::uint32_t retransmits,
               std::uint32_t rttUs)
{
    s.state = state;
    s.bytesReceived = in;
    s.bytesAcked = out;
    s.retransmits = retransmits;
    s.rttUs = rttUs;
    return s;
}

// The lines of a sample of one process holding sockets, header first.
std::vector<std::string> linesOf(const std::vector<TcpSocket> &sockets, const std::string &name = "server",
                                 std::int32_t pid = 42)
{
    ProcessSockets p{pid, name, {}};
    // The process holds pointers into the caller's vector. The loop variable must stay a
    // reference, as a copy would leave them dangling once each turn ends.
    for (const TcpSocket &s : sockets)
        p.sockets.push_back(&s);
    Interfaces interfaces;
    std::string out;
    corvane::nettop::appendSample(out, kClock, {p}, interfaces);
    std::vector<std::string> lines;
    // Cuts the text at each line end: for "a\nb\n", at goes 0, 2, 4 and stops at the size, with no
    // empty last line. Without the break, npos + 1 would wrap to 0 and the loop would start over
    // for good.
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = out.find('\n', at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "a sample that does not end with a line end: " << out;
            break;
        }
        lines.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

TEST(NettopReport, EachConnectionIsOneLineOfItsEndpointsInterfaceStateAndCounters)
{
    // Loopback is interface 1 wherever Linux runs.
    char name[IF_NAMESIZE] = {};
    // The name is asked of the system, so the expected lines hold even where the loopback is not
    // called "lo".
    ASSERT_NE(::if_indextoname(1, name), nullptr);
    const std::string lo = name;

    const std::uint8_t any4[4] = {}, host[4] = {127, 0, 0, 1}, other[4] = {127, 0, 0, 2};
    const std::uint8_t nowhere[4] = {192, 0, 2, 1}, far[4] = {198, 51, 100, 7}; // documentation ranges
    const std::uint8_t any6[16] = {}, loop6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const std::uint8_t link1[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const std::uint8_t link2[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    // IPv4 addresses in IPv6 form: ten zero bytes, two of 0xff, then the four IPv4 bytes. The
    // family remains AF_INET6, so the line says tcp6 although the address ends in dotted form.
    const std::uint8_t mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    const std::uint8_t mappedFar[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 198, 51, 100, 7};

    struct Case {
        const char *what;
        TcpSocket socket;
        std::string line; // after the clock and its comma
    };
    // State numbers are the kernel's TCP states. Only the link-local row sets an ifindex;
    // elsewhere the interface must follow from the local address: the loopback's name, "*" for
    // every address, or empty when no interface holds it. A zero port prints as "*" and a zero
    // round trip as nothing. The largest 32-bit round trip and 64-bit byte count must print
    // unsigned and whole.
    const Case cases[] = {
        {"IPv4 over loopback", with(connection(host, 5000, other, 40000), 1, 10, 20, 3, 1234),
         "tcp4 127.0.0.1:5000<->127.0.0.2:40000," + lo + ",Established,10,20,3,1.234"},
        {"a listener on every address: no round trip yet", with(connection(any4, 22, any4, 0), 10, 0, 0, 0, 0),
         "tcp4 *:22<->*:*,*,Listen,0,0,0,"},
        {"an address no interface holds", with(connection(nowhere, 1, far, 65535), 2, 0, 1, 0, 1),
         "tcp4 192.0.2.1:1<->198.51.100.7:65535,,SynSent,0,1,0,0.001"},
        {"IPv6 loopback", with(connection(loop6, 5000, loop6, 40000), 8, 5, 6, 0, 1000),
         "tcp6 [::1]:5000<->[::1]:40000," + lo + ",CloseWait,5,6,0,1.000"},
        {"IPv6 on every address", with(connection(any6, 443, any6, 0), 10, 0, 0, 0, 0), "tcp6 *:443<->*:*,*,Listen,0,0,0,"},
        {"link-local: the interface goes with each address",
         with(connection(link1, 22, link2, 50000, 1), 1, 1, 2, 0, 4294967295u),
         "tcp6 [fe80::1%" + lo + "]:22<->[fe80::2%" + lo + "]:50000," + lo + ",Established,1,2,0,4294967.295"},
        {"an IPv4 peer of an IPv6 socket",
         with(connection(mapped, 80, mappedFar, 5), 4, 18446744073709551615ull, 0, 0, 50),
         "tcp6 [::ffff:127.0.0.1]:80<->[::ffff:198.51.100.7]:5," + lo + ",FinWait1,18446744073709551615,0,0,0.050"},
        {"a request not yet accepted", with(connection(host, 80, other, 1), 12, 0, 0, 0, 0),
         "tcp4 127.0.0.1:80<->127.0.0.2:1," + lo + ",SynReceived,0,0,0,"},
        {"a state with no better name", with(connection(host, 80, other, 1), 13, 0, 0, 0, 0),
         "tcp4 127.0.0.1:80<->127.0.0.2:1," + lo + ",Closed,0,0,0,"},
    };
    // All rows go into one sample, so the comparison below also checks that connections keep the
    // order they were given in.
    std::vector<TcpSocket> sockets;
    for (const Case &c : cases)
        sockets.push_back(c.socket);
    const std::vector<std::string> lines = linesOf(sockets);
    // Two lines come before the connections, the column names and the process's totals, so nine
    // rows make 11 lines. Fatal on a mismatch, because the loop below indexes by row.
    ASSERT_EQ(lines.size(), 2 + std::size(cases));
    EXPECT_EQ(lines[0], "time,name,interface,state,bytes_in,bytes_out,retransmits,rtt_avg");
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(lines[2 + i], std::string(kClock) + ',' + cases[i].line) << cases[i].what;
}

TEST(NettopReport, AProcessLineSumsItsConnectionsUnderANameThatCannotBreakTheLine)
{
    const std::uint8_t host[4] = {127, 0, 0, 1};
    // The sums are 100 + 5000000000 = 5000000100, which does not fit in 32 bits, 7 + 30 = 37 and 1
    // + 2 = 3.
    const std::vector<TcpSocket> sockets = {with(connection(host, 1, host, 2), 1, 100, 7, 1, 0),
                                            with(connection(host, 2, host, 1), 1, 5000000000ull, 30, 2, 0)};
    // The comma, the tab and the 0x7f byte must each become "_", giving "a_b_c_"; a comma left in
    // would shift every later field. The PID is the largest a signed 32-bit number holds.
    const std::vector<std::string> lines = linesOf(sockets, std::string("a,b\tc\x7f", 6), 2147483647);
    ASSERT_EQ(lines.size(), 4u);
    const std::string clock = kClock;
    // Interface and state belong to single connections, so they are empty here but keep their
    // commas, and the totals stay in the same columns as on connection lines.
    EXPECT_EQ(lines[1], clock + ",a_b_c_.2147483647,,,5000000100,37,3,");
    // A process with no name at all still has its fields.
    EXPECT_EQ(linesOf(sockets, "", 7)[1], clock + ",.7,,,5000000100,37,3,");
}

} // namespace
