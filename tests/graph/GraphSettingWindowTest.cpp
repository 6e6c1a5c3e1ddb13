// The graph's settings window: every control edits the shared setting at once and follows it,
// the colour chooser can be cancelled, the window's position is kept per graph window key.

#include "GuiApplication.h"
#include "GraphSettingWindowController.h"
#include "GraphViewSetting.h"
#include "GraphViewWindow.h"
#include "GraphWindowController.h"
#include "GraphWindowKey.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <memory>

namespace {

// Fixture with one GraphViewSetting and one UserDefaults file in a temporary directory. The tests
// build controllers over both through settingsFor, then work the widgets and read m_setting, or
// set m_setting and read the widgets. gtest makes a new fixture for each test, so neither edits
// nor stored positions carry over.
class GraphSettingWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application has to exist before the first widget is built, and the directory has to
        // be valid before its path goes into the environment and the file name.
        corvane::test::ensureGuiApplication();
        ASSERT_TRUE(m_home.isValid());
        m_oldConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit());
        m_defaults = std::make_unique<UserDefaults>(m_home.filePath(QStringLiteral("Corvane.conf")));
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", m_oldConfigHome); }

    // The caller owns the controller, but the controller works on the address of m_setting, so two
    // controllers from here edit the same object under different keys. Let them go before the
    // fixture does.
    std::unique_ptr<GraphSettingWindowController> settingsFor(const QString &key)
    {
        return std::make_unique<GraphSettingWindowController>(&m_setting, GraphWindowKey::fromKey(key), *m_defaults);
    }

    // Declared before m_defaults so that it is destroyed after it: the directory is still there
    // while the store goes away.
    QTemporaryDir m_home;
    QByteArray m_oldConfigHome;
    std::unique_ptr<UserDefaults> m_defaults;
    GraphViewSetting m_setting;
};

} // namespace

TEST_F(GraphSettingWindowTest, ControlsEditTheSettingAtOnce)
{
    const auto settings = settingsFor(QStringLiteral("Temperature__CPU Die"));
    settings->showWindow();
    EXPECT_EQ(settings->unitLabel()->text(), QStringLiteral("℃"));

    // The slider counts in hundredths: 30 becomes 0.30 in the setting. The next test checks the
    // other direction, 0.8 shown as 80.
    settings->alphaSlider()->setValue(30);
    EXPECT_FLOAT_EQ(m_setting.alphaWithoutPoint(), 0.3f);
    settings->useThresholdBox()->click();
    EXPECT_TRUE(m_setting.useThreshold());
    settings->thresholdField()->setValue(72.5);
    EXPECT_FLOAT_EQ(m_setting.threshold(), 72.5f);
    // A new setting has type 1, so "above" is clicked first to force a change to 0. Clicking
    // "below" first would pass even if the button did nothing.
    settings->hideAboveButton()->click();
    EXPECT_EQ(m_setting.thresholdType(), 0);
    settings->hideBelowButton()->click();
    EXPECT_EQ(m_setting.thresholdType(), 1);

    settings->okButton()->click();
    EXPECT_FALSE(settings->window()->isVisible());
    EXPECT_FLOAT_EQ(m_setting.threshold(), 72.5f) << "OK keeps what was edited";
}

