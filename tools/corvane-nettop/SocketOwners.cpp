#include "SocketOwners.h"

#include <proc_pid_stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvane::nettop {

namespace {

// struct linux_dirent64: 8-byte inode, 8-byte offset, 2-byte record length, 1-byte
// type, then the name with its NUL.
constexpr std::size_t kDirentLength = 16;
constexpr std::size_t kDirentName = 19;
// No record is longer (a 255-byte name), so a read that leaves this much room was the last.
constexpr std::size_t kLongestDirent = 288;
constexpr long kProcSuperMagic = 0x9fa0;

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

// PID/REST under the process file system.
std::string processPath(const RootedFs &proc, std::int32_t pid, std::string_view rest)
{
    return proc.path(ProcessFileName(pid, rest).view());
}

// Only the kernel's /proc tells a descriptor table's size as its folder's size (since
// Linux 6.2; 0 before); a tree given as the root is an ordinary folder.
bool isKernelProcfs(const RootedFs &proc)
{
    struct statfs fs {};
    return ::statfs(proc.root().c_str(), &fs) == 0 && fs.f_type == kProcSuperMagic;
}

std::uint32_t tableSize(const struct stat &st)
{
    return st.st_size > 0 && st.st_size <= INT32_MAX ? static_cast<std::uint32_t>(st.st_size) : 0;
}

// The process's start time; 0 when its stat cannot be read. The file is kept open for the
// next listing: one read instead of five calls.
std::uint64_t startTime(KeptFiles &files, std::int32_t pid, std::string &buffer)
{
    if (!files.read(ProcessFileName(pid, "/stat").view(), buffer, file_limits::kProcess))
        return 0;
    const auto stat = linux_sources::parseProcPidStat(buffer);
    return stat ? stat->starttime : 0;
}

bool confirm(const RootedFs &proc, std::int32_t pid, std::int32_t fd, std::uint32_t inode)
{
    char rest[16] = "/fd/";
    char *p = std::to_chars(rest + 4, rest + sizeof rest, fd).ptr;
    const std::string path = processPath(proc, pid, std::string_view(rest, static_cast<std::size_t>(p - rest)));
    char link[64];
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
    return n > 0 && socketInode(std::string_view(link, static_cast<std::size_t>(n))) == inode;
}

// Calls visit(fd, inode) for each socket among the descriptors of an open PID/fd folder,
// leaving out those skip(fd) names (they cost no readlink); stops when visit returns false.
template <typename Skip, typename Visit>
void eachSocket(int dirFd, Skip &&skip, Visit &&visit)
{
    char link[64];
    alignas(8) static unsigned char entries[16384];
    // getdents64 straight into a buffer: readdir's stream costs three more calls per
    // process, and a search runs this for every process on the machine.
    for (;;) {
        const long got = ::syscall(SYS_getdents64, dirFd, entries, sizeof entries);
        if (got <= 0)
            return;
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
            std::int32_t fd = 0;
            std::from_chars(name, name + std::strlen(name), fd);
            if (skip(fd))
                continue;
            const ssize_t n = ::readlinkat(dirFd, name, link, sizeof link);
            if (n <= 0)
                continue;
            const std::uint32_t inode = socketInode(std::string_view(link, static_cast<std::size_t>(n)));
            if (inode != 0 && !visit(fd, inode))
                return;
        }
        if (size + kLongestDirent <= sizeof entries)
            return; // the kernel fills the buffer while there is more
    }
}

