#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class QAction;
class QMenu;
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
// network result and the settings. Each builder returns a new entry whose submenu (if any)
// is filled; the caller adds it to a menu (MenuUtility::appendItem), which takes ownership.
// None: nothing to show. Entries say what they do in their MenuEntry (MenuUtility::entryOf).
class StatusMenuBuilder final {
public:
    // network: the network monitor's result, or null when it does not run.
    StatusMenuBuilder(TopMonitor &monitor, const QVariantMap *network, MenuSettings settings);

    const MenuSettings &settings() const { return m_settings; }

    // Empties the menu and builds it again.
    void build(QMenu *menu);

    // Network rows ranked by recent traffic, then by total traffic: true when a comes first.
    static bool networkRowOrder(const QVariant &a, const QVariant &b);
    // The smaller available height of the primary screen and the screen under the pointer:
    // the menu opens at the click or at the panel. 0 without screens.
    static int availableMenuHeight();

    QAction *processMenuItemForDictionary(const QVariantMap &row);
    void addOneMinuteStatics(const QVariant &record, const QString &unit, QMenu *menu, float scale);
    QAction *CPUMenuItem();
    QAction *powerUsageMenuItem(const QVariantMap &energy);
    QAction *usageMenuForCore(const QVariantMap &core, int coreNumber);
    QAction *newCPUMenuItemWithTitle(const QString &title);
    static QString cpuMenuTitleWithLabelAndValue(const QString &label, double percent);
    static bool sortPowerUsageText(const QString &a, const QString &b); // true when a comes first
    QAction *makeNetworkMenuForDict(const QVariantMap &traffic);
    // "Other Network Activities" with its empty submenu.
    QAction *otherNetworkItem();
    QMenu *menuForStaticsForNetwork(const QVariant &record, const QString &name);
    QAction *makeTemperatureMenuForDict(const QVariant &reading);
    QAction *newTemperatureMenuItemForKey(const QString &sensor, const QVariantMap &reading);
    QAction *makeFanMoveMenuForDict(const QVariant &reading);
    QAction *makeFanMoveMenuForFanDict(const QVariantMap &fan, int number);
    QAction *makeMemoryStatsMenu();
    QList<QAction *> makeDisksStatsMenu();
    QAction *makeOneDiskStatsMenu(const QVariantMap &disk, int index);
    QAction *makeBatteryStatusMenu();
    QAction *makeDetailMenu();

    // The "Preference" submenu.
    QAction *makePreferenceOptionsMenu();
    QAction *makeCheckMemoryMenu();
    QAction *makeSortByMemoryMenu();
    QAction *makeTitleOptionMenu();
    QAction *makeRefreshTimeMenu();
    QAction *makeProcessListMaxMenu();
    QAction *makeNetworkListMaxMenu();
    QAction *makeShowIconMenu();
    QAction *makeFahrenheitMenu();
    QAction *makeLaunchAtStartupMenu();
    QAction *makeItemWidthSliderMenu();

private:
    const QVariantMap &snapshot() const;
    // Folds the last process rows, then the last network rows, into submenus until the top
    // level fits (see MenuSettings::menuHeight).
    void fitMenuToHeight(QMenu *menu, const QList<QAction *> &processRows, const QList<QAction *> &networkRows,
                         QAction *otherNetwork);

    TopMonitor &m_monitor;
    const QVariantMap *m_network;
    MenuSettings m_settings;
};
