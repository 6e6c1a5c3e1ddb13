// The start sequence and the settings file: defaults on a first start, loading a file a
// person wrote, migration of the old single title type, saving at quit (also when the
// session ends the program with SIGTERM), and files that cannot be used.

#include "GuiTestSupport.h"

#include "Controller.h"
#include "LocalizedString.h"
#include "MenuUtility.h"
#include "NettopMonitor.h"
#include "QuitOnSignal.h"
#include "StatusItem.h"
#include "TestSupport.h"
#include "TopMonitor.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>

using corvane::test::ControllerHarness;
using corvane::test::QuitWay;
using corvane::test::quitAndRun;
using corvane::test::quitWays;
using LocalizedString::localized;

namespace {

// The flag at index i belongs to title type i + 1, so the two that are off are types 7 and 8,
// toggle mode and icon mode.
QList<bool> defaultToggleOptions()
{
    QList<bool> options(11, true);
    options[6] = false;
    options[7] = false;
    return options;
}

// The value the file holds for key, read as a person would: the raw text after "key=".
QString storedText(const QByteArray &ini, const QString &key)
{
    // For "listMax=15" and the key listMax the text from the ninth character on is returned, "15".
    // Spaces at both ends of the line are dropped first. An absent key gives the same empty result
    // as an empty value, so tests for a removed key use fileHasKey instead.
    for (const QByteArray &line : ini.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.startsWith(key + QLatin1Char('=')))
            return text.mid(key.size() + 1);
    }
    return {};
}

// Tells a key that is gone from one that is merely empty, which the empty string from storedText
// cannot do.
bool fileHasKey(const QByteArray &ini, const QString &key)
{
    for (const QByteArray &line : ini.split('\n'))
        if (QString::fromUtf8(line).trimmed().startsWith(key + QLatin1Char('=')))
            return true;
    return false;
}

class ControllerSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvane::test::ensureGuiApplication();
        LocalizedString::installTranslations(QLocale::c());
    }
};

} // namespace

TEST_F(ControllerSettingsTest, FirstStartWithNoSettings)
{
    // No settings text is given, so every value checked below is a default of the program.
    ControllerHarness h;
    Controller &controller = h.controller();
    controller.awakeFromNib();

    EXPECT_EQ(controller.titleTypesToDisplay(), QList<int>{1});
    EXPECT_EQ(controller.toggleTitleOptionArray(), defaultToggleOptions());
    EXPECT_EQ(controller.monitor()->listMax(), 10);
    EXPECT_EQ(controller.monitor()->refreshSec(), 3);
    // Both monitors get the same refresh time, although they are separate objects with a value
    // each.
    EXPECT_EQ(controller.netMonitor()->refreshSec(), 3);
    EXPECT_FALSE(controller.monitor()->checkMemory());
    EXPECT_FALSE(controller.monitor()->fahrenheit());
    EXPECT_FALSE(controller.showIcon());
    EXPECT_FALSE(controller.hideGraphWindow());
    // The default network list is not empty, which is why the network monitor runs from the start.
    // With a size of 0 it would stay off.
    EXPECT_EQ(controller.networkMax(), 5);
    EXPECT_TRUE(controller.netMonitor()->runNettop());
    for (const char *section : {"monitorCPU", "monitorNetwork", "monitorBattery", "monitorProcessUsage",
                                "monitorTemperature", "monitorFanMove"})
        EXPECT_TRUE(controller.monitor()->property(section).toBool()) << section;
    EXPECT_TRUE(controller.monitor()->runTop());

    EXPECT_FLOAT_EQ(h.item().length(), 60.0f);
    EXPECT_FLOAT_EQ(controller.itemWidth(), 60.0f);
    EXPECT_EQ(h.item().title(), localized(QStringLiteral("Usage")));
    EXPECT_TRUE(h.item().highlightMode());
    // After the start no menu is attached to the item yet.
    EXPECT_EQ(h.item().menu(), nullptr);
    ASSERT_NE(controller.widthTextLabel(), nullptr);
    EXPECT_EQ(controller.widthTextLabel()->text(), localized(QStringLiteral("Width on menubar")));

    // The first start is remembered at once, not only at quit.
    EXPECT_TRUE(UserDefaults(h.settingsFile()).boolForKey(QStringLiteral("NotFirstLaunch")));
}

