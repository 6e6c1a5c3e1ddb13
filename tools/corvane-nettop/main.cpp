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
#include <optional>
#include <string>
#include <sys/stat.h>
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

// What a run keeps from one listing to the next: what it learnt, and the buffers of a
// listing, which keep their room (a busy listing has thousands of sockets and lines).
struct Sampler {
    explicit Sampler(const corvane::RootedFs &root) : proc(root), files(root, corvane::KeptFiles::Reads::WholeAtOnce) {}

    const corvane::RootedFs &proc;
    // The counters file is read at every listing: kept open, as the top sampler keeps its.
    corvane::KeptFiles files;
    DiagSocket diag;
    Interfaces interfaces;
    InodeCache cache;
    KnownSockets known;
    // The last full listing had too many connections to be looked up one by one.
    bool crowded = false;

    std::vector<TcpSocket> sockets;
    std::vector<SocketId> listed;       // the sockets of the last listing that sorted them
    std::vector<std::uint64_t> byInode; // inode << 32 | index into sockets
    std::vector<SocketId> ids;          // sorted by inode, one per inode
    std::vector<std::uint32_t> idOf;    // per socket, its place in ids
    std::vector<std::pair<std::int32_t, const TcpSocket *>> owned;
    std::vector<ProcessSockets> processes;
    std::string nameBuffer;
    std::string counterBuffer;
    std::string out;
};

// How the sockets of a listing were had.
enum class Listing : std::uint8_t {
    LookedUp,  // one by one, as the known ones
    Kept,      // in full, and known for the next listing
    Unkept,    // in full, with no counters to vouch for it or too many to look up
};

// The sockets as they are now, into st.sockets: looked up one by one while no connection
// has been made since the last full listing (st.known says which), else listed in full,
// which then becomes the known one.
Listing currentSockets(Sampler &st, std::int64_t now, DumpMode &mode)
{
    std::vector<TcpSocket> &sockets = st.sockets;
    KnownSockets &known = st.known;
    sockets.clear();
    // Read before the sockets are: a connection made in between moves them for next time.
    // After a listing too large to be looked up the next is a full one anyway, and the
    // counters are of no use unless it is small enough: then the one after reads them.
    std::optional<corvane::linux_sources::TcpConnectionCounters> counters;
    if (st.crowded)
        st.files.keepOpen("net/snmp");
    else
        counters = corvane::linux_sources::readProcNetSnmp(st.files, st.counterBuffer);
    std::string error;
    if (counters && known.procRoot == st.proc.root() && known.counters == *counters && known.listed <= now
        && now - known.listed < kListingLifetime && known.sockets.size() <= kLookUpAtMost) {
        DumpMode listenMode = mode;
        if (dumpTcpSockets(st.diag, listenMode, kListeningStates, sockets, error)
            && lookUpTcpSockets(st.diag, known.sockets, sockets)) {
            mode = listenMode;
            return Listing::LookedUp;
        }
        sockets.clear();
    }

    if (!dumpTcpSockets(st.diag, mode, kListedStates, sockets, error))
        fail(1, error);
    known = KnownSockets{};
    std::size_t connections = 0;
    for (const TcpSocket &s : sockets)
        connections += (kListeningStates & (1u << s.state)) == 0;
    st.crowded = connections > kLookUpAtMost;
    if (!counters || st.crowded)
        return Listing::Unkept;
    known.procRoot = st.proc.root();
    known.listed = now;
    known.counters = *counters;
    known.sockets.reserve(connections);
    for (const TcpSocket &s : sockets) {
        if (!(kListeningStates & (1u << s.state)))
            known.sockets.push_back(s);
    }
    return Listing::Kept;
}

// The process's name, from its comm file kept open for the next listing (one read instead
// of five calls), else as the other readers find it; nothing when it is gone.
std::optional<std::string_view> processName(Sampler &st, std::int32_t pid)
{
    if (st.files.read(ProcessFileName(pid, "/comm").view(), st.nameBuffer, corvane::file_limits::kProcess))
        return corvane::linux_sources::parseProcPidComm(st.nameBuffer);
    return corvane::linux_sources::readProcessName(st.proc, pid, st.nameBuffer);
}

