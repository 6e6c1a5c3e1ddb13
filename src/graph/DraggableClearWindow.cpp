/*
 * Turns pointer events into moves and resizes of the window. Enter, leave and button-free move
 * events go through setPointerInside and trackZoneAt, which turn positions into zoneEntered and
 * zoneExited calls; those keep the current zone and the cursor, and a left press reads both to
 * choose between a resize and a move. While the left button is held, each move works out a new
 * frame from the pointer and what the press stored, until the release ends it. No zone is found
 * before updateTrackingRect has run.
 */
#include "DraggableClearWindow.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

using WindowGeometry::Zone;

namespace {

// Qt's shapes stand in for the diagonal cursor images and the platform's edge cursors.
Qt::CursorShape cursorForZone(Zone zone)
{
    // Opposite corners lie on the same diagonal and so share a shape. With no default label, a
    // compiler can point out a zone that is added to the enum but not handled here.
    switch (zone) {
    case Zone::BottomRight:
    case Zone::TopLeft:
        return Qt::SizeFDiagCursor;
    case Zone::TopRight:
    case Zone::BottomLeft:
        return Qt::SizeBDiagCursor;
    case Zone::TopEdge:
    case Zone::BottomEdge:
        return Qt::SizeVerCursor;
    case Zone::LeftEdge:
    case Zone::RightEdge:
        return Qt::SizeHorCursor;
    case Zone::None:
        break;
    }
    return Qt::ArrowCursor;
}

} // namespace

DraggableClearWindow::DraggableClearWindow(QWidget *parent)
    : ClearWindow(parent)
{
    // Moves without a button pressed are the only way to see the pointer cross a zone.
    setMouseTracking(true);
}

DraggableClearWindow::~DraggableClearWindow() = default;

void DraggableClearWindow::setResizable(bool resizable)
{
    m_resizable = resizable;
    // Switched off while the pointer rests in a zone: the zone must not stay grabbable.
    if (!resizable && m_currentZone != Zone::None) {
        // A press looks at both the current zone and the cursor shape, so both go back.
        m_currentZone = Zone::None;
        showCursor(Qt::ArrowCursor);
    }
}

void DraggableClearWindow::updateTrackingRect()
{
    // Leaving the old zones first, so that a pointer resting in one enters it anew.
    if (m_zoneUnderPointer != Zone::None)
        zoneExited(m_zoneUnderPointer);
    m_zoneUnderPointer = Zone::None;
    m_zonesInstalled = true;
    // No event is at hand here, so the position noted by the last one is mapped to the window's
    // present place.
    if (m_pointerInside)
        trackZoneAt(mapFromGlobal(m_lastGlobalPosition));
}

double DraggableClearWindow::primaryHeight()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0.0;
}

QRectF DraggableClearWindow::primaryScreenFrame()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return WindowGeometry::fromQt(QRectF(screen->geometry()), primaryHeight());
}

QRectF DraggableClearWindow::desktopFrame() const
{
    // The flip makes Qt's bottom edge the frame's y: with a primary height of 1080, a window at Qt
    // y 100 that is 200 high has its origin at 1080 - 300 = 780.
    return WindowGeometry::fromQt(QRectF(geometry()), primaryHeight());
}

void DraggableClearWindow::setDesktopFrame(const QRectF &frame)
{
    // Rounded to whole pixels, so the frame read back can differ by a fraction from the one set.
    setGeometry(WindowGeometry::toQt(frame, primaryHeight()).toRect());
}

QPointF DraggableClearWindow::desktopPoint(const QPointF &globalQtPoint) const
{
    return WindowGeometry::pointFromQt(globalQtPoint, primaryHeight());
}

void DraggableClearWindow::windowEntered()
{
    // The whole window is no zone: the arrow, unless a zone already took the pointer.
    if (m_resizable && m_currentZone == Zone::None)
        showCursor(Qt::ArrowCursor);
}

void DraggableClearWindow::windowExited()
{
    m_currentZone = Zone::None;
}

void DraggableClearWindow::zoneEntered(Zone zone)
{
    // A zone holds the pointer until zoneExited clears it, so a caller must leave the old zone
    // before entering the next.
    if (!m_resizable || m_currentZone != Zone::None)
        return;
    m_currentZone = zone;
    showCursor(cursorForZone(zone));
}

void DraggableClearWindow::zoneExited(Zone)
{
    // Cleared even while not resizable; only the cursor is left alone then.
    m_currentZone = Zone::None;
    if (m_resizable)
        showCursor(Qt::ArrowCursor);
}

void DraggableClearWindow::showCursor(Qt::CursorShape shape)
{
    m_cursorShape = shape;
    if (shape == Qt::ArrowCursor)
        unsetCursor();
    else
        setCursor(shape);
}

