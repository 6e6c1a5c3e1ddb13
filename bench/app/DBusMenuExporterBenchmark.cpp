// Cost of keeping the exported status menu current, with 20 processes (and the network
// section), on a dbus-daemon of the benchmark's own with a second connection as the panel:
//   - follow: what one snapshot costs while a panel is connected that does not say when it
//     opens the menu: the Qt menu rebuilt, walked, compared with the last export, and the
//     changes sent (the whole process's CPU time, so the connection's thread counts too), on
//     samples whose rows move as they do live (most rows change rank, two processes come in);
//     and the same when the two busiest processes change places at each snapshot, with the
//     refetch libdbusmenu's client makes after the LayoutUpdated that follows: the whole
//     tree with six properties, then every entry's properties in groups (the panel's side
//     of those calls counts too, as it runs in this process);
//   - export: the walk, comparison and signals alone, on a menu rebuilt outside the timing,
//     and for comparison the Qt menu's rebuild alone;
//   - open: from the panel's side, an opening after a snapshot as panels that say when they
//     open make it (GNOME's extension, libdbusmenu's client): AboutToShow(0), the changes it
//     sends before its answer read, and GetLayout(0, -1) only when the answer says the layout
//     changed; with its mean, 99th percentile and worst. Beside it the opening of a panel that
//     fetches the whole tree whatever the answer ("refetch"), GetLayout alone on a current
//     export, and, the bus left out, what the item spends on one opening (AboutToShow(0) and
//     GetLayout's answer written) and on the answer alone.
// Each snapshot is a new sample, so the figures of the process rows move as they do live.
#include "DBusMenuExporter.h"
#include "LocalizedString.h"
#include "MenuSetup.h"
#include "PrivateBus.h"
#include "smc.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using benchmenu::MenuSetup;
using benchmenu::ProcessRows;

constexpr char MenuPath[] = "/MenuBar";

class Listener : public QObject {
    Q_OBJECT

public:
    long long received = 0;
    long long changedEntries = 0;
    // The opening benchmark's panel reads the changes it is told of, as a panel keeping its copy
    // of the menu does; elsewhere they are only counted, so that the follow benchmarks time the
    // item alone.
    bool readsChanges = false;

public Q_SLOTS:
    void record(const QDBusMessage &message)
    {
        ++received;
        if (!readsChanges || message.member() != QLatin1String("ItemsPropertiesUpdated")
            || message.arguments().size() < 2)
            return;
        const auto updated = qdbus_cast<QList<DBusMenuItem>>(message.arguments().at(0));
        const auto removed = qdbus_cast<QList<DBusMenuItemKeys>>(message.arguments().at(1));
        changedEntries += updated.size() + removed.size();
    }
};

struct Bus : benchbus::PrivateBus {
    Listener listener;

    bool start()
    {
        if (!PrivateBus::start())
            return false;
        for (const char *name : {"ItemsPropertiesUpdated", "LayoutUpdated"}) {
            host->connect(item->baseService(), QString::fromLatin1(MenuPath), QStringLiteral("com.canonical.dbusmenu"),
                          QString::fromLatin1(name), &listener, SLOT(record(QDBusMessage)));
        }
        return true;
    }

    QDBusMessage call(const QString &method, const QVariantList &arguments)
    {
        return PrivateBus::call(QString::fromLatin1(MenuPath), QStringLiteral("com.canonical.dbusmenu"), method,
                                arguments);
    }

    QDBusMessage getLayout() { return call(QStringLiteral("GetLayout"), {0, -1, QStringList()}); }

    // Waits until every signal sent so far has reached the panel: an answer comes after the
    // signals sent before it.
    void drain()
    {
        call(QStringLiteral("GetProperty"), {0, QStringLiteral("children-display")});
        QCoreApplication::processEvents();
    }
};

// Made at first use; ended by main, so that its dbus-daemon does not outlive the run.
std::unique_ptr<Bus> sharedBus;

