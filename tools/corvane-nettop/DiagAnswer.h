#pragma once

#include "SockDiag.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::nettop {

// One message of a socket-diagnostics answer.
struct DiagRecord {
    std::uint16_t type = 0; // the request's type, echoed (SOCK_DIAG_BY_FAMILY ...)
    std::uint32_t seq = 0;  // the request's sequence number, echoed
    std::optional<TcpSocket> socket; // nothing when it holds no IPv4 or IPv6 socket with an inode
};

// What one received datagram says.
struct DiagAnswer {
    enum class Status : std::uint8_t {
        More,  // its messages, and more of the answer to come
        Done,  // the end of a dump (NLMSG_DONE), after its messages
        Error, // the kernel's refusal (NLMSG_ERROR), or a datagram that is not well-formed
    };
    Status status = Status::More;
    int error = 0; // with Error: a negative errno; -EBADMSG for a datagram that is not well-formed
    std::vector<DiagRecord> records; // the messages before the end or the error, in order
};

// Reads the netlink messages of one datagram of size bytes, which need no alignment. Each
// message's length is checked against what is left before it is read, and the walk ends at
// the end of the datagram, also after a last message the sender did not pad.
DiagAnswer parseAnswer(const void *data, std::size_t size);
// The same for a datagram of a dump, of which only the sockets are wanted: they are appended
// to sockets, without a list of records between. The status as parseAnswer's, with error
// set for Error (sockets of the datagram before the error may have been appended).
DiagAnswer::Status parseDumpAnswer(const void *data, std::size_t size, std::vector<TcpSocket> &sockets,
                                   int &error);

} // namespace corvane::nettop
