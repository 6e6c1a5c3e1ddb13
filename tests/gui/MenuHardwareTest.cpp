// Temperature, fan, memory, disk, battery and detail entries.

#include "MenuJson.h"
#include "MenuTestSupport.h"
#include "MenuUtility.h"

#include <QAction>
#include <memory>

#include "MenuUtility.h"

#include "util/LocaleGuard.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QWidgetAction>

namespace {

using namespace corvane::test;

// Checks the menu entries for the machine's readings by building each from prepared data and
// comparing it with exact expected text. A test puts a snapshot into the monitor with setTopDict,
// asks builder() for one entry, and has entryData realize it, read it back as a variant map and
// delete it. The snapshot and settings must be in place before builder() is called, since the
// builder works from what is in force then. The detail tests keep the realized action instead,
// because they inspect the live widget inside it.
const QString celsius = QStringLiteral(u"\u2103");
// Both signs are single code points, not a degree sign followed by a letter, so expected titles
// have to be built from these two constants to compare equal.
const QString fahrenheit = QStringLiteral(u"\u2109");

// Adds nothing to the fixture but the suite name. GoogleTest makes a new fixture object for each
// test, so a snapshot, a Fahrenheit setting or a temporary folder never carries over to the next
// one.
class MenuHardware : public MenuFixture {};

// The current values come from the argument and the one-minute figures from the snapshot, matched
// by sensor name. A sensor outside the known list, here "Not Listed", gets no row.
TEST_F(MenuHardware, TemperatureEntryAndSensorRowsInListOrder)
{
    // The map orders "CPU Core 1" before "CPU Die"; the sensor list has CPU Die first.
    const QVariantMap reading{{"CPU Core 1", 31.5}, {"CPU Die", 52.0}, {"Not Listed", 10.0}};
    // Only CPU Core 1 has a statistics record, so one test covers both a row with a submenu and a
    // row without. The key spelling has to match the one the builder looks up.
    monitor()->setTopDict({{"CPUTemparatures", reading},
                           {"CPUTemparaturesMinutesStats", QVariantMap{{"CPU Core 1", statsRecord(30.3, 33.0, 29.0)}}}});
    const QVariantMap entry = entryData(builder().makeTemperatureMenuForDict(reading));
    // The entry takes CPU Die as its headline value, with a space after the colon; the sensor rows
    // below have no space there.
    EXPECT_EQ(entry.value("title").toString(), "CPU Die: 52.0" + celsius);
    EXPECT_EQ(entry.value("tag").toInt(), 10);
    EXPECT_EQ(entry.value("action").toString(), "changeTitleToDisplayType");
    const QVariantMap menu = submenu(entry);
    EXPECT_EQ(menu.value("title").toString(), "CPU Die: 52.0" + celsius);
    EXPECT_EQ(menuTitles(menu), (QStringList{"CPU Die:52.0" + celsius, "CPU Core 1:31.5" + celsius}));

    const QVariantMap die = menuItems(menu).at(0).toMap();
    EXPECT_EQ(die.value("tag").toInt(), 10);
    EXPECT_FALSE(die.contains("submenu")); // no record for it
    const QVariantMap stats = submenu(menuItems(menu).at(1).toMap());
    EXPECT_EQ(stats.value("title").toString(), "Temperature__CPU Core 1");
    // Temperatures are printed as recorded, without scaling: the average 30.3 stays 30.3, unlike
    // usage fractions, which are multiplied by 100.
    EXPECT_EQ(menuTitles(stats), (QStringList{"AverageValue: 30.3" + celsius, "MaxValue: 33.0" + celsius,
                                              "MinValue: 29.0" + celsius, "Show Graph"}));
}

TEST_F(MenuHardware, TemperatureTitleWithoutCPUDieAndInFahrenheit)
{
    // The setting changes the sign and not the number: 95.5 in the reading is still 95.5 in the
    // row, so the reading must already be in the chosen unit.
    monitor()->setFahrenheit(true);
    const QVariantMap reading{{"CPU Proximity", 95.5}};
    const QVariantMap entry = entryData(builder().makeTemperatureMenuForDict(reading));
    // Without CPU Die there is no headline value, and the title falls back to the plain word even
    // though another sensor has a reading.
    EXPECT_EQ(entry.value("title").toString(), "Temperature");
    EXPECT_EQ(menuTitles(submenu(entry)), QStringList{"CPU Proximity:95.5" + fahrenheit});

    // Installing translations changes the words only: the number below keeps its decimal point,
    // 40.0. TearDown puts the C translations back for the next test.
    ASSERT_TRUE(LocalizedString::installTranslations(QLocale(QLocale::German, QLocale::Germany)));
    EXPECT_EQ(entryData(builder().makeTemperatureMenuForDict(reading)).value("title").toString(), "Temperatur");
    EXPECT_EQ(entryData(builder().makeTemperatureMenuForDict(QVariantMap{{"CPU Die", 40.0}})).value("title").toString(),
              "CPU-Chip: 40.0" + fahrenheit);

    // An empty map, an invalid variant and a sensor key absent from the reading all give no entry,
    // rather than an entry with an empty submenu.
    EXPECT_FALSE(builder().makeTemperatureMenuForDict(QVariantMap()));
    EXPECT_FALSE(builder().makeTemperatureMenuForDict(QVariant()));
    EXPECT_FALSE(builder().newTemperatureMenuItemForKey("GPU Die", reading));
}

// One element of DataArray. The limits are fixed at 1000 and 6000, so tests tell fans apart by the
// actual speed alone.
QVariantMap fan(float actual)
{
    return {{"ActualSpeed", actual}, {"MinimumSpeed", 1000.0f}, {"MaximumSpeed", 6000.0f}};
}

// With a single fan the average level is dropped: the entry's submenu is that fan's own, with its
// three speeds followed by its statistics.
TEST_F(MenuHardware, OneFanIsItsOwnAverage)
{
    const QVariantMap reading{{"AverageSpeed", 1200.0f}, {"DataArray", QVariantList{fan(1200.0f)}}};
    // The statistics list has one record for each fan and then one for the average. With one fan,
    // index 0 is the fan and index 1 the average; the figures 1, 2, 3 would show up in the rows if
    // the wrong record were taken.
    monitor()->setTopDict({{"FanMove", reading},
                           {"FanMoveMinutesStats", QVariantList{statsRecord(1190, 1250, 1100), statsRecord(1, 2, 3)}}});
    const QVariantMap entry = entryData(builder().makeFanMoveMenuForDict(reading));
    EXPECT_EQ(entry.value("title").toString(), "Fan: 1200RPM");
    EXPECT_EQ(entry.value("tag").toInt(), 11);
    const QVariantMap menu = submenu(entry);
    EXPECT_EQ(menu.value("title").toString(), "FanMove__Fan0");
    // Current speeds are printed as whole numbers, 1200RPM, while the statistics rows have one
    // decimal, 1190.0RPM.
    EXPECT_EQ(menuTitles(menu), (QStringList{"Actual Speed: 1200RPM", "Minimum Speed: 1000RPM", "Maximum Speed: 6000RPM", "---",
                                             "AverageValue: 1190.0RPM", "MaxValue: 1250.0RPM", "MinValue: 1100.0RPM",
                                             "Show Graph"}));
    EXPECT_EQ(menuItems(menu).at(0).toMap().value("tag").toInt(), 11);
}

// From two fans on, the submenu describes the average and each fan moves one level down into a
// submenu of its own.
TEST_F(MenuHardware, SeveralFansUnderTheirAverage)
{
    const QVariantMap reading{{"AverageSpeed", 1500.0f}, {"DataArray", QVariantList{fan(1000.0f), fan(2000.0f)}}};
    // With two fans the average's record is at index 2, after those of fan 0 and fan 1. Its
    // figures 1500, 1600 and 1400 differ from both fans' figures, so a shifted index is noticed.
    monitor()->setTopDict({{"FanMove", reading},
                           {"FanMoveMinutesStats",
                            QVariantList{statsRecord(1000, 1000, 1000), statsRecord(2000, 2000, 2000), statsRecord(1500, 1600, 1400)}}});
    const QVariantMap menu = submenu(entryData(builder().makeFanMoveMenuForDict(reading)));
    EXPECT_EQ(menu.value("title").toString(), "FanMove__FanAverage");
    // The average has no speed rows of its own, so this menu begins with the separator that
    // precedes the statistics.
    EXPECT_EQ(menuTitles(menu), (QStringList{"---", "AverageValue: 1500.0RPM", "MaxValue: 1600.0RPM", "MinValue: 1400.0RPM",
                                             "Show Graph", "---", "Fan #1: 1000RPM", "Fan #2: 2000RPM"}));
    // Index 7 is the row "Fan #2". Visible labels count from 1 but the submenu's name counts from
    // 0, hence FanMove__Fan1 for the second fan.
    const QVariantMap second = submenu(menuItems(menu).at(7).toMap());
    EXPECT_EQ(second.value("title").toString(), "FanMove__Fan1");
    // Index 4 follows the three speeds and the separator, the same layout as for a single fan.
    // 2000.0 shows that the record was picked by fan index.
    EXPECT_EQ(menuTitles(second).value(4), "AverageValue: 2000.0RPM");

    // An average alone is not enough: without a DataArray there is no fan to show, and no entry is
    // made.
    EXPECT_FALSE(builder().makeFanMoveMenuForDict(QVariantMap{{"AverageSpeed", 0.0f}}));
    EXPECT_FALSE(builder().makeFanMoveMenuForDict(QVariant()));
}

// Each percentage is the figure's share of free plus used. In the first case that is 4000 + 3580 =
// 7580, so free is 4000 / 7580 = 52.8% and wired 1080 / 7580 = 14.2%. In the second, free is
// missing and counts as 0, which leaves wired at 1000 / 3000 = 33.3%.
TEST_F(MenuHardware, MemoryFigures)
{
    // The number of figures matters as well as their names: the cases with three, four and five
    // figures give an entry, those with none, two and six do not.
    const struct {
        const char *name;
        QVariantMap figures;
        QStringList rows; // empty: no entry
    } cases[] = {
        {"five figures",
         {{"used", "3580M"}, {"free", "4000M"}, {"wired", "1080M"}, {"active", "2000M"}, {"inactive", "500M"}},
         {"Free: 4000M (52.8%)", "Wired: 1080M (14.2%)", "Active: 2000M (26.4%)", "Inactive: 500M (6.6%)"}},
        // Missing figures show 0 and the formatter's placeholder.
        {"four figures without free, active, inactive",
         {{"used", "3000M"}, {"wired", "1000M"}, {"compressor", "10M"}, {"unused", "0M"}},
         {"Free: (null) (0.0%)", "Wired: 1000M (33.3%)", "Active: (null) (0.0%)", "Inactive: (null) (0.0%)"}},
        // No free and no used figure: 0 instead of a share of nothing.
        {"nothing to share", {{"wired", "1000M"}, {"active", "5M"}, {"inactive", "5M"}},
         {"Free: (null) (0.0%)", "Wired: 1000M (0.0%)", "Active: 5M (0.0%)", "Inactive: 5M (0.0%)"}},
        {"two figures", {{"used", "3000M"}, {"free", "1000M"}}, {}},
        {"six figures", {{"a", "1M"}, {"b", "1M"}, {"c", "1M"}, {"d", "1M"}, {"e", "1M"}, {"f", "1M"}}, {}},
        {"no memory line", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        monitor()->setTopDict({{"MemoryStats", c.figures}});
        const QVariantMap entry = entryData(builder().makeMemoryStatsMenu());
        // entryData turns a missing entry into an empty map, so this is the check for "no entry";
        // the checks after it need a real one.
        if (c.rows.isEmpty()) {
            EXPECT_TRUE(entry.isEmpty());
            continue;
        }
        EXPECT_EQ(entry.value("title").toString(), "System Memory");
        EXPECT_EQ(entry.value("action").toString(), "dummy");
        EXPECT_EQ(submenu(entry).value("title").toString(), "Memory");
        EXPECT_EQ(menuTitles(submenu(entry)), c.rows);
    }
}

// Each element of DiskStatistics gives one entry, numbered from 1 by its place in the list, with a
// disabled heading and seven value rows, eight in all.
TEST_F(MenuHardware, DisksInOrderWithSevenRows)
{
    // The values are chosen to cross unit steps of 1024: 1536 bytes give 1.5KB, 3 * 1048576 give
    // 3.0MB and 2048 give 2.0KB, while 0 stays in bytes as 0.0B.
    const QVariantMap later{{"IODiskReadBytesPerSec", qint64(1536)}, {"IODiskWrittenBytesPerSec", qint64(0)},
                            {"IODiskReadBytes", qint64(3 * 1048576)}, {"IODiskWrittenBytes", qint64(2048)},
                            {"IODiskReadNumber", qint64(12)},        {"IODiskWrittenNumber", qint64(34)},
                            {"IODiskReadError", qint64(0)},          {"IODiskWrittenError", qint64(1)},
                            {"IODiskReadRetries", qint64(0)},        {"IODiskWrittenRetries", qint64(0)},
                            {"IODiskReadTime", qint64(250)},         {"IODiskWrittenTime", qint64(40)},
                            {"IODiskReadLatent", qint64(0)},         {"IODiskWrittenLatent", qint64(0)}};
    QVariantMap first = later;
    first.remove("IODiskReadBytesPerSec");
    first.remove("IODiskWrittenBytesPerSec");
    // The empty map at the end still has to give an entry with all eight rows, so a disk without
    // counters does not change the number of entries or their numbering.
    monitor()->setTopDict({{"DiskStatistics", QVariantList{later, first, QVariantMap()}}});

    const QList<MenuNode> disks = builder().makeDisksStatsMenu();
    // A fatal check, because the loop below indexes three entries.
    ASSERT_EQ(disks.size(), 3);
    QList<QVariantMap> entries;
    for (const MenuNode &disk : disks)
        entries.append(entryData(disk));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].value("title").toString(), QStringLiteral("Disk #%1").arg(i + 1));
        EXPECT_EQ(submenu(entries[i]).value("title").toString(), QStringLiteral("Disk #%1").arg(i + 1));
        EXPECT_EQ(menuItems(submenu(entries[i])).size(), 8);
    }

    const QVariantList rows = menuItems(submenu(entries[0]));
    const QVariantMap heading = rows.at(0).toMap();
    EXPECT_EQ(heading.value("title").toString(), "Disk Read / Write");
    EXPECT_FALSE(heading.value("enabled").toBool());
    // Skips the heading, checked above. Each row pairs the read figure with the written one, and a
    // counter that is present but zero reads 0, not N/A.
    EXPECT_EQ(menuTitles(submenu(entries[0])).mid(1),
              (QStringList{"Speed: 1.5KB/sec / 0.0B/sec", "Total: 3.0MB / 2.0KB", "Operations: 12 / 34", "Errors: 0 / 1",
                           "Retries: 0 / 0", "Time: 250 ms / 40 ms", "Latency: 0 / 0"}));
    EXPECT_EQ(rows.at(1).toMap().value("action").toString(), "dummy");
    // The first sample has no rates: the row is there with placeholders; counters the disk
    // reader does not have read N/A.
    EXPECT_EQ(menuTitles(submenu(entries[1])).value(1), "Speed: -/sec / -/sec");
    EXPECT_EQ(menuTitles(submenu(entries[1])).value(2), "Total: 3.0MB / 2.0KB");

    // A disk as this system reads it: no error, retry or latency counters.
    QVariantMap linuxDisk = later;
    for (const char *key : {"IODiskReadError", "IODiskWrittenError", "IODiskReadRetries", "IODiskWrittenRetries",
                            "IODiskReadLatent", "IODiskWrittenLatent"})
        linuxDisk.remove(QString::fromLatin1(key));
    // This calls the builder for one disk directly, without a snapshot. The unique_ptr owns the
    // realized action, which must outlive the reading of its submenu.
    std::unique_ptr<QAction> linuxEntry(MenuNodes::realize(builder().makeOneDiskStatsMenu(linuxDisk, 1)));
    const QStringList linuxRows = menuTitles(MenuJson::menuToVariant(MenuUtility::submenuOf(linuxEntry.get())));
    EXPECT_EQ(linuxRows.value(4), "Errors: N/A / N/A");
    EXPECT_EQ(linuxRows.value(7), "Latency: N/A / N/A");

    monitor()->setTopDict({});
    // A snapshot without DiskStatistics gives an empty list, so no disk entry appears at all.
    EXPECT_TRUE(builder().makeDisksStatsMenu().isEmpty());
}

