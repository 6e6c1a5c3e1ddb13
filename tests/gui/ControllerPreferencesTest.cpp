// The "Preference" submenu as the user sees it, what its entries change, and the choice of
// title types with and without Ctrl.

#include "GuiTestSupport.h"

#include "Controller.h"
#include "LocalizedString.h"
#include "MenuJson.h"
#include "MenuNode.h"
#include "MenuUtility.h"
#include "NettopMonitor.h"
#include "StatusItem.h"
#include "TopMonitor.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QWidgetAction>

using corvane::test::ControllerHarness;
using LocalizedString::localized;

namespace {

// The smallest snapshot these tests hand to the monitor: one flag that says whether there is a
// battery, and an empty process list.
QVariantMap batterySnapshot(bool present)
{
    return {{QStringLiteral("BatteryStats"), QVariantMap{{QStringLiteral("BatteryEnabled"), present}}},
            {QStringLiteral("ProcessList"), QVariantList()}};
}

// The flag at index i belongs to title type i + 1. Indexes 6 and 7 are therefore types 7 and 8,
// toggle mode and icon mode, which are never part of the toggling and stay false.
QList<bool> allToggleOptions()
{
    QList<bool> options(11, true);
    options[6] = false;
    options[7] = false;
    return options;
}

QVariantList items(const QVariantMap &menu)
{
    return menu.value(QStringLiteral("items")).toList();
}

// Turns the menu into a flat list that can be compared in one step. Separators become "---", while
// an entry without a title, such as the one that holds the width view, becomes an empty string.
QStringList titles(const QVariantMap &menu)
{
    QStringList list;
    for (const QVariant &item : items(menu)) {
        const QVariantMap entry = item.toMap();
        list << (entry.value(QStringLiteral("separator")).toBool() ? QStringLiteral("---")
                                                                   : entry.value(QStringLiteral("title")).toString());
    }
    return list;
}

// Returns the first entry with this title. When there is none the result is an empty map, whose
// action is empty and whose flags read as false, so the checks on the entry fail without a crash.
QVariantMap entryTitled(const QVariantMap &menu, const QString &title)
{
    for (const QVariant &item : items(menu))
        if (item.toMap().value(QStringLiteral("title")).toString() == title)
            return item.toMap();
    return {};
}

// Tags of the entries with this action, and the tags of those marked.
struct Choices {
    // Both lists keep the order of the menu, so a comparison also checks the order in which the
    // entries are offered.
    QList<int> tags;
    QList<int> marked;
};

Choices choices(const QVariantMap &menu, const QString &action)
{
    Choices result;
    for (const QVariant &item : items(menu)) {
        const QVariantMap entry = item.toMap();
        // Other entries in the same menu are passed over. The title menu mixes title types and
        // toggle options, and their tags overlap, so a tag means something only together with its
        // action.
        if (entry.value(QStringLiteral("action")).toString() != action)
            continue;
        result.tags << entry.value(QStringLiteral("tag")).toInt();
        if (entry.value(QStringLiteral("checked")).toBool())
            result.marked << entry.value(QStringLiteral("tag")).toInt();
    }
    return result;
}

// One builder's entry as data, its submenu included; the entry is gone afterwards.
QVariantMap asData(QAction *item)
{
    // The holder lives only for this call, so the entry is turned into plain data before the
    // function returns. The caller must not use the item afterwards.
    QMenu holder;
    MenuUtility::appendItem(&holder, item);
    return items(MenuJson::menuToVariant(&holder)).value(0).toMap();
}

QVariantMap asData(const MenuNode &item)
{
    // realize() makes a QAction out of the node, and the overload above takes that action over and
    // turns it into data.
    return asData(MenuNodes::realize(item));
}

QVariantMap submenuOf(const QVariantMap &entry)
{
    return entry.value(QStringLiteral("submenu")).toMap();
}

// The entry of a builder's submenu with that tag, for running its action.
QAction *findEntry(QMenu *menu, const QString &action, int tag)
{
    // Searches depth first, testing an entry before its submenu, and returns the first match or
    // nullptr. The result still belongs to the menu and must not be used once that menu is
    // deleted.
    for (QAction *item : menu->actions()) {
        if (MenuUtility::actionOf(item) == action && MenuUtility::tagOf(item) == tag)
            return item;
        if (QMenu *sub = item->menu())
            if (QAction *found = findEntry(sub, action, tag))
                return found;
    }
    return nullptr;
}

class ControllerPreferencesTest : public ::testing::Test {
protected:
    // The expected titles go through localized() as well, so the tests and the menu have to use
    // the same translations. The C locale fixes them for every test.
    void SetUp() override
    {
        corvane::test::ensureGuiApplication();
        LocalizedString::installTranslations(QLocale::c());
    }
};

} // namespace

