#include "SockDiag.h"

#include "DiagAnswer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::nettop {

namespace {

// Lookups sent in one message: their answers must fit the socket's receive buffer.
constexpr std::size_t kLookupBatch = 32;
constexpr std::uint8_t kInfoExt = 1u << (INET_DIAG_INFO - 1);
// Where the kernel's answers are read, by dumps and lookups alike.
alignas(nlmsghdr) unsigned char buffer[32768];

// Sends one dump request and reads the answer to its end. 0, or the kernel's error as a
// negative errno (when it refused the request, nothing has been added).
int runDump(int fd, const void *request, std::size_t length, std::vector<TcpSocket> &out)
{
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    for (;;) {
        const ssize_t n = ::sendto(fd, request, length, 0, reinterpret_cast<sockaddr *>(&kernel),
                                   sizeof kernel);
        if (n >= 0)
            break;
        if (errno != EINTR)
            return -errno;
    }
    const std::size_t first = out.size();
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            out.resize(first);
            return -errno;
        }
        if (n == 0) {
            out.resize(first);
            return -EPROTO;
        }
        int error = 0;
        const DiagAnswer::Status status = parseDumpAnswer(buffer, static_cast<std::size_t>(n), out, error);
        if (status == DiagAnswer::Status::Error) {
            out.resize(first);
            return error;
        }
        if (status == DiagAnswer::Status::Done)
            return 0;
    }
}

int dumpV2(int fd, std::uint8_t family, std::uint32_t states, std::vector<TcpSocket> &out)
{
    struct {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body.sdiag_family = family;
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_ext = kInfoExt;
    request.body.idiag_states = states;
    return runDump(fd, &request, sizeof request, out);
}

int dumpCompat(int fd, std::uint32_t states, std::vector<TcpSocket> &out)
{
    struct {
        nlmsghdr header;
        inet_diag_req body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = TCPDIAG_GETSOCK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body.idiag_family = AF_UNSPEC;
    request.body.idiag_ext = kInfoExt;
    request.body.idiag_states = states;
    return runDump(fd, &request, sizeof request, out);
}

// Sends lookups for known[begin, end) in one message and parses their answers into out;
// false when any was refused or missing.
bool lookUpBatch(int fd, const std::vector<TcpSocket> &known, std::size_t begin, std::size_t end,
                 std::vector<TcpSocket> &out)
{
    struct Request {
        nlmsghdr header;
        inet_diag_req_v2 body;
    };
    Request requests[kLookupBatch];
    std::memset(requests, 0, sizeof requests);
    for (std::size_t i = begin; i < end; ++i) {
        const TcpSocket &s = known[i];
        Request &r = requests[i - begin];
        r.header.nlmsg_len = sizeof(Request);
        r.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        r.header.nlmsg_flags = NLM_F_REQUEST;
        r.header.nlmsg_seq = static_cast<std::uint32_t>(i - begin + 1);
        r.body.sdiag_family = s.family;
        r.body.sdiag_protocol = IPPROTO_TCP;
        r.body.idiag_ext = kInfoExt;
        r.body.idiag_states = kListedStates;
        r.body.id.idiag_sport = htons(s.localPort);
        r.body.id.idiag_dport = htons(s.remotePort);
        std::memcpy(r.body.id.idiag_src, s.local, sizeof s.local);
        std::memcpy(r.body.id.idiag_dst, s.remote, sizeof s.remote);
        r.body.id.idiag_if = s.ifindex;
        r.body.id.idiag_cookie[0] = static_cast<std::uint32_t>(s.cookie);
        r.body.id.idiag_cookie[1] = static_cast<std::uint32_t>(s.cookie >> 32);
    }
    const std::size_t count = end - begin;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    for (;;) {
        const ssize_t n = ::sendto(fd, requests, count * sizeof(Request), 0,
                                   reinterpret_cast<sockaddr *>(&kernel), sizeof kernel);
        if (n >= 0)
            break;
        if (errno != EINTR)
            return false;
    }
    // The kernel answers every request of the message before sendto returns, so the
    // answers are all waiting: read until there is nothing more.
    const std::size_t first = out.size();
    out.resize(first + count);
    std::vector<bool> answered(count, false);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // nothing more (EAGAIN), or answers were dropped (ENOBUFS)
        const DiagAnswer answer = parseAnswer(buffer, static_cast<std::size_t>(n));
        // A refusal (the socket is gone), an end no lookup sends, or a datagram not well-formed.
        if (answer.status != DiagAnswer::Status::More) {
            out.resize(first);
            return false;
        }
        for (const DiagRecord &record : answer.records) {
            const std::size_t at = record.seq >= 1 ? record.seq - 1 : count;
            if (record.type != SOCK_DIAG_BY_FAMILY || at >= count || answered[at] || !record.socket
                || record.socket->inode != known[begin + at].inode) {
                out.resize(first); // nothing we asked, or not the socket we asked for
                return false;
            }
            out[first + at] = *record.socket;
            answered[at] = true;
            ++got;
        }
    }
    if (got != count) {
        out.resize(first);
        return false;
    }
    return true;
}

} // namespace

