// The application controller's graph windows: one window per key from the menu, the open
// keys saved in their order and reopened at start, the settings of open windows stored when
// the application quits (also on SIGTERM), closing, hiding and feeding.

#include "gui/GuiTestSupport.h"

#include "GraphSettingWindowController.h"
#include "GraphView.h"
#include "GraphViewSetting.h"
#include "GraphViewWindow.h"
#include "GraphWindowController.h"
#include "MenuEntry.h"
#include "MenuUtility.h"
#include "QuitOnSignal.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QTimer>
#include <QtTest/QTest>

#include <csignal>

using corvane::test::ControllerHarness;
using corvane::test::QuitWay;
using corvane::test::quitAndRun;
using corvane::test::quitWays;

namespace {

// Builds the action a menu would hold for this key, so that performAction() finds the key in the
// action's entry. The caller owns the action and keeps it alive across the calls.
std::unique_ptr<QAction> graphEntry(const QString &key)
{
    MenuEntry entry;
    entry.action = MenuAction::ShowGraphView;
    entry.graphKey = key;
    return std::unique_ptr<QAction>(MenuUtility::newItem(key, entry));
}

// Counts over the whole process, not per controller, so a caller compares with a count it took
// before.
int graphWindowCount()
{
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        count += qobject_cast<GraphViewWindow *>(widget) != nullptr;
    return count;
}

// Waits up to five seconds for every open graph window to be placed; with no open keys it succeeds
// at once. Tests that set a frame call this first, so that a late placement can't overwrite it.
bool waitPlaced(Controller &controller)
{
    return QTest::qWaitFor(
        [&] {
            for (const QString &key : controller.graphWindowKeys()) {
                const GraphWindowController *window = controller.graphWindowControllerForKey(key);
                if (!window || !window->isPlaced())
                    return false;
            }
            return true;
        },
        5000);
}

// The setting stored in a settings file's text, as the next start reads it.
std::unique_ptr<GraphViewSetting> storedSetting(const QString &settingsFile, const QString &settingsName)
{
    // Opened afresh from the file, so only what was really written is seen, and read-only, so
    // looking changes nothing.
    UserDefaults defaults(settingsFile, UserDefaults::Access::ReadOnly);
    return GraphViewSetting::load(defaults, settingsName);
}

class ControllerGraphWindowsTest : public ::testing::Test {
protected:
    void SetUp() override { corvane::test::ensureGuiApplication(); }
};

} // namespace

// Asks for the same key three times, twice through the menu action and once directly, and expects
// the first window to serve them all.
TEST_F(ControllerGraphWindowsTest, OneWindowPerKey)
{
    ControllerHarness h("[General]\nNotFirstLaunch=true\n");
    Controller &controller = h.controller();
    controller.awakeFromNib();
    const int before = graphWindowCount();

    const std::unique_ptr<QAction> entry = graphEntry(QStringLiteral("CPUUsage__CPU1"));
    controller.performAction(entry.get());
    GraphWindowController *first = controller.graphWindowControllerForKey(QStringLiteral("CPUUsage__CPU1"));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(waitPlaced(controller));
    // A frame no default is likely to match: placing the window again, or replacing it, would show
    // in the comparison below.
    first->window()->setDesktopFrame(QRectF(30, 40, 220, 80));

    controller.performAction(entry.get());
    controller.showGraphViewForKey(QStringLiteral("CPUUsage__CPU1"));
    EXPECT_EQ(controller.graphWindowControllerForKey(QStringLiteral("CPUUsage__CPU1")), first);
    EXPECT_EQ(graphWindowCount(), before + 1);
    EXPECT_EQ(first->window()->desktopFrame(), QRectF(30, 40, 220, 80)) << "an open window is left as it is";
    EXPECT_EQ(controller.graphWindowKeys(), QStringList{QStringLiteral("CPUUsage__CPU1")});
}

