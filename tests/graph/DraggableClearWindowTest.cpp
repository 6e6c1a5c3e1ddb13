#include "GuiApplication.h"
#include "DraggableClearWindow.h"
#include "WindowGeometry.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

// Readable frames in failure messages.
static void PrintTo(const QRectF &rect, std::ostream *os)
{
    *os << "(" << rect.x() << ", " << rect.y() << ", " << rect.width() << " x " << rect.height() << ")";
}

#include <memory>

using WindowGeometry::Zone;

namespace {

// Drives a window with the events Qt delivers for a real pointer, positions given in the
// window's own coordinates at the moment of the event (as Qt computes them).
class Pointer {
public:
    explicit Pointer(QWidget *window)
        : m_window(window)
    {
    }

    void enter(QPoint local)
    {
        m_global = m_window->mapToGlobal(QPointF(local));
        const QPointF at(local);
        QEnterEvent event(at, at, m_global);
        QApplication::sendEvent(m_window, &event);
    }
    void leave()
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(m_window, &event);
    }
    // A move without a button to a point of the window.
    void hover(QPoint local)
    {
        m_global = m_window->mapToGlobal(QPointF(local));
        send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
    }
    void press() { send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton); }
    // Drags by (dx, dy) in Qt's screen coordinates (y down) from where the pointer is.
    void dragBy(double dx, double dy)
    {
        m_global += QPointF(dx, dy);
        send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
    }
    void release() { send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton); }

private:
    void send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, m_window->mapFromGlobal(m_global), m_global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(m_window, &event);
    }

    QWidget *m_window;
    QPointF m_global;
};

class DraggableClearWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvane::test::ensureGuiApplication();
        m_window = std::make_unique<DraggableClearWindow>();
        m_window->setDesktopFrame(QRectF(100, 100, 200, 70));
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        ASSERT_EQ(m_window->desktopFrame(), QRectF(100, 100, 200, 70));
        m_window->setResizable(true);
        m_window->updateTrackingRect();
    }

    std::unique_ptr<DraggableClearWindow> m_window;
};

TEST_F(DraggableClearWindowTest, DragInTheInteriorMovesTheWindow)
{
    QSignalSpy moved(m_window.get(), &DraggableClearWindow::moved);
    Pointer pointer(m_window.get());
    pointer.enter({100, 35});
    EXPECT_EQ(m_window->cursorShape(), Qt::ArrowCursor);
    pointer.press();
    pointer.dragBy(30, -10);
    pointer.dragBy(20, -10);
    pointer.release();
    // Qt's y runs down: 20 up on the screen is 20 up in desktop coordinates.
    EXPECT_EQ(m_window->desktopFrame(), QRectF(150, 120, 200, 70));
    EXPECT_FALSE(m_window->isResizing());
    EXPECT_GE(moved.count(), 2);
}

TEST_F(DraggableClearWindowTest, MoveUpwardsStopsAtTheTopOfThePrimaryScreen)
{
    const double top = DraggableClearWindow::primaryScreenFrame().bottom(); // desktop y of the top
    Pointer pointer(m_window.get());
    pointer.enter({100, 35});
    pointer.press();
    pointer.dragBy(-40, -2000);
    EXPECT_EQ(m_window->desktopFrame(), QRectF(60, top - 70, 200, 70));
    // Down again and sideways: not limited.
    pointer.dragBy(-500, 2000 + 1000);
    pointer.release();
    EXPECT_EQ(m_window->desktopFrame().x(), 60 - 500);
    EXPECT_LT(m_window->desktopFrame().y(), 0);
}

