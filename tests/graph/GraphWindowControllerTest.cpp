// The graph window controller: where a window goes on which screen, when its frame is
// recorded, what a history does to it (threshold, graph, text), how it follows its setting,
// and what closing stores.

#include "GuiApplication.h"
#include "GraphSettingWindowController.h"
#include "GraphView.h"
#include "GraphViewSetting.h"
#include "GraphViewWindow.h"
#include "GraphWindowController.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <memory>

namespace {

// Checks the placement arithmetic with plain rectangles first, then the controller with real
// widgets and a settings file in a temporary directory. Stored frames use desktop coordinates,
// where y grows upwards from the bottom of the primary screen, while Qt's y grows downwards from
// the top, so expected Qt positions come from screen height - y - frame height. A controller
// builds its window at construction but places and shows it later from the event loop; tests
// either wait for isPlaced() or use that gap on purpose. Controller, window and graph view share
// one setting object, and readings enter through setUsageCacheArray(), which updates threshold
// state, graph and text.
QRect primaryGeometry()
{
    return QGuiApplication::primaryScreen()->geometry();
}

// Oldest reading first: the last element is the one that the threshold and the text go by.
QVariantList history(std::initializer_list<double> values)
{
    QVariantList list;
    for (double v : values)
        list << v;
    return list;
}

class GraphWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because widgets and screens need a running application object.
        corvane::test::ensureGuiApplication();
        ASSERT_TRUE(m_home.isValid());
        // Read before it is overwritten, so that TearDown() can put it back.
        m_oldConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit());
        m_defaults = std::make_unique<UserDefaults>(m_home.filePath(QStringLiteral("Corvane.conf")));
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", m_oldConfigHome); }

    // A controller whose window has been placed and shown.
    std::unique_ptr<GraphWindowController> openWindow(const QString &key)
    {
        auto controller = std::make_unique<GraphWindowController>(key, *m_defaults);
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void.
        // The wait also runs the event loop, without which the placement would never happen.
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller->isPlaced(); }, 5000));
        return controller;
    }

    // Stands in for an earlier session. The frame is in desktop coordinates, and the name is the
    // key without its type or process number: "CPU1" for the key "CPUUsage__CPU1". Call it before
    // building the controller that is to find the frame.
    void storeFrame(const QString &settingsName, const QRectF &frame, int screenNumber)
    {
        GraphViewSetting setting;
        setting.setWindowRect(frame);
        setting.setScreenNumber(screenNumber);
        setting.store(*m_defaults, settingsName);
    }

    // Declared before the defaults, so it is destroyed after them and the directory outlives the
    // object that uses a file in it.
    QTemporaryDir m_home;
    QByteArray m_oldConfigHome;
    std::unique_ptr<UserDefaults> m_defaults;
};

} // namespace

// A stored number counts only from 0 up to screenCount - 1; anything else falls back to the
// primary's index. With no screens even 0 is out of range, and the result is the -1 passed in as
// the primary.
TEST(GraphWindowPlacement, ScreenChoice)
{
    const struct {
        int screenNumber, screenCount, primary, expected;
    } cases[] = {
        {3, 1, 0, 0},  // beyond one screen: the primary
        {3, 2, 0, 0},  // beyond two
        {3, 2, 1, 1},  // the primary need not be the first
        {-1, 2, 1, 1}, // stood on no screen
        {1, 2, 0, 1},  // a screen that is there
        {0, 0, -1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.screenNumber << " of " << c.screenCount);
        EXPECT_EQ(GraphWindowPlacement::chosenScreen(c.screenNumber, c.screenCount, c.primary), c.expected);
    }
}