// FullyCharged is looked at first, then IsConnected: the charged case has 42 percent and a
// connected supply, and its title mentions neither.
TEST_F(MenuHardware, BatteryTitleAndRows)
{
    // Detail rows appear only for counters that are present, so the first case, which has none,
    // gets no submenu. The amperage keeps its sign, and the texts are compared exactly, including
    // the space before Voltage.
    const struct {
        const char *name;
        QVariantMap battery;
        QString title;
        QStringList rows; // empty: no submenu
    } cases[] = {
        {"charged, whatever the percentage",
         {{"FullyCharged", true}, {"IsConnected", true}, {"BatteryRemainPercent", 42.0f}},
         "Battery is charged",
         {}},
        {"charging",
         {{"FullyCharged", false}, {"IsConnected", true}, {"BatteryRemainPercent", 87.5f}, {"BatteryCycleCount", qint64(312)}},
         "Charging: 87.5%",
         {"Cycle Count:312"}},
        {"on battery with every row",
         {{"FullyCharged", false},
          {"IsConnected", false},
          {"BatteryRemainPercent", 55.3f},
          {"BatteryCycleCount", qint64(12)},
          {"BatteryVoltage", qint64(12450)},
          {"BatteryAmperage", qint64(-1500)}},
         "Battery: 55.3%",
         {" Voltage:12450mV", "Amperage:-1500mA", "Cycle Count:12"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        monitor()->setTopDict({{"BatteryStats", c.battery}});
        const QVariantMap entry = entryData(builder().makeBatteryStatusMenu());
        EXPECT_EQ(entry.value("title").toString(), c.title);
        EXPECT_EQ(entry.value("tag").toInt(), 4);
        EXPECT_EQ(entry.value("action").toString(), "changeTitleToDisplayType");
        if (c.rows.isEmpty()) {
            EXPECT_FALSE(entry.contains("submenu"));
        } else {
            // The submenu repeats the entry's whole title, percentage included, instead of having
            // a fixed name.
            EXPECT_EQ(submenu(entry).value("title").toString(), c.title);
            EXPECT_EQ(menuTitles(submenu(entry)), c.rows);
        }
    }

    // The percentage takes the user's decimal separator.
    ASSERT_TRUE(LocalizedString::installTranslations(QLocale(QLocale::German, QLocale::Germany)));
    // Separate from the translations installed above: those supply "Wird geladen", while this
    // locale turns 87.5 into 87,5.
    const LocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
    monitor()->setTopDict({{"BatteryStats", cases[1].battery}});
    EXPECT_EQ(entryData(builder().makeBatteryStatusMenu()).value("title").toString(), "Wird geladen: 87,5%");
}

// The entry is realized by hand here, since entryData would delete the action before its text
// widget could be examined.
TEST_F(MenuHardware, DetailShowsTheRawSample)
{
    const QString sample = "Processes: 160 total\nPID COMMAND %CPU\n412 Safari 12.3\n";
    monitor()->setTopDict({{"topResult", sample}});
    QAction *item = MenuNodes::realize(builder().makeDetailMenu());
    ASSERT_NE(item, nullptr);
    // The conversion to data starts from a menu, so the single action needs one to sit in.
    QMenu holder;
    MenuUtility::appendItem(&holder, item);
    const QVariantMap entry = menuItems(MenuJson::menuToVariant(&holder)).value(0).toMap();
    EXPECT_EQ(entry.value("title").toString(), "Detailed Information");
    EXPECT_TRUE(entry.value("enabled").toBool());
    EXPECT_EQ(submenu(entry).value("title").toString(), "Detail");
    const QVariantMap view = menuItems(submenu(entry)).value(0).toMap();
    EXPECT_EQ(view.value("title").toString(), "Detail");
    // The data only tells that the entry is a widget; the text itself has to be read from the
    // widget below.
    EXPECT_TRUE(view.value("view").toBool());

    // value(0) gives null for an empty list and qobject_cast gives null for another type, so the
    // fatal check after each step stops the test before a null pointer is used.
    auto *action = qobject_cast<QWidgetAction *>(item->menu()->actions().value(0));
    ASSERT_NE(action, nullptr);
    auto *text = qobject_cast<QPlainTextEdit *>(action->defaultWidget());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText(), sample);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->size(), QSize(630, 361));
    // The sample's columns line up only when every character takes the same width.
    const QFontMetrics metrics(text->font());
    EXPECT_EQ(metrics.horizontalAdvance("iiii"), metrics.horizontalAdvance("MMMM")) << text->font().family().toStdString();
    // Taken out of the holder first, so the menu no longer lists the action when deleteEntry frees
    // it together with its submenu.
    holder.removeAction(item);
    deleteEntry(item);
}