// One listing, into st.out.
Listing sample(Sampler &st)
{
    timespec wall{};
    ::clock_gettime(CLOCK_REALTIME, &wall);
    const std::string clock = formatClock(wall);

    DumpMode mode = st.cache.mode;
    const Listing listing = currentSockets(st, wall.tv_sec, mode);
    const std::vector<TcpSocket> &sockets = st.sockets;

    // The owners' search takes the sockets by inode, one per inode. The kernel lists them
    // in the order of its tables, which stays as it was while no socket comes or goes:
    // then the last listing's order stands.
    bool same = st.listed.size() == sockets.size();
    for (std::size_t i = 0; same && i < sockets.size(); ++i)
        same = st.listed[i].inode == sockets[i].inode && st.listed[i].cookie == sockets[i].cookie;
    if (!same) {
        st.listed.clear();
        for (const TcpSocket &s : sockets)
            st.listed.push_back({s.inode, s.cookie});
        st.byInode.clear();
        for (std::size_t i = 0; i < sockets.size(); ++i)
            st.byInode.push_back(static_cast<std::uint64_t>(sockets[i].inode) << 32 | i);
        std::sort(st.byInode.begin(), st.byInode.end());
        st.ids.clear();
        st.idOf.resize(sockets.size());
        for (const std::uint64_t key : st.byInode) {
            const TcpSocket &s = sockets[static_cast<std::uint32_t>(key)];
            if (st.ids.empty() || st.ids.back().inode != s.inode)
                st.ids.push_back({s.inode, s.cookie});
            st.idOf[static_cast<std::uint32_t>(key)] = static_cast<std::uint32_t>(st.ids.size() - 1);
        }
    }

    InodeCache next;
    const std::vector<Owner> owners = findSocketOwners(st.files, st.ids, st.cache, next);
    next.mode = mode;
    st.cache = std::move(next);

    // Sockets by owner, in PID order, each owner's in the kernel's order.
    auto &owned = st.owned;
    owned.clear();
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        const std::int32_t pid = owners[st.idOf[i]].pid;
        if (pid > 0)
            owned.emplace_back(pid, &sockets[i]);
    }
    const auto byPid = [](const auto &a, const auto &b) { return a.first < b.first; };
    if (!std::is_sorted(owned.begin(), owned.end(), byPid))
        std::stable_sort(owned.begin(), owned.end(), byPid);
    auto &processes = st.processes;
    processes.clear();
    for (auto at = owned.begin(); at != owned.end();) {
        const std::int32_t pid = at->first;
        auto end = at;
        while (end != owned.end() && end->first == pid)
            ++end;
        // A process gone since its sockets were matched is left out.
        if (const auto name = processName(st, pid)) {
            ProcessSockets &p = processes.emplace_back(ProcessSockets{pid, std::string(*name), {}});
            p.sockets.reserve(static_cast<std::size_t>(end - at));
            for (auto s = at; s != end; ++s)
                p.sockets.push_back(s->second);
        }
        at = end;
    }

    st.files.endRound();

    st.interfaces.refresh();
    st.out.clear();
    appendSample(st.out, clock, processes, st.interfaces);
    return listing;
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
    Sampler st(proc);
    const std::string cachePath = kInodeCacheFile.path();
    InodeCache stored;
    bool loaded = kInodeCacheFile.load(cachePath, stored);
    st.cache = stored;
    const std::string knownPath = kKnownSocketsFile.path();
    kKnownSocketsFile.load(knownPath, st.known);
    // Whether a file of known sockets may be there, to be removed when it is of no use.
    bool knownFile = true;
    if (options.samples != 1)
        st.interfaces.watchChanges();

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
        const Listing listing = sample(st);
        corvane::tools::writeSample(kProgram, st.out);
        if (!cachePath.empty() && (!loaded || !sameOwners(st.cache, stored))) {
            if (kInodeCacheFile.save(cachePath, st.cache)) {
                stored = st.cache;
                loaded = true;
            }
        }
        // Without counters to vouch for it a listing is not kept; one too large to be
        // looked up one by one is of no use, and neither is the one before it.
        if (knownPath.empty() || listing == Listing::LookedUp)
            continue;
        if (listing == Listing::Kept) {
            kKnownSocketsFile.save(knownPath, st.known);
            knownFile = true;
        } else if (knownFile && st.crowded) {
            removePrivateFile(knownPath);
            knownFile = false;
        }
    }
    return 0;
}
