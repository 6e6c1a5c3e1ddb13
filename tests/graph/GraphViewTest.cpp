// The graph views: where the CPU and network plots put their points, and what a redraw leaves
// in an image (the background, the line where the points say, a translucent background kept
// translucent), and that a hidden view is not redrawn.

#include "GuiApplication.h"
#include "GraphView.h"
#include "GraphViewSetting.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QtTest/QTest>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// The view of a default window: 200 x 70, plotted inside a 2-point inset.
const QRectF bounds(0, 0, 200, 70);
constexpr double W = 196.0;
constexpr double H = 66.0;

QVariantList repeated(int n, const QVariant &value)
{
    QVariantList list;
    for (int i = 0; i < n; ++i)
        list << value;
    return list;
}

QList<double> ys(const QList<QPointF> &points)
{
    QList<double> out;
    for (const QPointF &p : points)
        out << p.y();
    return out;
}

TEST(GraphPlot, TooShortHistoriesPlotNothing)
{
    for (int n : {0, 1, 4}) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(GraphPlot::cpuGraphPoints(repeated(n, 0.5), bounds).isEmpty());
        EXPECT_TRUE(GraphPlot::networkGraphPoints(repeated(n, 512), bounds).isEmpty());
    }
}

TEST(GraphPlot, FiveEntriesSpanTheInsetWidthInFourEqualSteps)
{
    for (bool network : {false, true}) {
        SCOPED_TRACE(network ? "network" : "cpu");
        const QVariantList history = repeated(5, network ? QVariant(512) : QVariant(0.5));
        const QList<QPointF> points =
            network ? GraphPlot::networkGraphPoints(history, bounds) : GraphPlot::cpuGraphPoints(history, bounds);
        ASSERT_EQ(points.size(), 5);
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(points[i].x(), 1.0 + i * W / 4, 1e-4) << i;
        EXPECT_NEAR(points.last().x(), 1.0 + W, 1e-4);
    }
}

TEST(GraphPlot, CpuScaleIsTheNextWholeNumberAboveTheLargestReading)
{
    struct Case {
        const char *name;
        QVariantList history;
        int probe;        // index of the entry whose height is checked
        double expectedY; // in the view's bottom-left coordinates
    };
    QVariantList fractions;
    for (int i = 0; i < 60; ++i)
        fractions << 0.1 + 0.8 * (i % 9) / 8.0;
    fractions[20] = 0.5;
    QVariantList withOne = fractions;
    withOne[40] = 1.0;
    QVariantList temperatures = repeated(10, 40.0);
    temperatures[3] = 61.7;
    temperatures[5] = 31.0;
    QVariantList fans = repeated(10, 1200);
    fans[0] = 1800;
    fans[9] = 900.5;
    QVariantList negative = repeated(6, -0.2);
    negative[2] = -1.5;
    const QList<Case> cases = {
        {"fractions: scale 1", fractions, 20, 1.0 + H / 2},
        {"a reading of exactly 1: scale 2", withOne, 20, 1.0 + H / 4},
        {"temperatures up to 61.7: scale 62", temperatures, 5, 1.0 + H / 2},
        {"fans up to 1800: scale 1801", fans, 9, 1.0 + 900.5 / 1801 * H},
        {"all zero: flat at the bottom", repeated(8, 0.0), 4, 1.0},
        // The maximum starts at 0: negatives are drawn against scale 1, below the bottom.
        {"negative readings", negative, 2, 1.0 - 1.5 * H},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QPointF> points = GraphPlot::cpuGraphPoints(c.history, bounds);
        ASSERT_EQ(points.size(), c.history.size());
        EXPECT_NEAR(points[c.probe].y(), c.expectedY, 1e-4);
    }
    for (double y : ys(GraphPlot::cpuGraphPoints(repeated(8, 0.0), bounds)))
        EXPECT_EQ(y, 1.0);
}

TEST(GraphPlot, CpuPlotSkipsMissingReadingsWithoutAdvancing)
{
    const QList<QVariant> markers = {QVariant(), QVariant(std::numeric_limits<double>::quiet_NaN()),
                                     QVariant::fromValue(std::numeric_limits<float>::quiet_NaN())};
    for (const QVariant &marker : markers) {
        SCOPED_TRACE(marker.typeName() ? marker.typeName() : "invalid");
        QVariantList history = repeated(10, 0.5);
        history[2] = marker;
        const QList<QPointF> points = GraphPlot::cpuGraphPoints(history, bounds);
        ASSERT_EQ(points.size(), 9);
        const double step = W / 9;
        for (qsizetype i = 0; i < points.size(); ++i) {
            EXPECT_NEAR(points[i].x(), 1.0 + double(i) * step, 1e-4);
            EXPECT_NEAR(points[i].y(), 1.0 + H / 2, 1e-4);
        }
        // One step short of the right end.
        EXPECT_NEAR(points.last().x(), 1.0 + W - step, 1e-4);
    }
    // Nothing but missing readings: no line at all.
    EXPECT_TRUE(GraphPlot::cpuGraphPoints(repeated(6, QVariant()), bounds).isEmpty());
}