TEST_F(DraggableClearWindowTest, DragsInTheZonesResize)
{
    const struct {
        const char *name;
        QPoint press; // Qt coordinates of the window
        Zone zone;
        Qt::CursorShape cursor;
        QPointF drag; // Qt screen coordinates
        QRectF frame; // desktop coordinates
    } cases[] = {
        // Towards what would be 50 x 20: held at 120 x 42 with the top-left at (100, 170).
        {"bottom-right corner to the minimum", {195, 65}, Zone::BottomRight, Qt::SizeFDiagCursor, {-150, -50},
         {100, 128, 120, 42}},
        // 5 points inside the left border, 30 to the left: 30 wider, right edge fixed.
        {"left edge", {5, 35}, Zone::LeftEdge, Qt::SizeHorCursor, {-30, 0}, {70, 100, 230, 70}},
        {"top edge up by 10", {100, 3}, Zone::TopEdge, Qt::SizeVerCursor, {0, -10}, {100, 100, 200, 80}},
        {"top-right corner", {196, 3}, Zone::TopRight, Qt::SizeBDiagCursor, {10, -10}, {100, 100, 210, 80}},
        {"bottom edge down", {100, 67}, Zone::BottomEdge, Qt::SizeVerCursor, {0, 10}, {100, 90, 200, 80}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_window->setDesktopFrame(QRectF(100, 100, 200, 70));
        QSignalSpy resized(m_window.get(), &DraggableClearWindow::resized);
        Pointer pointer(m_window.get());
        pointer.enter({100, 35});
        pointer.hover(c.press);
        EXPECT_EQ(m_window->currentZone(), c.zone);
        EXPECT_EQ(m_window->cursorShape(), c.cursor);
        pointer.press();
        EXPECT_TRUE(m_window->isResizing());
        // In two steps, as the pointer really goes.
        pointer.dragBy(c.drag.x() / 2, c.drag.y() / 2);
        pointer.dragBy(c.drag.x() / 2, c.drag.y() / 2);
        EXPECT_EQ(m_window->desktopFrame(), c.frame);
        pointer.release();
        EXPECT_FALSE(m_window->isResizing());
        EXPECT_GE(resized.count(), 1);
        pointer.leave();
    }
}

TEST_F(DraggableClearWindowTest, WithoutResizableEveryPressMoves)
{
    m_window->setResizable(false);
    Pointer pointer(m_window.get());
    pointer.enter({100, 35});
    pointer.hover({195, 65}); // the bottom-right corner zone
    EXPECT_EQ(m_window->currentZone(), Zone::None);
    EXPECT_EQ(m_window->cursorShape(), Qt::ArrowCursor);
    pointer.press();
    EXPECT_FALSE(m_window->isResizing());
    pointer.dragBy(-150, -50);
    pointer.release();
    EXPECT_EQ(m_window->desktopFrame(), QRectF(-50, 150, 200, 70));

    // Switched off while the pointer rests in a zone: that zone no longer resizes.
    m_window->setResizable(true);
    pointer.hover({100, 35});
    pointer.hover({195, 65});
    ASSERT_EQ(m_window->currentZone(), Zone::BottomRight);
    m_window->setResizable(false);
    EXPECT_EQ(m_window->cursorShape(), Qt::ArrowCursor);
    pointer.press();
    EXPECT_FALSE(m_window->isResizing());
    pointer.release();
}

TEST_F(DraggableClearWindowTest, LeavingAZoneRestoresTheArrowAndThePressMoves)
{
    Pointer pointer(m_window.get());
    pointer.enter({100, 35});
    pointer.hover({5, 35});
    EXPECT_EQ(m_window->cursorShape(), Qt::SizeHorCursor);
    pointer.hover({5, 5}); // from the left edge into the top-left corner
    EXPECT_EQ(m_window->currentZone(), Zone::TopLeft);
    EXPECT_EQ(m_window->cursorShape(), Qt::SizeFDiagCursor);
    pointer.hover({60, 35});
    EXPECT_EQ(m_window->currentZone(), Zone::None);
    EXPECT_EQ(m_window->cursorShape(), Qt::ArrowCursor);
    pointer.press();
    pointer.dragBy(10, 10);
    pointer.release();
    EXPECT_EQ(m_window->desktopFrame(), QRectF(110, 90, 200, 70));
    // Leaving the window from a zone leaves no zone current either.
    pointer.hover({195, 35});
    EXPECT_EQ(m_window->currentZone(), Zone::RightEdge);
    pointer.leave();
    EXPECT_EQ(m_window->currentZone(), Zone::None);
    EXPECT_EQ(m_window->cursorShape(), Qt::ArrowCursor);
}

TEST_F(DraggableClearWindowTest, PressOutsideTheZonesWhileAZoneIsCurrentMovesFromThatPress)
{
    Pointer pointer(m_window.get());
    pointer.enter({100, 35});
    // A first move leaves its offset behind: grabbed 90 right of the origin.
    pointer.hover({90, 35});
    pointer.press();
    pointer.dragBy(5, 0);
    pointer.release();
    const QRectF before = m_window->desktopFrame();
    // The pointer rests in a zone, then the press arrives in the interior without a move in
    // between (events coalesced): no resize starts, and the drag moves by exactly the drag.
    pointer.hover({195, 65});
    ASSERT_EQ(m_window->currentZone(), Zone::BottomRight);
    {
        const QPointF global = m_window->mapToGlobal(QPointF(20, 35));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 35), global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(m_window.get(), &press);
        EXPECT_FALSE(m_window->isResizing());
        QMouseEvent drag(QEvent::MouseMove, QPointF(20 + 7, 35), global + QPointF(7, 0), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_window.get(), &drag);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(27, 35), global + QPointF(7, 0), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(m_window.get(), &release);
    }
    EXPECT_EQ(m_window->desktopFrame(), before.translated(7, 0));
}

TEST_F(DraggableClearWindowTest, ZonesFollowAResizeAndExistOnlyOnceInstalled)
{
    // Before updateTrackingRect there are no zones: the corner shows no cursor and moves.
    DraggableClearWindow fresh;
    fresh.setResizable(true);
    fresh.setDesktopFrame(QRectF(100, 100, 200, 70));
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
    Pointer freshPointer(&fresh);
    freshPointer.enter({100, 35});
    freshPointer.hover({195, 65});
    EXPECT_EQ(fresh.currentZone(), Zone::None);
    EXPECT_EQ(fresh.cursorShape(), Qt::ArrowCursor);

    // After a resize by the pointer the right edge zone stands at the new border.
    Pointer pointer(m_window.get());
    pointer.enter({100, 35});
    pointer.hover({196, 35});
    pointer.press();
    pointer.dragBy(100, 0);
    pointer.release();
    ASSERT_EQ(m_window->desktopFrame().width(), 300);
    pointer.hover({196, 35});
    EXPECT_EQ(m_window->currentZone(), Zone::None);
    pointer.hover({296, 35});
    EXPECT_EQ(m_window->currentZone(), Zone::RightEdge);
}

} // namespace
