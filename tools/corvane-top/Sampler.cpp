/*
 * Turns successive passes over a process file system into samples of totals, CPU shares and sorted
 * process rows. scan() needs the directory that open() opened; it lists the processes into
 * m_current, derives their CPU use by merging them with m_previous, fills m_sample when output is
 * wanted, and swaps the two vectors at its end. Both vectors are in PID order for that merge,
 * while m_order holds the display order. Records refer to their command names by offset into an
 * arena, and printed rows hold views into it, so rows must be used before the next scan.
 */
#include "Sampler.h"

#include <proc_pid_schedstat.h>
#include <proc_pid_stat.h>
#include <proc_pid_status.h>
#include <proc_stat.h>
#include <proc_uptime.h>
#include <text_fields.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

namespace corvane::top {

namespace {

using text_fields::saturatingAdd;
using text_fields::saturatingMul;

// A counter that went back gives 0 instead of wrapping to a huge difference: now 5, before 7
// yields 0.
std::uint64_t saturatingSub(std::uint64_t now, std::uint64_t before)
{
    return now > before ? now - before : 0;
}

// Copies a PID's digits and a suffix ("/stat") into out; returns the length, 0 if too long.
std::size_t formatPidPath(char *out, std::size_t size, const char *digits, std::size_t length,
                          const char *suffix)
{
    const std::size_t suffixLength = std::strlen(suffix);
    // The extra 1 is for the terminating NUL, which the second memcpy takes along with the suffix:
    // "1234" and "/stat" need 10 bytes and return 9.
    if (length + suffixLength + 1 > size)
        return 0;
    std::memcpy(out, digits, length);
    std::memcpy(out + length, suffix, suffixLength + 1);
    return length + suffixLength;
}

// Accepts names made of digits alone, which leaves out entries such as "self" or "meminfo".
// INT32_MAX has ten digits, so an eleventh is refused before value could overflow its 64 bits. pid
// and length are set only on success.
bool parsePidName(const char *name, std::int32_t &pid, std::size_t &length)
{
    std::int64_t value = 0;
    std::size_t i = 0;
    for (; name[i]; ++i) {
        if (name[i] < '0' || name[i] > '9' || i >= 10)
            return false;
        value = value * 10 + (name[i] - '0');
    }
    if (i == 0 || value > INT32_MAX)
        return false;
    pid = static_cast<std::int32_t>(value);
    length = i;
    return true;
}

} // namespace

double monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// m_files is built from the member m_fs because the parameter fs has been moved from by then; the
// body reads m_options for the same reason. If sysconf gives no positive figure, the defaults of
// 100 ticks and 4096 bytes stay.
Sampler::Sampler(RootedFs fs, Options options)
    : m_fs(std::move(fs))
    , m_options(std::move(options))
    , m_files(m_fs, KeptFiles::Reads::WholeAtOnce)
{
    const long ticks = sysconf(_SC_CLK_TCK);
    if (ticks > 0)
        m_ticksPerSecond = static_cast<std::uint64_t>(ticks);
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0)
        m_pageSize = static_cast<std::uint64_t>(page);
    m_needStatus = m_options.wants(Column::User) || m_options.wants(Column::Power);
    const SortKey key = m_options.sortKey;
    // Sort keys count as well as printed columns: a record carried over from the last scan would
    // otherwise be ranked by an outdated memory or page-in figure.
    m_skipIdle = !m_options.wants(Column::RSize) && !m_options.wants(Column::VSize)
                 && !m_options.wants(Column::PageIns) && key != SortKey::RSize && key != SortKey::VSize
                 && key != SortKey::PageIns;
    m_dirBuffer.resize(32 * 1024);
}

Sampler::~Sampler()
{
    if (m_dirFd >= 0)
        ::close(m_dirFd);
}

// The descriptor stays open for the life of the sampler, and every scan rewinds it. The limit
// raised below holds for the whole program, not just for this object.
bool Sampler::open()
{
    m_dirFd = ::open(m_fs.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_dirFd < 0)
        return false;
    if (m_files.keepsFiles()) {
        // One descriptor per process: take what the hard limit allows, and leave room for
        // the other files a scan opens.
        constexpr rlim_t kWanted = 65536;
        constexpr rlim_t kReserve = 64;
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
            if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kWanted
                && (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > limit.rlim_cur)) {
                // Only the soft limit moves, up to the hard limit or kWanted, whichever is lower.
                // With soft 1024 and hard 4096 it becomes 4096, and m_files may keep 4096 - 64 =
                // 4032 files. If setrlimit fails, the sum uses the old soft limit.
                rlimit raised = limit;
                raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? kWanted : std::min(limit.rlim_max, kWanted);
                if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
                    limit = raised;
            }
            const rlim_t usable = limit.rlim_cur == RLIM_INFINITY ? kWanted : std::min(limit.rlim_cur, kWanted);
            m_files.setLimit(usable > kReserve ? static_cast<std::size_t>(usable - kReserve) : 0);
        }
    }
    return true;
}