TEST(GraphPlot, NetworkPlotIsDrawnAgainstAtLeastOneKilobyte)
{
    for (double y : ys(GraphPlot::networkGraphPoints(repeated(10, 512), bounds)))
        EXPECT_NEAR(y, 1.0 + H / 2, 1e-9);

    QVariantList burst = repeated(10, 512);
    burst[6] = 4096;
    const QList<QPointF> points = GraphPlot::networkGraphPoints(burst, bounds);
    ASSERT_EQ(points.size(), 10);
    EXPECT_NEAR(points[6].y(), 1.0 + H, 1e-9);
    EXPECT_NEAR(points[0].y(), 1.0 + H / 8, 1e-9);

    for (double y : ys(GraphPlot::networkGraphPoints(repeated(5, 0), bounds)))
        EXPECT_EQ(y, 1.0);

    // A sample without the figure still takes its place, at the bottom.
    QVariantList gap = repeated(10, 512);
    gap[3] = QVariant();
    gap[4] = std::numeric_limits<double>::quiet_NaN();
    const QList<QPointF> gapped = GraphPlot::networkGraphPoints(gap, bounds);
    ASSERT_EQ(gapped.size(), 10);
    EXPECT_EQ(gapped[3].y(), 1.0);
    EXPECT_EQ(gapped[4].y(), 1.0);
    EXPECT_NEAR(gapped[5].y(), 1.0 + H / 2, 1e-9);
    EXPECT_NEAR(gapped.last().x(), 1.0 + W, 1e-4);
}

