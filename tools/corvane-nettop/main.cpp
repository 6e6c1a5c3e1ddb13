// corvane-nettop: lists the TCP sockets of every process with their byte counts, as the
// CSV that the network monitor parses, once (-L1) or once per interval until stopped
// (-L 0 -s SECONDS), each listing in a single write. Plain C++ and POSIX on purpose: no Qt
// and no iostreams, to stay within a few MiB and a few milliseconds per listing. A run
// that goes on keeps what it learnt in memory; the files are for the next run.

#include "InodeCache.h"
#include "Interfaces.h"
#include "KnownSockets.h"
#include "Options.h"
#include "Report.h"
#include "SockDiag.h"
#include "SocketOwners.h"

#include <Output.h>
#include <RootedFs.h>
#include <kept_files.h>
#include <proc_pid_comm.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

namespace {

using namespace corvane::nettop;

constexpr const char *kProgram = "corvane-nettop";

[[noreturn]] void fail(int status, const std::string &message)
{
    corvane::tools::fail(kProgram, status, message);
}

// Each lookup costs the kernel a request and an answer of its own, while a listing packs
// its answers by the hundred: above this many connections a listing is the cheaper, even
// with its walk of the whole table.
constexpr std::size_t kLookUpAtMost = 256;

// The sockets as they are now: looked up one by one while no connection has been made
// since the last full listing (known says which), else listed in full, which then
// becomes the known one (and relisted is set).
std::vector<TcpSocket> currentSockets(const corvane::RootedFs &proc, corvane::KeptFiles &files,
                                      std::int64_t now, DumpMode &mode, KnownSockets &known, bool &relisted)
{
    relisted = false;
    std::vector<TcpSocket> sockets;
    sockets.reserve(256);
    std::string buffer;
    // Read before the sockets are: a connection made in between moves them for next time.
    const auto counters = corvane::linux_sources::readProcNetSnmp(files, buffer);
    files.endRound();
    std::string error;
    if (counters && known.procRoot == proc.root() && known.counters == *counters
        && known.listed <= now && now - known.listed < kListingLifetime
        && known.sockets.size() <= kLookUpAtMost) {
        DumpMode listenMode = mode;
        if (dumpTcpSockets(listenMode, kListeningStates, sockets, error)
            && lookUpTcpSockets(known.sockets, sockets)) {
            mode = listenMode;
            return sockets;
        }
        sockets.clear();
    }

    if (!dumpTcpSockets(mode, kListedStates, sockets, error))
        fail(1, error);
    relisted = true;
    known = KnownSockets{};
    if (counters) {
        known.procRoot = proc.root();
        known.listed = now;
        known.counters = *counters;
        for (const TcpSocket &s : sockets) {
            if (!(kListeningStates & (1u << s.state)))
                known.sockets.push_back(s);
        }
    }
    return sockets;
}

std::string sample(const corvane::RootedFs &proc, corvane::KeptFiles &files, InodeCache &cache,
                   KnownSockets &known, bool &relisted)
{
    timespec wall{};
    ::clock_gettime(CLOCK_REALTIME, &wall);
    const std::string clock = formatClock(wall);

    DumpMode mode = cache.mode;
    const std::vector<TcpSocket> sockets = currentSockets(proc, files, wall.tv_sec, mode, known, relisted);

    std::vector<SocketId> ids;
    ids.reserve(sockets.size());
    for (const TcpSocket &s : sockets)
        ids.push_back({s.inode, s.cookie});
    std::sort(ids.begin(), ids.end(), [](const SocketId &a, const SocketId &b) { return a.inode < b.inode; });
    ids.erase(std::unique(ids.begin(), ids.end(),
                          [](const SocketId &a, const SocketId &b) { return a.inode == b.inode; }),
              ids.end());

    InodeCache next;
    const std::vector<Owner> owners = findSocketOwners(proc, ids, cache, next);
    next.mode = mode;
    cache = std::move(next);

    // Sockets by owner, in PID order, each owner's in the kernel's order.
    std::vector<std::pair<std::int32_t, const TcpSocket *>> owned;
    for (const TcpSocket &s : sockets) {
        const auto at = std::lower_bound(ids.begin(), ids.end(), s.inode,
                                         [](const SocketId &id, std::uint32_t v) { return id.inode < v; })
            - ids.begin();
        const std::int32_t pid = owners[static_cast<std::size_t>(at)].pid;
        if (pid > 0)
            owned.emplace_back(pid, &s);
    }
    std::stable_sort(owned.begin(), owned.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<ProcessSockets> processes;
    std::int32_t current = 0;
    bool shown = false; // a process gone since its sockets were matched is left out
    std::string nameBuffer;
    for (const auto &[pid, socket] : owned) {
        if (pid != current) {
            current = pid;
            const auto name = corvane::linux_sources::readProcessName(proc, pid, nameBuffer);
            shown = name.has_value();
            if (shown)
                processes.push_back(ProcessSockets{pid, std::string(*name), {}});
        }
        if (shown)
            processes.back().sockets.push_back(socket);
    }

    Interfaces interfaces;
    if (!processes.empty())
        interfaces.load();
    std::string out;
    out.reserve(256 + owned.size() * 112);
    appendSample(out, clock, processes, interfaces);
    return out;
}

// Whether the file would tell the next run the same owners. The sizes of the owners'
// descriptor tables change all the time and are not worth a write of their own: a stale
// size only costs the next run one readlink per socket of that process.
bool sameOwners(const InodeCache &a, const InodeCache &b)
{
    if (a.procRoot != b.procRoot || a.mode != b.mode || a.entries != b.entries
        || a.processes.size() != b.processes.size())
        return false;
    for (std::size_t i = 0; i < a.processes.size(); ++i) {
        if (a.processes[i].pid != b.processes[i].pid || a.processes[i].startTime != b.processes[i].startTime)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const ParsedOptions parsed = parseOptions(argc, argv);
    corvane::tools::settleCommandLine(kProgram, kUsage, parsed.help, parsed.error);
    const Options &options = parsed.options;

    std::signal(SIGPIPE, SIG_IGN);
    if (options.samples != 1) {
        // A listing of thousands of sockets takes a few hundred KiB, given back when it is
        // written. Handing that to the kernel and faulting it in again at every listing
        // costs more than keeping it: the heap stays at its peak, which it reaches anyway.
        ::mallopt(M_TRIM_THRESHOLD, 16 << 20);
        ::mallopt(M_MMAP_THRESHOLD, 16 << 20);
    }
    const corvane::RootedFs proc = corvane::procFs(options.procfs);
    struct stat rootStat {};
    if (::stat(proc.root().c_str(), &rootStat) != 0 || !S_ISDIR(rootStat.st_mode))
        fail(2, "cannot open the process file system " + proc.root());
    const std::string cachePath = kInodeCacheFile.path();
    InodeCache stored;
    bool loaded = kInodeCacheFile.load(cachePath, stored);
    InodeCache cache = stored;
    const std::string knownPath = kKnownSocketsFile.path();
    KnownSockets known;
    kKnownSocketsFile.load(knownPath, known);

    // The counters file is read at every listing: kept open, as the top sampler keeps its.
    corvane::KeptFiles files(proc, corvane::KeptFiles::Reads::WholeAtOnce);

    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (std::uint64_t i = 0; options.samples == 0 || i < options.samples; ++i) {
        if (i > 0) {
            // One listing per interval, without drift.
            timespec due = start;
            due.tv_sec += static_cast<time_t>(i * options.intervalSec);
            while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
            }
        }
        bool relisted = false;
        corvane::tools::writeSample(kProgram, sample(proc, files, cache, known, relisted));
        if (!cachePath.empty() && (!loaded || !sameOwners(cache, stored))) {
            if (kInodeCacheFile.save(cachePath, cache)) {
                stored = cache;
                loaded = true;
            }
        }
        // Without counters to vouch for it a listing is not kept; one too large to be
        // looked up one by one is of no use, and neither is the one before it.
        if (relisted && !knownPath.empty() && !known.procRoot.empty()) {
            if (known.sockets.size() <= kLookUpAtMost)
                kKnownSocketsFile.save(knownPath, known);
            else
                removePrivateFile(knownPath);
        }
    }
    return 0;
}
