// Cost of one refresh's hardware readings: per-core load, network counters, disk
// statistics and battery, on the checked-in fixture trees and on this machine's /proc and
// /sys. Each reader object lives across iterations, as the engine keeps it.
#include "BatteryStatus.h"
#include "CoreUsageSampler.h"
#include "DiskCounters.h"
#include "NetworkCounters.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#ifndef CORVANE_FIXTURES
#define CORVANE_FIXTURES "tests/fixtures"
#endif

namespace {

struct Roots {
    corvane::RootedFs procfs;
    corvane::RootedFs sysfs;
};

Roots roots(bool fixture)
{
    if (fixture)
        return {corvane::RootedFs(CORVANE_FIXTURES "/proc-hw"), corvane::RootedFs(CORVANE_FIXTURES "/sys-hw")};
    return {corvane::procFs(), corvane::sysFs()};
}

// Each reading a refresh later than the one before, as the engine makes them: readings
// closer together than that answer from the last one without reading.
RateClock refreshClock()
{
    auto at = std::make_shared<std::chrono::steady_clock::time_point>();
    return [at] { return *at += std::chrono::seconds(3); };
}

void label(benchmark::State &state, bool fixture)
{
    state.SetLabel(fixture ? "fixture" : "this machine");
}

void hardwareRound(benchmark::State &state)
{
    const bool fixture = state.range(0) != 0;
    const Roots r = roots(fixture);
    CoreUsageSampler cores(r.procfs);
    NetworkCounters network(r.sysfs, refreshClock());
    DiskCounters disks(r.procfs, r.sysfs, refreshClock());
    for (auto _ : state) {
        QVariantMap snapshot;
        benchmark::DoNotOptimize(cores.CPUUsageInfo());
        benchmark::DoNotOptimize(network.netStatistics());
        benchmark::DoNotOptimize(disks.diskStatistics(snapshot));
        benchmark::DoNotOptimize(batteryStatus(r.sysfs));
        benchmark::DoNotOptimize(snapshot);
    }
    label(state, fixture);
}

void coreUsage(benchmark::State &state)
{
    const bool fixture = state.range(0) != 0;
    CoreUsageSampler cores(roots(fixture).procfs);
    for (auto _ : state)
        benchmark::DoNotOptimize(cores.CPUUsageInfo());
    label(state, fixture);
}

void networkCounters(benchmark::State &state)
{
    const bool fixture = state.range(0) != 0;
    NetworkCounters network(roots(fixture).sysfs, refreshClock());
    for (auto _ : state)
        benchmark::DoNotOptimize(network.netStatistics());
    label(state, fixture);
}

void diskCounters(benchmark::State &state)
{
    const bool fixture = state.range(0) != 0;
    const Roots r = roots(fixture);
    DiskCounters disks(r.procfs, r.sysfs, refreshClock());
    for (auto _ : state) {
        QVariantMap snapshot;
        benchmark::DoNotOptimize(disks.diskStatistics(snapshot));
    }
    label(state, fixture);
}

void battery(benchmark::State &state)
{
    const bool fixture = state.range(0) != 0;
    const corvane::RootedFs sysfs = roots(fixture).sysfs;
    for (auto _ : state)
        benchmark::DoNotOptimize(batteryStatus(sysfs));
    label(state, fixture);
}

} // namespace

// Argument 1: the fixture trees; 0: the real /proc and /sys.
BENCHMARK(hardwareRound)->Arg(1)->Arg(0);
BENCHMARK(coreUsage)->Arg(1)->Arg(0);
BENCHMARK(networkCounters)->Arg(1)->Arg(0);
BENCHMARK(diskCounters)->Arg(1)->Arg(0);
BENCHMARK(battery)->Arg(1)->Arg(0);
BENCHMARK_MAIN();