TEST_F(ControllerPreferencesTest, PreferenceMenuShowsTheSettingsInForce)
{
    ControllerHarness h;
    Controller &controller = h.controller();
    controller.monitor()->setCheckMemory(true);
    controller.setShowIcon(true);
    // The value is put straight into the settings. awakeFromNib does not run in this test, so
    // nothing compares it with the autostart folder, and the mark has to come from the setting
    // itself.
    h.defaults().setBool(QStringLiteral("autoLaunch"), true);
    controller.setTitleTypesToDisplay({1});

    const QVariantMap entry = asData(controller.menuBuilder().makePreferenceOptionsMenu());
    EXPECT_EQ(entry.value(QStringLiteral("title")).toString(), localized(QStringLiteral("Preference")));
    const QVariantMap menu = submenuOf(entry);
    // Fourteen rows in their order on screen. The empty string at index 11, between the two
    // separators, is the row with the width view, which has no title.
    const QStringList expected{
        localized(QStringLiteral("Check Memory")),
        localized(QStringLiteral("Sort by Memory")),
        localized(QStringLiteral("Top Title")),
        localized(QStringLiteral("Refresh Time")),
        localized(QStringLiteral("Max of List")),
        localized(QStringLiteral("Max of Network")),
        localized(QStringLiteral("Show Icon")),
        localized(QStringLiteral("In Fahrenheit")),
        localized(QStringLiteral("Auto Launch When Mac Starts up")),
        localized(QStringLiteral("Alerts…")),
        QStringLiteral("---"),
        QString(),
        QStringLiteral("---"),
        localized(QStringLiteral("Show Manual")),
    };
    EXPECT_EQ(titles(menu), expected);

    struct Switch {
        const char *title;
        const char *action;
        bool checked;
    };
    // Check Memory, Show Icon and auto launch were switched on above and must carry a mark. The
    // two settings left alone must not, nor must the two entries that merely open something.
    const Switch switches[] = {
        {"Check Memory", "switchCheckMemory", true},
        {"Sort by Memory", "switchSortByMemory", false},
        {"Show Icon", "switchShowIcon", true},
        {"In Fahrenheit", "switchFahrenheit", false},
        {"Auto Launch When Mac Starts up", "switchAutoLaunch", true},
        {"Show Manual", "showManual", false},
        {"Alerts…", "showAlertsWindow", false},
    };
    for (const Switch &s : switches) {
        SCOPED_TRACE(s.title);
        // The titles are decoded as UTF-8 because "Alerts…" ends in a character outside ASCII.
        // Read as Latin-1 it would match no entry.
        const QVariantMap item = entryTitled(menu, localized(QString::fromUtf8(s.title)));
        EXPECT_EQ(item.value(QStringLiteral("action")).toString(), QString::fromLatin1(s.action));
        EXPECT_EQ(item.value(QStringLiteral("checked")).toBool(), s.checked);
        EXPECT_TRUE(item.value(QStringLiteral("enabled")).toBool());
    }
    // An entry that opens a submenu carries no action of its own, and the submenu repeats the
    // title of its entry.
    for (const char *withSubmenu : {"Top Title", "Refresh Time", "Max of List", "Max of Network"}) {
        const QVariantMap item = entryTitled(menu, localized(QString::fromLatin1(withSubmenu)));
        EXPECT_TRUE(item.value(QStringLiteral("action")).toString().isEmpty()) << withSubmenu;
        EXPECT_EQ(submenuOf(item).value(QStringLiteral("title")).toString(),
                  localized(QString::fromLatin1(withSubmenu)));
    }
    // Index 11 counts from the ten entries and the separator above it, so adding or moving a row
    // in this menu means changing this number too. The row is found by position because it has no
    // title to search for.
    const QVariantMap view = items(menu).value(11).toMap();
    EXPECT_TRUE(view.value(QStringLiteral("view")).toBool());
    EXPECT_EQ(view.value(QStringLiteral("action")).toString(), QStringLiteral("dummy"));
}

