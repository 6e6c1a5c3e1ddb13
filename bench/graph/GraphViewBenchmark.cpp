// Cost of one graph redraw, as every snapshot makes one per open graph window: a 200 x 70 view
// (the default window) with a full minute of 60 readings, CPU and network, painted into an
// image on the offscreen platform. Also the point arithmetic alone, and the redraw through
// QWidget::render, which adds what the widget machinery costs around the paint.
//
// The window updates count the whole process's CPU time, so that on X11 (run it against an X
// server with QT_QPA_PLATFORM=xcb) what Qt's backing store sends the server is part of a
// window's cost. The application turns the shared-memory backing store off (main.cpp); set
// QT_XCB_NO_MITSHM=1 here for the same path, leave it unset for the round trip every repaint
// of a shared-memory one makes.
#include "GraphView.h"
#include "GraphViewSetting.h"
#include "GraphWindowController.h"
#include "GraphViewWindow.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QImage>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A smooth wave, or a jagged minute as a busy machine's CPU gives (every other reading high).
QVariantList minuteOf(bool network, bool jagged = false)
{
    QVariantList history;
    for (int i = 0; i < 60; ++i) {
        const double wave = jagged ? (i % 2 ? 0.9 : 0.1) + 0.01 * (i * 7 % 5) : 0.5 + 0.4 * std::sin(i / 5.0);
        history << (network ? QVariant(wave * 300000.0) : QVariant(static_cast<float>(wave)));
    }
    return history;
}

void redraw(benchmark::State &state, bool network, bool jagged = false)
{
    GraphViewSetting setting;
    const auto view = GraphView::create(network);
    view->resize(200, 70);
    view->setViewSetting(&setting);
    view->setUsageCacheArray(minuteOf(network, jagged));
    QImage image(200, 70, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        view->paintView(painter, QSizeF(200, 70));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void renderWidget(benchmark::State &state, bool network)
{
    GraphViewSetting setting;
    const auto view = GraphView::create(network);
    view->resize(200, 70);
    view->setViewSetting(&setting);
    view->setUsageCacheArray(minuteOf(network));
    QImage image(200, 70, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void points(benchmark::State &state, bool network)
{
    const QVariantList history = minuteOf(network);
    const QRectF bounds(0, 0, 200, 70);
    for (auto _ : state) {
        const QList<QPointF> p = network ? GraphPlot::networkGraphPoints(history, bounds)
                                         : GraphPlot::cpuGraphPoints(history, bounds);
        benchmark::DoNotOptimize(p.constData());
    }
}

// What one open window costs per snapshot on the widget side: its controller takes the new
// history (threshold test, graph, last-value text) and what that posted is delivered (the
// layout's request after a new text, the window's update request), as the event loop would
// after the snapshot. The offscreen platform shows nothing, so the X server's part is not in
// it. An idle window (a network graph of a link that moves nothing) gets the same flat minute
// of zeros at every snapshot; a quiet one (a core of a desktop at rest: a few percent, now and
// then a busy moment) the minute moved along by one reading, as the engine gives it.
enum class Minute { Smooth, Jagged, Idle, Quiet };

void windowUpdate(benchmark::State &state, Minute minute)
{
    QTemporaryDir home;
    UserDefaults defaults(home.filePath(QStringLiteral("Corvane.conf")));
    const bool idle = minute == Minute::Idle;
    GraphWindowController controller(idle ? QStringLiteral("Network__NetworkInMinuteStats")
                                          : QStringLiteral("CPUTotalUsage"),
                                     defaults);
    // Placed and shown 10 ms after it is made.
    QElapsedTimer placing;
    placing.start();
    while (!controller.isPlaced() && placing.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QVariantList history = idle ? QVariantList(60, QVariant(0.0)) : minuteOf(false, minute == Minute::Jagged);
    int i = 0;
    for (auto _ : state) {
        if (minute == Minute::Quiet) {
            history.removeFirst();
            const int tick = i++;
            history << QVariant(static_cast<float>(tick % 23 == 0 ? 0.4 : 0.02 + 0.01 * (tick * 7 % 4)));
        } else if (!idle) {
            history[59] = QVariant(static_cast<float>((i++ % 90) / 100.0));
        }
        controller.setUsageCacheArray(history);
        QCoreApplication::sendPostedEvents();
    }
}

void cpuRedraw60(benchmark::State &state) { redraw(state, false); }
void networkRedraw60(benchmark::State &state) { redraw(state, true); }
void cpuRedraw60Jagged(benchmark::State &state) { redraw(state, false, true); }
void windowUpdate60(benchmark::State &state) { windowUpdate(state, Minute::Smooth); }
void windowUpdate60Jagged(benchmark::State &state) { windowUpdate(state, Minute::Jagged); }
void windowUpdate60Idle(benchmark::State &state) { windowUpdate(state, Minute::Idle); }
void windowUpdate60Quiet(benchmark::State &state) { windowUpdate(state, Minute::Quiet); }
void cpuRenderWidget60(benchmark::State &state) { renderWidget(state, false); }
void networkRenderWidget60(benchmark::State &state) { renderWidget(state, true); }
void cpuPoints60(benchmark::State &state) { points(state, false); }
void networkPoints60(benchmark::State &state) { points(state, true); }

} // namespace

BENCHMARK(cpuRedraw60)->Unit(benchmark::kMicrosecond);
BENCHMARK(networkRedraw60)->Unit(benchmark::kMicrosecond);
BENCHMARK(cpuRedraw60Jagged)->Unit(benchmark::kMicrosecond);
BENCHMARK(windowUpdate60)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(windowUpdate60Jagged)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(windowUpdate60Idle)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(windowUpdate60Quiet)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(cpuRenderWidget60)->Unit(benchmark::kMicrosecond);
BENCHMARK(networkRenderWidget60)->Unit(benchmark::kMicrosecond);
BENCHMARK(cpuPoints60)->Unit(benchmark::kMicrosecond);
BENCHMARK(networkPoints60)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
