#include "SocketOwners.h"

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <string_view>
#include <unistd.h>

namespace corvane::nettop {

namespace {

// struct linux_dirent64: 8-byte inode, 8-byte offset, 2-byte record length, 1-byte
// type, then the name with its NUL.
constexpr std::size_t kDirentLength = 16;
constexpr std::size_t kDirentName = 19;
// No record is longer (a 255-byte name), so a read that leaves this much room was the last.
constexpr std::size_t kLongestDirent = 288;

// "socket:[12345]" -> 12345; 0 for any other link.
std::uint32_t socketInode(std::string_view link)
{
    constexpr std::string_view prefix = "socket:[";
    if (link.size() < prefix.size() + 2 || link.substr(0, prefix.size()) != prefix
        || link.back() != ']')
        return 0;
    std::uint32_t inode = 0;
    const char *begin = link.data() + prefix.size();
    const char *end = link.data() + link.size() - 1;
    auto [ptr, ec] = std::from_chars(begin, end, inode);
    return ec == std::errc() && ptr == end ? inode : 0;
}

bool parsePid(const char *name, std::int32_t &out)
{
    const std::string_view text(name);
    if (text.empty() || text.front() < '1' || text.front() > '9')
        return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
}

bool confirm(const RootedFs &proc, const CacheEntry &e)
{
    char rel[48];
    char *p = rel;
    p = std::to_chars(p, rel + sizeof rel, e.pid).ptr;
    constexpr std::string_view mid = "/fd/";
    p = std::copy(mid.begin(), mid.end(), p);
    p = std::to_chars(p, rel + sizeof rel, e.fd).ptr;
    const std::string path = proc.path(std::string_view(rel, static_cast<std::size_t>(p - rel)));
    char link[64];
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
    return n > 0 && socketInode(std::string_view(link, static_cast<std::size_t>(n))) == e.inode;
}

// Walks PID/fd of every process for the wanted inodes; returns true when the walk went
// through all processes (false when it stopped early because everything was found).
bool search(const RootedFs &proc, const std::vector<std::uint32_t> &wanted,
            std::vector<Owner> &found)
{
    std::size_t missing = wanted.size();
    DIR *root = ::opendir(proc.root().c_str());
    if (!root)
        return true;
    std::vector<std::int32_t> pids;
    pids.reserve(1024);
    while (const dirent *d = ::readdir(root)) {
        std::int32_t pid = 0;
        if (parsePid(d->d_name, pid))
            pids.push_back(pid);
    }
    ::closedir(root);
    std::sort(pids.begin(), pids.end());

    char link[64];
    alignas(8) static unsigned char entries[16384];
    for (const std::int32_t pid : pids) {
        char rel[24];
        char *p = std::to_chars(rel, rel + sizeof rel - 4, pid).ptr;
        p = std::copy_n("/fd", 3, p);
        const std::string path = proc.path(std::string_view(rel, static_cast<std::size_t>(p - rel)));
        const int dirFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0)
            continue; // gone, or not ours to inspect
        // getdents64 straight into a buffer: readdir's stream costs three more calls per
        // process, and this loop runs for every process on the machine.
        for (;;) {
            const long got = ::syscall(SYS_getdents64, dirFd, entries, sizeof entries);
            if (got <= 0)
                break;
            const std::size_t size = static_cast<std::size_t>(got);
            for (std::size_t at = 0; at + kDirentName < size;) {
                unsigned short length = 0;
                std::memcpy(&length, entries + at + kDirentLength, sizeof length);
                const char *name = reinterpret_cast<const char *>(entries + at + kDirentName);
                if (length == 0)
                    break;
                at += length;
                if (name[0] < '0' || name[0] > '9')
                    continue;
                const ssize_t n = ::readlinkat(dirFd, name, link, sizeof link);
                if (n <= 0)
                    continue;
                const std::uint32_t inode =
                    socketInode(std::string_view(link, static_cast<std::size_t>(n)));
                if (inode == 0)
                    continue;
                const auto it = std::lower_bound(wanted.begin(), wanted.end(), inode);
                if (it == wanted.end() || *it != inode)
                    continue;
                Owner &o = found[static_cast<std::size_t>(it - wanted.begin())];
                if (o.pid != 0)
                    continue;
                std::int32_t fd = 0;
                std::from_chars(name, name + std::strlen(name), fd);
                o = {pid, fd};
                --missing;
            }
            if (size + kLongestDirent <= sizeof entries)
                break; // the kernel fills the buffer while there is more
        }
        ::close(dirFd);
        if (missing == 0)
            return false;
    }
    return true;
}

} // namespace

std::vector<Owner> findSocketOwners(const RootedFs &proc, const std::vector<std::uint32_t> &inodes,
                                    const InodeCache &previous, std::int64_t now,
                                    InodeCache &next)
{
    std::vector<Owner> owners(inodes.size());
    const bool sameRoot = previous.procRoot == proc.root();
    const bool negativesFresh = sameRoot && previous.searched <= now
        && now - previous.searched <= kNegativeLifetime;

    // Confirm what the last run knew.
    std::vector<std::uint32_t> wanted;
    bool mustSearch = false;
    for (std::size_t i = 0; i < inodes.size(); ++i) {
        const auto it = std::lower_bound(previous.entries.begin(), previous.entries.end(), inodes[i],
                                         [](const CacheEntry &e, std::uint32_t v) { return e.inode < v; });
        const bool known = sameRoot && it != previous.entries.end() && it->inode == inodes[i];
        if (known && it->pid > 0 && confirm(proc, *it)) {
            owners[i] = {it->pid, it->fd};
            continue;
        }
        wanted.push_back(inodes[i]);
        if (!(known && it->pid == 0 && negativesFresh))
            mustSearch = true;
    }

    next.procRoot = proc.root();
    next.mode = previous.mode;
    next.searched = negativesFresh ? previous.searched : 0;
    if (mustSearch) {
        std::vector<Owner> found(wanted.size());
        if (search(proc, wanted, found))
            next.searched = now;
        for (std::size_t w = 0, i = 0; w < wanted.size(); ++w) {
            while (inodes[i] != wanted[w])
                ++i;
            owners[i] = found[w];
        }
    }

    next.entries.clear();
    next.entries.reserve(inodes.size());
    for (std::size_t i = 0; i < inodes.size(); ++i) {
        // An unfound inode is remembered as such only when a whole search just vouched
        // for it (or an earlier one that is still fresh did).
        if (owners[i].pid == 0 && next.searched == 0)
            continue;
        next.entries.push_back({inodes[i], owners[i].pid, owners[i].fd});
    }
    return owners;
}

} // namespace corvane::nettop