Bus *bus()
{
    if (!sharedBus) {
        sharedBus = std::make_unique<Bus>();
        if (!sharedBus->start()) {
            std::fprintf(stderr, "bench: dbus-daemon could not be started\n");
            std::exit(1);
        }
    }
    return sharedBus.get();
}

// The running application's status menu, exported on the item's connection.
struct Exported {
    MenuSetup setup{true};
    std::unique_ptr<DBusMenuExporter> exporter;
    int second = 3;

    Exported()
    {
        // Snapshots reach the controller as in the application, which makes the status menu.
        setup.controller().registerMyNotifications();
        setup.controller().update();
        if (!setup.controller().statusMenu()) {
            std::fprintf(stderr, "bench: the controller made no status menu\n");
            std::exit(1);
        }
        exporter = std::make_unique<DBusMenuExporter>(*bus()->item);
        if (!exporter->registerObject(QString::fromLatin1(MenuPath))) {
            std::fprintf(stderr, "bench: the menu could not be registered\n");
            std::exit(1);
        }
        exporter->setMenu(setup.controller().statusMenu());
    }

    ~Exported()
    {
        exporter.reset();
        QCoreApplication::processEvents();
    }

    int samples = 0;

    // A new sample reaches the controller: its figures differ from the one before.
    void snapshot(bool swapped = false)
    {
        second = second == 9 ? 3 : second + 1;
        setup.controller().monitor()->loadTopInfo(benchmenu::sample(ProcessRows, second, swapped));
    }

    // A new sample whose rows move as they do live (benchmenu::liveSample).
    void liveSnapshot() { setup.controller().monitor()->loadTopInfo(benchmenu::liveSample(ProcessRows, ++samples)); }
};

void reportSignals(benchmark::State &state, long long before)
{
    bus()->drain();
    state.counters["signals_per_snapshot"] = benchmark::Counter(
        static_cast<double>(bus()->listener.received - before) / static_cast<double>(state.iterations()));
}

void BM_FollowSnapshot(benchmark::State &state)
{
    Exported exported;
    // The panel fetches the menu once and never says it opens it.
    bus()->getLayout();
    if (!exported.exporter->followsEveryChange()) {
        state.SkipWithError("the panel is not followed");
        return;
    }
    // A minute of samples first: the rows' one-minute figures are there, as they are live.
    for (int i = 0; i < 20; ++i) {
        exported.liveSnapshot();
        QCoreApplication::processEvents();
    }
    bus()->drain();
    const long long before = bus()->listener.received;
    for (auto _ : state) {
        state.PauseTiming();
        exported.liveSnapshot();
        state.ResumeTiming();
        // What the snapshot set off: the export catches up and the changes go out.
        QCoreApplication::processEvents();
    }
    reportSignals(state, before);
}
BENCHMARK(BM_FollowSnapshot)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void collectIds(const DBusMenuLayoutItem &item, QList<int> &ids)
{
    for (const DBusMenuLayoutItem &child : item.children) {
        ids.append(child.id);
        collectIds(child, ids);
    }
}

void BM_FollowReorderedSnapshot(benchmark::State &state)
{
    Exported exported;
    bus()->getLayout();
    if (!exported.exporter->followsEveryChange()) {
        state.SkipWithError("the panel is not followed");
        return;
    }
    const QStringList layoutNames{QStringLiteral("type"),     QStringLiteral("label"),
                                  QStringLiteral("visible"),  QStringLiteral("enabled"),
                                  QStringLiteral("children-display"), QStringLiteral("accessible-desc")};
    constexpr int Group = 16;
    bool swapped = false;
    long long layouts = 0;
    const long long before = bus()->listener.received;
    for (auto _ : state) {
        state.PauseTiming();
        swapped = !swapped;
        exported.snapshot(swapped);
        state.ResumeTiming();
        const uint revision = exported.exporter->revision();
        QCoreApplication::processEvents();
        if (exported.exporter->revision() == revision)
            continue;
        ++layouts;
        const QDBusMessage reply = bus()->call(QStringLiteral("GetLayout"), {0, -1, layoutNames});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
            state.SkipWithError("the menu did not answer");
            break;
        }
        QList<int> ids;
        collectIds(qdbus_cast<DBusMenuLayoutItem>(reply.arguments().at(1)), ids);
        for (qsizetype i = 0; i < ids.size(); i += Group)
            bus()->call(QStringLiteral("GetGroupProperties"), {QVariant::fromValue(ids.mid(i, Group)), QStringList()});
    }
    reportSignals(state, before);
    state.counters["layouts_per_snapshot"] =
        benchmark::Counter(static_cast<double>(layouts) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FollowReorderedSnapshot)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// For comparison: the Qt menu rebuilt after each snapshot, nothing exported.
