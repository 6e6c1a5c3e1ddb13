// The status menu as a whole: section order and separators, the network section with its
// ranking and overflow submenu, the throughput entries, "Hide Graph" and "Quit".

#include "MenuTestSupport.h"

#include <QPointer>

#include <algorithm>

namespace {

using namespace corvane::test;

QVariantMap trafficRow(const QString &name, qint64 in, qint64 out, double inDelta, double outDelta)
{
    return {{"name", name},
            {"bytes_in", in},
            {"bytes_out", out},
            {"bytes_in_delta", inDelta},
            {"bytes_out_delta", outDelta},
            {"subprocess", QVariantList()}};
}

QVariantMap processRow()
{
    return {{"PID", "412"}, {"ProcessName", "Safari"}, {"CPUUsage", "0.123000"}, {"User", "alice"}};
}

class MenuAssembly : public MenuFixture {
protected:
    // Publishes traffic rows n1..nN whose recent traffic falls with their number.
    void publishTraffic(int rows)
    {
        QVariantMap result;
        for (int i = 1; i <= rows; ++i) {
            const QString name = QStringLiteral("proc%1.%2").arg(i).arg(100 + i);
            result.insert(name, trafficRow(name, 1000, 1000, 100.0 * (rows + 1 - i), 0));
        }
        netMonitor()->setTopDict(result);
    }

    // Titles of the network rows in a menu: the process rows end with ":name".
    static QStringList trafficNames(const QVariantMap &menu)
    {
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
    controller().setNetworkMax(1);
    publishTraffic(3);
    QMenu menu;
    monitor()->setTopDict({{"ProcessList", QVariantList{processRow()}},
                           {"NetworkInMinuteStats", statsRecord(1, 2, 0)},
                           {"DiskStatistics", QVariantList{QVariantMap()}}});
    controller().menuNeedsUpdate(&menu);
    const QVariantMap first = MenuJson::menuToVariant(&menu);
    QPointer<QMenu> processSubmenu = menu.actions().value(0)->menu();
    ASSERT_TRUE(processSubmenu);

    controller().menuNeedsUpdate(&menu);
    EXPECT_EQ(MenuJson::menuToVariant(&menu), first);
    // The last build's entries and submenus are gone, not waiting for the event loop.
    EXPECT_TRUE(processSubmenu.isNull());

    monitor()->setTopDict({});
    netMonitor()->setRunNettop(false);
    controller().menuNeedsUpdate(&menu);
    EXPECT_EQ(menuTitles(MenuJson::menuToVariant(&menu)).value(0), "---");
}

TEST_F(MenuAssembly, FullSnapshotPutsEverySectionInItsPlace)
{
    monitor()->setMonitorTemperature(true);
    monitor()->setMonitorFanMove(true);
    netMonitor()->setRunNettop(true);
    controller().setNetworkMax(5);
    publishTraffic(1);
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
    const QStringList prefixes{"12.3% : Safari", "---", QStringLiteral(u"↓"), "---", "CPU Average", "Energy Consumption",
                               "CPU Die", "Fan: ", "System Memory", "Disk #1", "Network In", "Network Out", " Disk Read",
                               "Disk Write", "Battery is charged", "Detailed Information", "---", "Hide Graph"};
    ASSERT_GE(titles.size(), prefixes.size());
    for (qsizetype i = 0; i < prefixes.size(); ++i)
        EXPECT_TRUE(titles.at(i).startsWith(prefixes.at(i))) << i << ": " << titles.at(i).toStdString();
    EXPECT_EQ(titles.mid(titles.size() - 2), (QStringList{"---", "Quit"}));
}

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
    EXPECT_EQ(submenu(menuItem(menu, "Network In: 2.0KB/sec")).value("title").toString(), "Network__NetworkInMinuteStats");
}

TEST_F(MenuAssembly, HideGraphEntry)
{
    const QVariantMap shown = menuItem(buildMenu({}), "Hide Graph");
    EXPECT_EQ(shown.value("tag").toInt(), 101);
    EXPECT_EQ(shown.value("action").toString(), "switchGraphWindow");
    EXPECT_FALSE(shown.value("checked").toBool());

    QAction sender;
    controller().switchGraphWindow(&sender);
    ASSERT_TRUE(controller().hideGraphWindow());
    EXPECT_TRUE(menuItem(buildMenu({}), "Hide Graph").value("checked").toBool());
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
            QStringList rest;
            for (int i = c.direct + 1; i <= c.rows; ++i)
                rest.append(QStringLiteral("proc%1.%2").arg(i).arg(100 + i));
            EXPECT_EQ(trafficNames(submenu(others)), rest);
        }

