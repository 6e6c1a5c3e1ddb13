#pragma once

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QVariant>
#include <QVariantList>
#include <QWidget>

#include <memory>
#include <optional>

#include "GraphViewSetting.h"

class QPainter;

// The arithmetic of the two plots, apart from any widget so that it can be checked point by
// point. Points are in the view's own coordinates with the origin at the bottom left, y up;
// only painting turns them into Qt's top-left coordinates.
namespace GraphPlot {

// Fewer readings than this show the background only.
inline constexpr int minimumEntries = 5;
// The line is stroked this wide, the plot area is inset by this much on every side.
inline constexpr double lineWidth = 2.0;
inline constexpr double inset = 2.0;

// A missing reading in a history: an invalid or null QVariant (what the engine appends when
// a sample lacked the figure) or a number that is not finite.
bool isMissingReading(const QVariant &entry);

// The CPU-style plot of bounds' size: against the scale trunc(max + 1), missing readings
// skipped without advancing x. Empty for fewer than minimumEntries entries.
QList<QPointF> cpuGraphPoints(const QVariantList &history, const QRectF &bounds);
// The network plot: against max(1024, largest entry), every entry advancing x; a missing
// reading stands at 0. Empty for fewer than minimumEntries entries.
QList<QPointF> networkGraphPoints(const QVariantList &history, const QRectF &bounds);

// y from the bottom-left system into Qt's, for a view of that height.
inline QPointF toQt(const QPointF &point, double height) { return {point.x(), height - point.y()}; }

// What must be painted again, in Qt's coordinates of a view of size, when the line of before
// gives way to the line of after (both as graphPoints plotted them): the rectangle around every
// step whose ends moved, where it was and where it is now, with room for the pen's width, its
// square caps and its antialiasing. Empty when the lines are the same; none (paint it all) when
// they cannot be matched step by step (another number of points). Painting only this over the
// old line leaves what painting the new line whole leaves.
std::optional<QRect> changedArea(const QList<QPointF> &before, const QList<QPointF> &after, const QSizeF &size);

} // namespace GraphPlot

// Fills a graph window's content: the setting's background colour, and over it the history
// as one line in the setting's line colour once it has minimumEntries readings.
//
// A new history asks for a repaint of the part of the line that moved (GraphPlot::changedArea):
// none when it plots the very line already drawn (an idle link's zeros, a temperature that
// holds) or it and the one before were both too short to plot. A low line moving along leaves
// most of the view as it was, and what lies over it (the window's title) is not drawn again.
// A new colour repaints it all. A view that is not visible, as in a hidden graph window,
// is not painted at all, so hiding a window costs no redraw.
class GraphView : public QWidget {
    Q_OBJECT

public:
    explicit GraphView(QWidget *parent = nullptr);
    ~GraphView() override;

    // A CPUGraphView, or a NetworkGraphView when network is true (GraphWindowKey::networkView).
    // With a parent, the parent deletes it too: release() the pointer then, or reset it
    // before the parent goes.
    static std::unique_ptr<GraphView> create(bool network, QWidget *parent = nullptr);

    // The history to plot, oldest first; none shows the background only. The list is shared
    // (implicitly), not copied, and stays until the next one arrives.
    void setUsageCacheArray(const std::optional<QVariantList> &history);
    const std::optional<QVariantList> &usageCacheArray() const { return m_usageCacheArray; }

    // Not owned; colours are read at every paint. Without a setting nothing is painted.
    void setViewSetting(GraphViewSetting *setting);
    GraphViewSetting *viewSetting() const { return m_viewSetting; }

    // One whole redraw into painter over a view of size: background, then the plot. What
    // paintEvent does; also for drawing into an image.
    void paintView(QPainter &painter, const QSizeF &size);

protected:
    void paintEvent(QPaintEvent *event) override;
    // Plots the history into rect (the view's bounds, bottom-left coordinates are made
    // inside): strokes graphPoints.
    virtual void drawGraphInRect(QPainter &painter, const QRectF &rect);
    // The plot of history over bounds, in bottom-left coordinates; the base class plots nothing.
    virtual QList<QPointF> graphPoints(const QVariantList &history, const QRectF &bounds) const;

    // Strokes points (bottom-left coordinates) as one polyline in the line colour.
    void strokePoints(QPainter &painter, const QList<QPointF> &points, double height) const;

private:
    // graphPoints of the current history over bounds, worked out once for both the test of a
    // new history and the paint.
    const QList<QPointF> &pointsFor(const QRectF &bounds);

    std::optional<QVariantList> m_usageCacheArray;
    QPointer<GraphViewSetting> m_viewSetting;
    QList<QPointF> m_points;
    QRectF m_pointsBounds;
    bool m_pointsKnown = false;
};

// Every reading except network throughput: CPU shares, temperatures, fan speeds.
class CPUGraphView final : public GraphView {
    Q_OBJECT

public:
    using GraphView::GraphView;

protected:
    QList<QPointF> graphPoints(const QVariantList &history, const QRectF &bounds) const override;
};

// Network throughput in or out, in bytes.
class NetworkGraphView final : public GraphView {
    Q_OBJECT

public:
    using GraphView::GraphView;

protected:
    QList<QPointF> graphPoints(const QVariantList &history, const QRectF &bounds) const override;
};
