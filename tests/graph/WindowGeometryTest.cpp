#include "WindowGeometry.h"

#include <gtest/gtest.h>

#include <ostream>

// Readable frames in failure messages.
static void PrintTo(const QRectF &rect, std::ostream *os)
{
    *os << "(" << rect.x() << ", " << rect.y() << ", " << rect.width() << " x " << rect.height() << ")";
}

#include <vector>

using WindowGeometry::Zone;

namespace {

struct ZoneCase {
    Zone zone;
    QRectF rect;
};

TEST(WindowGeometryTest, ConversionReflectsAboutThePrimaryHeight)
{
    // A new setting's frame on an 800-high primary screen: top-left at (200, 800 - 270).
    const QRectF desktop(200, 200, 200, 70);
    const QRectF qt = WindowGeometry::toQt(desktop, 800);
    EXPECT_EQ(qt, QRectF(200, 530, 200, 70));
    EXPECT_EQ(WindowGeometry::fromQt(qt, 800), desktop);
    // Above and to the left of the primary screen stays consistent.
    EXPECT_EQ(WindowGeometry::fromQt(WindowGeometry::toQt(QRectF(-50, 900, 10, 20), 600), 600),
              QRectF(-50, 900, 10, 20));
    EXPECT_EQ(WindowGeometry::pointToQt(QPointF(10, 0), 600), QPointF(10, 600));
}

TEST(WindowGeometryTest, ZonesOfA200By70Window)
{
    const std::vector<ZoneCase> cases = {
        {Zone::BottomRight, QRectF(184, 0, 16, 16)}, {Zone::TopRight, QRectF(184, 54, 16, 16)},
        {Zone::BottomLeft, QRectF(0, 0, 16, 16)},    {Zone::TopLeft, QRectF(0, 54, 16, 16)},
        {Zone::TopEdge, QRectF(16, 62, 168, 8)},     {Zone::BottomEdge, QRectF(16, 0, 168, 8)},
        {Zone::RightEdge, QRectF(192, 16, 8, 38)},   {Zone::LeftEdge, QRectF(0, 16, 8, 38)},
    };
    for (const ZoneCase &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.zone));
        EXPECT_EQ(WindowGeometry::zoneRect(c.zone, 200, 70), c.rect);
        // Each zone's own inside corner and centre find that zone.
        EXPECT_EQ(WindowGeometry::zoneAt(c.rect.topLeft(), 200, 70), c.zone);
        EXPECT_EQ(WindowGeometry::zoneAt(c.rect.center(), 200, 70), c.zone);
    }
    EXPECT_TRUE(WindowGeometry::zoneRect(Zone::None, 200, 70).isNull());
}

TEST(WindowGeometryTest, ZoneHitTestSidesAndInterior)
{
    const struct {
        QPointF point;
        Zone zone;
    } cases[] = {
        {{100, 35}, Zone::None},        // interior
        {{8, 35}, Zone::None},          // just right of the left edge zone
        {{7.9, 35}, Zone::LeftEdge},
        {{16, 0}, Zone::BottomEdge},    // the corner's right side is open
        {{15.9, 0}, Zone::BottomLeft},
        {{199.9, 69.9}, Zone::TopRight},
        {{200, 35}, Zone::None},        // outside
        {{-0.1, 35}, Zone::None},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("(%1, %2)").arg(c.point.x()).arg(c.point.y()).toStdString());
        EXPECT_EQ(WindowGeometry::zoneAt(c.point, 200, 70), c.zone);
    }
    // Qt's top-left pixel is in the top-left corner zone, its bottom-right one in the
    // bottom-right zone.
    EXPECT_EQ(WindowGeometry::zoneAt(WindowGeometry::contentPointFromQt(QPointF(0, 0), 70), 200, 70), Zone::TopLeft);
    EXPECT_EQ(WindowGeometry::zoneAt(WindowGeometry::contentPointFromQt(QPointF(199, 69), 70), 200, 70),
              Zone::BottomRight);
    EXPECT_EQ(WindowGeometry::zoneAt(WindowGeometry::contentPointFromQt(QPointF(100, 0), 70), 200, 70),
              Zone::TopEdge);
}

// A resize started by a press at `press` in the zone of a frame.
WindowGeometry::ResizeStart startAt(Zone zone, const QRectF &frame, const QPointF &press)
{
    return {zone, press, QPointF(frame.right(), frame.bottom()), frame.topLeft()};
}

TEST(WindowGeometryTest, BottomRightDragStopsAtTheSmallestSizeWithTheTopLeftFixed)
{
    const QRectF frame(100, 100, 200, 70);
    // 5 points inside the corner; the pointer goes where a 50 x 20 window would put it.
    const auto start = startAt(Zone::BottomRight, frame, QPointF(295, 105));
    const QRectF result = WindowGeometry::resizedFrame(start, frame, QPointF(145, 155));
    EXPECT_EQ(result.size(), QSizeF(120, 42));
    EXPECT_EQ(result.x(), 100);
    EXPECT_EQ(result.y() + result.height(), 170);
    // A step at a time lands in the same place.
    QRectF stepped = frame;
    for (double x = 295, y = 105; x >= 145; x -= 10, y += 10.0 / 3)
        stepped = WindowGeometry::resizedFrame(start, stepped, QPointF(x, std::min(y, 155.0)));
    stepped = WindowGeometry::resizedFrame(start, stepped, QPointF(145, 155));
    EXPECT_EQ(stepped, result);
}

