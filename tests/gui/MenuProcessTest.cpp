// The process section: entry titles the process actions read back, submenu rows and their
// separators, the force-quit choice, and the statistics rows shared by every reading.

#include "MenuTestSupport.h"
#include "ProcessPathLookup.h"

#include "util/LocaleGuard.h"

#include <QFile>
#include <QImage>

#include <memory>

namespace {

using namespace corvane::test;

// Checks how one process row of a snapshot becomes a menu entry with its submenu, and how
// statistics rows are added to a menu. Most tests change a copy of the row made here, pass it to
// processMenuItemForDictionary and compare the titles that entryData reads back. Program paths,
// usage records and the monitoring setting live in the monitor, so they must be set before the
// entry is built. Entries that do not apply are hidden and not removed, so some tests compare the
// titles shown and one also compares the realized actions.
QVariantMap safariRow()
{
    // The values are strings, as in a process table. CPUUsage is a fraction: "0.123000" is shown
    // as 12.3%. There are no memory, message or energy columns, so tests that need those add them.
    return {{"PID", "412"},         {"ProcessName", "Safari"}, {"CPUUsage", "0.123000"},
            {"CPUTime", "01:23.45"}, {"Thread", "17"},          {"User", "alice"}};
}

// Adds only the suite name; each test runs on its own controller and monitor, so usage records and
// known paths start empty.
class MenuProcess : public MenuFixture {};

// The decimal separator follows the locale in force when the entry is built, so 0.123 gives 12.3%
// or 12,3%.
TEST_F(MenuProcess, EntryTitleUsesTheUserLocaleAndSubmenuNamesTheProcess)
{
    const struct {
        QLocale locale;
        QString title;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "12.3% : Safari"},
        {QLocale(QLocale::German, QLocale::Germany), "12,3% : Safari"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        // Made anew in each round and before the builder is called, as the title is formatted
        // during the build.
        const LocaleGuard guard(c.locale);
        const QVariantMap entry = entryData(builder().processMenuItemForDictionary(safariRow()));
        EXPECT_EQ(entry.value("title").toString(), c.title);
        EXPECT_EQ(entry.value("action").toString(), "chooseProcess");
        // The name joins the reading with PID and process name. The part "412//Safari" has the
        // same form as the key under which the monitor keeps usage records.
        EXPECT_EQ(submenu(entry).value("title").toString(), "CPUUsage__412//Safari");
        // The PID row comes first: the kill actions take the PID from it.
        EXPECT_EQ(menuTitles(submenu(entry)).value(0), "PID: 412");
    }

    // A row without a CPU figure still gets an entry, counted as 0, so the title keeps its "number
    // : name" shape.
    QVariantMap noUsage = safariRow();
    noUsage.remove("CPUUsage");
    EXPECT_EQ(entryData(builder().processMenuItemForDictionary(noUsage)).value("title").toString(), "0.0% : Safari");
}

// Rows come in fixed groups, each present only if the process row has its keys. A group takes its
// separator with it, so two separators never meet.
TEST_F(MenuProcess, DetailRowsAndSeparatorsFollowTheKeysPresent)
{
    QVariantMap full = safariRow();
    // Merges the extra columns into the row. EnergyUsage is already a percentage: "3.42" is only
    // rounded to 3.4%, not multiplied by 100 as CPUUsage is.
    full.insert({{"RealMemorySize", "12M"},
                 {"PageIns", "3"},
                 {"MachMessageSent", "100"},
                 {"MachMessageRecieve", "90"},
                 {"UNIXSystemCall", "5000"},
                 {"MachSystemCall", "4000"},
                 {"EnergyUsage", "3.42"}});
    QVariantMap noMemory = full;
    noMemory.remove("RealMemorySize");
    noMemory.remove("PageIns");
    // The plain row lacks the memory and energy columns as well as the message counts, so its time
    // group is followed directly by the quit entries.
    QVariantMap noMessages = safariRow();

    const struct {
        const char *name;
        QVariantMap row;
        QStringList titles;
    } cases[] = {
        {"all columns", full,
         {"PID: 412", "User: alice", "---", "CPUTime: 01:23.45", "Thread: 17", "---", "RealMemorySize: 12M",
          "PageIns: 3", "---", "MachMessageSent: 100", "MachMessageRecieve: 90", "UNIXSystemCall: 5000",
          "MachSystemCall: 4000", "---", "EnergyUsage: 3.4%", "---", "Quit", "Force Quit"}},
        // No memory columns: the separator after PageIns goes with it.
        {"without memory columns", noMemory,
         {"PID: 412", "User: alice", "---", "CPUTime: 01:23.45", "Thread: 17", "---", "MachMessageSent: 100",
          "MachMessageRecieve: 90", "UNIXSystemCall: 5000", "MachSystemCall: 4000", "---", "EnergyUsage: 3.4%",
          "---", "Quit", "Force Quit"}},
        {"without message counts", noMessages,
         {"PID: 412", "User: alice", "---", "CPUTime: 01:23.45", "Thread: 17", "---", "Quit", "Force Quit"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap menu = submenu(entryData(builder().processMenuItemForDictionary(c.row)));
        EXPECT_EQ(menuTitles(menu), c.titles);
        for (const QVariant &item : menuItems(menu)) {
            const QVariantMap entry = item.toMap();
            // Picks out the detail rows: "PID: 412" contains a colon and a space, separators and
            // the quit entries do not. These rows are enabled although their action is only
            // "dummy".
            if (entry.value("title").toString().contains(": ")) {
                EXPECT_EQ(entry.value("action").toString(), "dummy") << entry.value("title").toString().toStdString();
                EXPECT_TRUE(entry.value("enabled").toBool());
            }
        }
    }
}

// Labels are translated but values are not: "alice" stays as it is. The PID row reads the same in
// German, which matters because the kill actions take the PID from it.
TEST_F(MenuProcess, RowLabelsAreLocalized)
{
    ASSERT_TRUE(LocalizedString::installTranslations(QLocale(QLocale::German, QLocale::Germany)));
    const QVariantMap menu = submenu(entryData(builder().processMenuItemForDictionary(safariRow())));
    const QStringList titles = menuTitles(menu);
    EXPECT_EQ(titles.value(0), "PID: 412");
    EXPECT_TRUE(titles.contains("Benutzer: alice")) << titles.join(" | ").toStdString();
    EXPECT_TRUE(titles.contains("Beenden"));
    EXPECT_TRUE(titles.contains("Sofort beenden"));
}

// The user names root and daemon, and names that begin with an underscore, lead to the action that
// kills as root. "rooted" shows that root is compared as a whole name and not as a prefix.
TEST_F(MenuProcess, SystemAccountsGetForceQuitAsRoot)
{
    const struct {
        QVariant user; // invalid: the row has no user
        const char *title;
        const char *action;
    } cases[] = {
        {"root", "Force Quit as root", "killProcessAsRoot"},
        {"daemon", "Force Quit as root", "killProcessAsRoot"},
        {"_spotlight", "Force Quit as root", "killProcessAsRoot"},
        {"alice", "Force Quit", "killProcess"},
        {"rooted", "Force Quit", "killProcess"},
        {"", "Force Quit", "killProcess"},
        {QVariant(), "Force Quit", "killProcess"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.user.toString().toStdString());
        QVariantMap row = safariRow();
        // An empty name and a missing one are different input, so the invalid variant removes the
        // key instead of storing an empty value. Both end in the ordinary force quit.
        if (c.user.isValid())
            row.insert("User", c.user);
        else
            row.remove("User");
        const QVariantList items = menuItems(submenu(entryData(builder().processMenuItemForDictionary(row))));
        ASSERT_FALSE(items.isEmpty());
        // Force quit is the last entry in every case; only its title and action depend on the
        // user.
        const QVariantMap last = items.last().toMap();
        EXPECT_EQ(last.value("title").toString(), c.title);
        EXPECT_EQ(last.value("action").toString(), c.action);
    }
}

// The entry depends on what the path lookup knows at the time of the build, so the path has to be
// read in before builder() is called.
TEST_F(MenuProcess, ShowInFinderOnlyOnceThePathIsKnown)
{
    // An empty file is enough: it gives the path an existing target, and the program is never
    // started.
    const QString program = tempPath("Safari");
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Hands over text in the form of a ps listing, with a header line and one process, so no ps
    // has to run. The trailing " --flag" is an argument and not part of the path.
    monitor()->processPathLookup().readProcessPath("  PID COMMAND\n  412 " + program + " --flag\n");

    const QStringList known = menuTitles(submenu(entryData(builder().processMenuItemForDictionary(safariRow()))));
    // The reveal entry has a separator on both sides, so when it is absent one of the two must go
    // too; the last check of this test covers that.
    EXPECT_EQ(known.mid(known.size() - 5), (QStringList{"---", "Show in File Manager", "---", "Quit", "Force Quit"}));
    const QVariantMap reveal = menuItem(submenu(entryData(builder().processMenuItemForDictionary(safariRow()))),
                                        "Show in File Manager");
    EXPECT_EQ(reveal.value("action").toString(), "showProcessInFinder");

    // Same process name, other PID: the path belongs to PID 412 and must not be offered for
    // another process that happens to be called Safari.
    QVariantMap other = safariRow();
    other.insert("PID", "413");
    const QStringList unknown = menuTitles(submenu(entryData(builder().processMenuItemForDictionary(other))));
    EXPECT_FALSE(unknown.contains("Show in File Manager"));
    EXPECT_EQ(unknown.mid(unknown.size() - 3), (QStringList{"---", "Quit", "Force Quit"}));
}

// A copy of the menu that shows only its top level is brought up to date at every snapshot:
// such a build looks up no program for a row that comes (ps, where the kernel's link cannot be
// read), the whole build before its submenu shows does.
TEST_F(MenuProcess, ABuildOfTheTopLevelAloneLooksUpNoProgram)
{
    // PID 412 has no known path at this point, so any build that wants one has to start a lookup.
    monitor()->setTopDict({{"ProcessList", QVariantList{safariRow()}}});
    // A reference, not a copy, so the checks after each build see the lookup's current state.
    const ProcessPathLookup &lookup = monitor()->processPathLookup();
    QMenu menu;
    // The last argument asks for the top level alone. The lookup must stay untouched, with no run
    // started and nothing stored for the PID.
    builder().build(&menu, nullptr, true);
    EXPECT_EQ(lookup.runsStarted(), 0);
    EXPECT_FALSE(lookup.processPathDict().contains("412"));
    // The new row comes whole all the same.
    const QVariantMap row = menuItem(MenuJson::menuToVariant(&menu), "12.3% : Safari");
    EXPECT_EQ(menuTitles(submenu(row)).value(0), "PID: 412");

    builder().build(&menu, nullptr, false);
    // The whole build over the same snapshot starts exactly one run. The fixture names a ps
    // program that does not exist, so what counts is the start and not a result.
    EXPECT_EQ(lookup.runsStarted(), 1);
}

// A panel that follows the menu knows process rows by their rank, and hears of another process
// in a row as new properties only if the row's submenu has the same entries: whatever applies
// to a process, its submenu holds every place, the ones that do not apply hidden.
TEST_F(MenuProcess, EveryProcessSubmenuHasTheSamePlacesWithWhatDoesNotApplyHidden)
{
    // Gives PID 412 a known path, so the first case has a reveal entry to show and the second must
    // hide its own.
    const QString program = tempPath("Safari");
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    monitor()->processPathLookup().readProcessPath("  PID COMMAND\n  412 " + program + "\n");

    // Differs from the other row in each respect that changes the submenu: no known path, a system
    // user and, further down, no usage record. The name contains a slash, which its key
    // "88//kworker/0:1" has to carry.
    QVariantMap daemon = safariRow();
    daemon.insert("PID", "88");
    daemon.insert("ProcessName", "kworker/0:1");
    daemon.insert("User", "root");
    const struct {
        const char *what;
        QVariantMap row;
        QStringList shownLast;
    } cases[] = {
        {"a program of the user, path known", safariRow(), {"---", "Show in File Manager", "---", "Quit", "Force Quit"}},
        {"a system process, no path", daemon, {"---", "Quit", "Force Quit as root"}},
    };
    // With process usage monitored, only the user's program has a minute behind it: the
    // other's statistics rows keep their places, hidden.
    QVariantMap measured = safariRow();
    measured.insert("CPUUsage", "0.250000");
    // Creates the usage record for Safari alone. The two checks after it make sure that the cases
    // really differ before the menus are compared.
    monitor()->calcMinuteAppUsage({measured});
    ASSERT_TRUE(monitor()->usageInfoDictForKey("412//Safari").has_value());
    ASSERT_FALSE(monitor()->usageInfoDictForKey("88//kworker/0:1").has_value());
    // Run with monitoring off and on. The lists of places are compared within a round, one process
    // against the other, not between rounds.
    for (const bool monitored : {false, true}) {
    SCOPED_TRACE(monitored ? "process usage monitored" : "process usage not monitored");
    monitor()->setMonitorProcessUsage(monitored);
    QList<QStringList> places;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const MenuNode node = builder().processMenuItemForDictionary(c.row);
        // Marks the row as one that is followed by its position in the list and not by the process
        // it shows.
        EXPECT_TRUE(node.ranked);
        // Realized separately from the entryData call below: these actions include the hidden
        // ones, while the titles read back as data leave them out.
        std::unique_ptr<QAction> row(MenuNodes::realize(node));
        QStringList keys;
        for (const QAction *entry : row->menu()->actions())
            keys.append(MenuNodes::placeKey(entry));
        places.append(keys);
        const QStringList shown = menuTitles(submenu(entryData(node)));
        EXPECT_EQ(shown.mid(shown.size() - c.shownLast.size()), c.shownLast);
        // What is not shown is no separator beside another either.
        for (qsizetype i = 1; i < shown.size(); ++i)
            EXPECT_FALSE(shown.at(i) == "---" && shown.at(i - 1) == "---") << i;
        // The graph row needs both conditions, monitoring switched on and a record for the
        // process, so it shows in one of the four combinations.
        EXPECT_EQ(shown.contains("Show Graph"), monitored && c.row.value("PID") == "412");
    }
    // Same keys in the same order, although the titles shown differ between the two processes.
    EXPECT_EQ(places.at(0), places.at(1));
    }
}

// A record alone is not enough: the first build has one and still shows no statistics, because
// monitoring is off.
TEST_F(MenuProcess, UsageStatisticsOnlyWhileProcessUsageIsMonitored)
{
    QVariantMap row = safariRow();
    row.insert("CPUUsage", "0.250000");
    monitor()->calcMinuteAppUsage({row});
    ASSERT_TRUE(monitor()->usageInfoDictForKey("412//Safari").has_value());

    const QStringList off = menuTitles(submenu(entryData(builder().processMenuItemForDictionary(row))));
    EXPECT_FALSE(off.contains("Show Graph"));

    monitor()->setMonitorProcessUsage(true);
    const QVariantMap on = submenu(entryData(builder().processMenuItemForDictionary(row)));
    const QStringList titles = menuTitles(on);
    const qsizetype graph = titles.indexOf("Show Graph");
    // Stops the test if the graph row is missing, where indexOf gives -1, and keeps graph - 4 from
    // going below 0 in the checks that follow.
    ASSERT_GE(graph, 4) << titles.join(" | ").toStdString();
    EXPECT_EQ(titles.at(graph - 4), "---");
    EXPECT_TRUE(titles.at(graph - 3).startsWith("AverageValue: "));
    EXPECT_TRUE(titles.at(graph - 2).startsWith("MaxValue: "));
    EXPECT_TRUE(titles.at(graph - 1).startsWith("MinValue: "));
    EXPECT_TRUE(titles.at(graph - 3).endsWith("%"));
    // All four rows, the three figures and "Show Graph" itself, lead to the graph.
    for (qsizetype i = graph - 3; i <= graph; ++i)
        EXPECT_EQ(menuItems(on).at(i).toMap().value("action").toString(), "showGraphView");

    // No record yet for this process: the rows are hidden with their separator, which does
    // not stand beside the next one.
    QVariantMap fresh = row;
    // Same name and usage, but records are kept by PID and name together, so "999//Safari" finds
    // none.
    fresh.insert("PID", "999");
    const QStringList none = menuTitles(submenu(entryData(builder().processMenuItemForDictionary(fresh))));
    EXPECT_FALSE(none.contains("Show Graph"));
    EXPECT_EQ(none.mid(none.size() - 3), (QStringList{"---", "Quit", "Force Quit"}));
    EXPECT_NE(none.at(none.size() - 4), "---");
}

// An icon needs both the setting and a picture that can be loaded. A name the theme cannot resolve
// gives none, just like a missing icon.
TEST_F(MenuProcess, IconOnlyWithShowIconAndAnImage)
{
    const QString image = tempPath("safari.png");
    // A real picture is written to disk, since the first case expects the file to be loaded from
    // its absolute path.
    QImage pixels(16, 16, QImage::Format_ARGB32);
    pixels.fill(Qt::red);
    ASSERT_TRUE(pixels.save(image));
    const QString program = tempPath("Safari");
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    const struct {
        const char *name;
        bool showIcon;
        QVariant icon;
        bool expected;
    } cases[] = {
        {"absolute path", true, image, true},
        {"absolute path, icons off", false, image, false},
        {"theme name without a theme", true, "no-such-icon-name-in-any-theme", false},
        {"no icon", true, QVariant(), false},
    };
    // Each case takes its own PID, 500 to 503, so nothing the lookup holds for one case can answer
    // for the next.
    int pid = 500;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QString::number(pid++);
        const QVariant icon = c.icon;
        // The lambda holds its own copy of the icon, so it stays valid after this round's
        // variables are gone. It is installed before the path is read, so the lookup meets this
        // case's provider.
        monitor()->processPathLookup().setIconProvider([icon](const QString &) { return icon; });
        monitor()->processPathLookup().readProcessPath("PID COMMAND\n" + id + " " + program + "\n");
        controller().setShowIcon(c.showIcon);
        QVariantMap row = safariRow();
        row.insert("PID", id);
        EXPECT_EQ(entryData(builder().processMenuItemForDictionary(row)).value("icon").toBool(), c.expected);
    }
}

TEST_F(MenuProcess, OneMinuteStatisticsRows)
{
    // A bare node is enough here: it needs a submenu name, and the statistics rows are appended to
    // its children.
    MenuNode menu;
    menu.submenu("CPUTotalUsage");
    // The last argument is a factor applied to each figure: 0.25 * 100 gives 25.0% and 0.125 * 100
    // gives 12.5%. No separator is added in front, so a caller that wants one has to put it there.
    builder().addOneMinuteStatics(statsRecord(0.25, 0.5, 0.125), "%", &menu, 100.0f);
    const QVariantMap data = submenu(entryData(menu));
    EXPECT_EQ(menuTitles(data),
              (QStringList{"AverageValue: 25.0%", "MaxValue: 50.0%", "MinValue: 12.5%", "Show Graph"}));
    for (const QVariant &item : menuItems(data))
        EXPECT_EQ(item.toMap().value("action").toString(), "showGraphView");

    // No record, or no menu: nothing happens.
    MenuNode empty;
    builder().addOneMinuteStatics(QVariant(), "%", &empty, 100.0f);
    EXPECT_TRUE(empty.children.isEmpty());
    // There is nothing to compare here; the test passes if the call returns with a null menu.
    builder().addOneMinuteStatics(statsRecord(1, 2, 3), "%", nullptr, 1.0f);
}

// The empty row in the middle leaves no gap. The two identical rows both stay, so entries are not
// merged by PID.
TEST_F(MenuProcess, EmptyTableRowsAreLeftOut)
{
    const QVariantMap snapshot{{"ProcessList", QVariantList{safariRow(), QVariantMap(), safariRow()}}};
    const QStringList titles = menuTitles(buildMenu(snapshot));
    // Only the beginning is compared: the separator in third place shows that the process section
    // ends after two entries, whatever follows it.
    EXPECT_EQ(titles.mid(0, 3), (QStringList{"12.3% : Safari", "12.3% : Safari", "---"}));
}

} // namespace