// One redraw of a 200 x 70 view into an image that held opaque white before.
QImage render(bool network, const std::optional<QVariantList> &history, GraphViewSetting &setting)
{
    corvane::test::ensureGuiApplication();
    const auto view = GraphView::create(network);
    view->resize(200, 70);
    view->setViewSetting(&setting);
    view->setUsageCacheArray(history);
    QImage image(200, 70, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    view->paintView(painter, QSizeF(200, 70));
    painter.end();
    return image;
}

// Qt's raster engine weighs antialiased coverage by the clip's, which moves an edge pixel's
// channels by a unit or two; a line left standing or missing differs by far more.
bool closeTo(QRgb a, QRgb b)
{
    auto near = [](int x, int y) { return std::abs(x - y) <= 3; };
    return near(qRed(a), qRed(b)) && near(qGreen(a), qGreen(b)) && near(qBlue(a), qBlue(b))
        && near(qAlpha(a), qAlpha(b));
}

// A snapshot repaints only GraphPlot::changedArea of the view, over what the last line left.
// For each pair of histories: the old line drawn whole, the new one painted over it inside the
// area alone, must leave the new line drawn whole, pixel for pixel (within closeTo).
TEST(GraphPlot, PaintingTheChangedAreaOverTheOldLineLeavesTheNewLine)
{
    auto minute = [](auto reading) {
        QVariantList history;
        for (int i = 0; i < 60; ++i)
            history << QVariant(reading(i));
        return history;
    };
    // A quiet core with one busy moment, a minute later moved one step along.
    auto quiet = [](int at) { return [at](int i) { return i == at ? 0.45 : 0.02 + 0.01 * (i % 3); }; };
    auto wavy = [](int shift) { return [shift](int i) { return 0.5 + 0.4 * std::sin((i + shift) * 0.7); }; };
    struct Case {
        const char *name;
        bool network;
        QVariantList before;
        QVariantList after;
        bool translucent;
        // The share of the view's rows the area may reach at most (1: any).
        double rows;
    };
    QVariantList lastMoves = minute(quiet(30));
    lastMoves[59] = 0.3;
    QVariantList firstMoves = minute(quiet(30));
    firstMoves[0] = 0.3;
    const QList<Case> cases = {
        {"a busy moment moves along a quiet line", false, minute(quiet(30)), minute(quiet(29)), false, 0.6},
        {"the same again", false, minute(quiet(30)), minute(quiet(30)), false, 0.0},
        {"only the newest reading", false, minute(quiet(30)), lastMoves, false, 0.6},
        {"only the oldest reading", false, minute(quiet(30)), firstMoves, false, 0.6},
        {"a wavy line moves along", false, minute(wavy(0)), minute(wavy(1)), false, 1.0},
        {"the scale grows", false, minute(quiet(30)), minute([](int i) { return i == 59 ? 1.5 : 0.1; }), false, 1.0},
        {"a network link's scale falls", true, minute([](int i) { return i == 10 ? 9000 : 300; }),
         minute([](int i) { return 300 + i; }), false, 1.0},
        {"over a translucent background", false, minute(quiet(30)), minute(quiet(29)), true, 0.6},
    };
    const QSizeF size(200, 70);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GraphViewSetting setting;
        setting.setLineColor(QColor(240, 200, 20));
        setting.setBackgroundColor(c.translucent ? QColor(0, 0, 0, 90) : QColor(20, 30, 40));
        auto plot = [&](const QVariantList &history) {
            return c.network ? GraphPlot::networkGraphPoints(history, bounds) : GraphPlot::cpuGraphPoints(history, bounds);
        };
        const std::optional<QRect> area = GraphPlot::changedArea(plot(c.before), plot(c.after), size);
        ASSERT_TRUE(area);
        EXPECT_LE(area->height(), c.rows * size.height());

        QImage screen = render(c.network, c.before, setting);
        {
            const auto view = GraphView::create(c.network);
            view->resize(200, 70);
            view->setViewSetting(&setting);
            view->setUsageCacheArray(c.after);
            QPainter painter(&screen);
            painter.setClipRect(*area);
            view->paintView(painter, size);
        }
        const QImage expected = render(c.network, c.after, setting);
        ASSERT_EQ(screen.size(), expected.size());
        int wrong = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x)
                wrong += !closeTo(screen.pixel(x, y), expected.pixel(x, y));
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(GraphPlot, LinesOfAnotherLengthAreRepaintedWhole)
{
    // A reading that went missing shortens the CPU plot by a point: nothing to match step by step.
    QVariantList gapped = repeated(10, 0.3);
    gapped[4] = QVariant();
    EXPECT_FALSE(GraphPlot::changedArea(GraphPlot::cpuGraphPoints(repeated(10, 0.3), bounds),
                                        GraphPlot::cpuGraphPoints(gapped, bounds), bounds.size()));
    EXPECT_EQ(GraphPlot::changedArea({}, {}, bounds.size()), QRect());
}

TEST(GraphView, RedrawLeavesTheLineWhereThePointsSayOverTheBackground)
{
    GraphViewSetting setting;
    setting.setLineColor(QColor(255, 0, 0));
    setting.setBackgroundColor(QColor(0, 0, 255));
    const QRgb background = qRgb(0, 0, 255);
    struct Case {
        const char *name;
        bool network;
        std::optional<QVariantList> history;
        bool line;
    };
    const QList<Case> cases = {
        {"cpu", false, repeated(10, 0.5), true},
        {"network", true, repeated(10, 512), true},
        {"four entries", false, repeated(4, 0.5), false},
        {"no history", false, std::nullopt, false},
    };
    // Both flat lines stand at y = 1 + H/2 = 34 from the bottom: Qt row 70 - 34 = 36.
    const int lineRow = 36;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = render(c.network, c.history, setting);
        for (int x : {20, 100, 180}) {
            const QRgb onLine = image.pixel(x, lineRow);
            if (c.line) {
                EXPECT_GT(qRed(onLine), 200) << x;
                EXPECT_LT(qBlue(onLine), 60) << x;
            } else {
                EXPECT_EQ(onLine, background) << x;
            }
            for (int y : {2, 20, 50, 67})
                EXPECT_EQ(image.pixel(x, y), background) << x << "," << y;
        }
        // The line runs from x = 1 to x = 197 and no further.
        EXPECT_EQ(image.pixel(199, lineRow), background);
    }
}

TEST(GraphView, ATranslucentBackgroundReplacesWhatWasThere)
{
    // Blended over the old contents, a reused buffer would turn opaque after one redraw.
    GraphViewSetting setting;
    setting.setBackgroundColor(QColor(0, 0, 0, 64));
    const QImage image = render(false, repeated(10, 0.5), setting);
    EXPECT_EQ(qAlpha(image.pixel(100, 10)), 64);
    EXPECT_EQ(qAlpha(image.pixel(100, 36)), 255);
}

