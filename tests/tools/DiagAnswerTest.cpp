// corvane-nettop's reader of the kernel's socket-diagnostics answers, on datagrams made
// here: every length is checked before it is trusted, the walk never runs past the
// datagram (a last message without padding used to make the remaining length wrap and the
// walk read whatever the buffer held after it), and ends, errors and refusals are told
// apart.

#include "DiagAnswer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <string>
#include <vector>

using corvane::nettop::DiagAnswer;
using corvane::nettop::parseAnswer;
using corvane::nettop::parseDumpAnswer;
using Bytes = std::vector<unsigned char>;

namespace {

constexpr std::uint8_t kEstablished = 1; // the kernel's TCP_ESTABLISHED

template <typename T> void append(Bytes &out, const T &value)
{
    const auto *p = reinterpret_cast<const unsigned char *>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

// One message: its header with the length of header and body, then the body, padded to
// the next four bytes unless told otherwise.
Bytes message(std::uint16_t type, std::uint32_t seq, const Bytes &body, bool pad = true)
{
    nlmsghdr h{};
    h.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(body.size()));
    h.nlmsg_type = type;
    h.nlmsg_seq = seq;
    Bytes out;
    append(out, h);
    out.insert(out.end(), body.begin(), body.end());
    if (pad)
        out.resize(NLMSG_ALIGN(out.size()), 0);
    return out;
}

// A socket's body: the diagnostics message, then an INET_DIAG_INFO attribute with the first
// infoBytes of a tcp_info (the attribute is left unpadded).
Bytes socketBody(std::uint32_t inode, std::size_t infoBytes = sizeof(tcp_info), std::uint8_t family = AF_INET)
{
    inet_diag_msg m{};
    m.idiag_family = family;
    m.idiag_state = kEstablished;
    m.id.idiag_sport = htons(40000);
    m.id.idiag_dport = htons(443);
    m.id.idiag_src[0] = htonl(0x7f000001);
    m.id.idiag_dst[0] = htonl(0x7f000002);
    m.id.idiag_if = 3;
    m.id.idiag_cookie[0] = 0x11223344;
    m.id.idiag_cookie[1] = 0x55;
    m.idiag_inode = inode;
    tcp_info info{};
    info.tcpi_bytes_received = 5000;
    info.tcpi_bytes_acked = 7000;
    info.tcpi_total_retrans = 2;
    info.tcpi_rtt = 1234;
    Bytes body;
    append(body, m);
    nlattr attr{};
    attr.nla_len = static_cast<std::uint16_t>(NLA_HDRLEN + infoBytes);
    attr.nla_type = INET_DIAG_INFO;
    append(body, attr);
    const auto *p = reinterpret_cast<const unsigned char *>(&info);
    body.insert(body.end(), p, p + infoBytes);
    return body;
}

Bytes socketMessage(std::uint32_t seq, std::uint32_t inode, bool pad = true)
{
    return message(SOCK_DIAG_BY_FAMILY, seq, socketBody(inode), pad);
}

Bytes done()
{
    Bytes body;
    append(body, 0);
    return message(NLMSG_DONE, 1, body);
}

Bytes error(int code, bool whole = true)
{
    Bytes body;
    if (whole) {
        nlmsgerr e{};
        e.error = code;
        append(body, e);
    }
    return message(NLMSG_ERROR, 1, body);
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

const char *statusName(DiagAnswer::Status status)
{
    switch (status) {
    case DiagAnswer::Status::More:
        return "more";
    case DiagAnswer::Status::Done:
        return "done";
    case DiagAnswer::Status::Error:
        return "error";
    }
    return "?";
}

TEST(DiagAnswer, WalksWhatTheDatagramHoldsAndNoMore)
{
    // An unpadded last message (its tcp_info cut to an odd length); the buffer goes on with
    // a socket message the datagram does not hold, as left there by an earlier read.
    const Bytes unpadded = message(SOCK_DIAG_BY_FAMILY, 2, socketBody(22, 7), false);
    ASSERT_NE(unpadded.size() % 4, 0u);
    Bytes stale = join({socketMessage(1, 11), unpadded});
    const std::size_t staleDatagram = stale.size();
    stale.resize(NLMSG_ALIGN(stale.size()), 0); // where a padded message would have ended
    const Bytes leftOver = socketMessage(9, 99);
    stale.insert(stale.end(), leftOver.begin(), leftOver.end());

    Bytes cutLength = socketMessage(1, 11);
    reinterpret_cast<nlmsghdr *>(cutLength.data())->nlmsg_len = 8;
    Bytes overlong = socketMessage(1, 11);
    reinterpret_cast<nlmsghdr *>(overlong.data())->nlmsg_len += 4;
    Bytes noInode = message(SOCK_DIAG_BY_FAMILY, 2, socketBody(0));
    Bytes unixSocket = message(SOCK_DIAG_BY_FAMILY, 3, socketBody(33, sizeof(tcp_info), AF_UNIX));
    Bytes shortBody = message(SOCK_DIAG_BY_FAMILY, 4, Bytes(20, 0));

    struct Case {
        const char *what;
        Bytes bytes;
        std::size_t size; // of bytes, as received
        DiagAnswer::Status status;
        int error;
        std::vector<std::uint32_t> inodes; // of the records, 0 for one without a socket
    };
    const Case cases[] = {
        {"nothing", {}, 0, DiagAnswer::Status::More, 0, {}},
        {"two sockets", join({socketMessage(1, 11), socketMessage(2, 22)}), std::size_t(-1), DiagAnswer::Status::More, 0,
         {11, 22}},
        {"two sockets and the end", join({socketMessage(1, 11), socketMessage(2, 22), done()}), std::size_t(-1),
         DiagAnswer::Status::Done, 0, {11, 22}},
        {"what follows the end is not read", join({done(), socketMessage(1, 11)}), std::size_t(-1),
         DiagAnswer::Status::Done, 0, {}},
        {"an unpadded last message ends the walk", stale, staleDatagram, DiagAnswer::Status::More, 0, {11, 22}},
        {"a cut header", join({socketMessage(1, 11), Bytes(10, 0)}), std::size_t(-1), DiagAnswer::Status::Error,
         -EBADMSG, {11}},
        {"a length inside the header", cutLength, std::size_t(-1), DiagAnswer::Status::Error, -EBADMSG, {}},
        {"a length past the datagram", overlong, std::size_t(-1), DiagAnswer::Status::Error, -EBADMSG, {}},
        {"a message cut by the datagram's end", socketMessage(1, 11), 60, DiagAnswer::Status::Error, -EBADMSG, {}},
        {"a refusal", join({socketMessage(1, 11), error(-ENOENT)}), std::size_t(-1), DiagAnswer::Status::Error, -ENOENT,
         {11}},
        {"a refusal too short for its code", error(0, false), std::size_t(-1), DiagAnswer::Status::Error, -EPROTO, {}},
        {"an acknowledgement nobody asked for", error(0), std::size_t(-1), DiagAnswer::Status::Error, -EPROTO, {}},
        {"messages without a usable socket", join({noInode, unixSocket, shortBody}), std::size_t(-1),
         DiagAnswer::Status::More, 0, {0, 0, 0}},
        {"a no-op is skipped", join({message(NLMSG_NOOP, 1, {}), socketMessage(2, 22)}), std::size_t(-1),
         DiagAnswer::Status::More, 0, {22}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t size = c.size == std::size_t(-1) ? c.bytes.size() : c.size;
        ASSERT_LE(size, c.bytes.size());
        // Copied so that the datagram starts at an odd address: the reader needs no alignment.
        Bytes shifted(c.bytes.size() + 1);
        std::copy(c.bytes.begin(), c.bytes.end(), shifted.begin() + 1);
        const unsigned char *starts[] = {c.bytes.data(), shifted.data() + 1};
        for (const unsigned char *data : starts) {
            const DiagAnswer answer = parseAnswer(data, size);
            EXPECT_STREQ(statusName(answer.status), statusName(c.status));
            EXPECT_EQ(answer.error, c.error);
            std::vector<std::uint32_t> inodes;
            for (const auto &record : answer.records)
                inodes.push_back(record.socket ? record.socket->inode : 0);
            EXPECT_EQ(inodes, c.inodes);

            // A dump's reader says the same and keeps only the sockets, after those it had.
            std::vector<corvane::nettop::TcpSocket> sockets(1);
            int error = 1;
            const DiagAnswer::Status status = parseDumpAnswer(data, size, sockets, error);
            EXPECT_STREQ(statusName(status), statusName(c.status));
            EXPECT_EQ(error, c.error);
            std::vector<std::uint32_t> socketInodes;
            for (std::size_t i = 1; i < sockets.size(); ++i)
                socketInodes.push_back(sockets[i].inode);
            std::vector<std::uint32_t> expected;
            for (std::uint32_t inode : c.inodes)
                if (inode != 0)
                    expected.push_back(inode);
            EXPECT_EQ(socketInodes, expected);
        }
    }
}

TEST(DiagAnswer, ASocketMessageGivesEveryField)
{
    struct Case {
        const char *what;
        std::size_t infoBytes;
        bool hasCounters;
    };
    const Case cases[] = {
        {"whole tcp_info", sizeof(tcp_info), true},
        // An older kernel's shorter tcp_info: what it lacks stays 0.
        {"tcp_info without the byte counters", offsetof(tcp_info, tcpi_bytes_acked), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = message(SOCK_DIAG_BY_FAMILY, 7, socketBody(4242, c.infoBytes));
        const DiagAnswer answer = parseAnswer(bytes.data(), bytes.size());
        ASSERT_EQ(answer.records.size(), 1u);
        EXPECT_EQ(answer.records[0].type, SOCK_DIAG_BY_FAMILY);
        EXPECT_EQ(answer.records[0].seq, 7u);
        ASSERT_TRUE(answer.records[0].socket);
        const corvane::nettop::TcpSocket &s = *answer.records[0].socket;
        EXPECT_EQ(s.family, AF_INET);
        EXPECT_EQ(s.state, kEstablished);
        EXPECT_EQ(s.localPort, 40000);
        EXPECT_EQ(s.remotePort, 443);
        EXPECT_EQ(s.ifindex, 3u);
        EXPECT_EQ(s.inode, 4242u);
        EXPECT_EQ(s.cookie, 0x5511223344ull);
        const std::uint8_t local[4] = {127, 0, 0, 1}, remote[4] = {127, 0, 0, 2};
        EXPECT_EQ(std::memcmp(s.local, local, 4), 0);
        EXPECT_EQ(std::memcmp(s.remote, remote, 4), 0);
        EXPECT_EQ(s.bytesReceived, c.hasCounters ? 5000u : 0u);
        EXPECT_EQ(s.bytesAcked, c.hasCounters ? 7000u : 0u);
        EXPECT_EQ(s.retransmits, 2u);
        EXPECT_EQ(s.rttUs, 1234u);
    }

    // An attribute whose length runs past its message is not read.
    Bytes bytes = message(SOCK_DIAG_BY_FAMILY, 1, socketBody(5));
    nlattr attr;
    std::memcpy(&attr, bytes.data() + NLMSG_LENGTH(sizeof(inet_diag_msg)), sizeof attr);
    attr.nla_len = static_cast<std::uint16_t>(attr.nla_len + 64);
    std::memcpy(bytes.data() + NLMSG_LENGTH(sizeof(inet_diag_msg)), &attr, sizeof attr);
    const DiagAnswer answer = parseAnswer(bytes.data(), bytes.size());
    ASSERT_EQ(answer.records.size(), 1u);
    ASSERT_TRUE(answer.records[0].socket);
    EXPECT_EQ(answer.records[0].socket->inode, 5u);
    EXPECT_EQ(answer.records[0].socket->rttUs, 0u);
}

} // namespace