        if (c.run) {
            // process row, separator, network rows (and the overflow entry), separator, CPU
            const qsizetype cpu = titles.indexOf("CPU Average: 0.0%");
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
    const QVariantMap busy = trafficRow("busy", 10, 10, 500, 500);
    const QVariantMap quietBig = trafficRow("quietBig", 90000, 90000, 100, 0);
    const QVariantMap quietSmall = trafficRow("quietSmall", 10, 10, 0, 100);
    const QVariantMap bare{{"name", "bare"}};
    const QVariantMap idle = trafficRow("idle", 0, 0, 0, 0);
    const struct {
        const char *name;
        QVariantMap a, b;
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
        EXPECT_EQ(Controller::networkRowOrder(c.a, c.b), c.aFirst);
        EXPECT_EQ(Controller::networkRowOrder(c.b, c.a), c.bFirst);
    }

    // Rows without keys sort as zero traffic, keeping their order among themselves.
    QVariantList rows{bare, quietSmall, idle, busy, quietBig};
    std::stable_sort(rows.begin(), rows.end(), &Controller::networkRowOrder);
    QStringList names;
    for (const QVariant &row : rows)
        names.append(row.toMap().value("name").toString());
    EXPECT_EQ(names, (QStringList{"busy", "quietBig", "quietSmall", "bare", "idle"}));
}

TEST_F(MenuAssembly, TrafficRowAndItsConnections)
{
    QVariantMap curl = trafficRow("curl.1234", 2048, 512, 0, 512);
    curl.insert("subprocess", QVariantList{QVariantMap{{"bytes_in", qint64(2048)},
                                                       {"bytes_out", qint64(512)},
                                                       {"type", "tcp4"},
                                                       {"state", "Established"},
                                                       {"address", "127.0.0.1:5000<->127.0.0.1:443"}}});
    const QVariantMap entry = entryData(controller().makeNetworkMenuForDict(curl));
    EXPECT_EQ(entry.value("title").toString(), QStringLiteral(u"↓2.0KB(+0.0B)/↑512B(+512B):curl.1234"));
    EXPECT_EQ(entry.value("action").toString(), "dummy");
    const QVariantMap connections = submenu(entry);
    EXPECT_EQ(connections.value("title").toString(), "curl.1234");
    EXPECT_EQ(menuTitles(connections),
              QStringList{QStringLiteral(u"↓2.0KB/↑512B:tcp4(Established) 127.0.0.1:5000<->127.0.0.1:443")});
    EXPECT_EQ(menuItems(connections).value(0).toMap().value("action").toString(), "dummy");

    // A negative change (the counter went down) shows as a negative byte count.
    const QVariantMap shrunk = entryData(controller().makeNetworkMenuForDict(trafficRow("nc.9", 100, 0, -100, 0)));
    EXPECT_TRUE(shrunk.value("title").toString().contains("(+-100")) << shrunk.value("title").toString().toStdString();

    // No connection entries: an empty submenu.
    QVariantMap bare = trafficRow("ssh.77", 1, 1, 0, 0);
    bare.remove("subprocess");
    const QVariantMap empty = entryData(controller().makeNetworkMenuForDict(bare));
    ASSERT_TRUE(empty.contains("submenu"));
    EXPECT_TRUE(menuItems(submenu(empty)).isEmpty());
}

TEST_F(MenuAssembly, NetworkStatisticsSubmenu)
{
    std::unique_ptr<QMenu> menu(controller().menuForStaticsForNetwork(statsRecord(0, 3 * 1048576, 512), "NetworkOutMinuteStats"));
    ASSERT_TRUE(menu);
    const QVariantMap data = MenuJson::menuToVariant(menu.get());
    EXPECT_EQ(data.value("title").toString(), "Network__NetworkOutMinuteStats");
    // An average of 0 still gets its row; no "Show Graph" here.
    EXPECT_EQ(menuTitles(data), (QStringList{"AverageValue: 0.0B", "MaxValue: 3.0MB", "MinValue: 512B"}));
    for (const QVariant &item : menuItems(data))
        EXPECT_EQ(item.toMap().value("action").toString(), "showGraphView");

    EXPECT_EQ(controller().menuForStaticsForNetwork(QVariant(), "NetworkInMinuteStats"), nullptr);
}

} // namespace