// The setting is filled before the controller is built, and the window is not shown: construction
// alone has to load the controls. The four values differ from the defaults (0.55, false, 0 and 1),
// so a control left at its default is noticed.
TEST_F(GraphSettingWindowTest, ControlsShowTheSettingAsItIs)
{
    m_setting.setAlphaWithoutPoint(0.8f);
    m_setting.setUseThreshold(true);
    m_setting.setThreshold(100);
    m_setting.setThresholdType(0);
    const auto settings = settingsFor(QStringLiteral("Network__NetworkInMinuteStats"));
    EXPECT_EQ(settings->unitLabel()->text(), QStringLiteral("KB"));
    EXPECT_EQ(settings->alphaSlider()->value(), 80);
    EXPECT_TRUE(settings->useThresholdBox()->isChecked());
    EXPECT_DOUBLE_EQ(settings->thresholdField()->value(), 100.0);
    EXPECT_TRUE(settings->hideAboveButton()->isChecked());

    // Changed elsewhere while it exists; showing a value writes nothing back.
    int writes = 0;
    // Connected only now, so the count covers just the two setters below. A control that answered
    // its own update by writing to the setting would push it past 2.
    QObject::connect(&m_setting, &GraphViewSetting::valueChanged, [&writes] { ++writes; });
    // Type 5 matches neither button's own value. If the button wrote back when it was checked, the
    // 5 would turn into 1, which the last line of the test would catch.
    m_setting.setThresholdType(5);
    m_setting.setAlphaWithoutPoint(0.25f);
    EXPECT_EQ(writes, 2);
    EXPECT_TRUE(settings->hideBelowButton()->isChecked()) << "any non-zero type hides below";
    EXPECT_EQ(settings->alphaSlider()->value(), 25);
    EXPECT_EQ(m_setting.thresholdType(), 5);
}

// Each button goes through the chooser twice, first cancelled and then accepted, so the second
// round also shows that a cancelled dialog does not block the next one.
TEST_F(GraphSettingWindowTest, ColourChooserActsAtOnceAndCancelPutsItBack)
{
    const auto settings = settingsFor(QStringLiteral("CPUTotalUsage"));
    settings->showWindow();
    const struct {
        const char *key;
        QAbstractButton *button;
    } cases[] = {{"lineColor", settings->lineColorButton()}, {"backgroundColor", settings->backgroundColorButton()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        const QColor before = m_setting.valueForKey(key).value<QColor>();
        c.button->click();
        // Asked for again after each click, as a finished dialog may be gone; QPointer turns null
        // if the dialog is deleted.
        QPointer<QColorDialog> dialog = settings->colorDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->currentColor(), before);
        dialog->setCurrentColor(QColor(0, 128, 255));
        EXPECT_EQ(m_setting.valueForKey(key).value<QColor>(), QColor(0, 128, 255)) << "followed while choosing";
        dialog->reject();
        EXPECT_EQ(m_setting.valueForKey(key).value<QColor>(), before);

        c.button->click();
        dialog = settings->colorDialog();
        ASSERT_NE(dialog, nullptr);
        // Not the colour tried before, so a leftover of the cancelled round cannot pass for the
        // accepted one. As hex, 10, 200 and 30 are 0a, c8 and 1e, which gives the button text
        // checked below.
        dialog->setCurrentColor(QColor(10, 200, 30));
        dialog->accept();
        EXPECT_EQ(m_setting.valueForKey(key).value<QColor>(), QColor(10, 200, 30));
        EXPECT_EQ(c.button->text(), QStringLiteral("#0ac81e"));
    }
}