// Moves a cursor that only goes forward, so a whole scan walks m_previous once. It relies on PIDs
// being asked for in ascending order; a PID that comes out of order may find nothing, and its
// process is then read in full.
const Sampler::Record *Sampler::previousRecord(std::int32_t pid)
{
    while (m_previousCursor < m_previous.size() && m_previous[m_previousCursor].pid < pid)
        ++m_previousCursor;
    if (m_previousCursor < m_previous.size() && m_previous[m_previousCursor].pid == pid)
        return &m_previous[m_previousCursor];
    return nullptr;
}

// Appends one record to m_current, either copied from the previous scan or parsed from PID/stat;
// false means that nothing was added. The shortcut takes three scans to start: the first has no
// previous record, the second stores the schedstat figures, and the third can compare against
// them.
bool Sampler::readProcess(std::int32_t pid, const char *name, std::size_t nameLength)
{
    char path[32];
    std::optional<linux_sources::ProcPidSchedstat> sched;
    const Record *previous = m_skipIdle && m_files.keepsFiles() ? previousRecord(pid) : nullptr;
    // Only a single-threaded process: the file counts the main thread alone. Not at the
    // first sight of a process either: many are gone before the next scan.
    if (previous && previous->threads <= 1) {
        if (!formatPidPath(path, sizeof path, name, nameLength, "/schedstat"))
            return false;
        // A process woken but not yet on a CPU has the same figures and another state, so
        // one seen running is read again.
        const bool mayBeIdle = previous->sched && previous->threads == 1 && previous->state != 'R';
        if (mayBeIdle && m_files.readKept(path, m_schedText, file_limits::kProcess)) {
            sched = linux_sources::parseProcPidSchedstat(m_schedText);
            char statPath[32];
            // The result needs no check: "/stat" is shorter than "/schedstat", which has just
            // fitted a buffer of the same size with the same digits.
            formatPidPath(statPath, sizeof statPath, name, nameLength, "/stat");
            // If the figures differ or keepOpen fails, control goes on to the full read below,
            // with sched already parsed for the new record.
            if (sched && *sched == *previous->sched && m_files.keepOpen(statPath)) {
                Record r = *previous;
                // The copied offset refers to the previous arena, so the name is appended to the
                // current one and the offset replaced. The old cpuPercent does no harm, since
                // computeCpu overwrites it, with 0 for unchanged ticks.
                r.commOffset = static_cast<std::uint32_t>(m_commArena.size());
                m_commArena.append(m_previousCommArena, previous->commOffset, previous->commLength);
                m_current.push_back(r);
                return true;
            }
        } else if (m_files.read(path, m_schedText, file_limits::kProcess)) {
            // Read before PID/stat, so that a run between the two shows at the next scan.
            sched = linux_sources::parseProcPidSchedstat(m_schedText);
        }
    }

    if (!formatPidPath(path, sizeof path, name, nameLength, "/stat"))
        return false;
    // Fails when the process ended since the directory was listed, or while being read.
    if (!m_files.read(path, m_statText, file_limits::kProcess))
        return false;
    const auto st = linux_sources::parseProcPidStat(m_statText);
    if (!st)
        return false;
    Record r;
    r.pid = pid;
    r.state = st->state;
    r.threads = st->numThreads;
    r.ticks = saturatingAdd(st->utime, st->stime);
    r.starttime = st->starttime;
    r.vsize = st->vsize;
    r.rssPages = st->rssPages;
    r.majflt = st->majflt;
    // Taken before the append below, as this is where the name will start. An offset stays valid
    // when the arena grows and moves its bytes, which a pointer would not.
    r.commOffset = static_cast<std::uint32_t>(m_commArena.size());
    r.commLength = static_cast<std::uint32_t>(st->comm.size());
    // With more threads the main thread's figures say nothing about the others, so sched stays
    // empty and the next scan cannot take the shortcut.
    if (r.threads == 1)
        r.sched = sched;
    m_commArena.append(st->comm);
    m_current.push_back(r);
    return true;
}