TEST_F(ControllerSettingsTest, HandWrittenFileLoadsAndRoundTrips)
{
    // Written the way a person might: 1 in place of true, spaces after the commas, and nine toggle
    // flags where eleven are needed. The flags at indexes 6 and 7 say true but belong to toggle
    // and icon mode, so they must come out as false, and indexes 9 and 10 are filled in.
    ControllerHarness h("[General]\n"
                        "titleTypesToDisplay=9, 1, 2\n"
                        "checkMemory=true\n"
                        "sortByMemory=1\n"
                        "listMax=15\n"
                        "refreshSec=2\n"
                        "fahrenheit=true\n"
                        "toggleTitleOptionArray=true, false, true, true, true, true, true, true, false\n"
                        "showIcon=true\n"
                        "itemWidth=142.5\n"
                        "networkMax=0\n"
                        "NotFirstLaunch=true\n");
    Controller &controller = h.controller();
    controller.awakeFromNib();

    EXPECT_EQ(controller.titleTypesToDisplay(), (QList<int>{9, 1, 2}));
    EXPECT_TRUE(controller.monitor()->checkMemory());
    EXPECT_TRUE(controller.monitor()->sortByMemory());
    EXPECT_EQ(controller.monitor()->listMax(), 15);
    EXPECT_EQ(controller.monitor()->refreshSec(), 2);
    EXPECT_EQ(controller.netMonitor()->refreshSec(), 2);
    EXPECT_TRUE(controller.monitor()->fahrenheit());
    // Padded to eleven with true; toggle and icon mode never take part.
    const QList<bool> toggles{true, false, true, true, true, true, false, false, false, true, true};
    EXPECT_EQ(controller.toggleTitleOptionArray(), toggles);
    EXPECT_TRUE(controller.showIcon());
    EXPECT_FLOAT_EQ(controller.itemWidth(), 142.5f);
    EXPECT_FLOAT_EQ(h.item().length(), 142.5f);
    EXPECT_EQ(controller.networkMax(), 0);
    // A network list of size 0 keeps the monitor off at the start too, not only after a choice in
    // the menu.
    EXPECT_FALSE(controller.netMonitor()->runNettop());

    // The settings changed here get values that differ from both the loaded ones and the defaults
    // where the type allows it, so a value that was not saved shows up after the reload.
    controller.setTitleTypesToDisplay({3, 5});
    controller.monitor()->setListMax(7);
    // Only the process monitor is changed. After the reload both monitors show 4, because one
    // stored refresh time serves both.
    controller.monitor()->setRefreshSec(4);
    controller.monitor()->setFahrenheit(false);
    controller.monitor()->setSortByMemory(false);
    controller.setShowIcon(false);
    controller.setItemWidth(90.0f);
    controller.setNetworkMax(12);
    // Starts from the corrected flags and not from the nine in the file, and switches off the
    // first. The stored text therefore has to begin with "false, false, true".
    QList<bool> changed = toggles;
    changed[0] = false;
    controller.setToggleTitleOptionArray(changed);
    controller.save();

    // The file stays readable by a person.
    const QByteArray ini = h.settingsText();
    EXPECT_EQ(storedText(ini, QStringLiteral("titleTypesToDisplay")), QStringLiteral("3, 5"));
    EXPECT_EQ(storedText(ini, QStringLiteral("fahrenheit")), QStringLiteral("false"));
    EXPECT_EQ(storedText(ini, QStringLiteral("checkMemory")), QStringLiteral("true"));
    EXPECT_EQ(storedText(ini, QStringLiteral("listMax")), QStringLiteral("7"));
    EXPECT_TRUE(storedText(ini, QStringLiteral("toggleTitleOptionArray")).startsWith(QStringLiteral("false, false, true")));

    // A second controller starts from the saved text alone, which shows that the format that is
    // written can also be read.
    ControllerHarness again(ini);
    Controller &reloaded = again.controller();
    reloaded.awakeFromNib();
    EXPECT_EQ(reloaded.titleTypesToDisplay(), (QList<int>{3, 5}));
    EXPECT_EQ(reloaded.monitor()->listMax(), 7);
    EXPECT_EQ(reloaded.monitor()->refreshSec(), 4);
    EXPECT_EQ(reloaded.netMonitor()->refreshSec(), 4);
    // checkMemory was not touched between loading and saving, so this shows that a save also
    // carries over the settings nobody changed.
    EXPECT_TRUE(reloaded.monitor()->checkMemory());
    EXPECT_FALSE(reloaded.monitor()->sortByMemory());
    EXPECT_FALSE(reloaded.monitor()->fahrenheit());
    EXPECT_FALSE(reloaded.showIcon());
    EXPECT_FLOAT_EQ(reloaded.itemWidth(), 90.0f);
    EXPECT_EQ(reloaded.networkMax(), 12);
    EXPECT_TRUE(reloaded.netMonitor()->runNettop());
    EXPECT_EQ(reloaded.toggleTitleOptionArray(), changed);
}