TEST_F(ControllerGraphWindowsTest, OpenKeysAreSavedInOrderAndReopened)
{
    // The third key holds a comma and a blank, which also separate the entries of a stored list;
    // it has to come back as one key, not as "CPUUsage__412//Web" and "Content".
    const QStringList keys{QStringLiteral("Temperature__CPU Die"), QStringLiteral("CPUTotalUsage"),
                           QStringLiteral("CPUUsage__412//Web, Content"), QStringLiteral("Network__NetworkInMinuteStats")};
    QByteArray saved;
    {
        // The first controller is gone before the second starts, so the settings text is all that
        // passes between them.
        ControllerHarness h("[General]\nNotFirstLaunch=true\n");
        h.controller().awakeFromNib();
        for (const QString &key : keys)
            h.controller().showGraphViewForKey(key);
        h.controller().save();
        saved = h.settingsText();
    }
    {
        ControllerHarness h(saved);
        Controller &controller = h.controller();
        controller.awakeFromNib();
        EXPECT_EQ(controller.graphWindowKeys(), keys);
        for (const QString &key : keys)
            EXPECT_NE(controller.graphWindowControllerForKey(key), nullptr) << key.toStdString();

        // Closed again, all of them: the entry goes.
        for (const QString &key : keys)
            controller.closeGraphViewForKey(key);
        // With no window left the entry is removed, not written as an empty list.
        EXPECT_TRUE(controller.graphWindowKeys().isEmpty());
        controller.save();
        EXPECT_FALSE(h.settingsText().contains("graphWindowKeys"));
    }
}

TEST_F(ControllerGraphWindowsTest, RepeatedAndEmptyStoredKeysOpenOneWindowEach)
{
    // Four stored entries give two windows: the empty one is dropped and the second CPUTotalUsage
    // adds nothing, the first one keeping its place in the order.
    ControllerHarness h("[General]\nNotFirstLaunch=true\ngraphWindowKeys=CPUTotalUsage, , CPUUsage__CPU2, CPUTotalUsage\n");
    h.controller().awakeFromNib();
    EXPECT_EQ(h.controller().graphWindowKeys(),
              (QStringList{QStringLiteral("CPUTotalUsage"), QStringLiteral("CPUUsage__CPU2")}));
}

TEST_F(ControllerGraphWindowsTest, QuittingStoresTheOpenWindowsSettings)
{
    // Installed before the loop because one of the ways to quit is SIGTERM, which by default would
    // end the test process itself.
    ASSERT_TRUE(QuitOnSignal::install());
    for (const QuitWay &c : quitWays()) {
        SCOPED_TRACE(c.name);
        ControllerHarness h("[General]\nNotFirstLaunch=true\n");
        Controller &controller = h.controller();
        controller.awakeFromNib();
        controller.showGraphViewForKey(QStringLiteral("CPUUsage__412//Finder"));
        ASSERT_TRUE(waitPlaced(controller));
        GraphWindowController *window = controller.graphWindowControllerForKey(QStringLiteral("CPUUsage__412//Finder"));
        // Neither change is followed by a save here, so finding both in the file shows that
        // quitting wrote them.
        window->window()->setDesktopFrame(QRectF(60, 70, 230, 75));
        window->viewSetting()->setLineColor(Qt::green);

        ASSERT_TRUE(quitAndRun(controller, c));

        // The setting goes by the name after the slashes: "CPUUsage__412//Finder" is stored as
        // "Finder", without the number, while the list of open windows keeps the whole key.
        const std::unique_ptr<GraphViewSetting> stored = storedSetting(h.settingsFile(), QStringLiteral("Finder"));
        ASSERT_NE(stored, nullptr) << h.settingsText().constData();
        EXPECT_EQ(stored->windowRect(), QRectF(60, 70, 230, 75));
        EXPECT_EQ(stored->lineColor(), QColor(Qt::green));
        // Quitting closes no window: it reopens at the next start.
        EXPECT_TRUE(h.settingsText().contains("graphWindowKeys=CPUUsage__412//Finder"));
        EXPECT_NE(controller.graphWindowControllerForKey(QStringLiteral("CPUUsage__412//Finder")), nullptr);
    }
}

