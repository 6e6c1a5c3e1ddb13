// The status menu as a whole: section order and separators, the network section with its
// ranking and overflow submenu, the throughput entries, "Hide Graph" and "Quit".

#include "MenuTestSupport.h"
#include "MenuJson.h"
#include "MenuUtility.h"

#include <QFile>
#include <QHash>
#include <QPointer>
#include <QStyle>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

namespace {

using namespace corvane::test;

// The first two numbers are totals and the last two the recent change; rows are ranked by the
// recent change before the totals. The empty subprocess list means a row has every key, so tests
// about missing keys remove one or build their own map.
QVariantMap trafficRow(const QString &name, qint64 in, qint64 out, double inDelta, double outDelta)
{
    return {{"name", name},
            {"bytes_in", in},
            {"bytes_out", out},
            {"bytes_in_delta", inDelta},
            {"bytes_out_delta", outDelta},
            {"subprocess", QVariantList()}};
}

// The values are strings, numbers included. CPUUsage is a fraction of one: 0.123000 appears in the
// menu as "12.3%".
QVariantMap processRow()
{
    return {{"PID", "412"}, {"ProcessName", "Safari"}, {"CPUUsage", "0.123000"}, {"User", "alice"}};
}

// Base of the menu fixtures further down. Tests set the state of the monitors and the controller,
// build the menu from it and compare the result as plain variant data, or look at the QMenu itself
// where the identity of its entries matters.
class MenuAssembly : public MenuFixture {
protected:
    // Publishes traffic rows n1..nN whose recent traffic falls with their number.
    void publishTraffic(int rows)
    {
        QVariantMap result;
        for (int i = 1; i <= rows; ++i) {
            const QString name = QStringLiteral("proc%1.%2").arg(i).arg(100 + i);
            // With three rows the recent traffic is 300, 200 and 100, so proc1.101 leads. The
            // totals are all 1000 and cannot influence the order.
            result.insert(name, trafficRow(name, 1000, 1000, 100.0 * (rows + 1 - i), 0));
        }
        netMonitor()->setTopDict(result);
    }

    // Titles of the network rows in a menu: the process rows end with ":name".
    static QStringList trafficNames(const QVariantMap &menu)
    {
        // Takes what follows the last colon, so "↓2.0KB(+0.0B)/↑512B(+512B):curl.1234" gives
        // "curl.1234". This holds for names that contain no colon themselves.
        QStringList names;
        for (const QString &title : menuTitles(menu)) {
            if (title.startsWith(QStringLiteral(u"↓")))
                names.append(title.section(u':', -1));
        }
        return names;
    }
};

TEST_F(MenuAssembly, SectionsInOrderWithTheirSeparators)
{
    // Network monitor off, no battery, no hardware readings: the fixed entries only.
    const QVariantMap menu = buildMenu({{"ProcessList", QVariantList{processRow()}}});
    const QStringList titles = menuTitles(menu);
    // The title depends on the installed translation, so the expected list looks it up rather than
    // spelling it out.
    const QString preference = LocalizedString::localized("Preference");
    EXPECT_EQ(titles, (QStringList{"12.3% : Safari", "---", "CPU Average: 0.0%", "Network In: -/sec",
                                   "Network Out: -/sec", " Disk Read: -/sec", "Disk Write: -/sec",
                                   "Detailed Information", "---", "Hide Graph", preference, "---", "Quit"}));
    EXPECT_EQ(menuItem(menu, "Quit").value("action").toString(), "terminate");
    EXPECT_TRUE(menuItem(menu, preference).contains("submenu"));
}

TEST_F(MenuAssembly, ReopeningRebuildsInPlace)
{
    netMonitor()->setRunNettop(true);
    // One row at the top out of three published puts the overflow submenu into the comparison too.
    controller().setNetworkMax(1);
    publishTraffic(3);
    QMenu menu;
    monitor()->setTopDict({{"ProcessList", QVariantList{processRow()}},
                           {"NetworkInMinuteStats", statsRecord(1, 2, 0)},
                           {"DiskStatistics", QVariantList{QVariantMap()}}});
    controller().menuNeedsUpdate(&menu);
    const QVariantMap first = MenuJson::menuToVariant(&menu);
    // The process section comes first, so entry 0 is the process row. The QPointer turns null when
    // the submenu is deleted, which lets the last check ask about it without touching a dead
    // object.
    QPointer<QMenu> processSubmenu = menu.actions().value(0)->menu();
    ASSERT_TRUE(processSubmenu);

    const QList<QAction *> entries = menu.actions();
    controller().menuNeedsUpdate(&menu);
    EXPECT_EQ(MenuJson::menuToVariant(&menu), first);
    // What stays keeps its objects.
    EXPECT_EQ(menu.actions(), entries);
    EXPECT_EQ(menu.actions().value(0)->menu(), processSubmenu.data());

    // An empty snapshot and a stopped network monitor take away the process row and the network
    // section together, so the rebuild has entries to delete as well as entries to keep.
    monitor()->setTopDict({});
    netMonitor()->setRunNettop(false);
    controller().menuNeedsUpdate(&menu);
    // No process rows: the menu starts with the CPU entry, not with their separator.
    EXPECT_EQ(menuTitles(MenuJson::menuToVariant(&menu)).value(0), "CPU Average: 0.0%");
    // What left is gone with its submenu, not waiting for the event loop.
    EXPECT_TRUE(processSubmenu.isNull());
}

// One menu is carried through all the steps while a second one is built from nothing at each step.
// The two must read the same, and in the carried menu the entries that stay must also be the same
// objects.
TEST_F(MenuAssembly, RowsThatMoveComeOutAsABuildAnewWithWhatStaysKept)
{
    netMonitor()->setRunNettop(true);
    controller().setNetworkMax(2);
    publishTraffic(3);
    const auto row = [](int pid, const char *cpu) {
        return QVariant(QVariantMap{{"PID", QString::number(pid)},
                                    {"ProcessName", QStringLiteral("p%1").arg(pid)},
                                    {"CPUUsage", QString::fromLatin1(cpu)},
                                    {"User", "alice"}});
    };
    // All rows have the same CPU share, so the order under test is that of the list and not one
    // that could be worked out from the usage.
    const auto rows = [&row](std::initializer_list<int> pids) {
        QVariantList list;
        for (int pid : pids)
            list.append(row(pid, "0.010000"));
        return list;
    };
    // Each step from the one before it.
    const struct {
        const char *what;
        QVariantList processes;
    } steps[] = {
        {"first build", rows({1, 2, 3, 4})},
        {"two rows trade places", rows({2, 1, 3, 4})},
        {"the order turned round", rows({4, 3, 1, 2})},
        {"one leaves from the middle, one comes in at the end", rows({4, 1, 2, 5})},
        {"the same rows as before", rows({4, 1, 2, 5})},
        {"every row replaced", rows({6, 7})},
        {"no rows", rows({})},
        {"rows again", rows({7, 1})},
    };
    // Gives the index of the CPU entry, or the number of entries when there is none. For the empty
    // menu before the first step that is 0, a value the loop does not go on to use.
    const auto cpuAt = [](const QList<QAction *> &entries) {
        return std::find_if(entries.cbegin(), entries.cend(),
                            [](const QAction *entry) { return entry->text().startsWith(QStringLiteral("CPU Average")); })
            - entries.cbegin();
    };
    QMenu menu;
    int number = 0;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        ++number;
        // The build may delete some of these entries. After it the pointers are only compared,
        // never followed.
        const QList<QAction *> before = menu.actions();
        const qsizetype was = cpuAt(before); // read now: what leaves is deleted by the build
        // The submenu's title holds the PID and the name of the process, so it finds the same
        // process again wherever its row has moved.
        QHash<QString, QAction *> rowOf; // the process rows before, by their submenu's title
        for (QAction *entry : before) {
            if (MenuUtility::isRanked(entry) && entry->menu())
                rowOf.insert(MenuUtility::titleOf(entry->menu()), entry);
        }
        // The entries after the rows change too.
        monitor()->setTopDict({{"ProcessList", step.processes},
                               {"NetworkInMinuteStats", statsRecord(number, 2 * number, 0)},
                               {"DiskStatistics", QVariantList{QVariantMap()}}});
        controller().menuNeedsUpdate(&menu);
        // An empty menu filled from the same state is the reference for what the updated one
        // should show.
        QMenu anew;
        controller().menuNeedsUpdate(&anew);
        ASSERT_EQ(MenuJson::menuToVariant(&menu), MenuJson::menuToVariant(&anew));

        const QList<QAction *> after = menu.actions();
        for (QAction *entry : after) {
            if (MenuUtility::isRanked(entry) && entry->menu() && rowOf.contains(MenuUtility::titleOf(entry->menu()))) {
                EXPECT_EQ(entry, rowOf.value(MenuUtility::titleOf(entry->menu()))) << "a process that stays keeps its row";
            }
        }
        // The first step started from an empty menu, so there are no earlier entries to compare
        // with.
        if (before.isEmpty())
            continue;
        // From the CPU entry on, nothing moved: every entry is the one that stood there.
        const qsizetype is = cpuAt(after);
        // Makes sure the CPU entry was found; without it the slice below would be empty and the
        // comparison would say little.
        ASSERT_LT(is, after.size());
        EXPECT_EQ(after.mid(is), before.mid(was));
    }
}

