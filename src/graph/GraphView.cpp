#include "GraphView.h"

#include <QPainter>
#include <QPen>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace GraphPlot {

namespace {

// A history's readings as numbers, each QVariant read once; a missing one is NaN.
using Readings = QVarLengthArray<double, 64>;

double readingOf(const QVariant &entry)
{
    constexpr double missing = std::numeric_limits<double>::quiet_NaN();
    double value = 0;
    // The engine's histories hold floats and doubles: read them in place rather than through
    // QVariant's general conversion, which costs several times more per entry.
    switch (entry.typeId()) {
    case QMetaType::Double:
        value = *static_cast<const double *>(entry.constData());
        break;
    case QMetaType::Float:
        value = *static_cast<const float *>(entry.constData());
        break;
    default: {
        if (!entry.isValid() || entry.isNull())
            return missing;
        bool ok = false;
        value = entry.toDouble(&ok);
        if (!ok)
            return missing;
    }
    }
    return std::isfinite(value) ? value : missing;
}

Readings readingsOf(const QVariantList &history)
{
    Readings readings;
    readings.reserve(history.size());
    for (const QVariant &entry : history)
        readings.append(readingOf(entry));
    return readings;
}

// The plot area: the bounds inset on every side; its height in single precision.
struct Area {
    double width;
    float height;
};

Area plotArea(const QRectF &bounds)
{
    const QRectF area = bounds.adjusted(inset, inset, -inset, -inset);
    return {area.width(), float(area.height())};
}

} // namespace

bool isMissingReading(const QVariant &entry)
{
    return std::isnan(readingOf(entry));
}

QList<QPointF> cpuGraphPoints(const QVariantList &history, const QRectF &bounds)
{
    const qsizetype n = history.size();
    if (n < minimumEntries)
        return {};
    const Area area = plotArea(bounds);
    const float step = float(area.width / double(n - 1));
    const Readings readings = readingsOf(history);

    double largest = 0.0;
    for (const double value : readings) {
        if (!std::isnan(value))
            largest = std::max(largest, value);
    }
    // Fractions below 1 use the full height as 100 %; larger readings the next whole number.
    const float scale = float(std::trunc(largest + 1.0));

    QList<QPointF> points;
    points.reserve(n);
    float x = 1.0f;
    for (const double value : readings) {
        if (std::isnan(value))
            continue;
        const float y = float(value) / scale * area.height + 1.0f;
        points.append(QPointF(x, y));
        x += step;
    }
    return points;
}

QList<QPointF> networkGraphPoints(const QVariantList &history, const QRectF &bounds)
{
    const qsizetype n = history.size();
    if (n < minimumEntries)
        return {};
    const Readings readings = readingsOf(history);
    double largest = 1024.0;
    for (const double value : readings) {
        if (!std::isnan(value))
            largest = std::max(largest, value);
    }
    const Area area = plotArea(bounds);
    const float step = float(area.width / double(n - 1));

    QList<QPointF> points;
    points.reserve(n);
    float x = 1.0f;
    for (const double reading : readings) {
        // A sample without the figure moved no bytes that we know of.
        const float value = std::isnan(reading) ? 0.0f : float(reading);
        const float product = value * area.height;
        points.append(QPointF(x, double(product) / largest + 1.0));
        x += step;
    }
    return points;
}

std::optional<QRect> changedArea(const QList<QPointF> &before, const QList<QPointF> &after, const QSizeF &size)
{
    if (before.size() != after.size())
        return std::nullopt;
    const qsizetype n = after.size();
    // One rectangle around every change: Qt clips to a rectangle on its fast path, while a
    // region of several makes it rasterize each step of the line through its complex clip at
    // nearly twice the cost, more than painting the bit more a rectangle covers. The rectangle
    // around the steps is the one around their ends, widened once.
    double left = std::numeric_limits<double>::infinity();
    double right = -left;
    double bottom = left; // in the plot's coordinates, y up
    double top = -left;
    auto take = [&](const QPointF &p) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        bottom = std::min(bottom, p.y());
        top = std::max(top, p.y());
    };
    const qsizetype steps = n > 1 ? n - 1 : n;
    for (qsizetype i = 0; i < steps; ++i) {
        const qsizetype next = std::min(i + 1, n - 1);
        if (before[i] == after[i] && before[next] == after[next])
            continue;
        take(before[i]);
        take(before[next]);
        take(after[i]);
        take(after[next]);
    }
    if (left > right)
        return QRect();
    // Half the pen and the square cap beyond each end, a pixel of antialiasing, and a pixel for
    // rounding out to whole pixels.
    const double margin = lineWidth / 2 + 2;
    const double height = size.height();
    const QRectF changed(QPointF(left - margin, height - top - margin), QPointF(right + margin, height - bottom + margin));
    return changed.toAlignedRect() & QRect(QPoint(0, 0), size.toSize());
}

} // namespace GraphPlot