TEST_F(ControllerGraphWindowsTest, CloseButtonStoresAndClosesWithTheSettingsWindow)
{
    ControllerHarness h("[General]\nNotFirstLaunch=true\n");
    Controller &controller = h.controller();
    controller.awakeFromNib();
    controller.showGraphViewForKey(QStringLiteral("CPUUsage__CPU1"));
    ASSERT_TRUE(waitPlaced(controller));
    GraphWindowController *window = controller.graphWindowControllerForKey(QStringLiteral("CPUUsage__CPU1"));
    window->window()->setDesktopFrame(QRectF(90, 95, 250, 85));
    window->showSettingPanel();
    // QPointer turns null when its widget is destroyed, which lets the checks after the close tell
    // a deleted window from a hidden one. The plain controller pointer must not be used from then
    // on.
    const QPointer<QWidget> settingsWindow = window->settingController()->window();
    ASSERT_TRUE(settingsWindow->isVisible());
    const QPointer<GraphViewWindow> graphWindow = window->window();

    graphWindow->closeButton()->click();
    // Polled with the event loop running, since the close need not be complete when click()
    // returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.graphWindowControllerForKey(QStringLiteral("CPUUsage__CPU1")); },
                                5000));
    EXPECT_TRUE(graphWindow.isNull());
    EXPECT_TRUE(settingsWindow.isNull());
    EXPECT_TRUE(controller.graphWindowKeys().isEmpty());
    // Written at once, not only at the next quit.
    const std::unique_ptr<GraphViewSetting> stored = storedSetting(h.settingsFile(), QStringLiteral("CPU1"));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->windowRect(), QRectF(90, 95, 250, 85));
    // The settings window's entry carries the whole graph key, while the graph's setting above is
    // found under "CPU1" alone.
    EXPECT_TRUE(h.settingsText().contains("ViewSettingWindow_CPUUsage__CPU1"));

    controller.closeGraphViewForKey(QStringLiteral("CPUUsage__CPU1")); // nothing left to close
    controller.closeGraphViewForKey(QStringLiteral("NoSuchKey"));
}

// Runs the engine on a recorded sample with the graph window hidden, and checks that the view and
// its value label still follow the engine's history while no paint event reaches the view.
TEST_F(ControllerGraphWindowsTest, HiddenWindowsAreFedButNotRedrawn)
{
    const QByteArray feed = corvane::test::fixturePath(QStringLiteral("top/two-samples.txt")).toLocal8Bit();
    // The feeder is a separate process and inherits these variables, so they are set before the
    // controller can start it.
    qputenv("CORVANE_FEED_FILE", feed);
    qputenv("CORVANE_FEED_HOLD_MS", "30000");
    {
        // A process of the sample, whose history the engine keeps from the sampler's lines.
        const QString key = QStringLiteral("CPUUsage__412//My Sync Tool");
        ControllerHarness h("[General]\nNotFirstLaunch=true\nrefreshSec=1\ngraphWindowKeys=CPUUsage__412//My Sync Tool\n");
        Controller &controller = h.controller();
        // Set ahead of awakeFromNib(), so that the feeder and not the real sampler supplies the
        // lines.
        controller.monitor()->setTopProgram(corvane::test::binPath(QStringLiteral("corvane-test-feeder")));
        controller.awakeFromNib();
        ASSERT_TRUE(waitPlaced(controller));
        GraphWindowController *window = controller.graphWindowControllerForKey(key);
        ASSERT_NE(window, nullptr);

        // The action names a switch, not a state: performing it once hides the graph windows, and
        // performing the same action again below shows them.
        std::unique_ptr<QAction> hide(MenuUtility::newItem(QStringLiteral("Hide Graph"), QStringLiteral("switchGraphWindow")));
        controller.performAction(hide.get());
        EXPECT_TRUE(controller.hideGraphWindow());
        EXPECT_TRUE(controller.menuSettings().hideGraphWindow) << "the entry's check mark";
        EXPECT_FALSE(window->window()->isVisible());

        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                // Only counts; returning false passes each event on, so the view behaves as it
                // would without the filter.
                paints += event->type() == QEvent::Paint;
                return false;
            }
        } counter;
        // Installed after hiding, so that paints from the time the window was visible are not
        // counted.
        window->graphView()->installEventFilter(&counter);
        // The view's array is empty until history reaches it, so a value here means the hidden
        // window was fed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->graphView()->usageCacheArray().has_value(); }, 20000));
        // Read without running the event loop in between, so no further sample can slip in and
        // make the engine's history differ from the view's.
        const std::optional<QVariantList> history = controller.monitor()->cacheDataForKey(key);
        EXPECT_EQ(window->graphView()->usageCacheArray(), history);
        EXPECT_EQ(window->window()->lastValueField()->text(), window->key().lastValueText(history));
        // update() only queues a repaint; handling the pending events lets such a paint arrive
        // before the count is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(counter.paints, 0);

        controller.performAction(hide.get());
        EXPECT_FALSE(controller.hideGraphWindow());
        EXPECT_TRUE(window->window()->isVisible());
        window->graphView()->removeEventFilter(&counter);
    }
    // The inner block has ended the controller by now, so the variables are no longer needed and
    // are cleared for the tests that follow in this process.
    qunsetenv("CORVANE_FEED_FILE");
    qunsetenv("CORVANE_FEED_HOLD_MS");
}
