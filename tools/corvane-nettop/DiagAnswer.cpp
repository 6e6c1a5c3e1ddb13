#include "DiagAnswer.h"

#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace corvane::nettop {

namespace {

// The socket of one answer message, whose length has been checked to lie within the data,
// into s; false when it holds none. Copied out, not cast: the data need not be aligned.
bool parseSocket(const unsigned char *message, std::size_t length, TcpSocket &s)
{
    constexpr std::size_t body = NLMSG_LENGTH(sizeof(inet_diag_msg));
    if (length < body)
        return false;
    inet_diag_msg m;
    std::memcpy(&m, message + NLMSG_HDRLEN, sizeof m);
    if (m.idiag_inode == 0 || (m.idiag_family != AF_INET && m.idiag_family != AF_INET6))
        return false;
    s = TcpSocket{};
    s.family = m.idiag_family;
    s.state = m.idiag_state;
    s.localPort = ntohs(m.id.idiag_sport);
    s.remotePort = ntohs(m.id.idiag_dport);
    s.ifindex = m.id.idiag_if;
    s.inode = m.idiag_inode;
    s.cookie = static_cast<std::uint64_t>(m.id.idiag_cookie[0])
        | (static_cast<std::uint64_t>(m.id.idiag_cookie[1]) << 32);
    std::memcpy(s.local, m.id.idiag_src, sizeof s.local);
    std::memcpy(s.remote, m.id.idiag_dst, sizeof s.remote);

    // Attributes follow the message; INET_DIAG_INFO holds struct tcp_info, shorter on
    // older kernels (missing fields stay 0).
    std::size_t pos = NLMSG_ALIGN(body);
    while (pos <= length && length - pos >= sizeof(nlattr)) {
        nlattr attr;
        std::memcpy(&attr, message + pos, sizeof attr);
        if (attr.nla_len < sizeof(nlattr) || attr.nla_len > length - pos)
            break;
        if ((attr.nla_type & NLA_TYPE_MASK) == INET_DIAG_INFO) {
            tcp_info info;
            std::memset(&info, 0, sizeof info);
            const std::size_t payload = attr.nla_len - NLA_HDRLEN;
            std::memcpy(&info, message + pos + NLA_HDRLEN, payload < sizeof info ? payload : sizeof info);
            s.bytesReceived = info.tcpi_bytes_received;
            s.bytesAcked = info.tcpi_bytes_acked;
            s.retransmits = info.tcpi_total_retrans;
            s.rttUs = info.tcpi_rtt;
        }
        const std::size_t step = NLA_ALIGN(attr.nla_len);
        if (step >= length - pos)
            break;
        pos += step;
    }
    return true;
}


// Walks the messages of one datagram, handing each answer message to onMessage(header,
// message); the status, with error set for Error.
template <typename OnMessage>
DiagAnswer::Status walkAnswer(const void *data, std::size_t size, int &error, OnMessage &&onMessage)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    error = 0;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t left = size - at;
        nlmsghdr h;
        if (left < sizeof h) {
            error = -EBADMSG; // a cut header
            return DiagAnswer::Status::Error;
        }
        std::memcpy(&h, bytes + at, sizeof h);
        if (h.nlmsg_len < sizeof h || h.nlmsg_len > left) {
            error = -EBADMSG; // a length that ends inside the header or past the datagram
            return DiagAnswer::Status::Error;
        }
        if (h.nlmsg_type == NLMSG_DONE)
            return DiagAnswer::Status::Done;
        if (h.nlmsg_type == NLMSG_ERROR) {
            int refusal = -EPROTO;
            if (h.nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
                nlmsgerr e;
                std::memcpy(&e, bytes + at + NLMSG_HDRLEN, sizeof e);
                refusal = e.error;
            }
            // An acknowledgement (0) is no answer to a request that asked for none.
            error = refusal < 0 ? refusal : -EPROTO;
            return DiagAnswer::Status::Error;
        }
        // Other control messages (NLMSG_NOOP) carry nothing; from NLMSG_MIN_TYPE on, each
        // answers a request.
        if (h.nlmsg_type >= NLMSG_MIN_TYPE)
            onMessage(h, bytes + at);
        // A last message without its padding ends the datagram.
        const std::size_t step = NLMSG_ALIGN(static_cast<std::size_t>(h.nlmsg_len));
        if (step >= left)
            break;
        at += step;
    }
    return DiagAnswer::Status::More;
}

} // namespace

DiagAnswer parseAnswer(const void *data, std::size_t size)
{
    DiagAnswer answer;
    answer.status = walkAnswer(data, size, answer.error, [&](const nlmsghdr &h, const unsigned char *message) {
        DiagRecord record{h.nlmsg_type, h.nlmsg_seq, std::nullopt};
        TcpSocket s;
        if (parseSocket(message, h.nlmsg_len, s))
            record.socket = s;
        answer.records.push_back(record);
    });
    return answer;
}

DiagAnswer::Status parseDumpAnswer(const void *data, std::size_t size, std::vector<TcpSocket> &sockets, int &error)
{
    return walkAnswer(data, size, error, [&](const nlmsghdr &h, const unsigned char *message) {
        TcpSocket s;
        if (parseSocket(message, h.nlmsg_len, s))
            sockets.push_back(s);
    });
}

} // namespace corvane::nettop
