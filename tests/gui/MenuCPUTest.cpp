// The CPU entry with its cores and shares, and the energy entry with its ranking.

#include "MenuTestSupport.h"

#include "util/LocaleGuard.h"

#include <QSet>

#include <cmath>
#include <limits>

#include <memory>

namespace {

using namespace corvane::test;

// Feeds hand-made readings to the monitor, has the builder turn them into CPU and energy entries,
// and compares the resulting titles, tags, actions and submenus. Readings go in through setTopDict
// before the builder is called, and entryData, submenu, menuItems and menuTitles then take the
// entry apart. Shares and averages are stored as fractions from 0 to 1, while energy figures are
// already percentages, some held as text. Expected titles depend on the current locale, so tests
// that care about the decimal sign set it with a LocaleGuard.
QVariantMap core(double kernel, double user, double nice, double idle)
{
    return {{"kernel", kernel}, {"user", user}, {"nice", nice}, {"idle", idle}, {"totalUsage", 1.0 - idle}};
}

class MenuCPU : public MenuFixture {};

TEST_F(MenuCPU, ShareTitlesLineUpOneDigitValues)
{
    // NaN takes the same single space as values of ten and above, and is still printed instead of
    // being replaced by zero.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The value passed in is already a percentage. Below ten, three spaces follow the colon
    // instead of one, the two extra standing in for the missing digit; 9.94 rounds to 9.9 and so
    // keeps them.
    const struct {
        double percent;
        const char *title;
    } cases[] = {
        {7.3, "System:   7.3%"},
        {0.0, "System:   0.0%"},
        {9.94, "System:   9.9%"},
        {10.0, "System: 10.0%"},
        {12.5, "System: 12.5%"},
        {100.0, "System: 100.0%"},
        {nan, "System: nan%"},
    };
    const LocaleGuard c(QLocale::c());
    for (const auto &t : cases) {
        SCOPED_TRACE(t.title);
        EXPECT_EQ(StatusMenuBuilder::cpuMenuTitleWithLabelAndValue("System", t.percent), t.title);
    }
    // The German locale changes only the decimal sign; the padding for one digit stays the same.
    const LocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(StatusMenuBuilder::cpuMenuTitleWithLabelAndValue("    User", 7.3), "    User:   7,3%");
}

TEST_F(MenuCPU, BeforeTheFirstCoreSampleOnlyTheSeparator)
{
    // No readings have been set here, so the average falls back to zero and no statistics rows
    // appear above the separator.
    const QVariantMap entry = entryData(builder().CPUMenuItem());
    EXPECT_EQ(entry.value("title").toString(), "CPU Average: 0.0%");
    EXPECT_EQ(entry.value("action").toString(), "changeTitleToDisplayType");
    EXPECT_EQ(submenu(entry).value("title").toString(), "CPUTotalUsage");
    EXPECT_EQ(menuTitles(submenu(entry)), QStringList{"---"});
}

TEST_F(MenuCPU, OneEntryPerCoreWithItsShares)
{
    QVariantList cores;
    for (int i = 0; i < 8; ++i)
        cores.append(core(0.1, 0.2, 0.0, 0.7));
    QVariantMap first = core(0.073, 0.125, 0.0, 0.802);
    // Only the first core gets a minute record, so the same menu covers cores with and without
    // statistics.
    first.insert("CPUUsageMinuteStats", statsRecord(0.25, 0.5, 0.1));
    cores[0] = first;
    monitor()->setTopDict({{"CPUUsage", cores},
                           {"CPUUsageCoreAverage", 0.3126},
                           {"CPUUsageMinuteStats", statsRecord(0.3, 0.6, 0.05)}});

    const QVariantMap entry = entryData(builder().CPUMenuItem());
    // The title comes from CPUUsageCoreAverage, 0.3126 shown as 31.3%. Averaging the cores' own
    // totals would give about 28.7%, so the two sources can't be confused.
    EXPECT_EQ(entry.value("title").toString(), "CPU Average: 31.3%");
    const QVariantMap menu = submenu(entry);
    const QStringList titles = menuTitles(menu);
    // Four statistics rows, one separator and eight cores. This is an ASSERT because the at()
    // calls below need those rows to exist.
    ASSERT_EQ(titles.size(), 4 + 1 + 8);
    EXPECT_EQ(titles.mid(0, 5), (QStringList{"AverageValue: 30.0%", "MaxValue: 60.0%", "MinValue: 5.0%", "Show Graph", "---"}));
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        // Rows 0 to 4 are the statistics and the separator, so core 1 sits at index 5 and core 8
        // at index 12.
        const QVariantMap coreEntry = menuItems(menu).at(4 + n).toMap();
        EXPECT_TRUE(coreEntry.value("title").toString().startsWith(QStringLiteral("Core #%1: ").arg(n)));
        EXPECT_EQ(coreEntry.value("tag").toInt(), 1);
        EXPECT_EQ(submenu(coreEntry).value("title").toString(), QStringLiteral("CPUUsage__CPU%1").arg(n));
    }

