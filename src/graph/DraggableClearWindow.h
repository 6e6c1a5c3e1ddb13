#pragma once

#include "ClearWindow.h"
#include "WindowGeometry.h"

#include <QPointF>
#include <QRectF>

// A ClearWindow the pointer moves and resizes: a drag anywhere moves it, a drag that starts
// in one of the eight zones along its border resizes it, and the pointer takes a resize shape
// while it rests in a zone. Qt has no tracking areas: the zones are hit-tested on every
// pointer move, enter and leave, and a change of zone counts as leaving one and entering the
// other. The zones exist once updateTrackingRect has run; they follow the window's size.
//
// The arithmetic is in desktop coordinates (origin at the bottom left of the primary screen,
// y up), see WindowGeometry.
class DraggableClearWindow : public ClearWindow {
    Q_OBJECT
    Q_DISABLE_COPY(DraggableClearWindow)
    Q_PROPERTY(bool resizable READ isResizable WRITE setResizable)

public:
    using Zone = WindowGeometry::Zone;

    explicit DraggableClearWindow(QWidget *parent = nullptr);
    ~DraggableClearWindow() override;

    // Whether the zones show their cursors and so can be grabbed; false until set. While
    // false every press moves the window.
    bool isResizable() const { return m_resizable; }
    void setResizable(bool resizable);
    // A resize by the pointer is in progress.
    bool isResizing() const { return m_resizing != Zone::None; }
    Zone resizingZone() const { return m_resizing; }
    // The zone the pointer rests in (only while resizable), and the cursor shown for it.
    Zone currentZone() const { return m_currentZone; }
    Qt::CursorShape cursorShape() const { return m_cursorShape; }

    // Installs the resize zones for the window's size.
    virtual void updateTrackingRect();

    // The window's frame on the desktop, in desktop coordinates, and setting it.
    QRectF desktopFrame() const;
    void setDesktopFrame(const QRectF &frame);
    // The primary screen's height, which the two coordinate systems reflect about, and its
    // frame in desktop coordinates; 0 and an empty frame without a screen.
    static double primaryHeight();
    static QRectF primaryScreenFrame();

Q_SIGNALS:
    // Every change of the window's position or size, also one not made by the pointer.
    void moved();
    void resized();
    // A mouse button was released over the window (after a move or resize ended).
    void mouseReleased();

protected:
    // Entering and leaving the window as a whole. Here: entering sets the arrow while no zone
    // is current, leaving leaves no zone current. Subclasses add their own reaction.
    virtual void windowEntered();
    virtual void windowExited();
    bool pointerInside() const { return m_pointerInside; }
    bool zonesInstalled() const { return m_zonesInstalled; }

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setPointerInside(bool inside, const QPointF &widgetPoint);
    void trackZoneAt(const QPointF &widgetPoint);
    void zoneEntered(Zone zone);
    void zoneExited(Zone zone);
    void showCursor(Qt::CursorShape shape);
    QPointF desktopPoint(const QPointF &globalQtPoint) const;

    bool m_resizable = false;
    bool m_zonesInstalled = false;
    bool m_pointerInside = false;
    Zone m_resizing = Zone::None;
    Zone m_currentZone = Zone::None;
    // The zone the pointer was last seen in, resizable or not: the emulated tracking area.
    Zone m_zoneUnderPointer = Zone::None;
    Qt::CursorShape m_cursorShape = Qt::ArrowCursor;
    QPointF m_lastGlobalPosition;
    QPointF m_initialLocation;
    WindowGeometry::ResizeStart m_resizeStart;
};