int openFdFolder(const RootedFs &proc, std::int32_t pid)
{
    return ::open(processPath(proc, pid, "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Descriptors (pid, fd) a search need not read: confirmed sockets of this listing.
using KnownFds = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Walks PID/fd of every process for the wanted inodes (sorted); found gets their owners,
// owning the processes in which any was found, with their descriptor tables' sizes.
// True when the walk went through every process (false when it stopped early because
// everything was found, or could not list the processes).
bool search(const RootedFs &proc, bool kernelProcfs, const std::vector<std::uint32_t> &wanted,
            const KnownFds &known, std::vector<Owner> &found, std::vector<CachedProcess> &owning)
{
    std::size_t missing = wanted.size();
    DIR *root = ::opendir(proc.root().c_str());
    if (!root)
        return false;
    std::vector<std::int32_t> pids;
    pids.reserve(1024);
    while (const dirent *d = ::readdir(root)) {
        std::int32_t pid = 0;
        if (parsePid(d->d_name, pid))
            pids.push_back(pid);
    }
    ::closedir(root);
    std::sort(pids.begin(), pids.end());

    for (const std::int32_t pid : pids) {
        const int dirFd = openFdFolder(proc, pid);
        if (dirFd < 0)
            continue; // gone, or not ours to inspect
        const auto first = std::lower_bound(known.begin(), known.end(), std::pair{pid, INT32_MIN});
        auto last = first;
        while (last != known.end() && last->first == pid)
            ++last;
        bool owns = false;
        eachSocket(
            dirFd, [&](std::int32_t fd) { return first != last && std::binary_search(first, last, std::pair{pid, fd}); },
            [&](std::int32_t fd, std::uint32_t inode) {
                const auto it = std::lower_bound(wanted.begin(), wanted.end(), inode);
                if (it == wanted.end() || *it != inode)
                    return true;
                Owner &o = found[static_cast<std::size_t>(it - wanted.begin())];
                if (o.pid == 0) {
                    o = {pid, fd};
                    owns = true;
                    --missing;
                }
                return missing > 0;
            });
        if (owns) {
            struct stat st {};
            const bool sized = kernelProcfs && ::fstat(dirFd, &st) == 0;
            owning.push_back({pid, 0, sized ? tableSize(st) : 0});
        }
        ::close(dirFd);
        if (missing == 0)
            return false;
    }
    return true;
}

struct Claim {
    std::int32_t pid;
    std::int32_t fd;
    std::size_t index; // into the listing's sockets
};

} // namespace

ProcessFileName::ProcessFileName(std::int32_t pid, std::string_view rest)
{
    char *p = std::to_chars(m_text, m_text + 16, pid).ptr;
    const std::size_t room = sizeof m_text - static_cast<std::size_t>(p - m_text);
    p = std::copy_n(rest.begin(), std::min(rest.size(), room), p);
    m_size = static_cast<std::size_t>(p - m_text);
}

std::vector<Owner> findSocketOwners(KeptFiles &files, const std::vector<SocketId> &sockets,
                                    const InodeCache &previous, InodeCache &next)
{
    const RootedFs &proc = files.fs();
    std::vector<Owner> owners(sockets.size());
    std::vector<bool> nowhere(sockets.size(), false);
    const bool sameRoot = previous.procRoot == proc.root();
    const bool kernelProcfs = isKernelProcfs(proc);

    // What the last listing knew of these very sockets.
    std::vector<Claim> claims;
    std::vector<std::size_t> unknown;
    // Both are sorted by inode: one walk along each.
    auto entry = previous.entries.begin();
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        while (entry != previous.entries.end() && entry->inode < sockets[i].inode)
            ++entry;
        if (!sameRoot || entry == previous.entries.end() || entry->inode != sockets[i].inode
            || entry->cookie != sockets[i].cookie) {
            unknown.push_back(i);
        } else if (entry->pid == 0) {
            nowhere[i] = true;
        } else {
            claims.push_back({entry->pid, entry->fd, i});
        }
    }
    const auto byPid = [](const Claim &a, const Claim &b) { return a.pid < b.pid; };
    if (!std::is_sorted(claims.begin(), claims.end(), byPid))
        std::stable_sort(claims.begin(), claims.end(), byPid);
    std::vector<std::uint32_t> socketsThen(previous.processes.size(), 0);
    for (const CacheEntry &e : previous.entries) {
        if (e.pid > 0)
            if (const CachedProcess *p = findProcess(previous, e.pid))
                ++socketsThen[static_cast<std::size_t>(p - previous.processes.data())];
    }

    // Confirmed per process.
    std::vector<CachedProcess> processes;
    std::string buffer;
    std::vector<std::pair<std::uint32_t, std::int32_t>> relisted;
    for (auto group = claims.begin(); group != claims.end();) {
        const std::int32_t pid = group->pid;
        auto end = group;
        while (end != claims.end() && end->pid == pid)
            ++end;
        const std::size_t count = static_cast<std::size_t>(end - group);
        const CachedProcess *then = findProcess(previous, pid);
        const std::uint64_t start = startTime(files, pid, buffer);
        if (!then || (then->startTime != 0 && start != 0 && then->startTime != start)) {
            // Another process has this PID now: its sockets are searched for.
            for (auto c = group; c != end; ++c)
                unknown.push_back(c->index);
            group = end;
            continue;
        }
        struct stat st {};
        const std::uint32_t fds =
            kernelProcfs && ::stat(processPath(proc, pid, "/fd").c_str(), &st) == 0 ? tableSize(st) : 0;
        const bool unchanged = start != 0 && then->startTime == start && fds != 0 && then->fds == fds
            && socketsThen[static_cast<std::size_t>(then - previous.processes.data())] == count;
        bool any = false;
        if (unchanged) {
            for (auto c = group; c != end; ++c)
                owners[c->index] = {pid, c->fd};
            any = true;
        } else if (count <= kRelistAbove) {
            for (auto c = group; c != end; ++c) {
                if (confirm(proc, pid, c->fd, sockets[c->index].inode)) {
                    owners[c->index] = {pid, c->fd};
                    any = true;
                } else {
                    unknown.push_back(c->index);
                }
            }
        } else {
            relisted.clear();
            const int dirFd = openFdFolder(proc, pid);
            if (dirFd >= 0) {
                eachSocket(
                    dirFd, [](std::int32_t) { return false; },
                    [&](std::int32_t fd, std::uint32_t inode) {
                        relisted.emplace_back(inode, fd);
                        return true;
                    });
                ::close(dirFd);
            }
            std::sort(relisted.begin(), relisted.end());
            for (auto c = group; c != end; ++c) {
                const std::uint32_t inode = sockets[c->index].inode;
                const auto it = std::lower_bound(relisted.begin(), relisted.end(), std::pair{inode, INT32_MIN});
                if (it != relisted.end() && it->first == inode) {
                    owners[c->index] = {pid, it->second};
                    any = true;
                } else {
                    unknown.push_back(c->index);
                }
            }
        }
        if (any)
            processes.push_back({pid, start, fds});
        group = end;
    }

    if (!unknown.empty()) {
        std::sort(unknown.begin(), unknown.end());
        std::vector<std::uint32_t> wanted;
        wanted.reserve(unknown.size());
        for (const std::size_t i : unknown)
            wanted.push_back(sockets[i].inode);
        KnownFds known;
        for (std::size_t i = 0; i < owners.size(); ++i)
            if (owners[i].pid > 0)
                known.emplace_back(owners[i].pid, owners[i].fd);
        std::sort(known.begin(), known.end());
        std::vector<Owner> found(wanted.size());
        std::vector<CachedProcess> owning;
        const bool whole = search(proc, kernelProcfs, wanted, known, found, owning);
        for (std::size_t w = 0; w < wanted.size(); ++w) {
            owners[unknown[w]] = found[w];
            nowhere[unknown[w]] = found[w].pid == 0 && whole;
        }
        for (CachedProcess &p : owning) {
            const auto at = std::lower_bound(processes.begin(), processes.end(), p.pid,
                                             [](const CachedProcess &a, std::int32_t v) { return a.pid < v; });
            if (at != processes.end() && at->pid == p.pid)
                continue; // confirmed above, and found with a new socket
            p.startTime = startTime(files, p.pid, buffer);
            processes.insert(at, p);
        }
    }

    next.procRoot = proc.root();
    next.mode = previous.mode;
    next.processes = std::move(processes);
    next.entries.clear();
    next.entries.reserve(sockets.size());
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        // An unfound socket is remembered as such only when a whole search vouched for it.
        if (owners[i].pid == 0 && !nowhere[i])
            continue;
        next.entries.push_back({sockets[i].inode, sockets[i].cookie, owners[i].pid, owners[i].fd});
    }
    return owners;
}

} // namespace corvane::nettop
