#include "Report.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

namespace corvane::nettop {

namespace {

void appendNumber(std::string &out, std::uint64_t value)
{
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

bool allZero(const std::uint8_t *b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (b[i] != 0)
            return false;
    return true;
}

} // namespace

const char *const kHeader = "time,name,interface,state,bytes_in,bytes_out,retransmits,rtt_avg\n";

const char *stateName(std::uint8_t state)
{
    switch (state) {
    case TCP_ESTABLISHED:
        return "Established";
    case TCP_SYN_SENT:
        return "SynSent";
    case TCP_SYN_RECV:
        return "SynReceived";
    case TCP_FIN_WAIT1:
        return "FinWait1";
    case TCP_FIN_WAIT2:
        return "FinWait2";
    case TCP_TIME_WAIT:
        return "TimeWait";
    case TCP_CLOSE_WAIT:
        return "CloseWait";
    case TCP_LAST_ACK:
        return "LastAck";
    case TCP_LISTEN:
        return "Listen";
    case TCP_CLOSING:
        return "Closing";
    case 12: // TCP_NEW_SYN_RECV: a connection request not yet accepted
        return "SynReceived";
    default: // TCP_CLOSE, and a socket bound but not listening or connected
        return "Closed";
    }
}

void appendEndpoint(std::string &out, std::uint8_t family, const std::uint8_t *address,
                    std::uint16_t port, std::uint32_t ifindex)
{
    const std::size_t size = family == AF_INET ? 4 : 16;
    if (allZero(address, size)) {
        out += '*';
    } else {
        if (family == AF_INET) {
            // inet_ntop goes through printf: a busy listing has thousands of these.
            for (std::size_t i = 0; i < 4; ++i) {
                if (i > 0)
                    out += '.';
                appendNumber(out, address[i]);
            }
        } else {
            char text[INET6_ADDRSTRLEN + IF_NAMESIZE + 4];
            if (!::inet_ntop(AF_INET6, address, text, sizeof text))
                std::strcpy(text, "?");
            out += '[';
            out += text;
            // A link-local address means nothing without its interface.
            if (address[0] == 0xfe && (address[1] & 0xc0) == 0x80 && ifindex != 0) {
                char name[IF_NAMESIZE] = {};
                if (::if_indextoname(ifindex, name)) {
                    out += '%';
                    out += name;
                }
            }
            out += ']';
        }
    }
    out += ':';
    if (port == 0)
        out += '*';
    else
        appendNumber(out, port);
}

std::string cleanName(std::string_view name)
{
    std::string out(name);
    for (char &c : out)
        if (c == ',' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '_';
    return out;
}

std::string formatClock(const timespec &wall)
{
    tm local{};
    const time_t seconds = wall.tv_sec;
    ::localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%06ld", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<long>(wall.tv_nsec / 1000));
    return text;
}

void appendSample(std::string &out, const std::string &clock,
                  const std::vector<ProcessSockets> &processes, const Interfaces &interfaces)
{
    out += kHeader;
    for (const ProcessSockets &p : processes) {
        std::uint64_t in = 0;
        std::uint64_t sent = 0;
        std::uint64_t retransmits = 0;
        for (const TcpSocket *s : p.sockets) {
            in += s->bytesReceived;
            sent += s->bytesAcked;
            retransmits += s->retransmits;
        }
        out += clock;
        out += ',';
        out += cleanName(p.name);
        out += '.';
        appendNumber(out, static_cast<std::uint64_t>(p.pid));
        out += ",,,";
        appendNumber(out, in);
        out += ',';
        appendNumber(out, sent);
        out += ',';
        appendNumber(out, retransmits);
        out += ",\n";

        for (const TcpSocket *s : p.sockets) {
            out += clock;
            out += s->family == AF_INET ? ",tcp4 " : ",tcp6 ";
            appendEndpoint(out, s->family, s->local, s->localPort, s->ifindex);
            out += "<->";
            appendEndpoint(out, s->family, s->remote, s->remotePort, s->ifindex);
            out += ',';
            out += interfaces.nameFor(*s);
            out += ',';
            out += stateName(s->state);
            out += ',';
            appendNumber(out, s->bytesReceived);
            out += ',';
            appendNumber(out, s->bytesAcked);
            out += ',';
            appendNumber(out, s->retransmits);
            out += ',';
            if (s->rttUs != 0) {
                // milliseconds with three decimals
                appendNumber(out, s->rttUs / 1000);
                char frac[4] = {static_cast<char>('0' + s->rttUs / 100 % 10),
                                static_cast<char>('0' + s->rttUs / 10 % 10),
                                static_cast<char>('0' + s->rttUs % 10), 0};
                out += '.';
                out += frac;
            }
            out += '\n';
        }
    }
}

} // namespace corvane::nettop
