// Cost of one whole hardware assembly (battery, temperatures, fans, cores, network, disks),
// on the fixture trees and on the running machine.
#include "TopMonitor.h"
#include "smc.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The fixtures keep network, block and battery apart from hwmon; the engine reads one /sys.
std::string mergedFixtureSys()
{
    static const std::string root = [] {
        const fs::path dir = fs::temp_directory_path() / "corvane-bench-sys";
        fs::remove_all(dir);
        const auto options = fs::copy_options::recursive | fs::copy_options::copy_symlinks
                             | fs::copy_options::overwrite_existing;
        fs::copy(fs::path(CORVANE_FIXTURES) / "sys-hw", dir, options);
        fs::copy(fs::path(CORVANE_FIXTURES) / "sys-hwmon", dir, options);
        return dir.string();
    }();
    return root;
}

void assemble(benchmark::State &state, const QString &procfs, const QString &sysfs)
{
    SMCSetMessageStream(stderr);
    TopMonitor monitor(10, 3);
    monitor.setProcfsRoot(procfs);
    monitor.setSysfsRoot(sysfs);
    monitor.staticsDataDict(); // the first reading lays out the histories
    for (auto _ : state)
        benchmark::DoNotOptimize(monitor.staticsDataDict());
}

void assemblyOnFixtures(benchmark::State &state)
{
    assemble(state, QStringLiteral(CORVANE_FIXTURES "/proc-hw"), QString::fromStdString(mergedFixtureSys()));
}

void assemblyOnThisMachine(benchmark::State &state)
{
    assemble(state, QString(), QString());
}

} // namespace

BENCHMARK(assemblyOnFixtures)->Unit(benchmark::kMicrosecond);
BENCHMARK(assemblyOnThisMachine)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
