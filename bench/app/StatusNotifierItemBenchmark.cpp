// CPU cost of one title update of the StatusNotifierItem, as every snapshot makes one: with a
// label that changed (the signals go out on the bus), with the same label (nothing is sent),
// and with a new icon object that draws the same picture (the busiest process's icon,
// handed over afresh each snapshot), and with the reading drawn into the icon. The bus is a dbus-daemon of the benchmark's own; a
// second connection listens like a panel and counts the signals per update. CPU time is the
// whole process's, so the D-Bus connection thread that sends is counted too.
#include "PrivateBus.h"
#include "StatusNotifierItem.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QIcon>
#include <QPixmap>
#include <QProcess>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

class Listener : public QObject {
    Q_OBJECT

public:
    long long received = 0;

public Q_SLOTS:
    void record(const QDBusMessage &) { ++received; }
};

struct Bus : benchbus::PrivateBus {
    Listener listener;

    bool start()
    {
        if (!PrivateBus::start())
            return false;
        for (const char *name : {"NewIcon", "NewToolTip", "XAyatanaNewLabel", "NewTitle", "NewStatus"}) {
            host->connect(item->baseService(), QString::fromLatin1(StatusNotifierItem::ItemPath),
                          QStringLiteral("org.kde.StatusNotifierItem"), QString::fromLatin1(name), &listener,
                          SLOT(record(QDBusMessage)));
        }
        return true;
    }

    // Waits until every signal sent so far has reached the listener: a call's answer comes
    // after the signals the item sent before it.
    void drain()
    {
        call(QString::fromLatin1(StatusNotifierItem::ItemPath), QStringLiteral("org.freedesktop.DBus.Properties"),
             QStringLiteral("Get"), {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Id")}, 10);
        QCoreApplication::processEvents();
    }
};

Bus *bus()
{
    static Bus *shared = [] {
        auto *made = new Bus;
        if (!made->start()) {
            std::fprintf(stderr, "bench: dbus-daemon could not be started\n");
            std::exit(1);
        }
        return made;
    }();
    return shared;
}

// One item per run, shown at 80 points with a reading, as after the first snapshot.
std::unique_ptr<StatusNotifierItem> shownItem()
{
    auto item = std::make_unique<StatusNotifierItem>(*bus()->item);
    item->setLength(80.0f);
    item->setTitle(QStringLiteral("12.5%"));
    item->show();
    bus()->drain();
    return item;
}

void reportSignals(benchmark::State &state, long long before)
{
    bus()->drain();
    const long long sent = bus()->listener.received - before;
    state.counters["signals_per_update"] =
        benchmark::Counter(static_cast<double>(sent) / static_cast<double>(state.iterations()));
}

void BM_SetTitleChangedLabel(benchmark::State &state)
{
    auto item = shownItem();
    const QString titles[] = {QStringLiteral("12.5%"), QStringLiteral("13.5%")};
    const long long before = bus()->listener.received;
    int i = 0;
    for (auto _ : state) {
        item->setTitle(titles[++i & 1]);
        // The connection sends from the event loop's side too; keep its queue short.
        if ((i & 63) == 0)
            QCoreApplication::processEvents();
    }
    reportSignals(state, before);
}
BENCHMARK(BM_SetTitleChangedLabel)->MeasureProcessCPUTime();

void BM_SetTitleSameLabel(benchmark::State &state)
{
    auto item = shownItem();
    const QString title = QStringLiteral("12.5%");
    const long long before = bus()->listener.received;
    for (auto _ : state) {
        // A fresh string each time, as the controller formats one per snapshot.
        item->setTitle(QString(title.constData(), title.size()));
    }
    reportSignals(state, before);
}
BENCHMARK(BM_SetTitleSameLabel)->MeasureProcessCPUTime();

// Where the panel draws no label the reading is drawn into the icon: a new reading draws it
// again at every size, the same reading draws nothing.
void BM_SetTitleInIcon(benchmark::State &state)
{
    auto item = shownItem();
    item->setTitleInIcon(true);
    bus()->drain();
    const bool changing = state.range(0) != 0;
    const QString titles[] = {QStringLiteral("12.5%"), QStringLiteral("13.5%")};
    const long long before = bus()->listener.received;
    int i = 0;
    for (auto _ : state) {
        item->setTitle(changing ? titles[++i & 1] : QString(titles[0].constData(), titles[0].size()));
        if ((i & 63) == 0)
            QCoreApplication::processEvents();
    }
    reportSignals(state, before);
}
BENCHMARK(BM_SetTitleInIcon)->ArgName("changed")->Arg(1)->Arg(0)->MeasureProcessCPUTime();

void BM_SetImageSamePicture(benchmark::State &state)
{
    auto item = shownItem();
    QPixmap picture(22, 22);
    picture.fill(Qt::darkCyan);
    item->setImage(QIcon(picture));
    bus()->drain();
    const long long before = bus()->listener.received;
    for (auto _ : state)
        item->setImage(QIcon(picture));
    reportSignals(state, before);
}
BENCHMARK(BM_SetImageSamePicture)->MeasureProcessCPUTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete bus();
    return 0;
}

#include "StatusNotifierItemBenchmark.moc"
