// The status-item title: the text of each title type, toggle mode, icon mode, the width
// rules, the menu made at the first snapshot, and the tray back end that draws it all.

#include "GuiTestSupport.h"

#include "Controller.h"
#include "LocalizedString.h"
#include "MenuUtility.h"
#include "StatusItem.h"
#include "TopMonitor.h"
#include "TrayStatusItem.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLocale>
#include <QMenu>
#include <QSlider>

using corvane::test::ControllerHarness;
using LocalizedString::localized;

namespace {

// Serves twice: as the icon handed out for processes, and as the tray image drawn in the rendering
// test.
const QString kIconPath = QStringLiteral(":/corvane/menubarIcon.png");

// Builds one ProcessList entry. The values are strings and CPUUsage is a fraction, so "0.256000"
// is shown as 25.6%, unlike CPUTotalUsage below, which is already a percentage.
QVariantMap process(const QString &pid, const QString &cpu)
{
    return {{QStringLiteral("PID"), pid}, {QStringLiteral("COMMAND"), QStringLiteral("worker")},
            {QStringLiteral("CPUUsage"), cpu}};
}

// A snapshot with a value for every title type.
QVariantMap fullSnapshot(bool battery)
{
    // The values are picked so that formatting shows: 12.34 becomes 12.3%, 57.26 becomes 57.3%,
    // 1536 bytes become 1.5KB and 1234.4 becomes 1234RPM. The battery flag leaves the percentage
    // in place, so a test can turn the battery off and still have a charge to format.
    return {
        {QStringLiteral("CPUTotalUsage"), QStringLiteral("12.340000")},
        {QStringLiteral("NetStatistics"), QVariantMap{{QStringLiteral("InBytes"), 2048.0},
                                                      {QStringLiteral("OutBytes"), 512.0}}},
        {QStringLiteral("BatteryStats"), QVariantMap{{QStringLiteral("BatteryEnabled"), battery},
                                                     {QStringLiteral("BatteryRemainPercent"), 57.26}}},
        {QStringLiteral("diskReadBytesPerSec"), 1536.0},
        {QStringLiteral("diskWriteBytesPerSec"), 3.0 * 1024 * 1024},
        {QStringLiteral("ProcessList"), QVariantList{process(QStringLiteral("42"), QStringLiteral("0.256000"))}},
        {QStringLiteral("CPUTemparatures"), QVariantMap{{QStringLiteral("CPU Die"), 51.6}}},
        {QStringLiteral("FanMove"), QVariantMap{{QStringLiteral("AverageSpeed"), 1234.4f}}},
    };
}

// Process 42 runs /bin/sh, whose icon is the tray image resource.
void seedIconOf42(Controller &controller)
{
    // The provider ignores its path argument, so whichever process has a known path gets the same
    // image. The text has a header row and a padded PID column, and its 42 has to match the PID in
    // fullSnapshot for the icon to be found.
    ProcessPathLookup &lookup = controller.monitor()->processPathLookup();
    lookup.setIconProvider([](const QString &) { return QVariant(kIconPath); });
    lookup.readProcessPath(QStringLiteral("  PID COMMAND\n   42 /bin/sh\n"));
}

// Option i belongs to title type i + 1. Indexes 6 and 7 are therefore types 7 (toggle mode itself)
// and 8 (icon only), which are not texts to step through; the other types are on.
QList<bool> allToggleOptions()
{
    QList<bool> options(11, true);
    options[6] = false;
    options[7] = false;
    return options;
}

class ControllerTitleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application object must exist before a test creates widgets, icons or pixmaps. The C
        // locale gives each test the same starting translations, whatever the machine's language
        // is.
        corvane::test::ensureGuiApplication();
        LocalizedString::installTranslations(QLocale::c());
    }
};

} // namespace

