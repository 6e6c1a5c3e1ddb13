#pragma once

#include <QPointF>
#include <QRectF>

#include <array>

// The frame arithmetic of the graph windows as pure functions. Everything here is in desktop
// coordinates with the origin at the bottom left of the primary screen and y upwards, the
// coordinates the settings keep; toQt / fromQt convert at the edge to Qt's top-left, y-down
// coordinates.
namespace WindowGeometry {

// y_qt = primaryHeight - (y + height); x and the size are the same in both.
QRectF toQt(const QRectF &desktopRect, double primaryHeight);
QRectF fromQt(const QRectF &qtRect, double primaryHeight);
// A point on the desktop (not a rectangle): y_qt = primaryHeight - y.
QPointF pointToQt(const QPointF &point, double primaryHeight);
QPointF pointFromQt(const QPointF &qtPoint, double primaryHeight);

// The eight resize zones along a window's border; None is "no zone".
enum class Zone { None, BottomRight, TopRight, BottomLeft, TopLeft, TopEdge, BottomEdge, RightEdge, LeftEdge };

// Corners are this square, edges this thick.
inline constexpr double CornerSize = 16;
inline constexpr double EdgeThickness = 8;
// The smallest window a pointer resize leaves; it keeps all zones apart.
inline constexpr float MinimumWidth = 120;
inline constexpr float MinimumHeight = 42;

// The zones in the order they are installed, and the order a press tests them in (corners
// first, then the side edges before the top and bottom ones).
const std::array<Zone, 8> &installOrder();
const std::array<Zone, 8> &hitOrder();

// A zone's rectangle in a w x h content view (origin bottom left, y up); empty for None.
QRectF zoneRect(Zone zone, double width, double height);
// The first zone in hit order whose rectangle holds the point (left and bottom sides
// inclusive, right and top exclusive); None when it lies in none.
Zone zoneAt(const QPointF &point, double width, double height);
// A position in Qt's widget coordinates of a window of that height, in the content view's
// coordinates. Qt's positions name a pixel by its top-left corner; the pixel's centre is
// taken, so that the top row and the right column belong to the border's zones.
QPointF contentPointFromQt(const QPointF &widgetPoint, double height);

// What a resize needs from the moment of the press.
struct ResizeStart {
    Zone zone = Zone::None;
    QPointF mouseDown;   // pointer on the desktop at the press
    QPointF rightTop;    // frame's top-right corner at the press
    QPointF leftBottom;  // frame's origin at the press
};

// The frame after dragging the pointer to `pointer` (desktop coordinates), from the current
// frame. The grabbed edge keeps the offset to the pointer it had at the press; the opposite
// corner or edge stays where it is; the size is narrowed to float and held at 120 x 42 or
// more.
QRectF resizedFrame(const ResizeStart &start, const QRectF &frame, const QPointF &pointer);

// The origin after moving the pointer to `pointer`, where `initialLocation` is the pointer
// minus the origin at the press. The window's top edge stays at or below the top of
// `primaryScreenFrame`; sideways and downwards nothing is limited.
QPointF movedOrigin(const QPointF &pointer, const QPointF &initialLocation, double frameHeight,
                    const QRectF &primaryScreenFrame);

// One step of a fade: (target - current) / remaining in double, narrowed to float, added to
// the current opacity, the sum narrowed to float and clamped to [-1, 1]. A remaining count
// below 1 counts as 1.
float fadeStep(double current, float target, int remaining);

} // namespace WindowGeometry
