// Cost of building the status menu, as every opening does: a snapshot of 20 processes with
// the hardware sections of the fixture trees, paths known for every process, and with and
// without the network section (8 traffic rows, 5 listed directly).
#include "MenuSetup.h"
#include "LocalizedString.h"
#include "MenuJson.h"
#include "smc.h"

#include <QApplication>
#include <QMenu>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

namespace {

using benchmenu::MenuSetup;

int countEntries(const QVariantMap &menu)
{
    int n = 0;
    for (const QVariant &item : menu.value(QStringLiteral("items")).toList()) {
        ++n;
        n += countEntries(item.toMap().value(QStringLiteral("submenu")).toMap());
    }
    return n;
}

void buildMenu(benchmark::State &state, bool network)
{
    MenuSetup setup(network);
    QMenu menu;
    setup.controller().menuNeedsUpdate(&menu);
    const QVariantMap tree = MenuJson::menuToVariant(&menu);
    state.counters["entries"] = countEntries(tree);
    state.counters["top_level"] = static_cast<double>(tree.value(QStringLiteral("items")).toList().size());
    for (auto _ : state) {
        setup.controller().menuNeedsUpdate(&menu);
        benchmark::ClobberMemory();
    }
}

void menuWith20Processes(benchmark::State &state) { buildMenu(state, false); }
void menuWith20ProcessesAndNetwork(benchmark::State &state) { buildMenu(state, true); }

} // namespace

BENCHMARK(menuWith20Processes)->Unit(benchmark::kMillisecond);
BENCHMARK(menuWith20ProcessesAndNetwork)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return benchmenu::runBenchmarks(argc, argv);
}
