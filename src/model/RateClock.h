#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>

// The time of a counter reading, for the readers that turn counter growth into rates: the
// monotonic clock, or one that a test moves by hand.
using RateClock = std::function<std::chrono::steady_clock::time_point()>;

namespace RateTiming {

// A reading this soon after the previous one gives no new rate (the last rates stand and
// the next reading measures from the earlier one). Refreshes are a second or more apart;
// readings closer than half of that are a burst of samples (a sampler catching up), over
// which the growth is mostly noise, and over no time at all it cannot be divided.
inline constexpr std::chrono::milliseconds MinInterval{500};

inline std::chrono::steady_clock::time_point now(const RateClock &clock)
{
    return clock ? clock() : std::chrono::steady_clock::now();
}

// growth per second over elapsed (at least MinInterval), truncating, saturated.
inline std::uint64_t perSecond(std::uint64_t growth, std::chrono::steady_clock::duration elapsed)
{
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    if (nanoseconds <= 0)
        return 0;
    __extension__ typedef unsigned __int128 Wide; // growth × 10⁹ needs more than 64 bits
    const Wide rate = static_cast<Wide>(growth) * 1'000'000'000u / static_cast<Wide>(nanoseconds);
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    return rate > max ? max : static_cast<std::uint64_t>(rate);
}

} // namespace RateTiming
