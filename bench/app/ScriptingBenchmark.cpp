// What the scripting interface costs, with 20 processes and the hardware sections of the
// fixture trees, on a dbus-daemon of the benchmark's own with a second connection as the
// script:
//   - get: a script's Get of InformationDictionary (and of Processes, and GetAll), from the
//     call leaving the script's connection to its answer (budget: 2 ms for the dictionary),
//     with the worst call as a counter, and of ListMax as the round trip's floor;
//   - value: the accessor alone, the snapshot copied into plain D-Bus types;
//   - snapshot: a published snapshot with the interface in place and no script listening,
//     against the same without it: the difference is the one SnapshotPublished signal
//     (the whole process's CPU time, so the connection's thread counts too).
#include "MenuSetup.h"
#include "PrivateBus.h"
#include "ScriptingHandler.h"
#include "ScriptingService.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using benchmenu::MenuSetup;
using benchmenu::ProcessRows;

benchbus::PrivateBus *bus()
{
    static benchbus::PrivateBus *shared = [] {
        auto *made = new benchbus::PrivateBus;
        if (!made->start()) {
            std::fprintf(stderr, "bench: dbus-daemon could not be started\n");
            std::exit(1);
        }
        return made;
    }();
    return shared;
}

// The running application's interface, on the item's connection.
struct Served {
    MenuSetup setup{false};
    ScriptingService service{*bus()->item};
    std::unique_ptr<ScriptingHandler> handler;

    Served()
    {
        // The bench connection owns no name of ours yet; the object is what is measured.
        if (service.claim() != ScriptingService::Claim::Owned) {
            std::fprintf(stderr, "bench: the interface could not be put on the bus\n");
            std::exit(1);
        }
        handler = std::make_unique<ScriptingHandler>(setup.controller());
        service.setHandler(handler.get());
        if (setup.controller().monitor()->topDict().value(QStringLiteral("ProcessList")).toList().size() != ProcessRows) {
            std::fprintf(stderr, "bench: the snapshot does not hold %d processes\n", ProcessRows);
            std::exit(1);
        }
    }
};

Served &served()
{
    static Served *shared = new Served;
    return *shared;
}

void getProperty(benchmark::State &state, const char *name)
{
    served();
    const QString interface = QString::fromLatin1(ScriptingProperties::InterfaceName);
    const QVariantList arguments = name ? QVariantList{interface, QString::fromLatin1(name)} : QVariantList{interface};
    const QString method = name ? QStringLiteral("Get") : QStringLiteral("GetAll");
    double worstNs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const QDBusMessage reply = bus()->call(QString::fromLatin1(ScriptingProperties::ObjectPath),
                                               QStringLiteral("org.freedesktop.DBus.Properties"), method, arguments);
        const auto ns = static_cast<double>(clock.nsecsElapsed());
        state.SetIterationTime(ns / 1e9);
        worstNs = std::max(worstNs, ns);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            state.SkipWithError("the interface did not answer");
            break;
        }
    }
    state.counters["worst_ms"] = worstNs / 1e6;
}

void BM_GetInformationDictionary(benchmark::State &state) { getProperty(state, "InformationDictionary"); }
BENCHMARK(BM_GetInformationDictionary)->Unit(benchmark::kMillisecond)->UseManualTime();

// The floor: a round trip with an integer in it.
void BM_GetListMax(benchmark::State &state) { getProperty(state, "ListMax"); }
BENCHMARK(BM_GetListMax)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_GetProcesses(benchmark::State &state) { getProperty(state, "Processes"); }
BENCHMARK(BM_GetProcesses)->Unit(benchmark::kMillisecond)->UseManualTime();

// Every property, the fresh battery, sensor and fan readings included.
void BM_GetAll(benchmark::State &state) { getProperty(state, nullptr); }
BENCHMARK(BM_GetAll)->Unit(benchmark::kMillisecond)->UseManualTime();

// The accessor alone: the snapshot copied into plain D-Bus types, before Qt marshals it.
void BM_InformationDictionaryValue(benchmark::State &state)
{
    ScriptingHandler &handler = *served().handler;
    for (auto _ : state)
        benchmark::DoNotOptimize(handler.informationDictionary());
}
BENCHMARK(BM_InformationDictionaryValue)->Unit(benchmark::kMicrosecond);

// One published snapshot; the argument says whether the interface is attached to the engine.
void BM_PublishSnapshot(benchmark::State &state)
{
    static MenuSetup bare{false};
    TopMonitor *monitor = state.range(0) ? served().setup.controller().monitor() : bare.controller().monitor();
    const QVariantMap snapshot = monitor->topDict();
    for (auto _ : state) {
        monitor->setTopDict(snapshot);
        // The signal leaves through the connection's thread.
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_PublishSnapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

} // namespace

int main(int argc, char **argv)
{
    return benchmenu::runBenchmarks(argc, argv);
}
