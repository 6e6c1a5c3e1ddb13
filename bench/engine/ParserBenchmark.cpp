// Cost of turning one sample into its snapshot keys, for a 10- and a 20-row table.
#include "TopOutputParser.h"

#include <QString>
#include <benchmark/benchmark.h>

namespace {

QString sample(int rows)
{
    QString text = QStringLiteral(
        "Processes: 412 total, 3 running, 409 sleeping, 1650 threads\n"
        "2026/12/18 10:00:00\n"
        "Load Avg: 1.12, 0.98, 0.91\n"
        "CPU usage: 5.26% user, 10.52% sys, 84.21% idle\n"
        "PhysMem: 1080M wired, 2000M active, 500M inactive, 3580M used, 4000M free.\n"
        "\n"
        "PID    COMMAND          %CPU TIME     #TH  USER     #MSGSENT #MSGRECV #SYSBSD  #SYSMACH POWER\n");
    // Row 0 and every third after it is plasmashell; the others carry a name with a space in it.
    // Row 19, the last of 20, still has 11.0 %CPU and 3.0 POWER, so neither column goes negative.
    for (int i = 0; i < rows; ++i)
        text += QString::asprintf("%-6d %-16s %4.1f 01:%02d.45 %-4d %-8s N/A      N/A      N/A      N/A      %.1f\n",
                                  1000 + i, i % 3 ? "Web Content" : "plasmashell", 30.0 - i, i, 1 + i % 40,
                                  i % 2 ? "alice" : "root", 12.5 - i * 0.5);
    return text;
}

void parseSample(benchmark::State &state)
{
    const int rows = static_cast<int>(state.range(0));
    // Built once outside the loop, so only the parsing is timed.
    const QString text = sample(rows);
    for (auto _ : state) {
        // A new map for each pass, so no pass finds the keys of the one before.
        QVariantMap snapshot;
        TopOutputParser::parseInto(snapshot, text, rows);
        benchmark::DoNotOptimize(snapshot);
    }
}

} // namespace

BENCHMARK(parseSample)->Arg(10)->Arg(20);
BENCHMARK_MAIN();