// A frame remembered for the screen wins unchecked. Otherwise the saved frame is kept if it lies
// wholly on the screen, edges included, and if not it moves to (200, 200) with its size unchanged.
// That fallback is a point in desktop coordinates, not relative to the chosen screen, so a frame
// rejected on the second screen lands on the primary.
TEST(GraphWindowPlacement, FrameForTheChosenScreen)
{
    // Desktop coordinates: the primary 1920 x 1080 spans y 0..1080; a second screen to its
    // right, 1280 x 1024 top-aligned, spans y 56..1080.
    const QRect primary(0, 0, 1920, 1080);
    const QRect second(1920, 0, 1280, 1024);
    // An empty rectangle means that nothing is remembered for the screen.
    const QRectF none(0, 0, 0, 0);
    const struct {
        const char *name;
        QRectF saved, remembered;
        QRect screen;
        QRectF expected;
    } cases[] = {
        {"wholly on the screen", {200, 200, 200, 70}, none, primary, {200, 200, 200, 70}},
        {"touching the screen's edges", {0, 0, 1920, 1080}, none, primary, {0, 0, 1920, 1080}},
        {"over the right edge", {1800, 500, 200, 70}, none, primary, {200, 200, 200, 70}},
        {"below the bottom", {300, -10, 250, 90}, none, primary, {200, 200, 250, 90}},
        {"on the second screen", {2000, 100, 200, 70}, none, second, {2000, 100, 200, 70}},
        {"below the second screen's bottom", {2000, 20, 200, 70}, none, second, {200, 200, 200, 70}},
        {"no screen at all", {200, 200, 200, 70}, none, QRect(), {200, 200, 200, 70}},
        {"no screen, elsewhere", {500, 600, 200, 70}, none, QRect(), {200, 200, 200, 70}},
        {"remembered for the screen, even off it", {200, 200, 200, 70}, {5000, 5000, 300, 80}, primary,
         {5000, 5000, 300, 80}},
    };
    // 1080 is the primary's height, passed for both screens because it is what turns Qt's y into
    // desktop y. The second screen's bottom is 1080 - 1024 = 56, so a saved y of 20 is below it
    // while 100 is on it. At the right edge, 1800 + 200 = 2000 passes 1920.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GraphWindowPlacement::place(c.saved, c.remembered, c.screen, 1080), c.expected);
    }
}

// Takes Qt frames, unlike place(). The screen holding the larger part wins: at x 1850 a 200 wide
// window has 70 on the first screen and 130 on the second; at x 1800 it is 120 against 80. No
// overlap, or an empty list, gives -1.
TEST(GraphWindowPlacement, ScreenAWindowStandsOn)
{
    // The position in this list is the index returned.
    const QList<QRect> screens{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    const struct {
        QRectF qtFrame;
        int expected;
    } cases[] = {
        {{100, 100, 200, 70}, 0},
        {{1850, 100, 200, 70}, 1},  // more of it on the second
        {{1800, 100, 200, 70}, 0},  // more on the first
        {{1950, 1030, 200, 70}, -1}, // below the second screen, beside the first
        {{-500, -500, 200, 70}, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.qtFrame.x() << "," << c.qtFrame.y());
        EXPECT_EQ(GraphWindowPlacement::screenIndexOf(c.qtFrame, screens), c.expected);
    }
    EXPECT_EQ(GraphWindowPlacement::screenIndexOf({100, 100, 200, 70}, {}), -1);
}

TEST_F(GraphWindowControllerTest, NewWindowIsBuiltAndPlacedForTheDefaults)
{
    // Built directly instead of through openWindow(), so the state before placement can be
    // checked: no event loop runs until the wait below.
    GraphWindowController controller(QStringLiteral("CPUUsage__412//Finder"), *m_defaults);
    GraphViewWindow *window = controller.window();
    // The resting opacity applies before the window is shown, so it never flashes opaque.
    EXPECT_FLOAT_EQ(float(window->alphaValue()), 0.55f);
    EXPECT_TRUE(window->isResizable());
    // The same object, not an equal copy; a change made through one of them is seen by the others.
    EXPECT_EQ(window->viewSetting(), controller.viewSetting());
    EXPECT_EQ(window->titleField()->text(), QStringLiteral("Finder"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Finder"));
    ASSERT_NE(controller.graphView(), nullptr);
    EXPECT_NE(qobject_cast<CPUGraphView *>(controller.graphView()), nullptr);
    EXPECT_EQ(controller.graphView()->parentWidget(), window->graphArea());
    EXPECT_EQ(controller.graphView()->viewSetting(), controller.viewSetting());
    EXPECT_FALSE(window->isVisible()) << "shown only once placed";

    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isPlaced(); }, 5000));
    EXPECT_TRUE(window->isVisible());
    const QRect screen = primaryGeometry();
    // The default frame is (200, 200, 200, 70) in desktop coordinates, so Qt's y is height - 200 -
    // 70; on a screen 1080 high that is 810.
    EXPECT_EQ(window->geometry(), QRect(200, screen.height() - 270, 200, 70));
    EXPECT_EQ(controller.currentScreenRect(), screen);

    // The view's class depends on the key and is settled at construction, so this one needs no
    // wait.
    GraphWindowController network(QStringLiteral("Network__NetworkInMinuteStats"), *m_defaults);
    EXPECT_NE(qobject_cast<NetworkGraphView *>(network.graphView()), nullptr);
}