TEST_F(ControllerSettingsTest, OldSingleTitleTypeIsMigratedAtOnce)
{
    // The old key holds a single number and differs from the new one by one letter:
    // titleTypeToDisplay against titleTypesToDisplay. The 5 becomes a list with one entry.
    ControllerHarness h("[General]\ntitleTypeToDisplay=5\nNotFirstLaunch=true\n");
    Controller &controller = h.controller();
    controller.awakeFromNib();
    EXPECT_EQ(controller.titleTypesToDisplay(), QList<int>{5});
    // Removed from the file at start, before any quit.
    EXPECT_FALSE(fileHasKey(h.settingsText(), QStringLiteral("titleTypeToDisplay")));

    controller.save();
    // The migrated type has to reach the file under the new key. The old one is already gone, so
    // the choice would otherwise be lost at the next start.
    EXPECT_EQ(storedText(h.settingsText(), QStringLiteral("titleTypesToDisplay")), QStringLiteral("5"));
}

TEST_F(ControllerSettingsTest, StoredSettingsThatShapeTheStart)
{
    // The lines of the file that a case adds, and the check that runs on the harness once the
    // start is complete.
    struct Case {
        const char *name;
        QByteArray ini;
        std::function<void(ControllerHarness &)> check;
    };
    // Bad values never stop the start. In a list the usable entries survive, so "2, x, 6" gives 2
    // and 6; when none is left, as in "abc, 0, 42", the default of type 1 applies, since types run
    // from 1 to 11. A bad single value falls back to its own default.
    const Case cases[] = {
        {"toggle and icon mode never toggle", "toggleTitleOptionArray=true, true, true, true, true, true, true, true, "
                                              "true, true, true, true\n",
         [](ControllerHarness &h) {
             const QList<bool> options = h.controller().toggleTitleOptionArray();
             ASSERT_EQ(options.size(), 11); // one flag per title type; the twelfth is dropped
             EXPECT_FALSE(options.at(6));
             EXPECT_FALSE(options.at(7));
             EXPECT_TRUE(options.at(8));
         }},
        {"icon mode first", "titleTypesToDisplay=8\n",
         [](ControllerHarness &h) {
             // The stored type alone must bring up icon mode: width 30, an image and no title, the
             // same look as after choosing it in the menu.
             EXPECT_FLOAT_EQ(h.item().length(), 30.0f);
             EXPECT_TRUE(h.item().title().isEmpty());
             EXPECT_FALSE(h.item().image().isNull());
         }},
        {"network list off", "networkMax=0\n",
         [](ControllerHarness &h) {
             EXPECT_EQ(h.controller().networkMax(), 0);
             EXPECT_FALSE(h.controller().netMonitor()->runNettop());
         }},
        {"unusable title types fall back to the default", "titleTypesToDisplay=abc, 0, 42\n",
         [](ControllerHarness &h) { EXPECT_EQ(h.controller().titleTypesToDisplay(), QList<int>{1}); }},
        {"unusable entries are left out", "titleTypesToDisplay=2, x, 6\n",
         [](ControllerHarness &h) { EXPECT_EQ(h.controller().titleTypesToDisplay(), (QList<int>{2, 6})); }},
        {"empty title list", "titleTypesToDisplay=\n",
         [](ControllerHarness &h) { EXPECT_EQ(h.controller().titleTypesToDisplay(), QList<int>{1}); }},
        {"unusable width keeps the item clickable", "itemWidth=wide\n",
         [](ControllerHarness &h) { EXPECT_FLOAT_EQ(h.item().length(), 60.0f); }},
        {"zero width", "itemWidth=0\n", [](ControllerHarness &h) { EXPECT_FLOAT_EQ(h.item().length(), 60.0f); }},
        {"unusable numbers fall back", "listMax=-3\nrefreshSec=soon\nnetworkMax=many\n",
         [](ControllerHarness &h) {
             // A negative number is refused just like a word: -3, "soon" and "many" end in the
             // defaults 10, 3 and 5 of a first start.
             EXPECT_EQ(h.controller().monitor()->listMax(), 10);
             EXPECT_EQ(h.controller().monitor()->refreshSec(), 3);
             EXPECT_EQ(h.controller().networkMax(), 5);
         }},
        // The item takes the title's look as properties; invalid: chosen by the back end.
        {"title colour by name and no say on the icon", "titleTextColor=orange\n",
         [](ControllerHarness &h) {
             EXPECT_EQ(h.item().property("titleTextColor").value<QColor>(), QColor(0xff, 0xa5, 0x00));
             // An invalid variant means that the file says nothing about it, which differs from a
             // stored false. The case further down with titleInIcon=false has to give a valid
             // variant that holds false.
             EXPECT_FALSE(h.item().property("titleInIcon").isValid());
         }},
        {"title colour in hex, title in the icon", "titleTextColor=#ff8800\ntitleInIcon=true\n",
         [](ControllerHarness &h) {
             EXPECT_EQ(h.item().property("titleTextColor").value<QColor>(), QColor(0xff, 0x88, 0x00));
             EXPECT_EQ(h.item().property("titleInIcon"), QVariant(true));
         }},
        {"never in the icon", "titleInIcon=false\n",
         [](ControllerHarness &h) { EXPECT_EQ(h.item().property("titleInIcon"), QVariant(false)); }},
        {"unusable title look falls back to the panel's", "titleTextColor=blurple\ntitleInIcon=sometimes\n",
         [](ControllerHarness &h) {
             // A colour name Qt does not know gives an invalid QColor, and "sometimes" is neither
             // true nor false, so both count as not set.
             EXPECT_FALSE(h.item().property("titleTextColor").value<QColor>().isValid());
             EXPECT_FALSE(h.item().property("titleInIcon").isValid());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own harness and adds its lines to the same beginning, so nothing
        // carries over from one case to the next.
        ControllerHarness h("[General]\nNotFirstLaunch=true\n" + c.ini);
        h.controller().awakeFromNib();
        c.check(h);
    }
}

TEST_F(ControllerSettingsTest, GraphWindowKeysAreRemovedWhenNoWindowIsOpen)
{
    // The names of the graph windows come from the file and are kept in its order. Closing both
    // windows empties the list.
    ControllerHarness h("[General]\nNotFirstLaunch=true\ngraphWindowKeys=CPUTotalUsage, Network__en0\n");
    h.controller().awakeFromNib();
    ASSERT_EQ(h.controller().graphWindowKeys(), (QStringList{"CPUTotalUsage", "Network__en0"}));
    h.controller().closeGraphViewForKey(QStringLiteral("CPUTotalUsage"));
    h.controller().closeGraphViewForKey(QStringLiteral("Network__en0"));
    EXPECT_TRUE(h.controller().graphWindowKeys().isEmpty());
    h.controller().save();
    // With no window left the key has to disappear from the file. fileHasKey is needed here
    // because an empty value would look the same to storedText.
    EXPECT_FALSE(fileHasKey(h.settingsText(), QStringLiteral("graphWindowKeys")));
}

TEST_F(ControllerSettingsTest, UnreadableFileIsKeptUntilQuit)
{
    // A section header without its closing bracket: the file does not parse.
    const QByteArray broken("[General\nlistMax=15\n");
    ControllerHarness h(broken);
    // The rest of the test makes sense only if this text really counts as unreadable, so it stops
    // here otherwise.
    ASSERT_FALSE(h.defaults().isReadable());
    Controller &controller = h.controller();
    controller.awakeFromNib();
    // The broken text says 15, but nothing is taken from a file that does not parse, not even the
    // lines that look right.
    EXPECT_EQ(controller.monitor()->listMax(), 10);
    EXPECT_EQ(controller.titleTypesToDisplay(), QList<int>{1});
    std::unique_ptr<QAction> entry(
        MenuUtility::newItem(QStringLiteral("auto"), QStringLiteral("switchAutoLaunch")));
    controller.performAction(entry.get());
    // Switching auto launch normally writes at once. Here the write is held back, because it would
    // replace the user's text with the defaults just after the start.
    EXPECT_EQ(h.settingsText(), broken);

    // A menu choice waits too.
    std::unique_ptr<QAction> refresh(
        MenuUtility::newItem(QStringLiteral("2"), QStringLiteral("changeRefreshTime"), 2));
    controller.performAction(refresh.get());
    EXPECT_EQ(h.settingsText(), broken);
    // Holding a write back is not a failed save, so the item shows no notice.
    EXPECT_TRUE(h.item().notice().isEmpty());

    // An explicit save ends the waiting. It writes the settings in force, including the two
    // choices made meanwhile, and the text that did not parse moves to a file ending in ".broken".
    controller.save();
    const QByteArray saved = h.settingsText();
    EXPECT_NE(saved, broken);
    // The 10 is the default in use, not the 15 from the broken text, which survives in the kept
    // copy.
    EXPECT_EQ(storedText(saved, QStringLiteral("listMax")), QStringLiteral("10"));
    EXPECT_EQ(storedText(saved, QStringLiteral("refreshSec")), QStringLiteral("2"));
    EXPECT_EQ(storedText(saved, QStringLiteral("autoLaunch")), QStringLiteral("true"));
    QFile kept(h.settingsFile() + QStringLiteral(".broken"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), broken) << "the user's text is kept aside";
}

TEST_F(ControllerSettingsTest, AChoiceInTheMenuIsSavedAtOnce)
{
    // The action and tag of the menu entry, then the key and the raw text the file must hold
    // afterwards. A switch ignores the tag, and Fahrenheit starts out off, so one switch stores
    // "true".
    const struct {
        const char *action;
        int tag;
        const char *key;
        const char *stored;
    } cases[] = {
        {"changeRefreshTime", 5, "refreshSec", "5"},
        {"changeProcessListMax", 17, "listMax", "17"},
        {"switchFahrenheit", 0, "fahrenheit", "true"},
        {"changeTitleToDisplayType", 3, "titleTypesToDisplay", "3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        ControllerHarness h("[General]\nNotFirstLaunch=true\n");
        h.controller().awakeFromNib();
        std::unique_ptr<QAction> entry(MenuUtility::newItem(QStringLiteral("x"), QString::fromLatin1(c.action), c.tag));
        h.controller().performAction(entry.get());
        // There is no call to save() before this check, so the text can only come from
        // performAction.
        EXPECT_EQ(storedText(h.settingsText(), QString::fromLatin1(c.key)), QString::fromLatin1(c.stored));
    }
}

TEST_F(ControllerSettingsTest, StartLaunchesTheSamplerOnceWithTheStoredSettings)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString argsFile = dir.filePath(QStringLiteral("args"));
    // The started program inherits the environment of this process, so the variables have to be
    // set before awakeFromNib launches it.
    qputenv("CORVANE_FEED_ARGS_OUT", argsFile.toLocal8Bit());
    qputenv("CORVANE_FEED_FILE", corvane::test::fixturePath(QStringLiteral("top/two-samples.txt")).toLocal8Bit());
    qputenv("CORVANE_FEED_HOLD_MS", "30000");
    // Reads the file anew at each call and gives one string per launch. While the file does not
    // exist yet the list is empty, so waitUntil can go on asking.
    const auto launches = [&] {
        QFile file(argsFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                              : QStringList();
    };
    {
        ControllerHarness h("[General]\nNotFirstLaunch=true\nlistMax=15\nrefreshSec=2\ncheckMemory=true\n"
                            "sortByMemory=true\n");
        Controller &controller = h.controller();
        TopMonitor *monitor = controller.monitor();
        monitor->setTopProgram(corvane::test::binPath(QStringLiteral("corvane-test-feeder")));
        // Several settings that affect the arguments are loaded during the start. They must lead
        // to one launch with the final values and not to one for each setting.
        controller.awakeFromNib();
        // Each launch leaves a process object until it has ended, which takes the event loop.
        EXPECT_EQ(monitor->findChildren<QProcess *>().size(), 1) << "one launch";
        ASSERT_TRUE(corvane::test::waitUntil([&] { return !launches().isEmpty(); }, 10000));
        // The stored settings show up in the arguments: listMax=15 gives "-n 15", refreshSec=2
        // gives "-s 2" and sortByMemory=true gives "-o rsize".
        EXPECT_EQ(launches(), QStringList{QStringLiteral("-l 0 -u -n 15 -s 2 -o rsize -stats pid,command,cpu,time,"
                                                         "threads,user,msgsent,msgrecv,sysbsd,sysmach,power,pageins,"
                                                         "rsize,vsize")});

        // A later choice in the menu restarts it with the new arguments.
        std::unique_ptr<QAction> entry(MenuUtility::newItem(QStringLiteral("20"), QStringLiteral("changeProcessListMax"), 20));
        controller.performAction(entry.get());
        ASSERT_TRUE(corvane::test::waitUntil([&] { return launches().size() == 2; }, 10000));
        // Only the list size has changed. The refresh time and the sort order must come through
        // the restart unchanged.
        EXPECT_TRUE(launches()[1].startsWith(QStringLiteral("-l 0 -u -n 20 -s 2 -o rsize "))) << launches()[1].toStdString();
    }
    // The environment belongs to the whole test process. The variables are removed once the
    // harness is gone, so that programs started by later tests do not see them.
    for (const char *name : {"CORVANE_FEED_ARGS_OUT", "CORVANE_FEED_FILE", "CORVANE_FEED_HOLD_MS"})
        qunsetenv(name);
}

TEST_F(ControllerSettingsTest, FailedSaveShowsInTheTooltipUntilASaveWorks)
{
    const QByteArray ini("[General]\nNotFirstLaunch=true\nlistMax=15\n");
    ControllerHarness h(ini);
    Controller &controller = h.controller();
    controller.awakeFromNib();
    // The tooltip repeats the title, so a known title is needed to tell its line from the line
    // with the notice.
    h.item().setTitle(QStringLiteral("12.5%"));
    // Whatever stands in the way of the save; a folder where its lock file goes stops root too.
    const QString lock = h.settingsFile() + QStringLiteral(".lock");
    ASSERT_TRUE(QDir().mkdir(lock));

    std::unique_ptr<QAction> entry(MenuUtility::newItem(QStringLiteral("5"), QStringLiteral("changeRefreshTime"), 5));
    controller.performAction(entry.get());
    // The failed save must leave the old file whole, without the new refresh time and without
    // being cut short.
    EXPECT_EQ(h.settingsText(), ini);
    const QStringList lines = h.item().toolTip().split(u'\n');
    // The first line is the title and the second the notice. The test stops here if the second is
    // missing, since lines[1] is read below.
    ASSERT_EQ(lines.size(), 2) << h.item().toolTip().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("12.5%"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Settings could not be saved: "))) << lines[1].toStdString();
    // Naming the path that is in the way lets the user remove it.
    EXPECT_TRUE(lines[1].contains(lock)) << lines[1].toStdString();

    // With the obstacle gone the next save that works has to clear the notice. The tooltip is then
    // back to the bare title.
    ASSERT_TRUE(QDir().rmdir(lock));
    controller.save();
    EXPECT_TRUE(h.item().notice().isEmpty());
    EXPECT_EQ(h.item().toolTip(), QStringLiteral("12.5%"));
    // The choice of 5 seconds was kept in memory after the failed save, so the later save still
    // writes it.
    EXPECT_EQ(storedText(h.settingsText(), QStringLiteral("refreshSec")), QStringLiteral("5"));
}

TEST_F(ControllerSettingsTest, FileThatIsNeverWrittenSaysSoFromTheStart)
{
    // The settings file becomes a link to a device. Writing there would seem to work while
    // everything written is lost.
    ControllerHarness h(nullptr, [](const QString &settingsFile) { QFile::link(QStringLiteral("/dev/null"), settingsFile); });
    Controller &controller = h.controller();
    controller.awakeFromNib();
    EXPECT_EQ(controller.monitor()->listMax(), 10);
    // Nothing has been chosen or saved by hand yet, so the notice has to come from the start
    // itself. It also names the kind of file as the reason.
    EXPECT_TRUE(h.item().notice().startsWith(QStringLiteral("Settings could not be saved: "))) << h.item().notice().toStdString();
    EXPECT_TRUE(h.item().notice().contains(QStringLiteral("character device"))) << h.item().notice().toStdString();
    controller.save();
    // A save that replaced the file by renaming a new one over it would destroy the link. The link
    // has to stay, and so does the notice.
    EXPECT_EQ(QFileInfo(h.settingsFile()).symLinkTarget(), QStringLiteral("/dev/null"));
    EXPECT_FALSE(h.item().notice().isEmpty());
}

TEST_F(ControllerSettingsTest, OverlongListsAreCutToWhatTheMenusShowAndSavedCut)
{
    QByteArray ini("[General]\nNotFirstLaunch=true\n");
    const struct {
        const char *key;
        const char *entry;
    } lists[] = {{"titleTypesToDisplay", "9, 1, 2"}, {"toggleTitleOptionArray", "false"}, {"graphWindowKeys", "CPU"}};
    // Each list repeats its entry 70000 times, so the title types alone hold 210000 numbers. The
    // separator is left out before the first entry, since the line would otherwise start with an
    // empty one.
    for (const auto &list : lists) {
        QByteArray line = QByteArray(list.key) + '=';
        for (int i = 0; i < 70000; ++i)
            line += QByteArray(i ? ", " : "") + list.entry;
        ini += line + '\n';
    }
    ControllerHarness h(ini);
    Controller &controller = h.controller();
    controller.awakeFromNib();
    // The menu marks each type once.
    EXPECT_EQ(controller.titleTypesToDisplay(), (QList<int>{9, 1, 2}));
    // Eleven flags, one for each title type, are kept. All are false because the file repeats only
    // that value, so no filling in with true takes place.
    EXPECT_EQ(controller.toggleTitleOptionArray(), QList<bool>(11, false));

    controller.save();
    const QByteArray saved = h.settingsText();
    // This also covers the graph window keys, which are not checked on their own. Saved uncut,
    // that list alone would take about 350000 bytes.
    EXPECT_LT(saved.size(), 1024) << "the cut lists are what is saved";
    EXPECT_EQ(storedText(saved, QStringLiteral("titleTypesToDisplay")), QStringLiteral("9, 1, 2"));
    EXPECT_EQ(storedText(saved, QStringLiteral("toggleTitleOptionArray")).split(QStringLiteral(", ")).size(), 11);
}

TEST_F(ControllerSettingsTest, QuittingSavesTheSettings)
{
    // The handler has to be in place before the first quit by signal, as SIGTERM would otherwise
    // end the test program itself.
    ASSERT_TRUE(QuitOnSignal::install());
    for (const QuitWay &c : quitWays()) {
        SCOPED_TRACE(c.name);
        // Every way of quitting starts from a fresh file, so the values found below cannot be left
        // over from the previous way.
        ControllerHarness h("[General]\nNotFirstLaunch=true\n");
        Controller &controller = h.controller();
        controller.awakeFromNib();
        // The values go in through the setters and not through performAction, which would save
        // them at once. What the file holds afterwards is the work of the quit.
        controller.setNetworkMax(7);
        controller.setTitleTypesToDisplay({2, 3});
        ASSERT_TRUE(quitAndRun(controller, c));
        const QByteArray ini = h.settingsText();
        EXPECT_EQ(storedText(ini, QStringLiteral("networkMax")), QStringLiteral("7"));
        EXPECT_EQ(storedText(ini, QStringLiteral("titleTypesToDisplay")), QStringLiteral("2, 3"));
    }
}
