#pragma once

#include "RateClock.h"
#include "RootedFs.h"

#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::linux_sources {
class SysClassNet;
}

// Machine-wide network throughput from the interface counters of every interface that is
// up, not loopback and has a link-level address.
class NetworkCounters final {
public:
    // Counter record of one direction: this call's total, the previous call's and the
    // difference, for packets, bytes, errors and collisions.
    struct io_stats {
        std::uint64_t io_delta = 0;
        std::uint64_t io_prev = 0;
        std::uint64_t io = 0;
        std::uint64_t bytes_delta = 0;
        std::uint64_t bytes_prev = 0;
        std::uint64_t bytes = 0;
        std::uint64_t errors_delta = 0;
        std::uint64_t errors_prev = 0;
        std::uint64_t errors = 0;
        std::uint64_t collisions_delta = 0;
        std::uint64_t collisions_prev = 0;
        std::uint64_t collisions = 0;
    };

    // The clock gives the time of each reading; none: the monotonic clock.
    explicit NetworkCounters(const corvane::RootedFs &sysfs, RateClock clock = {});
    ~NetworkCounters();
    NetworkCounters(const NetworkCounters &) = delete;
    NetworkCounters &operator=(const NetworkCounters &) = delete;

    // "InPackets", "InErrors", "InBytes", "OutPackets", "OutErrors", "OutBytes" and
    // "OutCollisions" as quint64: the growth since the previous reading divided by the
    // time that passed between the two (truncating), so a late refresh or a restart of the
    // sampler does not inflate them; all 0 on the first call and while the previous call
    // saw no received packet. The growth is summed over the interfaces counted in both
    // readings, so an interface that comes up, goes down or is removed adds nothing for
    // that call, and a counter that went backwards (a driver reset) adds 0. A call less
    // than RateTiming::MinInterval after the last reading reads nothing and answers as
    // that one did. Empty when the interface list cannot be read; the next reading then
    // measures from the last one that could.
    QVariantMap netStatistics();

    const io_stats &inStats() const { return i_net; }
    const io_stats &outStats() const { return o_net; }

private:
    // The counters of one counted interface at one call.
    struct InterfaceCounters {
        std::string name;
        std::uint64_t rxPackets = 0;
        std::uint64_t rxErrors = 0;
        std::uint64_t rxBytes = 0;
        std::uint64_t txPackets = 0;
        std::uint64_t txErrors = 0;
        std::uint64_t txBytes = 0;
        std::uint64_t collisions = 0;
    };

    std::unique_ptr<corvane::linux_sources::SysClassNet> m_reader;
    // Swapped at every successful call; both keep their storage.
    std::vector<InterfaceCounters> m_current;
    std::vector<InterfaceCounters> m_previous;
    io_stats i_net; // collisions stay 0: they are counted on the sending side
    io_stats o_net;
    RateClock m_clock;
    // Time and answer of the last reading that could be made.
    std::optional<std::chrono::steady_clock::time_point> m_readAt;
    QVariantMap m_lastResult;
};