// Stored y 60 with height 100 gives Qt y h - 160. In the last case the frame starts 100 before the
// right edge and is 300 wide, so it falls back to (200, 200) and y becomes h - 200 - 100 = h -
// 300, keeping its size.
TEST_F(GraphWindowControllerTest, StoredFrameAndScreenDecideThePlace)
{
    const QRect screen = primaryGeometry();
    const double h = screen.height();
    const struct {
        const char *name;
        QRectF stored;
        int screenNumber;
        QRect expectedQt;
    } cases[] = {
        {"on the screen", {50, 60, 300, 100}, 0, QRect(50, int(h - 160), 300, 100)},
        {"screen 3 of one: the primary", {50, 60, 300, 100}, 3, QRect(50, int(h - 160), 300, 100)},
        {"stood on no screen", {50, 60, 300, 100}, -1, QRect(50, int(h - 160), 300, 100)},
        {"partly off the screen", {double(screen.width()) - 100, 60, 300, 100}, 0,
         QRect(200, int(h - 300), 300, 100)},
    };
    // The rounds share one settings name, so each store replaces the frame of the round before. It
    // must come before openWindow(), which places the window by it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        storeFrame(QStringLiteral("CPU1"), c.stored, c.screenNumber);
        const auto controller = openWindow(QStringLiteral("CPUUsage__CPU1"));
        EXPECT_EQ(controller->window()->geometry(), c.expectedQt);
    }
}

TEST_F(GraphWindowControllerTest, FrameIsRecordedOnlyWhileOnItsOwnScreen)
{
    const auto controller = openWindow(QStringLiteral("CPUUsage__CPU2"));
    GraphViewWindow *window = controller->window();
    GraphViewSetting *setting = controller->viewSetting();
    const QRect screen = primaryGeometry();

    // Moved and resized within its screen: recorded at every change.
    const QRectF moved(40, 50, 260, 90);
    // No event loop runs between this call and the checks, so the frame has to be recorded before
    // the call returns.
    window->setDesktopFrame(moved);
    EXPECT_EQ(setting->windowRect(), moved);
    // The frame is kept twice: as the window's current frame and as the one remembered for this
    // screen, which place() prefers when the window comes back to it.
    EXPECT_EQ(setting->windowRectForScreen(screen), moved);
    EXPECT_EQ(setting->screenNumber(), 0);

    // Off every screen: nothing recorded.
    window->setDesktopFrame(QRectF(-5000, -5000, 260, 90));
    // The last frame on a real screen survives, which is what lets the placement below bring the
    // window back.
    EXPECT_EQ(setting->windowRect(), moved);
    EXPECT_EQ(setting->screenNumber(), 0);

    // A placement (as after a change of screens) brings it back to its own screen's frame.
    controller->setWindowFrame();
    EXPECT_EQ(window->desktopFrame(), moved);

    // Recording by hand where it stands on no screen says so.
    window->setDesktopFrame(QRectF(-5000, -5000, 260, 90));
    // Unlike the recording on a move, an explicit save does not skip a window that is off every
    // screen: it stores -1 and files the frame under an empty screen rectangle.
    controller->saveWindowFrame();
    EXPECT_EQ(setting->screenNumber(), -1);
    EXPECT_EQ(setting->windowRectForScreen(QRect()), QRectF(-5000, -5000, 260, 90));
}

