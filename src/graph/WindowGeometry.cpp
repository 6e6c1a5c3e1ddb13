/*
 * Converts window rectangles and points between desktop and Qt coordinates, finds the resize zone
 * under a point, and works out the frame, origin or opacity that a drag or fade leads to.
 * contentPointFromQt gives the coordinates zoneAt expects; the zone found there, stored in a
 * ResizeStart with the press positions, steers resizedFrame. All results depend on the arguments
 * alone, and the two order tables are constant, so calls may come in any order.
 */
#include "WindowGeometry.h"

#include <algorithm>

namespace WindowGeometry {

QRectF toQt(const QRectF &desktopRect, double primaryHeight)
{
    // The upper edge becomes Qt's y: with a primary height of 900, a frame at y 200 and 100 high
    // lands at 900 - 300 = 600.
    return QRectF(desktopRect.x(), primaryHeight - (desktopRect.y() + desktopRect.height()), desktopRect.width(),
                  desktopRect.height());
}

QRectF fromQt(const QRectF &qtRect, double primaryHeight)
{
    // The same reflection: it is its own inverse.
    return toQt(qtRect, primaryHeight);
}

QPointF pointToQt(const QPointF &point, double primaryHeight)
{
    return QPointF(point.x(), primaryHeight - point.y());
}

QPointF pointFromQt(const QPointF &qtPoint, double primaryHeight)
{
    return pointToQt(qtPoint, primaryHeight);
}

const std::array<Zone, 8> &installOrder()
{
    static const std::array<Zone, 8> order = {Zone::BottomRight, Zone::TopRight,   Zone::BottomLeft, Zone::TopLeft,
                                              Zone::TopEdge,     Zone::BottomEdge, Zone::RightEdge,  Zone::LeftEdge};
    return order;
}

const std::array<Zone, 8> &hitOrder()
{
    // Differs from installOrder only in the edges. The order decides a hit only where zones
    // overlap, which needs a window smaller than the minimum size.
    static const std::array<Zone, 8> order = {Zone::BottomRight, Zone::TopRight,  Zone::BottomLeft, Zone::TopLeft,
                                              Zone::LeftEdge,    Zone::RightEdge, Zone::TopEdge,    Zone::BottomEdge};
    return order;
}

QRectF zoneRect(Zone zone, double w, double h)
{
    // Edge zones fill the gap between two corners, so they need w and h above 32. At the minimum
    // of 120 x 42 the right edge is still 10 high, from y 16 to 26.
    const double c = CornerSize;
    const double e = EdgeThickness;
    switch (zone) {
    case Zone::BottomRight:
        return QRectF(w - c, 0, c, c);
    case Zone::TopRight:
        return QRectF(w - c, h - c, c, c);
    case Zone::BottomLeft:
        return QRectF(0, 0, c, c);
    case Zone::TopLeft:
        return QRectF(0, h - c, c, c);
    case Zone::TopEdge:
        return QRectF(c, h - e, w - 2 * c, e);
    case Zone::BottomEdge:
        return QRectF(c, 0, w - 2 * c, e);
    case Zone::RightEdge:
        return QRectF(w - e, c, e, h - 2 * c);
    case Zone::LeftEdge:
        return QRectF(0, c, e, h - 2 * c);
    case Zone::None:
        break;
    }
    return {};
}

Zone zoneAt(const QPointF &p, double w, double h)
{
    for (Zone zone : hitOrder()) {
        // With y upwards, QRectF's top() is the lower side on screen and bottom() the upper one.
        const QRectF r = zoneRect(zone, w, h);
        // Half-open, as a point on the shared side of two rectangles belongs to one only.
        if (p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom())
            return zone;
    }
    return Zone::None;
}

QPointF contentPointFromQt(const QPointF &widgetPoint, double height)
{
    // In a window 42 high, widget row 0 becomes y 41.5, inside the top zones; without the half
    // pixel it would be 42, which zoneAt's exclusive upper side rejects.
    return QPointF(widgetPoint.x() + 0.5, height - (widgetPoint.y() + 0.5));
}

QRectF resizedFrame(const ResizeStart &start, const QRectF &frame, const QPointF &pointer)
{
    const QPointF &d = start.mouseDown;
    const QPointF &tr = start.rightTop;
    const QPointF &bl = start.leftBottom;
    const Zone zone = start.zone;

    const bool leftSide = zone == Zone::LeftEdge || zone == Zone::BottomLeft || zone == Zone::TopLeft;
    const bool topSide = zone == Zone::TopEdge || zone == Zone::TopLeft || zone == Zone::TopRight;
    // The second term is the grip offset at the press. For a frame from x 100 to 300 grabbed at
    // 297 and dragged to 317, the width is 217 + 3 = 220.
    const double widthCandidate =
        leftSide ? (tr.x() - pointer.x()) + (d.x() - bl.x()) : (pointer.x() - frame.x()) + (tr.x() - d.x());
    const double heightCandidate =
        topSide ? (pointer.y() - bl.y()) + (tr.y() - d.y()) : (tr.y() - pointer.y()) + (d.y() - bl.y());
    // The size is limited before any origin is derived from it, so a window at its minimum stops
    // instead of being pushed along by the pointer.
    const double w = std::max(static_cast<float>(widthCandidate), MinimumWidth);
    const double h = std::max(static_cast<float>(heightCandidate), MinimumHeight);

    QRectF result = frame;
    switch (zone) {
    case Zone::BottomRight:
        result = QRectF(frame.x(), tr.y() - h, w, h);
        break;
    case Zone::TopRight:
        result = QRectF(frame.x(), frame.y(), w, h);
        break;
    case Zone::BottomLeft:
        // Subtracting the growth from x holds the right edge: growing from 200 to 220 wide moves x
        // from 100 to 80, and the right side stays at 300.
        result = QRectF(frame.x() - (w - frame.width()), tr.y() - h, w, h);
        break;
    case Zone::TopLeft:
        result = QRectF(frame.x() - (w - frame.width()), frame.y(), w, h);
        break;
    case Zone::LeftEdge:
        result = QRectF(frame.x() - (w - frame.width()), frame.y(), w, frame.height());
        break;
    case Zone::RightEdge:
        result = QRectF(frame.x(), frame.y(), w, frame.height());
        break;
    case Zone::TopEdge:
        result = QRectF(frame.x(), frame.y(), frame.width(), h);
        break;
    case Zone::BottomEdge:
        result = QRectF(frame.x(), frame.y() - (h - frame.height()), frame.width(), h);
        break;
    case Zone::None:
        break;
    }
    return result;
}

QPointF movedOrigin(const QPointF &pointer, const QPointF &initialLocation, double frameHeight,
                    const QRectF &primaryScreenFrame)
{
    QPointF origin = pointer - initialLocation;
    const double top = primaryScreenFrame.y() + primaryScreenFrame.height();
    // On a screen 900 high, a window 100 high dragged to y 850 is put back to 800.
    if (origin.y() + frameHeight > top)
        origin.setY(top - frameHeight);
    return origin;
}

float fadeStep(double current, float target, int remaining)
{
    // Dividing by the steps left makes the last one land on the target: from 1 to 0 in four steps
    // gives 0.75, 0.5, 0.25, 0. The floor of 1 prevents a division by zero.
    const int count = std::max(remaining, 1);
    const auto step = static_cast<float>((static_cast<double>(target) - current) / count);
    const auto next = static_cast<float>(current + step);
    return std::clamp(next, -1.0f, 1.0f);
}

} // namespace WindowGeometry