void Sampler::readProcesses()
{
    // The names of the previous scan's records (now m_previous), for processes kept as
    // they were.
    std::swap(m_previousCommArena, m_commArena);
    m_commArena.clear();
    m_current.clear();
    m_previousCursor = 0;
    // The same descriptor serves every scan; without the rewind the second one would start at the
    // end of the listing and find no process.
    if (::lseek(m_dirFd, 0, SEEK_SET) < 0)
        return;
    for (;;) {
        const ssize_t n = ::getdents64(m_dirFd, m_dirBuffer.data(), m_dirBuffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // One call returns many entries of varying length packed together, so d_reclen leads to
        // the next. A failed readProcess is ignored: that process is just missing from this scan.
        for (ssize_t offset = 0; offset < n;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(m_dirBuffer.data() + offset);
            offset += entry->d_reclen;
            std::int32_t pid = 0;
            std::size_t length = 0;
            if (parsePidName(entry->d_name, pid, length))
                readProcess(pid, entry->d_name, length);
        }
    }
}

// Sets cpuPercent for each current record by walking the two PID-sorted vectors side by side. The
// sort also matters for the next scan, when m_current has become m_previous and is searched in PID
// order.
void Sampler::computeCpu(double elapsedSeconds)
{
    // The kernel lists PIDs in ascending order; a fixture directory may not.
    if (!std::is_sorted(m_current.begin(), m_current.end(),
                        [](const Record &a, const Record &b) { return a.pid < b.pid; }))
        std::sort(m_current.begin(), m_current.end(),
                  [](const Record &a, const Record &b) { return a.pid < b.pid; });

    // The floor of one millisecond keeps the divisor above zero, also on the first scan, where
    // elapsed is 0. At 100 ticks a second and 2 seconds elapsed this is 200, so a delta of 50
    // ticks gives 25%. Several busy threads can take a process past 100%.
    const double elapsedTicks =
        std::max(elapsedSeconds, 1e-3) * static_cast<double>(m_ticksPerSecond);
    auto prev = m_previous.cbegin();
    const auto prevEnd = m_previous.cend();
    for (Record &r : m_current) {
        while (prev != prevEnd && prev->pid < r.pid)
            ++prev;
        std::uint64_t delta = 0;
        // The start time tells a process from a later one that was given the same PID; without it
        // the new one would be measured against the old one's ticks.
        if (prev != prevEnd && prev->pid == r.pid && prev->starttime == r.starttime) {
            delta = saturatingSub(r.ticks, prev->ticks);
            // Carries the last context-switch reading along even for processes that are not
            // printed, so that fillRow can still take a difference when they return to the list.
            r.ctxKnown = prev->ctxKnown;
            r.ctxSwitches = prev->ctxSwitches;
            r.ctxTime = prev->ctxTime;
        } else if (m_haveBaseline) {
            // Without a baseline the delta stays 0, because the ticks then cover the whole life of
            // the process and not an interval.
            delta = r.ticks; // started during the interval (or a new process with a reused PID)
        }
        r.cpuPercent = static_cast<double>(delta) / elapsedTicks * 100.0;
    }
}

// Shares are taken over the ticks since the last successful reading, or since boot when there is
// none. For example, 30 user, 10 system and 160 idle ticks give 15%, 5% and 80%. A failed read
// clears hasCpu but keeps m_previousCpu, so the next difference spans the longer time.
void Sampler::readCpu()
{
    const auto total = linux_sources::readProcStatTotal(m_files, m_fileBuffer);
    m_sample.hasCpu = false;
    if (!total)
        return;
    const CpuTicks cpu{saturatingAdd(total->user, total->nice), total->system, total->idle};
    CpuTicks d = cpu;
    if (m_previousCpu) {
        d.user = saturatingSub(cpu.user, m_previousCpu->user);
        d.system = saturatingSub(cpu.system, m_previousCpu->system);
        d.idle = saturatingSub(cpu.idle, m_previousCpu->idle);
        if (saturatingAdd(saturatingAdd(d.user, d.system), d.idle) == 0)
            d = cpu; // no tick went by (a frozen tree): report the figures since boot
    }
    m_previousCpu = cpu;
    // In floating point, so that counters near 2^64 still give shares that add up to 100.
    const double sum = static_cast<double>(d.user) + static_cast<double>(d.system) + static_cast<double>(d.idle);
    if (sum == 0)
        return;
    const auto share = [sum](std::uint64_t part) { return 100.0 * static_cast<double>(part) / sum; };
    m_sample.hasCpu = true;
    m_sample.userPercent = share(d.user);
    m_sample.systemPercent = share(d.system);
    m_sample.idlePercent = share(d.idle);
}

void Sampler::readMemoryAndLoad()
{
    // Cleared first, so that a failed read leaves the field empty instead of showing the last
    // sample's figures.
    m_sample.memory.reset();
    if (m_files.read("meminfo", m_fileBuffer, file_limits::kSystem))
        m_sample.memory = linux_sources::parseProcMeminfo(m_fileBuffer);
    m_sample.load.reset();
    // load points into its buffer, so it has m_loadText to itself; m_fileBuffer is overwritten by
    // the uptime and status reads that follow.
    if (m_files.read("loadavg", m_loadText, file_limits::kSystem))
        m_sample.load = linux_sources::parseProcLoadavg(m_loadText);
}

// True when a is printed before b. Figures go from high to low, PIDs and command names from low to
// high. Ties fall through to CPU share, then ticks, then PID, which differs between processes and
// so makes the order definite.
bool Sampler::less(const Record &a, const Record &b) const
{
    switch (m_options.sortKey) {
    case SortKey::Cpu: break;
    case SortKey::RSize:
        if (a.rssPages != b.rssPages)
            return a.rssPages > b.rssPages;
        break;
    case SortKey::VSize:
        if (a.vsize != b.vsize)
            return a.vsize > b.vsize;
        break;
    case SortKey::Time: break;
    case SortKey::Pid: return a.pid < b.pid;
    case SortKey::Threads:
        if (a.threads != b.threads)
            return a.threads > b.threads;
        break;
    case SortKey::PageIns:
        if (a.majflt != b.majflt)
            return a.majflt > b.majflt;
        break;
    case SortKey::Command: {
        const std::string_view ca(m_commArena.data() + a.commOffset, a.commLength);
        const std::string_view cb(m_commArena.data() + b.commOffset, b.commLength);
        if (ca != cb)
            return ca < cb;
        break;
    }
    }
    // Accumulated time has to be compared before the CPU share here, while for the other keys it
    // only breaks a tie in that share.
    if (m_options.sortKey == SortKey::Time && a.ticks != b.ticks)
        return a.ticks > b.ticks;
    if (a.cpuPercent != b.cpuPercent)
        return a.cpuPercent > b.cpuPercent;
    if (a.ticks != b.ticks)
        return a.ticks > b.ticks;
    return a.pid < b.pid;
}

// Looks each uid up once and remembers the answer, including the number used in place of a missing
// name, so a later change to the accounts does not show.
std::string_view Sampler::userName(std::uint32_t uid)
{
    for (const auto &entry : m_users)
        if (entry.first == uid)
            return entry.second;
    std::string name;
    std::vector<char> buffer(1024);
    for (;;) {
        passwd pw{};
        passwd *found = nullptr;
        const int error = getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found);
        // ERANGE means that the buffer was too small. It grows fourfold from 1 KiB and is tried
        // last at 1 MiB; after that the number serves as the name.
        if (error == ERANGE && buffer.size() < 1024 * 1024) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (error == 0 && found && found->pw_name && *found->pw_name)
            name = found->pw_name;
        break;
    }
    if (name.empty())
        name = std::to_string(uid); // no account of that number
    m_users.emplace_back(uid, std::move(name));
    return m_users.back().second;
}