TEST_F(GraphWindowControllerTest, HistoryDecidesThresholdGraphAndText)
{
    // A non-zero type hides below the limit and 0 hides above it. Readings are scaled before the
    // comparison: 0.49 becomes 49, under 50, while 0.5 becomes exactly 50 and stays visible. A
    // null text means the expected text is taken from the key.
    const struct {
        const char *key;
        bool useThreshold;
        float threshold;
        qint32 thresholdType;
        double last;
        bool under;
        const char *text;
    } cases[] = {
        {"CPUUsage__CPU3", true, 50, 1, 0.5, false, "50.0%"}, // equal to the limit: not hidden
        {"CPUUsage__CPU3", true, 50, 1, 0.49, true, "49.0%"},
        {"CPUUsage__CPU3", true, 50, 0, 0.456, false, "45.6%"},
        {"CPUUsage__CPU3", false, 50, 1, 0.1, false, "10.0%"}, // threshold hiding off
        {"Temperature__CPU Die", true, 70, 0, 70.5, true, "70.5℃"},
        {"FanMove__Fan0", true, 2000, 1, 1234.6, true, "1235RPM"},
        // Kilobytes against bytes: 100 KB is 102400.
        {"Network__NetworkInMinuteStats", true, 100, 1, 102399, true, nullptr},
        {"Network__NetworkInMinuteStats", true, 100, 1, 102400, false, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.last);
        GraphWindowController controller(QString::fromUtf8(c.key), *m_defaults);
        GraphViewSetting *setting = controller.viewSetting();
        // The threshold is set before the readings arrive, because the state is worked out when a
        // history comes in.
        setting->setUseThreshold(c.useThreshold);
        setting->setThreshold(c.threshold);
        setting->setThresholdType(c.thresholdType);
        // Only the last reading may decide. In the first case the earlier ones scale to 20, 30 and
        // 40, all under the limit of 50, yet the window must not count as hidden.
        const QVariantList readings = history({0.2, 0.3, 0.4, 0.3, c.last});
        controller.setUsageCacheArray(readings);
        EXPECT_EQ(controller.window()->underThreshold(), c.under);
        // ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(controller.graphView()->usageCacheArray().has_value());
        EXPECT_EQ(*controller.graphView()->usageCacheArray(), readings);
        const QString expected = c.text ? QString::fromUtf8(c.text) : controller.key().lastValueText(readings);
        EXPECT_EQ(controller.window()->lastValueField()->text(), expected);
        // Keeps the network cases meaningful: their expected text comes from the key itself, so
        // two empty strings would otherwise match.
        EXPECT_FALSE(expected.isEmpty());
    }
}

// A missing history counts as a reading of 0 and still goes through the threshold test. The type
// is left at its default, so the check also relies on that default hiding below the limit. Network
// windows show an empty text rather than a zero.
TEST_F(GraphWindowControllerTest, NoHistoryShowsZeroAndLeavesTheWindow)
{
    GraphWindowController cpu(QStringLiteral("CPUTotalUsage"), *m_defaults);
    cpu.viewSetting()->setUseThreshold(true);
    cpu.viewSetting()->setThreshold(10);
    cpu.setUsageCacheArray(std::nullopt);
    EXPECT_EQ(cpu.window()->lastValueField()->text(), QStringLiteral("0.0%"));
    EXPECT_TRUE(cpu.window()->underThreshold()) << "0 is below 10";
    // The graph is handed the missing history as it is, not as a list holding a zero.
    EXPECT_FALSE(cpu.graphView()->usageCacheArray().has_value());

    GraphWindowController network(QStringLiteral("Network__NetworkOutMinuteStats"), *m_defaults);
    network.setUsageCacheArray(QVariantList{});
    EXPECT_EQ(network.window()->lastValueField()->text(), QString());
}