void BM_QtMenuOnly(benchmark::State &state)
{
    MenuSetup setup(true);
    QMenu menu;
    int second = 3;
    for (auto _ : state) {
        state.PauseTiming();
        second = second == 9 ? 3 : second + 1;
        setup.controller().monitor()->loadTopInfo(benchmenu::sample(ProcessRows, second));
        state.ResumeTiming();
        setup.controller().menuNeedsUpdate(&menu);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_QtMenuOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_ExportOnly(benchmark::State &state)
{
    // A copy of the status menu that only this loop rebuilds, outside the timing.
    MenuSetup setup(true);
    QMenu menu;
    setup.controller().menuNeedsUpdate(&menu);
    DBusMenuExporter exporter(*bus()->item);
    exporter.setMenu(&menu);
    exporter.refresh();
    int second = 3;
    for (auto _ : state) {
        state.PauseTiming();
        second = second == 9 ? 3 : second + 1;
        setup.controller().monitor()->loadTopInfo(benchmenu::sample(ProcessRows, second));
        setup.controller().menuNeedsUpdate(&menu);
        state.ResumeTiming();
        exporter.refresh();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ExportOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Mean, 99th percentile and worst of a run's timings, in milliseconds, as counters.
void reportSpread(benchmark::State &state, const char *name, QList<qint64> ns)
{
    if (ns.isEmpty())
        return;
    std::sort(ns.begin(), ns.end());
    double sum = 0;
    for (qint64 one : std::as_const(ns))
        sum += static_cast<double>(one);
    const qsizetype p99 = std::min<qsizetype>(ns.size() - 1, (ns.size() * 99 + 99) / 100 - 1);
    const std::string prefix(name);
    state.counters[prefix + "_mean_ms"] = sum / static_cast<double>(ns.size()) / 1e6;
    state.counters[prefix + "_p99_ms"] = static_cast<double>(ns.at(p99)) / 1e6;
    state.counters[prefix + "_max_ms"] = static_cast<double>(ns.last()) / 1e6;
}

// A panel that says when it opens the menu (two openings more than a second apart) opens it
// after each snapshot (rows moving as they do live). An opening ends when the panel has the
// menu as it is now: the answer to AboutToShow(0), the ItemsPropertiesUpdated sent before it
// read, and, when the answer says the layout changed, GetLayout of the whole tree decoded.
// alwaysFetch: a panel that fetches the whole tree whatever the answer.
void openAfterSnapshot(benchmark::State &state, bool alwaysFetch)
{
    Exported exported;
    bus()->call(QStringLiteral("AboutToShow"), {0});
    QThread::msleep(1100);
    bus()->call(QStringLiteral("AboutToShow"), {0});
    if (exported.exporter->followsEveryChange()) {
        state.SkipWithError("the panel is still followed");
        return;
    }
    // A minute of samples first, as in the follow benchmark; then each opening comes after a
    // sample whose rows move as they do live.
    for (int i = 0; i < 20; ++i) {
        exported.liveSnapshot();
        QCoreApplication::processEvents();
    }
    bus()->call(QStringLiteral("AboutToShow"), {0});
    QList<qint64> openings, shows, layouts;
    openings.reserve(state.max_iterations);
    shows.reserve(state.max_iterations);
    const long long entriesBefore = bus()->listener.changedEntries;
    bus()->listener.readsChanges = true;
    const auto counted = qScopeGuard([] { bus()->listener.readsChanges = false; });
    for (auto _ : state) {
        exported.liveSnapshot();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        const QDBusMessage shown = bus()->call(QStringLiteral("AboutToShow"), {0});
        // The changes came before the answer: what the panel does with them is done now.
        QCoreApplication::processEvents();
        const qint64 shownNs = clock.nsecsElapsed();
        if (shown.type() != QDBusMessage::ReplyMessage || shown.arguments().size() != 1) {
            state.SkipWithError("the menu did not answer");
            break;
        }
        if (alwaysFetch || shown.arguments().at(0).toBool()) {
            const QDBusMessage layout = bus()->getLayout();
            if (layout.type() != QDBusMessage::ReplyMessage || layout.arguments().size() < 2) {
                state.SkipWithError("the menu did not answer");
                break;
            }
            const auto tree = qdbus_cast<DBusMenuLayoutItem>(layout.arguments().at(1));
            benchmark::DoNotOptimize(tree.children.size());
            layouts.append(clock.nsecsElapsed() - shownNs);
        }
        const qint64 ns = clock.nsecsElapsed();
        openings.append(ns);
        shows.append(shownNs);
        state.SetIterationTime(static_cast<double>(ns) / 1e9);
    }
    reportSpread(state, "open", openings);
    reportSpread(state, "show", shows);
    reportSpread(state, "layout", layouts);
    state.counters["layouts_per_opening"] =
        benchmark::Counter(static_cast<double>(layouts.size()) / static_cast<double>(state.iterations()));
    state.counters["changed_entries_per_opening"] = benchmark::Counter(
        static_cast<double>(bus()->listener.changedEntries - entriesBefore) / static_cast<double>(state.iterations()));
}

void BM_OpenAfterSnapshot(benchmark::State &state)
{
    openAfterSnapshot(state, false);
}
BENCHMARK(BM_OpenAfterSnapshot)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1000);

void BM_OpenAfterSnapshotRefetch(benchmark::State &state)
{
    openAfterSnapshot(state, true);
}
BENCHMARK(BM_OpenAfterSnapshotRefetch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1000);

// GetLayout of the whole tree on an export that is current, as a followed panel asks after
// LayoutUpdated.
void BM_GetLayoutCurrent(benchmark::State &state)
{
    Exported exported;
    bus()->getLayout();
    exported.snapshot();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const QDBusMessage layout = bus()->getLayout();
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        if (layout.type() != QDBusMessage::ReplyMessage) {
            state.SkipWithError("the menu did not answer");
            break;
        }
    }
}
BENCHMARK(BM_GetLayoutCurrent)->Unit(benchmark::kMillisecond)->UseManualTime();

// The whole tree written as a reply's argument, in the process alone: what GetLayout's answer
// costs the item before it goes on the bus.
void BM_MarshalLayout(benchmark::State &state)
{
    Exported exported;
    exported.snapshot();
    exported.exporter->refresh();
    DBusMenuLayoutReply layout;
    exported.exporter->getLayout(0, -1, {}, layout);
    for (auto _ : state) {
        QDBusArgument argument;
        argument << layout;
        benchmark::DoNotOptimize(argument.currentSignature());
    }
}
BENCHMARK(BM_MarshalLayout)->Unit(benchmark::kMillisecond);

// What an opening after a snapshot costs the item itself, the bus left out: AboutToShow(0)
// with its rebuild, export and signal, and the whole tree written as GetLayout's answer.
void BM_OpenInProcess(benchmark::State &state)
{
    Exported exported;
    for (auto _ : state) {
        state.PauseTiming();
        exported.snapshot();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        exported.exporter->aboutToShow(0);
        DBusMenuLayoutReply layout;
        exported.exporter->getLayout(0, -1, {}, layout);
        QDBusArgument argument;
        argument << layout;
        benchmark::DoNotOptimize(argument.currentSignature());
    }
}
BENCHMARK(BM_OpenInProcess)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace

int main(int argc, char **argv)
{
    return benchmenu::runBenchmarks(argc, argv, [] { sharedBus.reset(); });
}

#include "DBusMenuExporterBenchmark.moc"
