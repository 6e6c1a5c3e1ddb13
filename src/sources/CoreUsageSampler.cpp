/*
 * Turns the kernel's running per-core tick counters into shares of the time between two calls.
 * Each call reads the cores, replaces their counters in m_previous and divides the growth of each
 * counter by the summed growth. A core's first appearance only stores a baseline, so its usage is
 * reported from the second reading on.
 */
#include "CoreUsageSampler.h"

#include "SnapshotKeys.h"
#include "proc_stat.h"

#include <QVariantMap>

namespace {

// A counter that went backwards (iowait does on some kernels) counts as no progress.
std::uint64_t advance(std::uint64_t now, std::uint64_t before)
{
    return now > before ? now - before : 0;
}

} // namespace

CoreUsageSampler::CoreUsageSampler(const corvane::RootedFs &procfs)
    : m_procfs(procfs, corvane::KeptFiles::Reads::WholeAtOnce)
{
}

QVariantList CoreUsageSampler::CPUUsageInfo()
{
    QVariantList result;
    auto cores = corvane::linux_sources::readProcStat(m_procfs, m_buffer);
    if (!cores)
        return result;
    result.reserve(static_cast<qsizetype>(cores->size()));

    for (const auto &core : *cores) {
        const Ticks now{core.user, core.nice, core.idle, core.system};
        // A known core keeps its earlier counters here, because try_emplace leaves an existing
        // element alone. The values follow the field order of Ticks, idle before system.
        auto [it, firstSample] = m_previous.try_emplace(core.cpu, now);
        if (firstSample)
            continue;
        // Must be a copy: the next line overwrites the stored counters before the differences are
        // taken.
        const Ticks before = it->second;
        it->second = now;

        const std::uint64_t du = advance(now.user, before.user);
        const std::uint64_t dn = advance(now.nice, before.nice);
        const std::uint64_t di = advance(now.idle, before.idle);
        const std::uint64_t dk = advance(now.kernel, before.kernel);
        // Growths of 30 user, 0 nice, 60 idle and 10 kernel total 100, giving 0.3, 0, 0.6 and 0.1,
        // with totalUsage 0.4.
        const double total = static_cast<double>(du) + static_cast<double>(dn)
            + static_cast<double>(di) + static_cast<double>(dk);

        QVariantMap entry;
        if (total > 0) {
            entry.insert(SnapshotKeys::user, static_cast<double>(du) / total);
            entry.insert(SnapshotKeys::nice, static_cast<double>(dn) / total);
            entry.insert(SnapshotKeys::idle, static_cast<double>(di) / total);
            entry.insert(SnapshotKeys::kernel, static_cast<double>(dk) / total);
            entry.insert(SnapshotKeys::totalUsage, (total - static_cast<double>(di)) / total);
        } else {
            // No tick since the previous call (a call within one tick, or a stalled core):
            // report it idle instead of dividing zero by zero.
            entry.insert(SnapshotKeys::user, 0.0);
            entry.insert(SnapshotKeys::nice, 0.0);
            entry.insert(SnapshotKeys::idle, 1.0);
            entry.insert(SnapshotKeys::kernel, 0.0);
            entry.insert(SnapshotKeys::totalUsage, 0.0);
        }
        result.append(entry);
    }
    return result;
}
