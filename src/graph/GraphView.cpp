#include "GraphView.h"

#include <QPainter>
#include <QtMath>
#include <QPen>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__SSE__)
#include <xmmintrin.h>
#endif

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

namespace {

// x * a / 255 on every channel of a premultiplied pixel at once, a in 0...255, rounded.
inline QRgb byteMul(QRgb x, uint a)
{
    uint t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

// Pixel coordinates far outside any image (a reading far off the scale) held where int
// conversions stay defined; NaN goes to the low end.
inline float heldCoordinate(float v)
{
    return std::min(1e9f, std::max(-1e9f, v));
}

// floor and ceil to int without a call into the C library (no SSE4.1 rounding by default).
inline int floorToInt(float v)
{
    v = heldCoordinate(v);
    const int i = int(v);
    return i - int(v < float(i));
}

inline int ceilToInt(float v)
{
    v = heldCoordinate(v);
    const int i = int(v);
    return i + int(v > float(i));
}

// 0...1 in two instructions (std::clamp on floats compiles to jumps here).
inline float unit(float v)
{
#if defined(__SSE__)
    return _mm_cvtss_f32(_mm_min_ss(_mm_max_ss(_mm_set_ss(v), _mm_setzero_ps()), _mm_set_ss(1.0f)));
#else
    return std::min(1.0f, std::max(0.0f, v));
#endif
}

// Where |a q + b| < limit along a run, as the interval [lo, hi] of q, both linear in b (the
// run's offset): lo = lo0 + lo1 b, hi = hi0 + hi1 b. A slab parallel to the runs (a near 0) is
// all of every run that crosses it; runs outside it are left out by the range of runs.
struct Slab {
    float lo0 = -1e9f, lo1 = 0, hi0 = 1e9f, hi1 = 0;
};

inline Slab slabOf(float a, float limit)
{
    if (std::abs(a) < 1e-6f)
        return {};
    const float inverse = 1.0f / a;
    const float lo = -limit * inverse;
    const float hi = limit * inverse;
    // q = (+-limit - b) / a: the ends swap places when a is negative.
    if (inverse > 0)
        return {lo, -inverse, hi, -inverse};
    return {hi, -inverse, lo, -inverse};
}

void strokeStep(QImage &image, QPointF from, QPointF to, float halfWidth, QRgb color)
{
    const float dx = float(to.x() - from.x());
    const float dy = float(to.y() - from.y());
    const float length = std::sqrt(dx * dx + dy * dy);
    // Along (u) and across (n) the step; a point is a square.
    const float ux = length > 0 ? dx / length : 1.0f;
    const float uy = length > 0 ? dy / length : 0.0f;
    const float nx = -uy;
    const float ny = ux;
    // A pixel is touched while its centre is within half a pixel of the rectangle (the
    // square caps add half the width at either end).
    const float along = length / 2 + halfWidth + 0.5f;
    const float across = halfWidth + 0.5f;

    // Runs go along the step's longer axis (q), one run for each pixel line across it (p):
    // few runs of many pixels, which keeps the set-up of a run off the pixel's path.
    const bool steep = std::abs(dy) > std::abs(dx);
    const float up = steep ? ux : uy, uq = steep ? uy : ux;
    const float np = steep ? nx : ny, nq = steep ? ny : nx;
    const float mp = float(steep ? from.x() + to.x() : from.y() + to.y()) / 2;
    const float mq = float(steep ? from.y() + to.y() : from.x() + to.x()) / 2;
    const int extentP = steep ? image.width() : image.height();
    const int extentQ = steep ? image.height() : image.width();
    QRgb *const pixels = reinterpret_cast<QRgb *>(image.bits());
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    const qsizetype stepP = steep ? 1 : stride;
    const qsizetype stepQ = steep ? stride : 1;
    const Slab alongSlab = slabOf(uq, along);
    const Slab acrossSlab = slabOf(nq, across);

    // The runs reach as far across as the rectangle does.
    const float reachP = std::abs(up) * along + std::abs(np) * across;
    const int firstP = std::max(0, ceilToInt(mp - reachP - 0.5f));
    const int lastP = std::min(extentP - 1, floorToInt(mp + reachP - 0.5f));
    for (int p = firstP; p <= lastP; ++p) {
        const float cp = float(p) + 0.5f - mp;
        const float bt = cp * up;
        const float bn = cp * np;
        const float lo = std::max(alongSlab.lo0 + alongSlab.lo1 * bt, acrossSlab.lo0 + acrossSlab.lo1 * bn);
        const float hi = std::min(alongSlab.hi0 + alongSlab.hi1 * bt, acrossSlab.hi0 + acrossSlab.hi1 * bn);
        const int first = std::max(0, ceilToInt(mq + lo - 0.5f));
        const int last = std::min(extentQ - 1, floorToInt(mq + hi - 0.5f));
        const float cq = float(first) + 0.5f - mq;
        float t = cq * uq + bt;
        float n = cq * nq + bn;
        QRgb *pixel = pixels + p * stepP + first * stepQ;
        int q = first;
        // No coverage leaves a pixel as it is: the source is 0 and the rest keeps it.
        auto blend = [color](QRgb *target, uint coverage) {
            const QRgb source = byteMul(color, coverage);
            *target = source + byteMul(*target, 255 - qAlpha(source));
        };
#if defined(__SSE2__)
        // Four coverages at a time; the pixels are blended one by one.
        if (last - q >= 3) {
            const __m128 steps = _mm_set_ps(3, 2, 1, 0);
            const __m128 sign = _mm_set1_ps(-0.0f);
            const __m128 zero = _mm_setzero_ps();
            const __m128 one = _mm_set1_ps(1.0f);
            const __m128 alongs = _mm_set1_ps(along);
            const __m128 acrosses = _mm_set1_ps(across);
            const __m128 scale = _mm_set1_ps(255.0f);
            const __m128 half = _mm_set1_ps(0.5f);
            const __m128 tStep = _mm_set1_ps(4 * uq);
            const __m128 nStep = _mm_set1_ps(4 * nq);
            __m128 ts = _mm_add_ps(_mm_set1_ps(t), _mm_mul_ps(steps, _mm_set1_ps(uq)));
            __m128 ns = _mm_add_ps(_mm_set1_ps(n), _mm_mul_ps(steps, _mm_set1_ps(nq)));
            alignas(16) int coverages[4];
            for (; last - q >= 3; q += 4) {
                const __m128 ct = _mm_min_ps(one, _mm_max_ps(zero, _mm_sub_ps(alongs, _mm_andnot_ps(sign, ts))));
                const __m128 cn = _mm_min_ps(one, _mm_max_ps(zero, _mm_sub_ps(acrosses, _mm_andnot_ps(sign, ns))));
                const __m128 c = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(ct, cn), scale), half);
                _mm_store_si128(reinterpret_cast<__m128i *>(coverages), _mm_cvttps_epi32(c));
                for (int k = 0; k < 4; ++k, pixel += stepQ)
                    blend(pixel, uint(coverages[k]));
                ts = _mm_add_ps(ts, tStep);
                ns = _mm_add_ps(ns, nStep);
            }
            t = _mm_cvtss_f32(ts);
            n = _mm_cvtss_f32(ns);
        }
#endif
        for (; q <= last; ++q, pixel += stepQ, t += uq, n += nq)
            blend(pixel, uint(unit(along - std::abs(t)) * unit(across - std::abs(n)) * 255.0f + 0.5f));
    }
}

