/*
 * Turns running interface counters into machine-wide rates per second. A reading goes from
 * m_reader through a filter into per-interface records, which are summed into totals and compared
 * by name with the records of the reading before; the summed growth is then divided by the time
 * between the two. The totals, m_previous, m_readAt and m_lastResult carry state from one call to
 * the next, so results depend on the calls made before. The first successful reading only sets the
 * baseline.
 */
#include "NetworkCounters.h"

#include "SnapshotKeys.h"
#include "sys_class_net.h"

#include <algorithm>

namespace {

// Growth of one counter; one that went backwards (its driver reset it) is no growth rather
// than a wrapped 64-bit value.
std::uint64_t growth(std::uint64_t now, std::uint64_t before)
{
    return now >= before ? now - before : 0;
}

// Testing against the room left avoids the wrap itself: with sum at UINT64_MAX - 5 and value 10,
// sum exceeds UINT64_MAX - 10, so the result is capped.
std::uint64_t addSaturating(std::uint64_t sum, std::uint64_t value)
{
    return sum > UINT64_MAX - value ? UINT64_MAX : sum + value;
}

} // namespace

NetworkCounters::NetworkCounters(const corvane::RootedFs &sysfs, RateClock clock)
    : m_reader(std::make_unique<corvane::linux_sources::SysClassNet>(sysfs))
    , m_clock(std::move(clock))
{
}

// Defined here, where SysClassNet is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
NetworkCounters::~NetworkCounters() = default;

QVariantMap NetworkCounters::netStatistics()
{
    const auto readAt = RateTiming::now(m_clock);
    // Returning before any state changes keeps the baseline, so the next full reading still
    // measures from m_readAt.
    if (m_readAt && readAt - *m_readAt < RateTiming::MinInterval)
        return m_lastResult;

    QVariantMap result;

    i_net.io_prev = i_net.io;
    i_net.bytes_prev = i_net.bytes;
    i_net.errors_prev = i_net.errors;
    o_net.io_prev = o_net.io;
    o_net.bytes_prev = o_net.bytes;
    o_net.errors_prev = o_net.errors;
    o_net.collisions_prev = o_net.collisions;
    const std::uint64_t firstCallMarker = i_net.io_prev;

    auto interfaces = m_reader->read();
    if (!interfaces)
        return result;

    // Cleared only after a successful read: a failed one leaves the totals, m_previous and
    // m_readAt as the baseline for the next call.
    i_net.io = i_net.bytes = i_net.errors = 0;
    o_net.io = o_net.bytes = o_net.errors = o_net.collisions = 0;
    i_net.io_delta = i_net.bytes_delta = i_net.errors_delta = 0;
    o_net.io_delta = o_net.bytes_delta = o_net.errors_delta = o_net.collisions_delta = 0;
    size_t count = 0;
    for (const auto &interface : *interfaces) {
        if (!corvane::linux_sources::isCountedInterface(interface))
            continue;
        // Records left from an older reading are overwritten in place, so each field must be
        // assigned below or it would keep another interface's value.
        if (count == m_current.size())
            m_current.emplace_back();
        InterfaceCounters &now = m_current[count++];
        now.name.assign(interface.name);
        // A counter file the driver lacks adds nothing, here and to the growth.
        now.rxPackets = interface.rxPackets.value_or(0);
        now.rxErrors = interface.rxErrors.value_or(0);
        now.rxBytes = interface.rxBytes.value_or(0);
        now.txPackets = interface.txPackets.value_or(0);
        now.txErrors = interface.txErrors.value_or(0);
        now.txBytes = interface.txBytes.value_or(0);
        now.collisions = interface.collisions.value_or(0);

        i_net.io = addSaturating(i_net.io, now.rxPackets);
        o_net.io = addSaturating(o_net.io, now.txPackets);
        i_net.bytes = addSaturating(i_net.bytes, now.rxBytes);
        o_net.bytes = addSaturating(o_net.bytes, now.txBytes);
        i_net.errors = addSaturating(i_net.errors, now.rxErrors);
        o_net.errors = addSaturating(o_net.errors, now.txErrors);
        o_net.collisions = addSaturating(o_net.collisions, now.collisions);

        // Growth only against the same interface's own previous counters: one that just
        // came up would otherwise add its whole lifetime traffic to this interval.
        auto before = std::find_if(m_previous.begin(), m_previous.end(),
                                   [&](const InterfaceCounters &p) { return p.name == now.name; });
        // Its counts stay in the totals but not in the growth: if one interface goes from 1000 to
        // 1500 bytes while another appears with 9000, the total is 10500 and the growth 500.
        if (before == m_previous.end())
            continue;
        i_net.io_delta = addSaturating(i_net.io_delta, growth(now.rxPackets, before->rxPackets));
        o_net.io_delta = addSaturating(o_net.io_delta, growth(now.txPackets, before->txPackets));
        i_net.bytes_delta = addSaturating(i_net.bytes_delta, growth(now.rxBytes, before->rxBytes));
        o_net.bytes_delta = addSaturating(o_net.bytes_delta, growth(now.txBytes, before->txBytes));
        i_net.errors_delta = addSaturating(i_net.errors_delta, growth(now.rxErrors, before->rxErrors));
        o_net.errors_delta = addSaturating(o_net.errors_delta, growth(now.txErrors, before->txErrors));
        o_net.collisions_delta = addSaturating(o_net.collisions_delta, growth(now.collisions, before->collisions));
    }
    // This call's records become the previous ones; the two lists trade their storage.
    m_current.resize(count);
    std::swap(m_current, m_previous);

    const auto elapsed = m_readAt ? readAt - *m_readAt : std::chrono::steady_clock::duration::zero();
    m_readAt = readAt;
    // A zero marker skips the division, which covers the first reading, where elapsed is zero.
    // Otherwise elapsed is at least MinInterval: 3000 bytes over 2 s give 1500.
    auto rate = [&](std::uint64_t delta) {
        return QVariant::fromValue<quint64>(firstCallMarker == 0 ? 0 : RateTiming::perSecond(delta, elapsed));
    };
    result.insert(SnapshotKeys::InPackets, rate(i_net.io_delta));
    result.insert(SnapshotKeys::InErrors, rate(i_net.errors_delta));
    result.insert(SnapshotKeys::InBytes, rate(i_net.bytes_delta));
    result.insert(SnapshotKeys::OutPackets, rate(o_net.io_delta));
    result.insert(SnapshotKeys::OutErrors, rate(o_net.errors_delta));
    result.insert(SnapshotKeys::OutBytes, rate(o_net.bytes_delta));
    result.insert(SnapshotKeys::OutCollisions, rate(o_net.collisions_delta));
    m_lastResult = result;
    return result;
}