    const QVariantMap firstCore = menuItems(menu).at(5).toMap();
    // Total usage is 1.0 - 0.802 = 0.198, hence 19.8%.
    EXPECT_EQ(firstCore.value("title").toString(), "Core #1: 19.8%");
    EXPECT_EQ(menuTitles(submenu(firstCore)),
              (QStringList{"System:   7.3%", "    User: 12.5%", "    Nice:   0.0%", "     Idle: 80.2%", "---",
                           "AverageValue: 25.0%", "MaxValue: 50.0%", "MinValue: 10.0%", "Show Graph"}));
    for (int i = 0; i < 4; ++i) {
        const QVariantMap share = menuItems(submenu(firstCore)).at(i).toMap();
        EXPECT_EQ(share.value("tag").toInt(), 1);
        EXPECT_EQ(share.value("action").toString(), "changeTitleToDisplayType");
        EXPECT_FALSE(share.contains("submenu"));
    }
    // A core without its record yet: shares and separator only.
    EXPECT_EQ(menuTitles(submenu(menuItems(menu).at(6).toMap())).size(), 5);
}

TEST_F(MenuCPU, EnergyRanking)
{
    // Numeric, not text order: "12.0" sorts before "3.4".
    EXPECT_TRUE(StatusMenuBuilder::sortPowerUsageText("12.0%:Mail", "3.4%:Safari"));
    EXPECT_FALSE(StatusMenuBuilder::sortPowerUsageText("3.4%:Safari", "12.0%:Mail"));
    // Equal figures must compare false whatever the names, since a sort needs a strict ordering.
    EXPECT_FALSE(StatusMenuBuilder::sortPowerUsageText("3.4%:a", "3.4%:b"));

    // 3.42 and 3.4 both show as 3.4%, which produces the tie checked below.
    const QVariantMap energy{{"Mail", "12.0"}, {"Safari", "3.42"}, {"idle", "0.0"}, {"cron", "3.4"}};
    monitor()->setTopDict({{"EnergyUsageDict", energy},
                           {"EnergyConsumption", 18.82f},
                           {"EnergyConsumptionMinuteStats", statsRecord(15.26, 20.0, 1.0)}});
    const QVariantMap entry = entryData(builder().powerUsageMenuItem(energy));
    EXPECT_EQ(entry.value("title").toString(), "Energy Consumption: 18.8%");
    EXPECT_EQ(submenu(entry).value("title").toString(), "CPUTotalUsage");
    const QStringList titles = menuTitles(submenu(entry));
    ASSERT_EQ(titles.size(), 9);
    EXPECT_EQ(titles.mid(0, 5),
              (QStringList{"AverageValue: 15.3%", "MaxValue: 20.0%", "MinValue: 1.0%", "Show Graph", "---"}));
    EXPECT_EQ(titles.at(5), "12.0%:Mail");
    // Equal figures: both listed, in either order.
    EXPECT_EQ((QSet<QString>{titles.at(6), titles.at(7)}), (QSet<QString>{"3.4%:Safari", "3.4%:cron"}));
    EXPECT_EQ(titles.at(8), "0.0%:idle");
    EXPECT_EQ(menuItems(submenu(entry)).at(8).toMap().value("action").toString(), "dummy");

    // A shorter list keeps as many places, the rows not needed hidden, so that a panel that
    // follows the menu hears of it as new properties.
    auto places = [this](const QVariantMap &dict) {
        // The realized action is owned here and destroyed on return; only the collected keys
        // outlive it.
        std::unique_ptr<QAction> item(MenuNodes::realize(builder().powerUsageMenuItem(dict)));
        QStringList keys;
        for (const QAction *row : item->menu()->actions())
            keys.append(MenuNodes::placeKey(row));
        return keys;
    };
    const QVariantMap fewer{{"Mail", "12.0"}};
    // The monitor still holds all four processes, so the rows must follow the map passed as
    // argument. The place keys match even though just one process is listed.
    EXPECT_EQ(places(fewer), places(energy));
    // Hidden rows don't count among the titles: four statistics, the separator and Mail make six.
    EXPECT_EQ(menuTitles(submenu(entryData(builder().powerUsageMenuItem(fewer)))).size(), 6);
}

TEST_F(MenuCPU, EnergyFiguresKeepThePointInAnyLocale)
{
    // The translated titles below depend on this, so the test stops at once if the installation
    // fails.
    ASSERT_TRUE(LocalizedString::installTranslations(QLocale(QLocale::German, QLocale::Germany)));
    const LocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
    const QVariantMap energy{{"Mail", "12.5"}, {"Safari", "3.4"}};
    monitor()->setTopDict({{"EnergyUsageDict", energy}, {"EnergyConsumption", 15.9f}});
    const QVariantMap entry = entryData(builder().powerUsageMenuItem(energy));
    EXPECT_EQ(entry.value("title").toString(), "Energieverbrauch: 15,9%");
    // The entry's title follows the locale with 15,9%, but the process rows keep the point from
    // the source text. With no minute record, the separator comes first.
    EXPECT_EQ(menuTitles(submenu(entry)), (QStringList{"---", "12.5%:Mail", "3.4%:Safari"}));

    EXPECT_EQ(entryData(builder().CPUMenuItem()).value("title").toString(), "CPU-Durchschnitt: 0,0%");
}

TEST_F(MenuCPU, NoEnergyEntryWithoutFigures)
{
    // A consumption of zero with no process list must leave the energy entry out of the whole
    // menu, not show it as 0.0%.
    for (const QString &title : menuTitles(buildMenu({{"EnergyConsumption", 0.0f}})))
        EXPECT_FALSE(title.startsWith("Energy")) << title.toStdString();
}

} // namespace