// Cuts the step a-b to the part inside area (Liang-Barsky), in double precision: a step to a
// point far off the view keeps its direction, and its coordinates stay small enough for the
// single-precision arithmetic of strokeStep. False when no part of it is inside.
bool clipStep(QPointF &a, QPointF &b, const QRectF &area)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    double t0 = 0;
    double t1 = 1;
    auto edge = [&](double p, double q) {
        if (p == 0)
            return q >= 0;
        const double t = q / p;
        if (p < 0) {
            if (t > t1)
                return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0)
                return false;
            t1 = std::min(t1, t);
        }
        return true;
    };
    if (!edge(-dx, a.x() - area.left()) || !edge(dx, area.right() - a.x()) || !edge(-dy, a.y() - area.top())
        || !edge(dy, area.bottom() - a.y()))
        return false;
    const QPointF start = a;
    a = start + QPointF(dx, dy) * t0;
    b = start + QPointF(dx, dy) * t1;
    return true;
}

} // namespace

void strokePolyline(QImage &image, const QPointF *points, qsizetype count, double width, const QColor &color)
{
    if (count <= 0 || image.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const QRgb premultiplied = qPremultiply(color.rgba());
    const float halfWidth = float(width / 2);
    // Far enough out that a cap at a cut end touches no pixel of the image.
    const double margin = width + 2;
    const QRectF area = QRectF(QPointF(0, 0), QSizeF(image.size())).adjusted(-margin, -margin, margin, margin);
    const qsizetype steps = std::max<qsizetype>(count - 1, 1);
    for (qsizetype i = 0; i < steps; ++i) {
        QPointF from = points[i];
        QPointF to = points[std::min(i + 1, count - 1)];
        if (clipStep(from, to, area))
            strokeStep(image, from, to, halfWidth, premultiplied);
    }
}

} // namespace GraphPlot

