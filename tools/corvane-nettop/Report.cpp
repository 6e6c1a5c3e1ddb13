#include "Report.h"

#include <arpa/inet.h>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

namespace corvane::nettop {

namespace {

// The output is written through a pointer into room made for each line beforehand: a
// listing has thousands of lines of a dozen fields each, and appending field by field
// checks the string's room at every character.

// The most a number of 64 bits takes.
constexpr std::size_t kNumberMax = 20;
// "[" address "%" scope "]:" port, without the scope's name.
constexpr std::size_t kEndpointMax = 1 + INET6_ADDRSTRLEN + 1 + 2 + 5;
// A connection's line without the clock and the names of interface and scopes.
constexpr std::size_t kConnectionMax = 6 + 2 * kEndpointMax + 3 + 1 + 1 + 11 + 1 + 3 * (kNumberMax + 1)
    + kNumberMax + 4 + 1;
// A process's line without the clock and the name.
constexpr std::size_t kProcessMax = 1 + 1 + kNumberMax + 3 + 3 * (kNumberMax + 1) + 2;

char *put(char *p, std::string_view text)
{
    if (!text.empty())
        std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

char *putNumber(char *p, std::uint64_t value)
{
    return std::to_chars(p, p + kNumberMax, value).ptr;
}

struct Octet {
    char text[3];
    std::uint8_t length;
};

constexpr std::array<Octet, 256> kOctets = [] {
    std::array<Octet, 256> octets{};
    for (unsigned v = 0; v < 256; ++v) {
        Octet &o = octets[v];
        if (v >= 100)
            o.text[o.length++] = static_cast<char>('0' + v / 100);
        if (v >= 10)
            o.text[o.length++] = static_cast<char>('0' + v / 10 % 10);
        o.text[o.length++] = static_cast<char>('0' + v % 10);
    }
    return octets;
}();

bool allZero(const std::uint8_t *b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (b[i] != 0)
            return false;
    return true;
}

bool isLinkLocal(const std::uint8_t *address)
{
    return address[0] == 0xfe && (address[1] & 0xc0) == 0x80;
}

// "127.0.0.1:5000", "[::1]:5000", "[fe80::1%eth0]:22", "*:22", "*:*"; scope is the
// interface named after a link-local IPv6 address, which means nothing without it.
char *putEndpoint(char *p, std::uint8_t family, const std::uint8_t *address, std::uint16_t port,
                  std::string_view scope)
{
    const std::size_t size = family == AF_INET ? 4 : 16;
    if (allZero(address, size)) {
        *p++ = '*';
    } else if (family == AF_INET) {
        // inet_ntop goes through printf: a busy listing has thousands of these. Each
        // octet's text is copied as three bytes, of which those after its digits are
        // written over by what follows (the line has room for them).
        for (std::size_t i = 0; i < 4; ++i) {
            if (i > 0)
                *p++ = '.';
            const Octet &octet = kOctets[address[i]];
            std::memcpy(p, octet.text, sizeof octet.text);
            p += octet.length;
        }
    } else {
        char text[INET6_ADDRSTRLEN];
        *p++ = '[';
        p = put(p, ::inet_ntop(AF_INET6, address, text, sizeof text) ? std::string_view(text) : "?");
        if (!scope.empty() && isLinkLocal(address)) {
            *p++ = '%';
            p = put(p, scope);
        }
        *p++ = ']';
    }
    *p++ = ':';
    if (port == 0)
        *p++ = '*';
    else
        p = putNumber(p, port);
    return p;
}

// Room for at most bound more bytes at the end of out; endLine cuts it to what was written.
char *beginLine(std::string &out, std::size_t bound)
{
    const std::size_t at = out.size();
    out.resize(at + bound);
    return out.data() + at;
}

void endLine(std::string &out, const char *end)
{
    out.resize(static_cast<std::size_t>(end - out.data()));
}

} // namespace

const char *const kHeader = "time,name,interface,state,bytes_in,bytes_out,retransmits,rtt_avg\n";

std::string_view stateName(std::uint8_t state)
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

void appendSample(std::string &out, std::string_view clock, const std::vector<ProcessSockets> &processes,
                  Interfaces &interfaces)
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
        char *w = beginLine(out, clock.size() + p.name.size() + kProcessMax);
        w = put(w, clock);
        *w++ = ',';
        // A name that cannot break a line or a field.
        for (const char c : p.name)
            *w++ = c == ',' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '_' : c;
        *w++ = '.';
        w = putNumber(w, static_cast<std::uint64_t>(p.pid));
        w = put(w, ",,,");
        w = putNumber(w, in);
        *w++ = ',';
        w = putNumber(w, sent);
        *w++ = ',';
        w = putNumber(w, retransmits);
        w = put(w, ",\n");
        endLine(out, w);

        for (const TcpSocket *s : p.sockets) {
            // Only a link-local IPv6 address is written with its interface's name.
            std::string_view scope;
            std::size_t scopes = 0;
            if (s->family == AF_INET6 && s->ifindex != 0 && (isLinkLocal(s->local) || isLinkLocal(s->remote))) {
                scope = interfaces.indexName(s->ifindex);
                scopes = 2 * scope.size();
            }
            const std::string scopeName(scope); // the next call may move the name
            const std::string_view interface = interfaces.nameFor(*s);
            w = beginLine(out, clock.size() + interface.size() + scopes + kConnectionMax);
            w = put(w, clock);
            w = put(w, s->family == AF_INET ? ",tcp4 " : ",tcp6 ");
            w = putEndpoint(w, s->family, s->local, s->localPort, scopeName);
            w = put(w, "<->");
            w = putEndpoint(w, s->family, s->remote, s->remotePort, scopeName);
            *w++ = ',';
            w = put(w, interface);
            *w++ = ',';
            w = put(w, stateName(s->state));
            *w++ = ',';
            w = putNumber(w, s->bytesReceived);
            *w++ = ',';
            w = putNumber(w, s->bytesAcked);
            *w++ = ',';
            w = putNumber(w, s->retransmits);
            *w++ = ',';
            if (s->rttUs != 0) {
                // milliseconds with three decimals
                w = putNumber(w, s->rttUs / 1000);
                *w++ = '.';
                *w++ = static_cast<char>('0' + s->rttUs / 100 % 10);
                *w++ = static_cast<char>('0' + s->rttUs / 10 % 10);
                *w++ = static_cast<char>('0' + s->rttUs % 10);
            }
            *w++ = '\n';
            endLine(out, w);
        }
    }
}

} // namespace corvane::nettop