// Adds one row to the sample, or returns false without adding it when its status file cannot be
// read. r must be the record in m_current itself, not a copy: the context-switch reading stored in
// it is what the next scan takes its difference from.
bool Sampler::fillRow(Record &r, double now, std::optional<double> uptime)
{
    ProcessRow row;
    row.pid = r.pid;
    row.command = std::string_view(m_commArena.data() + r.commOffset, r.commLength);
    row.cpuPercent = r.cpuPercent;
    row.cpuTicks = r.ticks;
    row.threads = r.threads;
    row.pageIns = r.majflt;
    row.residentBytes = saturatingMul(r.rssPages, m_pageSize);
    row.virtualBytes = r.vsize;

    if (m_needStatus) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, r.pid).ptr;
        char path[32];
        formatPidPath(path, sizeof path, digits, static_cast<std::size_t>(end - digits),
                      "/status");
        if (!m_files.read(path, m_fileBuffer, file_limits::kProcess))
            return false; // the process ended: leave it out
        const linux_sources::ProcPidStatus status = linux_sources::parseProcPidStatus(m_fileBuffer);
        if (status.effectiveUid)
            row.user = userName(*status.effectiveUid);

        // POWER = %CPU + wakeups per second / 50. Energy goes to running and to waking up
        // (each wake-up pulls a core out of its idle state); context switches, voluntary
        // and not, count the wake-ups. 500 wake-ups a second weigh as much as 10% CPU.
        double wakeupsPerSecond = 0;
        if (status.contextSwitches) {
            const std::uint64_t count = *status.contextSwitches;
            // With an earlier reading the rate covers the time since then: 100 switches in 2
            // seconds are 50 a second and add 1.0 to the power figure. A row without one falls
            // back to the average over its lifetime, and to 0 if the uptime is unknown too.
            if (r.ctxKnown && now > r.ctxTime) {
                wakeupsPerSecond =
                    static_cast<double>(saturatingSub(count, r.ctxSwitches)) / (now - r.ctxTime);
            } else if (uptime) {
                const double started =
                    static_cast<double>(r.starttime) / static_cast<double>(m_ticksPerSecond);
                // At least one tick, so a process that has only just started does not divide by
                // zero or by a negative lifetime.
                const double lifetime =
                    std::max(*uptime - started, 1.0 / static_cast<double>(m_ticksPerSecond));
                wakeupsPerSecond = static_cast<double>(count) / lifetime;
            }
            r.ctxKnown = true;
            r.ctxSwitches = count;
            r.ctxTime = now;
        }
        row.power = r.cpuPercent + wakeupsPerSecond / 50.0;
    }
    m_sample.rows.push_back(row);
    return true;
}