DiagSocket::~DiagSocket()
{
    reset();
}

int DiagSocket::fd()
{
    if (m_fd < 0)
        m_fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    return m_fd;
}

void DiagSocket::reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool lookUpTcpSockets(DiagSocket &socket, const std::vector<TcpSocket> &known, std::vector<TcpSocket> &out)
{
    if (known.empty())
        return true;
    const int fd = socket.fd();
    if (fd < 0)
        return false;
    const std::size_t first = out.size();
    for (std::size_t begin = 0; begin < known.size(); begin += kLookupBatch) {
        const std::size_t end = std::min(known.size(), begin + kLookupBatch);
        if (!lookUpBatch(fd, known, begin, end, out)) {
            out.resize(first);
            socket.reset(); // answers to the rest of the batch may be waiting
            return false;
        }
    }
    return true;
}

const char *dumpModeName(DumpMode mode)
{
    switch (mode) {
    case DumpMode::Unspec:
        return "unspec";
    case DumpMode::Compat:
        return "compat";
    case DumpMode::Split:
        return "split";
    }
    return "split";
}

bool dumpModeFromName(std::string_view name, DumpMode &mode)
{
    for (DumpMode m : {DumpMode::Unspec, DumpMode::Compat, DumpMode::Split}) {
        if (name == dumpModeName(m)) {
            mode = m;
            return true;
        }
    }
    return false;
}

bool dumpTcpSockets(DiagSocket &socket, DumpMode &mode, std::uint32_t states, std::vector<TcpSocket> &out,
                    std::string &error)
{
    // A request that failed may leave the rest of its answer queued: the next one goes
    // out on a new socket.
    int err = 0;
    const auto fd = [&socket, &err] {
        if (err != 0)
            socket.reset();
        return socket.fd();
    };
    if (fd() < 0) {
        error = std::string("cannot open the socket-diagnostics netlink: ") + std::strerror(errno);
        return false;
    }
    if (mode == DumpMode::Unspec) {
        err = dumpV2(fd(), AF_UNSPEC, states, out);
        if (err == 0)
            return true;
        mode = DumpMode::Compat;
    }
    if (mode == DumpMode::Compat) {
        err = dumpCompat(fd(), states, out);
        if (err == 0)
            return true;
        mode = DumpMode::Split;
    }
    err = dumpV2(fd(), AF_INET, states, out);
    if (err != 0) {
        socket.reset();
        error = std::string("the kernel refused the TCP socket list: ") + std::strerror(-err);
        return false;
    }
    // A kernel without IPv6 has no IPv6 sockets to list.
    err = dumpV2(fd(), AF_INET6, states, out);
    if (err != 0)
        socket.reset();
    if (err != 0 && err != -ENOENT && err != -EAFNOSUPPORT && err != -EINVAL) {
        error = std::string("the kernel refused the IPv6 TCP socket list: ") + std::strerror(-err);
        return false;
    }
    return true;
}

} // namespace corvane::nettop
