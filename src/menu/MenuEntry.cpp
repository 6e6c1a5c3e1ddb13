/*
 * Ties each menu action to its fixed text name through one table, read in both directions. Going
 * from action to name scans the table, while going from name to action uses a hash filled from the
 * same rows, so the two directions cannot drift apart.
 */
#include "MenuEntry.h"

#include <QHash>

namespace {

struct Named {
    MenuAction action;
    const char *name;
};

// A new action needs a row here. Without one nameOf gives an empty string, as it does for None,
// and the place keys that start with this name could no longer tell the two apart.
constexpr Named names[] = {
    {MenuAction::None, ""},
    {MenuAction::Dummy, "dummy"},
    {MenuAction::ChangeTitleToDisplayType, "changeTitleToDisplayType"},
    {MenuAction::ChangeToggleTitleOption, "changeToggleTitleOption"},
    {MenuAction::ChangeRefreshTime, "changeRefreshTime"},
    {MenuAction::ChangeProcessListMax, "changeProcessListMax"},
    {MenuAction::ChangeNetworkListMax, "changeNetworkListMax"},
    {MenuAction::SwitchCheckMemory, "switchCheckMemory"},
    {MenuAction::SwitchSortByMemory, "switchSortByMemory"},
    {MenuAction::SwitchShowIcon, "switchShowIcon"},
    {MenuAction::SwitchFahrenheit, "switchFahrenheit"},
    {MenuAction::SwitchAutoLaunch, "switchAutoLaunch"},
    {MenuAction::SwitchGraphWindow, "switchGraphWindow"},
    {MenuAction::ShowGraphView, "showGraphView"},
    {MenuAction::ShowManual, "showManual"},
    {MenuAction::Terminate, "terminate"},
    {MenuAction::ChooseProcess, "chooseProcess"},
    {MenuAction::ShowProcessInFinder, "showProcessInFinder"},
    {MenuAction::QuitProcess, "quitProcess"},
    {MenuAction::KillProcess, "killProcess"},
    {MenuAction::KillProcessAsRoot, "killProcessAsRoot"},
    {MenuAction::ShowAlertsWindow, "showAlertsWindow"},
};

} // namespace

QString MenuEntry::nameOf(MenuAction action)
{
    for (const Named &named : names) {
        if (named.action == action)
            return QString::fromLatin1(named.name);
    }
    return {};
}

MenuAction MenuEntry::actionNamed(const QString &name)
{
    // Filled once, on the first call. Names must be unique, since a later row would replace an
    // earlier one.
    static const QHash<QString, MenuAction> byName = [] {
        QHash<QString, MenuAction> table;
        for (const Named &named : names)
            table.insert(QString::fromLatin1(named.name), named.action);
        return table;
    }();
    return byName.value(name, MenuAction::None);
}