TEST(GraphView, AHiddenViewIsNotRedrawn)
{
    corvane::test::ensureGuiApplication();
    GraphViewSetting setting;
    const auto view = GraphView::create(false);
    int paints = 0;
    struct Counter : QObject {
        int *count;
        explicit Counter(int *c) : count(c) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++*count;
            return false;
        }
    } counter(&paints);
    view->installEventFilter(&counter);
    view->setViewSetting(&setting);
    view->resize(200, 70);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), 10000));
    paints = 0;
    view->setUsageCacheArray(repeated(10, 0.5));
    EXPECT_TRUE(corvane::test::waitUntil([&] { return paints > 0; }, 10000));

    view->hide();
    QCoreApplication::processEvents();
    paints = 0;
    for (int i = 0; i < 5; ++i)
        view->setUsageCacheArray(repeated(10, 0.1 * i));
    // Long enough for a queued repaint of a visible view to have come through.
    QTest::qWait(200);
    EXPECT_EQ(paints, 0);
    // The newest history is kept for when the view shows again.
    ASSERT_TRUE(view->usageCacheArray());
    EXPECT_EQ(view->usageCacheArray()->first().toDouble(), 0.4);
}

// A view repaints when what it shows changes: a history it plots, or was plotting, and its
// colours; histories too short to plot, one after another, show the same background, and a
// history that plots the line already drawn (a flat one moved along) shows the same line.
TEST(GraphView, RepaintsWhenWhatItShowsChanges)
{
    corvane::test::ensureGuiApplication();
    GraphViewSetting setting;
    const auto view = GraphView::create(false);
    struct Counter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    view->installEventFilter(&counter);
    view->setViewSetting(&setting);
    view->resize(200, 70);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), 10000));
    QCoreApplication::processEvents();

    struct Step {
        const char *name;
        std::function<void()> change;
        bool repaints;
    };
    const QList<Step> steps = {
        {"nothing to plot", [&] { view->setUsageCacheArray(std::nullopt); }, false},
        {"four entries", [&] { view->setUsageCacheArray(repeated(4, 0.5)); }, false},
        {"five entries", [&] { view->setUsageCacheArray(repeated(5, 0.5)); }, true},
        {"a new plot", [&] { view->setUsageCacheArray(repeated(6, 0.2)); }, true},
        {"the same line again", [&] { view->setUsageCacheArray(repeated(6, 0.2)); }, false},
        {"a reading of its own", [&] { view->setUsageCacheArray(QVariantList{0.2, 0.2, 0.2, 0.2, 0.2, 0.3}); }, true},
        {"a longer history", [&] { view->setUsageCacheArray(repeated(7, 0.2)); }, true},
        {"as long, on a larger scale", [&] { view->setUsageCacheArray(QVariantList{0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 1.5}); }, true},
        {"back to too few", [&] { view->setUsageCacheArray(repeated(2, 0.2)); }, true},
        {"still too few", [&] { view->setUsageCacheArray(std::nullopt); }, false},
        {"background colour", [&] { setting.setBackgroundColor(QColor(10, 20, 30)); }, true},
        {"line colour", [&] { setting.setLineColor(QColor(200, 20, 30)); }, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        counter.paints = 0;
        step.change();
        if (step.repaints) {
            EXPECT_TRUE(corvane::test::waitUntil([&] { return counter.paints > 0; }, 10000));
        } else {
            // Long enough for a queued repaint of a visible view to have come through.
            QTest::qWait(100);
            EXPECT_EQ(counter.paints, 0);
        }
    }

    // Resized, it draws its newest line at its new size, and a history plotting that line
    // again leaves it as it is.
    view->setUsageCacheArray(QVariantList{0.1, 0.5, 0.3, 0.9, 0.4, 0.6});
    counter.paints = 0;
    view->resize(150, 60);
    ASSERT_TRUE(corvane::test::waitUntil([&] { return view->size() == QSize(150, 60) && counter.paints > 0; }, 10000));
    QCoreApplication::processEvents();
    counter.paints = 0;
    view->setUsageCacheArray(QVariantList{0.1, 0.5, 0.3, 0.9, 0.4, 0.6});
    QTest::qWait(100);
    EXPECT_EQ(counter.paints, 0);
    QImage expected(150, 60, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        const auto fresh = GraphView::create(false);
        fresh->setViewSetting(&setting);
        fresh->resize(150, 60);
        fresh->setUsageCacheArray(view->usageCacheArray());
        QPainter painter(&expected);
        fresh->paintView(painter, QSizeF(150, 60));
    }
    EXPECT_EQ(view->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
}

} // namespace
