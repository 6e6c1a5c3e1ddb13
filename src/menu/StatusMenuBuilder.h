#pragma once

#include "MenuNode.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class QAction;
class QMenu;
class QObject;
class QWidget;
class TopMonitor;

// What the status menu shows of the settings, filled by whoever owns them.
struct MenuSettings {
    QList<int> titleTypes;        // the title types in force, first the one that decides
    QList<bool> toggleOptions;    // per title type: whether toggle mode shows it
    bool showIcon = false;        // process rows with their program's icon
    bool hideGraphWindow = false;
    bool autoLaunch = false;
    qlonglong networkMax = 0;     // network rows at the top level
    QWidget *widthView = nullptr; // lent to the width entry; not owned
    // The height the top level may take (0 or less: no limit), and whether a host draws the
    // exported menu with rows of its own.
    int menuHeight = 0;
    bool menuDrawnByHost = false;
};

// Builds the status menu from the engine's snapshot (with its per-process lookups), the
// network result and the settings. Each builder returns an entry as data (MenuNode) with its
// submenu filled; none (nullopt): nothing to show. Entries say what they do in their
// MenuEntry (MenuUtility::entryOf once made).
class StatusMenuBuilder final {
public:
    // network: the network monitor's result, or null when it does not run.
    StatusMenuBuilder(TopMonitor &monitor, const QVariantMap *network, MenuSettings settings);

    const MenuSettings &settings() const { return m_settings; }
    // Whether a build may look up the programs of processes (for "Show in File Manager"):
    // not when no one looks at the menu. Builds of the top level alone never do.
    void setLooksUpPrograms(bool on) { m_looksUpPrograms = on; }

    // The top level's entries.
    QList<MenuNode> entries();
    // Brings the menu up to date in place (MenuNodes::reconcile): entries that stay keep their
    // objects. Entries that left become graveyard's children when there is one.
    // topLevelOnly: top-level entries the menu already has keep their submenus as they are, so
    // a copy of the menu that only shows its top level follows the data for a fraction of a
    // whole build; new entries still come whole.
    // recycled: see MenuNodes::reconcile.
    void build(QMenu *menu, QObject *graveyard = nullptr, bool topLevelOnly = false,
               QList<QAction *> *recycled = nullptr);

    // Network rows ranked by recent traffic, then by total traffic: true when a comes first.
    static bool networkRowOrder(const QVariant &a, const QVariant &b);
    // The smaller available height of the primary screen and the screen under the pointer:
    // the menu opens at the click or at the panel. 0 without screens.
    static int availableMenuHeight();

    MenuNode processMenuItemForDictionary(const QVariantMap &row);
    void addOneMinuteStatics(const QVariant &record, const QString &unit, MenuNode *menu, float scale);
    MenuNode CPUMenuItem();
    MenuNode powerUsageMenuItem(const QVariantMap &energy);
    MenuNode usageMenuForCore(const QVariantMap &core, int coreNumber);
    MenuNode newCPUMenuItemWithTitle(const QString &title);
    static QString cpuMenuTitleWithLabelAndValue(const QString &label, double percent);
    static bool sortPowerUsageText(const QString &a, const QString &b); // true when a comes first
    MenuNode makeNetworkMenuForDict(const QVariantMap &traffic);
    // "Other Network Activities" with its empty submenu.
    static MenuNode otherNetworkItem();
    // A holder whose submenu is the statistics of a throughput entry.
    std::optional<MenuNode> menuForStaticsForNetwork(const QVariant &record, const QString &name);
    std::optional<MenuNode> makeTemperatureMenuForDict(const QVariant &reading);
    std::optional<MenuNode> newTemperatureMenuItemForKey(const QString &sensor, const QVariantMap &reading);
    std::optional<MenuNode> makeFanMoveMenuForDict(const QVariant &reading);
    MenuNode makeFanMoveMenuForFanDict(const QVariantMap &fan, int number);
    std::optional<MenuNode> makeMemoryStatsMenu();
    QList<MenuNode> makeDisksStatsMenu();
    MenuNode makeOneDiskStatsMenu(const QVariantMap &disk, int index);
    MenuNode makeBatteryStatusMenu();
    MenuNode makeDetailMenu();

    // The "Preference" submenu.
    MenuNode makePreferenceOptionsMenu();
    MenuNode makeCheckMemoryMenu();
    MenuNode makeSortByMemoryMenu();
    MenuNode makeTitleOptionMenu();
    MenuNode makeRefreshTimeMenu();
    MenuNode makeProcessListMaxMenu();
    MenuNode makeNetworkListMaxMenu();
    MenuNode makeShowIconMenu();
    MenuNode makeFahrenheitMenu();
    MenuNode makeLaunchAtStartupMenu();
    MenuNode makeItemWidthSliderMenu();

    // What a top-level entry is to the fitting of the menu to the screen.
    enum class Role : quint8 { Other, ProcessRow, NetworkRow, OtherNetwork };
    // The top level's entries with their roles.
    QList<MenuNode> entries(QList<Role> &roles);

private:
    const QVariantMap &snapshot() const;
    // In a build of the top level alone: leaves out the entries of item's submenu when the
    // menu already has that entry (MenuNode::submenuLeftOut); true when it did.
    bool leaveSubmenuOut(MenuNode &item) const;
    // Folds the last process rows, then the last network rows, into submenus until the top
    // level fits (see MenuSettings::menuHeight). unfold puts them back, so that the next
    // build finds every entry where the builders put it.
    // The entries the fitting made are taken out by unfold and kept (made): the next fitting
    // uses them again rather than making new ones (a menu is a window, slow to make), and
    // build deletes the ones it did not use.
    void fitMenuToHeight(QMenu *menu, const QList<QAction *> &processRows, const QList<QAction *> &networkRows,
                         QAction *otherNetwork, QList<QAction *> &made);
    static void unfold(QMenu *menu, QList<QAction *> &made);

    TopMonitor &m_monitor;
    const QVariantMap *m_network;
    MenuSettings m_settings;
    QSet<QString> m_keptSubmenus; // place keys of the entries whose submenus stay as they are
    bool m_topLevelOnly = false;
    bool m_looksUpPrograms = true;
};
