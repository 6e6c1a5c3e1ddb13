#pragma once

#include "InodeCache.h"

#include <RootedFs.h>

#include <cstdint>
#include <vector>

namespace corvane::nettop {

struct Owner {
    std::int32_t pid = 0; // 0: no process we may inspect holds the socket
    std::int32_t fd = 0;
};

// Finds the process holding each socket inode (sorted, unique). Answers from `previous`
// are confirmed with one readlink of PID/fd/FD each; only the inodes left over send it
// through every PID/fd folder, in PID order, stopping once all are found (a socket
// shared by several processes goes to the first that answers). `next` receives what
// the next run should start from. Returns the owners in the order of `inodes`.
std::vector<Owner> findSocketOwners(const RootedFs &proc, const std::vector<std::uint32_t> &inodes,
                                    const InodeCache &previous, std::int64_t now,
                                    InodeCache &next);

} // namespace corvane::nettop
