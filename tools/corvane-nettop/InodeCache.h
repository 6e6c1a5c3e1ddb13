#pragma once

#include "PrivateFile.h"
#include "SockDiag.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::nettop {

// Which process held which socket at the last run, so that the next run checks each
// answer with one readlink instead of searching every process. Nothing in it is trusted
// without that check, except for the "nobody we may inspect" entries, which stand for at
// most kNegativeLifetime seconds after the search that made them.
struct CacheEntry {
    std::uint32_t inode = 0;
    std::int32_t pid = 0; // 0: the last search found no process holding it
    std::int32_t fd = 0;
    bool operator==(const CacheEntry &) const = default;
};

struct InodeCache {
    std::string procRoot;         // the process file system the answers hold for
    DumpMode mode = DumpMode::Unspec;
    std::int64_t searched = 0;    // wall-clock seconds of the last complete search
    std::vector<CacheEntry> entries; // sorted by inode, one per inode
    bool operator==(const InodeCache &) const = default;
};

constexpr std::int64_t kNegativeLifetime = 60;

// The file's text, for tests and for writing:
//   corvane-nettop-inodes 1
//   root /proc
//   dump compat
//   searched 1734567890
//   INODE PID FD        (one per socket, sorted by inode; PID 0 FD 0: found nowhere)
std::string formatInodeCache(const InodeCache &cache);
// False for anything but that form: a damaged file counts as no file.
bool parseInodeCache(std::string_view text, InodeCache &out);

// $XDG_RUNTIME_DIR/corvane/nettop-inodes: without a runtime folder there is no cache.
extern const StateFile<InodeCache> kInodeCacheFile;

} // namespace corvane::nettop