TEST_F(GraphSettingWindowTest, PositionIsKeptPerGraphWindowKey)
{
    EXPECT_EQ(GraphSettingWindowController::positionGroup(QStringLiteral("CPUUsage__CPU1")),
              QStringLiteral("ViewSettingWindow_CPUUsage__CPU1"));
    // A key with slashes has to go through the same encoding as the graph's own group, since a
    // plain slash would split the group name into a path.
    EXPECT_EQ(GraphSettingWindowController::positionGroup(QStringLiteral("CPUUsage__412//Finder")),
              GraphViewSetting::groupName(QStringLiteral("ViewSettingWindow_"), QStringLiteral("CPUUsage__412//Finder")));

    // The primary screen need not start at (0, 0), so the positions are offsets from its origin.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    {
        const auto cpu1 = settingsFor(QStringLiteral("CPUUsage__CPU1"));
        cpu1->showWindow();
        cpu1->window()->move(screen.x() + 123, screen.y() + 45);
        // The two windows are closed in different ways, here by OK and below by the window's
        // close. Both ways have to store the position.
        cpu1->settingSheetOk();
        const auto cpu2 = settingsFor(QStringLiteral("CPUUsage__CPU2"));
        cpu2->showWindow();
        cpu2->window()->move(screen.x() + 300, screen.y() + 200);
        cpu2->window()->close(); // the window's own close control
        EXPECT_FALSE(cpu2->window()->isVisible());
    }
    ASSERT_TRUE(m_defaults->synchronize());
    // A second store on the same file: what it returns has been through the disk, not just through
    // the memory of m_defaults. That is why synchronize comes first.
    UserDefaults reread(m_defaults->fileName());
    EXPECT_EQ(reread.integerForKey(QStringLiteral("ViewSettingWindow_CPUUsage__CPU1/x")), screen.x() + 123);
    EXPECT_EQ(reread.integerForKey(QStringLiteral("ViewSettingWindow_CPUUsage__CPU1/y")), screen.y() + 45);

    const struct {
        const char *key;
        QPoint expected;
    } cases[] = {{"CPUUsage__CPU1", {screen.x() + 123, screen.y() + 45}},
                 {"CPUUsage__CPU2", {screen.x() + 300, screen.y() + 200}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        GraphSettingWindowController again(&m_setting, GraphWindowKey::fromKey(QString::fromLatin1(c.key)), reread);
        again.showWindow();
        EXPECT_EQ(again.window()->pos(), c.expected);
    }
}

TEST_F(GraphSettingWindowTest, UnusablePositionLeavesThePlaceToTheWindowSystem)
{
    const struct {
        const char *x;
        const char *y;
    } cases[] = {{"abc", "10"}, {"100000", "100000"}};
    // The first x is no number although its y is fine; the second pair parses but lies far off any
    // usual screen. Each round overwrites both keys.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        m_defaults->setObject(QStringLiteral("ViewSettingWindow_CPUTotalUsage/x"), QString::fromLatin1(c.x));
        m_defaults->setObject(QStringLiteral("ViewSettingWindow_CPUTotalUsage/y"), QString::fromLatin1(c.y));
        const auto settings = settingsFor(QStringLiteral("CPUTotalUsage"));
        // Taken before showing, as the reference: an unusable position must not lead to any move.
        const QPoint unplaced = settings->window()->pos();
        settings->showWindow();
        EXPECT_EQ(settings->window()->pos(), unplaced);
    }
}

TEST_F(GraphSettingWindowTest, OpacityControlChangesTheGraphWindowAtOnce)
{
    // This controller brings its own setting, reached by viewSetting(); the fixture's m_setting
    // plays no part here.
    GraphWindowController graph(QStringLiteral("CPUUsage__CPU1"), *m_defaults);
    graph.showSettingPanel();
    GraphSettingWindowController *settings = graph.settingController();
    ASSERT_NE(settings, nullptr);
    settings->alphaSlider()->setValue(40);
    EXPECT_FLOAT_EQ(float(graph.window()->alphaValue()), 0.4f);

    // Hiding switched on while the reading is on the hiding side: first back to the resting
    // opacity, out once the next history arrives.
    graph.viewSetting()->setThreshold(50);
    // The readings lie below the threshold of 50, and the type is left at its default, 1, which
    // hides below.
    graph.setUsageCacheArray(QVariantList{0.1, 0.1, 0.1, 0.1, 0.1});
    settings->useThresholdBox()->click();
    EXPECT_FLOAT_EQ(graph.window()->targetAlphaValue(), 0.4f);
    // The values are the same as before; it is the arrival of a history that lets the window go
    // out, not a change in it.
    graph.setUsageCacheArray(QVariantList{0.1, 0.1, 0.1, 0.1, 0.1});
    EXPECT_FLOAT_EQ(graph.window()->targetAlphaValue(), 0.0f);
}