GraphView::GraphView(QWidget *parent)
    : QWidget(parent)
{
    // Every paint fills the whole view (the background replaces what was there), so what
    // lies beneath it (the window, the graph area) is not painted first at every snapshot.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

GraphView::~GraphView() = default;

std::unique_ptr<GraphView> GraphView::create(bool network, QWidget *parent)
{
    if (network)
        return std::make_unique<NetworkGraphView>(parent);
    return std::make_unique<CPUGraphView>(parent);
}

namespace {

bool plotted(const std::optional<QVariantList> &history)
{
    return history && history->size() >= GraphPlot::minimumEntries;
}

} // namespace

void GraphView::setUsageCacheArray(const std::optional<QVariantList> &history)
{
    // Too short a history before and after shows the same background: a window of a reading
    // without figures (a sensor that gives none, a process that ended) is not redrawn for it.
    const bool wasPlotted = plotted(m_usageCacheArray);
    const bool isPlotted = plotted(history);
    m_usageCacheArray = history;
    if (!wasPlotted && !isPlotted)
        return;
    // Against the line drawn at this size only the steps that moved are drawn again (none for
    // the same line). A hidden view plots nothing: it is painted whole when it shows. Changes
    // that arrive before a paint add up in Qt's dirty region, which then covers the line on
    // screen as well as each one after it.
    const QRectF bounds(rect());
    if (isVisible() && wasPlotted && isPlotted && m_pointsKnown && m_pointsBounds == bounds) {
        QList<QPointF> points = graphPoints(*history, bounds);
        const std::optional<QRect> changed = GraphPlot::changedArea(m_points, points, bounds.size());
        m_points = std::move(points);
        if (!changed) {
            update();
        } else if (!changed->isEmpty()) {
            update(*changed);
        }
        return;
    }
    m_pointsKnown = false;
    update();
}

const QList<QPointF> &GraphView::pointsFor(const QRectF &bounds)
{
    if (!m_pointsKnown || m_pointsBounds != bounds) {
        m_points = graphPoints(m_usageCacheArray.value_or(QVariantList()), bounds);
        m_pointsBounds = bounds;
        m_pointsKnown = true;
    }
    return m_points;
}

void GraphView::setViewSetting(GraphViewSetting *setting)
{
    if (m_viewSetting)
        disconnect(m_viewSetting, nullptr, this, nullptr);
    m_viewSetting = setting;
    // The colours are read at every paint; a new one is shown at once, not only with the
    // next history.
    if (setting) {
        connect(setting, &GraphViewSetting::valueChanged, this, [this](const QString &key) {
            if (key == QLatin1String("lineColor") || key == QLatin1String("backgroundColor"))
                update();
        });
    }
    update();
}

void GraphView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintView(painter, size());
}

void GraphView::paintView(QPainter &painter, const QSizeF &size)
{
    if (!m_viewSetting)
        return;
    const QRectF bounds(QPointF(0, 0), size);
    painter.save();
    // The colour replaces what was there, alpha included, as a window's translucent
    // background needs; blending would darken it with every redraw of a reused buffer.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(bounds, m_viewSetting->backgroundColor());
    painter.restore();
    if (m_usageCacheArray && m_usageCacheArray->size() >= GraphPlot::minimumEntries)
        drawGraphInRect(painter, bounds);
}

void GraphView::drawGraphInRect(QPainter &painter, const QRectF &rect)
{
    strokePoints(painter, pointsFor(rect), rect.height());
}

QList<QPointF> GraphView::graphPoints(const QVariantList &, const QRectF &) const
{
    return {};
}

void GraphView::strokePoints(QPainter &painter, const QList<QPointF> &points, double height) const
{
    if (points.isEmpty() || !m_viewSetting)
        return;
    // One line per step rather than one path: Qt strokes a 2-point wide antialiased path of a
    // jagged minute (a busy CPU) by outlining it whole, about 5 ms at 200 x 70, and separate
    // lines in about 0.2 ms. Square caps close the joints the missing joins would leave open.
    QVarLengthArray<QLineF, 64> lines;
    QPointF previous = GraphPlot::toQt(points.first(), height);
    if (points.size() == 1)
        lines.append(QLineF(previous, previous));
    for (qsizetype i = 1; i < points.size(); ++i) {
        const QPointF next = GraphPlot::toQt(points[i], height);
        lines.append(QLineF(previous, next));
        previous = next;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(m_viewSetting->lineColor(), GraphPlot::lineWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawLines(lines.constData(), int(lines.size()));
    painter.restore();
}

QList<QPointF> CPUGraphView::graphPoints(const QVariantList &history, const QRectF &bounds) const
{
    return GraphPlot::cpuGraphPoints(history, bounds);
}

QList<QPointF> NetworkGraphView::graphPoints(const QVariantList &history, const QRectF &bounds) const
{
    return GraphPlot::networkGraphPoints(history, bounds);
}
