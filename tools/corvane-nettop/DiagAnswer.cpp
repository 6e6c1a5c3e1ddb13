#include "DiagAnswer.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace corvane::nettop {

namespace {

template <typename T> T loadAt(const unsigned char *at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// A field of the tcp_info of size bytes, of which the kernel may have sent fewer (an older
// one's is shorter): 0 unless the payload holds all of it.
template <typename T> T infoField(const unsigned char *info, std::size_t size, std::size_t offset)
{
    return offset + sizeof(T) <= size ? loadAt<T>(info + offset) : T{};
}

// The socket of one answer message, whose length has been checked to lie within the data,
// into s; false when it holds none. Read field by field, not cast: the data need not be
// aligned, and of the attributes' few hundred bytes four fields are wanted.
bool parseSocket(const unsigned char *message, std::size_t length, TcpSocket &s)
{
    constexpr std::size_t body = NLMSG_LENGTH(sizeof(inet_diag_msg));
    if (length < body)
        return false;
    const unsigned char *m = message + NLMSG_HDRLEN;
    const auto family = loadAt<std::uint8_t>(m + offsetof(inet_diag_msg, idiag_family));
    const auto inode = loadAt<std::uint32_t>(m + offsetof(inet_diag_msg, idiag_inode));
    if (inode == 0 || (family != AF_INET && family != AF_INET6))
        return false;
    const unsigned char *id = m + offsetof(inet_diag_msg, id);
    s.family = family;
    s.state = loadAt<std::uint8_t>(m + offsetof(inet_diag_msg, idiag_state));
    s.localPort = ntohs(loadAt<std::uint16_t>(id + offsetof(inet_diag_sockid, idiag_sport)));
    s.remotePort = ntohs(loadAt<std::uint16_t>(id + offsetof(inet_diag_sockid, idiag_dport)));
    s.ifindex = loadAt<std::uint32_t>(id + offsetof(inet_diag_sockid, idiag_if));
    s.inode = inode;
    s.cookie = static_cast<std::uint64_t>(loadAt<std::uint32_t>(id + offsetof(inet_diag_sockid, idiag_cookie)))
        | (static_cast<std::uint64_t>(loadAt<std::uint32_t>(id + offsetof(inet_diag_sockid, idiag_cookie) + 4))
           << 32);
    std::memcpy(s.local, id + offsetof(inet_diag_sockid, idiag_src), sizeof s.local);
    std::memcpy(s.remote, id + offsetof(inet_diag_sockid, idiag_dst), sizeof s.remote);
    s.bytesReceived = 0;
    s.bytesAcked = 0;
    s.retransmits = 0;
    s.rttUs = 0;

    // Attributes follow the message; INET_DIAG_INFO holds struct tcp_info.
    std::size_t pos = NLMSG_ALIGN(body);
    while (pos <= length && length - pos >= sizeof(nlattr)) {
        const nlattr attr = loadAt<nlattr>(message + pos);
        if (attr.nla_len < sizeof(nlattr) || attr.nla_len > length - pos)
            break;
        if ((attr.nla_type & NLA_TYPE_MASK) == INET_DIAG_INFO) {
            const unsigned char *info = message + pos + NLA_HDRLEN;
            const std::size_t size = attr.nla_len - NLA_HDRLEN;
            s.bytesReceived = infoField<std::uint64_t>(info, size, offsetof(tcp_info, tcpi_bytes_received));
            s.bytesAcked = infoField<std::uint64_t>(info, size, offsetof(tcp_info, tcpi_bytes_acked));
            s.retransmits = infoField<std::uint32_t>(info, size, offsetof(tcp_info, tcpi_total_retrans));
            s.rttUs = infoField<std::uint32_t>(info, size, offsetof(tcp_info, tcpi_rtt));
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
        // Parsed in place: a listing holds thousands.
        sockets.emplace_back();
        if (!parseSocket(message, h.nlmsg_len, sockets.back()))
            sockets.pop_back();
    });
}

} // namespace corvane::nettop