TEST_F(GraphWindowControllerTest, WindowFollowsItsSetting)
{
    GraphWindowController controller(QStringLiteral("CPUTotalUsage"), *m_defaults);
    GraphViewWindow *window = controller.window();
    GraphViewSetting *setting = controller.viewSetting();

    // The resting opacity at once, without a fade.
    setting->setValueForKey(QStringLiteral("alphaWithoutPoint"), 0.3f);
    EXPECT_FLOAT_EQ(float(window->alphaValue()), 0.3f);
    EXPECT_FALSE(window->isFading());

    // On the hiding side with hiding on: the next history hides it; switching hiding off
    // fades back to the resting opacity at once, without waiting for a history.
    setting->setValueForKey(QStringLiteral("useThreshold"), true);
    setting->setValueForKey(QStringLiteral("threshold"), 50.0f);
    // 0.1 scales to 10, below 50, so the window counts as under the threshold and its target
    // opacity becomes 0.
    controller.setUsageCacheArray(history({0.1, 0.1, 0.1, 0.1, 0.1}));
    ASSERT_TRUE(window->underThreshold());
    EXPECT_FLOAT_EQ(window->targetAlphaValue(), 0.0f);
    // Only the fade target changes here. The state worked out from the last history stays, which
    // is why switching hiding on again below aims at 0 without new readings.
    setting->setValueForKey(QStringLiteral("useThreshold"), false);
    EXPECT_TRUE(window->isFading());
    EXPECT_FLOAT_EQ(window->targetAlphaValue(), 0.3f);

    // A changed threshold side fades to what the current state calls for.
    setting->setValueForKey(QStringLiteral("useThreshold"), true);
    EXPECT_FLOAT_EQ(window->targetAlphaValue(), 0.0f);
    setting->setValueForKey(QStringLiteral("thresholdType"), 0);
    EXPECT_FLOAT_EQ(window->targetAlphaValue(), 0.0f) << "the state is recomputed by the next history only";
    // With type 0 the window hides above the limit. 10 is not above 50, so the same readings now
    // clear the state and the target returns to 0.3.
    controller.setUsageCacheArray(history({0.1, 0.1, 0.1, 0.1, 0.1}));
    EXPECT_FALSE(window->underThreshold());
    EXPECT_FLOAT_EQ(window->targetAlphaValue(), 0.3f);
}

TEST_F(GraphWindowControllerTest, ClosingStoresTheSettingWithTheFrame)
{
    {
        // The inner scope destroys this controller before anything is read back, so the values
        // checked can only come from what was stored.
        const auto controller = openWindow(QStringLiteral("CPUUsage__412//Finder"));
        controller->viewSetting()->setLineColor(Qt::blue);
        controller->window()->setDesktopFrame(QRectF(70, 80, 240, 60));
        controller->close();
        EXPECT_FALSE(controller->window()->isVisible());
    }
    // Writes the defaults out to the file; the second UserDefaults below reads that file and would
    // miss values still held in memory.
    ASSERT_TRUE(m_defaults->synchronize());
    // Another process of the same name, after a restart, opens with it.
    UserDefaults reread(m_defaults->fileName());
    // Filed under the bare process name. That is why the key with number 977 finds what the one
    // with 412 stored.
    const std::unique_ptr<GraphViewSetting> stored = GraphViewSetting::load(reread, QStringLiteral("Finder"));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->windowRect(), QRectF(70, 80, 240, 60));
    EXPECT_EQ(stored->lineColor(), QColor(Qt::blue));
    EXPECT_EQ(stored->screenNumber(), 0);
    const auto again = openWindow(QStringLiteral("CPUUsage__977//Finder"));
    EXPECT_EQ(again->window()->desktopFrame(), QRectF(70, 80, 240, 60));
}