void Sampler::selectRows(double now)
{
    m_sample.rows.clear();
    const std::size_t wanted = m_options.rows < 0 ? m_current.size()
                                                  : static_cast<std::size_t>(m_options.rows);
    if (wanted == 0)
        return;

    // Parsed into a number before any row is filled, because fillRow reads status files into the
    // same m_fileBuffer.
    std::optional<double> uptime;
    if (m_options.wants(Column::Power) && m_files.read("uptime", m_fileBuffer, file_limits::kSystem))
        uptime = linux_sources::parseProcUptime(m_fileBuffer);

    // Sorts indices and leaves m_current alone, since that must stay in PID order for the next
    // scan's merge.
    m_order.resize(m_current.size());
    for (std::size_t i = 0; i < m_order.size(); ++i)
        m_order[i] = static_cast<std::uint32_t>(i);
    auto cmp = [this](std::uint32_t a, std::uint32_t b) { return less(m_current[a], m_current[b]); };

    // Sort a few more than wanted, in case some end before their status is read.
    std::size_t sorted = std::min(m_order.size(), wanted + 8);
    std::partial_sort(m_order.begin(), m_order.begin() + static_cast<std::ptrdiff_t>(sorted),
                      m_order.end(), cmp);
    for (std::size_t i = 0; i < m_order.size() && m_sample.rows.size() < wanted; ++i) {
        // Reached only when so many processes ended that the sorted part ran out. With 10 rows
        // wanted the first 18 are in order; partial_sort left nothing behind them that belongs
        // earlier, so sorting the tail once completes the order.
        if (i == sorted) {
            std::sort(m_order.begin() + static_cast<std::ptrdiff_t>(sorted), m_order.end(), cmp);
            sorted = m_order.size();
        }
        fillRow(m_current[m_order[i]], now, uptime);
    }
}

// computeCpu must run before selectRows, which sorts by and prints its percentages, and the swap
// must come last, because everything before it reads this scan's records from m_current.
void Sampler::scan(bool output)
{
    const double now = monotonicSeconds();
    const double elapsed = m_haveBaseline ? now - m_previousTime : 0.0;
    readProcesses();
    computeCpu(elapsed);

    if (output) {
        m_sample.wallTime = std::time(nullptr);
        m_sample.ticksPerSecond = m_ticksPerSecond;
        m_sample.total = static_cast<std::uint32_t>(m_current.size());
        m_sample.running = 0;
        m_sample.threads = 0;
        for (const Record &r : m_current) {
            if (r.state == 'R')
                ++m_sample.running;
            m_sample.threads = saturatingAdd(m_sample.threads, r.threads);
        }
        // Every process that is not in state R counts as sleeping, stopped and zombie ones
        // included.
        m_sample.sleeping = m_sample.total - m_sample.running;
        readCpu();
        readMemoryAndLoad();
        selectRows(now);
    } else {
        readCpu(); // the baseline needs only the counters
    }

    m_files.endRound(); // the files of ended processes, and of rows no longer printed, close
    std::swap(m_previous, m_current);
    m_previousTime = now;
    m_haveBaseline = true;
}

} // namespace corvane::top