TEST_F(ControllerPreferencesTest, NumberListsMarkTheCurrentValue)
{
    ControllerHarness h;
    Controller &controller = h.controller();
    controller.monitor()->setRefreshSec(2);
    controller.monitor()->setListMax(10);
    controller.setNetworkMax(0);

    const QVariantMap refresh = submenuOf(asData(controller.menuBuilder().makeRefreshTimeMenu()));
    EXPECT_EQ(choices(refresh, QStringLiteral("changeRefreshTime")).tags, (QList<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(choices(refresh, QStringLiteral("changeRefreshTime")).marked, QList<int>{2});
    // One second takes the singular and all others the plural. The space belongs to the localized
    // word, so the number is joined to it without one.
    EXPECT_EQ(titles(refresh).value(0), QStringLiteral("1") + localized(QStringLiteral(" Second")));
    EXPECT_EQ(titles(refresh).value(1), QStringLiteral("2") + localized(QStringLiteral(" Seconds")));

    const QVariantMap list = submenuOf(asData(controller.menuBuilder().makeProcessListMaxMenu()));
    const Choices listChoices = choices(list, QStringLiteral("changeProcessListMax"));
    // The process list offers 1 to 20, which is 20 entries. The network list below also offers 0,
    // which switches it off, and so has 21.
    ASSERT_EQ(listChoices.tags.size(), 20);
    EXPECT_EQ(listChoices.tags.first(), 1);
    EXPECT_EQ(listChoices.tags.last(), 20);
    EXPECT_EQ(listChoices.marked, QList<int>{10});
    // The list begins at 1, so the entry at index 19 reads "20". In the network list the entry at
    // index 0 reads "0".
    EXPECT_EQ(titles(list).value(19), QStringLiteral("20"));

    const QVariantMap network = submenuOf(asData(controller.menuBuilder().makeNetworkListMaxMenu()));
    const Choices networkChoices = choices(network, QStringLiteral("changeNetworkListMax"));
    ASSERT_EQ(networkChoices.tags.size(), 21);
    EXPECT_EQ(networkChoices.tags.first(), 0);
    EXPECT_EQ(networkChoices.tags.last(), 20);
    EXPECT_EQ(networkChoices.marked, QList<int>{0});
    EXPECT_EQ(titles(network).value(0), QStringLiteral("0"));

    // A value no entry offers leaves the whole list unmarked.
    controller.monitor()->setRefreshSec(7);
    // The refresh times end at 5 and the network list at 20, so neither 7 nor 30 has an entry. No
    // neighbouring entry may be marked in its place.
    controller.setNetworkMax(30);
    EXPECT_TRUE(choices(submenuOf(asData(controller.menuBuilder().makeRefreshTimeMenu())), QStringLiteral("changeRefreshTime"))
                    .marked.isEmpty());
    EXPECT_TRUE(choices(submenuOf(asData(controller.menuBuilder().makeNetworkListMaxMenu())), QStringLiteral("changeNetworkListMax"))
                    .marked.isEmpty());
}

TEST_F(ControllerPreferencesTest, TopTitleOffersWhatThisMachineCanShow)
{
    // The first fields describe the machine and the chosen types, the last three what the menu
    // must offer and mark for them.
    struct Case {
        const char *name;
        QList<int> types;
        bool battery;
        bool temperature;
        bool fans;
        QList<int> offered;
        QList<int> marked;
        QList<int> toggleTags; // empty: no toggle section
    };
    // Type 4 is offered with a battery only, and types 10 and 11 go away without the sensors. The
    // toggle section appears in toggle mode only, with tags one lower than the types: battery type
    // 4 has tag 3, and tags 6 and 7 are left out because toggle and icon mode cannot be toggled.
    const Case cases[] = {
        {"plain title", {1, 2}, false, true, true, {1, 2, 3, 5, 6, 7, 8, 9, 10, 11}, {1, 2}, {}},
        {"with battery", {4}, true, true, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {4}, {}},
        {"no sensors", {1}, false, false, false, {1, 2, 3, 5, 6, 7, 8, 9}, {1}, {}},
        {"toggle mode", {7}, false, true, true, {1, 2, 3, 5, 6, 7, 8, 9, 10, 11}, {7}, {0, 1, 2, 4, 5, 8, 9, 10}},
        {"toggle mode with battery", {7}, true, true, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {7},
         {0, 1, 2, 3, 4, 5, 8, 9, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness h;
        Controller &controller = h.controller();
        // The sensors are set as properties of the monitor and the battery through a snapshot, so
        // the outcome does not depend on the hardware the test runs on.
        controller.monitor()->setProperty("monitorTemperature", c.temperature);
        controller.monitor()->setProperty("monitorFanMove", c.fans);
        controller.monitor()->setTopDict(batterySnapshot(c.battery));
        controller.setTitleTypesToDisplay(c.types);
        QList<bool> options = allToggleOptions();
        // One option is switched off, so a section that marked every entry would be noticed.
        options[1] = false;
        controller.setToggleTitleOptionArray(options);

        const QVariantMap entry = asData(controller.menuBuilder().makeTitleOptionMenu());
        EXPECT_EQ(entry.value(QStringLiteral("title")).toString(), localized(QStringLiteral("Top Title")));
        const QVariantMap menu = submenuOf(entry);
        const Choices types = choices(menu, QStringLiteral("changeTitleToDisplayType"));
        EXPECT_EQ(types.tags, c.offered);
        EXPECT_EQ(types.marked, c.marked);
        EXPECT_EQ(titles(menu).value(0), localized(QStringLiteral("TitleOption_1")));

        const Choices toggles = choices(menu, QStringLiteral("changeToggleTitleOption"));
        EXPECT_EQ(toggles.tags, c.toggleTags);
        // The separator belongs to the toggle section: outside toggle mode the menu must not end
        // in a lone line.
        EXPECT_EQ(titles(menu).contains(QStringLiteral("---")), !c.toggleTags.isEmpty());
        if (!c.toggleTags.isEmpty()) {
            // All offered options are marked except tag 1, which was switched off above. With a
            // battery that leaves 0, 2, 3, 4, 5, 8, 9 and 10.
            QList<int> expectMarked = c.toggleTags;
            expectMarked.removeAll(1);
            EXPECT_EQ(toggles.marked, expectMarked);
            // The last option has tag 10 and the title of type 11, which shows the step of one
            // between tag and type.
            EXPECT_EQ(titles(menu).last(), localized(QStringLiteral("TitleOption_11")));
        }
    }
}

TEST_F(ControllerPreferencesTest, ChoosingTitleTypesWithAndWithoutCtrl)
{
    struct Case {
        const char *name;
        QList<int> before;
        int tag;
        bool ctrl;
        QList<int> after;
    };
    // A plain click replaces the whole choice. Ctrl adds or removes one type, with type 9 going to
    // the front and others to the end, and at least one type is always kept. Modes 7 and 8 cannot
    // be combined: choosing mode 7 drops the other types even with Ctrl, and adding a reading
    // drops the mode.
    const Case cases[] = {
        {"click replaces", {1, 2}, 5, false, {5}},
        {"ctrl adds the busiest process first", {1, 2}, 9, true, {9, 1, 2}},
        {"ctrl adds others last", {1, 2}, 3, true, {1, 2, 3}},
        {"ctrl removes", {1, 2}, 2, true, {1}},
        {"ctrl never removes the last type", {1}, 1, true, {1}},
        {"ctrl leaves toggle mode", {7}, 3, true, {3}},
        {"ctrl leaves icon mode", {8}, 2, true, {2}},
        {"toggle mode stands alone even with ctrl", {1, 2}, 7, true, {7}},
        {"click on icon mode", {1, 2}, 8, false, {8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness h;
        Controller &controller = h.controller();
        controller.setToggleTitleOptionArray(allToggleOptions());
        controller.setTitleTypesToDisplay(c.before);
        // The controller asks a replaceable source for the modifier keys, so Ctrl can be "held"
        // without a keyboard event. The lambda copies the value and does not depend on the case.
        const Qt::KeyboardModifiers held = c.ctrl ? Qt::ControlModifier : Qt::NoModifier;
        controller.setModifierSource([held] { return held; });
        std::unique_ptr<QAction> entry(
            MenuUtility::newItem(QStringLiteral("reading"), QStringLiteral("changeTitleToDisplayType"), c.tag));
        controller.performAction(entry.get());
        EXPECT_EQ(controller.titleTypesToDisplay(), c.after);
        // Icon mode has a fixed width of 30 and shows an image with no title. The other choices
        // start with the placeholder title, no image and a width of at least 60.
        if (c.tag == 8) {
            EXPECT_FLOAT_EQ(h.item().length(), 30.0f);
            EXPECT_TRUE(h.item().title().isEmpty());
            EXPECT_FALSE(h.item().image().isNull());
        } else {
            EXPECT_EQ(h.item().title(), localized(QStringLiteral("Usage")));
            EXPECT_TRUE(h.item().image().isNull());
            EXPECT_GE(h.item().length(), 60.0f);
        }
    }
}

TEST_F(ControllerPreferencesTest, ToggleOptionFlipsAndRecomputesTheWidth)
{
    ControllerHarness h;
    Controller &controller = h.controller();
    controller.setTitleTypesToDisplay({7});
    controller.setToggleTitleOptionArray(allToggleOptions());
    // Tag 8 is the index into the options and stands for title type 9, the busiest process.
    std::unique_ptr<QAction> busiest(
        MenuUtility::newItem(QStringLiteral("busiest"), QStringLiteral("changeToggleTitleOption"), 8));
    controller.performAction(busiest.get());
    EXPECT_FALSE(controller.toggleTitleOptionArray().at(8));
    // Without the busiest process the width drops to 60, and switching it on again brings back 80.
    // The width therefore has to be computed anew after each change and not only when toggle mode
    // is chosen.
    EXPECT_FLOAT_EQ(h.item().length(), 60.0f);
    EXPECT_EQ(h.item().title(), localized(QStringLiteral("Usage")));
    controller.performAction(busiest.get());
    EXPECT_TRUE(controller.toggleTitleOptionArray().at(8));
    EXPECT_FLOAT_EQ(h.item().length(), 80.0f);
}

TEST_F(ControllerPreferencesTest, NumberEntriesSetTheMonitors)
{
    ControllerHarness h;
    Controller &controller = h.controller();
    // Both monitors start at 3, so the 2 seen below can only come from the menu choice.
    controller.monitor()->setRefreshSec(3);
    controller.netMonitor()->setRefreshSec(3);

    // The entry found below lies in the submenu of this one, so this owner has to live until
    // performAction has returned.
    std::unique_ptr<QAction> refresh(MenuNodes::realize(controller.menuBuilder().makeRefreshTimeMenu()));
    QAction *two = findEntry(refresh->menu(), QStringLiteral("changeRefreshTime"), 2);
    ASSERT_NE(two, nullptr);
    controller.performAction(two);
    EXPECT_EQ(controller.monitor()->refreshSec(), 2);
    // A single choice sets both monitors, which keeps the process list and the network list at the
    // same pace.
    EXPECT_EQ(controller.netMonitor()->refreshSec(), 2);

    std::unique_ptr<QAction> list(MenuNodes::realize(controller.menuBuilder().makeProcessListMaxMenu()));
    QAction *fifteen = findEntry(list->menu(), QStringLiteral("changeProcessListMax"), 15);
    ASSERT_NE(fifteen, nullptr);
    controller.performAction(fifteen);
    EXPECT_EQ(controller.monitor()->listMax(), 15);
}

TEST_F(ControllerPreferencesTest, NetworkListSizeStartsAndStopsTheNetworkMonitor)
{
    // The size before and after the choice, and whether the network monitor should run before and
    // after it.
    struct Case {
        qlonglong from;
        int to;
        bool runningBefore;
        bool runningAfter;
    };
    // Zero means no network list, so there is nothing to measure. Going from 5 to 0 stops the
    // monitor and 0 to 3 starts it, while 5 to 3 and 0 to 0 leave it as it was.
    const Case cases[] = {
        {5, 0, true, false},
        {0, 3, false, true},
        {5, 3, true, true},
        {0, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        ControllerHarness h;
        Controller &controller = h.controller();
        controller.setNetworkMax(c.from);
        // The running state is set directly, so that every case begins in the state its old size
        // implies.
        controller.netMonitor()->setProperty("runNettop", c.runningBefore);
        std::unique_ptr<QAction> entry(MenuUtility::newItem(QStringLiteral("n"), QStringLiteral("changeNetworkListMax"), c.to));
        controller.performAction(entry.get());
        EXPECT_EQ(controller.networkMax(), c.to);
        EXPECT_EQ(controller.netMonitor()->runNettop(), c.runningAfter);
    }
}

TEST_F(ControllerPreferencesTest, SwitchesFlipTheirSetting)
{
    ControllerHarness h;
    Controller &controller = h.controller();
    TopMonitor *monitor = controller.monitor();
    struct Case {
        const char *action;
        // Reads the setting afresh at each call, because the same case needs it before the switch,
        // after it and after switching back.
        std::function<bool()> value;
    };
    const Case cases[] = {
        {"switchCheckMemory", [monitor] { return monitor->checkMemory(); }},
        {"switchSortByMemory", [monitor] { return monitor->sortByMemory(); }},
        {"switchFahrenheit", [monitor] { return monitor->fahrenheit(); }},
        {"switchShowIcon", [&controller] { return controller.showIcon(); }},
        {"switchGraphWindow", [&controller] { return controller.hideGraphWindow(); }},
        {"switchAutoLaunch", [&h] { return h.defaults().boolForKey(QStringLiteral("autoLaunch")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        std::unique_ptr<QAction> entry(MenuUtility::newItem(QStringLiteral("switch"), QString::fromLatin1(c.action)));
        // The checks are relative to the value found, so the test does not depend on the defaults.
        // The second switch has to restore that value exactly.
        const bool before = c.value();
        controller.performAction(entry.get());
        EXPECT_EQ(c.value(), !before);
        controller.performAction(entry.get());
        EXPECT_EQ(c.value(), before);
    }
}

TEST_F(ControllerPreferencesTest, AutoLaunchIsWrittenAtOnce)
{
    ControllerHarness h;
    std::unique_ptr<QAction> entry(MenuUtility::newItem(QStringLiteral("auto"), QStringLiteral("switchAutoLaunch")));
    h.controller().performAction(entry.get());
    // A second UserDefaults on the same file sees only what has been written to disk. save() is
    // not called here, so the switch itself has to write.
    UserDefaults reread(h.settingsFile());
    EXPECT_TRUE(reread.boolForKey(QStringLiteral("autoLaunch")));
    const std::unique_ptr<QAction> shown(MenuNodes::realize(h.controller().menuBuilder().makeLaunchAtStartupMenu()));
    EXPECT_TRUE(shown->isChecked());
}

TEST_F(ControllerPreferencesTest, UnknownOrMissingActionsDoNothing)
{
    ControllerHarness h;
    Controller &controller = h.controller();
    controller.setTitleTypesToDisplay({1, 2});
    // "dummy" is the action of the row with the width view. The tag 5 would be a valid title type,
    // so an entry wrongly treated as a choice of title would show up in the check below.
    for (const char *name : {"", "noSuchAction", "dummy", "showGraphView"}) {
        std::unique_ptr<QAction> entry(MenuUtility::newItem(QStringLiteral("x"), QString::fromLatin1(name), 5));
        controller.performAction(entry.get());
    }
    controller.performAction(nullptr);
    EXPECT_EQ(controller.titleTypesToDisplay(), (QList<int>{1, 2}));
}

TEST_F(ControllerPreferencesTest, TheWidthViewSurvivesEveryRebuildOfTheMenu)
{
    // Held by pointer so that the controller can be destroyed in the middle of the test, while a
    // menu still holds its view.
    auto h = std::make_unique<ControllerHarness>();
    Controller &controller = h->controller();
    // A QPointer turns null when the widget is deleted, which makes it possible to ask whether the
    // view still exists without touching freed memory.
    QPointer<QWidget> view = controller.widthSliderView();
    ASSERT_FALSE(view.isNull());

    QMenu statusMenu;
    for (int build = 0; build < 3; ++build) {
        // Deleting the old entry must not delete the view with it, although the view was a child
        // of the old menu. In the first round there is nothing to delete yet.
        qDeleteAll(statusMenu.actions());
        MenuUtility::appendItem(&statusMenu, MenuNodes::realize(controller.menuBuilder().makePreferenceOptionsMenu()));
        QMenu *preferences = statusMenu.actions().first()->menu();
        ASSERT_NE(preferences, nullptr);
        QWidgetAction *widthEntry = nullptr;
        for (QAction *item : preferences->actions())
            if (auto *w = qobject_cast<QWidgetAction *>(item))
                widthEntry = w;
        ASSERT_NE(widthEntry, nullptr);
        ASSERT_FALSE(view.isNull());
        // The view is a single widget that moves from menu to menu, so after each build its parent
        // has to be the newest submenu.
        EXPECT_EQ(view->parentWidget(), preferences);
        EXPECT_EQ(widthEntry->associatedObjects().contains(preferences), true);
    }

    // A menu deleted on its own, later, gives the view back too.
    QAction *loose = MenuNodes::realize(controller.menuBuilder().makePreferenceOptionsMenu());
    ASSERT_FALSE(view.isNull());
    delete loose;
    // No event loop runs here, so deletions put off with deleteLater() would stay pending. They
    // are carried out now, before the check that the view outlived its menu.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(view.isNull());
    // No parent means the view has been given back and no menu can delete it any more. The
    // controller must still hand out the same widget and not a new one.
    EXPECT_EQ(view->parentWidget(), nullptr);
    EXPECT_EQ(controller.widthSliderView(), view.data());

    // The controller may go while the view is still lent to a menu.
    MenuUtility::appendItem(&statusMenu, MenuNodes::realize(controller.menuBuilder().makePreferenceOptionsMenu()));
    // The controller owns the view and takes it along even while a menu shows it. The entries left
    // in the menu are deleted afterwards and must cope with the view being gone.
    h.reset();
    EXPECT_TRUE(view.isNull());
    qDeleteAll(statusMenu.actions());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