TEST_F(GraphWindowControllerTest, ClosedBeforeItWasPlacedKeepsTheStoredFrame)
{
    // Differs from the default frame, so overwriting it with the geometry of a window not yet
    // placed would show up below.
    storeFrame(QStringLiteral("CPU4"), QRectF(300, 310, 250, 80), 0);
    GraphWindowController controller(QStringLiteral("CPUUsage__CPU4"), *m_defaults);
    // No event loop has run since construction, so the placement is still pending here.
    controller.close();
    QTest::qWait(50); // the placement timer has passed; it must not show a closed window
    EXPECT_FALSE(controller.window()->isVisible());
    const std::unique_ptr<GraphViewSetting> stored = GraphViewSetting::load(*m_defaults, QStringLiteral("CPU4"));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->windowRect(), QRectF(300, 310, 250, 80));
}

TEST_F(GraphWindowControllerTest, CloseButtonAsksForTheClose)
{
    const auto controller = openWindow(QStringLiteral("CPUTotalUsage"));
    // Attached before the click, since a spy records only signals sent after it was made.
    QSignalSpy requests(controller.get(), &GraphWindowController::closeRequested);
    // The button only sends the request, with the window key as its argument; closing is left to
    // whoever receives it.
    controller->window()->closeButton()->click();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.at(0).at(0).toString(), QStringLiteral("CPUTotalUsage"));

    // The application's own close (as quitting closes every window) is not refused, or the
    // quit would be given up.
    EXPECT_TRUE(controller->window()->close());
    // Closing the window directly does not send a second request.
    EXPECT_EQ(requests.size(), 1);
}

TEST_F(GraphWindowControllerTest, SettingsWindowIsMadeOnceAndClosesWithTheGraphWindow)
{
    const auto controller = openWindow(QStringLiteral("CPUUsage__CPU1"));
    // The settings controller is made on the first click and kept. The second click must return
    // the same pointer, not a second panel for the same window.
    EXPECT_EQ(controller->settingController(), nullptr);
    controller->window()->settingButton()->click();
    GraphSettingWindowController *settings = controller->settingController();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->window()->isVisible());
    // The panel edits the graph window's own setting object, so changes need no copying back.
    EXPECT_EQ(settings->viewSetting(), controller->viewSetting());
    controller->window()->settingButton()->click();
    EXPECT_EQ(controller->settingController(), settings);

    controller->close();
    // The pointer taken earlier is still used here: closing hides the settings window but leaves
    // its controller alive.
    EXPECT_FALSE(settings->window()->isVisible());
    // Its position went into the defaults with the graph window's setting.
    EXPECT_TRUE(m_defaults->contains(QStringLiteral("ViewSettingWindow_CPUUsage__CPU1/x")));
    controller->showSettingPanel();
    EXPECT_FALSE(settings->window()->isVisible()) << "a closed graph window opens no settings";
}

TEST_F(GraphWindowControllerTest, HiddenWindowKeepsTakingHistories)
{
    const auto controller = openWindow(QStringLiteral("CPUTotalUsage"));
    // Hiding is not closing: readings still reach the graph and the text, so the window is up to
    // date when it is shown again.
    controller->hideWindow();
    EXPECT_FALSE(controller->window()->isVisible());
    const QVariantList readings = history({0.1, 0.2, 0.3, 0.4, 0.5});
    controller->setUsageCacheArray(readings);
    EXPECT_EQ(controller->graphView()->usageCacheArray(), readings);
    EXPECT_EQ(controller->window()->lastValueField()->text(), QStringLiteral("50.0%"));
    controller->showWindow();
    EXPECT_TRUE(controller->window()->isVisible());

    // Hidden before the first placement: it is placed but stays hidden until shown.
    GraphWindowController early(QStringLiteral("CPUUsage__CPU1"), *m_defaults);
    early.hideWindow();
    // Being placed and being visible are separate states. The pending placement still completes
    // after hideWindow() but must not show the window; only showWindow() does that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return early.isPlaced(); }, 5000));
    EXPECT_FALSE(early.window()->isVisible());
    early.showWindow();
    EXPECT_TRUE(early.window()->isVisible());
}
