#pragma once

#include "InodeCache.h"

#include <RootedFs.h>
#include <kept_files.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace corvane::nettop {

struct Owner {
    std::int32_t pid = 0; // 0: no process we may inspect holds the socket
    std::int32_t fd = 0;
};

// A socket of the listing as the owners' search knows it.
struct SocketId {
    std::uint32_t inode = 0;
    std::uint64_t cookie = 0;
};

// Above this many sockets a changed process is listed anew in one pass over its descriptor
// folder instead of one readlink per socket it had.
constexpr std::size_t kRelistAbove = 256;

// "PID/REST" (REST such as "/stat"), a name under the process file system, in room of its own.
class ProcessFileName final {
public:
    ProcessFileName(std::int32_t pid, std::string_view rest);
    std::string_view view() const { return {m_text, m_size}; }

private:
    char m_text[48];
    std::size_t m_size = 0;
};

// Finds the process holding each socket (sorted by inode, one per inode) in the process
// file system of files, through which the owners' stat files are read. Answers from
// `previous` are confirmed per process: its start time still the same (else the PID is
// another process's now) and, on the real /proc, its descriptor table as large as then
// with as many of its sockets still there: then nothing more is read. A process that
// changed has its remaining sockets checked with one readlink each, or is listed anew
// above kRelistAbove of them. Only the sockets left over send it through every PID/fd
// folder, in PID order, stopping once all are found (a socket shared by several processes
// goes to the first that answers). A socket that a whole search found nowhere (one of
// root's, say) is not looked for again while it exists. `next` receives what the next
// listing should start from. Returns the owners in the order of `sockets`.
std::vector<Owner> findSocketOwners(KeptFiles &files, const std::vector<SocketId> &sockets,
                                    const InodeCache &previous, InodeCache &next);

} // namespace corvane::nettop
