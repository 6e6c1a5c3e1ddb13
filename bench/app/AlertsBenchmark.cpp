// What alerts and the Prometheus textfile cost per snapshot: 20 rules checked against the
// readings (none of them firing, the usual case), the textfile rendered and written, and one
// whole published snapshot with both attached against one with neither.

#include "AlertMonitor.h"
#include "AlertNotifier.h"
#include "MenuSetup.h"
#include "PrometheusTextfile.h"
#include "TextfileExport.h"

#include <QDBusConnection>
#include <QDir>
#include <QTemporaryDir>

namespace {

using benchmenu::MenuSetup;

// Twenty rules over every kind of reading, with thresholds nothing reaches.
QList<AlertRule> twentyRules()
{
    // The two process rules carry a pid and a name that benchmenu::sample() writes: its row 0 is
    // pid 1000, "Web Content 0", and its row 1 is pid 1001, "worker1". A change to the sample's
    // pids or names has to be made here too.
    const char *lines[] = {
        "CPUTotalUsage > 99.9 for 60s",
        "CPUUsage__CPU1 > 99.9 for 60s",
        "CPUUsage__CPU2 > 99.9 for 60s",
        "CPUUsage__CPU3 > 99.9 for 60s",
        "CPUUsage__CPU4 > 99.9 for 60s",
        "Temperature__CPU Die > 150 for 10s",
        "Temperature__GPU Die > 150 for 10s",
        "Temperature__NVMe > 150 for 10s",
        "Temperature__Mainboard > 150 for 10s",
        "Temperature__Wi-Fi > 150 for 10s",
        "FanMove__Fan0 > 99999 for 30s",
        "FanMove__Fan1 > 99999 for 30s",
        "FanMove__FanAverage > 99999 for 30s",
        "Network__NetworkInMinuteStats > 9999999 for 30s",
        "Network__NetworkOutMinuteStats > 9999999 for 30s",
        "MemoryUsed > 99.9 for 60s",
        "BatteryRemain < 0 for 0s",
        "CPUUsage__1000//Web Content 0 > 99999 for 60s",
        "CPUUsage__1001//worker1 > 99999 for 60s",
        "CPUTotalUsage > 99.9 for 5min, back to normal",
    };
    QList<AlertRule> rules;
    int n = 0;
    // The counter goes up before it is used, so the rules get the ids rule1 to rule20 in the order
    // of the table.
    for (const char *line : lines)
        rules.append(AlertRule::parse(QStringLiteral("rule%1").arg(++n), QString::fromUtf8(line)));
    return rules;
}

// Member order matters: alerts and textfile are built from the setup's monitors, the notifier and
// the directory, and being declared last they are destroyed first, while all of those still exist.
struct Attached {
    MenuSetup setup{true};
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/corvane-bench-alerts-XXXXXX")};
    AlertNotifier notifier{QDBusConnection(QString())};
    std::unique_ptr<AlertMonitor> alerts;
    std::unique_ptr<TextfileExport> textfile;

    Attached()
    {
        alerts = std::make_unique<AlertMonitor>(setup.controller().userDefaults(), *setup.controller().monitor(),
                                                notifier);
        alerts->setRules(twentyRules());
        textfile = std::make_unique<TextfileExport>(dir.path(), *setup.controller().monitor(),
                                                    setup.controller().netMonitor());
    }
};

// Built at the first call, from inside a benchmark, so after runBenchmarks has made the
// QApplication; a global would be built before main. Every later call gets the same object.
Attached &attached()
{
    static Attached a;
    return a;
}

void BM_CheckTwentyRules(benchmark::State &state)
{
    // Fetched before the loop, so that building the setup at first use is not timed.
    AlertMonitor &alerts = *attached().alerts;
    for (auto _ : state)
        alerts.check();
}
BENCHMARK(BM_CheckTwentyRules)->Unit(benchmark::kMicrosecond);

void BM_RenderTextfile(benchmark::State &state)
{
    Controller &controller = attached().setup.controller();
    // Both maps are taken once, outside the loop, so each pass renders the same readings and only
    // render() is timed.
    const QVariantMap snapshot = controller.monitor()->topDict();
    const QVariantMap nettop = controller.netMonitor()->topDict();
    for (auto _ : state)
        benchmark::DoNotOptimize(PrometheusTextfile::render(snapshot, nettop));
}
BENCHMARK(BM_RenderTextfile)->Unit(benchmark::kMicrosecond);

void BM_WriteTextfile(benchmark::State &state)
{
    Controller &controller = attached().setup.controller();
    // A writer of the benchmark's own, called directly, so no snapshot has to be published to make
    // it write.
    PrometheusTextfile file(attached().dir.path());
    const QVariantMap snapshot = controller.monitor()->topDict();
    const QVariantMap nettop = controller.netMonitor()->topDict();
    for (auto _ : state)
        file.write(snapshot, nettop);
}
BENCHMARK(BM_WriteTextfile)->Unit(benchmark::kMicrosecond);

// One published snapshot; the argument says whether 20 rules and the textfile are attached.
void BM_PublishSnapshot(benchmark::State &state)
{
    // Static because the library may call this function several times while it settles the
    // iteration count. It has its own controller, so what attached() adds to the other one never
    // reaches it.
    static MenuSetup bare{true};
    TopMonitor *monitor = state.range(0) ? attached().setup.controller().monitor() : bare.controller().monitor();
    const QVariantMap snapshot = monitor->topDict();
    for (auto _ : state)
        monitor->setTopDict(snapshot);
}
// Run 0 publishes on the bare setup and run 1 on the attached one; the difference between them is
// what the rules and the textfile add.
BENCHMARK(BM_PublishSnapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return benchmenu::runBenchmarks(argc, argv);
}