// reconcile updates a live menu from new nodes. A new sample is held with the action while the
// view is closed, reaches the widget at the latest when the view opens, and goes straight into a
// view that is already open.
TEST_F(MenuHardware, TheDetailViewOfAMenuBuiltInPlaceShowsTheLatestSampleWhenItOpens)
{
    monitor()->setTopDict({{"topResult", "Processes: 1 total\n"}});
    QMenu menu;
    MenuNodes::reconcile(&menu, {builder().makeDetailMenu()}, nullptr);
    ASSERT_EQ(menu.actions().size(), 1);
    QMenu *detail = menu.actions().first()->menu();
    ASSERT_TRUE(detail);
    auto *action = qobject_cast<QWidgetAction *>(detail->actions().value(0));
    ASSERT_NE(action, nullptr);
    auto *view = qobject_cast<QPlainTextEdit *>(action->defaultWidget());
    ASSERT_NE(view, nullptr);

    // Two rebuilds while nobody looks, then the view opens, then a rebuild while it is open.
    for (const QString &sample : {QStringLiteral("Processes: 2 total\n"), QStringLiteral("Processes: 3 total\n")}) {
        monitor()->setTopDict({{"topResult", sample}});
        MenuNodes::reconcile(&menu, {builder().makeDetailMenu()}, nullptr);
        // Asks for the text held for the view, not for the widget's content: while the view is
        // closed, only the held text has to be current.
        EXPECT_EQ(MenuNodes::viewText(action), sample);
    }
    // The same action must survive both rebuilds; the pointers action and view taken earlier are
    // used again below and would dangle if it had been replaced.
    ASSERT_EQ(detail->actions().value(0), action) << "the view is kept across rebuilds";
    detail->show();
    ASSERT_TRUE(view->isVisible());
    // Opening brings the last of the two samples, 3, although no rebuild took place after show().
    EXPECT_EQ(view->toPlainText(), "Processes: 3 total\n");
    monitor()->setTopDict({{"topResult", "Processes: 4 total\n"}});
    MenuNodes::reconcile(&menu, {builder().makeDetailMenu()}, nullptr);
    // No reopening is needed here: the rebuild alone has to change the visible text from 3 to 4.
    EXPECT_EQ(view->toPlainText(), "Processes: 4 total\n");
    EXPECT_EQ(MenuNodes::viewText(action), "Processes: 4 total\n");
    detail->hide();
}

} // namespace
