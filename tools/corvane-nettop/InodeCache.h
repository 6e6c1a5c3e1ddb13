#pragma once

#include "PrivateFile.h"
#include "SockDiag.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::nettop {

// Which process held which socket at the last listing, so that the next one confirms the
// answers per process instead of searching every process again. A socket is known by its
// inode and its cookie (the kernel's name for that very socket, never reused while the
// machine runs), so an entry never stands for a later socket that got the same inode.
struct CacheEntry {
    std::uint32_t inode = 0;
    std::uint64_t cookie = 0;
    std::int32_t pid = 0; // 0: a whole search found no process we may inspect holding it
    std::int32_t fd = 0;
    bool operator==(const CacheEntry &) const = default;
};

// An owner as it was when its sockets were last confirmed: its start time tells it from a
// later process with the same PID, the size of its descriptor table whether it opened or
// closed anything since.
struct CachedProcess {
    std::int32_t pid = 0;
    std::uint64_t startTime = 0; // clock ticks after boot (field 22 of PID/stat); 0: unknown
    std::uint32_t fds = 0;       // open descriptors then; 0: unknown
    bool operator==(const CachedProcess &) const = default;
};

struct InodeCache {
    std::string procRoot;            // the process file system the answers hold for
    DumpMode mode = DumpMode::Unspec;
    std::vector<CachedProcess> processes; // sorted by PID, one per owner in entries
    std::vector<CacheEntry> entries;      // sorted by inode, one per inode
    bool operator==(const InodeCache &) const = default;
};

// The record of pid in cache.processes, or null.
const CachedProcess *findProcess(const InodeCache &cache, std::int32_t pid);

// The file's text, for tests and for writing:
//   corvane-nettop-inodes 2
//   root /proc
//   dump compat
//   process PID STARTTIME FDS   (one per owner, sorted by PID)
//   INODE COOKIE PID FD         (one per socket, sorted by inode; cookie in hex;
//                                PID 0 FD 0: found nowhere)
std::string formatInodeCache(const InodeCache &cache);
// False for anything but that form: a damaged file counts as no file.
bool parseInodeCache(std::string_view text, InodeCache &out);

// $XDG_RUNTIME_DIR/corvane/nettop-inodes: without a runtime folder there is no file, and
// only a continuous run keeps its answers, in memory.
extern const StateFile<InodeCache> kInodeCacheFile;

} // namespace corvane::nettop