void DraggableClearWindow::trackZoneAt(const QPointF &widgetPoint)
{
    Zone zone = Zone::None;
    if (m_zonesInstalled && rect().contains(widgetPoint.toPoint()))
        zone = WindowGeometry::zoneAt(WindowGeometry::contentPointFromQt(widgetPoint, height()), width(), height());
    // Moves within one zone end here, so entering and leaving happen only on a change.
    if (zone == m_zoneUnderPointer)
        return;
    // Exit comes first because zoneEntered ignores a new zone while one is current.
    if (m_zoneUnderPointer != Zone::None)
        zoneExited(m_zoneUnderPointer);
    m_zoneUnderPointer = zone;
    if (zone != Zone::None)
        zoneEntered(zone);
}

void DraggableClearWindow::setPointerInside(bool inside, const QPointF &widgetPoint)
{
    // Enter events, leave events and moves can all report the same state; only a change gets
    // through, so windowEntered and windowExited alternate. The point is used only on entering.
    if (inside == m_pointerInside)
        return;
    m_pointerInside = inside;
    if (inside) {
        windowEntered();
        trackZoneAt(widgetPoint);
    } else {
        if (m_zoneUnderPointer != Zone::None)
            zoneExited(m_zoneUnderPointer);
        m_zoneUnderPointer = Zone::None;
        windowExited();
    }
}

void DraggableClearWindow::enterEvent(QEnterEvent *event)
{
    ClearWindow::enterEvent(event);
    m_lastGlobalPosition = event->globalPosition();
    setPointerInside(true, event->position());
}

void DraggableClearWindow::leaveEvent(QEvent *event)
{
    ClearWindow::leaveEvent(event);
    setPointerInside(false, {});
}

void DraggableClearWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        ClearWindow::mousePressEvent(event);
        return;
    }
    event->accept();
    m_lastGlobalPosition = event->globalPosition();
    const QRectF frame = desktopFrame();
    const QPointF pointer = desktopPoint(event->globalPosition());
    m_resizing = Zone::None;
    // While not resizable the zone is None and the shape is the arrow, so such a press goes
    // straight on to the move.
    if (m_cursorShape != Qt::ArrowCursor || m_currentZone != Zone::None) {
        // Hit-tested afresh at the press, since the remembered zone dates from an earlier event.
        // Without a zone here the press falls through to a move.
        const Zone zone = m_zonesInstalled ? WindowGeometry::zoneAt(
                                                 WindowGeometry::contentPointFromQt(event->position(), height()),
                                                 width(), height())
                                           : Zone::None;
        if (zone != Zone::None) {
            m_resizing = zone;
            // With y pointing up, the origin plus the size is the upper right corner: origin (100,
            // 200) and size 300 by 150 give (400, 350).
            m_resizeStart = {zone, pointer, frame.topLeft() + QPointF(frame.width(), frame.height()),
                             frame.topLeft()};
            return;
        }
    }
    // A press that starts no resize moves the window from here, never with an offset left
    // over from an earlier move. (QRectF's topLeft is the desktop origin: the bottom left.)
    m_initialLocation = pointer - frame.topLeft();
}

void DraggableClearWindow::mouseMoveEvent(QMouseEvent *event)
{
    // While a button is held Qt keeps sending moves here wherever the pointer goes: leaving
    // the window during a drag shows up as a move outside it.
    m_lastGlobalPosition = event->globalPosition();
    const bool inside = rect().contains(event->position().toPoint());
    if (!(event->buttons() & Qt::LeftButton)) {
        setPointerInside(inside, event->position());
        // setPointerInside looks for a zone only on entering, so moves within the window need this
        // call.
        if (inside)
            trackZoneAt(event->position());
        ClearWindow::mouseMoveEvent(event);
        return;
    }
    event->accept();
    const QPointF pointer = desktopPoint(event->globalPosition());
    const QRectF frame = desktopFrame();
    if (m_resizing == Zone::None) {
        const QPointF origin = WindowGeometry::movedOrigin(pointer, m_initialLocation, frame.height(),
                                                           primaryScreenFrame());
        setDesktopFrame(QRectF(origin, frame.size()));
    } else {
        setDesktopFrame(WindowGeometry::resizedFrame(m_resizeStart, frame, pointer));
    }
    // The window may just have moved under the pointer, so event->position() no longer fits and
    // the point is mapped again. Leaving during a drag clears the current zone but not m_resizing,
    // so a resize goes on outside the window.
    const QPointF local = mapFromGlobal(event->globalPosition());
    setPointerInside(rect().contains(local.toPoint()), local);
}

void DraggableClearWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        ClearWindow::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    m_lastGlobalPosition = event->globalPosition();
    // The border has moved with the size, so the zones are tested again at the position just
    // noted. m_resizing is cleared after this and before the signal: updateTrackingRect still sees
    // isResizing as true, receivers of mouseReleased see false.
    if (m_resizing != Zone::None)
        updateTrackingRect();
    m_resizing = Zone::None;
    Q_EMIT mouseReleased();
}

void DraggableClearWindow::moveEvent(QMoveEvent *event)
{
    ClearWindow::moveEvent(event);
    Q_EMIT moved();
}

void DraggableClearWindow::resizeEvent(QResizeEvent *event)
{
    ClearWindow::resizeEvent(event);
    Q_EMIT resized();
}