// Drives the whole path for each row: settings into the controller, a snapshot into the monitor,
// then the text and image read back from the status item.
TEST_F(ControllerTitleTest, TitleOfEachTypeAndCombination)
{
    QVariantMap snapshot = fullSnapshot(false);
    QVariantMap noDie = snapshot;
    // insert() replaces the whole nested map, so this copy has a GPU reading but no "CPU Die" key
    // at all.
    noDie.insert(QStringLiteral("CPUTemparatures"), QVariantMap{{QStringLiteral("GPU Die"), 40.0}});
    QVariantMap charged = snapshot;
    charged.insert(QStringLiteral("BatteryStats"), QVariantMap{{QStringLiteral("BatteryEnabled"), true},
                                                               {QStringLiteral("FullyCharged"), true},
                                                               {QStringLiteral("BatteryRemainPercent"), 100.0}});
    const QVariantMap empty{{QStringLiteral("ProcessList"), QVariantList()}};
    // Stands for a sample without process data: CPUTotalUsage is absent and the only CPU figure is
    // a per-core average. That one is a fraction, so 0.425 has to come out as 42.5%.
    const QVariantMap hardwareOnly{{QStringLiteral("ProcessList"), QVariantList()},
                                   {QStringLiteral("ProcessListStale"), true},
                                   {QStringLiteral("CPUUsageCoreAverage"), 0.425}};
    const QString in = localized(QStringLiteral("InByte"));
    const QString out = localized(QStringLiteral("OutByte"));
    const QString read = localized(QStringLiteral("DiskRead"));
    const QString write = localized(QStringLiteral("DiskWrite"));

    struct Case {
        const char *name;
        QList<int> types;
        QVariantMap snapshot;
        bool fahrenheit;
        QString title;
        bool image;
    };
    // Parts appear in the order of the type list, joined by " | ". An image is expected just where
    // type 8 or 9 is listed and a busiest process exists. The Fahrenheit row reads 52 like the
    // Celsius one, because the setting changes only the unit sign of the 51.6 in the snapshot.
    // Type 4 shows its percentage although BatteryEnabled is false; that flag matters only to
    // toggle mode.
    const Case cases[] = {
        {"CPU and network in", {1, 2}, snapshot, false, QStringLiteral("12.3% | ") + in + QStringLiteral(" 2.0KB"), false},
        {"busiest process and temperature", {9, 10}, snapshot, false, QStringLiteral("25.6% | CPU:52℃"), true},
        {"temperature in Fahrenheit", {10}, snapshot, true, QStringLiteral("CPU:52℉"), false},
        {"no CPU Die sensor", {10}, noDie, false, QStringLiteral("N/A"), false},
        {"battery charging", {4}, snapshot, false, QStringLiteral("57.3%"), false},
        {"battery full", {4}, charged, false, localized(QStringLiteral("Full")), false},
        {"rates", {3, 5, 6}, snapshot, false,
         out + QStringLiteral(" 512B | ") + read + QStringLiteral(" 1.5KB | ") + write + QStringLiteral(" 3.0MB"), false},
        {"fans", {11}, snapshot, false, QStringLiteral("1234RPM"), false},
        {"icon only", {8}, snapshot, false, QString(), true},
        {"missing numbers are 0, a missing CPU reading N/A", {1, 4, 11}, empty, false,
         QStringLiteral("N/A | 0.0% | 0RPM"), false},
        {"sampler down: CPU from the per-core reading", {1}, hardwareOnly, false, QStringLiteral("42.5%"), false},
        {"rates never measured", {2, 6}, empty, false, in + QStringLiteral(" - | ") + write + QStringLiteral(" -"), false},
        {"no process: no image, 0.0%", {8, 9}, empty, false, QStringLiteral("0.0%"), false},
        {"unknown types add nothing", {0, 12, 1}, snapshot, false, QStringLiteral("12.3%"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each row keeps the title, image and menu of one case from leaking into
        // the next.
        ControllerHarness h;
        Controller &controller = h.controller();
        // The icon is made available in every row, so a row that expects no image proves that the
        // type list left it out, not that the icon was unknown.
        seedIconOf42(controller);
        controller.monitor()->setFahrenheit(c.fahrenheit);
        controller.setTitleTypesToDisplay(c.types);
        controller.setToggleTitleOptionArray(allToggleOptions());
        // Must come before setTopDict: the title is refreshed in response to a new snapshot, so a
        // snapshot set earlier would go unnoticed.
        controller.registerMyNotifications();
        controller.monitor()->setTopDict(c.snapshot);
        EXPECT_EQ(h.item().title(), c.title);
        EXPECT_EQ(!h.item().image().isNull(), c.image);
    }
}

TEST_F(ControllerTitleTest, PercentagesFollowTheUserLocaleAndOtherReadingsDoNot)
{
    // A default-constructed QLocale copies the current default. It is put back on the last line,
    // which is reached even after a mismatch because EXPECT_EQ does not leave the test.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ControllerHarness h;
    Controller &controller = h.controller();
    QVariantMap snapshot = fullSnapshot(true);
    // 51.4 complements the 51.6 used elsewhere: one gives 51 and the other 52, so the temperature
    // is rounded to the nearest whole number, not cut off or rounded up.
    snapshot.insert(QStringLiteral("CPUTemparatures"), QVariantMap{{QStringLiteral("CPU Die"), 51.4}});
    controller.monitor()->setTopDict(snapshot);
    // The formatters read the monitor's current snapshot when called, so this test needs neither
    // registered notifications nor a title type list.
    EXPECT_EQ(controller.CPUUsageAsTitle(), QStringLiteral("12,3%"));
    EXPECT_EQ(controller.batteryStatsAsTitle(), QStringLiteral("57,3%"));
    EXPECT_EQ(controller.processUsageAsTitle(), QStringLiteral("25,6%"));
    EXPECT_EQ(controller.temperatureAsTitle(), QStringLiteral("CPU:51℃"));
    QLocale::setDefault(previous);
}

// Each snapshot moves titleState to the next type that is enabled and available, and the title
// shows that type alone.
TEST_F(ControllerTitleTest, ToggleModeWalksTheEnabledTypes)
{
    struct Case {
        const char *name;
        bool battery;
        int start;
        QList<bool> options;
        QList<int> shown;
    };
    // Index 8 is type 9, the busiest process.
    QList<bool> onlyBusiest(11, false);
    onlyBusiest[8] = true;
    // The start value counts as already shown, so the search begins one after it. From 3 without a
    // battery, 4 is skipped, 5 and 6 follow, 7 and 8 are off, then come 9, 10 and 11, and the walk
    // wraps to 1. With a single option on, the search goes all the way round and lands on 9 again.
    // In the two-entry list only type 2 is on, and types beyond its end count as off.
    const Case cases[] = {
        {"no battery, from 3", false, 3, allToggleOptions(), {5, 6, 9, 10, 11, 1, 2, 3, 5}},
        {"battery present, from 3", true, 3, allToggleOptions(), {4, 5}},
        {"after 11 comes 1", false, 11, allToggleOptions(), {1, 2}},
        {"from the start", false, 0, allToggleOptions(), {1}},
        {"one option", false, 2, onlyBusiest, {9, 9}},
        {"short option list", false, 0, QList<bool>{false, true}, {2, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness h;
        Controller &controller = h.controller();
        // Type 7 as the list's entry selects toggle mode; the options and the state then decide
        // what is shown.
        controller.setTitleTypesToDisplay({7});
        controller.setToggleTitleOptionArray(c.options);
        controller.setTitleState(c.start);
        controller.registerMyNotifications();
        for (int expected : c.shown) {
            controller.monitor()->setTopDict(fullSnapshot(c.battery));
            EXPECT_EQ(controller.titleState(), expected);
            // The same text the type's own formatter gives; formatters leave titleState there.
            const QString title = h.item().title();
            // Without this check, an empty title and an empty formatter result would compare equal
            // below and hide a failure.
            EXPECT_FALSE(title.isEmpty());
            // The last branch stands for type 11, the only other value in the shown lists.
            const QString own = expected == 1 ? controller.CPUUsageAsTitle()
                : expected == 2 ? controller.inByteAsTitle()
                : expected == 3 ? controller.outByteAsTitle()
                : expected == 4 ? controller.batteryStatsAsTitle()
                : expected == 5 ? controller.diskReadAsTitle()
                : expected == 6 ? controller.diskWriteAsTitle()
                : expected == 9 ? controller.processUsageAsTitle()
                : expected == 10 ? controller.temperatureAsTitle()
                                 : controller.fanMoveAsTitle();
            EXPECT_EQ(title, own);
            EXPECT_EQ(controller.titleState(), expected);
        }
    }
}

TEST_F(ControllerTitleTest, ToggleModeWithNothingEligibleEndsAndLeavesTheTitle)
{
    // Index 3 is type 4. The snapshot below reports no battery, so the single enabled option is
    // still not eligible.
    QList<bool> onlyBattery(11, false);
    onlyBattery[3] = true;
    // All off, on but unavailable, and no options at all: in each case a search that only stops at
    // an eligible type would loop forever, so setTopDict returning is itself part of the test.
    for (const QList<bool> &options : {QList<bool>(11, false), onlyBattery, QList<bool>()}) {
        ControllerHarness h;
        Controller &controller = h.controller();
        controller.setTitleTypesToDisplay({7});
        controller.setToggleTitleOptionArray(options);
        controller.setTitleState(5);
        // A marker text set by hand. Finding it unchanged after the snapshot shows that the title
        // was left alone, not cleared.
        h.item().setTitle(QStringLiteral("Usage"));
        controller.registerMyNotifications();
        controller.monitor()->setTopDict(fullSnapshot(false));
        EXPECT_EQ(h.item().title(), QStringLiteral("Usage"));
        EXPECT_EQ(controller.titleState(), 5);
    }
}

TEST_F(ControllerTitleTest, ToggleModeShowsTheBusiestProcessIconOnlyForItsType)
{
    ControllerHarness h;
    Controller &controller = h.controller();
    seedIconOf42(controller);
    controller.setTitleTypesToDisplay({7});
    controller.setToggleTitleOptionArray(allToggleOptions());
    // From 6 the next eligible type is 9, as 7 and 8 are off. The second snapshot then moves to
    // 10, which must remove the image that 9 had set.
    controller.setTitleState(6);
    controller.registerMyNotifications();
    controller.monitor()->setTopDict(fullSnapshot(false));
    EXPECT_EQ(controller.titleState(), 9);
    EXPECT_FALSE(h.item().image().isNull());
    controller.monitor()->setTopDict(fullSnapshot(false));
    EXPECT_EQ(controller.titleState(), 10);
    EXPECT_TRUE(h.item().image().isNull());
}

TEST_F(ControllerTitleTest, WidthRules)
{
    struct Case {
        QList<int> types;
        bool busiestToggles;
        float width;
    };
    // The widths add up from parts: 60 as a base, 20 for type 9 in the list, 20 for a third type,
    // and 20 when option 9 is on. So {9, 1, 2} with the option gives 60 + 20 + 20 + 20 = 120, and
    // {9} without it gives 80. The option counts even when toggle mode is not selected.
    const Case cases[] = {
        {{1}, true, 80.0f}, {{1}, false, 60.0f}, {{1, 2}, false, 60.0f},
        {{9, 1, 2}, true, 120.0f}, {{9, 1, 2}, false, 100.0f}, {{9}, false, 80.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "types " << c.types.size() << " first " << c.types.first()
                                        << " option 9 " << c.busiestToggles);
        ControllerHarness h;
        Controller &controller = h.controller();
        QList<bool> options = allToggleOptions();
        options[8] = c.busiestToggles;
        // Options and types must both be set before changeStatusItemToIcon(false), which works out
        // the width from them.
        controller.setToggleTitleOptionArray(options);
        controller.setTitleTypesToDisplay(c.types);
        controller.changeStatusItemToIcon(false);
        EXPECT_FLOAT_EQ(controller.itemWidth(), c.width);
        EXPECT_FLOAT_EQ(h.item().length(), c.width);
        // No snapshot has arrived yet, so the item shows a localized placeholder in place of
        // readings.
        EXPECT_EQ(h.item().title(), localized(QStringLiteral("Usage")));
        EXPECT_TRUE(h.item().image().isNull());
    }
}

TEST_F(ControllerTitleTest, IconModeShowsTheImageThenTheBusiestProcessIcon)
{
    ControllerHarness h;
    Controller &controller = h.controller();
    controller.setTitleTypesToDisplay({8});
    // Any width other than 30 will do; it makes sure that the 30 checked below comes from the
    // switch to icon mode.
    controller.setItemWidth(75.0f);
    controller.changeStatusItemToIcon(true);
    EXPECT_FLOAT_EQ(controller.itemWidth(), 30.0f);
    EXPECT_FLOAT_EQ(h.item().length(), 30.0f);
    EXPECT_TRUE(h.item().title().isEmpty());
    EXPECT_FALSE(h.item().image().isNull());

    // No icon known yet for the busiest process: neither text nor image.
    controller.registerMyNotifications();
    controller.monitor()->setTopDict(fullSnapshot(false));
    EXPECT_TRUE(h.item().title().isEmpty());
    EXPECT_TRUE(h.item().image().isNull());

    // The same snapshot now yields an image, because the icon lookup is repeated for each snapshot
    // and an earlier miss is not final. The width stays at the icon size.
    seedIconOf42(controller);
    controller.monitor()->setTopDict(fullSnapshot(false));
    EXPECT_FALSE(h.item().image().isNull());
    EXPECT_FLOAT_EQ(h.item().length(), 30.0f);
}

TEST_F(ControllerTitleTest, TheWidthSliderSetsTheItemWidthAndFollowsIt)
{
    ControllerHarness h;
    Controller &controller = h.controller();
    ASSERT_NE(controller.widthSliderView(), nullptr);
    // findChild searches nested children too and returns null when there is no slider, hence the
    // ASSERT before it is used.
    auto *slider = controller.widthSliderView()->findChild<QSlider *>();
    ASSERT_NE(slider, nullptr);
    // QSlider limits setValue to its range, so this passes only while the range reaches at least
    // 150.
    slider->setValue(150);
    EXPECT_FLOAT_EQ(controller.itemWidth(), 150.0f);
    EXPECT_FLOAT_EQ(h.item().length(), 150.0f);
    controller.setTitleTypesToDisplay({1});
    controller.setToggleTitleOptionArray(allToggleOptions());
    controller.changeStatusItemToIcon(false);
    // The opposite direction: one type with option 9 on gives 60 + 20 = 80, and the slider has to
    // move to it.
    EXPECT_EQ(slider->value(), 80);
    // Setting by key goes through the same setter.
    controller.setProperty("itemWidth", 44.0f);
    // For a name that is not a declared property, setProperty would merely store a dynamic value,
    // so the changed length proves that the real setter ran.
    EXPECT_FLOAT_EQ(h.item().length(), 44.0f);
    EXPECT_EQ(slider->value(), 44);
}

TEST_F(ControllerTitleTest, TheFirstSnapshotCreatesTheMenuAndLaterOnesOnlyTheTitle)
{
    ControllerHarness h;
    Controller &controller = h.controller();
    controller.setTitleTypesToDisplay({1});
    controller.setToggleTitleOptionArray(allToggleOptions());
    QList<QMenu *> created;
    // Connected before the first snapshot, so the list records each creation, and a second menu
    // would show up as a second entry.
    QObject::connect(&controller, &Controller::statusMenuCreated, [&created](QMenu *menu) { created.append(menu); });
    controller.registerMyNotifications();
    EXPECT_EQ(h.item().menu(), nullptr);

    controller.monitor()->setTopDict(fullSnapshot(false));
    // Fatal on purpose, since created.at(0) below needs an entry.
    ASSERT_EQ(created.size(), 1);
    QMenu *menu = controller.statusMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(h.item().menu(), menu);
    EXPECT_EQ(created.at(0), menu);
    EXPECT_EQ(menu->title(), QStringLiteral("Corvane"));
    EXPECT_FALSE(menu->actions().isEmpty()); // filled before it is first opened

    QVariantMap next = fullSnapshot(false);
    // A different reading lets the test tell a refreshed title from a stale one while the menu
    // stays the same object.
    next.insert(QStringLiteral("CPUTotalUsage"), QStringLiteral("50.000000"));
    controller.monitor()->setTopDict(next);
    EXPECT_EQ(created.size(), 1);
    EXPECT_EQ(controller.statusMenu(), menu);
    EXPECT_EQ(h.item().title(), QStringLiteral("50.0%"));

    // The menu's entries reach the controller's actions.
    QAction *hide = nullptr;
    // The entry is found by the action name attached to it, not by its visible text, so the search
    // does not depend on the translation.
    for (QAction *action : menu->actions())
        if (MenuUtility::actionOf(action) == QStringLiteral("switchGraphWindow"))
            hide = action;
    ASSERT_NE(hide, nullptr);
    hide->trigger();
    EXPECT_TRUE(controller.hideGraphWindow());
}

TEST_F(ControllerTitleTest, TrayDrawsTheTitleAndKeepsItInTheTooltip)
{
    const QIcon icon(kIconPath);
    ASSERT_FALSE(icon.isNull());
    struct Case {
        const char *name;
        QString title;
        QIcon image;
        float length;
        int minWidth;
    };
    // The lower bound of 22 applies when the requested length is smaller, as with 10. An icon
    // without text ignores its length of 30 and is drawn as a square.
    const Case cases[] = {
        {"text", QStringLiteral("12.3% | In 2.0KB"), QIcon(), 120.0f, 120},
        {"text and icon", QStringLiteral("25.6%"), icon, 80.0f, 80},
        {"narrow item", QStringLiteral("a long title that cannot fit"), QIcon(), 10.0f, 22},
        {"icon alone", QString(), icon, 30.0f, 22},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TrayStatusItem item;
        item.setLength(c.length);
        item.setImage(c.image);
        item.setTitle(c.title);
        const QPixmap pixmap = item.renderedImage();
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_GE(pixmap.height(), 22);
        EXPECT_GE(pixmap.width(), c.minWidth);
        if (c.title.isEmpty()) {
            EXPECT_EQ(pixmap.width(), pixmap.height());
        } else if (c.length >= 22.0f) {
            // From 22 upwards the pixmap has exactly the requested width, whether or not the text
            // fits. The narrow row is only held to its minimum.
            EXPECT_EQ(pixmap.width(), static_cast<int>(c.length));
        }
        // The tooltip carries the full title, so a text too long for the pixmap can still be read
        // there.
        EXPECT_EQ(item.trayIcon().toolTip(), c.title);
        EXPECT_FALSE(item.trayIcon().icon().isNull());
        // A notice goes on a line of its own, and away again.
        item.setNotice(QStringLiteral("Settings could not be saved: Permission denied"));
        // With an empty title the notice stands alone, without a leading line break.
        EXPECT_EQ(item.trayIcon().toolTip(), c.title.isEmpty() ? item.notice() : c.title + u'\n' + item.notice());
        item.setNotice(QString());
        EXPECT_EQ(item.trayIcon().toolTip(), c.title);
    }

    // Something is drawn for the text: not every pixel is transparent.
    const QImage drawn = TrayStatusItem::renderTitle(QStringLiteral("88.8%"), QIcon(), 60.0f, 22, Qt::white).toImage();
    bool inked = false;
    for (int y = 0; y < drawn.height() && !inked; ++y)
        for (int x = 0; x < drawn.width() && !inked; ++x)
            inked = qAlpha(drawn.pixel(x, y)) > 0;
    EXPECT_TRUE(inked);

    // With neither text nor icon the result is a null pixmap, not a blank one, which lets a caller
    // tell that there is nothing to show.
    EXPECT_TRUE(TrayStatusItem::renderTitle(QString(), QIcon(), 30.0f, 22, Qt::white).isNull());
}

TEST_F(ControllerTitleTest, TrayClickOpensTheMenu)
{
    TrayStatusItem item;
    QMenu menu(QStringLiteral("Corvane"));
    menu.addAction(QStringLiteral("entry"));
    item.setMenu(&menu);
    EXPECT_EQ(item.trayIcon().contextMenu(), &menu);
    int requested = 0;
    QObject::connect(&item, &StatusItem::menuRequested, [&requested](const QPoint &) { ++requested; });

    // Qt signals are public, so emitting activated by hand imitates a click without needing a real
    // system tray.
    Q_EMIT item.trayIcon().activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(requested, 1);
    // This runs straight after the emit, so the menu must open without blocking; a modal exec()
    // would not return until the menu was closed.
    EXPECT_TRUE(menu.isVisible());
    menu.hide();

    Q_EMIT item.trayIcon().activated(QSystemTrayIcon::Context);
    EXPECT_EQ(requested, 2);
    // A double click must not ask for the menu again, so the count stays at 2.
    Q_EMIT item.trayIcon().activated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(requested, 2);
}

TEST(TrayImage, NarrowSlotStacksReadingsOnlyWhileTheyStayLegible)
{
    // This test uses no fixture, so it has to create the application itself before any pixmap is
    // made.
    corvane::test::ensureGuiApplication();
    // Rows of the image that hold any drawn pixel.
    auto inkedRows = [](const QImage &image) {
        QList<int> rows;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0) {
                    // One drawn pixel is enough. The break lists each row once, which keeps the
                    // list ascending without duplicates, as the line count needs.
                    rows.append(y);
                    break;
                }
        return rows;
    };
    // Lines of text: runs of inked rows with blank rows between them.
    auto lineCount = [&](const QImage &image) {
        const QList<int> rows = inkedRows(image);
        int lines = rows.isEmpty() ? 0 : 1;
        // A jump of more than one between neighbouring rows starts a new line: rows 3, 4, 5, 9, 10
        // give 2 because of the step from 5 to 9. An image with no drawn rows gives 0.
        for (qsizetype i = 1; i < rows.size(); ++i)
            lines += rows[i] > rows[i - 1] + 1 ? 1 : 0;
        return lines;
    };
    const QString title = QStringLiteral("12.3% | In 2.0KB");
    // A height of 32 leaves 16 px for each of two lines, enough to stack the readings when 64 px
    // is too narrow for them side by side. At a height of 24 only 12 px would remain, so the next
    // case keeps one line.
    EXPECT_EQ(lineCount(TrayStatusItem::renderTitle(title, QIcon(), 64.0f, 32, Qt::white).toImage()), 2);
    EXPECT_EQ(lineCount(TrayStatusItem::renderTitle(title, QIcon(), 22.0f, 24, Qt::white).toImage()), 1)
        << "two lines of 12 px would be unreadable: the first reading alone";
    EXPECT_EQ(lineCount(TrayStatusItem::renderTitle(title, QIcon(), 160.0f, 24, Qt::white).toImage()), 1)
        << "a wide item keeps one line";
}
