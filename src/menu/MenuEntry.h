#pragma once

#include <QMetaType>
#include <QString>

// What a status-menu entry does when chosen. The names are the ones --print-menu shows and
// the exported menu's ids are derived from, so they stay as they are.
enum class MenuAction : quint8 {
    None,
    Dummy,
    ChangeTitleToDisplayType,
    ChangeToggleTitleOption,
    ChangeRefreshTime,
    ChangeProcessListMax,
    ChangeNetworkListMax,
    SwitchCheckMemory,
    SwitchSortByMemory,
    SwitchShowIcon,
    SwitchFahrenheit,
    SwitchAutoLaunch,
    SwitchGraphWindow,
    ShowGraphView,
    ShowManual,
    Terminate,
    ChooseProcess,
    ShowProcessInFinder,
    QuitProcess,
    KillProcess,
    KillProcessAsRoot,
    ShowAlertsWindow,
};

// An entry's meaning, carried in QAction::data(): the entries hold no object references, so
// a menu kept by a panel after a rebuild stays safe to act on.
struct MenuEntry {
    MenuAction action = MenuAction::None;
    int tag = 0;         // a title type, a count, seconds ... as the action reads it
    QString graphKey;    // the graph a statistics entry opens
    qint64 pid = 0;      // the process a process entry or its actions concern (0: none)

    bool operator==(const MenuEntry &) const = default;

    static QString nameOf(MenuAction action);
    // None for a name that is no action.
    static MenuAction actionNamed(const QString &name);
};

Q_DECLARE_METATYPE(MenuEntry)