GraphView::GraphView(QWidget *parent)
    : QWidget(parent)
{
}

GraphView::~GraphView() = default;

std::unique_ptr<GraphView> GraphView::create(bool network, QWidget *parent)
{
    if (network)
        return std::make_unique<NetworkGraphView>(parent);
    return std::make_unique<CPUGraphView>(parent);
}

void GraphView::setUsageCacheArray(const std::optional<QVariantList> &history)
{
    m_usageCacheArray = history;
    update();
}

void GraphView::setViewSetting(GraphViewSetting *setting)
{
    m_viewSetting = setting;
    update();
}

void GraphView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintView(painter, size());
}

void GraphView::paintView(QPainter &painter, const QSizeF &size)
{
    if (!m_viewSetting || size.isEmpty())
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    const QSize pixels(qCeil(size.width() * ratio), qCeil(size.height() * ratio));
    if (m_face.size() != pixels || m_face.devicePixelRatio() != ratio) {
        m_face = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_face.setDevicePixelRatio(ratio);
    }
    m_face.fill(m_viewSetting->backgroundColor());
    if (m_usageCacheArray && m_usageCacheArray->size() >= GraphPlot::minimumEntries)
        drawGraphInRect(QRectF(QPointF(0, 0), size));
    painter.save();
    // The face replaces what was there, alpha included, as a window's translucent
    // background needs; blending would darken it with every redraw of a reused buffer.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), m_face);
    painter.restore();
}

void GraphView::drawGraphInRect(const QRectF &) {}

void GraphView::strokePoints(const QList<QPointF> &points, double height)
{
    if (points.isEmpty() || !m_viewSetting)
        return;
    const qreal ratio = m_face.devicePixelRatio();
    QVarLengthArray<QPointF, 64> pixels;
    pixels.reserve(points.size());
    for (const QPointF &point : points)
        pixels.append(GraphPlot::toQt(point, height) * ratio);
    GraphPlot::strokePolyline(m_face, pixels.constData(), pixels.size(), GraphPlot::lineWidth * ratio,
                              m_viewSetting->lineColor());
}

void CPUGraphView::drawGraphInRect(const QRectF &rect)
{
    strokePoints(GraphPlot::cpuGraphPoints(usageCacheArray().value_or(QVariantList()), rect), rect.height());
}

void NetworkGraphView::drawGraphInRect(const QRectF &rect)
{
    strokePoints(GraphPlot::networkGraphPoints(usageCacheArray().value_or(QVariantList()), rect), rect.height());
}
