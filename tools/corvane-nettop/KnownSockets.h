#pragma once

#include "PrivateFile.h"
#include "SockDiag.h"

#include <proc_net_snmp.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::nettop {

// The connections the last full listing found, with the TCP counters read just before
// it. While those counters have not moved, no connection has been made since, so a run
// asks the kernel for each known connection by its name (a hash lookup) instead of
// having it walk its whole connection table, which is sized to the machine's memory (a
// quarter of a million slots, over a millisecond to walk, with 24 GiB). A connection that
// has ended fails its lookup, and listeners, which no counter tells of, are listed anew
// at every run from their own small table.
struct KnownSockets {
    std::string procRoot;   // the process file system the counters were read from
    std::int64_t listed = 0; // wall-clock seconds of the full listing
    linux_sources::TcpConnectionCounters counters;
    std::vector<TcpSocket> sockets; // every socket it found but listeners, in its order
};

// A full listing is made again after this long whatever the counters say.
constexpr std::int64_t kListingLifetime = 60;

// The file's text:
//   corvane-nettop-sockets 1
//   root /proc
//   listed 1734567890
//   counters ACTIVEOPENS PASSIVEOPENS CURRESTAB
//   FAMILY LOCAL LPORT REMOTE RPORT IFINDEX COOKIE INODE   (one per socket; addresses as
//                                                          32 hex digits, cookie in hex)
std::string formatKnownSockets(const KnownSockets &known);
// False for anything but that form: a damaged file counts as no file.
bool parseKnownSockets(std::string_view text, KnownSockets &out);

// $XDG_RUNTIME_DIR/corvane/nettop-sockets: without a runtime folder nothing is known.
extern const StateFile<KnownSockets> kKnownSocketsFile;

} // namespace corvane::nettop