TEST(WindowGeometryTest, EdgeAndCornerDragsKeepTheOppositeSideFixed)
{
    const QRectF frame(100, 100, 200, 70);
    const struct {
        const char *name;
        Zone zone;
        QPointF press;
        QPointF pointer;
        QRectF expected;
    } cases[] = {
        // 5 points inside the left border, 30 to the left: 30 wider, right edge fixed.
        {"left edge", Zone::LeftEdge, {105, 135}, {75, 135}, {70, 100, 230, 70}},
        // Up by 10: 10 higher, bottom fixed.
        {"top edge", Zone::TopEdge, {200, 166}, {200, 176}, {100, 100, 200, 80}},
        {"bottom edge", Zone::BottomEdge, {200, 104}, {200, 94}, {100, 90, 200, 80}},
        {"right edge", Zone::RightEdge, {296, 135}, {316, 120}, {100, 100, 220, 70}},
        {"top-left", Zone::TopLeft, {104, 166}, {84, 186}, {80, 100, 220, 90}},
        {"top-right", Zone::TopRight, {296, 166}, {306, 176}, {100, 100, 210, 80}},
        {"bottom-left", Zone::BottomLeft, {104, 104}, {94, 84}, {90, 80, 210, 90}},
        // A left edge pushed past the right one stops at the minimum with the right fixed.
        {"left edge, too far", Zone::LeftEdge, {105, 135}, {400, 135}, {180, 100, 120, 70}},
        {"top edge, too far", Zone::TopEdge, {200, 166}, {200, 0}, {100, 100, 200, 42}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF result = WindowGeometry::resizedFrame(startAt(c.zone, frame, c.press), frame, c.pointer);
        EXPECT_EQ(result, c.expected);
    }
}

TEST(WindowGeometryTest, LeftEdgeKeepsThePointersOffsetOverManySteps)
{
    QRectF frame(100, 100, 200, 70);
    const auto start = startAt(Zone::LeftEdge, frame, QPointF(105, 135));
    for (int dx = 1; dx <= 30; ++dx)
        frame = WindowGeometry::resizedFrame(start, frame, QPointF(105 - dx, 135));
    EXPECT_EQ(frame, QRectF(70, 100, 230, 70));
    EXPECT_EQ(75 - frame.x(), 5); // the border stays 5 points left of the pointer
}

TEST(WindowGeometryTest, ResizeSizeIsNarrowedToFloat)
{
    const QRectF frame(0, 0, 200, 70);
    const auto start = startAt(Zone::RightEdge, frame, QPointF(196, 35));
    const QRectF result = WindowGeometry::resizedFrame(start, frame, QPointF(196.1, 35));
    EXPECT_EQ(result.width(), static_cast<double>(static_cast<float>(200.1)));
    EXPECT_NE(result.width(), 200.1);
}

TEST(WindowGeometryTest, MoveStopsOnlyAtTheTopOfThePrimaryScreen)
{
    const QRectF screen(0, 0, 800, 600);
    const QPointF offset(10, 10); // pointer minus origin at the press
    const struct {
        const char *name;
        QPointF pointer;
        QPointF origin;
    } cases[] = {
        {"up past the top", {300, 700}, {290, 530}},
        {"top edge exactly at the top", {300, 540}, {290, 530}},
        {"sideways off the screen", {-500, 300}, {-510, 290}},
        {"down below the screen", {300, -400}, {290, -410}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowGeometry::movedOrigin(c.pointer, offset, 70, screen), c.origin);
    }
    // A primary screen whose frame does not start at 0.
    EXPECT_EQ(WindowGeometry::movedOrigin({0, 2000}, {0, 0}, 70, QRectF(0, 100, 800, 600)), QPointF(0, 630));
}

TEST(WindowGeometryTest, FadeIsLinearInTenSteps)
{
    const float expected[] = {0.595f, 0.64f, 0.685f, 0.73f, 0.775f, 0.82f, 0.865f, 0.91f, 0.955f, 1.0f};
    double current = 0.55f;
    for (int remaining = 10, i = 0; remaining > 0; --remaining, ++i) {
        const float next = WindowGeometry::fadeStep(current, 1.0f, remaining);
        EXPECT_NEAR(next, expected[i], 1e-6) << "step " << i + 1;
        current = next;
    }
    EXPECT_EQ(current, 1.0);
}

TEST(WindowGeometryTest, FadeStepEdges)
{
    // Down to zero lands on zero; a count below one takes the rest at once; the result is
    // held to [-1, 1].
    double current = 0.55f;
    for (int remaining = 10; remaining > 0; --remaining)
        current = WindowGeometry::fadeStep(current, 0.0f, remaining);
    EXPECT_NEAR(current, 0.0, 1e-6);
    EXPECT_EQ(WindowGeometry::fadeStep(0.2, 0.8f, 0), 0.8f);
    EXPECT_EQ(WindowGeometry::fadeStep(0.5, 3.0f, 1), 1.0f);
    EXPECT_EQ(WindowGeometry::fadeStep(0.5, -3.0f, 1), -1.0f);
}

} // namespace