// Every optional section has data here and the switches for temperature, fans and network are on,
// so the whole order of the menu shows at once. A single network row against a limit of five keeps
// the overflow entry out of it.
TEST_F(MenuAssembly, FullSnapshotPutsEverySectionInItsPlace)
{
    monitor()->setMonitorTemperature(true);
    monitor()->setMonitorFanMove(true);
    netMonitor()->setRunNettop(true);
    controller().setNetworkMax(5);
    publishTraffic(1);
    // An empty map in DiskStatistics is enough for a "Disk #1" entry: the entries are counted from
    // the list and do not depend on its values.
    const QVariantMap snapshot{
        {"ProcessList", QVariantList{processRow()}},
        {"EnergyUsageDict", QVariantMap{{"Safari", "3.4"}}},
        {"EnergyConsumption", 3.4f},
        {"CPUTemparatures", QVariantMap{{"CPU Die", 52.0}}},
        {"FanMove", QVariantMap{{"AverageSpeed", 1200.0f}, {"DataArray", QVariantList{QVariantMap{{"ActualSpeed", 1200.0f}}}}}},
        {"MemoryStats", QVariantMap{{"used", "3000M"}, {"free", "1000M"}, {"wired", "500M"}}},
        {"DiskStatistics", QVariantList{QVariantMap()}},
        {"BatteryStats", QVariantMap{{"BatteryEnabled", true}, {"FullyCharged", true}}},
    };
    const QStringList titles = menuTitles(buildMenu(snapshot));
    // Titles that carry readings are compared by their beginnings only. The Preference entry after
    // "Hide Graph" is translated and is left out; the last two titles are checked separately.
    const QStringList prefixes{"12.3% : Safari", "---", QStringLiteral(u"↓"), "---", "CPU Average", "Energy Consumption",
                               "CPU Die", "Fan: ", "System Memory", "Disk #1", "Network In", "Network Out", " Disk Read",
                               "Disk Write", "Battery is charged", "Detailed Information", "---", "Hide Graph"};
    // Stops the test when entries are missing, since at(i) in the loop must not run past the end.
    ASSERT_GE(titles.size(), prefixes.size());
    for (qsizetype i = 0; i < prefixes.size(); ++i)
        EXPECT_TRUE(titles.at(i).startsWith(prefixes.at(i))) << i << ": " << titles.at(i).toStdString();
    EXPECT_EQ(titles.mid(titles.size() - 2), (QStringList{"---", "Quit"}));
}

// The readings are in the snapshot all the same, so it is the switches that keep temperature and
// fans out. The battery has no switch here: BatteryEnabled set to false leaves it out although a
// percentage is present.
TEST_F(MenuAssembly, SwitchedOffReadingsAreLeftOut)
{
    monitor()->setMonitorTemperature(false);
    monitor()->setMonitorFanMove(false);
    const QVariantMap snapshot{
        {"CPUTemparatures", QVariantMap{{"CPU Die", 52.0}}},
        {"FanMove", QVariantMap{{"AverageSpeed", 1200.0f}}},
        {"BatteryStats", QVariantMap{{"BatteryEnabled", false}, {"BatteryRemainPercent", 50.0f}}},
    };
    const QStringList titles = menuTitles(buildMenu(snapshot));
    for (const QString &title : titles) {
        EXPECT_FALSE(title.startsWith("CPU Die")) << title.toStdString();
        EXPECT_FALSE(title.startsWith("Fan")) << title.toStdString();
        EXPECT_FALSE(title.startsWith("Battery")) << title.toStdString();
    }
    // Shows that a menu was really built; the loop above would also pass on an empty one.
    EXPECT_TRUE(titles.contains("Network In: -/sec"));
}

TEST_F(MenuAssembly, ThroughputEntriesCarryTheirTitleTypes)
{
    const QVariantMap snapshot{
        {"NetStatistics", QVariantMap{{"InBytes", quint64(2048)}, {"OutBytes", quint64(512)}}},
        {"diskReadBytesPerSec", qint64(0)},
        {"diskWriteBytesPerSec", qint64(3 * 1048576)},
        {"NetworkInMinuteStats", statsRecord(2048, 4096, 0)},
    };
    const QVariantMap menu = buildMenu(snapshot);
    // All four entries have the same action, so the tag is what tells them apart. The amounts step
    // by 1024: 2048 gives 2.0KB and 3 * 1048576 gives 3.0MB, while 512 stays in bytes without a
    // decimal.
    const struct {
        const char *title;
        int tag;
        bool submenu;
    } cases[] = {
        {"Network In: 2.0KB/sec", 2, true},
        {"Network Out: 512B/sec", 3, false}, // no record yet: no submenu
        {" Disk Read: 0.0B/sec", 5, false},
        {"Disk Write: 3.0MB/sec", 6, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        const QVariantMap entry = menuItem(menu, c.title);
        ASSERT_FALSE(entry.isEmpty()) << menuTitles(menu).join(" | ").toStdString();
        EXPECT_EQ(entry.value("tag").toInt(), c.tag);
        EXPECT_EQ(entry.value("action").toString(), "changeTitleToDisplayType");
        EXPECT_EQ(entry.contains("submenu"), c.submenu);
    }
    // The submenu's title joins a prefix and the key of the record it was built from, here
    // NetworkInMinuteStats.
    EXPECT_EQ(submenu(menuItem(menu, "Network In: 2.0KB/sec")).value("title").toString(), "Network__NetworkInMinuteStats");
}

TEST_F(MenuAssembly, HideGraphEntry)
{
    const QVariantMap shown = menuItem(buildMenu({}), "Hide Graph");
    EXPECT_EQ(shown.value("tag").toInt(), 101);
    EXPECT_EQ(shown.value("action").toString(), "switchGraphWindow");
    EXPECT_FALSE(shown.value("checked").toBool());

    // An action that belongs to no menu is enough as the sender. The menu built afterwards must
    // take its check mark from the controller's state.
    QAction sender;
    controller().switchGraphWindow(&sender);
    ASSERT_TRUE(controller().hideGraphWindow());
    EXPECT_TRUE(menuItem(buildMenu({}), "Hide Graph").value("checked").toBool());
}

// The entry at a path of shown titles below menu, or null.
QAction *entryAt(const QMenu *menu, const QStringList &path)
{
    // Set back to null at every level, so a title missing further down gives null and not the
    // entry above it. An empty path gives null as well, and an entry without a submenu ends the
    // search because there are no actions below it.
    QAction *found = nullptr;
    for (const QString &title : path) {
        found = nullptr;
        for (QAction *item : menu ? menu->actions() : QList<QAction *>()) {
            if (MenuUtility::shownText(item) == title) {
                found = item;
                break;
            }
        }
        if (!found)
            return nullptr;
        menu = found->menu();
    }
    return found;
}

TEST_F(MenuAssembly, ChosenEntriesActThroughWhatTheyCarry)
{
    monitor()->setTopDict({{"ProcessList", QVariantList{processRow()}}, {"CPUUsageMinuteStats", statsRecord(1, 2, 0)}});
    // Brings the controller's own status menu up to date with the data just set; the test works on
    // that menu and not on one of its own, since the controller listens to it.
    controller().update();
    QMenu *root = controller().statusMenu();
    ASSERT_NE(root, nullptr);
    const QString preference = LocalizedString::localized("Preference");

    // What the entries carry: the process their actions concern, the graph they open.
    const MenuEntry forceQuit = MenuUtility::entryOf(entryAt(root, {"12.3% : Safari", "Force Quit"}));
    EXPECT_EQ(forceQuit.action, MenuAction::KillProcess);
    // The PID comes with the entry as a number of its own; the visible title "12.3% : Safari" does
    // not contain it.
    EXPECT_EQ(forceQuit.pid, 412);
    const MenuEntry showGraph = MenuUtility::entryOf(entryAt(root, {"CPU Average: 0.0%", "Show Graph"}));
    EXPECT_EQ(showGraph.action, MenuAction::ShowGraphView);
    EXPECT_EQ(showGraph.graphKey, "CPUTotalUsage");

    // Chosen anywhere in the tree, an entry reaches the controller through the root menu.
    const struct {
        QStringList path;
        // Reads the state the entry should change. It has to be false before the entry is chosen,
        // or being true afterwards would prove nothing.
        std::function<bool()> done;
    } cases[] = {
        {{"Hide Graph"}, [&] { return controller().hideGraphWindow(); }},
        {{preference, "Refresh Time", "3 Seconds"}, [&] { return monitor()->refreshSec() == 3; }},
        {{preference, "Show Icon"}, [&] { return controller().showIcon(); }},
        {{preference, "Max of Network", "4"}, [&] { return controller().networkMax() == 4; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.join(" > ").toStdString());
        // Looked up anew for each case, so no case depends on an entry found before an earlier
        // choice changed the settings.
        QAction *entry = entryAt(root, c.path);
        ASSERT_NE(entry, nullptr);
        EXPECT_FALSE(c.done());
        // Sends the signal a QMenu emits when an entry in it or in one of its submenus is chosen,
        // so no window has to be shown and no click simulated.
        Q_EMIT root->triggered(entry);
        EXPECT_TRUE(c.done());
    }
}

TEST_F(MenuAssembly, NetworkSectionListsTheBusiestRows)
{
    const struct {
        const char *name;
        bool run;
        qlonglong networkMax;
        int rows;
        int direct;
        int others; // -1: no "Other Network Activities" entry
    } cases[] = {
        {"8 rows, 5 shown", true, 5, 8, 5, 3},
        {"3 rows, all shown", true, 5, 3, 3, -1},
        {"as many rows as shown", true, 5, 5, 5, -1},
        {"monitor stopped", false, 5, 8, 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        netMonitor()->setRunNettop(c.run);
        controller().setNetworkMax(c.networkMax);
        // Rows are published even for the stopped monitor, which shows that the running state
        // decides about the section and not the presence of data.
        publishTraffic(c.rows);
        const QVariantMap menu = buildMenu({{"ProcessList", QVariantList{processRow()}}});
        const QStringList titles = menuTitles(menu);

        QStringList expected;
        for (int i = 1; i <= c.direct; ++i)
            expected.append(QStringLiteral("proc%1.%2").arg(i).arg(100 + i));
        EXPECT_EQ(trafficNames(menu), expected);

        const QVariantMap others = menuItem(menu, "Other Network Activities");
        if (c.others < 0) {
            EXPECT_TRUE(others.isEmpty());
        } else {
            EXPECT_EQ(others.value("action").toString(), "dummy");
            EXPECT_EQ(submenu(others).value("title").toString(), "Other Network Activities");
            // With eight rows and five shown this expects proc6.106 to proc8.108: the ranking goes
            // on in the submenu where the top level left off.
            QStringList rest;
            for (int i = c.direct + 1; i <= c.rows; ++i)
                rest.append(QStringLiteral("proc%1.%2").arg(i).arg(100 + i));
            EXPECT_EQ(trafficNames(submenu(others)), rest);
        }

        if (c.run) {
            // process row, separator, network rows (and the overflow entry), separator, CPU
            const qsizetype cpu = titles.indexOf("CPU Average: 0.0%");
            // With eight rows: the process row at 0, a separator at 1, network rows at 2 to 6, the
            // overflow entry at 7 and a separator at 8, so the CPU entry is at 9. With three rows
            // there is no overflow entry and it is at 6.
            EXPECT_EQ(cpu, 2 + c.direct + (c.others < 0 ? 0 : 1) + 1);
            EXPECT_EQ(titles.at(cpu - 1), "---");
        } else {
            // Stopped: straight from the process section's separator to the CPU entry.
            EXPECT_EQ(titles.mid(0, 3), (QStringList{"12.3% : Safari", "---", "CPU Average: 0.0%"}));
        }
    }
}

TEST_F(MenuAssembly, NetworkRowOrder)
{
    // The recent sums are 1000 for busy and 100 for both quiet rows. The totals are 20 for busy
    // and quietSmall but 180000 for quietBig, so quietBig wins only where the recent sums are
    // equal.
    const QVariantMap busy = trafficRow("busy", 10, 10, 500, 500);
    const QVariantMap quietBig = trafficRow("quietBig", 90000, 90000, 100, 0);
    const QVariantMap quietSmall = trafficRow("quietSmall", 10, 10, 0, 100);
    const QVariantMap bare{{"name", "bare"}};
    const QVariantMap idle = trafficRow("idle", 0, 0, 0, 0);
    const struct {
        const char *name;
        QVariantMap a, b;
        // Both directions are checked because sorting needs a strict order: at most one may be
        // true, and both false means a tie.
        bool aFirst, bFirst;
    } cases[] = {
        {"more recent traffic first", busy, quietSmall, true, false},
        {"recent traffic beats total traffic", busy, quietBig, true, false},
        {"equal recent traffic: total decides", quietBig, quietSmall, true, false},
        {"missing keys count as no traffic", quietSmall, bare, true, false},
        {"no traffic at all ties with missing keys", idle, bare, false, false},
        {"a row is not before itself", busy, busy, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatusMenuBuilder::networkRowOrder(c.a, c.b), c.aFirst);
        EXPECT_EQ(StatusMenuBuilder::networkRowOrder(c.b, c.a), c.bFirst);
    }

    // Rows without keys sort as zero traffic, keeping their order among themselves.
    QVariantList rows{bare, quietSmall, idle, busy, quietBig};
    // bare and idle tie at zero, and a stable sort leaves them in the order of the input, with
    // bare first. An unstable sort would be free to swap them and the comparison below could fail.
    std::stable_sort(rows.begin(), rows.end(), &StatusMenuBuilder::networkRowOrder);
    QStringList names;
    for (const QVariant &row : rows)
        names.append(row.toMap().value("name").toString());
    EXPECT_EQ(names, (QStringList{"busy", "quietBig", "quietSmall", "bare", "idle"}));
}

TEST_F(MenuAssembly, TrafficRowAndItsConnections)
{
    // Incoming traffic did not change and outgoing grew by 512, so each half of the title shows
    // its own total with its own change in brackets. The connection row below has no change keys,
    // and its title has no brackets.
    QVariantMap curl = trafficRow("curl.1234", 2048, 512, 0, 512);
    curl.insert("subprocess", QVariantList{QVariantMap{{"bytes_in", qint64(2048)},
                                                       {"bytes_out", qint64(512)},
                                                       {"type", "tcp4"},
                                                       {"state", "Established"},
                                                       {"address", "127.0.0.1:5000<->127.0.0.1:443"}}});
    const QVariantMap entry = entryData(builder().makeNetworkMenuForDict(curl));
    EXPECT_EQ(entry.value("title").toString(), QStringLiteral(u"↓2.0KB(+0.0B)/↑512B(+512B):curl.1234"));
    EXPECT_EQ(entry.value("action").toString(), "dummy");
    const QVariantMap connections = submenu(entry);
    EXPECT_EQ(connections.value("title").toString(), "curl.1234");
    EXPECT_EQ(menuTitles(connections),
              QStringList{QStringLiteral(u"↓2.0KB/↑512B:tcp4(Established) 127.0.0.1:5000<->127.0.0.1:443")});
    EXPECT_EQ(menuItems(connections).value(0).toMap().value("action").toString(), "dummy");

    // A negative change (the counter went down) shows as a negative byte count.
    const QVariantMap shrunk = entryData(builder().makeNetworkMenuForDict(trafficRow("nc.9", 100, 0, -100, 0)));
    // The plus sign is a fixed part of the title and the number brings its own minus, hence "+-".
    EXPECT_TRUE(shrunk.value("title").toString().contains("(+-100")) << shrunk.value("title").toString().toStdString();

    // No connection entries: an empty submenu.
    QVariantMap bare = trafficRow("ssh.77", 1, 1, 0, 0);
    // Takes the key away altogether, which is a different input from the empty list that
    // trafficRow puts there.
    bare.remove("subprocess");
    const QVariantMap empty = entryData(builder().makeNetworkMenuForDict(bare));
    ASSERT_TRUE(empty.contains("submenu"));
    EXPECT_TRUE(menuItems(submenu(empty)).isEmpty());
}

TEST_F(MenuAssembly, NetworkStatisticsSubmenu)
{
    // The record's arguments are the average, the maximum and the minimum, as the three titles
    // below show: 0, 3 * 1048576 and 512.
    const std::optional<MenuNode> stats =
        builder().menuForStaticsForNetwork(statsRecord(0, 3 * 1048576, 512), "NetworkOutMinuteStats");
    ASSERT_TRUE(stats);
    const QVariantMap data = submenu(entryData(*stats));
    EXPECT_EQ(data.value("title").toString(), "Network__NetworkOutMinuteStats");
    // An average of 0 still gets its row; no "Show Graph" here.
    EXPECT_EQ(menuTitles(data), (QStringList{"AverageValue: 0.0B", "MaxValue: 3.0MB", "MinValue: 512B"}));
    // Each of the rows opens the graph itself, which is why the submenu can do without a separate
    // entry for it.
    for (const QVariant &item : menuItems(data))
        EXPECT_EQ(item.toMap().value("action").toString(), "showGraphView");

    // An invalid variant means there is no record yet. The result is then empty, not a submenu
    // without rows.
    EXPECT_FALSE(builder().menuForStaticsForNetwork(QVariant(), "NetworkInMinuteStats"));
}

} // namespace

namespace {

using namespace corvane::test;

// Where a separator shows at the start or end of a menu, or next to another one, at any level:
// "path: titles" for each such menu.
void collectStraySeparators(const QVariantMap &menu, const QString &path, QStringList &found)
{
    const QStringList titles = menuTitles(menu);
    // An empty menu is not stray, while one that consists of a single separator is. For example
    // the titles "---" and "CPU" at the top level are reported as "top: --- | CPU".
    bool stray = !titles.isEmpty() && (titles.first() == "---" || titles.last() == "---");
    for (qsizetype i = 1; i < titles.size(); ++i)
        stray = stray || (titles.at(i) == "---" && titles.at(i - 1) == "---");
    if (stray)
        found.append(path + ": " + titles.join(" | "));
    // Goes on into the submenus even when this menu was already reported, so one run lists every
    // place.
    for (const QVariant &item : menuItems(menu)) {
        const QVariantMap entry = item.toMap();
        if (entry.contains("submenu"))
            collectStraySeparators(submenu(entry), path + " > " + entry.value("title").toString(), found);
    }
}

// Adds nothing of its own; it gives the separator test a suite name while keeping the helpers of
// MenuAssembly.
class MenuSeparators : public MenuAssembly {};

TEST_F(MenuSeparators, NoMenuShowsAStraySeparatorWhateverSectionsAreEmpty)
{
    // Has neither a name nor a CPU share, so the parts of the process submenu that depend on other
    // keys have nothing to show. fullProcess is the opposite, with a value for many more rows.
    const QVariantMap bareProcess{{"PID", "412"}, {"User", "alice"}};
    const QVariantMap fullProcess{{"PID", "412"},       {"ProcessName", "Safari"}, {"CPUUsage", "0.1"},
                                  {"User", "root"},     {"CPUTime", "00:01.00"},   {"Thread", "3"},
                                  {"MachMessageSent", "1"}, {"PageIns", "2"}};
    const QVariantMap twoFans{{"AverageSpeed", 1200.0f},
                              {"DataArray", QVariantList{QVariantMap{{"ActualSpeed", 1100.0f}},
                                                         QVariantMap{{"ActualSpeed", 1300.0f}}}}};
    // Each case leaves different sections without contents, since a separator goes astray where
    // the section beside it turns out empty.
    const struct {
        const char *name;
        QVariantMap snapshot;
        bool network;      // the network monitor runs, with no rows yet
        bool processUsage; // per-process statistics are on, with no record yet
    } cases[] = {
        {"nothing sampled yet", {}, false, false},
        {"nothing sampled, network on", {}, true, false},
        {"a process with only PID and user", {{"ProcessList", QVariantList{bareProcess}}}, false, true},
        {"a process with every row, no statistics", {{"ProcessList", QVariantList{fullProcess}}}, true, true},
        {"energy, fans and cores without their records",
         {{"EnergyUsageDict", QVariantMap{{"Safari", "3.4"}}},
          {"EnergyConsumption", 3.4f},
          {"FanMove", twoFans},
          {"CPUUsage", QVariantList{QVariantMap{{"totalUsage", 0.5}}}},
          {"DiskStatistics", QVariantList{QVariantMap()}},
          {"BatteryStats", QVariantMap{{"BatteryEnabled", true}}}},
         false, false},
    };
    monitor()->setMonitorFanMove(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        netMonitor()->setRunNettop(c.network);
        // The monitor may run without having delivered any rows, a state in which the network
        // section must not leave its separator behind.
        netMonitor()->setTopDict({});
        monitor()->setMonitorProcessUsage(c.processUsage);
        QStringList found;
        collectStraySeparators(buildMenu(c.snapshot), "top", found);
        EXPECT_TRUE(found.isEmpty()) << found.join("\n").toStdString();
    }
}

TEST(MenuText, DataIsEscapedForQtAndReadBackAsShown)
{
    const struct {
        const char *shown;
        const char *qt;
    } cases[] = {
        {"R&D", "R&&D"},
        {"&&", "&&&&"},
        {"a&", "a&&"},
        {"plain", "plain"},
        {"", ""},
    };
    // Escaping doubles every ampersand and reading back halves it again, so each pair is checked
    // both ways. The case "&&" shows that a pair in the data is itself taken as two characters.
    for (const auto &c : cases) {
        EXPECT_EQ(MenuUtility::escaped(c.shown), QString(c.qt)) << c.shown;
        EXPECT_EQ(MenuUtility::shownText(QString(c.qt)), QString(c.shown)) << c.qt;
    }
    // A lone "&" marks a mnemonic and is not shown.
    EXPECT_EQ(MenuUtility::shownText(QStringLiteral("&File")), "File");
    // A single ampersand at the end has no letter to mark, and it is dropped all the same.
    EXPECT_EQ(MenuUtility::shownText(QStringLiteral("a&")), "a");
}

// Every entry's Qt text below menu, as the user reads it; fails on a text with a lone "&".
void collectShownTitles(const QMenu *menu, QStringList &shown)
{
    for (const QAction *item : menu->actions()) {
        if (item->isSeparator())
            continue;
        const QString text = item->text();
        // Reading drops a lone ampersand and escaping cannot bring it back: "&File" reads as
        // "File" and stays "File", which differs from the text. Correctly doubled text comes
        // through the round trip unchanged.
        EXPECT_EQ(MenuUtility::escaped(MenuUtility::shownText(text)), text) << "a mnemonic in " << text.toStdString();
        shown.append(MenuUtility::shownText(text));
        if (item->menu())
            collectShownTitles(item->menu(), shown);
    }
}

TEST_F(MenuAssembly, AmpersandsInDataShowAsThemselves)
{
    netMonitor()->setRunNettop(true);
    controller().setNetworkMax(5);
    // Ampersands are put into each source of text the test looks at: traffic name, connection
    // address, process name, user and energy list. Every one of them has to be escaped on its way
    // into a Qt title.
    QVariantMap traffic = trafficRow("R&D.77", 2048, 512, 0, 0);
    traffic.insert("subprocess", QVariantList{QVariantMap{{"bytes_in", qint64(1)},
                                                          {"bytes_out", qint64(1)},
                                                          {"type", "tcp4"},
                                                          {"state", "Established"},
                                                          {"address", "a&b:1<->c:2"}}});
    netMonitor()->setTopDict({{"R&D.77", traffic}});
    monitor()->setTopDict({{"ProcessList", QVariantList{QVariantMap{
                                {"PID", "412"}, {"ProcessName", "R&D"}, {"CPUUsage", "0.123"}, {"User", "r&d"}}}},
                           {"EnergyUsageDict", QVariantMap{{"R&D", "3.4"}}},
                           {"EnergyConsumption", 3.4f}});
    QMenu menu;
    controller().menuNeedsUpdate(&menu);
    QStringList shown;
    collectShownTitles(&menu, shown);
    for (const QString &expected : {QStringLiteral("12.3% : R&D"), QStringLiteral("User: r&d"),
                                    QStringLiteral(u"↓2.0KB(+0.0B)/↑512B(+0.0B):R&D.77"),
                                    QStringLiteral(u"↓1.0B/↑1.0B:tcp4(Established) a&b:1<->c:2"), QStringLiteral("3.4%:R&D")})
        EXPECT_TRUE(shown.contains(expected)) << expected.toStdString() << " not in " << shown.join(" | ").toStdString();
    // The data read as menu data shows what the user reads.
    EXPECT_EQ(menuTitles(MenuJson::menuToVariant(&menu)).value(0), "12.3% : R&D");
    // Keys stay as the data has them: the actions read the process back from them.
    EXPECT_EQ(MenuUtility::titleOf(menu.actions().value(0)->menu()), "CPUUsage__412//R&D");
}

// --- keeping the top level within the screen ---------------------------------------------------

class MenuHeight : public MenuAssembly {
protected:
    void SetUp() override
    {
        // The base fixture is set up before its monitors and controller are given their data.
        MenuAssembly::SetUp();
        netMonitor()->setRunNettop(true);
        controller().setNetworkMax(5);
        // Eight rows against a limit of five mean that three are already in "Other Network
        // Activities" before any lack of height folds more.
        publishTraffic(8);
        QVariantList processes;
        // The usage falls from 20% for p1 to 1% for p20, so the number in a name is also its rank,
        // and the rows that are folded should have the highest numbers.
        for (int i = 1; i <= 20; ++i)
            processes.append(QVariantMap{{"PID", QString::number(1000 + i)},
                                         {"ProcessName", QStringLiteral("p%1").arg(i)},
                                         {"CPUUsage", QString::number(0.01 * (21 - i))},
                                         {"User", "alice"}});
        monitor()->setTopDict({{"ProcessList", processes},
                               {"DiskStatistics", QVariantList{QVariantMap(), QVariantMap()}},
                               {"BatteryStats", QVariantMap{{"BatteryEnabled", true}, {"FullyCharged", true}}}});
    }

    // The process names of entries "x% : name" in a menu, in order.
    static QStringList processNames(const QMenu *menu)
    {
        // Only process rows have a colon with a space on each side; the colons in network rows
        // stand without spaces. "20.0% : p1" gives "p1".
        QStringList names;
        for (const QAction *item : menu->actions()) {
            const QString text = MenuUtility::shownText(item);
            if (text.contains(" : "))
                names.append(text.section(" : ", 1));
        }
        return names;
    }
    static QStringList trafficNames(const QMenu *menu)
    {
        // This function hides the base class's one of the same name, so the call has to name
        // MenuAssembly.
        return MenuAssembly::trafficNames(MenuJson::menuToVariant(menu));
    }
    // Gives null both when no entry has the title and when the entry has no submenu.
    static QMenu *submenuTitled(const QMenu *menu, const QString &title)
    {
        for (const QAction *item : menu->actions()) {
            if (MenuUtility::shownText(item) == title)
                return item->menu();
        }
        return nullptr;
    }
};

TEST_F(MenuHeight, RowsThatDoNotFitGoIntoSubmenusAndEverySectionStaysAtTheTop)
{
    QStringList allProcesses, allTraffic;
    for (int i = 1; i <= 20; ++i)
        allProcesses.append(QStringLiteral("p%1").arg(i));
    for (int i = 1; i <= 8; ++i)
        allTraffic.append(QStringLiteral("proc%1.%2").arg(i).arg(100 + i));

    const struct {
        const char *name;
        // A height of 0 stands for no limit.
        int height;
        bool drawnByHost;
    } cases[] = {
        {"no limit", 0, false},
        {"a tall screen", 4000, false},
        {"a laptop screen", 768, false},
        {"a laptop screen, drawn by the host", 768, true},
        {"a small screen", 560, false},
        {"a tiny screen", 200, false},
    };
    std::map<std::string, int> kept;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda refers to the case at hand, and the controller asks it while building the
        // menu, so the source has to be set before menuNeedsUpdate.
        controller().setMenuHeightSource([&c] { return c.height; });
        controller().setMenuDrawnByHost([&c] { return c.drawnByHost; });
        QMenu menu;
        controller().menuNeedsUpdate(&menu);

        // Every section is still reachable at the top.
        const QStringList top = menuTitles(MenuJson::menuToVariant(&menu));
        for (const QString &title : {QStringLiteral("CPU Average: 0.0%"), QStringLiteral("Disk #2"),
                                     QStringLiteral("Battery is charged"), LocalizedString::localized("Preference"),
                                     QStringLiteral("Quit")})
            EXPECT_TRUE(top.contains(title)) << title.toStdString();

        // Nothing lost and nothing twice: the rows left at the top, then the folded ones.
        const QMenu *more = submenuTitled(&menu, "More Processes");
        // The order counts here: the rows at the top followed by the folded ones must give the
        // full ranking, so folding may only take rows from the end, the least busy first.
        const QStringList processes = processNames(&menu) + (more ? processNames(more) : QStringList());
        EXPECT_EQ(processes, allProcesses);
        const QMenu *others = submenuTitled(&menu, "Other Network Activities");
        ASSERT_NE(others, nullptr);
        EXPECT_EQ(trafficNames(&menu) + trafficNames(others), allTraffic);
        kept[c.name] = static_cast<int>(processNames(&menu).size());

        if (c.height == 0 || c.height >= 4000) {
            EXPECT_EQ(more, nullptr);
            EXPECT_EQ(trafficNames(&menu).size(), 5);
        } else {
            ASSERT_NE(more, nullptr);
            // The "More Processes" entry closes the process section.
            const qsizetype at = top.indexOf("More Processes");
            // The process rows start at 0, so the index of the entry equals the number of rows
            // left before it.
            EXPECT_EQ(at, processNames(&menu).size());
            EXPECT_EQ(top.value(at + 1), "---");
        }
        // Leaves out the case without a limit and the tiny screen, where the entries that cannot
        // be folded need more than is given. For a menu drawn by the host, Qt's own size says
        // nothing about the height on the screen.
        if (c.height >= 500 && !c.drawnByHost) {
            // What Qt lays out fits the height given.
            menu.ensurePolished();
            EXPECT_LE(menu.sizeHint().height(), c.height);
        }
    }
    // At the same height fewer rows stay when the host draws the menu, so more room is counted for
    // its entries than for Qt's.
    EXPECT_GT(kept["a laptop screen"], kept["a laptop screen, drawn by the host"]);
    EXPECT_GT(kept["a laptop screen"], kept["a small screen"]);
    // Too small even without process rows: the network rows go too, and the rest stays.
    EXPECT_EQ(kept["a tiny screen"], 0);
    controller().setMenuHeightSource([] { return 200; });
    QMenu tiny;
    controller().menuNeedsUpdate(&tiny);
    EXPECT_TRUE(trafficNames(&tiny).isEmpty());
}

// The busiest processes are what the menu is for: where folding every process row would still
// not make room, the network rows go first and as many process rows stay as then fit.
// Each build starts from what the last one folded: the menu comes out the same, with the
// same objects (the folding's own entry too), however often it is built, and a screen that
// grows takes the rows back.
TEST_F(MenuHeight, FoldedRowsAreFoldedOnceAndComeBackWhenThereIsRoom)
{
    // Captured by reference, so the test can change the screen's height later without setting a
    // new source.
    int height = 560;
    controller().setMenuHeightSource([&height] { return height; });
    QMenu menu;
    controller().menuNeedsUpdate(&menu);
    const QVariantMap first = MenuJson::menuToVariant(&menu);
    QMenu *more = submenuTitled(&menu, "More Processes");
    ASSERT_NE(more, nullptr);
    // Turns null if the row is deleted. The checks below use this to tell a row that was moved
    // from one that was built again.
    const QPointer<QAction> foldedRow = more->actions().value(0);
    ASSERT_TRUE(foldedRow);

    for (int build = 0; build < 3; ++build) {
        controller().menuNeedsUpdate(&menu);
        EXPECT_EQ(MenuJson::menuToVariant(&menu), first);
    }
    ASSERT_TRUE(foldedRow);
    EXPECT_EQ(MenuUtility::menuOf(foldedRow), submenuTitled(&menu, "More Processes"));
    // The folding's own submenu has to be the very object from the first build, not an equal one
    // made anew.
    EXPECT_EQ(submenuTitled(&menu, "More Processes"), more);

    // Without a limit the folding is undone in full. Only the three network rows above the limit
    // of five stay in their submenu, because their place there does not depend on the height.
    height = 0;
    controller().menuNeedsUpdate(&menu);
    EXPECT_EQ(submenuTitled(&menu, "More Processes"), nullptr);
    EXPECT_EQ(processNames(&menu).size(), 20);
    EXPECT_EQ(trafficNames(&menu).size(), 5);
    EXPECT_EQ(trafficNames(submenuTitled(&menu, "Other Network Activities")).size(), 3);
    ASSERT_TRUE(foldedRow);
    // The row is back in the top menu as the same action that had been moved into the submenu.
    EXPECT_EQ(MenuUtility::menuOf(foldedRow), &menu);
}

TEST_F(MenuHeight, NetworkRowsGoBeforeTheLastProcessRow)
{
    controller().setMenuHeightSource([] { return 0; });
    QMenu whole;
    controller().menuNeedsUpdate(&whole);
    // The heights are measured on a menu built without a limit, because font and style decide them
    // and differ between machines. rest takes in everything that is neither a process row nor a
    // network row, separators included.
    int rest = 0, network = 0, processRow = 0;
    const QStringList traffic = trafficNames(&whole);
    for (QAction *item : whole.actions()) {
        const QString text = MenuUtility::shownText(item);
        const int height = whole.actionGeometry(item).height();
        if (text.contains(" : "))
            processRow = height;
        else if (std::any_of(traffic.begin(), traffic.end(), [&](const QString &name) { return text.contains(name); }))
            network += height;
        else
            rest += height;
    }
    ASSERT_GT(processRow, 0);
    // Makes the case a real one. With every process folded but the network rows kept, the menu
    // needs rest, the network rows and the "More Processes" entry: over three rows beyond rest,
    // while the limit below allows two and a half.
    ASSERT_GT(network, 2 * processRow);
    const QStyle *style = whole.style();
    // Counted twice, for the upper and the lower edge of the menu.
    const int frame = 2 * (style->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, &whole)
                           + style->pixelMetric(QStyle::PM_MenuVMargin, nullptr, &whole));
    // Room for everything but the network rows, the new "More Processes" entry and one process row.
    const int height = frame + rest + 2 * processRow + processRow / 2;
    // With rows 20 high the limit leaves 50 beyond frame and rest. "More Processes" and p1 take
    // 40, and the remaining 10 are too little for a second process row, so exactly p1 must stay.
    controller().setMenuHeightSource([height] { return height; });
    QMenu menu;
    controller().menuNeedsUpdate(&menu);
    EXPECT_EQ(processNames(&menu), QStringList{"p1"});
    EXPECT_TRUE(trafficNames(&menu).isEmpty());
    const QMenu *others = submenuTitled(&menu, "Other Network Activities");
    ASSERT_NE(others, nullptr);
    // The five rows that were at the top have joined the three that were in the submenu from the
    // start.
    EXPECT_EQ(trafficNames(others).size(), 8);
}

// Two entries keep keys that name another platform (lookups and stored settings use them);
// each language shows its own words for this one.
TEST_F(MenuAssembly, EntriesNameNoOtherPlatform)
{
    // Process 412 is given the path of a file that really exists. The path reaches the lookup as
    // text in the form ps prints, a heading and then PID and command, so no program has to run.
    const QString program = tempPath("Safari");
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    monitor()->processPathLookup().readProcessPath("  PID COMMAND\n  412 " + program + "\n");
    const struct {
        QLocale locale;
        const char *reveal;
        const char *login;
    } cases[] = {
        {QLocale::c(), "Show in File Manager", "Start at Login"},
        {QLocale(QLocale::German, QLocale::Germany), "Im Dateimanager zeigen", "Bei der Anmeldung starten"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reveal);
        // Installed before the menu is built, since titles are looked up during the build. The
        // title of the Preference entry below is looked up under the same language for that
        // reason.
        ASSERT_TRUE(LocalizedString::installTranslations(c.locale));
        const QVariantMap menu = buildMenu({{"ProcessList", QVariantList{processRow()}}});
        const QVariantMap process = submenu(menuItems(menu).value(0).toMap());
        // The title changes with the language while the action's name stays the same, so code that
        // goes by the action works in every language.
        EXPECT_EQ(menuItem(process, c.reveal).value("action").toString(), "showProcessInFinder");
        const QVariantMap preference = submenu(menuItem(menu, LocalizedString::localized("Preference")));
        EXPECT_EQ(menuItem(preference, c.login).value("action").toString(), "switchAutoLaunch");
    }
}

} // namespace
